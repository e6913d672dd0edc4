/*
 * Exercises scroll view tiling, auxiliary views, border and validation flags, and binary
 * archiving, using one 300 by 200 scroll view around a 1000 by 1000 document. Each test changes
 * scroller, ruler or border settings and reads back the frames of the clip view, scrollers and
 * extra views, printed as text so a mismatch shows all four numbers. The archive test also
 * round-trips the view and then feeds the unarchiver every single-byte corruption of the archive.
 */
#include "QFUserInterface/Views/QFScrollView.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Controls/QFButton.h"
#include "QFUserInterface/Controls/QFScroller.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Views/QFClipView.h"
#include "QFUserInterface/Views/QFRulerView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Each coordinate is truncated to an integer and the rectangle printed as "x,y wxh".
std::string scrollTestText(QFRect r)
{
    return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + "x"
        + std::to_string(int(r.height));
}

class QFScrollViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        appearance = QFNew<QFAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
        scroll = QFNew<QFScrollView>();
        scroll->setFrame(0, 0, 300, 200);
        document = QFAutorelease(QFNew<QFView>());
        document->setFrame(0, 0, 1000, 1000);
        scroll->setDocumentView(document);
    }
    void TearDown() override
    {
        QFRelease(scroll);
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
    }

    QFAppearance* appearance = nullptr;
    QFScrollView* scroll = nullptr;
    QFView* document = nullptr;
};

} // namespace

// Scrollers take their thickness from the edges; the resize grip's corner is kept free on request.
TEST_F(QFScrollViewTest, TilingPlacesScrollersAndTheClipView)
{
    struct Case {
        bool horizontal, vertical, keepsSpace;
        const char* hScroller;
        const char* vScroller;
        const char* clip;
    };
    // Scrollers are 16 pixels thick: with both, each stops short of the corner at 284 or 184; with
    // one, keepsSpace still cuts 16 from its length for the resize button while the clip view
    // takes the full other side.
    const Case cases[] = {
        { true, true, false, "0,184 284x16", "284,0 16x200", "0,0 284x184" },
        { true, false, true, "0,184 284x16", "", "0,0 300x184" },
        { false, true, true, "", "284,0 16x184", "0,0 284x200" },
        { false, false, false, "", "", "0,0 300x200" },
    };
    for (const Case& c : cases) {
        scroll->setKeepsSpaceForWindowResizeButton(c.keepsSpace);
        scroll->setHasHorizontalScroller(c.horizontal);
        scroll->setHasVerticalScroller(c.vertical);
        if (c.horizontal) {
            EXPECT_EQ(scrollTestText(scroll->getHorizontalScroller()->getFrame()), c.hScroller);
        }
        if (c.vertical) {
            EXPECT_EQ(scrollTestText(scroll->getVerticalScroller()->getFrame()), c.vScroller);
        }
        EXPECT_EQ(scrollTestText(scroll->getClipView()->getEnclosingFrame()), c.clip);
        EXPECT_EQ(scrollTestText(scroll->getClipView()->getFrame()), c.clip);
        // Both scrollers are removed so the next case starts from a bare clip view.
        scroll->setHasHorizontalScroller(false);
        scroll->setHasVerticalScroller(false);
    }

    // A scroller that is no subview takes no room, but it still serves the clip view.
    QFScroller* outside = QFAutorelease(QFNew<QFScroller>());
    // This scroller is not added as a subview, so tiling leaves the clip view the whole 300 by
    // 200.
    scroll->setVerticalScroller(outside);
    EXPECT_EQ(scrollTestText(scroll->getClipView()->getFrame()), "0,0 300x200");
    EXPECT_EQ(outside->getResponder(), scroll->getClipView());
    // A 1000-pixel document in a 200-pixel clip view scrolls over 800 pixels, so y 400 gives 400 /
    // 800 = 0.5.
    scroll->getClipView()->scrollToPointAndUpdateScrollers(0, 400);
    EXPECT_FLOAT_EQ(outside->getFloatValue(), 0.5f);
}

