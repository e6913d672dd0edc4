// The state layer of the graphics context, seen through a back end that records what it is told.
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFDrawPath.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFAffineTransform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Formats floats with the stream's default formatting and joins them with commas, so the recorded
// strings can be written out literally in the expected lists. For example, { 10, 20 } gives
// "10,20", and 1e20f gives "1e+20".
std::string numbers(std::initializer_list<float> values)
{
    std::ostringstream text;
    const char* separator = "";
    for (float value : values) {
        text << separator << value;
        separator = ",";
    }
    return text.str();
}

// A back end that only records the calls it gets, with their values.
class QFRecordingContext : public QFGraphicsContext {
public:
    void applyFont(QFFont*) override { calls.push_back("applyFont"); }
    // Only red, green and blue are recorded, so alpha differences never show in the log. A null
    // colour is logged as "applyColor null", which is what a restore to the base state sends.
    void applyColor(QFColor* color) override
    {
        calls.push_back(color ? "applyColor " + numbers({ color->getRedComponent(), color->getGreenComponent(), color->getBlueComponent() })
                              : "applyColor null");
    }
    void applyLineWidth(float width) override { calls.push_back("applyLineWidth " + numbers({ width })); }
    // Only the translation part of the matrix goes into the log. The other four entries are read
    // and then dropped, so these tests can tell transforms apart only by dx and dy.
    void applyTransform(QFAffineTransform* transform) override
    {
        float m11, m12, m21, m22, dx, dy;
        transform->getMatrix(m11, m12, m21, m22, dx, dy);
        calls.push_back("applyTransform " + numbers({ dx, dy }));
    }
    void applyClipRect(float x, float y, float width, float height) override
    {
        calls.push_back("applyClipRect " + numbers({ x, y, width, height }));
    }
    void applyClipPath(QFDrawPath*) override { calls.push_back("applyClipPath"); }
    void applyAntialiasing(bool flag) override { calls.push_back(flag ? "applyAntialiasing on" : "applyAntialiasing off"); }
    void beginDrawing() override { calls.push_back("beginDrawing"); }
    void endDrawing() override { calls.push_back("endDrawing"); }
    void willSaveGraphicsState() override { calls.push_back("willSaveGraphicsState"); }
    void reapplyClip() override { calls.push_back("reapplyClip"); }

    // Calls in the order the context made them. Cases clear it after their setup so that only the
    // part under test is compared.
    std::vector<std::string> calls;
};

// Each case and test gets a fresh context, so no state or log carries over between them.
QFRecordingContext* createRecordingContext()
{
    return QFAutorelease(QFNew<QFRecordingContext>());
}

// The rectangle the back end is sent when a restore returns to a state with no clip. It is built
// with numbers() so its text matches what applyClipRect records exactly.
const std::string kNoClip = "applyClipRect " + numbers({ -1e10f, -1e10f, 1e20f, 1e20f });

struct CallOrderCase {
    const char* name;
    /** Acts on a fresh context; what it records after clearing `calls` is compared. */
    std::function<void(QFRecordingContext*)> act;
    std::vector<std::string> expected;
};

