/*
 * Checks the view class under gtest across layout, tree order, neighbour-aware resizing,
 * coordinate conversion, zoom and scroll, geometry keys and their storage, archiving,
 * invalidation, hit testing, keyboard navigation, drawing, saved screen rectangles, edit
 * announcements and event handling. Small subclasses each override a hook or two. Some record what
 * the view does to them: frame changes, invalidation flags, drawn rectangles, edit announcements,
 * mouse and key calls. Others answer under a class name the view reacts to, such as a clip, module
 * or root view. Objects come from made(), which autoreleases them, and most tests build a fresh
 * tree per case so nothing carries from one case to the next. Drawing and screen tests use Screen,
 * a fake display whose child window starts with a known pixel pattern, and read the window's
 * backing surface back pixel by pixel; the tooltip switch, the single saved rectangle and the
 * preferences entries are put back as each test found them.
 */
#include "QFUserInterface/Views/QFView.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindow.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "Graphics/QFGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Creates a T with QFNew and hands it to QFAutorelease, so the tests below never release what they
// make; only the QFRootView in the last test is held by QFScopedRelease instead.
template <class T>
T* made()
{
    return QFAutorelease(QFNew<T>());
}

// A null superview leaves the view detached; the default mask of 0 leaves every margin and size
// fixed, as the first autoresizing case shows.
QFView* viewAt(QFView* superview, QFRect frame, int32_t mask = 0)
{
    QFView* view = made<QFView>();
    view->setFrame(frame);
    view->setAutoresizingMask(mask);
    if (superview)
        superview->addSubview(view);
    return view;
}

// Compares with QFEqualRects and, on failure, prints the label with the actual x, y, width and
// height, so a failing case names itself.
void expectFrame(QFView* view, QFRect expected, const char* what)
{
    QFRect f = view->getFrame();
    EXPECT_TRUE(QFEqualRects(f, expected)) << what << ": " << f.x << ", " << f.y << ", " << f.width << ", " << f.height;
}

// Records what reaches it, so tests see which steps a frame change took.
class Recorder : public QFView {
public:
    // Registers the subclass under its own class name, with QFView as the superclass and
    // QFMakeBare as the factory; the function-local statics give every call the same record and
    // slot. Each test view below repeats this pattern under its own name.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestRecorder", "QFView", &QFMakeBare<Recorder> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Counts each notification and still runs the base behaviour, so recording does not change
    // what the view does.
    void frameDidChange() override
    {
        frameChanges++;
        QFView::frameDidChange();
    }
    // Packs the four sizes into one QFRect: x and y hold the old superview width and height, width
    // and height hold the new ones, which is how the move test reads { 200, 100, 200, 100 }.
    void resizeWithOldSuperviewSize(float oldWidth, float oldHeight, float newWidth, float newHeight) override
    {
        resizes.push_back({ oldWidth, oldHeight, newWidth, newHeight });
        QFView::resizeWithOldSuperviewSize(oldWidth, oldHeight, newWidth, newHeight);
    }
    int32_t frameChanges = 0;
    std::vector<QFRect> resizes;
};

// Stand-ins under the class names the view looks for by name.
class ClipView : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFClipView", "QFView", &QFMakeBare<ClipView> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Keeps the position it is given; the document view stays where the test put it.
    QFPoint getScrollPosition() override { return scrollPosition; }
    // Only stores the point, so the scroll tests read the requested position straight from the
    // field.
    void setScrollPosition(QFPoint point) override { scrollPosition = point; }
    bool isAutoscrollingEnabled() override { return autoscrolls; }
    // Records each autoscroll request instead of scrolling, so the drag test can check the point
    // the view asked for.
    void autoscrollForPoint(QFPoint point) override { autoscrolled.push_back(point); }
    // Starts at 0, 0, so after one scroll action the field holds exactly the step that action
    // asked for.
    QFPoint scrollPosition { 0, 0 };
    // Off by default; only the drag test turns it on.
    bool autoscrolls = false;
    std::vector<QFPoint> autoscrolled;
};

class ModuleView : public QFView {
public:
    // Adds nothing but the class name QFModuleView, which is what lets a named ancestor give the
    // prefix of a geometry key in the geometry tests.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFModuleView", "QFView", &QFMakeBare<ModuleView> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
};

} // namespace

TEST(QFViewTest, SubviewsFollowTheSuperviewsSizeByTheirMasks)
{
    struct Case {
        int32_t mask;
        QFRect expected;
    };
    // The superview goes from 200 × 100 to 300 × 150; the subview starts at 10, 20, 50, 30.
    const Case cases[] {
        { 0, { 10, 20, 50, 30 } },
        { QFViewFlexibleLeftMargin, { 110, 20, 50, 30 } },
        { QFViewFlexibleWidth, { 10, 20, 150, 30 } },
        { QFViewFlexibleWidth | QFViewFlexibleLeftMargin, { 10, 20, 150, 30 } }, // the width wins
        { QFViewFlexibleRightMargin | QFViewFlexibleBottomMargin, { 10, 20, 50, 30 } },
        { QFViewFlexibleTopMargin, { 10, 70, 50, 30 } },
        { QFViewFlexibleHeight | QFViewFlexibleTopMargin, { 10, 20, 50, 80 } }, // the height wins
        { QFViewFlexibleWidth | QFViewFlexibleTopMargin, { 10, 70, 150, 30 } },
    };
    // The superview grows by 100 in width and 50 in height, and one flexible part takes the whole
    // delta. With FlexibleLeftMargin x goes 10 + 100 = 110; with FlexibleTopMargin y goes 20 + 50
    // = 70; with FlexibleHeight the height goes 30 + 50 = 80 and the margin gets nothing. Right
    // and bottom margins absorb the growth and leave the frame as it was.
    for (const Case& c : cases) {
        QFView* superview = viewAt(nullptr, { 0, 0, 200, 100 });
        // Without this switch the masks are ignored, as the check after the loop shows.
        superview->setAutoresizesSubviews(true);
        QFView* subview = viewAt(superview, { 10, 20, 50, 30 }, c.mask);
        superview->setFrameSize(300, 150);
        expectFrame(subview, c.expected, ("mask " + std::to_string(c.mask)).c_str());
    }
    // This superview is left at its default and does not resize its flexible subview, so
    // autoresizesSubviews starts off.
    QFView* still = viewAt(nullptr, { 0, 0, 200, 100 });
    QFView* fixed = viewAt(still, { 10, 20, 50, 30 }, QFViewFlexibleWidth);
    still->setFrameSize(300, 150);
    expectFrame(fixed, { 10, 20, 50, 30 }, "without autoresizesSubviews");
}

TEST(QFViewTest, AnEqualFrameChangesNothingAndAMoveAloneKeepsTheSubviews)
{
    Recorder* superview = made<Recorder>();
    superview->setFrame(0, 0, 200, 100);
    superview->setAutoresizesSubviews(true);
    Recorder* subview = made<Recorder>();
    subview->setFrame(10, 10, 50, 50);
    subview->setAutoresizingMask(QFViewFlexibleWidth | QFViewFlexibleHeight);
    superview->addSubview(subview);
    // Reset after building, since the frames set above were already counted.
    superview->frameChanges = 0;
    subview->frameChanges = 0;

    // Setting the identical frame is a no-op: no notification, and no resize call reaches the
    // subview.
    superview->setFrame(0, 0, 200, 100);
    EXPECT_EQ(superview->frameChanges, 0);
    EXPECT_TRUE(subview->resizes.empty());

    // Only the origin changes, so the subview gets a resize call with equal old and new sizes (200
    // × 100 both) and, despite its flexible width and height, keeps 10, 10, 50, 50.
    superview->setFrame(30, 40, 200, 100);
    EXPECT_EQ(superview->frameChanges, 1);
    EXPECT_EQ(subview->frameChanges, 1); // heard through the superview
    ASSERT_EQ(subview->resizes.size(), 1u);
    EXPECT_TRUE(QFEqualRects(subview->resizes[0], { 200, 100, 200, 100 }));
    expectFrame(subview, { 10, 10, 50, 50 }, "after a move");

    // The 200 × 100 size is kept and the origin goes to -400, -200, left of and above its old
    // place.
    superview->moveOutOfSight();
    expectFrame(superview, { -400, -200, 200, 100 }, "out of sight");
}

