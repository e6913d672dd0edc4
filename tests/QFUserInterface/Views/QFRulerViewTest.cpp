/*
 * Checks ruler views and box views with a fixture in which a clip view, holding a 185 by 400
 * document, sits in a 300 by 300 panel with a horizontal and a vertical ruler. Both rulers are
 * installed before the clip view gets its enclosing frame, so the layout that places the ruler
 * clip views already knows both. Tests read frames, the role a ruler takes from its installation,
 * pixels drawn into a context sheet, and the panel's invalid rectangles.
 */
#include "QFUserInterface/Views/QFRulerView.h"

#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Views/QFBoxView.h"
#include "QFUserInterface/Views/QFClipView.h"
#include "QFUserInterface/Views/QFScrollView.h"
#include "Graphics/QFGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Pixel value expected where ticks and the base line are drawn; pixels are compared against it
// exactly.
constexpr uint32_t kRulerTestBlack = 0xFF000000u;

// A document clip view in a panel, with a horizontal and a vertical ruler installed.
class QFRulerViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The appearance becomes current before any view is created; TearDown clears it only after
        // the panel is released.
        appearance = QFNew<QFAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
        panel = QFNew<QFView>();
        panel->setFrame(0, 0, 300, 300);
        clip = QFAutorelease(QFNew<QFClipView>());
        QFView* document = QFAutorelease(QFNew<QFView>());
        document->setFrame(0, 0, 185, 400);
        clip->setDocumentView(document);
        horizontal = QFAutorelease(QFNew<QFRulerView>());
        vertical = QFAutorelease(QFNew<QFRulerView>());
        clip->setHorizontalRulerView(horizontal);
        clip->setVerticalRulerView(vertical);
        panel->addSubview(clip);
        // The 200 by 215 enclosing frame gives up a 15-pixel ruler strip on the top and left
        // edges, leaving the clip view 185 by 200 at 15,15.
        clip->setEnclosingFrame(0, 0, 200, 215);
    }
    void TearDown() override
    {
        QFRelease(panel);
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
    }

    QFAppearance* appearance = nullptr;
    QFView* panel = nullptr;
    QFClipView* clip = nullptr;
    QFRulerView* horizontal = nullptr;
    QFRulerView* vertical = nullptr;
};

} // namespace

// A ruler knows its role only from where it is installed.
TEST_F(QFRulerViewTest, TheRoleFollowsFromTheInstallation)
{
    QFRulerView* fresh = QFAutorelease(QFNew<QFRulerView>());
    EXPECT_TRUE(QFEqualRects(fresh->getFrame(), { 0, 0, 15, 15 }));
    EXPECT_EQ(fresh->getClipView(), nullptr);
    EXPECT_EQ(fresh->getClientView(), nullptr);
    // An uninstalled ruler has no role, so asking for one raises an assertion instead of answering
    // false.
    EXPECT_EQ(raisedExceptionName([&] { fresh->isHorizontalRuler(); }), "QFAssertionException");

    EXPECT_TRUE(horizontal->isHorizontalRuler());
    EXPECT_FALSE(horizontal->isVerticalRuler());
    EXPECT_TRUE(vertical->isVerticalRuler());
    EXPECT_EQ(vertical->getClientView(), clip->getDocumentView());
    // The horizontal ruler strip spans the clip view's 185-pixel width from x 15; the vertical one
    // spans its 200-pixel height from y 15.
    EXPECT_TRUE(QFEqualRects(clip->getHorizontalRulerClipView()->getFrame(), { 15, 0, 185, 15 }));
    EXPECT_TRUE(QFEqualRects(clip->getVerticalRulerClipView()->getFrame(), { 0, 15, 15, 200 }));
    EXPECT_TRUE(QFEqualRects(clip->getFrame(), { 15, 15, 185, 200 }));

    QFScrollView* scroll = QFAutorelease(QFNew<QFScrollView>());
    QFView* scrolled = QFAutorelease(QFNew<QFView>());
    scrolled->setFrame(0, 0, 500, 500);
    scroll->setDocumentView(scrolled);
    QFRulerView* scrollRuler = QFAutorelease(QFNew<QFRulerView>());
    scroll->setHorizontalRulerView(scrollRuler);
    EXPECT_EQ(scrollRuler->getClientView(), scrolled);
}

