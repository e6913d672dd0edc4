/*
 * Tests the exception layer built on QFGuard, which runs a body and, if a QFException is raised
 * inside it, runs a handler. The tests check that the innermost handler frame is back to its
 * starting value after a normal end, a reraise or a C++ throw. They check that C++ locals and
 * abandoned autorelease pools between a raise and its frame are cleaned up, and that names,
 * reasons and log lines come out as expected. The death tests run fatal-error reporting in a fresh
 * process, since only the first report there reaches the hook.
 */
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Raises with the given text as name and "reason of " plus that text as reason, so tests can
// predict both: "QFFileException" gives the reason "reason of QFFileException".
void raiseNamed(const char* name)
{
    QFExceptionRaise(QFString::createWithCString(name), "reason of %s", name);
}

} // namespace

TEST(QFException, NestedGuardsReachTheInnerHandlerThenTheOuterOnReraise)
{
    QFExceptionHandlerFrame* before = QFExceptionGetInnermostHandlerFrame();
    std::string trail;
    QFGuard(
        [&] {
            QFGuard([&] {
                raiseNamed("QFFileException");
                trail += "not reached;";
            },
                [&](QFException* e) {
                    trail += "inner;";
                    // Raising again from the handler sends the same exception to the outer guard,
                    // so neither the append below nor the rest of the outer body runs.
                    e->raise();
                    trail += "not reached either;";
                });
            trail += "outer body goes no further;";
        },
        [&](QFException* e) {
            trail += std::string("outer:") + e->getName()->getCString();
        });
    EXPECT_EQ(trail, "inner;outer:QFFileException");
    // Once both guards have ended, the chain must point at the frame seen on entry.
    EXPECT_EQ(QFExceptionGetInnermostHandlerFrame(), before);
}

TEST(QFException, AGuardThatEndsNormallyLeavesTheChainAsItWas)
{
    QFExceptionHandlerFrame* before = QFExceptionGetInnermostHandlerFrame();
    bool handled = false;
    // An empty body raises nothing, so the handler must not run and the guard's frame must be
    // popped.
    QFGuard([] {}, [&](QFException*) { handled = true; });
    EXPECT_FALSE(handled);
    EXPECT_EQ(QFExceptionGetInnermostHandlerFrame(), before);
}

TEST(QFException, ARaiseUnwindsTheCppLocalsBetweenItAndItsFrame)
{
    struct Witness {
        int* count;
        ~Witness() { ++*count; }
    };
    int destroyed = 0;
    QFGuard([&] {
        Witness a { &destroyed };
        [&] {
            Witness b { &destroyed };
            raiseNamed("QFCodingException");
        }();
    },
        [](QFException*) {});
    // One Witness lives in the guarded body and one in a nested lambda; the raise must destroy
    // both, giving 2.
    EXPECT_EQ(destroyed, 2);
}

TEST(QFException, PoolsAbandonedByARaiseAreReleasedAtTheCatchingFrame)
{
    QFAutoreleasePool* outer = QFAutoreleasePool::getCurrentPool();
    // Resetting the count lets each round check that every counted object made in it was freed.
    QFCountedObject::liveCount = 0;
    for (int round = 0; round < 3; round++) {
        QFGuard([] {
            // A pool opened by hand, as code written before the guard form does; the raise skips its release.
            QFNew<QFAutoreleasePool>();
            QFAutorelease(new QFCountedObject);
            raiseNamed("QFFileException");
        },
            [](QFException*) {});
        // The catching frame must drop the hand-opened pool and free its object; three rounds show
        // this holds each time.
        EXPECT_EQ(QFAutoreleasePool::getCurrentPool(), outer);
        EXPECT_EQ(QFCountedObject::liveCount, 0);
    }
}