TEST(QFViewTest, TheTreeKeepsItsOrderAndRefusesADuplicate)
{
    QFView* top = viewAt(nullptr, { 0, 0, 100, 100 });
    QFView* a = viewAt(top, { 0, 0, 10, 10 });
    QFView* b = viewAt(top, { 0, 0, 10, 10 });
    // Adding a view that is already in the list raises and leaves the list at two entries; the
    // subview's superview and its next responder are both the container.
    EXPECT_EQ(raisedExceptionName([&] { top->addSubview(a); }), "QFAssertionException");
    EXPECT_EQ(top->getSubviews()->getCount(), 2);
    EXPECT_EQ(a->getSuperview(), top);
    EXPECT_EQ(a->getNextResponder(), top);

    struct Case {
        int32_t place;
        std::vector<int32_t> order; // 0 = a, 1 = b, 2 = the new view
    };
    const Case cases[] {
        { 0, { 0, 2, 1 } }, // right after a
        { 1, { 2, 0, 1 } }, // right before a
        { 2, { 0, 1, 2 } }, // at the end
        { 7, { 2, 0, 1 } }, // anything else: the front
    };
    // Each new view is placed relative to a, which sits at index 0 with b at index 1. Place 0
    // yields a, new, b; place 1 gives new, a, b; place 2 appends; any other value, 7 here, puts
    // the new view at index 0.
    for (const Case& c : cases) {
        QFView* added = made<QFView>();
        top->addSubviewPositioned(added, c.place, a);
        QFView* views[] { a, b, added };
        QFList* subviews = top->getSubviews();
        ASSERT_EQ(subviews->getCount(), 3) << "place " << c.place;
        for (int32_t i = 0; i < 3; i++)
            EXPECT_EQ(subviews->getObjectAtIndex(i), views[c.order[i]]) << "place " << c.place << " index " << i;
        EXPECT_EQ(added->getSuperview(), top);
        // Removing the added view each round brings the list back to a, b, so every case starts
        // alike.
        added->removeFromSuperview();
        EXPECT_EQ(added->getSuperview(), nullptr);
    }

    // moveToFront puts a at the end of the subview list and moveToBack puts it at index 0, so the
    // list runs from back to front; hit testing and drawing below likewise favour later views.
    a->moveToFront();
    EXPECT_EQ(top->getSubviews()->getLastObject(), a);
    a->moveToBack();
    EXPECT_EQ(top->getSubviews()->getObjectAtIndex(0), a);
    // isAncestorOf counts a view as its own ancestor, but not the other way up.
    EXPECT_TRUE(top->isAncestorOf(a));
    EXPECT_TRUE(top->isAncestorOf(top));
    EXPECT_FALSE(a->isAncestorOf(top));

    QFView* other = viewAt(nullptr, { 0, 0, 50, 50 });
    // Moves every subview over in order, so a, at index 0 after moveToBack, stays first in other
    // and b's superview becomes other.
    top->moveSubviewsToView(other);
    EXPECT_EQ(top->getSubviews()->getCount(), 0);
    EXPECT_EQ(other->getSubviews()->getObjectAtIndex(0), a);
    EXPECT_EQ(b->getSuperview(), other);
    // After removeAllSubviews each former subview has no superview, so a further removal from a
    // raises.
    other->removeAllSubviews();
    EXPECT_EQ(other->getSubviews()->getCount(), 0);
    EXPECT_EQ(a->getSuperview(), nullptr);
    EXPECT_EQ(raisedExceptionName([&] { a->removeFromSuperview(); }), "QFAssertionException");
}

TEST(QFViewTest, ResizeByDeltaMovesGrowsOrRefusesTheNeighbours)
{
    struct Case {
        const char* what;
        QFRect subview;
        QFRect neighbour;
        int32_t neighbourMask;
        QFSize newSize;
        QFRect expectedNeighbour;
        QFSize expectedContainer;
    };
    const Case cases[] {
        { "flexible view below shrinks", { 0, 0, 100, 40 }, { 0, 40, 100, 60 }, QFViewFlexibleHeight, { 100, 50 }, { 0, 50, 100, 50 }, { 100, 100 } },
        { "rigid view below moves, container grows", { 0, 0, 100, 40 }, { 0, 40, 100, 60 }, 0, { 100, 50 }, { 0, 50, 100, 60 }, { 100, 110 } },
        { "view below that would fall under its minimum moves", { 0, 0, 100, 40 }, { 0, 40, 100, 5 }, QFViewFlexibleHeight, { 100, 50 }, { 0, 50, 100, 5 }, { 100, 110 } },
        { "flexible view beside grows", { 0, 0, 50, 40 }, { 50, 0, 50, 40 }, QFViewFlexibleHeight, { 50, 50 }, { 50, 0, 50, 50 }, { 100, 110 } },
        { "top-margin view beside moves down", { 0, 0, 50, 40 }, { 50, 0, 50, 40 }, QFViewFlexibleTopMargin, { 50, 50 }, { 50, 10, 50, 30 }, { 100, 100 } },
        { "bottom-margin view beside stays", { 0, 0, 50, 40 }, { 50, 0, 50, 40 }, QFViewFlexibleBottomMargin, { 50, 50 }, { 50, 0, 50, 40 }, { 100, 110 } },
        { "view to the right moves, container widens", { 0, 0, 40, 100 }, { 40, 0, 60, 100 }, 0, { 50, 100 }, { 50, 0, 60, 100 }, { 110, 100 } },
        { "flexible view above widens", { 0, 50, 40, 50 }, { 0, 0, 100, 51 }, QFViewFlexibleWidth, { 50, 50 }, { 0, 0, 110, 51 }, { 110, 100 } },
    };
    // Trace of the first three cases: the subview grows from 40 to 50 high, a delta of 10. A
    // neighbour below that is flexible in height gives up those 10 (60 to 50) and moves to y 50,
    // so the container keeps 100. A rigid one keeps its 60, moves to 50, and the container grows
    // to 110. Shrinking a height of 5 by 10 would leave -5, so that neighbour moves like a rigid
    // one.
    for (const Case& c : cases) {
        // A fresh container per case. Only the subview has autoresizesSuperview, so its own size
        // change is what drives the container to move or resize the neighbour.
        QFView* container = viewAt(nullptr, { 0, 0, 100, 100 });
        container->setAutoresizesSubviews(true); // switched off while resizeByDelta moves the views
        QFView* subview = viewAt(container, c.subview);
        // In the beside cases the neighbour shares the subview's rows. Flexible height grows it
        // from 40 to 50. A flexible top margin moves it down 10 and takes 10 off its height, so
        // the container keeps 100. A flexible bottom margin leaves it alone while the container
        // grows. The last case's neighbour reaches y 51, one unit into the subview's span of 50 to
        // 100, and widens with the container to 110.
        QFView* neighbour = viewAt(container, c.neighbour, c.neighbourMask);
        subview->setAutoresizesSuperview(true);
        subview->setFrameSize(c.newSize.width, c.newSize.height);
        // The subview gets exactly the size asked for in every case; only the neighbour and the
        // container differ.
        EXPECT_EQ(subview->getFrame().width, c.newSize.width) << c.what;
        EXPECT_EQ(subview->getFrame().height, c.newSize.height) << c.what;
        expectFrame(neighbour, c.expectedNeighbour, c.what);
        EXPECT_EQ(container->getFrame().width, c.expectedContainer.width) << c.what;
        EXPECT_EQ(container->getFrame().height, c.expectedContainer.height) << c.what;
        // Expects the switch to be back on afterwards, whatever happened to the neighbour.
        EXPECT_TRUE(container->autoresizesSubviews()) << c.what;
    }
}

TEST(QFViewTest, AConflictingNeighbourRaisesAGeometryExceptionNamingItAndCanResizeSubviewSaysSoFirst)
{
    QFView* container = viewAt(nullptr, { 0, 0, 100, 100 });
    QFView* subview = viewAt(container, { 0, 0, 50, 40 });
    QFView* rigid = viewAt(container, { 50, 0, 50, 40 });
    // canResizeTo takes the same width and height change that resizeByDelta is given. Growing 10
    // in height is refused because the neighbour beside is rigid, while no change at all is
    // allowed.
    EXPECT_FALSE(subview->canResizeTo(0, 10));
    EXPECT_TRUE(subview->canResizeTo(0, 0));
    // Run twice, once for the exception's name and once for its reason; the reason names the
    // refusing view by its object description, in parentheses after "conflicting views:".
    std::string name = raisedExceptionName([&] { container->resizeByDelta(subview, 0, 10, subview); });
    std::string reason = raisedExceptionReason([&] { container->resizeByDelta(subview, 0, 10, subview); });
    EXPECT_EQ(name, "QFViewGeometryException");
    std::string rigidText = rigid->getObjectDescription()->getCString();
    EXPECT_NE(reason.find("is not able to resize"), std::string::npos) << reason;
    EXPECT_NE(reason.find("conflicting views: (" + rigidText + ")"), std::string::npos) << reason;
    // The refused attempt leaves the neighbour and the container as they were.
    expectFrame(rigid, { 50, 0, 50, 40 }, "the conflicting view");
    EXPECT_EQ(container->getFrame().height, 100);

    // Once the beside view is flexible in height, it can follow a height change.
    rigid->setAutoresizingMask(QFViewFlexibleHeight);
    EXPECT_TRUE(subview->canResizeTo(0, 10));
    EXPECT_TRUE(subview->canResizeTo(10, 0)); // beside, not across the width
    // A rigid view below, spanning the subview's columns, is what refuses a width change; making
    // it flexible in width lifts the refusal.
    QFView* below = viewAt(container, { 0, 60, 100, 40 });
    EXPECT_FALSE(subview->canResizeTo(10, 0)); // across the width and not flexible in it
    below->setAutoresizingMask(QFViewFlexibleWidth);
    EXPECT_TRUE(subview->canResizeTo(10, 0));
}

TEST(QFViewTest, PointsConvertThroughTheFrameOrigins)
{
    QFView* top = viewAt(nullptr, { 5, 5, 500, 500 });
    QFView* outer = viewAt(top, { 10, 20, 200, 200 });
    QFView* inner = viewAt(outer, { 3, 4, 50, 50 });
    QFView* side = viewAt(top, { 100, 0, 100, 100 });
    // Conversion adds each frame origin on the way up and subtracts on the way down. (1, 1) in
    // inner is (1 + 3, 1 + 4) = (4, 5) in outer and (14, 25) in top, which becomes (14 - 100, 25)
    // in side at 100, 0.
    QFPoint up = inner->convertPointToView({ 1, 1 }, outer);
    EXPECT_TRUE(QFEqualSizes(up, QFPoint { 4, 5 }));
    QFPoint across = inner->convertPointToView({ 1, 1 }, side);
    EXPECT_TRUE(QFEqualSizes(across, QFPoint { 14 - 100, 25 }));
    QFPoint back = inner->convertPointFromView(across, side);
    EXPECT_TRUE(QFEqualSizes(back, QFPoint { 1, 1 }));
    // Without a root view the outermost origin counts too.
    QFPoint top0 = inner->convertPointToRootView({ 0, 0 });
    // (0, 0) gathers 3 + 10 + 5 = 18 and 4 + 20 + 5 = 29, with top's own origin included.
    EXPECT_TRUE(QFEqualSizes(top0, QFPoint { 18, 29 }));
    EXPECT_TRUE(QFEqualSizes(inner->convertPointFromRootView(top0), QFPoint { 0, 0 }));
}