TEST(QFGraphicsContextState, TheBackEndHearsOnlyWhatChangesAndRestoresInTheirFixedOrder)
{
    QFColor* red = QFColor::createWithRedGreenBlue(1, 0, 0);
    // Each case runs on its own new context, and its whole log is compared, including any calls
    // made before a clear.
    const CallOrderCase cases[] = {
        { "a save and a restore with nothing changed send only reapplyClip",
            [](QFRecordingContext* gc) {
                gc->saveGraphicsState();
                gc->restoreGraphicsState();
            },
            { "willSaveGraphicsState", "reapplyClip" } },
        { "a restore tells each difference in the order transform, font, colour, clip, width, smoothing",
            [red](QFRecordingContext* gc) {
                gc->saveGraphicsState();
                gc->setAntialiasing(false);
                gc->setLineWidth(2);
                gc->clipToRect({ 0, 0, 5, 5 });
                gc->setColor(red);
                gc->setFont(QFAutorelease(QFNew<QFFont>()));
                gc->translateBy(3, 4);
                // Each setter above already sent its own apply call. Clearing here leaves only
                // what the restore sends. The expected list shows the base state's values: no
                // colour, width 0 and antialiasing on.
                gc->calls.clear();
                gc->restoreGraphicsState();
            },
            { "applyTransform 0,0", "applyFont", "applyColor null", kNoClip, "applyLineWidth 0", "applyAntialiasing on",
                "reapplyClip" } },
        { "restores go back one state at a time",
            [red](QFRecordingContext* gc) {
                gc->setColor(red);
                gc->saveGraphicsState();
                gc->setColor(QFColor::getBlack());
                gc->saveGraphicsState();
                gc->setColor(red);
                gc->calls.clear();
                // The first restore returns to the black state and the second to the red one. Each
                // restore sends only the colour that differs, followed by reapplyClip.
                gc->restoreGraphicsState();
                gc->restoreGraphicsState();
            },
            { "applyColor 0,0,0", "reapplyClip", "applyColor 1,0,0", "reapplyClip" } },
        { "setting the current colour object again sends nothing, even when it changed meanwhile",
            [](QFRecordingContext* gc) {
                QFColor* color = QFColor::createWithRedGreenBlue(0, 0, 1);
                gc->setColor(color);
                gc->calls.clear();
                // The context compares colour objects by identity, so changing this one in place
                // goes unseen. The next setColor and the setters after it all match the current
                // values (width 0, antialiasing on, zero translation), so nothing is recorded.
                color->setRedComponent(1);
                gc->setColor(color);
                gc->setLineWidth(0);
                gc->setAntialiasing(true);
                gc->translateBy(0, 0);
            },
            {} },
        { "translations add up in target coordinates and reset to the identity",
            [](QFRecordingContext* gc) {
                gc->translateBy(10, 20);
                // Translations add up: (10,20) plus (-4,1) gives (6,21). Each one sends the full
                // accumulated translation, not the step.
                gc->translateBy(-4, 1);
                gc->resetTransform();
            },
            { "applyTransform 10,20", "applyTransform 6,21", "applyTransform 0,0" } },
        { "clips are kept in target coordinates and intersect, down to all zeros when apart",
            [](QFRecordingContext* gc) {
                gc->translateBy(10, 20);
                gc->calls.clear();
                // Under the translation (10,20), the clip becomes 10,20,50,50 in target space. The
                // next clip maps to 50,60,50,50 and intersects to 50,60,10,10. The last maps to
                // 10,20,5,5, which misses that, so the result is all zeros.
                gc->clipToRect({ 0, 0, 50, 50 });
                gc->clipToRect({ 40, 40, 50, 50 });
                gc->clipToRect({ 0, 0, 5, 5 });
            },
            { "applyClipRect 10,20,50,50", "applyClipRect 50,60,10,10", "applyClipRect 0,0,0,0" } },
        { "a path clip goes straight to the back end and is not kept in the state",
            [](QFRecordingContext* gc) {
                gc->saveGraphicsState();
                // A path clip leaves the stored rectangle untouched, so the restore sends no
                // applyClipRect, only reapplyClip.
                gc->clipToPath(QFAutorelease(QFNew<QFDrawPath>()));
                gc->restoreGraphicsState();
            },
            { "willSaveGraphicsState", "applyClipPath", "reapplyClip" } },
        { "locks nest, each telling the back end",
            [](QFRecordingContext* gc) {
                gc->lockFocus();
                gc->lockFocus();
                gc->unlockFocus();
                gc->unlockFocus();
            },
            { "beginDrawing", "beginDrawing", "endDrawing", "endDrawing" } },
        { "unwinding restores the states of each locked context, then unlocks it",
            [](QFRecordingContext* gc) {
                // The focus stack is shared by the whole process, so the count is taken first and
                // unwinding goes back only to it, leaving earlier locks alone.
                const int32_t count = QFGraphicsContext::getFocusCount();
                gc->lockFocus();
                gc->saveGraphicsState();
                gc->saveGraphicsState();
                gc->lockFocus();
                gc->calls.clear();
                // Both saved states are restored (one reapplyClip each) before each lock is ended.
                // This leaves only the base state.
                QFGraphicsContext::unwindFocusToCount(count);
                EXPECT_EQ(gc->getStateCount(), 1);
            },
            { "reapplyClip", "reapplyClip", "endDrawing", "endDrawing" } },
    };
    for (const CallOrderCase& c : cases) {
        QFRecordingContext* gc = createRecordingContext();
        c.act(gc);
        EXPECT_EQ(gc->calls, c.expected) << c.name;
    }
}

