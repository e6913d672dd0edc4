/*
 * Drives a drop target over a root view holding two recording views. It checks which view each
 * platform drag call reaches, what operation mask and point that view sees, and which drop effect
 * goes back to the platform. DropTestData supplies the platform's drag data; the target offers it
 * on the drag pasteboard from entry until the drag exits or drops. Every view appends to one
 * shared trace, so a test can compare the whole sequence of calls across views in order. A last
 * test checks that a root view embedded in a foreign host window gets a native window with a drop
 * target.
 */
#include "QFUserInterface/Native/QFDropTarget.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Application/QFDraggingInfo.h"
#include "QFUserInterface/Application/QFPasteboard.h"
#include "QFUserInterface/Native/QFClipboardFormats.h"
#include "QFUserInterface/Native/QFWindowsDataObject.h"
#include "QFUserInterface/Views/QFAtomicRootView.h"
#include "QFUserInterface/Views/QFRootView.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Shared by every DropTestView so calls to different views interleave in one list; SetUp clears
// it, and a test clears it again between phases.
std::vector<std::string> gDropTrace;

// A view that records the dragging operations it hears and answers as it is told.
class DropTestView : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        // The static record and slot are shared by every instance of the view, registered with
        // QFView as its parent class.
        static constexpr QFClassRecord kRecord { "QFDropTargetTestView", "QFView", &QFMakeBare<DropTestView> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Returns the operation the test stored in answer, which the target converts back into a drop
    // effect for the platform.
    int32_t draggingEntered(QFDraggingInfo* info) override
    {
        record("entered", info);
        return answer;
    }
    int32_t draggingUpdated(QFDraggingInfo* info) override
    {
        record("updated", info);
        return answer;
    }
    void draggingExited(QFDraggingInfo* info) override { record("exited", info); }
    bool prepareForDragOperation(QFDraggingInfo* info) override
    {
        record("prepare", info);
        return prepares;
    }
    bool performDragOperation(QFDraggingInfo* info) override
    {
        record("perform", info);
        // Reads CF_TEXT from the data object offered on the drag pasteboard at the time of the
        // drop, so a test sees the drag data's contents as they stand then.
        QFData* text = QFReadPasteboardData(info->getDraggingPasteboard()->getOfferedDataObject(), QFSTR("CF_TEXT"));
        // Keeps the bytes with their full length, including a trailing zero byte; "(none)" marks a
        // drop that offered no CF_TEXT.
        dropped = text ? std::string(static_cast<const char*>(text->bytes()), size_t(text->getLength())) : "(none)";
        return true;
    }
    void concludeDragOperation(QFDraggingInfo* info) override { record("conclude", info); }

    void record(const char* what, QFDraggingInfo* info)
    {
        const QFPoint at = info->getDraggingLocation();
        // Each entry is name, call, source operation mask and point, e.g. "left entered 4 @10,20"
        // for effects 3 offered at 10,20.
        gDropTrace.push_back(name + " " + what + " " + std::to_string(info->getDraggingSourceOperationMask()) + " @"
            + std::to_string(int(at.x)) + "," + std::to_string(int(at.y)));
    }

    std::string name;
    // Operation returned by entered and updated; 0 declines the drag.
    int32_t answer = 0;
    // What prepareForDragOperation returns; false stops the drop before perform.
    bool prepares = true;
    std::string dropped;
};

class DropTestData : public QFPlatformDragData {
public:
    std::vector<uint32_t> getFormats() override
    {
        std::vector<uint32_t> formats;
        // The map is ordered, so formats come out in ascending number.
        for (const auto& [format, bytes] : contents)
            formats.push_back(format);
        return formats;
    }
    std::optional<std::string> read(uint32_t format) override
    {
        auto found = contents.find(format);
        // An absent format yields nullopt rather than an empty string.
        return found == contents.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::map<uint32_t, std::string> contents;
};

class QFDropTargetTest : public testing::Test {
protected:
    void SetUp() override
    {
        gDropTrace.clear();
        // The root is made without autorelease and released in TearDown, while the two subviews
        // are autoreleased.
        root = QFNew<QFRootView>();
        root->setFrame(0, 0, 200, 100);
        left = QFAutorelease(QFNew<DropTestView>());
        left->name = "left";
        left->setFrame(0, 0, 100, 100);
        right = QFAutorelease(QFNew<DropTestView>());
        right->name = "right";
        // The frames split the root's 200-point width: left covers x 0 to 100, right covers 100 to
        // 160, and x 160 to 200 lands on the root alone.
        right->setFrame(100, 0, 60, 100);
        root->addSubview(left);
        root->addSubview(right);
        // Format 1 is CF_TEXT; the length 6 keeps the terminating zero byte.
        data.contents[1] = std::string("sound", 6);
    }
    void TearDown() override { QFRelease(root); }

    // Builds a platform drag event at a point with the offered effects; data points at the
    // fixture's member, so contents changed mid-drag are seen by later calls.
    QFPlatformDragInfo at(int32_t x, int32_t y, uint32_t effects)
    {
        QFPlatformDragInfo info;
        info.x = x;
        info.y = y;
        info.effects = effects;
        info.data = &data;
        return info;
    }

    QFRootView* root = nullptr;
    DropTestView* left = nullptr;
    DropTestView* right = nullptr;
    DropTestData data;
};

} // namespace

