#include "QFFoundation/Threads/QFThread.h"

#include "Platform/Threads/QFPlatformThread.h"
#include "QFFoundation/Threads/QFThreadTestSupport.h"

#include <gtest/gtest.h>

#include <latch>
#include <sys/resource.h>
#include <thread>

namespace FENNIC_TEST_UNIT {

namespace {

// Each case runs on a thread of its own, so the test program's threads keep their priority.

constexpr int32_t kNormal = 5; // any kind without a name of its own

struct PriorityCase {
    int32_t kind;
    int32_t level; // as read back from the system
};

// A thread may always lower its own priority.
constexpr PriorityCase kLowering[] {
    { QFThreadPriorityBelowNormal, -1 },
    { QFThreadPriorityLowest, -2 },
    { QFThreadPriorityIdle, -15 },
};

// Raising needs the right to; kinds without a name of their own are normal.
constexpr PriorityCase kRaising[] {
    { QFThreadPriorityAboveNormal, 1 },
    { QFThreadPriorityHighest, 2 },
    { QFThreadPriorityTimeCritical, 15 },
    { kNormal, 0 },
    { -1, 0 },
};

// The level a fresh thread ends at after starting from `startKind` and then asking for `kind`.
int32_t levelAfter(int32_t startKind, int32_t kind)
{
    int32_t level = 99;
    std::thread([&] {
        QFThread* thread = QFThread::getCurrentThread();
        thread->setPriority(startKind);
        thread->setPriority(kind);
        level = QFPlatformThreadGetPriority(kernelThreadId());
    }).join();
    return level;
}

bool mayRaisePriority()
{
    bool allowed = false;
    std::thread([&] {
        allowed = setpriority(PRIO_PROCESS, 0, 1) == 0 && setpriority(PRIO_PROCESS, 0, 0) == 0;
    }).join();
    return allowed;
}

TEST(QFThreadPriorityTest, AThreadLowersItsOwnPriority)
{
    for (const PriorityCase& c : kLowering) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(levelAfter(kNormal, c.kind), c.level);
    }
}

TEST(QFThreadPriorityTest, AThreadRaisesItsOwnPriorityWhenAllowed)
{
    if (!mayRaisePriority())
        GTEST_SKIP() << "this process may not raise a thread's priority";
    for (const PriorityCase& c : kRaising) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(levelAfter(QFThreadPriorityIdle, c.kind), c.level);
    }
}

TEST(QFThreadPriorityTest, AForeignThreadsRecordIgnoresPriorityFromAnotherThread)
{
    std::latch looked { 1 };
    std::latch set { 1 };
    QFThread* record = nullptr;
    // A new thread starts at its maker's level, which need not be normal (a run under nice).
    const int32_t inherited = QFPlatformThreadGetPriority(kernelThreadId());
    int32_t level = 99;
    std::thread foreign([&] {
        record = QFThread::getCurrentThread();
        looked.count_down();
        set.wait();
        level = QFPlatformThreadGetPriority(kernelThreadId());
    });
    looked.wait();
    record->setPriority(QFThreadPriorityLowest);
    set.count_down();
    foreign.join();
    EXPECT_EQ(level, inherited);
}

struct Subject {
    std::latch entered { 1 };
    std::latch set { 1 };
    int32_t level = 99;
};

TEST(QFThreadPriorityTest, AStartedThreadsRecordSetsItsPriorityFromAnotherThread)
{
    Subject subject;
    QFThread* thread = QFThread::detachNewThread(
        [](void* argument) {
            auto* subject = static_cast<Subject*>(argument);
            subject->entered.count_down();
            subject->set.wait();
            subject->level = QFPlatformThreadGetPriority(kernelThreadId());
        },
        &subject);
    ASSERT_NE(thread, nullptr);
    subject.entered.wait();
    thread->setPriority(QFThreadPriorityLowest);
    subject.set.count_down();
    ASSERT_TRUE(hasFinished(thread));
    EXPECT_EQ(subject.level, -2);
    thread->release();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