TEST(QFViewTest, ZoomWorksOnlyInsideAClipViewByTheFixedFactor)
{
    QFView* clip = made<ClipView>();
    clip->setFrame(0, 0, 300, 300);
    QFView* document = viewAt(clip, { 0, 0, 100, 100 });
    // The expected sizes stay whole numbers. Zooming in takes 100 to 141 and zooming out takes 100
    // to 70; zoomOut works on both sides, taking 70 to 49 and 141 to 99.
    document->zoomInVertically();
    expectFrame(document, { 0, 0, 100, 141 }, "zoomed in vertically");
    document->zoomOutHorizontally();
    expectFrame(document, { 0, 0, 70, 141 }, "zoomed out horizontally");
    document->zoomOut();
    expectFrame(document, { 0, 0, 49, 99 }, "zoomed out");

    // The superview here is a plain QFView, so zoomIn leaves the frame alone.
    QFView* loose = viewAt(viewAt(nullptr, { 0, 0, 300, 300 }), { 0, 0, 100, 100 });
    loose->zoomIn();
    expectFrame(loose, { 0, 0, 100, 100 }, "outside a clip view");
}

TEST(QFViewTest, TheGeometryKeyJoinsTheModuleViewsName)
{
    QFView* module = made<ModuleView>();
    // Two levels below the module, with an unnamed view in between; the key skips that view.
    QFView* split = viewAt(viewAt(module, { 0, 0, 10, 10 }), { 0, 0, 5, 5 });
    // With no name of its own the view's key is null, even with a module view above it.
    EXPECT_EQ(split->getGeometryKey(), nullptr);
    split->setGeometryName(QFSTR("Split"));
    EXPECT_STREQ(split->getGeometryKey()->getCString(), "Split");
    module->setGeometryName(QFSTR("Editor"));
    // Once the module has a name, it is joined in front with a dot.
    EXPECT_STREQ(split->getGeometryKey()->getCString(), "Editor.Split");
}

TEST(QFViewTest, SizeToFitSubviewsTakesTheirUnionWithTheMargins)
{
    QFView* box = viewAt(nullptr, { 0, 0, 500, 500 });
    QFView* a = viewAt(box, { 20, 30, 10, 10 });
    QFView* b = viewAt(box, { 50, 35, 20, 40 }, QFViewFlexibleWidth);
    box->setAutoresizesSubviews(true);
    // The union of a (20, 30 to 30, 40) and b (50, 35 to 70, 75) is 50 × 45. A margin on both
    // sides gives 50 + 2 × 2 = 54 and 45 + 2 × 3 = 51. The subviews shift by -18, -27 so the union
    // starts at 2, 3: a lands at 2, 3 and b at 32, 8.
    box->sizeToFitSubviewsWithMargin(2, 3);
    expectFrame(box, { 0, 0, 54, 51 }, "the box");
    expectFrame(a, { 2, 3, 10, 10 }, "a");
    // b's flexible width has no effect even though autoresizesSubviews is on, and the switch is
    // still on afterwards.
    expectFrame(b, { 32, 8, 20, 40 }, "b keeps its width");
    EXPECT_TRUE(box->autoresizesSubviews());
}

TEST(QFViewTest, ATreeTravelsThroughBinaryArchivesAndDamagedOnesFailCleanly)
{
    // Covers a frame with a non-zero origin, masks with several bits set, a tooltip with its
    // location and the first-mouse flag, each checked after the round trip.
    QFView* top = viewAt(nullptr, { 1, 2, 300, 200 }, QFViewFlexibleHeight);
    QFView* child = viewAt(top, { 10, 20, 30, 40 }, QFViewFlexibleWidth | QFViewFlexibleTopMargin);
    child->setToolTip(QFSTR("Cut-off"));
    child->setToolTipLocation(2);
    child->setAcceptsFirstMouse(true);
    QFData* data = made<QFArchiver>()->getDataForRootObject(top);
    ASSERT_NE(data, nullptr);
    auto* read = dynamic_cast<QFView*>(made<QFUnarchiver>()->getRootObjectForData(data));
    ASSERT_NE(read, nullptr);
    expectFrame(read, { 1, 2, 300, 200 }, "top");
    EXPECT_EQ(read->getAutoresizingMask(), QFViewFlexibleHeight);
    ASSERT_EQ(read->getSubviews()->getCount(), 1);
    auto* readChild = dynamic_cast<QFView*>(read->getSubviews()->getObjectAtIndex(0));
    ASSERT_NE(readChild, nullptr);
    // The read child points back to the read top, not to the tree that was written.
    EXPECT_EQ(readChild->getSuperview(), read);
    expectFrame(readChild, { 10, 20, 30, 40 }, "child");
    EXPECT_EQ(readChild->getAutoresizingMask(), QFViewFlexibleWidth | QFViewFlexibleTopMargin);
    EXPECT_STREQ(readChild->getToolTip()->getCString(), "Cut-off");
    EXPECT_EQ(readChild->getToolTipLocation(), 2);
    EXPECT_TRUE(readChild->acceptsFirstMouse());

    // Every single damaged byte: the read fails or answers a tree, and never crashes.
    data->lockBytes();
    // Copies the bytes between lockBytes and unlockBytes; the loop then works only on the copy.
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> copy(bytes, bytes + data->getLength());
    data->unlockBytes();
    for (size_t i = 0; i < copy.size(); i++) {
        std::vector<uint8_t> damaged = copy;
        // Flips bits in exactly one byte per pass, so every position of the archive gets its own
        // damaged variant.
        damaged[i] ^= 0x5a;
        QFData* bad = QFData::createWithBytes(damaged.data(), static_cast<int32_t>(damaged.size()));
        // QFGuard swallows any QFException from the read or from using its result. Resizing
        // whatever tree comes back exercises it beyond the read itself.
        QFGuard([&] {
            if (auto* tree = dynamic_cast<QFView*>(made<QFUnarchiver>()->getRootObjectForData(bad)))
                tree->setFrameSize(400, 400);
        },
            [](QFException*) {});
    }
}

namespace {

// Paints every pixel of its frame, or records the opaque flag its invalidations arrive with.
class OpaqueView : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestOpaque", "QFView", &QFMakeBare<OpaqueView> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    bool isOpaque() override { return opaque; }
    // Records the flag before passing it on, so the test sees what arrives at each level.
    void invalidateRect(QFRect rect, bool flag) override
    {
        flags.push_back(flag);
        QFView::invalidateRect(rect, flag);
    }
    // Opaque unless a case changes it, which keeps top opaque in every opaque-flag case.
    bool opaque = true;
    std::vector<bool> flags;
};

// A view that can take the focus when told so.
class KeyView : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestKey", "QFView", &QFMakeBare<KeyView> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    bool canBecomeKeyView() override { return key; }
    // Off by default, so a ring of fresh KeyViews has no valid key view.
    bool key = false;
};

// Copies the pending rectangles out of the view's storage, reading each element as a QFRect, so
// tests compare plain values.
std::vector<QFRect> pending(QFView* view)
{
    std::vector<QFRect> rects;
    QFStorage* storage = view->getInvalidRects();
    for (int32_t i = 0; i < storage->getCount(); i++)
        rects.push_back(*static_cast<QFRect*>(storage->getElementAtIndex(i)));
    return rects;
}

} // namespace

TEST(QFViewTest, InvalidRectanglesReachTheTopClippedToItsBounds)
{
    QFView* top = viewAt(nullptr, { 0, 0, 200, 100 });
    QFView* panel = viewAt(top, { 50, 20, 100, 50 });
    QFView* knob = viewAt(panel, { 10, 10, 20, 20 });
    // Each kept its own frame change while it had no superview.
    for (QFView* view : { top, panel, knob })
        view->getInvalidRects()->removeAllElements();
    // With every list cleared, nothing is pending.
    EXPECT_FALSE(top->needsDisplay());

    knob->setNeedsDisplayInRect({ 500, 500, 10, 10 }); // outside the top's bounds
    EXPECT_FALSE(top->needsDisplay());
    // knob sits at 10, 10 in panel, which sits at 50, 20, so (1, 2, 3, 4) reaches top as (61, 32,
    // 3, 4). The next rectangle starts at (60, 30) and, cut to top's 200 × 100 bounds, keeps 140 ×
    // 70.
    knob->setNeedsDisplayInRect({ 1, 2, 3, 4 });
    knob->setNeedsDisplayInRect({ 0, 0, 200, 200 }); // runs out at the top's edge only
    std::vector<QFRect> rects = pending(top);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_TRUE(QFEqualRects(rects[0], { 61, 32, 3, 4 }));
    EXPECT_TRUE(QFEqualRects(rects[1], { 60, 30, 140, 70 }));
    // Only the top keeps pending rectangles; the views they came from keep none.
    EXPECT_EQ(panel->getInvalidRects()->getCount(), 0);
    EXPECT_EQ(knob->getInvalidRects()->getCount(), 0);
}

TEST(QFViewTest, TheSixteenthRectangleTurnsTheFirstIntoTheUnionOfAll)
{
    QFView* top = viewAt(nullptr, { 0, 0, 1000, 100 });
    top->getInvalidRects()->removeAllElements();
    // Each rectangle is 10 × 10 at x = 20n, y = n, all disjoint along x, and up to 15 the list
    // simply grows. At n = 16 the list holds 16 and the first covers x 20 to 330 and y 1 to 26,
    // that is 310 × 25. At n = 17 the count stays 16 and the first grows to 330 × 26.
    for (int32_t n = 1; n <= 17; n++) {
        top->setNeedsDisplayInRect({ static_cast<float>(n * 20), static_cast<float>(n), 10, 10 });
        std::vector<QFRect> rects = pending(top);
        ASSERT_EQ(rects.size(), static_cast<size_t>(n < 16 ? n : 16)) << n;
        QFRect expectedFirst = n < 16 ? QFRect { 20, 1, 10, 10 } : QFRect { 20, 1, n * 20.0f - 10, n + 9.0f };
        EXPECT_TRUE(QFEqualRects(rects[0], expectedFirst)) << n << ": " << rects[0].width << " × " << rects[0].height;
    }
}

