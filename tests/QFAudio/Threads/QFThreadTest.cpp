// Here rather than with the foundation's tests because this program counts allocations.

#include "QFAllocationCounter.h"

#include "Platform/Threads/QFPlatformThreadLocal.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Threads/QFThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace FENNIC_TEST_UNIT {

namespace {

// Runs the step on a thread the framework did not start, as a host's audio thread is.
void onHostThread(const std::function<void()>& step)
{
    std::thread(step).join();
}

int64_t allocationsOf(const std::function<void()>& step)
{
    QFAllocationCounter counter;
    step();
    counter.stop();
    return counter.getAllocations();
}

} // namespace

TEST(QFThreadOnAHostThread, TheFirstFrameworkUseAllocatesTheThreadRecordAndNothingElse)
{
    onHostThread([] {
        EXPECT_EQ(allocationsOf([] { QFThread::getCurrentThread(); }), 1) << "the record";
        EXPECT_EQ(allocationsOf([] { QFAutoreleasePoolScope pool; }), 1) << "the pool, not a stack for it";
        EXPECT_EQ(allocationsOf([] {
            QFAutoreleasePoolScope outer;
            QFAutoreleasePoolScope inner;
        }), 2);
        EXPECT_EQ(allocationsOf([] { QFGuard([] {}, [](QFException*) {}); }), 0);
    });
}

TEST(QFThreadOnAHostThread, TheThreadSlotIsFilledWithoutAllocating)
{
    static int marker;
    onHostThread([] {
        EXPECT_EQ(allocationsOf([] { QFPlatformThreadLocalSet(&marker); }), 0);
        EXPECT_EQ(QFPlatformThreadLocalGet(), &marker);
        QFPlatformThreadLocalSet(nullptr); // no record to reclaim at the end
    });
}

TEST(QFThreadOnAHostThread, ReleasesAllocateNothingHoweverDeepTheyNest)
{
    QFObject* shared = QFNew<QFObject>();
    // Deeper than releases nest, so the thread's deferred-release queue takes the rest.
    QFList* chain = nullptr;
    for (int32_t i = 0; i < 200; i++) {
        QFList* link = QFNew<QFList>();
        if (chain) {
            link->addObject(chain);
            chain->release();
        }
        chain = link;
    }
    onHostThread([&] {
        EXPECT_EQ(allocationsOf([&] {
            shared->retain();
            shared->release();
        }), 0);
        QFAllocationCounter counter;
        chain->release();
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
        EXPECT_GE(counter.getFrees(), 200);
    });
    shared->release();
}

} // namespace FENNIC_TEST_UNIT
