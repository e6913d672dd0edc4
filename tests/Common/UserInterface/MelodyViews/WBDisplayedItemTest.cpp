// Displayed items tell the representations that show them what changed; marking never draws.
#include "Common/UserInterface/MelodyViews/WBDisplayedItem.h"

#include "Common/Model/Notes/TRNote.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFFoundation/Containers/QFList.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

/** An item shown by a parent representation with one child, and by a lone representation. */
class WBDisplayedItemTest : public testing::Test {
protected:
    // The item gets two representations. parent is of the time-handle type and carries child,
    // which has no item and type 7. lone is of the score type and sits under owner, which has no
    // item.
    void SetUp() override
    {
        item = QFNew<TRNote>();
        parent = QFNew<WBDisplayRep>()->initWithItem(item, TRNote::kTimeHandleRepType);
        child = QFNew<WBDisplayRep>()->initWithItem(nullptr, 7);
        parent->addChildRep(child);
        lone = QFNew<WBDisplayRep>()->initWithItem(item, TRNote::kScoreRepType);
        owner = QFNew<WBDisplayRep>();
        // owner counts the reports that reach it from its child lone, as read by
        // getChildReportCount.
        owner->addChildRep(lone);
    }
    void TearDown() override
    {
        QFRelease(parent);
        QFRelease(child);
        QFRelease(lone);
        QFRelease(owner);
        QFRelease(item);
    }

    TRNote* item = nullptr;
    WBDisplayRep* parent = nullptr;
    WBDisplayRep* child = nullptr;
    WBDisplayRep* lone = nullptr;
    WBDisplayRep* owner = nullptr;
};

} // namespace

// A bare WBDisplayedItem has kind 0 and no representations, so every mark and sync call runs over
// an empty list.
TEST(WBDisplayedItemWithoutReps, AnItemShownByNoViewAcceptsEveryMark)
{
    QFScopedRelease<WBDisplayedItem> item(QFNew<WBDisplayedItem>());
    EXPECT_EQ(item->getItemKind(), 0);
    item->invalidateReps(1);
    item->invalidateRepsAndChildren(2);
    item->invalidateLeafReps();
    item->syncRepChildren();
    EXPECT_EQ(item->getReps()->getCount(), 0);
}

TEST_F(WBDisplayedItemTest, MarksReachTheRepresentationsAndTheirChildrenAsAsked)
{
    ASSERT_EQ(item->getReps()->getCount(), 2);
    // Only the item's own representations are marked; child keeps 0, and owner hears once from
    // lone.
    item->invalidateReps(1);
    EXPECT_EQ(parent->getChangeBits(), 1);
    EXPECT_EQ(lone->getChangeBits(), 1);
    EXPECT_EQ(child->getChangeBits(), 0);
    EXPECT_EQ(owner->getChildReportCount(), 1);
    item->invalidateRepsAndChildren(2);
    // Bits accumulate: 1 from the first mark, then 2, gives 1 | 2 = 3 on parent. child, marked now
    // for the first time, holds just 2.
    EXPECT_EQ(parent->getChangeBits(), 3);
    EXPECT_EQ(child->getChangeBits(), 2);
    // Only representations without children take all bits.
    item->invalidateLeafReps();
    // -1 has every bit set. lone has no children and takes them all; parent, with child, keeps its
    // 3.
    EXPECT_EQ(lone->getChangeBits(), -1);
    EXPECT_EQ(parent->getChangeBits(), 3);
    item->syncRepChildren();
    // From 1 the owner's count reaches 4 over the three calls since, so lone keeps reporting as it
    // is marked and synced.
    EXPECT_EQ(owner->getChildReportCount(), 4);
}

TEST_F(WBDisplayedItemTest, NotesMarkOnlyTheRepresentationsOfTheirTypes)
{
    // The time-handle mark reaches only parent, with every bit; lone, of the score type, keeps 0.
    item->invalidateTimeHandleReps();
    EXPECT_EQ(parent->getChangeBits(), -1);
    EXPECT_EQ(lone->getChangeBits(), 0);
    item->invalidateScoreReps();
    EXPECT_EQ(lone->getChangeBits(), -1);
    // One report only: owner heard from lone just for the score mark.
    EXPECT_EQ(owner->getChildReportCount(), 1);
}

TEST_F(WBDisplayedItemTest, ReleasingTheItemDetachesEveryRepresentation)
{
    item->setCurrentRep(lone);
    EXPECT_EQ(item->getCurrentRep(), lone);
    // After this release, each representation has lost its item and been taken from its parent,
    // and parent has let go of child too.
    QFRelease(item);
    EXPECT_EQ(parent->getItem(), nullptr);
    EXPECT_EQ(lone->getItem(), nullptr);
    EXPECT_EQ(lone->getParent(), nullptr);
    EXPECT_EQ(owner->getChildReps()->getCount(), 0);
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(parent->getChildReps()->getCount(), 0);
}

} // namespace FENNIC_TEST_UNIT