TEST(QFViewTest, TheOpaqueFlagTurnsOnAtTheFirstOpaqueViewOnTheWayUp)
{
    struct Case {
        bool panelOpaque;
        bool knobOpaque;
        bool expected;
    };
    const Case cases[] {
        { false, false, false },
        { true, false, true }, // the asking view is not opaque, one above it is
        { false, true, true },
    };
    // top is opaque in every case, yet with panel and knob both transparent the flag arrives
    // false. So the top's own opacity does not set it, while an opaque panel or knob does.
    for (const Case& c : cases) {
        OpaqueView* top = made<OpaqueView>();
        top->setFrame(0, 0, 200, 100);
        OpaqueView* panel = made<OpaqueView>();
        panel->opaque = c.panelOpaque;
        panel->setFrame(10, 10, 100, 50);
        top->addSubview(panel);
        OpaqueView* knob = made<OpaqueView>();
        knob->opaque = c.knobOpaque;
        knob->setFrame(5, 5, 20, 20);
        panel->addSubview(knob);
        // Cleared after building, so only the one request below is counted.
        top->flags.clear();
        knob->setNeedsDisplayInRect({ 0, 0, 5, 5 });
        ASSERT_EQ(top->flags.size(), 1u);
        EXPECT_EQ(top->flags[0], c.expected) << c.panelOpaque << c.knobOpaque;
    }
}

TEST(QFViewTest, TheOpaqueRectIsTheStripFromAFullWidthOpaquePartDown)
{
    QFView* box = viewAt(nullptr, { 5, 7, 100, 80 });
    // A plain view with no opaque subviews has nothing opaque, so the rect is all zeros.
    EXPECT_TRUE(QFEqualRects(box->getOpaqueRect(), { 0, 0, 0, 0 }));
    OpaqueView* narrow = made<OpaqueView>();
    narrow->setFrame(10, 30, 50, 50);
    box->addSubview(narrow);
    EXPECT_TRUE(QFEqualRects(box->getOpaqueRect(), { 0, 0, 0, 0 })); // does not span the width
    OpaqueView* strip = made<OpaqueView>();
    strip->setFrame(0, 40, 100, 40);
    box->addSubview(strip);
    // strip spans the box's full width from y 40 down to the box's bottom edge at 80. The result
    // is in the superview's coordinates, shifted by the box's origin 5, 7, which gives 5, 47, 100,
    // 40.
    EXPECT_TRUE(QFEqualRects(box->getOpaqueRect(), { 5, 47, 100, 40 }));
    strip->setFrame(0, 0, 100, 80); // from the top: no strip below the top edge
    EXPECT_TRUE(QFEqualRects(box->getOpaqueRect(), { 0, 0, 0, 0 }));
    // strip itself answers its whole 100 × 80.
    EXPECT_TRUE(QFEqualRects(strip->getOpaqueRect(), { 0, 0, 100, 80 }));
}

TEST(QFViewTest, HitTestingFindsTheDeepestUpperViewAndSkipsEmptyFrames)
{
    QFView* top = viewAt(nullptr, { 0, 0, 200, 200 });
    QFView* lower = viewAt(top, { 10, 10, 100, 100 });
    QFView* upper = viewAt(top, { 50, 50, 100, 100 });
    QFView* inner = viewAt(upper, { 10, 10, 20, 20 });
    // The zero-width view at x 0 covers (0, 100) in its height, yet the hit goes to top there.
    QFView* flat = viewAt(top, { 0, 0, 0, 200 });
    (void)flat;
    struct Case {
        QFPoint point;
        QFView* expected;
    };
    const Case cases[] {
        { { 55, 55 }, upper },  // both contain it: the later one
        { { 20, 20 }, lower },
        { { 60, 60 + 10 }, inner },
        { { 79, 79 }, inner },  // edges included
        { { 80, 80 }, upper },
        { { 0, 100 }, top },    // only the zero-width view is there
        { { 199, 199 }, top },
    };
    // inner sits at 60, 60 to 80, 80 in top's terms: (79, 79) is inside it, while (80, 80), on its
    // far edge, falls to upper. Where lower and upper overlap, upper wins because it was added
    // later.
    for (const Case& c : cases)
        EXPECT_EQ(top->hitTest(c.point.x, c.point.y), c.expected) << c.point.x << ", " << c.point.y;
    // inner lies wholly inside upper, so its visible rect is its full bounds.
    QFRect visible = inner->getVisibleRect();
    EXPECT_TRUE(QFEqualRects(visible, { 0, 0, 20, 20 }));
    // sticking reaches 130 within upper's 100 × 100, so only 10 × 10 of it shows, measured from
    // its own origin.
    QFView* sticking = viewAt(upper, { 90, 90, 40, 40 });
    EXPECT_TRUE(QFEqualRects(sticking->getVisibleRect(), { 0, 0, 10, 10 }));
}

TEST(QFViewTest, TheKeyViewWalkFindsTheNextKeyViewAndEndsOnARingWithoutOne)
{
    QFView* top = viewAt(nullptr, { 0, 0, 100, 100 });
    std::vector<KeyView*> views;
    for (int32_t i = 0; i < 4; i++) {
        views.push_back(made<KeyView>());
        top->addSubview(views.back());
    }
    // Links the subviews in list order into a ring, with the last pointing back to the first.
    top->linkSubviewsForKeyboardNavigation();
    EXPECT_EQ(views[3]->getNextKeyView(), views[0]);
    EXPECT_EQ(views[0]->getPreviousKeyView(), views[3]);

    EXPECT_EQ(views[0]->getNextValidKeyView(), nullptr); // a ring of views that cannot be key views
    EXPECT_EQ(views[0]->getPreviousValidKeyView(), nullptr);
    views[2]->key = true;
    // With only views[2] able to take the focus, both directions from views[0] end there, and from
    // views[3] the walk wraps 3, 0, 1, 2.
    EXPECT_EQ(views[0]->getNextValidKeyView(), views[2]);
    EXPECT_EQ(views[0]->getPreviousValidKeyView(), views[2]);
    EXPECT_EQ(views[3]->getNextValidKeyView(), views[2]);

    // A chain that leads into a ring the start is not part of also ends.
    KeyView* lead = made<KeyView>();
    // lead points into the ring 1, 2, 3, 0, 1 and so on, which never returns to lead; the test
    // expects null there rather than an endless walk.
    lead->setNextKeyboardNavigationTarget(views[1]);
    views[2]->key = false;
    EXPECT_EQ(lead->getNextValidKeyView(), nullptr);
    // A view that names itself ends the walk.
    KeyView* self = made<KeyView>();
    self->setNextKeyboardNavigationTarget(self);
    lead->setNextKeyboardNavigationTarget(self);
    EXPECT_EQ(lead->getNextValidKeyView(), nullptr);

    // A subview without a target of its own follows its superview's.
    QFView* child = viewAt(views[1], { 0, 0, 5, 5 });
    // child has no target of its own, so it takes views[1]'s next, views[2].
    EXPECT_EQ(child->getNextKeyView(), views[2]);
    lead->setNextKeyboardNavigationTarget(nullptr); // the ring keeps references to itself otherwise
    // Each ring view, and self, which names itself, also gets breakConnections.
    for (KeyView* view : views)
        view->breakConnections();
    self->breakConnections();
}

namespace {

// Fills what it is asked to draw with its colour and records the rectangles.
class Painter : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestPainter", "QFView", &QFMakeBare<Painter> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Records the rectangle in its own coordinates, then fills exactly that rectangle in the
    // current context, so the sheet shows where each view was allowed to paint.
    void drawRect(QFRect rect) override
    {
        drawn.push_back(rect);
        QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
        // Red is the only channel that varies between painters, so views with different red values
        // paint different pixels.
        gc->setColor(QFColor::createWithRedGreenBlue(red, 0, 1));
        gc->fillRect(rect.x, rect.y, rect.width, rect.height);
    }
    bool drawsEverySubview() override { return every; }
    float red = 0;
    bool every = false;
    std::vector<QFRect> drawn;
};

// Requires a superview; unlike viewAt it has no detached form.
Painter* painterAt(QFView* superview, QFRect frame, float red)
{
    Painter* view = made<Painter>();
    view->setFrame(frame);
    view->red = red;
    superview->addSubview(view);
    return view;
}

} // namespace

