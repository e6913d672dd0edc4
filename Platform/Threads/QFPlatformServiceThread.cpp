#include "Platform/Threads/QFPlatformServiceThread.h"

#include "Platform/RunLoop/QFPlatformRunLoop.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Service {
    std::mutex lock; // guards every field below
    std::condition_variable changed;
    std::thread thread;
    std::thread::id threadId;
    bool running = false;
    bool stopping = false;
    std::shared_ptr<QFPlatformRunLoop> loop; // the service thread's own, while it runs
};

// Made on first use and never destroyed: a host may unload us while another thread asks.
Service& service()
{
    static Service* const instance = new Service();
    return *instance;
}

// The thread turns its own run loop: work is posted to it, and between turns the thread runs
// what was posted, so work runs whatever the turn function does.
void serviceMain(QFPlatformServiceTurn turn)
{
    Service& s = service();
    std::shared_ptr<QFPlatformRunLoop> loop = QFPlatformRunLoop::currentShared();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.loop = loop;
        s.changed.notify_all();
    }
    for (;;) {
        loop->runPostedTasks();
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.stopping)
                break;
        }
        turn(kPlatformServiceTurnSeconds);
    }
    loop->runPostedTasks();
    std::lock_guard<std::mutex> guard(s.lock);
    s.loop.reset();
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
    // Posts need the thread's loop: it exists before the start returns.
    s.changed.wait(guard, [&] { return s.loop != nullptr; });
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
        // Ends a turn that waits in the loop at once.
        if (s.loop)
            s.loop->post({});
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

// At once on the service thread itself; otherwise posted to its loop, and waited for when
// `waits`.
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
    if (!s.running || s.stopping || !s.loop)
        return false;
    if (!waits)
        return s.loop->post([work, argument] { work(argument); });
    struct Completion {
        bool done = false;
        bool ran = false;
    };
    // The posted task's end, after it ran or when the loop dropped it unrun, wakes the caller.
    struct Signal {
        explicit Signal(std::shared_ptr<Completion> c)
            : completion(std::move(c))
        {
        }
        ~Signal()
        {
            Service& s = service();
            std::lock_guard<std::mutex> guard(s.lock);
            completion->done = true;
            s.changed.notify_all();
        }
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;
        std::shared_ptr<Completion> completion;
    };
    auto completion = std::make_shared<Completion>();
    auto signal = std::make_shared<Signal>(completion);
    const bool posted = s.loop->post([signal, work, argument] {
        work(argument);
        signal->completion->ran = true;
    });
    // A refused post leaves this the last reference: its end takes the lock, so let go first.
    guard.unlock();
    signal.reset();
    if (!posted)
        return false;
    guard.lock();
    s.changed.wait(guard, [&] { return completion->done; });
    return completion->ran;
}

bool QFPlatformServiceThreadPerform(void (*work)(void*), void* argument)
{
    return runOnServiceThread(work, argument, true);
}

bool QFPlatformServiceThreadPost(void (*work)(void*), void* argument)
{
    return runOnServiceThread(work, argument, false);
}