TEST_F(QFDropTargetTest, MovesBetweenViewsExitTheOldOneAndEnterTheNewWithConvertedOperations)
{
    QFDropTarget target(root);
    left->answer = 16;
    right->answer = 1;
    // Copy and move offered reach the views as the generic operation; move answered is move.
    EXPECT_EQ(target.dragEntered(at(10, 20, 3)), 2u);
    EXPECT_EQ(target.getDestination(), left);
    ASSERT_NE(QFPasteboard::getDragPasteboard()->getOfferedDataObject(), nullptr);
    EXPECT_EQ(target.dragUpdated(at(30, 40, 3)), 2u);
    // Moving to x 130 exits left, which sees the new point, and enters right, whose answer 1
    // converts back to effect 1.
    EXPECT_EQ(target.dragUpdated(at(130, 40, 3)), 1u);
    // The right view answers copy though only move is offered: the effect is the answer's.
    EXPECT_EQ(target.dragUpdated(at(140, 40, 2)), 1u);
    // Onto the root view itself: nobody takes it.
    EXPECT_EQ(target.dragUpdated(at(180, 40, 1)), 0u);
    // With no subview under x 180, the root itself becomes the destination and answers 0.
    EXPECT_EQ(target.getDestination(), root);
    target.dragExited();
    // Exiting clears both the destination and the offered data object.
    EXPECT_EQ(target.getDestination(), nullptr);
    EXPECT_EQ(QFPasteboard::getDragPasteboard()->getOfferedDataObject(), nullptr);
    // Each exit carries the mask and point of the call that moved away from the view, as in
    // right's exit with mask 1 at 180,40; effects 2 reached right as mask 16.
    EXPECT_EQ(gDropTrace,
        (std::vector<std::string> { "left entered 4 @10,20", "left updated 4 @30,40", "left exited 4 @130,40", "right entered 4 @130,40",
            "right updated 16 @140,40", "right exited 1 @180,40" }));
}

TEST_F(QFDropTargetTest, TheDropGoesToTheLastDestinationWithTheDataOfTheDrop)
{
    QFDropTarget target(root);
    right->answer = 1;
    EXPECT_EQ(target.dragEntered(at(120, 10, 1)), 1u);
    // The contents change after entry and the drop still delivers them, while the trace keeps the
    // entry's point 120,10 and mask rather than the drop's 121,11.
    data.contents[1] = std::string("at the drop", 12);
    EXPECT_TRUE(target.dragDropped(at(121, 11, 1)));
    EXPECT_EQ(right->dropped, std::string("at the drop", 12));
    EXPECT_EQ(gDropTrace,
        (std::vector<std::string> { "right entered 1 @120,10", "right prepare 1 @120,10", "right perform 1 @120,10", "right conclude 1 @120,10" }));
    // A completed drop ends the drag: no destination and no offered data remain.
    EXPECT_EQ(target.getDestination(), nullptr);
    EXPECT_EQ(QFPasteboard::getDragPasteboard()->getOfferedDataObject(), nullptr);

    // A destination that is not prepared takes nothing and is not concluded.
    gDropTrace.clear();
    left->prepares = false;
    left->answer = 1;
    target.dragEntered(at(5, 5, 1));
    // prepare answered false, so dragDropped returns false and neither perform nor conclude runs;
    // the drag still ends, as the next drop shows.
    EXPECT_FALSE(target.dragDropped(at(5, 5, 1)));
    EXPECT_EQ(gDropTrace, (std::vector<std::string> { "left entered 1 @5,5", "left prepare 1 @5,5" }));
    // A drop without an entered drag does nothing.
    gDropTrace.clear();
    EXPECT_FALSE(target.dragDropped(at(5, 5, 1)));
    EXPECT_TRUE(gDropTrace.empty());
}

TEST_F(QFDropTargetTest, TheDragsDataBecomesADataObjectOfItsFormats)
{
    // A registered name gets a number of 0xC000 or more, so it sits among the drag's formats
    // beside format 1.
    const uint32_t ids = QFClipboardFormatForName(QFSTR("QFObjectIDsPboardType"));
    data.contents[ids] = "<ids/>";
    // Format 0x10000 does not fit a 16-bit format number and is left out, so the object holds just
    // two entries: format 1 and the registered one.
    data.contents[0x10000] = "out of range";
    QFWindowsDataObject* object = QFDataObjectForDragData(&data);
    // Takes the reference this test holds, balanced by the Release at the end.
    object->AddRef();
    EXPECT_EQ(object->getCount(), 2);
    QFData* read = QFReadPasteboardData(object, QFSTR("QFObjectIDsPboardType"));
    ASSERT_NE(read, nullptr);
    // "<ids/>" is six bytes, the string without its terminator.
    EXPECT_EQ(read->getLength(), 6);
    object->Release();
}

TEST(QFDropTargetEmbeddingTest, TheEditorsWindowTakesDropsWhileItIsEmbedded)
{
    // Installs a fake display as the headless display so embedding finds the foreign host window
    // without a real window system.
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    QFPlatformDisplay::installHeadless(&display);
    constexpr uint32_t kHost = 0x01e00007;
    display.addForeignWindow(kHost, 0, { 0, 0, 400, 300 });
    QFAtomicRootView* root = QFNew<QFAtomicRootView>();
    // Embeds a 200 by 100 root at 0,0 inside the host window.
    ASSERT_TRUE(root->embedInHostWindow(kHost, nullptr, 0, 0, 200, 100));
    QFPlatformNativeWindow* window = root->getNativeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->getDropTarget(), nullptr);
    // Detaches the native window before releasing the root, and uninstalls the local display last
    // so it does not stay installed after the test.
    root->detachNativeWindow();
    QFRelease(root);
    QFPlatformDisplay::installHeadless(nullptr);
}

} // namespace FENNIC_TEST_UNIT