TEST(QFViewTest, SubviewsDrawInOrderEachOnlyInsideTheRectangle)
{
    // The sheet supplies the 12 × 8 pixels read below. Row 0 stays empty even inside the
    // rectangle, so drawSubviews paints nothing for top itself.
    QFContextSheet sheet(12, 8);
    Painter* top = made<Painter>();
    top->setFrame(0, 0, 12, 8);
    Painter* lower = painterAt(top, { 1, 1, 6, 4 }, 0);
    Painter* upper = painterAt(top, { 4, 2, 6, 4 }, 1);
    Painter* inner = painterAt(upper, { 1, 1, 2, 2 }, 0.5f);
    Painter* away = painterAt(top, { 10, 6, 2, 2 }, 0);

    // The rectangle covers columns 2 to 8 and all rows. lower (columns 1 to 6, rows 1 to 4) is cut
    // at column 2. upper (columns 4 to 9, rows 2 to 5) is cut at 8 and paints over lower. inner,
    // at 1, 1 inside upper, lands at columns 5 and 6, rows 3 and 4.
    top->drawSubviews({ 2, 0, 7, 8 }); // columns 2 to 8
    const std::vector<std::string> expected {
        "............",
        "..AAAAA.....",
        "..AABBBBB...",
        "..AABCCBB...",
        "..AABCCBB...",
        "....BBBBB...",
        "............",
        "............",
    };
    // Reference colours come from pixels that only one view covers: (2, 1) lower, (8, 2) upper,
    // (5, 3) inner. Any other non-zero colour shows as '?'.
    uint32_t a = sheet.pixel(2, 1), b = sheet.pixel(8, 2), c = sheet.pixel(5, 3);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    for (size_t y = 0; y < expected.size(); y++) {
        std::string row;
        for (int32_t x = 0; x < 12; x++) {
            uint32_t p = sheet.pixel(x, static_cast<int32_t>(y));
            row += p == 0 ? '.' : p == a ? 'A' : p == b ? 'B' : p == c ? 'C' : '?';
        }
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
    ASSERT_EQ(lower->drawn.size(), 1u);
    // lower's part, x 2 to 7 in top's terms, is x 1 to 6 from its own origin at 1, hence 1, 0, 5,
    // 4; upper's part starts at its own left edge, hence 0, 0, 5, 4.
    EXPECT_TRUE(QFEqualRects(lower->drawn[0], { 1, 0, 5, 4 })); // in its own coordinates
    ASSERT_EQ(upper->drawn.size(), 1u);
    EXPECT_TRUE(QFEqualRects(upper->drawn[0], { 0, 0, 5, 4 }));
    ASSERT_EQ(inner->drawn.size(), 1u);
    EXPECT_TRUE(QFEqualRects(inner->drawn[0], { 0, 0, 2, 2 }));
    // away, at 10, 6, lies outside columns 2 to 8 and is not asked to draw.
    EXPECT_TRUE(away->drawn.empty());
    // The sheet's translation is back at the origin after the nested drawing.
    EXPECT_TRUE(QFEqualSizes(sheet->getTranslation(), QFPoint { 0, 0 }));

    top->every = true; // tested against nothing, but still drawn only inside the rectangle
    top->drawSubviews({ 2, 0, 7, 8 });
    EXPECT_TRUE(away->drawn.empty());
    // A full-size rectangle finally reaches away, in its own coordinates.
    top->drawSubviews({ 0, 0, 12, 8 });
    ASSERT_EQ(away->drawn.size(), 1u);
    EXPECT_TRUE(QFEqualRects(away->drawn[0], { 0, 0, 2, 2 }));
}

namespace {

// Saves its frame's height as its geometry.
class Splitter : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestSplitter", "QFView", &QFMakeBare<Splitter> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Stores the height as a decimal string, so a height of 42 becomes "42".
    QFObject* getGeometryState() override { return QFString::createWithFormat("%d", static_cast<int32_t>(getFrame().height)); }
    void setGeometryState(QFObject* state) override
    {
        // Anything that is not a QFString is ignored; a string is read back as an integer height,
        // and the width is kept.
        if (auto* text = dynamic_cast<QFString*>(state))
            setFrameSize(getFrame().width, static_cast<float>(std::stoi(text->getCString())));
    }
};

} // namespace

TEST(QFViewTest, GeometryIsSavedUnderTheKeysAndRestoredIntoTheTree)
{
    QFView* module = made<ModuleView>();
    module->setGeometryName(QFSTR("Editor"));
    Splitter* split = made<Splitter>();
    split->setFrame(0, 0, 10, 42);
    split->setGeometryName(QFSTR("Split"));
    module->addSubview(split);
    Splitter* unnamed = made<Splitter>();
    // unnamed has no geometry name, so saveGeometry skips it and writes only one key.
    module->addSubview(unnamed);

    QFDictionary* saved = made<QFDictionary>();
    module->saveGeometry(saved);
    EXPECT_EQ(saved->getKeys()->getCount(), 1);
    // The key joins the module's name and the view's name: Editor.Split.
    auto* state = dynamic_cast<QFString*>(saved->getObjectForKey(QFSTR("Editor.Split")));
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->getCString(), "42");

    // Changes the height, then restores from the dictionary to get 42 back.
    split->setFrameSize(10, 7);
    module->restoreGeometry(saved);
    EXPECT_EQ(split->getFrame().height, 42);

    // Two descendants named Split would write the same key, so saving raises instead.
    Splitter* twin = made<Splitter>();
    twin->setGeometryName(QFSTR("Split"));
    module->addSubview(twin);
    EXPECT_EQ(raisedExceptionName([&] { module->saveGeometry(made<QFDictionary>()); }), "QFAssertionException");
}

TEST(QFViewTest, ToolTipsAreOnAtStartAndTheBaseAnswersItsOwnTipForEveryPoint)
{
    // The switch is shared by all views; it is set back on so that later tests find it as it was
    // at start.
    EXPECT_TRUE(QFView::areToolTipsEnabled());
    QFView::setToolTipsEnabled(false);
    EXPECT_FALSE(QFView::areToolTipsEnabled());
    QFView::setToolTipsEnabled(true);
    EXPECT_TRUE(QFView::areToolTipsEnabled());

    QFView* view = viewAt(nullptr, { 30, 40, 20, 10 });
    // Without a tooltip the base answers null for any point; once one is set it answers that same
    // string.
    EXPECT_EQ(view->getToolTipAtPoint(3, 3), nullptr);
    view->setToolTip(QFSTR("Cut-off"));
    EXPECT_EQ(view->getToolTipAtPoint(3, 3), QFSTR("Cut-off"));
    EXPECT_TRUE(QFEqualRects(view->getToolTipRectAtPoint(3, 3), { 0, 0, 20, 10 })); // bounds, not frame
}

namespace {

// A root view over a window of the fake display: its context draws into the window's backing
// surface, which starts with a pattern of opaque pixels that differ from their neighbours.
class ScreenRoot : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestScreenRoot", "QFView", &QFMakeBare<ScreenRoot> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Claims to be a root view; its context and native window come from the fields filled in by
    // Screen or the test.
    bool isRootView() override { return true; }
    QFGraphicsContext* getGraphicsContext() override { return gc; }
    // Records display requests instead of painting them; the display-request test reads this list.
    void displayRect(QFRect rect) override { displayed.push_back(rect); }
    QFPlatformNativeWindow* getNativeWindow() override { return native; }
    // Sets the inherited _window so conversions can use a real window's origin in the screen-point
    // test.
    void attachWindow(QFWindow* window) { _window = window; }
    QFGraphicsContext* gc = nullptr;
    QFPlatformNativeWindow* native = nullptr;
    std::vector<QFRect> displayed;
};

// Alpha is always full, so reading a pixel back premultiplied gives the same value; that lets
// comparisons use this function directly against getPremultipliedPixel.
uint32_t patternPixel(int32_t x, int32_t y)
{
    return 0xFF000000u | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 13 % 256) << 8 | uint32_t((x + y) % 256);
}

// Builds a child native window of the fake display at 7, 9 inside a foreign window at 100, 50,
// fills its backing surface with the pattern, and wraps a context drawing into that window in a
// 120 × 80 ScreenRoot. Members are initialised in declaration order, delegate and display before
// window, which the constructor body relies on when it passes display and &delegate.
struct Screen {
    Screen()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
        display.addForeignWindow(0x01e00001, 0, { 100, 50, 400, 300 });
        window = QFPlatformNativeWindow::createChild(display, 0x01e00001, { 7, 9, 120, 80 }, &delegate);
        QFPlatformSurface& surface = window->getBackingSurface();
        for (int32_t y = 0; y < 80; y++)
            for (int32_t x = 0; x < 120; x++)
                surface.setPixel(x, y, patternPixel(x, y));
        // Tells the surface its pixels changed after the loop has written all of them.
        surface.didChangePixels();
        auto target = std::make_unique<QFGraphicsTarget>();
        target->window = window.get();
        root = made<ScreenRoot>();
        root->setFrame(0, 0, 120, 80);
        // The target is moved into the context, which then holds it; the window it points at stays
        // owned by Screen.
        root->gc = QFGraphicsContext::createWithTarget(std::move(target));
        root->native = window.get();
    }
    // Closes the window first, then pumps the run loop once, so anything that queued runs while
    // display and delegate still exist.
    ~Screen()
    {
        window.reset();
        QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
    }
    // Reads the window's backing surface, so each check sees what drawing put into the window.
    uint32_t pixel(int32_t x, int32_t y) { return window->getBackingSurface().getPremultipliedPixel(x, y); }

    // Answers true for every native event and does nothing else.
    struct Quiet : QFPlatformNativeWindowDelegate {
        bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent&) override { return true; }
    } delegate;
    QFPlatformFakeDisplay display;
    std::unique_ptr<QFPlatformNativeWindow> window;
    ScreenRoot* root = nullptr;
};

// Opaque full red, the colour fillEverything paints.
constexpr uint32_t kSolidRed = 0xFFFF0000u;

// Fills far past any frame used here, so only clipping decides which pixels turn red.
void fillEverything(QFView* view)
{
    QFGraphicsContext* gc = view->getGraphicsContext();
    gc->setColor(QFColor::createWithRedGreenBlue(1, 0, 0));
    gc->fillRect(-500, -500, 1000, 1000);
}

} // namespace

