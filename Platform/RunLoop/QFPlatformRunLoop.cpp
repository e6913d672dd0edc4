/*
 * Runs a per-thread event loop that waits in poll on its watched descriptors and an eventfd, then
 * fires due timers, runs posted tasks and finally calls flush handlers. Timers and posts may be
 * added from any thread under State::lock, while watches and flush handlers are used on the loop's
 * thread. One process-wide table maps each running timer id to its loop's State, so an id alone
 * cancels a timer; that table's lock is always taken before a loop's lock. Ending a loop drops its
 * timers, posts, watches and flush handlers and refuses new timers and posts.
 */
#include "Platform/RunLoop/QFPlatformRunLoop.h"

#include "Platform/System/QFPlatformSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct TimerRecord {
    // ended runs once, when the last reference goes: on cancel, after a one-shot fires, at loop
    // end, or when addTimer refuses the timer.
    ~TimerRecord()
    {
        if (ended)
            ended();
    }
    uint32_t id = 0;
    double interval = 0.0;
    bool repeats = false;
    // An absolute time on the loop's clock, in seconds.
    double fireTime = 0.0;
    bool firing = false; // guarded by the loop's lock
    QFPlatformRunLoop::Task fire;
    QFPlatformRunLoop::Task ended;
};

struct Watch {
    uint32_t id = 0;
    int fd = -1;
    int16_t events = 0;
    // Cleared on unwatch, so a snapshot taken before the unwatch skips the handler.
    bool active = true;
    QFPlatformRunLoop::FdHandler handler;
    // Reports input buffered outside the descriptor. A true answer makes the poll return at once
    // and calls the handler with no events.
    std::function<bool()> hasPending;
};

struct FlushHandler {
    uint32_t id = 0;
    bool active = true;
    QFPlatformRunLoop::Task handler;
};

double timerInterval(double interval)
{
    // NaN and anything below the minimum are raised to kQFPlatformRunLoopMinimumInterval, so a
    // repeating timer with interval 0 cannot spin.
    return std::isnan(interval) || interval < kQFPlatformRunLoopMinimumInterval ? kQFPlatformRunLoopMinimumInterval : interval;
}

// poll()'s timeout: whole milliseconds rounded up, so a wait never ends just before its time.
int pollTimeout(double seconds)
{
    if (!(seconds > 0.0))
        return 0;
    // 0.0001 s becomes 1 ms. Zero, negative and NaN become 0, and anything beyond INT_MAX ms is
    // capped.
    const double milliseconds = std::ceil(seconds * 1000.0);
    return milliseconds >= double(INT_MAX) ? INT_MAX : int(milliseconds);
}

} // namespace

struct QFPlatformRunLoop::State {
    // Covers ended, clock, timers and posts.
    mutable std::mutex lock; // guards the fields up to the line below
    bool ended = false;
    Clock clock;
    std::map<uint32_t, std::shared_ptr<TimerRecord>> timers;
    std::deque<Task> posts;
    // Loop's thread only.
    std::thread::id thread = std::this_thread::get_id();
    int wakeFd = -1;
    // A single counter for both watch and flush handler ids, so the two kinds never share an id
    // within a loop.
    uint32_t lastLocalId = 0;
    std::vector<std::shared_ptr<Watch>> watches;
    std::vector<std::shared_ptr<FlushHandler>> flushHandlers;
};

// The process's running timers by id, so that an id alone cancels its timer and no two running
// timers share one. Locked before any loop's own lock.
struct QFPlatformRunLoopTimerIds {
    std::mutex lock;
    std::unordered_map<uint32_t, QFPlatformRunLoop::State*> loops;
    uint32_t last = 0;

    // Skips 0, which addTimer answers for refusal, and any id still running after the counter
    // wraps around.
    uint32_t take(QFPlatformRunLoop::State* state)
    {
        do
            last++;
        while (last == 0 || loops.count(last));
        loops.emplace(last, state);
        return last;
    }
};

