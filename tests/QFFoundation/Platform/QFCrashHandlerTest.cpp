/*
 * Tests the crash handler in peer processes that crash on purpose, since a handler installed here
 * would stay for later tests. The "crash" role sets the handler up, alters the per-user report
 * folder as its mode asks, prints "set up" and the fault address, then faults. The fixture runs it
 * with TMPDIR pointed at a scratch folder and sanitizer signal handling off, then collects those
 * lines, the remaining output and the exit status.
 */
#include "QFFoundation/Platform/QFCrashHandler.h"

#include "QFFoundation/Objects/QFLog.h"
#include "QFFileTestSupport.h"
#include "QFTestPeer.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// The crashes happen in peer processes: a crash handler installed in the test program would
// stay for every test after it.

void sayAddress(const void* address)
{
    char text[64];
    // The parent strips "address 0x" from this line to find the address in the report.
    std::snprintf(text, sizeof text, "address %p", address);
    QFTestPeerSay(text);
}

[[noreturn]] void crashOnPurpose()
{
    // A real fault at a known address: a page nobody may touch. The sanitizers see a valid
    // pointer and let the write happen.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Printed before the fault so the parent knows which address the report must name.
    sayAddress(page);
    *static_cast<volatile int*>(page) = 1;
    std::_Exit(3); // not reached
}

// Never ends by itself: the depth is never -1.
int recurse(int depth)
{
    // Each level keeps a 4096-byte volatile frame and uses frame[0] after the call returns, so the
    // call is not the last step and every level costs real stack until it overflows.
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    volatile int seen = depth;
    if (seen == -1)
        return 0;
    return recurse(depth + 1) + frame[0];
}

void previousHandler(int, siginfo_t*, void*)
{
    // write and _exit may be called from a signal handler; exit status 42 tells the parent this
    // handler ran.
    static const char line[] = "previous handler\n";
    (void)!::write(STDOUT_FILENO, line, sizeof line - 1);
    ::_exit(42);
}

QFTestPeerRole gCrash("crash", [](const std::vector<std::string>& arguments) -> int {
    const std::string& mode = arguments.at(0);
    // Installed before set-up, so this is the handler the crash handler finds and passes the crash
    // on to.
    if (mode == "previous") {
        struct sigaction action {};
        action.sa_sigaction = &previousHandler;
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGSEGV, &action, nullptr);
    }
    // disabled switches off before set-up and disabled-later after it; both must leave the crash
    // unreported.
    if (mode == "disabled")
        QFDisableCrashHandler();
    QFCrashHandlerSetUp();
    if (mode == "disabled-later")
        QFDisableCrashHandler();
    std::string temporary = std::getenv("TMPDIR");
    // Set-up has already made this folder, which the rmdir and rename below rely on.
    std::string folder = temporary + "/fennic-" + std::to_string(::geteuid());
    if (mode == "folder-gone")
        ::rmdir(folder.c_str());
    // The folder set up moves away, and a link to another folder, or another folder, takes its place.
    if (mode == "folder-linked" || mode == "folder-replaced") {
        ::rename(folder.c_str(), (temporary + "/moved").c_str());
        ::mkdir((temporary + "/elsewhere").c_str(), 0700);
        if (mode == "folder-linked")
            (void)!::symlink((temporary + "/elsewhere").c_str(), folder.c_str());
        else
            ::mkdir(folder.c_str(), 0700);
    }
    QFTestPeerSay("set up");
    if (mode == "overflow") {
        // There is no address to print, so this line keeps the parent's second readLine fed.
        QFTestPeerSay("address unknown");
        // recurse never returns, so the overflow faults and _Exit is not reached.
        std::_Exit(recurse(0));
    }
    crashOnPurpose();
});

QFTestPeerRole gSetUpWhenDisabled("set-up-when-disabled", [](const std::vector<std::string>&) {
    struct sigaction before, after;
    ::sigaction(SIGSEGV, nullptr, &before);
    QFDisableCrashHandler();
    QFCrashHandlerSetUp();
    ::sigaction(SIGSEGV, nullptr, &after);
    // Only the handler and flags fields of the SIGSEGV action are compared.
    bool unchanged = before.sa_handler == after.sa_handler && before.sa_flags == after.sa_flags;
    QFTestPeerSay(unchanged ? "nothing installed" : "installed");
    return 0;
});

// Each test gets a temporary folder of its own; the report lands in its per-user folder.
class QFCrashHandlerTest : public testing::Test {
protected:
    // Matches the folder the peer builds from TMPDIR and its effective uid.
    std::string userFolder() { return folder / ("fennic-" + std::to_string(::geteuid())); }
    std::string reportPath() { return userFolder() + "/qfminidump.dmp"; }