TEST(QFGraphicsContextState, ClipRectsAnswerInUserCoordinatesAndTheNoClipRectUnchanged)
{
    QFRecordingContext* gc = createRecordingContext();
    // getClipRect maps the stored target-space clip back through the current translation.
    // kQFNoClipRect is the exception and is returned unshifted.
    gc->translateBy(10, 20);
    EXPECT_TRUE(QFEqualRects(gc->getClipRect(), kQFNoClipRect));
    gc->clipToRect({ 0, 0, 50, 50 });
    EXPECT_TRUE(QFEqualRects(gc->getClipRect(), { 0, 0, 50, 50 }));
    gc->translateBy(5, 5);
    // The total translation is now (15,20)+(5,5) = (15,25). The target clip 10,20,50,50 therefore
    // reads as -5,-5,50,50.
    EXPECT_TRUE(QFEqualRects(gc->getClipRect(), { -5, -5, 50, 50 }));
    // This maps to 115,125,5,5 in target space, apart from 10,20..60,70. The empty target
    // rectangle 0,0,0,0 then reads back as -15,-25,0,0.
    gc->clipToRect({ 100, 100, 5, 5 });
    EXPECT_TRUE(QFEqualRects(gc->getClipRect(), { -15, -25, 0, 0 })) << "apart: all zeros, not the no-clip rectangle";
}

TEST(QFGraphicsContextState, StatesCopyTheirValuesAndKeepTheirObjectsAlive)
{
    QFRecordingContext* gc = createRecordingContext();
    // The new* constructor leaves the caller one reference, which the release at the end gives
    // back.
    QFColor* color = QFColor::newWithRedGreenBlue(0, 1, 0);
    gc->setColor(color);
    gc->setLineWidth(3);
    gc->translateBy(1, 2);
    // Saving copies the state. The copy retains the colour again, which makes the count 3 below,
    // and it takes a transform of its own.
    gc->saveGraphicsState();
    EXPECT_EQ(gc->getStateCount(), 2);
    EXPECT_EQ(gc->getColor(), color);
    EXPECT_EQ(color->getRetainCount(), 3) << "the caller, the base state and the copy";
    gc->translateBy(1, 1);
    // Null and a further translation change only the copy. The restore drops the copy's reference,
    // bringing the count back to 2.
    gc->setColor(nullptr);
    gc->restoreGraphicsState();
    EXPECT_EQ(gc->getColor(), color);
    EXPECT_EQ(gc->getLineWidth(), 3);
    EXPECT_TRUE(QFEqualSizes(gc->getTranslation(), QFPoint { 1, 2 })) << "the copy had a transform of its own";
    EXPECT_EQ(color->getRetainCount(), 2);
    color->release();
}

TEST(QFGraphicsContextState, TheBaseStateIsNeverRestoredAway)
{
    QFRecordingContext* gc = createRecordingContext();
    // A restore with only the base state logs a message, keeps that state and sends nothing to the
    // back end.
    const std::string log = capturedLog([&] { gc->restoreGraphicsState(); });
    EXPECT_NE(log.find("restore without a saved state"), std::string::npos) << log;
    EXPECT_EQ(gc->getStateCount(), 1);
    EXPECT_TRUE(gc->calls.empty());

    gc->saveGraphicsState();
    gc->saveGraphicsState();
    // restoreToStateCount with a count below one restores down to the base state without logging.
    const std::string quiet = capturedLog([&] { gc->restoreToStateCount(-3); });
    EXPECT_EQ(gc->getStateCount(), 1);
    EXPECT_EQ(quiet, "") << "a count below one stops at the base state";
}