namespace {

using TimerIds = QFPlatformRunLoopTimerIds;

// Never destroyed: loops of threads that end after the statics still give back their ids.
TimerIds& timerIds()
{
    // Intentionally leaked so that it outlives every thread's loop.
    static TimerIds* const ids = new TimerIds();
    return *ids;
}

} // namespace

// The calling thread's loop, ended with the thread. The thread-locals that current() reads are
// plain values, so they stay readable while the thread's other thread-locals are destroyed.
struct QFPlatformRunLoopThread {
    ~QFPlatformRunLoopThread();
    static QFPlatformRunLoopThread& get()
    {
        // Built on the thread's first use; its destructor ends the loop when the thread exits.
        thread_local QFPlatformRunLoopThread thread;
        return thread;
    }
    static std::shared_ptr<QFPlatformRunLoop> make() { return std::shared_ptr<QFPlatformRunLoop>(new QFPlatformRunLoop()); }
    static const std::shared_ptr<QFPlatformRunLoop>& endedLoop()
    {
        // A single loop, ended as soon as it is made and never destroyed. It is handed out after a
        // thread's own loop is gone, so late callers get refusals instead of a fresh loop.
        static const std::shared_ptr<QFPlatformRunLoop>* const loop = [] {
            auto* ended = new std::shared_ptr<QFPlatformRunLoop>(make());
            (*ended)->_end();
            return ended;
        }();
        return *loop;
    }

    std::shared_ptr<QFPlatformRunLoop> loop;
};

namespace {

thread_local QFPlatformRunLoop* tCurrentLoop = nullptr;
thread_local bool tLoopEnded = false;

} // namespace

QFPlatformRunLoopThread::~QFPlatformRunLoopThread()
{
    // Cleared before ending, so current() during teardown goes to endedLoop.
    tCurrentLoop = nullptr;
    tLoopEnded = true;
    if (loop)
        loop->_end();
}

QFPlatformRunLoop& QFPlatformRunLoop::current()
{
    if (tCurrentLoop)
        return *tCurrentLoop;
    return *currentShared();
}

std::shared_ptr<QFPlatformRunLoop> QFPlatformRunLoop::currentShared()
{
    if (tLoopEnded)
        return QFPlatformRunLoopThread::endedLoop();
    QFPlatformRunLoopThread& thread = QFPlatformRunLoopThread::get();
    // The loop is created lazily on first use and cached in tCurrentLoop for current().
    if (!thread.loop) {
        thread.loop = QFPlatformRunLoopThread::make();
        tCurrentLoop = thread.loop.get();
    }
    return thread.loop;
}

bool QFPlatformRunLoop::cancelTimer(uint32_t id)
{
    std::shared_ptr<TimerRecord> record;
    {
        TimerIds& ids = timerIds();
        std::lock_guard<std::mutex> idsLock(ids.lock);
        auto found = ids.loops.find(id);
        if (found == ids.loops.end())
            return false;
        State& state = *found->second;
        // The id and the record are removed together under both locks. A timer in the middle of
        // firing still holds its record, so its ended runs only after fire returns.
        ids.loops.erase(found);
        std::lock_guard<std::mutex> stateLock(state.lock);
        auto timer = state.timers.find(id);
        if (timer != state.timers.end()) {
            record = std::move(timer->second);
            state.timers.erase(timer);
        }
    }
    // Let go outside the locks: `ended` may cancel or add timers itself.
    record.reset();
    return true;
}

