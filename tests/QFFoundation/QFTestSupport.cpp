#include "QFTestSupport.h"

#include "QFTestPeer.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <pthread.h>
#include <time.h>

char gFatalText[1024];

void recordFatalError(const char* text)
{
    std::snprintf(gFatalText, sizeof gFatalText, "%s", text);
}

std::string raisedExceptionName(const std::function<void()>& body)
{
    std::string name;
    QFGuard(body, [&](QFException* e) { name = e->getName() ? e->getName()->getCString() : "?"; });
    return name;
}

std::string raisedExceptionReason(const std::function<void()>& body)
{
    std::string reason;
    QFGuard(body, [&](QFException* e) { reason = e->getReason() ? e->getReason()->getCString() : ""; });
    return reason;
}

std::string capturedLog(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

void runOnStackOfSize(size_t bytes, const std::function<void()>& body)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const int started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    pthread_join(thread, nullptr);
}

namespace {

// Each test runs inside a pool of its own, as every entry into the framework does.
class PoolPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { _pool = QFNew<QFAutoreleasePool>(); }
    void OnTestEnd(const testing::TestInfo&) override
    {
        _pool->release();
        _pool = nullptr;
    }
    QFAutoreleasePool* _pool = nullptr;
};

} // namespace

double threadProcessorSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int main(int argc, char** argv)
{
    // A peer process of a test plays its role instead of running the tests.
    if (int result = QFRunTestPeerIfAsked(argc, argv); result != -1)
        return result;
    testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the program rather than fork it: the tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed check inside a test must not end the test program.
    QFDisableTermination();
    testing::UnitTest::GetInstance()->listeners().Append(new PoolPerTest);
    return RUN_ALL_TESTS();
}
