#include "QFUserInterface/Views/QFView.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <class T>
T* made()
{
    return QFAutorelease(QFNew<T>());
}

QFView* viewAt(QFView* superview, QFRect frame, int32_t mask = 0)
{
    QFView* view = made<QFView>();
    view->setFrame(frame);
    view->setAutoresizingMask(mask);
    if (superview)
        superview->addSubview(view);
    return view;
}

void expectFrame(QFView* view, QFRect expected, const char* what)
{
    QFRect f = view->getFrame();
    EXPECT_TRUE(QFEqualRects(f, expected)) << what << ": " << f.x << ", " << f.y << ", " << f.width << ", " << f.height;
}

// Records what reaches it, so tests see which steps a frame change took.
class Recorder : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFViewTestRecorder", "QFView", &QFMakeBare<Recorder> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    void frameDidChange() override
    {
        frameChanges++;
        QFView::frameDidChange();
    }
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
};

class ModuleView : public QFView {
public:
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
    for (const Case& c : cases) {
        QFView* superview = viewAt(nullptr, { 0, 0, 200, 100 });
        superview->setAutoresizesSubviews(true);
        QFView* subview = viewAt(superview, { 10, 20, 50, 30 }, c.mask);
        superview->setFrameSize(300, 150);
        expectFrame(subview, c.expected, ("mask " + std::to_string(c.mask)).c_str());
    }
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
    superview->frameChanges = 0;
    subview->frameChanges = 0;

    superview->setFrame(0, 0, 200, 100);
    EXPECT_EQ(superview->frameChanges, 0);
    EXPECT_TRUE(subview->resizes.empty());

    superview->setFrame(30, 40, 200, 100);
    EXPECT_EQ(superview->frameChanges, 1);
    EXPECT_EQ(subview->frameChanges, 1); // heard through the superview
    ASSERT_EQ(subview->resizes.size(), 1u);
    EXPECT_TRUE(QFEqualRects(subview->resizes[0], { 200, 100, 200, 100 }));
    expectFrame(subview, { 10, 10, 50, 50 }, "after a move");

    superview->moveOutOfSight();
    expectFrame(superview, { -400, -200, 200, 100 }, "out of sight");
}

TEST(QFViewTest, TheTreeKeepsItsOrderAndRefusesADuplicate)
{
    QFView* top = viewAt(nullptr, { 0, 0, 100, 100 });
    QFView* a = viewAt(top, { 0, 0, 10, 10 });
    QFView* b = viewAt(top, { 0, 0, 10, 10 });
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
    for (const Case& c : cases) {
        QFView* added = made<QFView>();
        top->addSubviewPositioned(added, c.place, a);
        QFView* views[] { a, b, added };
        QFList* subviews = top->getSubviews();
        ASSERT_EQ(subviews->getCount(), 3) << "place " << c.place;
        for (int32_t i = 0; i < 3; i++)
            EXPECT_EQ(subviews->getObjectAtIndex(i), views[c.order[i]]) << "place " << c.place << " index " << i;
        EXPECT_EQ(added->getSuperview(), top);
        added->removeFromSuperview();
        EXPECT_EQ(added->getSuperview(), nullptr);
    }

    a->moveToFront();
    EXPECT_EQ(top->getSubviews()->getLastObject(), a);
    a->moveToBack();
    EXPECT_EQ(top->getSubviews()->getObjectAtIndex(0), a);
    EXPECT_TRUE(top->isAncestorOf(a));
    EXPECT_TRUE(top->isAncestorOf(top));
    EXPECT_FALSE(a->isAncestorOf(top));

    QFView* other = viewAt(nullptr, { 0, 0, 50, 50 });
    top->moveSubviewsToView(other);
    EXPECT_EQ(top->getSubviews()->getCount(), 0);
    EXPECT_EQ(other->getSubviews()->getObjectAtIndex(0), a);
    EXPECT_EQ(b->getSuperview(), other);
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
    for (const Case& c : cases) {
        QFView* container = viewAt(nullptr, { 0, 0, 100, 100 });
        container->setAutoresizesSubviews(true); // switched off while resizeByDelta moves the views
        QFView* subview = viewAt(container, c.subview);
        QFView* neighbour = viewAt(container, c.neighbour, c.neighbourMask);
        subview->setAutoresizesSuperview(true);
        subview->setFrameSize(c.newSize.width, c.newSize.height);
        EXPECT_EQ(subview->getFrame().width, c.newSize.width) << c.what;
        EXPECT_EQ(subview->getFrame().height, c.newSize.height) << c.what;
        expectFrame(neighbour, c.expectedNeighbour, c.what);
        EXPECT_EQ(container->getFrame().width, c.expectedContainer.width) << c.what;
        EXPECT_EQ(container->getFrame().height, c.expectedContainer.height) << c.what;
        EXPECT_TRUE(container->autoresizesSubviews()) << c.what;
    }
}