// Outside the paint cycle a view draws at its own origin in the window and only on its visible
// part; unlocking leaves the context as it was.
TEST(QFViewTest, LockFocusDrawsAtTheViewsOriginClippedToItsVisiblePart)
{
    Screen screen;
    QFView* outer = viewAt(screen.root, { 20, 10, 60, 40 });
    QFView* inner = viewAt(outer, { 30, 20, 100, 100 }); // sticks out of outer: visible 0,0 30x20
    const int32_t focus = QFGraphicsContext::getFocusCount();
    const int32_t states = screen.root->gc->getStateCount();

    // inner's origin is 20 + 30 = 50, 10 + 20 = 30 in the window, and outer cuts it to 30 × 20.
    // The red area is therefore x 50 to 80 and y 30 to 50, and everything else keeps the pattern.
    inner->lockFocus();
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), screen.root->gc);
    fillEverything(inner);
    inner->getGraphicsContext()->fillRect(0, 0, 1, 1);
    inner->unlockFocus();
    // Unlocking brings the global focus count and the context's state count back to their values
    // before lockFocus.
    EXPECT_EQ(QFGraphicsContext::getFocusCount(), focus);
    EXPECT_EQ(screen.root->gc->getStateCount(), states);

    for (int32_t y = 0; y < 80; y++) {
        for (int32_t x = 0; x < 120; x++) {
            const bool inside = x >= 50 && x < 80 && y >= 30 && y < 50;
            ASSERT_EQ(screen.pixel(x, y), inside ? kSolidRed : patternPixel(x, y)) << x << ", " << y;
        }
    }
    QFView* loose = made<QFView>();
    // A view with no root view raises, and so does any view once the root has no context; neither
    // failure leaves a focus count behind.
    EXPECT_EQ(raisedExceptionName([&] { loose->lockFocus(); }), "QFAssertionException") << "no root view";
    screen.root->gc = nullptr;
    EXPECT_EQ(raisedExceptionName([&] { inner->lockFocus(); }), "QFAssertionException") << "no context";
    EXPECT_EQ(QFGraphicsContext::getFocusCount(), focus);
}

// saveRect copies exactly what the screen shows in the visible part of the rectangle (an empty
// side widened to 2 pixels), and restoring puts exactly that back, from whichever view.
TEST(QFViewTest, ASavedRectangleRestoresExactlyTheScreenItCopied)
{
    struct Case {
        QFRect rect; // in the view's coordinates; the view sits at 20, 10 with 30x20 visible
        QFRect restored; // in window pixels
    };
    const Case cases[] = {
        { { 2, 3, 10, 5 }, { 22, 13, 10, 5 } },
        { { -5, -5, 10, 10 }, { 20, 10, 5, 5 } }, // clipped to the visible part
        { { 4, 6, 0, 5 }, { 23, 16, 2, 5 } }, // no width: a 2-pixel column around x
        { { 4, 6, 3, 0 }, { 24, 15, 3, 2 } }, // no height: a 2-pixel row around y
    };
    for (const Case& c : cases) {
        // A fresh Screen per case. hasSavedRect is static, so the saved rectangle is shared by all
        // views; each case asserts it starts empty, which relies on the previous case's restore.
        Screen screen;
        QFView* outer = viewAt(screen.root, { 20, 10, 30, 20 });
        QFView* view = viewAt(outer, { 0, 0, 100, 100 });
        ASSERT_FALSE(QFView::hasSavedRect());
        // The view's origin in the window is 20, 10, so (2, 3) becomes (22, 13). For (-5, -5, 10,
        // 10) only 0 to 5 lies in the visible part, giving 20, 10, 5, 5. A zero width at x 4
        // becomes columns 23 to 25, one pixel each side of window x 24; a zero height at y 6
        // becomes rows 15 to 17 around 16.
        view->saveRect(c.rect);
        EXPECT_TRUE(QFView::hasSavedRect());
        screen.root->lockFocus();
        // Paints the whole window red through the root, so only the restore can bring the pattern
        // back.
        fillEverything(screen.root);
        screen.root->unlockFocus();
        // Restored through outer, not the view that saved; the same window pixels come back.
        outer->restoreSavedRect();
        EXPECT_FALSE(QFView::hasSavedRect());
        outer->restoreSavedRect(); // nothing saved: nothing happens
        for (int32_t y = 0; y < 80; y++) {
            for (int32_t x = 0; x < 120; x++) {
                const bool back = x >= c.restored.x && x < c.restored.x + c.restored.width && y >= c.restored.y
                    && y < c.restored.y + c.restored.height;
                ASSERT_EQ(screen.pixel(x, y), back ? patternPixel(x, y) : kSolidRed)
                    << c.rect.x << ", " << c.rect.y << ", " << c.rect.width << ", " << c.rect.height << " at " << x << ", " << y;
            }
        }
    }
}

// A second save replaces the first; flushSavedRect restores like restoreSavedRect.
TEST(QFViewTest, ALaterSaveReplacesTheEarlierOneAndFlushingRestoresIt)
{
    Screen screen;
    QFView* view = viewAt(screen.root, { 0, 0, 120, 80 });
    view->saveRect({ 0, 0, 10, 10 });
    // Replaces the first save, so after the flush the 10 × 10 corner stays red.
    view->saveRect({ 50, 40, 4, 4 });
    view->lockFocus();
    fillEverything(view);
    view->unlockFocus();
    view->flushSavedRect();
    EXPECT_FALSE(QFView::hasSavedRect());
    EXPECT_EQ(screen.pixel(5, 5), kSolidRed) << "the first save is gone";
    // The second save covers x 50 to 54 and y 40 to 44: (51, 42) is restored and (54, 42), just
    // outside, stays red.
    EXPECT_EQ(screen.pixel(51, 42), patternPixel(51, 42));
    EXPECT_EQ(screen.pixel(54, 42), kSolidRed);
}

// A display request travels up with its origin moved into each superview; zeros mean the bounds.
TEST(QFViewTest, DisplayRequestsReachTheRootViewInItsCoordinates)
{
    ScreenRoot* root = made<ScreenRoot>();
    root->setFrame(0, 0, 300, 200);
    QFView* outer = viewAt(root, { 20, 10, 200, 150 });
    QFView* inner = viewAt(outer, { 30, 20, 100, 60 });
    // inner sits at 20 + 30 = 50, 10 + 20 = 30 in root, so (1, 2, 3, 4) arrives as (51, 32, 3, 4).
    // An all-zero rectangle and display() both give inner's bounds, 100 × 60 at 50, 30; outer's
    // display gives its own frame.
    inner->displayRect({ 1, 2, 3, 4 });
    inner->displayRect({ 0, 0, 0, 0 });
    inner->display();
    outer->display();
    const std::vector<QFRect> expected { { 51, 32, 3, 4 }, { 50, 30, 100, 60 }, { 50, 30, 100, 60 }, { 20, 10, 200, 150 } };
    ASSERT_EQ(root->displayed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_TRUE(QFEqualRects(root->displayed[i], expected[i])) << i;
    QFView* loose = made<QFView>();
    loose->display(); // no superview: nothing to paint through, and no failure
    // displayIfNeeded on the same detached view is likewise expected not to fail.
    loose->displayIfNeeded();
}

// Screen points go through the window's content origin exactly, or, for a root view without a
// window, through its native window's place on the screen in whole pixels.
TEST(QFViewTest, ScreenPointsGoThroughTheWindowOrTheNativeWindowsPlace)
{
    Screen screen; // the native window's top-left corner is at 107, 59 on the screen
    screen.root->setFrame(0, 0, 120, 80);
    QFView* view = viewAt(screen.root, { 20, 10, 50, 50 });
    struct Case {
        QFPoint point;
        QFPoint screenPoint;
        QFPoint back; // whole window pixels, converted back into the view
    };
    const Case native[] = {
        { { 1.7f, 2.2f }, { 128, 71 }, { 1, 2 } },
        { { 0, 0 }, { 127, 69 }, { 0, 0 } },
        { { -3.5f, 40 }, { 123, 109 }, { -4, 40 } }, // window x 16.5 is pixel 16
    };
    // Native path traces: 1.7 + 20 + 107 = 128.7 and 2.2 + 10 + 59 = 71.2 come out as 128, 71.
    // -3.5 + 20 = 16.5 becomes pixel 16, so 123, and 40 + 10 + 59 = 109. On the way back, 128.6 -
    // 107 - 20 = 1.6 and 71.3 - 59 - 10 = 2.3 give 1, 2.
    for (const Case& c : native) {
        const QFPoint out = view->convertPointToScreen(c.point);
        EXPECT_EQ(out.x, c.screenPoint.x) << c.point.x;
        EXPECT_EQ(out.y, c.screenPoint.y) << c.point.y;
        const QFPoint back = view->convertPointFromScreen({ c.screenPoint.x + 0.6f, c.screenPoint.y + 0.3f });
        EXPECT_EQ(back.x, c.back.x) << c.point.x;
        EXPECT_EQ(back.y, c.back.y) << c.point.y;
    }

    // With a window attached, its frame origin 300, 200 is added exactly: 1.5 + 20 + 300 = 321.5
    // and 2.5 + 10 + 200 = 212.5, and the way back keeps fractions.
    QFWindow* window = made<QFWindow>();
    window->setFrameOrigin(300, 200);
    screen.root->attachWindow(window);
    const QFPoint out = view->convertPointToScreen({ 1.5f, 2.5f });
    EXPECT_EQ(out.x, 321.5f);
    EXPECT_EQ(out.y, 212.5f);
    const QFPoint back = view->convertPointFromScreen({ 321.25f, 212.75f });
    EXPECT_EQ(back.x, 1.25f);
    EXPECT_EQ(back.y, 2.75f);

    QFView* loose = viewAt(nullptr, { 5, 5, 10, 10 });
    // A view with no root view has no way to reach the screen and raises.
    EXPECT_EQ(raisedExceptionName([&] { loose->convertPointFromScreen({ 1, 1 }); }), "QFAssertionException");
}

namespace {

// Writes each change it announces to the editing context into a shared log.
class EditedView : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestEditedView", "QFView", &QFMakeBare<EditedView> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Each hook only appends a line, prefixed with the view's name, to the shared log.
    void willSetValueForKey(QFObject* value, QFString* key) override
    {
        log->push_back(name + " set " + key->getCString() + " " + describe(value));
    }
    void willAddObjectToRelationshipWithKey(QFObject* object, QFString* key) override
    {
        log->push_back(name + " add " + describe(object) + " to " + key->getCString());
    }
    void willRemoveObjectFromRelationshipWithKey(QFObject* object, QFString* key) override
    {
        log->push_back(name + " remove " + describe(object) + " from " + key->getCString());
    }
    // Turns announced values into short text: an EditedView by its name, a QFNumber as true or
    // false, a boxed QFValue as its rectangle with fractions dropped, null as null, and anything
    // else as ?.
    static std::string describe(QFObject* value)
    {
        if (!value)
            return "null";
        if (auto* view = dynamic_cast<EditedView*>(value))
            return view->name;
        if (auto* number = dynamic_cast<QFNumber*>(value))
            return number->getBoolValue() ? "true" : "false";
        if (auto* boxed = dynamic_cast<QFValue*>(value)) {
            const QFRect r = boxed->getRectValue();
            return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + "x"
                + std::to_string(int(r.height));
        }
        return "?";
    }
    std::string name;
    // Points at a log owned by the test, so several views write into one ordered record.
    std::vector<std::string>* log = nullptr;
};

EditedView* editedAt(QFView* superview, QFRect frame, const char* name, std::vector<std::string>* log)
{
    EditedView* view = made<EditedView>();
    view->name = name;
    view->log = log;
    view->setFrame(frame);
    if (superview)
        superview->addSubview(view);
    return view;
}

} // namespace

