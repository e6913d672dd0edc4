// The main of every test program. The tests of a program share one process: starting a
// sanitized program costs far more than most tests take. A suite whose name ends in
// "InOwnProcess" checks process-wide state that is set once (a setting read on first use, a
// table made once), so each of its tests runs in a child forked before any test runs here.

#include "QFTestPeer.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kOwnProcessSuffix = "InOwnProcess";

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

// A test that crashes ends the program of every test it shares a process with; the log names
// it before the signal goes on to the handler that was there (the sanitizers' or the default).
constexpr int kCrashSignals[] { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
char gRunningTest[1024];
struct sigaction gPreviousActions[std::size(kCrashSignals)];

void nameTheCrashedTest(int signal, siginfo_t* info, void*)
{
    constexpr char kPrefix[] = "\n[ CRASHED  ] ";
    for (size_t i = 0; i < std::size(kCrashSignals); i++) {
        if (kCrashSignals[i] == signal)
            sigaction(signal, &gPreviousActions[i], nullptr);
    }
    // Only write(2) here: nothing else is safe in a signal handler.
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, kPrefix, sizeof(kPrefix) - 1);
    written = write(STDERR_FILENO, gRunningTest, std::strlen(gRunningTest));
    written = write(STDERR_FILENO, "\n", 1);
    // A fault happens again on return and reaches the previous handler; a signal that was sent
    // (raise, kill, abort) or an arithmetic trap is raised again.
    if (signal == SIGABRT || signal == SIGFPE || !info || info->si_code <= 0)
        raise(signal);
}

class CrashNamer : public testing::EmptyTestEventListener {
public:
    CrashNamer()
    {
        struct sigaction action {};
        action.sa_sigaction = nameTheCrashedTest;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK | SA_SIGINFO;
        for (size_t i = 0; i < std::size(kCrashSignals); i++)
            sigaction(kCrashSignals[i], &action, &gPreviousActions[i]);
    }
    void OnTestStart(const testing::TestInfo& test) override
    {
        std::snprintf(gRunningTest, sizeof(gRunningTest), "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const testing::TestInfo&) override { std::snprintf(gRunningTest, sizeof(gRunningTest), "(between tests)"); }
};

// GoogleTest's pattern rules: '*' any run of characters, '?' any one.
bool matchesPattern(std::string_view pattern, std::string_view name)
{
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            p++;
            n++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

bool matchesAnyOf(std::string_view patterns, std::string_view name)
{
    while (true) {
        const size_t colon = patterns.find(':');
        if (matchesPattern(patterns.substr(0, colon), name))
            return true;
        if (colon == std::string_view::npos)
            return false;
        patterns.remove_prefix(colon + 1);
    }
}

// A filter is positive patterns, then optionally '-' and negative ones.
bool filterSelects(const std::string& filter, const std::string& name)
{
    const size_t dash = filter.find('-');
    const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    if (!matchesAnyOf(positive.empty() ? "*" : positive, name))
        return false;
    return dash == std::string::npos || !matchesAnyOf(std::string_view(filter).substr(dash + 1), name);
}

int environmentNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

bool isOwnProcessSuite(const char* suiteName)
{
    return std::string_view(suiteName).ends_with(kOwnProcessSuffix);
}

// The tests of "InOwnProcess" suites this run selects, sharded as GoogleTest shards the rest.
std::vector<std::string> ownProcessTests(const std::string& filter)
{
    const int shards = environmentNumber("GTEST_TOTAL_SHARDS", 1);
    const int shard = environmentNumber("GTEST_SHARD_INDEX", 0);
    const bool alsoDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
    std::vector<std::string> names;
    int counted = 0;
    testing::UnitTest* unit = testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); i++) {
        const testing::TestSuite* suite = unit->GetTestSuite(i);
        if (!isOwnProcessSuite(suite->name()))
            continue;
        for (int j = 0; j < suite->total_test_count(); j++) {
            const std::string name = std::string(suite->name()) + "." + suite->GetTestInfo(j)->name();
            const bool disabled = name.find("DISABLED_") != std::string::npos;
            if ((disabled && !alsoDisabled) || !filterSelects(filter, name))
                continue;
            if (counted++ % shards == shard)
                names.push_back(name);
        }
    }
    return names;
}

// Runs one test in a child; the child reports as a program of one test would.
bool runInChild(const std::string& name)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        GTEST_FLAG_SET(filter, name);
        std::exit(RUN_ALL_TESTS());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        std::printf("[  FAILED  ] %s could not run in a process of its own\n", name.c_str());
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFSIGNALED(status))
        std::printf("[  FAILED  ] %s ended by signal %d in its own process\n", name.c_str(), WTERMSIG(status));
    else
        std::printf("[  FAILED  ] %s failed in its own process\n", name.c_str());
    return false;
}

} // namespace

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
    testing::UnitTest::GetInstance()->listeners().Append(new CrashNamer);

    // A death test's re-run and a listing run only what GoogleTest asks of them.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() || GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    const std::string filter = GTEST_FLAG_GET(filter);
    // Children are forked before this process has run anything, so none inherits another
    // test's threads or state.
    std::vector<std::string> failed;
    for (const std::string& name : ownProcessTests(filter)) {
        if (!runInChild(name))
            failed.push_back(name);
    }
    const std::string shared = "*" + std::string(kOwnProcessSuffix) + ".*";
    GTEST_FLAG_SET(filter, filter + (filter.find('-') == std::string::npos ? "-" : ":") + shared);
    const int result = RUN_ALL_TESTS();
    for (const std::string& name : failed)
        std::printf("[  FAILED  ] %s (in its own process)\n", name.c_str());
    return result != 0 || !failed.empty() ? 1 : 0;
}
