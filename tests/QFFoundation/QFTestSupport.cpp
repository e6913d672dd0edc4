/*
 * Test helpers shared by the QFFoundation tests. They run a body under QFGuard to pull out the
 * raised exception's name or reason, and capture what a body writes to standard output. They also
 * run a body on a thread with a chosen stack size, read the calling thread's processor time, and
 * keep the last fatal error's text in a fixed buffer.
 */
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <pthread.h>
#include <time.h>

char gFatalText[1024];

void recordFatalError(const char* text)
{
    // snprintf with "%s" cuts texts longer than 1023 characters and always ends the buffer with a
    // terminator.
    std::snprintf(gFatalText, sizeof gFatalText, "%s", text);
}

std::string raisedExceptionName(const std::function<void()>& body)
{
    std::string name;
    // The handler runs only when body raises, so the name stays empty otherwise; an exception
    // without a name gives "?".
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
    // The attributes are destroyed before the result is checked, so a failed create still releases
    // them.
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    pthread_join(thread, nullptr);
}

double threadProcessorSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string textOf(QFString* string)
{
    return string ? string->getCString() : "(null)";
}
