/*
 * Runs the test program again as a helper process in a named role. Static QFTestPeerRole objects
 * fill a role table. QFRunTestPeerIfAsked finds the role named in the environment and runs its
 * function in place of the tests. QFTestPeer spawns /proc/self/exe with that variable set and its
 * standard output on a pipe. readLine and readRest buffer that output in _pending through _fill,
 * wait reaps the process and keeps its status, and the destructor kills and reaps a peer still
 * running.
 */
#include "QFTestPeer.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kRoleVariable = "FENNIC_TEST_PEER";

// The table is built on first use, so role objects constructed during static initialization in
// other files find it ready.
std::map<std::string, QFTestPeerFunction>& roles()
{
    static std::map<std::string, QFTestPeerFunction> table;
    return table;
}

using Clock = std::chrono::steady_clock;

// The result is clamped at zero because poll treats a negative timeout as waiting forever.
int millisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point deadlineAfter(double seconds)
{
    return Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

} // namespace

QFTestPeerRole::QFTestPeerRole(const char* name, QFTestPeerFunction function)
{
    roles()[name] = function;
}

// Answers -1 when the variable is unset, so main goes on to the tests, and 125 for a role no
// object registered. argv[0] is left out of the arguments.
int QFRunTestPeerIfAsked(int argc, char** argv)
{
    const char* role = std::getenv(kRoleVariable);
    if (!role)
        return -1;
    auto found = roles().find(role);
    if (found == roles().end()) {
        std::fprintf(stderr, "no test peer role %s\n", role);
        return 125;
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    QFAutoreleasePoolScope pool;
    return found->second(arguments);
}

// Loops over partial writes and retries after EINTR; any other failure drops the rest of the line.
void QFTestPeerSay(const std::string& line)
{
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written <= 0 && errno != EINTR)
            return;
        done += written > 0 ? static_cast<size_t>(written) : 0;
    }
}

QFTestPeer::QFTestPeer(const std::string& role, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment)
{
    int pipe[2];
    // Both pipe ends close on exec, so the child keeps only the copy dup2 places on its standard
    // output. On any failure _pid stays -1 and isStarted answers false.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; variable++)
        variables.emplace_back(*variable);
    auto replace = [&](const std::string& assignment) {
        // The name keeps its '=', so A=1 replaces A=... but not AB=.... The role is set first, so
        // the caller's environment can still override it.
        std::string name = assignment.substr(0, assignment.find('=') + 1);
        std::erase_if(variables, [&](const std::string& existing) { return existing.compare(0, name.size(), name) == 0; });
        variables.push_back(assignment);
    };
    replace(std::string(kRoleVariable) + "=" + role);
    for (const std::string& assignment : environment)
        replace(assignment);

    std::string program = "/proc/self/exe";
    std::vector<char*> argv { program.data() };
    std::vector<std::string> argumentCopies = arguments;
    for (std::string& argument : argumentCopies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (error != 0) {
        ::close(pipe[0]);
        return;
    }
    _pid = pid;
    _output = pipe[0];
}

QFTestPeer::~QFTestPeer()
{
    if (_pid > 0 && _status == -1) {
        ::kill(_pid, SIGKILL);
        wait(10);
    }
    if (_output != -1)
        ::close(_output);
}

bool QFTestPeer::_fill(double seconds)
{
    if (_output == -1)
        return false;
    pollfd watched { _output, POLLIN, 0 };
    if (::poll(&watched, 1, millisecondsLeft(deadlineAfter(seconds))) <= 0)
        return false;
    char bytes[4096];
    // One read per call. End of file or an error closes the pipe and sets it to -1, so later calls
    // return false at once.
    ssize_t count = ::read(_output, bytes, sizeof bytes);
    if (count <= 0) {
        ::close(_output);
        _output = -1;
        return false;
    }
    _pending.append(bytes, static_cast<size_t>(count));
    return true;
}

std::string QFTestPeer::readLine(double seconds)
{
    Clock::time_point deadline = deadlineAfter(seconds);
    for (;;) {
        // A complete line is taken from the buffer first. If _pending holds ready, a line end and
        // re, the call returns ready and keeps re.
        size_t end = _pending.find('\n');
        if (end != std::string::npos) {
            std::string line = _pending.substr(0, end);
            _pending.erase(0, end + 1);
            return line;
        }
        // A partial line stays buffered when time runs out or the output closes.
        if (!_fill(millisecondsLeft(deadline) / 1000.0))
            return {};
    }
}

std::string QFTestPeer::readRest(double seconds)
{
    Clock::time_point deadline = deadlineAfter(seconds);
    // Fills until end of file or the deadline, then hands over everything buffered, including a
    // last line without its end.
    while (_output != -1 && millisecondsLeft(deadline) > 0)
        _fill(millisecondsLeft(deadline) / 1000.0);
    std::string rest;
    rest.swap(_pending);
    return rest;
}

int QFTestPeer::wait(double seconds)
{
    if (_pid <= 0)
        return -1;
    // The status is kept once the peer is reaped, so a later call answers it again.
    if (_status != -1)
        return _status;
    Clock::time_point deadline = deadlineAfter(seconds);
    for (;;) {
        int status = 0;
        // WNOHANG lets the loop poll every 5 ms and stop at the deadline.
        pid_t ended = ::waitpid(_pid, &status, WNOHANG);
        if (ended == _pid) {
            _status = status;
            return status;
        }
        if (ended == -1 && errno != EINTR)
            return -1;
        if (millisecondsLeft(deadline) == 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void QFTestPeer::kill(int signal)
{
    // A reaped peer is not signalled, since its pid may already belong to another process.
    if (_pid > 0 && _status == -1)
        ::kill(_pid, signal);
}