// Auxiliary views show while the scroller keeps more than 45 pixels beside them; the corner
// view shows only with both rulers.
TEST_F(QFScrollViewTest, AuxiliaryViewsNeedRoom)
{
    scroll->setHasHorizontalScroller(true);
    scroll->addZoomButtons();
    QFView* zoom = scroll->getHorizontalRightAuxiliaryView();
    ASSERT_NE(zoom, nullptr);
    // The 32-pixel zoom buttons take the right end of the scroller strip, shortening the scroller
    // from 300 to 268.
    EXPECT_EQ(scrollTestText(zoom->getFrame()), "268,184 32x16");
    EXPECT_EQ(scrollTestText(scroll->getHorizontalScroller()->getFrame()), "0,184 268x16");
    auto* zoomIn = dynamic_cast<QFButton*>(zoom->getSubviews()->getObjectAtIndex(0));
    ASSERT_NE(zoomIn, nullptr);
    EXPECT_STREQ(zoomIn->getActionName()->getCString(), "QFZoomInHorizontally");
    EXPECT_EQ(zoomIn->getResponder(), scroll->getClipView());
    EXPECT_EQ(zoomIn->getImage(), QFScrollView::getZoomInImage());
    EXPECT_EQ(QFScrollView::getZoomInImage()->getSize().width, 10) << "the drawn stand-in";
    // The click's action reaches the document through the clip view, widening it from 1000 to
    // 1414.
    zoomIn->performClick();
    EXPECT_EQ(document->getFrame().width, 1414) << "the zoom reaches the document";

    // At width 70 the scroller would keep 70 − 32 = 38 pixels, below 45, so the buttons move to a
    // negative x and the scroller takes the whole width.
    scroll->setFrameSize(70, 200);
    EXPECT_LT(zoom->getFrame().x, 0) << "out of sight";
    EXPECT_EQ(scrollTestText(scroll->getHorizontalScroller()->getFrame()), "0,184 70x16");

    QFView* corner = QFAutorelease(QFNew<QFView>());
    corner->setFrame(0, 0, 20, 20);
    scroll->setFrameSize(300, 200);
    // Without rulers the corner view is parked at a negative x.
    scroll->setRulerAuxiliaryView(corner);
    EXPECT_LT(corner->getFrame().x, 0);
    scroll->setHorizontalRulerView(QFAutorelease(QFNew<QFRulerView>()));
    scroll->setVerticalRulerView(QFAutorelease(QFNew<QFRulerView>()));
    EXPECT_EQ(scrollTestText(corner->getFrame()), "0,0 15x15");
    // The rulers take 15 pixels on the top and left; the clip view keeps 300 − 15 = 285 by 200 −
    // 16 − 15 = 169, the 16 being the horizontal scroller.
    EXPECT_EQ(scrollTestText(scroll->getClipView()->getFrame()), "15,15 285x169");
    scroll->setVerticalRulerView(nullptr);
    EXPECT_LT(corner->getFrame().x, 0);
}

// Border flags and the validation badge change only what they must.
TEST_F(QFScrollViewTest, BorderAndValidationFlags)
{
    scroll->setBorderStyle(5);
    scroll->setHasBorder(true);
    EXPECT_EQ(scroll->getBorderStyle(), 5);
    EXPECT_EQ(scrollTestText(scroll->getClipView()->getFrame()), "1,1 298x198");
    scroll->setHasBorder(false);
    scroll->setHasBorder(true);
    // Turning the border off and on again does not bring back style 5; it answers style 2.
    EXPECT_EQ(scroll->getBorderStyle(), 2);

    QFView* error = QFAutorelease(QFNew<QFView>());
    scroll->setShowsValidationError(true, error);
    EXPECT_EQ(scroll->getValidationError(), error);
    // The error view changes only when the flag does, so repeating true with null keeps the old
    // one.
    scroll->setShowsValidationError(true, nullptr);
    EXPECT_EQ(scroll->getValidationError(), error) << "an unchanged flag keeps the error";
}

// The parts travel through binary archives after the view's fields; damaged archives fail or
// answer a scroll view that still lays out.
TEST_F(QFScrollViewTest, PartsTravelThroughBinaryArchives)
{
    scroll->setHasHorizontalScroller(true);
    scroll->setHasVerticalScroller(true);
    scroll->setBorderStyle(2);
    scroll->setKeepsSpaceForWindowResizeButton(true);
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(scroll);
    ASSERT_NE(data, nullptr);
    auto* read = dynamic_cast<QFScrollView*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getBorderStyle(), 2);
    EXPECT_TRUE(read->keepsSpaceForWindowResizeButton());
    ASSERT_NE(read->getClipView(), nullptr);
    EXPECT_EQ(read->getClipView()->getSuperview(), read);
    ASSERT_NE(read->getVerticalScroller(), nullptr);
    // With the one-pixel border and the horizontal scroller: 300 − 1 − 16 = 283 across and 200 − 2
    // − 16 = 182 high.
    EXPECT_EQ(scrollTestText(read->getVerticalScroller()->getFrame()), "283,1 16x182");
    EXPECT_TRUE(read->hasHorizontalScroller());

    data->lockBytes();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> copy(bytes, bytes + data->getLength());
    data->unlockBytes();
    for (size_t i = 0; i < copy.size(); i++) {
        std::vector<uint8_t> damaged = copy;
        // Each pass flips bits in exactly one byte, so every position of the archive is damaged
        // once.
        damaged[i] ^= 0x5a;
        QFData* bad = QFData::createWithBytes(damaged.data(), static_cast<int32_t>(damaged.size()));
        // The unarchiver may throw, which the empty handler absorbs, or answer an object; a
        // returned scroll view must still lay out at a new size.
        QFGuard(
            [&] {
                if (auto* view = dynamic_cast<QFScrollView*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(bad)))
                    view->setFrameSize(400, 300);
            },
            [](QFException*) {});
    }
}

} // namespace FENNIC_TEST_UNIT
