/*
 * Tests QFTask in two roles: the current process's task, whose termination handlers run and are
 * then cleared, and child tasks that start a program with an argument list and optional pipes and
 * then report an exit status. The first fixture holds a journal string and three Marks. A handler
 * appends a Mark's letter to the journal, so the journal shows the order the handlers ran in. The
 * child fixture starts a program, polls isRunning until a deadline and drains a pipe to end of
 * file. Death tests run in a separate process, so exit and terminate can end it there.
 */
#include "QFFoundation/Threads/QFTask.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Threads/QFPipe.h"
#include "QFFoundation/Threads/QFThread.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Threads/QFPlatformServiceThread.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <pthread.h>
#include <initializer_list>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// A handler's argument: it notes its letter in the journal the test reads.
struct Mark {
    // All three Marks of a fixture point at the same journal, so the letters appear in the order
    // the handlers ran.
    std::string* journal;
    char letter;
};

// Has the void* signature that addTerminationHandler takes; the argument must be a Mark.
void note(void* argument)
{
    auto* mark = static_cast<Mark*>(argument);
    mark->journal->push_back(mark->letter);
}

// task is the process-wide current task, not a per-test object, so each test that adds handlers
// also runs them; otherwise later tests would see handlers whose Marks no longer exist.
class QFTaskTest : public testing::Test {
protected:
    QFTask* task = QFTask::getCurrentTask();
    std::string journal;
    Mark a { &journal, 'A' };
    Mark b { &journal, 'B' };
    Mark c { &journal, 'C' };
};

TEST_F(QFTaskTest, HandlersRunFromTheLastRegisteredToTheFirstAndOnlyOnce)
{
    // Registered in the order A, B, C, so the expected run order is C, B, A.
    for (Mark* mark : { &a, &b, &c })
        task->addTerminationHandler(&note, mark);

    task->runTerminationHandlers();
    EXPECT_EQ(journal, "CBA");
    // A second run appends nothing, which shows the first run emptied the handler list.
    task->runTerminationHandlers();
    EXPECT_EQ(journal, "CBA");
}

TEST_F(QFTaskTest, RemovingAHandlerTakesOutOnlyThatPair)
{
    for (Mark* mark : { &a, &b, &c })
        task->addTerminationHandler(&note, mark);
    // Removal matches both the function and the argument: removing b leaves A and C, and removing
    // a pair that was never added changes nothing.
    task->removeTerminationHandler(&note, &b);
    Mark unknown { &journal, 'X' };
    task->removeTerminationHandler(&note, &unknown);

    task->runTerminationHandlers();
    EXPECT_EQ(journal, "CA");
}

TEST_F(QFTaskTest, ReleaseObjectAtTerminationReleasesTheObject)
{
    // Baseline count; the task holds the new object alive, giving live + 1 until the handlers run.
    const int32_t live = QFCountedObject::liveCount;
    task->releaseObjectAtTermination(QFNew<QFCountedObject>());
    // A null object is accepted and does not change the count.
    task->releaseObjectAtTermination(nullptr);
    EXPECT_EQ(QFCountedObject::liveCount, live + 1);

    task->runTerminationHandlers();
    EXPECT_EQ(QFCountedObject::liveCount, live);
}

// What is pending in the current pool is gone before the handlers run, and what they
// autorelease is gone when the run ends.
TEST_F(QFTaskTest, HandlersRunBetweenTwoDrainsOfTheCurrentPool)
{
    const int32_t live = QFCountedObject::liveCount;
    // This object is pending in the current pool when the handlers start.
    QFAutorelease(QFNew<QFCountedObject>());
    struct Seen {
        int32_t liveWhenRun = -1;
    } seen;
    task->addTerminationHandler(
        [](void* argument) {
            // The count seen here equals live, not live + 1, so the pool was drained before the
            // handlers ran.
            static_cast<Seen*>(argument)->liveWhenRun = QFCountedObject::liveCount;
            // This object is autoreleased inside a handler; the final check shows it is also gone
            // when runTerminationHandlers returns.
            QFAutorelease(QFNew<QFCountedObject>());
        },
        &seen);

    task->runTerminationHandlers();
    EXPECT_EQ(seen.liveWhenRun, live);
    EXPECT_EQ(QFCountedObject::liveCount, live);
}

TEST_F(QFTaskTest, ExitOfAnotherTaskIsObsolete)
{
    QFTask* other = QFAutorelease(QFNew<QFTask>());
    // Calling exit on a task other than the current one raises QFFunctionIsObsoleteException
    // instead of ending anything.
    EXPECT_EQ(raisedExceptionName([&] { other->exit(); }), "QFFunctionIsObsoleteException");
}