TEST(QFException, ACppExceptionLeavingAGuardTakesItsFrameAlong)
{
    QFExceptionHandlerFrame* before = QFExceptionGetInnermostHandlerFrame();
    bool thrown = false;
    try {
        // The C++ exception passes by the guard's handler and is caught here, yet the guard's
        // frame must still be removed.
        QFGuard([] { throw std::runtime_error("from the C++ library"); }, [](QFException*) {});
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(QFExceptionGetInnermostHandlerFrame(), before);
    // A later raise must still be caught and named, showing the chain was left usable.
    EXPECT_EQ(raisedExceptionName([] { raiseNamed("QFFileException"); }), "QFFileException");
}

TEST(QFException, AGuardInACleanUpThatARaiseRunsCatchesItsOwnRaise)
{
    struct CleanUp {
        std::string* trail;
        ~CleanUp()
        {
            // This guard runs in a destructor during the outer raise's unwinding and must catch
            // its own raise, so its text lands before the outer handler's.
            QFGuard([] { raiseNamed("QFCodingException"); },
                [this](QFException* e) { *trail += std::string("clean-up:") + e->getName()->getCString() + ";"; });
        }
    };
    std::string trail;
    QFGuard([&] {
        CleanUp cleanUp { &trail };
        raiseNamed("QFFileException");
    },
        [&](QFException* e) { trail += std::string("outer:") + e->getName()->getCString(); });
    EXPECT_EQ(trail, "clean-up:QFCodingException;outer:QFFileException");
}

TEST(QFException, TheCaughtExceptionCarriesNameReasonAndNoUserInfo)
{
    // %@ takes a QFString and %d an int, so the reason becomes "Cannot open Lead (2).".
    QFGuard([] { QFExceptionRaise(QFSTR("QFFileException"), "Cannot open %@ (%d).", QFSTR("Lead"), 2); },
        [](QFException* e) {
            EXPECT_STREQ(e->getName()->getCString(), "QFFileException");
            EXPECT_STREQ(e->getReason()->getCString(), "Cannot open Lead (2).");
            EXPECT_FALSE(e->getReason()->isMutable());
            EXPECT_EQ(e->getUserInfo(), nullptr);
        });
}

TEST(QFException, RaiseWithNameHasNoReasonAndLogsTheNameAlone)
{
    QFGuard([] { QFExceptionRaiseWithName(QFSTR("QFCodingDoneSignal")); },
        [](QFException* e) {
            EXPECT_EQ(e->getReason(), nullptr);
            // With no reason, the log is the name and a newline.
            EXPECT_EQ(capturedLog([&] { e->log(); }), "QFCodingDoneSignal\n");
        });
}

TEST(QFException, QuietNamesWriteNoLogLineOthersDo)
{
    struct Case {
        const char* name;
        bool logged;
    };
    // Names in the first five rows are expected to log nothing; the others log "Realexception",
    // the name and the reason on one line.
    const Case cases[] = {
        { "QFKeyValueCodingException", false },
        { "QFSoundFileFormatNotSupportedException", false },
        { "QFSoundFileCannotReadFileException", false },
        { "QFSoundFileCannotOpenFileException", false },
        { "QFUnsupportedFileFormatException", false },
        { "QFAssertionException", true },
        { "QFFileException", true },
    };
    for (const Case& c : cases) {
        std::string log = capturedLog([&] { raisedExceptionName([&] { raiseNamed(c.name); }); });
        std::string expected = std::string("Realexception ") + c.name + " reason of " + c.name + "\n";
        EXPECT_EQ(log, c.logged ? expected : "") << c.name;
    }
}

TEST(QFException, AFailedAssertionNamesLineFileAndCondition)
{
    int32_t line = 0;
    std::string reason = raisedExceptionReason([&] {
        int32_t numberOfObjects = 0;
        // The expected line is that of the QFAssert below, and only the file's base name appears
        // in the reason.
        line = __LINE__ + 1;
        QFAssert(numberOfObjects >= 1);
    });
    EXPECT_EQ(reason, "Assertion failed in line " + std::to_string(line) + " of QFExceptionTest.cpp: numberOfObjects >= 1.");
}

TEST(QFException, NotImplementedAndObsoleteCarryTheFullSourcePath)
{
    int32_t line = 0;
    std::string reason = raisedExceptionReason([&] {
        line = __LINE__ + 1;
        QFNotImplemented();
    });
    // Unlike QFAssert, the full __FILE__ path is expected; literal concatenation joins it into the
    // text.
    EXPECT_EQ(reason, "Function at line " + std::to_string(line) + " not implemented yet in " __FILE__ ".");
    EXPECT_EQ(raisedExceptionName([] { QFObsolete(); }), "QFFunctionIsObsoleteException");
}

TEST(QFException, AssertionFileNameCases)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // Mixed separators split at the last of either kind, a trailing separator stays with the last
    // part ("Sources/Objects/" gives "Objects/"), "/Root" stays whole, and an empty path gives an
    // empty name.
    const Case cases[] = {
        { "QFFoundation\\Objects\\QFObject.cpp", "QFObject.cpp" },
        { "/work/QFFoundation/Objects/QFList.cpp", "QFList.cpp" },
        { "QFString.cpp", "QFString.cpp" },
        { "Sources/Objects/", "Objects/" },
        { "/Root", "/Root" },
        { "a/b\\c", "c" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(QFAssertionFileName(c.path), c.name) << c.path;
}

// Fatal errors are reported once per process, so each scenario runs in a fresh one, which
// leaves with _Exit: what it left in its pool is no leak worth reporting.
namespace {
int gHookCalls = 0;
char gHookText[1024];
void countingHook(const char* text)
{
    gHookCalls++;
    // At most 1023 characters are copied and the last byte of the zero-initialized buffer stays
    // zero, so longer text stays terminated.
    std::strncpy(gHookText, text, sizeof gHookText - 1);
}
}

TEST(QFExceptionDeathTest, TheFirstUncaughtExceptionCallsTheHookOnceLaterOnesNothing)
{
    // In the child, the first uncaught raise must call the hook once with name and reason and then
    // return; after reaching 2 shows both raises returned, and the second must not call the hook
    // again. The exit code carries the verdict out.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&countingHook);
            int32_t after = 0;
            QFExceptionRaise(QFSTR("QFFileException"), "first");
            after++; // with termination off, the raising code goes on
            bool first = gHookCalls == 1 && std::strcmp(gHookText, "Uncaught exception QFFileException, reason: first") == 0;
            QFExceptionRaise(QFSTR("QFFileException"), "second");
            after++;
            std::_Exit(first && gHookCalls == 1 && after == 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QFExceptionDeathTest, OnlyTheFirstFatalErrorIsReportedAndTheTextIsCut)
{
    // The 5000-character text must reach the buffer cut to 1023 characters, and the second fatal
    // error must not call the hook, while QFHasFatalErrorOccurred reports true.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&countingHook);
            std::string longText(5000, 'x');
            QFFatalError("%s", longText.c_str());
            bool cut = std::strlen(gHookText) == 1023;
            QFFatalError("second");
            std::_Exit(cut && gHookCalls == 1 && QFHasFatalErrorOccurred() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace FENNIC_TEST_UNIT