QFPlatformRunLoop::QFPlatformRunLoop()
    : _state(std::make_unique<State>())
{
    // When eventfd fails, wakeFd stays -1; post then skips the write, and pump caps its waits.
    _state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

QFPlatformRunLoop::~QFPlatformRunLoop()
{
    _end();
    if (_state->wakeFd >= 0)
        close(_state->wakeFd);
}

void QFPlatformRunLoop::_end()
{
    // Timers and posts are moved out under the locks and destroyed at the end of the function
    // without any lock held, which runs the timers' ended callbacks.
    std::map<uint32_t, std::shared_ptr<TimerRecord>> timers;
    std::deque<Task> posts;
    {
        TimerIds& ids = timerIds();
        std::lock_guard<std::mutex> idsLock(ids.lock);
        std::lock_guard<std::mutex> stateLock(_state->lock);
        _state->ended = true;
        for (auto& [id, record] : _state->timers)
            ids.loops.erase(id);
        timers.swap(_state->timers);
        posts.swap(_state->posts);
    }
    // Watches are flagged inactive so that a snapshot still in use by _handleDescriptors skips
    // them.
    for (std::shared_ptr<Watch>& watch : _state->watches)
        watch->active = false;
    _state->watches.clear();
    _state->flushHandlers.clear();
}

uint32_t QFPlatformRunLoop::addTimer(double interval, bool repeats, Task fire, Task ended)
{
    auto record = std::make_shared<TimerRecord>();
    record->interval = timerInterval(interval);
    record->repeats = repeats;
    record->fire = std::move(fire);
    record->ended = std::move(ended);
    // Read before taking the locks, because now() takes State::lock itself and may call a clock
    // callback.
    const double start = now();
    TimerIds& ids = timerIds();
    {
        std::lock_guard<std::mutex> idsLock(ids.lock);
        std::lock_guard<std::mutex> stateLock(_state->lock);
        if (!_state->ended) {
            record->id = ids.take(_state.get());
            // The first fire comes one interval after start. For example, interval 0 becomes
            // kQFPlatformRunLoopMinimumInterval, so the timer fires that long after now.
            record->fireTime = start + record->interval;
            _state->timers.emplace(record->id, record);
            return record->id;
        }
    }
    return 0; // the record goes here, running `ended`
}

bool QFPlatformRunLoop::cancel(uint32_t id)
{
    {
        TimerIds& ids = timerIds();
        std::lock_guard<std::mutex> idsLock(ids.lock);
        auto found = ids.loops.find(id);
        // Only this loop's timers. cancelTimer looks the id up again, so a timer that ended in
        // between answers false.
        if (found == ids.loops.end() || found->second != _state.get())
            return false;
    }
    return cancelTimer(id);
}

bool QFPlatformRunLoop::getFireTime(uint32_t id, double* time) const
{
    std::lock_guard<std::mutex> lock(_state->lock);
    auto found = _state->timers.find(id);
    // A one-shot leaves the map when it fires, so its time can no longer be read during or after
    // its firing.
    if (found == _state->timers.end())
        return false;
    if (time)
        *time = found->second->fireTime;
    return true;
}

bool QFPlatformRunLoop::post(Task task)
{
    {
        std::lock_guard<std::mutex> lock(_state->lock);
        if (_state->ended)
            return false;
        _state->posts.push_back(std::move(task));
    }
    if (_state->wakeFd >= 0) {
        const uint64_t one = 1;
        // A full counter (never in practice) already wakes the loop.
        [[maybe_unused]] ssize_t written = write(_state->wakeFd, &one, sizeof one);
    }
    return true;
}

bool QFPlatformRunLoop::runPostedTasks()
{
    std::deque<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(_state->lock);
        // The whole queue is taken at once, so tasks posted while these run wait for the next
        // call.
        tasks.swap(_state->posts);
    }
    if (tasks.empty())
        return false;
    // A task that throws leaves the ones after it queued for the next pump, in order.
    struct Requeue {
        ~Requeue()
        {
            if (tasks.empty())
                return;
            std::lock_guard<std::mutex> lock(state.lock);
            // An ended loop drops the tasks that were not run.
            if (!state.ended)
                state.posts.insert(state.posts.begin(), std::make_move_iterator(tasks.begin()), std::make_move_iterator(tasks.end()));
        }
        State& state;
        std::deque<Task>& tasks;
    } requeue { *_state, tasks };
    while (!tasks.empty()) {
        Task task = std::move(tasks.front());
        tasks.pop_front();
        if (task)
            task();
    }
    return true;
}