TEST(QFTaskDeathTest, ExitRunsTheHandlersAndEndsTheProcessWithStatusZero)
{
    // The expected stderr text shows the handler ran before the process ended with code 0.
    EXPECT_EXIT(
        {
            QFTask::getCurrentTask()->addTerminationHandler([](void*) { std::fputs("handlers ran", stderr); }, nullptr);
            QFTask::getCurrentTask()->exit();
        },
        testing::ExitedWithCode(0), "handlers ran");
}

TEST_F(QFTaskTest, TheCurrentTaskAlwaysRuns)
{
    // The current task reports that it is running, with status 0.
    EXPECT_TRUE(task->isRunning());
    EXPECT_EQ(task->getExitStatus(), 0);
}

TEST(QFTaskDeathTest, TerminatingTheCurrentTaskAnnouncesItOnTheCallingThreadThenExits)
{
    class Observer : public QFObject {
    public:
        QFClassDescription* getClassDescription() override
        {
            static constexpr QFClassRecord kRecord { "QFTaskTestTerminationObserver", "QFObject", &QFMakeBare<Observer> };
            static QFClassSlot slot;
            return slot.describe(kRecord);
        }
        void handleNotification(QFNotification* notification) override
        {
            // Only notifications sent by the current task print. The expected output puts this
            // text before the handler text, so the notification is posted before the handlers run.
            if (notification->getSender() == QFTask::getCurrentTask())
                std::fputs("will terminate;", stderr);
        }
    };
    EXPECT_EXIT(
        {
            QFTask::getCurrentTask()->addTerminationHandler([](void*) { std::fputs("handlers ran", stderr); }, nullptr);
            QFNotificationCenter::getDefaultCenter()->addObserver(QFNew<Observer>(), QFSTR("QFTaskWillTerminateNotification"), nullptr);
            QFTask::getCurrentTask()->terminate();
        },
        testing::ExitedWithCode(0), "will terminate;handlers ran");
}

// Child programs: each test makes its tasks and pipes and lets them go at its end.
class QFChildTaskTest : public testing::Test {
protected:
    // Builds an autoreleased task for program with the given arguments, optionally connects its
    // standard output to output (null is passed through unchanged), and starts it.
    QFTask* childRunning(const char* program, std::initializer_list<const char*> arguments, QFPipe* output = nullptr)
    {
        QFTask* child = QFAutorelease(QFNew<QFTask>());
        child->setExecutablePath(QFAutorelease(QFNew<QFFilePath>())->initWithPosixPath(QFString::createWithCString(program)));
        QFList* list = QFAutorelease(QFNew<QFList>());
        for (const char* argument : arguments)
            list->addObject(QFString::createWithCString(argument));
        child->setArguments(list);
        child->setStandardOutput(output);
        child->run();
        return child;
    }
    static bool waitUntilEnded(QFTask* child)
    {
        // The 20-second cap makes a hung child fail the test instead of blocking it. Polling
        // happens every 5 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (child->isRunning()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QFThread::sleepForSeconds(0.005);
        }
        return true;
    }
    static std::string text(QFData* data)
    {
        // A null data maps to an empty string. Exactly getLength bytes are copied, so no
        // terminator is needed.
        return data ? std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength())) : std::string();
    }
    // Everything the child writes, read on demand until end of file.
    static std::string readToEnd(QFPipe* pipe)
    {
        std::string all;
        // readData returns null at end of file, which ends the loop. The loop blocks until every
        // holder of the write end has closed it.
        while (QFData* data = pipe->readData())
            all += text(data);
        return all;
    }
};

TEST_F(QFChildTaskTest, ArgumentsReachTheChildUnchangedWithoutAShell)
{
    QFPipe* output = QFAutorelease(QFNew<QFPipe>());
    // Each string holds characters a shell would split, quote, expand or treat as a separator,
    // plus an empty string.
    const char* tricky[] = { "two words", "\"quoted\"", "it's", "$HOME", "*", "a;b|c", "" };
    // printf reuses its format for each argument, so each argument prints as its own bracketed
    // line. Any splitting or expansion would change the output.
    QFTask* child = childRunning("/usr/bin/printf", { "[%s]\\n", tricky[0], tricky[1], tricky[2], tricky[3], tricky[4], tricky[5], tricky[6] }, output);

    // Once the child runs, this process no longer holds the write end. That is what lets readToEnd
    // reach end of file when the child exits.
    EXPECT_EQ(output->getWriteDescriptor(), -1) << "the child's end is closed here once it runs";
    EXPECT_EQ(readToEnd(output), "[two words]\n[\"quoted\"]\n[it's]\n[$HOME]\n[*]\n[a;b|c]\n[]\n");
    ASSERT_TRUE(waitUntilEnded(child));
    EXPECT_EQ(child->getExitStatus(), 0);
}