    // The sanitizer's own handlers would report the crash and end the peer before the crash
    // handler passes it on: they stay out of the way, as they are out of a plain build anyway.
    std::vector<std::string> environment(const std::string& temporary)
    {
        const char* options = std::getenv("ASAN_OPTIONS");
        // Keeps any options already set and adds the signal options after them.
        std::string sanitizer = std::string("ASAN_OPTIONS=") + (options ? options : "")
            + ":handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0";
        return { "TMPDIR=" + temporary, sanitizer };
    }

    struct Crash {
        int status;
        std::string address;
        std::string output;
    };

    Crash crash(const std::string& mode, const std::string& temporary)
    {
        QFTestPeer peer("crash", { mode }, environment(temporary));
        Crash result {};
        // Reads in the peer's output order: the set-up line, the address line, whatever the
        // handler prints, then the exit status.
        EXPECT_EQ(peer.readLine(30), "set up");
        result.address = peer.readLine(30);
        result.output = peer.readRest(30);
        result.status = peer.wait(30);
        return result;
    }

    QFScratchFolder folder;
};

TEST_F(QFCrashHandlerTest, ACrashWritesAPrivateReportAndEndsAsTheCrashWould)
{
    Crash crashed = crash("plain", folder.path());
    ASSERT_TRUE(WIFSIGNALED(crashed.status)) << crashed.output;
    EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV) << "the crash went on to the system's default";
    EXPECT_EQ(crashed.output, "-- begin callstack ----------------------------------------------------------\n"
                              "Writing " + reportPath() + " succeeded\n"
                              "-- end callstack ------------------------------------------------------------\n");

    struct stat status;
    ASSERT_EQ(::lstat(reportPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The report is readable and writable by its owner alone.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    std::string report = readWholeFile(reportPath());
    EXPECT_EQ(report.rfind("Fennic crash report\nSignal: 11 (SIGSEGV), code 2\n", 0), 0u) << report;
    // The address as the peer printed it ("0x7f..."), in the report's sixteen digits.
    std::string address = crashed.address.substr(std::strlen("address 0x"));
    // A printed "address 0x7f12ab340000" leaves 12 digits, which 4 zeros pad to "Address:
    // 0x00007f12ab340000".
    std::string padded = "Address: 0x" + std::string(16 - address.size(), '0') + address + "\n";
    EXPECT_NE(report.find(padded), std::string::npos) << crashed.address << "\n" << report;
    EXPECT_NE(report.find("\nCall stack:\n"), std::string::npos);
    EXPECT_NE(report.find("\nMemory map:\n"), std::string::npos);
    // [stack] is a line of the process's own memory map, so the map itself is copied, not just its
    // heading.
    EXPECT_NE(report.find("[stack]"), std::string::npos) << "the process's map follows";
}

TEST_F(QFCrashHandlerTest, AStackOverflowIsReportedFromAStackOfItsOwn)
{
    Crash crashed = crash("overflow", folder.path());
    ASSERT_TRUE(WIFSIGNALED(crashed.status)) << crashed.output;
    EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV);
    EXPECT_NE(crashed.output.find("Writing " + reportPath() + " succeeded\n"), std::string::npos) << crashed.output;
    // The report names SIGSEGV although the stack was exhausted when the handler ran.
    EXPECT_EQ(readWholeFile(reportPath()).rfind("Fennic crash report\nSignal: 11 (SIGSEGV)", 0), 0u);
}