TEST(QFViewTest, AConflictingNeighbourRaisesAGeometryExceptionNamingItAndCanResizeSubviewSaysSoFirst)
{
    QFView* container = viewAt(nullptr, { 0, 0, 100, 100 });
    QFView* subview = viewAt(container, { 0, 0, 50, 40 });
    QFView* rigid = viewAt(container, { 50, 0, 50, 40 });
    EXPECT_FALSE(subview->canResizeTo(0, 10));
    EXPECT_TRUE(subview->canResizeTo(0, 0));
    std::string name = raisedExceptionName([&] { container->resizeByDelta(subview, 0, 10, subview); });
    std::string reason = raisedExceptionReason([&] { container->resizeByDelta(subview, 0, 10, subview); });
    EXPECT_EQ(name, "QFViewGeometryException");
    std::string rigidText = rigid->getObjectDescription()->getCString();
    EXPECT_NE(reason.find("is not able to resize"), std::string::npos) << reason;
    EXPECT_NE(reason.find("conflicting views: (" + rigidText + ")"), std::string::npos) << reason;
    expectFrame(rigid, { 50, 0, 50, 40 }, "the conflicting view");
    EXPECT_EQ(container->getFrame().height, 100);

    rigid->setAutoresizingMask(QFViewFlexibleHeight);
    EXPECT_TRUE(subview->canResizeTo(0, 10));
    EXPECT_TRUE(subview->canResizeTo(10, 0)); // beside, not across the width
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
    QFPoint up = inner->convertPointToView({ 1, 1 }, outer);
    EXPECT_TRUE(QFEqualSizes(up, QFPoint { 4, 5 }));
    QFPoint across = inner->convertPointToView({ 1, 1 }, side);
    EXPECT_TRUE(QFEqualSizes(across, QFPoint { 14 - 100, 25 }));
    QFPoint back = inner->convertPointFromView(across, side);
    EXPECT_TRUE(QFEqualSizes(back, QFPoint { 1, 1 }));
    // Without a root view the outermost origin counts too.
    QFPoint top0 = inner->convertPointToRootView({ 0, 0 });
    EXPECT_TRUE(QFEqualSizes(top0, QFPoint { 18, 29 }));
    EXPECT_TRUE(QFEqualSizes(inner->convertPointFromRootView(top0), QFPoint { 0, 0 }));
}

TEST(QFViewTest, ZoomWorksOnlyInsideAClipViewByTheFixedFactor)
{
    QFView* clip = made<ClipView>();
    clip->setFrame(0, 0, 300, 300);
    QFView* document = viewAt(clip, { 0, 0, 100, 100 });
    document->zoomInVertically();
    expectFrame(document, { 0, 0, 100, 141 }, "zoomed in vertically");
    document->zoomOutHorizontally();
    expectFrame(document, { 0, 0, 70, 141 }, "zoomed out horizontally");
    document->zoomOut();
    expectFrame(document, { 0, 0, 49, 99 }, "zoomed out");

    QFView* loose = viewAt(viewAt(nullptr, { 0, 0, 300, 300 }), { 0, 0, 100, 100 });
    loose->zoomIn();
    expectFrame(loose, { 0, 0, 100, 100 }, "outside a clip view");
}

TEST(QFViewTest, TheGeometryKeyJoinsTheModuleViewsName)
{
    QFView* module = made<ModuleView>();
    QFView* split = viewAt(viewAt(module, { 0, 0, 10, 10 }), { 0, 0, 5, 5 });
    EXPECT_EQ(split->getGeometryKey(), nullptr);
    split->setGeometryName(QFSTR("Split"));
    EXPECT_STREQ(split->getGeometryKey()->getCString(), "Split");
    module->setGeometryName(QFSTR("Editor"));
    EXPECT_STREQ(split->getGeometryKey()->getCString(), "Editor.Split");
}

TEST(QFViewTest, SizeToFitSubviewsTakesTheirUnionWithTheMargins)
{
    QFView* box = viewAt(nullptr, { 0, 0, 500, 500 });
    QFView* a = viewAt(box, { 20, 30, 10, 10 });
    QFView* b = viewAt(box, { 50, 35, 20, 40 }, QFViewFlexibleWidth);
    box->setAutoresizesSubviews(true);
    box->sizeToFitSubviewsWithMargin(2, 3);
    expectFrame(box, { 0, 0, 54, 51 }, "the box");
    expectFrame(a, { 2, 3, 10, 10 }, "a");
    expectFrame(b, { 32, 8, 20, 40 }, "b keeps its width");
    EXPECT_TRUE(box->autoresizesSubviews());
}

TEST(QFViewTest, ATreeTravelsThroughBinaryArchivesAndDamagedOnesFailCleanly)
{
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
    EXPECT_EQ(readChild->getSuperview(), read);
    expectFrame(readChild, { 10, 20, 30, 40 }, "child");
    EXPECT_EQ(readChild->getAutoresizingMask(), QFViewFlexibleWidth | QFViewFlexibleTopMargin);
    EXPECT_STREQ(readChild->getToolTip()->getCString(), "Cut-off");
    EXPECT_EQ(readChild->getToolTipLocation(), 2);
    EXPECT_TRUE(readChild->acceptsFirstMouse());

    // Every single damaged byte: the read fails or answers a tree, and never crashes.
    data->lockBytes();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> copy(bytes, bytes + data->getLength());
    data->unlockBytes();
    for (size_t i = 0; i < copy.size(); i++) {
        std::vector<uint8_t> damaged = copy;
        damaged[i] ^= 0x5a;
        QFData* bad = QFData::createWithBytes(damaged.data(), static_cast<int32_t>(damaged.size()));
        QFGuard([&] {
            if (auto* tree = dynamic_cast<QFView*>(made<QFUnarchiver>()->getRootObjectForData(bad)))
                tree->setFrameSize(400, 400);
        },
            [](QFException*) {});
    }
}
