/*
 * Wraps pipes, descriptor reads, spawning, waiting and killing in calls that report failure
 * through an error out-parameter, repeating reads and waits that a signal interrupts.
 * QFPlatformWakeableReader polls the watched descriptor together with an eventfd, so that another
 * thread can end a blocking read. Children that nobody will wait for go into one mutex-guarded
 * list, and QFPlatformProcessReapAdopted removes the ended ones from it without blocking.
 */
#include "Platform/System/QFPlatformProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

bool QFPlatformPipeCreate(QFPlatformPipeEnds* ends, int* error)
{
    int descriptors[2];
    // O_CLOEXEC is set at creation itself, so a child spawned by another thread at that moment
    // cannot inherit either end.
    if (pipe2(descriptors, O_CLOEXEC) != 0) {
        *error = errno;
        // Both ends become -1 on failure, so a later QFPlatformDescriptorClose on them does
        // nothing.
        ends->read = ends->write = -1;
        return false;
    }
    ends->read = descriptors[0];
    ends->write = descriptors[1];
    return true;
}

void QFPlatformDescriptorClose(int* descriptor)
{
    if (*descriptor >= 0)
        close(*descriptor); // a close that EINTR interrupts has still closed it on Linux
    *descriptor = -1;
}

int32_t QFPlatformPipeRead(int descriptor, void* buffer, int32_t size, int* error)
{
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, static_cast<size_t>(size));
        if (count >= 0)
            return static_cast<int32_t>(count);
        if (errno != EINTR) {
            *error = errno;
            return -1;
        }
    }
}

QFPlatformWakeableReader::QFPlatformWakeableReader()
    : _wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

QFPlatformWakeableReader::~QFPlatformWakeableReader()
{
    QFPlatformDescriptorClose(&_wake);
}

int32_t QFPlatformWakeableReader::read(int descriptor, void* buffer, int32_t size, int* error)
{
    pollfd watched[2] = { { descriptor, POLLIN, 0 }, { _wake, POLLIN, 0 } };
    for (;;) {
        // A timeout of -1 waits without limit. The eventfd is never drained, so once it has been
        // written, every later read answers kWoken at once.
        int ready = poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return -1;
        }
        // The wake-up wins over waiting data: the owner has gone and wants nothing more.
        if (watched[1].revents)
            return kWoken;
        // Any revents on the data descriptor, POLLHUP and POLLERR included, leads to a read, which
        // then answers 0 at end of file or -1 with the error.
        if (watched[0].revents)
            return QFPlatformPipeRead(descriptor, buffer, size, error);
    }
}

void QFPlatformWakeableReader::wake()
{
    // An eventfd takes writes of exactly 8 bytes. Each write adds to its counter, and any non-zero
    // count makes it readable.
    uint64_t one = 1;
    // Only a full counter refuses, and a full counter wakes the reader as well.
    [[maybe_unused]] ssize_t written = ::write(_wake, &one, sizeof one);
}

pid_t QFPlatformProcessSpawn(const std::string& path, const std::vector<std::string>& arguments,
                             QFPlatformChildStreams streams, int* error)
{
    std::vector<char*> argv;
    // The extra two slots hold the path as argv[0] and the terminating null.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    int result = posix_spawn_file_actions_init(&actions);
    if (result != 0) {
        *error = result;
        return -1;
    }
    // dup2 onto 0, 1 and 2 clears close-on-exec on the copy only: the child keeps exactly these.
    const int given[3] = { streams.input, streams.output, streams.error };
    // The loop stops at the first failing adddup2. result then stays non-zero, and nothing after
    // it runs except the cleanup.
    for (int target = 0; target < 3 && result == 0; target++) {
        if (given[target] >= 0)
            result = posix_spawn_file_actions_adddup2(&actions, given[target], target);
    }
    // The host's thread may block or ignore signals; the child starts with none blocked and
    // every catchable one at its default, as a program started from a shell would.
    posix_spawnattr_t attributes;
    // haveAttributes records whether init succeeded, so destroy runs only on initialised
    // attributes. posix_spawn is reached only when every step before it succeeded.
    bool haveAttributes = result == 0 && (result = posix_spawnattr_init(&attributes)) == 0;
    if (haveAttributes) {
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        // Signals 1 to 31 are the standard ones. SIGKILL and SIGSTOP are left out because their
        // disposition cannot be changed.
        for (int signal = 1; signal < 32; signal++) {
            if (signal != SIGKILL && signal != SIGSTOP)
                sigaddset(&defaults, signal);
        }
        result = posix_spawnattr_setsigmask(&attributes, &none);
        if (result == 0)
            result = posix_spawnattr_setsigdefault(&attributes, &defaults);
        if (result == 0)
            result = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid = -1;
    if (result == 0)
        result = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    if (haveAttributes)
        posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The posix_spawn family returns the error number instead of setting errno, so result is
    // passed on as it is.
    if (result != 0) {
        *error = result;
        return -1;
    }
    return pid;
}

// exit(3) gives 3, death by SIGKILL (9) gives -9, and any other status gives -1.
static int32_t statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return -WTERMSIG(waitStatus);
    return -1;
}

QFPlatformProcessState QFPlatformProcessPoll(pid_t pid, int32_t* status, int* error)
{
    for (;;) {
        int waitStatus = 0;
        pid_t answer = waitpid(pid, &waitStatus, WNOHANG);
        if (answer == 0)
            return QFPlatformProcessState::running;
        if (answer == pid) {
            *status = statusOf(waitStatus);
            return QFPlatformProcessState::ended;
        }
        // Only a waitpid answer of -1 reaches here. ECHILD, for an id that is not an unreaped
        // child of this process, reports failed.
        if (errno != EINTR) {
            *error = errno;
            return QFPlatformProcessState::failed;
        }
    }
}

bool QFPlatformProcessKill(pid_t pid, int* error)
{
    // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows returns once the
    // child is gone, and it reaps the child as well.
    if (kill(pid, SIGKILL) != 0) {
        *error = errno;
        return false;
    }
    for (;;) {
        int waitStatus = 0;
        if (waitpid(pid, &waitStatus, 0) == pid)
            return true;
        if (errno != EINTR) {
            *error = errno;
            return false;
        }
    }
}

namespace {

struct Adopted {
    std::mutex lock;
    std::vector<pid_t> children;
};

// Made on first use and never destroyed: a host may unload us while another thread asks.
Adopted& adopted()
{
    static Adopted* const instance = new Adopted();
    return *instance;
}

} // namespace

void QFPlatformProcessAdopt(pid_t pid)
{
    // Zero and negative ids are refused because waitpid reads them as a process group or as any
    // child, and the reaper waits only for its own ids.
    if (pid <= 0)
        return;
    Adopted& a = adopted();
    std::lock_guard<std::mutex> guard(a.lock);
    a.children.push_back(pid);
}

int32_t QFPlatformProcessReapAdopted()
{
    Adopted& a = adopted();
    std::lock_guard<std::mutex> guard(a.lock);
    // erase_if keeps the entries for which the lambda answers false, that is, children still
    // running. answer == pid is tested first, so errno is read only after waitpid has answered -1.
    std::erase_if(a.children, [](pid_t pid) {
        for (;;) {
            int waitStatus = 0;
            pid_t answer = waitpid(pid, &waitStatus, WNOHANG);
            if (answer == 0)
                return false;
            // Reaped now, or by someone else before (a host that ignores child signals).
            if (answer == pid || errno != EINTR)
                return true;
        }
    });
    // The count is taken under the same lock, so it matches the list just pruned.
    return static_cast<int32_t>(a.children.size());
}