TEST_F(QFCrashHandlerTest, AnOlderReportIsReplacedAndALinkAtItsNameIsNotFollowed)
{
    ASSERT_EQ(::mkdir(userFolder().c_str(), 0700), 0);
    writeWholeFile(reportPath(), "an older report");
    ASSERT_TRUE(WIFSIGNALED(crash("plain", folder.path()).status));
    // The older report is replaced, not appended to: the new text starts at offset 0.
    EXPECT_EQ(readWholeFile(reportPath()).rfind("Fennic crash report", 0), 0u);

    std::string victim = folder / "victim";
    writeWholeFile(victim, "keep me");
    ASSERT_EQ(::unlink(reportPath().c_str()), 0);
    // A link at the report's name pointing at a file outside the per-user folder.
    ASSERT_EQ(::symlink(victim.c_str(), reportPath().c_str()), 0);
    ASSERT_TRUE(WIFSIGNALED(crash("plain", folder.path()).status));
    // The linked file keeps its content, and the link itself has become a regular file.
    EXPECT_EQ(readWholeFile(victim), "keep me");
    struct stat status;
    ASSERT_EQ(::lstat(reportPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << "the link was replaced by the report";
}

TEST_F(QFCrashHandlerTest, AFolderPutAtThePathAfterSetUpIsNotFollowed)
{
    for (const char* mode : { "folder-linked", "folder-replaced" }) {
        // Each mode gets its own TMPDIR, so the moved and elsewhere folders of one run do not meet
        // the next.
        QFScratchFolder temporary;
        Crash crashed = crash(mode, temporary.path());
        ASSERT_TRUE(WIFSIGNALED(crashed.status)) << mode << crashed.output;
        // The report follows the folder set-up made to its new place under moved.
        std::string reportText = readWholeFile(temporary / "moved/qfminidump.dmp");
        EXPECT_EQ(reportText.rfind("Fennic crash report\n", 0), 0u) << mode << ": the report is in the folder set up";
        EXPECT_NE(::access((temporary / "elsewhere/qfminidump.dmp").c_str(), F_OK), 0) << mode;
        std::string atPath = temporary / ("fennic-" + std::to_string(::geteuid()) + "/qfminidump.dmp");
        // Neither a linked folder's target nor the folder now at the path receives the report.
        EXPECT_NE(::access(atPath.c_str(), F_OK), 0) << mode;
    }
}

TEST_F(QFCrashHandlerTest, TheCrashGoesOnToTheHandlerThatWasThereBefore)
{
    Crash crashed = crash("previous", folder.path());
    ASSERT_TRUE(WIFEXITED(crashed.status)) << crashed.output;
    // Exit 42 instead of SIGSEGV shows the earlier handler ran; its line must come after the
    // report's closing line.
    EXPECT_EQ(WEXITSTATUS(crashed.status), 42);
    EXPECT_NE(crashed.output.find("succeeded\n-- end callstack"), std::string::npos) << crashed.output;
    EXPECT_NE(crashed.output.find("-----\nprevious handler\n"), std::string::npos) << "after the report";
    EXPECT_EQ(::access(reportPath().c_str(), F_OK), 0);
}

TEST_F(QFCrashHandlerTest, SwitchedOffItReportsNothingWhetherBeforeOrAfterSetUp)
{
    for (const char* mode : { "disabled", "disabled-later" }) {
        Crash crashed = crash(mode, folder.path());
        ASSERT_TRUE(WIFSIGNALED(crashed.status)) << mode;
        EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV) << mode;
        EXPECT_EQ(crashed.output, "") << mode;
        EXPECT_NE(::access(reportPath().c_str(), F_OK), 0) << mode;
    }
    QFTestPeer peer("set-up-when-disabled", {}, environment(folder.path()));
    // With the handler disabled first, set-up leaves the SIGSEGV action as it was.
    EXPECT_EQ(peer.readLine(30), "nothing installed");
    EXPECT_EQ(peer.wait(30), 0);
}

TEST_F(QFCrashHandlerTest, WithoutATemporaryFolderTheReportSaysSoAndTheCrashGoesOn)
{
    // A per-user folder that is not a folder is refused, not passed over.
    writeWholeFile(userFolder(), "");
    Crash crashed = crash("plain", folder.path());
    ASSERT_TRUE(WIFSIGNALED(crashed.status));
    EXPECT_NE(crashed.output.find("-\nNo Temp Dir\n-- end callstack"), std::string::npos) << crashed.output;

    ASSERT_EQ(::unlink(userFolder().c_str()), 0);
    // folder-gone removes the folder after set-up, and the message then names the path with a
    // trailing slash.
    crashed = crash("folder-gone", folder.path());
    ASSERT_TRUE(WIFSIGNALED(crashed.status));
    EXPECT_NE(crashed.output.find("\nNo Temp Dir @ " + userFolder() + "/\n"), std::string::npos) << crashed.output;
}

TEST(QFCrashReportTest, AReportWithoutACrashSaysSoEvenWithLoggingOff)
{
    QFDisableLogging();
    // A null context writes the "no real crash" log even though logging was switched off, and
    // logging is found on again afterwards.
    std::string log = capturedLog([] { QFWriteCrashReport(nullptr); });
    EXPECT_TRUE(QFIsLoggingEnabled());
    EXPECT_EQ(log, "-- begin callstack ----------------------------------------------------------\n"
                   "no real crash\n"
                   "-- end callstack ------------------------------------------------------------\n");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