// Edits called by name announce the old state before they change it.
TEST(QFViewTest, RecordedEditsCalledByNameAnnounceThenChange)
{
    std::vector<std::string> log;
    EditedView* panel = editedAt(nullptr, { 0, 0, 200, 100 }, "panel", &log);
    EditedView* knob = editedAt(nullptr, { 5, 6, 20, 30 }, "knob", &log);
    // Invokes each edit by its name and signature string rather than by a direct call.
    QFMethodInvocation::createWithTarget(panel, "_editSubviewsByAddingView", "v@", knob)->invoke();
    EXPECT_EQ(knob->getSuperview(), panel);
    QFMethodInvocation::createWithTarget(knob, "_editFrame", "vR", QFRect { 1, 2, 3, 4 })->invoke();
    expectFrame(knob, { 1, 2, 3, 4 }, "edited frame");
    // A size travels as a point pair.
    QFMethodInvocation::createWithTarget(knob, "_editFrameSize", "vP", QFPoint { 40, 50 })->invoke();
    expectFrame(knob, { 1, 2, 40, 50 }, "edited size");
    QFMethodInvocation::createWithTarget(panel, "_editAutoresizesSubviews", "vb", true)->invoke();
    EXPECT_TRUE(panel->autoresizesSubviews());
    QFMethodInvocation::createWithTarget(panel, "_editSubviewsByRemovingView", "v@", knob)->invoke();
    EXPECT_EQ(knob->getSuperview(), nullptr);
    // Adding announces the subviews relationship before the knob's superview, and removal
    // announces the two in the opposite order. The frame edit announces 5,6 20x30, the frame the
    // knob had before it.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "panel add knob to subviews",
            "knob set superview panel",
            "knob set frame 5,6 20x30",
            "knob set frame 1,2 40x50",
            "panel set autoresizesSubviews true",
            "knob set superview null",
            "panel remove knob from subviews",
        }));
    // A null view is refused with an assertion.
    EXPECT_EQ(raisedExceptionName([&] { panel->editSubviewsByAddingView(nullptr); }), "QFAssertionException");
}

// While a size edit runs, every frame that resizing moves or grows is announced too.
TEST(QFViewTest, ASizeEditAnnouncesEveryFrameTheResizeChanges)
{
    std::vector<std::string> log;
    EditedView* container = editedAt(nullptr, { 0, 0, 100, 100 }, "container", &log);
    EditedView* subview = editedAt(container, { 0, 0, 100, 40 }, "subview", &log);
    EditedView* below = editedAt(container, { 0, 40, 100, 60 }, "below", &log);
    subview->setAutoresizesSuperview(true);

    // Outside an edit the same kind of resize runs silently: below moves from 40 to 45 and the
    // container grows to 105.
    subview->setFrameSize(100, 45);
    EXPECT_TRUE(log.empty()) << "a plain change announces nothing";
    expectFrame(below, { 0, 45, 100, 60 }, "moved without an edit");

    // isEditingFrameSize is a static switch and reads false both before and after editFrameSize.
    EXPECT_FALSE(QFView::isEditingFrameSize());
    // The subview goes from 45 to 50; below, which is rigid, moves to 50 and the container grows
    // from 105 to 110. All three frames appear in the log, the subview's first.
    subview->editFrameSize({ 100, 50 });
    EXPECT_FALSE(QFView::isEditingFrameSize());
    expectFrame(below, { 0, 50, 100, 60 }, "moved by the edit");
    expectFrame(container, { 0, 0, 100, 110 }, "grown by the edit");
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "subview set frame 0,0 100x50",
            "container set frame 0,0 100x105",
            "below set frame 0,45 100x60",
        }));
}

namespace {

// A root view whose window's content starts at 100, 50 on the screen, answering a script of
// events while a subview tracks the mouse, then no event.
class ScriptedRoot : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestScriptedRoot", "QFView", &QFMakeBare<ScriptedRoot> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    bool isRootView() override { return true; }
    void attachWindow(QFWindow* window) { _window = window; }
    // Hands out the script one event per call and null once it is used up; the tracking test
    // treats null as the end of events.
    QFEvent* nextEventForTracking() override { return next < script.size() ? script[next++] : nullptr; }
    std::vector<QFEvent*> script;
    size_t next = 0;
};

// Writes what reaches it as text.
class Tracker : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestTracker", "QFView", &QFMakeBare<Tracker> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    bool wantsMouseTracking() override { return tracks; }
    void mouseDown(float x, float y, int32_t flags, int32_t clickCount) override
    {
        calls.push_back("down " + at(x, y) + " f" + std::to_string(flags) + " c" + std::to_string(clickCount));
    }
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t flags) override
    {
        calls.push_back("drag " + at(x, y) + " from " + at(previousX, previousY) + " f" + std::to_string(flags));
    }
    void mouseUp(float x, float y, int32_t flags) override { calls.push_back("up " + at(x, y) + " f" + std::to_string(flags)); }
    bool keyDown(QFString* characters, int32_t flags) override
    {
        calls.push_back("key \"" + std::string(characters ? characters->getCString() : "null") + "\" f" + std::to_string(flags));
        return takesKeys;
    }
    static std::string at(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }
    bool tracks = true;
    bool takesKeys = true;
    std::vector<std::string> calls;
};

// The fourth argument of createMouseEvent is the click count, as the c2 of the press in the
// tracking test shows; every scripted event passes 1.
QFEvent* mouse(int32_t type, float x, float y, int32_t flags = 0)
{
    return QFEvent::createMouseEvent(type, x, y, 1, 1, flags);
}

} // namespace

// Tracking turns screen points into view points, skips what is no move or release, and ends at
// the release or, when the events run out, at the last point with the last flags.
TEST(QFViewTest, TrackingFollowsTheMouseUntilTheReleaseOrTheEndOfEvents)
{
    struct Case {
        const char* what;
        std::vector<QFEvent*> script;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { "released",
            { mouse(QFMouseMovedEvent, 125, 80, QFShiftKeyMask), QFEvent::createFlagsChangedEvent(0),
                mouse(QFMouseMovedEvent, 130, 75), mouse(QFMouseUpEvent, 131, 76, QFCommandKeyMask),
                mouse(QFMouseMovedEvent, 200, 200) },
            { "down 0,0 f0 c2", "drag 5,10 from 0,0 f4", "drag 10,5 from 5,10 f0", "up 11,6 f2" } },
        { "events run out", { mouse(QFMouseMovedEvent, 122, 71, QFShiftKeyMask) },
            { "down 0,0 f0 c2", "drag 2,1 from 0,0 f4", "up 2,1 f4" } },
        { "nothing follows the press", {}, { "down 0,0 f0 c2", "up 0,0 f0" } },
    };
    // Tracker's origin is 100 + 10 + 10 = 120, 50 + 10 + 10 = 70 on the screen, so the press at
    // 120, 70 is 0, 0 and a move to 125, 80 is 5, 10. In the first script the flags-changed event
    // produces no call, the release at 131, 76 gives 11, 6, and the move after it is left unread.
    for (const Case& c : cases) {
        ScriptedRoot* root = made<ScriptedRoot>();
        root->setFrame(0, 0, 300, 200);
        QFWindow* window = made<QFWindow>();
        window->setFrameOrigin(100, 50);
        root->attachWindow(window);
        QFView* panel = viewAt(root, { 10, 10, 200, 100 });
        Tracker* tracker = made<Tracker>();
        tracker->setFrame(10, 10, 50, 50); // its origin is 120, 70 on the screen
        panel->addSubview(tracker);
        root->script = c.script;
        // Click count 2 goes into the press; tracking then pulls the rest from root's script.
        tracker->handleEvent(QFEvent::createMouseEvent(QFMouseDownEvent, 120, 70, 2, 1, 0));
        EXPECT_EQ(tracker->calls, c.calls) << c.what;
        // Only the first case has more events than calls, and its last event, after the release,
        // must stay unread.
        if (c.script.size() > c.calls.size()) {
            EXPECT_EQ(root->next, c.script.size() - 1) << c.what << ": nothing is taken after the release";
        }
    }
}

