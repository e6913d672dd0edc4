#pragma once

#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// Timing in these tests never decides a pass by a close margin: what must happen gets a long
// time to happen, and what must not happen is watched for a short spell that a correct
// implementation can never cut short.
inline constexpr auto kPatience = std::chrono::seconds(10);
inline constexpr auto kQuietSpell = std::chrono::milliseconds(200);

/** Polls until the condition holds; false when it still fails after kPatience. */
template <class Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline uint32_t kernelThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

inline int32_t threadMapCount()
{
    QFThreadMapLock();
    int32_t count = QFThreadMapGetCount();
    QFThreadMapUnlock();
    return count;
}

/** Compares addresses only, so it may be asked about a record that is gone. */
inline bool threadMapHolds(const QFThread* thread)
{
    QFThreadMapLock();
    bool found = false;
    for (int32_t i = 0; i < QFThreadMapGetCount(); i++)
        found = found || QFThreadMapGetThreadAtIndex(i) == thread;
    QFThreadMapUnlock();
    return found;
}

/** Waits until a started thread has let go of its record, the last thing its start routine does
 *  with the framework; the caller then sees everything the thread did. */
inline bool hasFinished(QFThread* thread)
{
    bool finished = eventually([&] { return thread->getRetainCount() == 1; });
    std::atomic_thread_fence(std::memory_order_acquire);
    return finished;
}

/** Whether another thread's tryLock takes the lock (given back at once); empty when that thread
 *  did not answer in time, so a lock that blocks fails the test instead of hanging it. */
inline std::optional<bool> tryLockElsewhere(QFLock* lock)
{
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = result->get_future();
    std::thread([lock, result] {
        bool taken = lock->tryLock();
        if (taken)
            lock->unlock();
        result->set_value(taken);
    }).detach();
    if (answer.wait_for(kPatience) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}