// The placeholder: grey, a base line two pixels above the edge, 21 ticks from −1 to the far edge.
TEST_F(QFRulerViewTest, ThePlaceholderDrawsTwentyOneTicks)
{
    horizontal->setFrameSize(200, 15);
    QFContextSheet sheet(200, 15);
    horizontal->drawRect(horizontal->getBounds());
    std::vector<int32_t> ticks;
    // Row 10 crosses only the ticks, so each black pixel there marks one tick: at spacing 10
    // starting from −1 they fall on 9, 19 … 199, twenty inside the width.
    for (int32_t x = 0; x < 200; x++) {
        if (sheet.pixel(x, 10) == kRulerTestBlack)
            ticks.push_back(x);
    }
    std::vector<int32_t> expected;
    for (int32_t x = 9; x < 200; x += 10)
        expected.push_back(x);
    EXPECT_EQ(ticks, expected) << "the tick at −1 lies outside";
    EXPECT_EQ(sheet.pixel(3, 13), kRulerTestBlack) << "base line";
    EXPECT_EQ(sheet.pixel(3, 5), 0xFF545454u) << "grey ground";

    // No length, no spacing: no ticks, and the drawing ends.
    horizontal->setFrameSize(0, 15);
    // With zero width there is no spacing; this call passes as long as it returns.
    horizontal->drawRect(horizontal->getBounds());
}

// The box view: its border style decides the content rectangle; equal titles change nothing.
TEST_F(QFRulerViewTest, BoxViewsFrameTheirContent)
{
    QFBoxView* box = QFAutorelease(QFNew<QFBoxView>());
    EXPECT_EQ(box->getBorderStyle(), 3);
    EXPECT_EQ(box->getTitle(), nullptr);
    EXPECT_TRUE(box->localizesTitle());
    // Style 3 insets one pixel per side, so 10,10 50x40 becomes 11,11 48x38.
    EXPECT_TRUE(QFEqualRects(box->getContentRectForFrame({ 10, 10, 50, 40 }), { 11, 11, 48, 38 }));
    box->setBorderStyle(9);
    EXPECT_TRUE(QFEqualRects(box->getContentRectForFrame({ 10, 10, 50, 40 }), { 10, 10, 50, 40 }));

    box->setFrame(0, 0, 50, 40);
    panel->addSubview(box);
    box->setTitle(QFSTR("Group"));
    // Clearing the invalid rectangles leaves only what the next setTitle adds to be counted.
    panel->getInvalidRects()->setCount(0);
    box->setTitle(QFString::createWithCString("Group"));
    EXPECT_EQ(panel->getInvalidRects()->getCount(), 0) << "an equal title";
    box->setTitle(QFSTR("Other"));
    EXPECT_GT(panel->getInvalidRects()->getCount(), 0);
    box->localize(nullptr, nullptr);
    EXPECT_STREQ(box->getTitle()->getCString(), "Other") << "no translation";

    // A clip view's box sits below it and takes the border from the layout.
    clip->setHasBoxView(true);
    QFBoxView* frame = clip->getBoxView();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getSuperview(), panel);
    // Two extra pixels make room for the one-pixel box border, so 1 + 15 puts the clip view at
    // 16,16 with its size unchanged.
    clip->setEnclosingFrame(0, 0, 202, 217);
    EXPECT_TRUE(QFEqualRects(frame->getFrame(), { 0, 0, 202, 217 }));
    EXPECT_TRUE(QFEqualRects(clip->getFrame(), { 16, 16, 185, 200 }));
}

} // namespace FENNIC_TEST_UNIT