uint32_t QFPlatformRunLoop::watchFd(int fd, int16_t events, FdHandler handler, std::function<bool()> hasPending)
{
    // Answers 0 for a negative descriptor, an empty handler or an ended loop. Otherwise it answers
    // a nonzero id.
    if (fd < 0 || !handler || hasEnded())
        return 0;
    auto watch = std::make_shared<Watch>();
    watch->id = ++_state->lastLocalId;
    watch->fd = fd;
    watch->events = events;
    watch->handler = std::move(handler);
    watch->hasPending = std::move(hasPending);
    _state->watches.push_back(watch);
    return watch->id;
}

void QFPlatformRunLoop::unwatchFd(uint32_t id)
{
    std::vector<std::shared_ptr<Watch>>& watches = _state->watches;
    auto found = std::find_if(watches.begin(), watches.end(), [&](const std::shared_ptr<Watch>& w) { return w->id == id; });
    if (found == watches.end())
        return;
    (*found)->active = false;
    watches.erase(found);
}

uint32_t QFPlatformRunLoop::addFlushHandler(Task handler)
{
    if (!handler || hasEnded())
        return 0;
    auto flush = std::make_shared<FlushHandler>();
    flush->id = ++_state->lastLocalId;
    flush->handler = std::move(handler);
    _state->flushHandlers.push_back(flush);
    return flush->id;
}

void QFPlatformRunLoop::removeFlushHandler(uint32_t id)
{
    std::vector<std::shared_ptr<FlushHandler>>& handlers = _state->flushHandlers;
    auto found = std::find_if(handlers.begin(), handlers.end(), [&](const std::shared_ptr<FlushHandler>& h) { return h->id == id; });
    if (found == handlers.end())
        return;
    (*found)->active = false;
    handlers.erase(found);
}

bool QFPlatformRunLoop::_handleDescriptors(double timeout)
{
    // A snapshot: handlers may watch and unwatch while they run.
    const std::vector<std::shared_ptr<Watch>> watches = _state->watches;
    // Any watch with pending input sets the timeout to 0 so the poll does not block.
    std::vector<bool> pending(watches.size(), false);
    for (size_t i = 0; i < watches.size(); i++) {
        if (watches[i]->hasPending && watches[i]->hasPending()) {
            pending[i] = true;
            timeout = 0.0;
        }
    }
    std::vector<pollfd> fds;
    fds.reserve(watches.size() + 1);
    // Slot 0 is the wake descriptor, and watch i sits at slot i + 1. poll ignores a negative
    // descriptor such as a failed eventfd.
    fds.push_back({ _state->wakeFd, POLLIN, 0 });
    for (const std::shared_ptr<Watch>& watch : watches)
        fds.push_back({ watch->fd, watch->events, 0 });
    const int ready = poll(fds.data(), fds.size(), pollTimeout(timeout));
    // EINTR counts as nothing ready, and pending watches still get their call.
    if (ready < 0 && errno != EINTR)
        return false;
    // Reading drains the counter so that the next poll blocks again.
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t read_ = read(_state->wakeFd, &count, sizeof count);
    }
    bool handled = false;
    for (size_t i = 0; i < watches.size(); i++) {
        // After a timeout or EINTR, a handler runs only for pending input, with events 0.
        const int16_t events = ready > 0 ? fds[i + 1].revents : 0;
        if ((events || pending[i]) && watches[i]->active) {
            watches[i]->handler(events);
            handled = true;
        }
    }
    return handled;
}