// Keys and flag changes go to keyDown; what it refuses, and a press on a view that does not
// track, goes on to the next responder.
TEST(QFViewTest, KeysGoToKeyDownAndWhatIsLeftToTheNextResponder)
{
    Tracker* outer = made<Tracker>();
    Tracker* view = made<Tracker>();
    view->setNextResponder(outer);
    outer->tracks = false;
    view->tracks = false;
    view->takesKeys = false;
    // Key down, key repeat and flags changed all reach keyDown, and the flags-changed call carries
    // an empty string. The press and the scroll wheel produce no recorded call, since neither view
    // tracks.
    view->handleEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("a"), QFShiftKeyMask, u'A'));
    view->handleEvent(QFEvent::createKeyEvent(QFKeyRepeatEvent, QFSTR("\t"), 0, u'\t'));
    view->handleEvent(QFEvent::createFlagsChangedEvent(QFAlternateKeyMask));
    view->handleEvent(QFEvent::createMouseEvent(QFMouseDownEvent, 5, 5, 1, 1, 0));
    view->handleEvent(QFEvent::createScrollWheelEvent(5, 5, 5, 0, 0));
    EXPECT_EQ(view->calls, (std::vector<std::string> { "key \"a\" f4", "key \"\t\" f0", "key \"\" f8" }));
    // outer takes keys, so it records each one that view refused and passes none further.
    EXPECT_EQ(outer->calls, view->calls) << "each refused key went on";

    view->takesKeys = true;
    outer->calls.clear();
    // Once view takes the key, outer sees nothing.
    view->handleEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("b"), 0, u'B'));
    EXPECT_TRUE(outer->calls.empty()) << "a taken key stops here";
}

namespace {

// A view whose stored geometry cannot be used.
class DamagedGeometry : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestDamagedGeometry", "QFView", &QFMakeBare<DamagedGeometry> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Saving works, but restoring raises QFRangeException on every call, which is what makes the
    // stored entry unusable.
    QFObject* getGeometryState() override { return QFSTR("state"); }
    void setGeometryState(QFObject*) override { QFExceptionRaise(QFSTR("QFRangeException"), "no such state"); }
};

} // namespace

// The scroll actions move the visible part of a clip view's document by a third of its size
// (the names speak of the content); a view that is no clip view's document does not scroll.
TEST(QFViewTest, ScrollActionsMoveTheVisiblePartByAThird)
{
    struct Case {
        const char* action;
        float documentX, documentY;
        float dx, dy;
    };
    const Case cases[] = {
        { "QFScrollLeft", 0, 0, 99.9f, 0 },
        { "QFScrollRight", -300, 0, -99.9f, 0 },
        { "QFScrollUp", 0, 0, 0, 66.6f },
        { "QFScrollDown", 0, -200, 0, -66.6f },
        { "QFScrollRight", 0, 0, 0, 0 }, // already at the left edge
    };
    // The clip's stored position starts at 0, 0, so each case reads one step: 0.333 of 300 is 99.9
    // and of 200 is 66.6. A scroll right with the document at x 0 has nowhere to go and leaves 0.
    for (const Case& c : cases) {
        ClipView* clip = made<ClipView>();
        clip->setFrame(0, 0, 300, 200);
        QFView* document = viewAt(clip, { c.documentX, c.documentY, 1000, 1000 });
        // Checked first, so a case fails clearly if the document is not taken as a clip view's
        // document.
        ASSERT_TRUE(document->respondsToAction(QFSTR("QFZoomToViewSize")));
        document->performAction(QFAction::createWithName(QFString::createWithCString(c.action)));
        EXPECT_NEAR(clip->scrollPosition.x, c.dx, 0.01) << c.action;
        EXPECT_NEAR(clip->scrollPosition.y, c.dy, 0.01) << c.action;
    }

    ClipView* clip = made<ClipView>();
    clip->setFrame(0, 0, 300, 200);
    QFView* document = viewAt(clip, { 0, 0, 1000, 1000 });
    // The rectangle is 400 × 400 and the clip is only 300 × 200, so only its top-left corner is
    // brought into view, at 500, 600.
    EXPECT_TRUE(document->scrollRectToVisible({ 500, 600, 400, 400 }));
    EXPECT_NEAR(clip->scrollPosition.x, 500, 0.01) << "a larger rectangle shows its top-left corner";
    EXPECT_NEAR(clip->scrollPosition.y, 600, 0.01);
    QFView* inner = viewAt(document, { 0, 0, 10, 10 });
    EXPECT_TRUE(inner->scrollRectToVisible({ 500, 600, 10, 10 }));
    EXPECT_NEAR(clip->scrollPosition.x, 500, 0.01) << "only the clip view's document scrolls";

    // A second direct subview of the clip also responds to the zoom action, growing from 100 to
    // 141 as in the zoom test.
    QFView* zoomed = viewAt(clip, { 0, 0, 100, 100 });
    zoomed->performAction(QFAction::createWithName(QFSTR("QFZoomInVertically")));
    EXPECT_EQ(zoomed->getFrame().height, 141);
    EXPECT_FALSE(viewAt(nullptr, { 0, 0, 1, 1 })->respondsToAction(QFSTR("QFNoSuchAction")));
}

// Geometry goes into the preferences under the key; a stored state the view cannot take is
// logged and removed.
TEST(QFViewTest, GeometryInThePreferencesAndDamagedEntriesRemoved)
{
    char folder[] = "/tmp/fennic-view-geometry-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder, which is removed at the end.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // With no registry path and a file path in the temporary folder, the default preferences use
    // settings.xml there.
    QFPreferences::setRegistryPath(nullptr);
    QFPreferences::setFilePath(QFFilePath::createWithPosixPath(QFString::createWithCString((std::string(folder) + "/settings.xml").c_str())));
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    ASSERT_NE(preferences, nullptr);

    Splitter* split = made<Splitter>();
    split->setFrame(0, 0, 10, 42);
    split->setGeometryName(QFSTR("QFViewTestSplit"));
    split->saveGeometryToPreferences();
    // The entry under the geometry name is a dictionary, not the bare state.
    auto* stored = dynamic_cast<QFDictionary*>(preferences->getObjectForKey(QFSTR("QFViewTestSplit")));
    ASSERT_NE(stored, nullptr);
    split->setFrameSize(10, 7);
    split->restoreGeometryFromPreferences();
    EXPECT_EQ(split->getFrame().height, 42);

    DamagedGeometry* damaged = made<DamagedGeometry>();
    damaged->setGeometryName(QFSTR("QFViewTestDamaged"));
    damaged->saveGeometryToPreferences();
    ASSERT_NE(preferences->getObjectForKey(QFSTR("QFViewTestDamaged")), nullptr);
    // Restoring raises inside setGeometryState, yet the call returns normally and the entry is
    // gone.
    damaged->restoreGeometryFromPreferences();
    EXPECT_EQ(preferences->getObjectForKey(QFSTR("QFViewTestDamaged")), nullptr);
    // Clears the key this test stored before deleting the folder.
    preferences->setObjectForKey(nullptr, QFSTR("QFViewTestSplit"));
    std::filesystem::remove_all(folder);
}

// Dragging out of an autoscrolling clip view scrolls it towards the pointer; while the pointer
// rests there, moves at its place keep the drag going until the release.
TEST(QFViewTest, DraggingOutsideAnAutoscrollingClipViewScrollsUntilTheRelease)
{
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    display.addForeignWindow(0x01e00001, 0, { 100, 50, 400, 300 });
    struct Quiet : QFPlatformNativeWindowDelegate {
        bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent&) override { return true; }
    } delegate;
    // A 300 × 200 child at 0, 0 of the foreign window; its screen origin is read back and used to
    // aim the press.
    auto native = QFPlatformNativeWindow::createChild(display, 0x01e00001, { 0, 0, 300, 200 }, &delegate);
    int32_t originX = 0, originY = 0;
    ASSERT_TRUE(native->getScreenOrigin(&originX, &originY));
    // QFScopedRelease holds the root for the test's scope instead of the autorelease used
    // elsewhere.
    QFScopedRelease<QFRootView> root(QFNew<QFRootView>());
    root->setFrame(0, 0, 300, 200);
    root->setNativeWindow(native.get());
    ClipView* clip = made<ClipView>();
    clip->setFrame(50, 50, 100, 100);
    clip->autoscrolls = true;
    root->addSubview(clip);
    Tracker* document = made<Tracker>();
    document->setFrame(0, 0, 400, 400);
    clip->addSubview(document);

    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    // Runs once the tracking loop pumps: a motion to window 20, 30, which is -30, -20 in the
    // document because the clip sits at 50, 50.
    loop.post([&] { display.injectMotion(native->getId(), 20, 30, 0x100); }); // left of and above the clip view
    bool released = false;
    // Ends the drag 0.2 seconds later with a release at the same place; released being true shows
    // that dispatchEvent returned only after this timer fired.
    loop.addTimer(0.2, false, [&] {
        released = true;
        display.injectButton(native->getId(), false, 1, 20, 30, 0x100);
    });
    // The press at window 60, 60 lands in the clip at 50, 50 and so at 10, 10 in the document,
    // which takes the hit.
    root->dispatchEvent(QFEvent::createMouseEvent(QFMouseDownEvent, float(originX + 60), float(originY + 60), 1, 1, 0));
    EXPECT_TRUE(released);
    // At least the press, the first drag, a repeated drag at the resting place and the release;
    // more repeated drags may come while the timer waits.
    ASSERT_GE(document->calls.size(), 4u);
    EXPECT_EQ(document->calls.front(), "down 10,10 f0 c1");
    EXPECT_EQ(document->calls[1], "drag -30,-20 from 10,10 f0");
    EXPECT_EQ(document->calls[2], "drag -30,-20 from -30,-20 f0") << "a move at the resting place";
    EXPECT_EQ(document->calls.back(), "up -30,-20 f0");
    ASSERT_FALSE(clip->autoscrolled.empty());
    // The clip is asked to scroll towards the same -30, -20 that the drag reported.
    EXPECT_EQ(clip->autoscrolled.front().x, -30);
    EXPECT_EQ(clip->autoscrolled.front().y, -20);
    // Detaches the native window from the root before destroying it, then pumps once so anything
    // queued by the close runs while display still exists.
    root->setNativeWindow(nullptr);
    native.reset();
    loop.pump(loop.now());
}

} // namespace FENNIC_TEST_UNIT