TEST(QFGraphicsContextState, TheCurrentContextIsTheTopOfTheFocusStack)
{
    const int32_t count = QFGraphicsContext::getFocusCount();
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), nullptr);
    QFRecordingContext* a = createRecordingContext();
    QFRecordingContext* b = createRecordingContext();
    // The same context may be locked more than once. The current context is whatever was locked
    // last, so unlocking a shows b again.
    a->lockFocus();
    b->lockFocus();
    a->lockFocus();
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), a);
    EXPECT_EQ(QFGraphicsContext::getFocusCount(), count + 3);
    a->unlockFocus();
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), b);
    b->unlockFocus();
    a->unlockFocus();
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), nullptr);
    EXPECT_EQ(QFGraphicsContext::getFocusCount(), count);
}

TEST(QFGraphicsContextState, TheReservedOperationsKeepTheirPlacesAndTwoOfThemRaise)
{
    QFRecordingContext* gc = createRecordingContext();
    // A and B raise a not-implemented exception with fixed reasons. C raises nothing, so its
    // exception name comes back empty.
    EXPECT_EQ(raisedExceptionName([&] { gc->reservedOperationA(1, 2, 3, 4, 5, 6); }), "QFNotImplementedException");
    EXPECT_EQ(raisedExceptionReason([&] { gc->reservedOperationA(1, 2, 3, 4, 5, 6); }),
        "Function at line 455 not implemented yet in QFUserInterface/Windows/QFGraphicsContextGDIP.");
    EXPECT_EQ(raisedExceptionReason([&] { gc->reservedOperationB(1, 2, 3, 4, 5, 6); }),
        "Function at line 460 not implemented yet in QFUserInterface/Windows/QFGraphicsContextGDIP.");
    EXPECT_EQ(raisedExceptionName([&] { gc->reservedOperationC(1, 2, 3, 4, 5, 6); }), "");
}

// Unbalanced focus is a fatal error, which a process reports once: each case runs alone.
TEST(QFGraphicsContextFocusInOwnProcess, UnlockingAContextBelowTheTopReportsEndsItsDrawingAndRemovesTheTop)
{
    // The hook records the fatal text in gFatalText instead of ending the process, which lets the
    // test check what happened afterwards.
    QFSetFatalErrorHook(&recordFatalError);
    QFRecordingContext* a = createRecordingContext();
    QFRecordingContext* b = createRecordingContext();
    a->lockFocus();
    b->lockFocus();
    // Unlocking a while b is on top reports the imbalance and ends a's drawing, but removes b, the
    // top entry. a stays current, with a count of 1 in this fresh process.
    a->unlockFocus();
    EXPECT_STREQ(gFatalText, "QFGraphicsContext: Lock/unlock focus not balanced");
    EXPECT_EQ(a->calls, (std::vector<std::string> { "beginDrawing", "endDrawing" }));
    EXPECT_EQ(b->calls, (std::vector<std::string> { "beginDrawing" }));
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), a);
    EXPECT_EQ(QFGraphicsContext::getFocusCount(), 1);
}

TEST(QFGraphicsContextFocusInOwnProcess, UnlockingWithNothingLockedReportsAndRemovesNothing)
{
    QFSetFatalErrorHook(&recordFatalError);
    QFRecordingContext* a = createRecordingContext();
    // With nothing locked, this reports the imbalance, sends no endDrawing and leaves the stack
    // empty. A balanced pair afterwards still brings the count back to 0.
    a->unlockFocus();
    EXPECT_STREQ(gFatalText, "QFGraphicsContext: Lock/unlock focus not balanced");
    EXPECT_TRUE(a->calls.empty()) << "nothing was drawing";
    a->lockFocus();
    a->unlockFocus();
    EXPECT_EQ(QFGraphicsContext::getFocusCount(), 0);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