bool QFPlatformRunLoop::_fireDueTimers()
{
    // Due timers are collected under the lock and then sorted by fire time and id, so earlier
    // deadlines fire first.
    const double time = now();
    std::vector<std::pair<double, uint32_t>> due;
    {
        std::lock_guard<std::mutex> lock(_state->lock);
        for (const auto& [id, record] : _state->timers) {
            if (!record->firing && record->fireTime <= time)
                due.emplace_back(record->fireTime, id);
        }
    }
    std::sort(due.begin(), due.end());
    bool fired = false;
    for (const auto& [fireTime, id] : due) {
        std::shared_ptr<TimerRecord> record;
        {
            TimerIds& ids = timerIds();
            std::lock_guard<std::mutex> idsLock(ids.lock);
            std::lock_guard<std::mutex> stateLock(_state->lock);
            auto found = _state->timers.find(id);
            // Cancelled by an earlier firing of this batch, or firing further up the stack.
            if (found == _state->timers.end() || found->second->firing)
                continue;
            record = found->second;
            if (record->repeats) {
                record->firing = true;
                // A repeating timer is rescheduled from this pass's time, so missed periods are
                // not replayed. With interval 1, due at 10 and a pump at 12.5, it next fires at
                // 13.5.
                record->fireTime = time + record->interval;
            } else {
                // A one-shot leaves the map and the id table before it fires, so cancelling it
                // during fire answers false.
                _state->timers.erase(found);
                ids.loops.erase(id);
            }
        }
        // Clears firing even when fire throws, so a repeating timer becomes due again afterwards.
        struct EndFiring {
            ~EndFiring()
            {
                if (!record->repeats)
                    return;
                std::lock_guard<std::mutex> lock(state.lock);
                record->firing = false;
            }
            State& state;
            std::shared_ptr<TimerRecord>& record;
        } endFiring { *_state, record };
        fired = true;
        record->fire();
    }
    return fired;
}

bool QFPlatformRunLoop::pump(double deadline)
{
    if (hasEnded())
        return false;
    // With an injected clock the wait is also bounded in real time, so a clock that stands
    // still cannot hold the thread.
    const double realDeadline = QFPlatformMonotonicSeconds() + std::max(0.0, deadline - now());
    bool handled = false;
    for (;;) {
        const double time = now();
        // The wait is shortened to zero by queued posts and to the nearest timer that is not
        // firing. With a timer due in 0.2 s, poll waits 200 ms.
        double wait = deadline - time;
        {
            std::lock_guard<std::mutex> lock(_state->lock);
            if (!_state->posts.empty())
                wait = 0.0;
            for (const auto& [id, record] : _state->timers) {
                if (!record->firing)
                    wait = std::min(wait, record->fireTime - time);
            }
        }
        wait = std::min(wait, realDeadline - QFPlatformMonotonicSeconds());
        // Without an eventfd a post is noticed within the minimum interval.
        if (_state->wakeFd < 0)
            wait = std::min(wait, kQFPlatformRunLoopMinimumInterval);
        handled |= _handleDescriptors(wait);
        handled |= _fireDueTimers();
        handled |= runPostedTasks();
        // A wakeup that handled nothing, such as an empty eventfd read or EINTR, loops again until
        // something is handled, a deadline passes or the loop ends.
        if (handled || !(now() < deadline) || !(QFPlatformMonotonicSeconds() < realDeadline) || hasEnded())
            break;
    }
    // Flush handlers run once per pump, even when nothing was handled, working from a snapshot
    // that skips removed handlers.
    const std::vector<std::shared_ptr<FlushHandler>> flushes = _state->flushHandlers;
    for (const std::shared_ptr<FlushHandler>& flush : flushes) {
        if (flush->active)
            flush->handler();
    }
    return handled;
}

double QFPlatformRunLoop::now() const
{
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(_state->lock);
        if (!_state->clock)
            return QFPlatformMonotonicSeconds();
        // The clock is copied out, so it runs without the lock and may call into the loop.
        clock = _state->clock;
    }
    return clock();
}

uint32_t QFPlatformRunLoop::tickCountMs() const
{
    // Wraps modulo 2^32 ms: 4294967.296 s gives 0.
    return uint32_t(uint64_t(std::llround(now() * 1000.0)));
}

void QFPlatformRunLoop::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(_state->lock);
    _state->clock = std::move(clock);
}

bool QFPlatformRunLoop::isCurrent() const
{
    // Compares with the thread that constructed the loop.
    return std::this_thread::get_id() == _state->thread;
}

bool QFPlatformRunLoop::hasEnded() const
{
    std::lock_guard<std::mutex> lock(_state->lock);
    return _state->ended;
}
