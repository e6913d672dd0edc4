#include "Platform/Threads/QFPlatformServiceThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Work {
    void (*function)(void*);
    void* argument;
    bool* done; // null for work nobody waits for
};

struct Service {
    std::mutex lock; // guards every field below
    std::condition_variable changed;
    std::thread thread;
    std::thread::id threadId;
    bool running = false;
    bool stopping = false;
    std::deque<Work> queue;
};

// Made on first use and never destroyed: a host may unload us while another thread asks.
Service& service()
{
    static Service* const instance = new Service();
    return *instance;
}

void runQueued(Service& s)
{
    std::unique_lock<std::mutex> guard(s.lock);
    while (!s.queue.empty()) {
        Work work = s.queue.front();
        s.queue.pop_front();
        guard.unlock();
        work.function(work.argument);
        guard.lock();
        if (work.done) {
            *work.done = true;
            s.changed.notify_all();
        }
    }
}

void serviceMain(QFPlatformServiceTurn turn)
{
    Service& s = service();
    for (;;) {
        runQueued(s);
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.stopping)
                break;
        }
        turn(kPlatformServiceTurnSeconds);
    }
    runQueued(s);
}

} // namespace

bool QFPlatformServiceThreadStart(QFPlatformServiceTurn turn)
{
    if (!turn)
        return false;
    Service& s = service();
    std::unique_lock<std::mutex> guard(s.lock);
    // A thread that is ending is not running: wait for its stop, then start afresh.
    if (s.stopping && std::this_thread::get_id() != s.threadId)
        s.changed.wait(guard, [&] { return !s.stopping; });
    if (s.running)
        return true;
    try {
        s.thread = std::thread(serviceMain, turn);
    } catch (const std::system_error&) {
        return false;
    }
    s.threadId = s.thread.get_id();
    s.running = true;
    s.stopping = false;
    return true;
}

bool QFPlatformServiceThreadStop()
{
    Service& s = service();
    std::thread ending;
    {
        std::unique_lock<std::mutex> guard(s.lock);
        if (!s.running)
            return true;
        if (std::this_thread::get_id() == s.threadId)
            return false;
        if (s.stopping) {
            // Another caller is joining the thread: this stop ends with that one.
            s.changed.wait(guard, [&] { return !s.stopping; });
            return true;
        }
        s.stopping = true;
        ending = std::move(s.thread);
    }
    ending.join();
    std::lock_guard<std::mutex> guard(s.lock);
    s.running = false;
    s.stopping = false;
    s.threadId = std::thread::id();
    s.changed.notify_all();
    return true;
}

bool QFPlatformServiceThreadIsRunning()
{
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.running;
}

bool QFPlatformServiceThreadIsCurrent()
{
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.running && std::this_thread::get_id() == s.threadId;
}

// At once on the service thread itself; otherwise queued for it, and waited for when `waits`.
static bool runOnServiceThread(void (*work)(void*), void* argument, bool waits)
{
    if (!work)
        return false;
    if (QFPlatformServiceThreadIsCurrent()) {
        work(argument);
        return true;
    }
    Service& s = service();
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.running || s.stopping)
        return false;
    bool done = false;
    s.queue.push_back(Work { work, argument, waits ? &done : nullptr });
    if (waits)
        s.changed.wait(guard, [&] { return done; });
    return true;
}

bool QFPlatformServiceThreadPerform(void (*work)(void*), void* argument)
{
    return runOnServiceThread(work, argument, true);
}

bool QFPlatformServiceThreadPost(void (*work)(void*), void* argument)
{
    return runOnServiceThread(work, argument, false);
}