TEST_F(QFChildTaskTest, ExitStatusIsTheChildsCodeOrMinusTheSignalThatEndedIt)
{
    struct Case {
        const char* script;
        int32_t status;
    } cases[] = { { "exit 0", 0 }, { "exit 3", 3 }, { "exit 255", 255 }, { "kill -TERM $$", -15 }, { "kill -KILL $$", -9 } };
    for (const Case& c : cases) {
        QFTask* child = childRunning("/bin/sh", { "-c", c.script });
        ASSERT_TRUE(waitUntilEnded(child)) << c.script;
        EXPECT_EQ(child->getExitStatus(), c.status) << c.script;
        EXPECT_FALSE(child->isRunning()) << "an ended child stays ended: " << c.script;
    }
}

TEST_F(QFChildTaskTest, AChildStartsWithNoSignalBlockedOrIgnoredThoughItsStarterHadThem)
{
    // A host thread that blocks and ignores SIGTERM starts the child; the child still ends by it.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    // Blocks SIGTERM on this thread and keeps the old mask so it can be restored.
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore {}, kept {};
    ignore.sa_handler = SIG_IGN;
    // Ignores SIGTERM for the whole process; kept holds the old disposition.
    sigaction(SIGTERM, &ignore, &kept);
    // The shell sends itself SIGTERM. If it had inherited the block or the ignore, it would go on
    // to exit 7, so a status of -15 shows both were reset.
    QFTask* child = childRunning("/bin/sh", { "-c", "kill -TERM $$; exit 7" });
    // Both changes are undone in reverse order before waiting, so the rest of the test program is
    // unaffected.
    sigaction(SIGTERM, &kept, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    ASSERT_TRUE(waitUntilEnded(child));
    EXPECT_EQ(child->getExitStatus(), -15);
}

TEST_F(QFChildTaskTest, TerminateEndsARunningChildWithStatusMinus15)
{
    // A 30-second sleep keeps the child alive long enough for terminate to find it running.
    QFTask* child = childRunning("/bin/sleep", { "30" });
    ASSERT_TRUE(child->isRunning());

    const auto start = std::chrono::steady_clock::now();
    // terminate returns true. The time bound and the isRunning check below show it waits until the
    // child has ended.
    EXPECT_TRUE(child->terminate());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(child->getExitStatus(), -15);

    // Once more on the ended child: only the stored status is touched.
    EXPECT_TRUE(child->terminate());
    EXPECT_EQ(child->getExitStatus(), -15);
}

TEST_F(QFChildTaskTest, TerminatingAChildThatAlreadyEndedKeepsOnlyTheStatus)
{
    QFTask* child = childRunning("/bin/sh", { "-c", "exit 4" });
    ASSERT_TRUE(waitUntilEnded(child));
    ASSERT_EQ(child->getExitStatus(), 4);
    // The child already ended with status 4, yet terminate still returns true and replaces the
    // stored status with -15.
    EXPECT_TRUE(child->terminate());
    EXPECT_EQ(child->getExitStatus(), -15);
    EXPECT_FALSE(child->isRunning());
}

TEST_F(QFChildTaskTest, AFailedStartIsLoggedAndLeavesTheTaskEndedWithStatusZero)
{
    QFTask* child = nullptr;
    // The path does not exist. The logged command line quotes the executable and joins the
    // arguments with spaces, with "in put" left unquoted.
    std::string log = capturedLog([&] { child = childRunning("/nonexistent/decoder", { "in put", "x" }); });
    EXPECT_NE(log.find("QFTask::run failed for (LastError 2) '\"/nonexistent/decoder\" in put x'"), std::string::npos) << log;
    // A failed start leaves status 0. isRunning then raises QFAssertionException, and terminate
    // returns false.
    EXPECT_EQ(child->getExitStatus(), 0);
    EXPECT_EQ(raisedExceptionName([&] { child->isRunning(); }), "QFAssertionException");
    EXPECT_FALSE(child->terminate()) << "nothing was started to end";
}

TEST_F(QFChildTaskTest, AChildHoldsNoOtherTasksPipeOpen)
{
    // The first child's output reaches end of file when it ends, though a second child that
    // started later still runs: had it inherited the first pipe's write end, the read would hang.
    QFPipe* first = QFAutorelease(QFNew<QFPipe>());
    QFPipe* second = QFAutorelease(QFNew<QFPipe>());
    QFPipe* unrelated = QFAutorelease(QFNew<QFPipe>());
    // quick writes after a short sleep and exits; slow keeps running on its own pipe.
    QFTask* quick = childRunning("/bin/sh", { "-c", "sleep 0.2; echo done" }, first);
    QFTask* slow = childRunning("/bin/sleep", { "30" }, second);
    EXPECT_GE(unrelated->getWriteDescriptor(), 0) << "a pipe given to no task keeps its ends";

    // This read returns only because slow holds no copy of first's write end.
    EXPECT_EQ(readToEnd(first), "done\n");
    EXPECT_TRUE(waitUntilEnded(quick));
    EXPECT_TRUE(slow->isRunning());
    // Ends slow so it does not outlive the test.
    EXPECT_TRUE(slow->terminate());
}

TEST_F(QFChildTaskTest, ReplacingTheArgumentsKeepsACopyOfTheNewList)
{
    QFTask* child = QFAutorelease(QFNew<QFTask>());
    // setArguments stores a copy: adding c afterwards leaves the task's list at two items and a
    // different object.
    QFList* list = QFList::createWithObjects(QFSTR("a"), QFSTR("b"));
    child->setArguments(list);
    list->addObject(QFSTR("c"));
    ASSERT_EQ(child->getArguments()->getCount(), 2);
    EXPECT_NE(child->getArguments(), list);
}

// "R" while it runs, "Z" for a zombie, "" once reaped.
std::string processState(pid_t pid)
{
    // Reads the Linux process status file. The state letter comes two characters after the last
    // ')'; the last one is used because the command name inside the parentheses may itself contain
    // ')'. For "123 (sh) S ...", this gives "S". If the file is missing, the result is "".
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return "";
    return line.substr(line.rfind(')') + 2, 1);
}

// A turn of a stand-in for the plug-in's service thread, which fires the timers of its loop.
void serviceTurn(double seconds)
{
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    // Pumps the calling thread's run loop until seconds from now, running any timers that fall
    // due.
    loop.pump(loop.now() + seconds);
}

// A released task whose child runs on: once the child ends, the reaper reaps it, from the loop
// of the thread that let go of it or, in a plug-in, from the service thread's.
TEST_F(QFChildTaskTest, AChildThatEndsAfterItsTaskWasReleasedIsReapedAndNoOtherChild)
{
    // Runs the same scenario twice: first with reaping driven by this thread's loop, then by the
    // service thread.
    for (bool serviceThread : { false, true }) {
        if (serviceThread) {
            ASSERT_TRUE(QFPlatformServiceThreadStart(&serviceTurn));
        }
        // The host's own child, which the reaper must leave to the host.
        pid_t hostChild = -1;
        char* exitAtOnce[] = { const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>("exit 5"), nullptr };
        // Spawned directly, not through QFTask. It exits 5 at once and stays waitable until this
        // test reaps it.
        ASSERT_EQ(::posix_spawn(&hostChild, "/bin/sh", nullptr, nullptr, exitAtOnce, environ), 0);

        // The child tells its id, then runs until its input closes.
        QFPipe* input = QFNew<QFPipe>();
        QFPipe* output = QFAutorelease(QFNew<QFPipe>());
        QFTask* child = QFNew<QFTask>();
        child->setExecutablePath(QFAutorelease(QFNew<QFFilePath>())->initWithPosixPath(QFSTR("/bin/sh")));
        child->setArguments(QFList::createWithObjects(QFSTR("-c"), QFSTR("echo $$; read line")));
        child->setStandardInput(input);
        child->setStandardOutput(output);
        child->run();
        std::string said;
        // Reads until the first newline, which ends the pid line printed by echo $$.
        while (said.find('\n') == std::string::npos) {
            QFData* data = output->readData();
            ASSERT_NE(data, nullptr);
            said += text(data);
        }
        const pid_t pid = std::stoi(said);
        // A non-empty state means the process exists before its task is released.
        ASSERT_EQ(processState(pid).empty(), false);

        // Once released, the task no longer reaps its still-running child itself.
        QFRelease(child); // while the child runs
        // Releasing input closes the write end, so the child's read sees end of file and the child
        // exits.
        QFRelease(input); // the child reads the end of its input and ends
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!processState(pid).empty() && std::chrono::steady_clock::now() < deadline) {
            // Without the service thread, reaping happens only when this thread's loop is pumped.
            if (!serviceThread)
                QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(processState(pid), "") << "no zombie stays" << (serviceThread ? " (service thread)" : "");
        // waitpid fails with ECHILD because the child was already reaped elsewhere.
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD) << "reaped by the reaper, not here";

        int status = 0;
        // The host's child is still waitable and reports its code 5, so the reaper did not touch
        // it.
        EXPECT_EQ(::waitpid(hostChild, &status, 0), hostChild) << "the host's child was left to the host";
        EXPECT_EQ(WEXITSTATUS(status), 5);
        if (serviceThread) {
            EXPECT_TRUE(QFPlatformServiceThreadStop());
        }
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
