/*
 * Tests the undo manager through a model value whose setters register their inverse calls with the
 * current manager, with frames closed by hand as an event loop would close them. Registrations
 * collect in the current frame, and only closeFrame (or an undo or redo that finds collected
 * changes) turns that frame into an undo step. Each test gets a fresh manager with a 25-level
 * default, installed as current so the setters find it. TearDown releases everything, drains the
 * autorelease pool and requires the count of live counted objects to be back at its starting
 * value. The tests cover round trips, register-once coalescing, truncating and discarding frames,
 * the level limit, save points, menu titles, notification order, the actions description and
 * assertions on bad arguments.
 */
#include "QFFoundation/Model/QFUndoManager.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoStackFrame.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A model value whose setters register their inverse with the current undo manager, as model
// objects do: setPitch once per call, setGain once per frame (a slider being dragged).
class QFUndoTestNote : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFUndoTestNote", "QFObject", &QFMakeBare<QFUndoTestNote> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Undo and redo call setters by selector name, and this override is how those names reach the
    // methods in kNoteMethods.
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;

    // The old pitch is registered before the assignment, so undoing calls setPitch(old). That call
    // registers the inverse again, which the manager keeps as the redo step. With no current
    // manager nothing is registered and the value still changes.
    void setPitch(int32_t newPitch)
    {
        if (QFUndoManager* manager = QFUndoManager::getCurrentUndoManager())
            manager->registerUndoWithTarget(this, "setPitch", "vi", pitch);
        pitch = newPitch;
    }
    // Only the first call per frame and target registers, as the tests below show. The step
    // therefore restores the value from before the whole drag rather than from before the last
    // move.
    void setGain(int32_t newGain)
    {
        if (QFUndoManager* manager = QFUndoManager::getCurrentUndoManager())
            manager->registerUndoOnceWithTarget(this, "setGain", "vi", gain);
        gain = newGain;
    }

    // Both start at 0, which the tests treat as the state before any edit.
    int32_t pitch = 0;
    int32_t gain = 0;
};

// The selector strings registered in the setters must match these rows, or performing an undo
// finds no method.
constexpr QFMethodRow<QFUndoTestNote> kNoteMethods[] {
    QF_METHOD(QFUndoTestNote, setPitch),
    QF_METHOD(QFUndoTestNote, setGain),
};

// Unknown selectors fall through to the base class rather than failing here.
intptr_t QFUndoTestNote::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFUndoTestNote>* row = QFFindMethod<QFUndoTestNote>(kNoteMethods, selector))
        return row->invoke(this, arguments);
    return QFCountedObject::invokeSelectorWithArguments(selector, arguments);
}

/** Records the names of the notifications it receives. */
class QFUndoTestObserver : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFUndoTestObserver", "QFObject", &QFMakeBare<QFUndoTestObserver> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // The names and senders vectors grow in step, so index i of each describes the same
    // notification.
    void handleNotification(QFNotification* notification) override
    {
        names.push_back(notification->getName()->getCString());
        senders.push_back(notification->getSender());
    }

    std::vector<std::string> names;
    std::vector<QFObject*> senders;
};

// The four notifications observe() subscribes to, covering closing and performing steps.
const char* const kNotificationNames[] = {
    "QFUndoManagerStackFrameDidChangeNotification",
    "QFUndoManagerWillPerformNotification",
    "QFUndoManagerWillFinishPerformingNotification",
    "QFUndoManagerDidPerformNotification",
};

class QFUndoManagerTest : public testing::Test {
protected:
    // The live count is read before any object is made, so everything created here and in the test
    // must be freed by TearDown. The loop only asks an autoreleased stack frame, notification
    // center and notification for their class descriptions; the pool drain in TearDown frees them.
    void SetUp() override
    {
        _liveAtStart = QFCountedObject::liveCount;
        for (QFObject* object : { static_cast<QFObject*>(QFAutorelease(QFNew<QFUndoStackFrame>())),
                                  static_cast<QFObject*>(QFAutorelease(QFNew<QFNotificationCenter>())),
                                  static_cast<QFObject*>(QFNotification::createWithNameSenderAndUserInfo(QFSTR("Probe"), nullptr, nullptr)) })
            object->getClassDescription();
        // The default must be set before the manager is made, because a manager takes its limit
        // from the default at creation.
        QFUndoManager::setDefaultLevelsOfUndo(25);
        manager = QFNew<QFUndoManager>();
        manager->getClassDescription();
        QFUndoManager::setCurrentUndoManager(manager);
        note = QFNew<QFUndoTestNote>();
        note->getClassDescription();
    }
    // The observer is removed from the center before it is released. The current manager is
    // cleared before its own release because setting it as current retains it.
    void TearDown() override
    {
        if (observer) {
            QFNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
            observer->release();
        }
        QFUndoManager::setCurrentUndoManager(nullptr);
        manager->release();
        note->release();
        QFAutoreleasePool::getCurrentPool()->drain();
        // Draining first frees the autoreleased objects, so a mismatch here means a leak or a
        // double free.
        EXPECT_EQ(QFCountedObject::liveCount, _liveAtStart) << "a test object leaked or was freed twice";
    }

    // One undo step per call: the edit, then the event loop's closing of the frame.
    void editPitch(int32_t pitch, const char* actionName = nullptr)
    {
        // Without the closeFrame this edit would merge with the next one into a single step.
        note->setPitch(pitch);
        if (actionName)
            manager->setActionName(QFString::createWithCString(actionName));
        manager->closeFrame();
    }
    void observe()
    {
        observer = QFNew<QFUndoTestObserver>();
        for (const char* name : kNotificationNames)
            QFNotificationCenter::getDefaultCenter()->addObserver(observer, QFString::createWithCString(name), nullptr);
    }
    // Converts a list of strings into std::string values, keeping the list's order.
    static std::vector<std::string> strings(QFList* list)
    {
        std::vector<std::string> result;
        for (int32_t i = 0; i < list->getCount(); i++)
            result.push_back(static_cast<QFString*>(list->getObjectAtIndex(i))->getCString());
        return result;
    }

    QFUndoManager* manager = nullptr;
    QFUndoTestNote* note = nullptr;
    QFUndoTestObserver* observer = nullptr;

private:
    // Holds the live object count taken at the start of SetUp, which TearDown compares against.
    int32_t _liveAtStart = 0;
};

// Steps 0→60 and 60→64 undo back to 60 and then 0; redoing both restores 64, and the redo calls
// leave two undo steps.
TEST_F(QFUndoManagerTest, ASetterStepRoundTripsThroughUndoAndRedo)
{
    editPitch(60);
    editPitch(64);
    ASSERT_TRUE(manager->canUndo());
    EXPECT_FALSE(manager->canRedo());

    manager->undo();
    EXPECT_EQ(note->pitch, 60);
    EXPECT_TRUE(manager->canRedo());
    manager->undo();
    EXPECT_EQ(note->pitch, 0);
    EXPECT_FALSE(manager->canUndo());

    manager->redo();
    EXPECT_EQ(note->pitch, 60);
    manager->redo();
    EXPECT_EQ(note->pitch, 64);
    EXPECT_FALSE(manager->canRedo());
    EXPECT_EQ(manager->getUndoMenuTitles()->getCount(), 2);

    manager->undo();
    EXPECT_EQ(note->pitch, 60);
}

// The three calls register setPitch(0), setPitch(1) and setPitch(2). Run newest first they end at
// 0; run oldest first they would end at 2.
TEST_F(QFUndoManagerTest, AStepUndoesItsCallsNewestFirst)
{
    note->setPitch(1);
    note->setPitch(2);
    note->setPitch(3);
    manager->closeFrame();
    EXPECT_EQ(manager->getTopUndoFrame()->getInvocationCount(), 3);
    manager->undo();
    EXPECT_EQ(note->pitch, 0);
    manager->redo();
    EXPECT_EQ(note->pitch, 3);
}

// Two undos leave two redo steps. A new change alone keeps them, and only closing its frame clears
// them.
TEST_F(QFUndoManagerTest, NewChangesEmptyTheRedoStackOnceTheirFrameClosesButUndoingDoesNot)
{
    editPitch(1);
    editPitch(2);
    manager->undo();
    manager->undo();
    EXPECT_EQ(manager->getRedoMenuTitles()->getCount(), 2);

    note->setPitch(7);
    EXPECT_TRUE(manager->canRedo());
    manager->closeFrame();
    EXPECT_FALSE(manager->canRedo());
}

// The uncollected setPitch(2) is closed into a step and undone at once, giving pitch 1 and leaving
// the step for 1 still undoable.
TEST_F(QFUndoManagerTest, ChangesCollectedBeforeAnUndoBecomeTheStepItUndoes)
{
    editPitch(1);
    note->setPitch(2);
    std::string log = capturedLog([&] { manager->undo(); });
    EXPECT_NE(log.find("QFUndoManager: Current undo frame collected changes before performing undo."), std::string::npos);
    EXPECT_EQ(note->pitch, 1);
    EXPECT_TRUE(manager->canUndo());
}

// Collecting setPitch(5) as a new step empties the redo stack, so the redo performs nothing and
// pitch stays 5.
TEST_F(QFUndoManagerTest, ChangesCollectedBeforeARedoLeaveNothingToRedo)
{
    editPitch(1);
    manager->undo();
    note->setPitch(5);
    std::string log = capturedLog([&] { manager->redo(); });
    EXPECT_NE(log.find("collected changes before performing redo."), std::string::npos);
    EXPECT_EQ(note->pitch, 5);
    EXPECT_FALSE(manager->canRedo());
}

// During this undo the setter finds no current manager and registers no inverse, so no redo step
// is recorded.
TEST_F(QFUndoManagerTest, UndoingCallsThatRegisterNothingLeavesTheRedoStackUnchanged)
{
    editPitch(1);
    QFUndoManager::setCurrentUndoManager(nullptr); // the setter finds no manager
    manager->undo();
    QFUndoManager::setCurrentUndoManager(manager);
    EXPECT_EQ(note->pitch, 0);
    EXPECT_FALSE(manager->canUndo());
    EXPECT_FALSE(manager->canRedo());
}

// Gain starts at 10 and 100 moves end at 110. Only setGain(10) is registered, and undoing it
// registers setGain(110) as the redo.
TEST_F(QFUndoManagerTest, RegisteringOnceDuringADragGivesOneStepRestoringTheValueFromBeforeIt)
{
    note->gain = 10;
    for (int32_t i = 1; i <= 100; i++)
        note->setGain(10 + i);
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 1);
    manager->closeFrame();
    EXPECT_EQ(manager->getUndoMenuTitles()->getCount(), 1);

    manager->undo();
    EXPECT_EQ(note->gain, 10);
    manager->redo();
    EXPECT_EQ(note->gain, 110);
}

// The second undo must still register its redo call for setGain on the same note after the first
// undo did so.
TEST_F(QFUndoManagerTest, UndoingTwoRegisterOnceStepsInARowKeepsBothRedoSteps)
{
    note->gain = 0;
    note->setGain(4);
    manager->closeFrame();
    for (int32_t value = 5; value <= 9; value++)
        note->setGain(value);
    manager->closeFrame();

    manager->undo();
    manager->undo();
    EXPECT_EQ(note->gain, 0);
    manager->redo();
    EXPECT_EQ(note->gain, 4);
    manager->redo();
    EXPECT_EQ(note->gain, 9);
}

// The note and the other note each register once, giving 2 calls. The new frame starts fresh with
// 1 call, and its undo restores 2, the value before setGain(4).
TEST_F(QFUndoManagerTest, RegisteringOnceStartsAgainWithEveryFrameAndPerTarget)
{
    QFUndoTestNote* other = QFAutorelease(QFNew<QFUndoTestNote>());
    note->setGain(1);
    note->setGain(2);
    other->setGain(3);
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 2);
    manager->closeFrame();
    note->setGain(4);
    note->setGain(5);
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 1);
    manager->closeFrame();
    manager->undo();
    EXPECT_EQ(note->gain, 2);
}

// Closing re-enables registration even though the frame holds nothing, and an empty frame becomes
// no step and posts nothing.
TEST_F(QFUndoManagerTest, DisabledRegistrationLastsUntilTheFrameClosesEvenWhenItIsEmpty)
{
    manager->disableUndoRegistration();
    note->setPitch(3);
    EXPECT_FALSE(manager->hasCurrentFrameChanges());
    observe();
    manager->closeFrame();
    EXPECT_TRUE(observer->names.empty()) << "an empty frame closes silently";
    EXPECT_FALSE(manager->isUndoRegistrationDisabled());
    EXPECT_FALSE(manager->canUndo());
    note->setPitch(4);
    EXPECT_TRUE(manager->hasCurrentFrameChanges());
}

// Truncating to the one call recorded before drops setPitch(1) and setPitch(2), so undo runs only
// setPitch(0).
TEST_F(QFUndoManagerTest, TruncatingTheCurrentFrameDropsItsNewestCalls)
{
    note->setPitch(1);
    const int32_t before = manager->getCurrentFrameInvocationCount();
    note->setPitch(2);
    note->setPitch(3);
    manager->truncateCurrentFrame(before);
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 1);
    manager->closeFrame();
    manager->undo();
    EXPECT_EQ(note->pitch, 0);
    manager->discardCurrentFrame();
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 0);
}

// The limit of 25 drops the steps for 1 to 5, so undoing everything stops at pitch 5. The save
// point at the empty stack is then out of reach and still counts as changed.
TEST_F(QFUndoManagerTest, TheLevelLimitKeepsTheNewestStepsAndCountsDroppedOnesAsChanges)
{
    manager->markSavePoint();
    for (int32_t i = 1; i <= 30; i++)
        editPitch(i);
    EXPECT_EQ(manager->getUndoMenuTitles()->getCount(), 25);
    EXPECT_TRUE(manager->hasChangesSinceSavePoint());

    while (manager->canUndo())
        manager->undo();
    EXPECT_EQ(note->pitch, 5) << "the five oldest steps were dropped";
    EXPECT_TRUE(manager->hasChangesSinceSavePoint()) << "the saved state is out of reach";

    manager->markSavePoint();
    EXPECT_FALSE(manager->hasChangesSinceSavePoint());
    editPitch(6);
    EXPECT_TRUE(manager->hasChangesSinceSavePoint());
    manager->markSavePoint();
    EXPECT_FALSE(manager->hasChangesSinceSavePoint()) << "a save point at the top clears the dropped state";

    manager->removeAllActions();
    EXPECT_FALSE(manager->hasChangesSinceSavePoint());
    EXPECT_FALSE(manager->canUndo());
}

// The default is restored at once; the small manager keeps its limit of 3 and holds 3 of its 5
// steps.
TEST_F(QFUndoManagerTest, ALevelLimitFromTheDefaultAppliesToManagersMadeLater)
{
    QFUndoManager::setDefaultLevelsOfUndo(3);
    QFUndoManager* small = QFNew<QFUndoManager>();
    QFUndoManager::setDefaultLevelsOfUndo(25);
    QFUndoManager::setCurrentUndoManager(small);
    for (int32_t i = 1; i <= 5; i++) {
        note->setPitch(i);
        small->closeFrame();
    }
    EXPECT_EQ(small->getUndoMenuTitles()->getCount(), 3);
    QFUndoManager::setCurrentUndoManager(manager);
    small->release();
}

// The save point follows the step rather than the stack depth: undoing back to it clears the
// change flag, and redoing sets it again.
TEST_F(QFUndoManagerTest, TheSavePointTracksTheSavedStep)
{
    EXPECT_FALSE(manager->hasChangesSinceSavePoint());
    manager->markSavePoint(); // empty history: the save point is the empty stack
    EXPECT_FALSE(manager->hasChangesSinceSavePoint());
    note->setPitch(1);
    EXPECT_TRUE(manager->hasChangesSinceSavePoint());
    manager->markSavePoint(); // at the uncollected frame
    EXPECT_FALSE(manager->hasChangesSinceSavePoint());
    manager->closeFrame();
    EXPECT_FALSE(manager->hasChangesSinceSavePoint()) << "the saved frame is now the top step";

    editPitch(2);
    EXPECT_TRUE(manager->hasChangesSinceSavePoint());
    manager->undo();
    EXPECT_FALSE(manager->hasChangesSinceSavePoint()) << "back at the saved step";
    manager->redo();
    EXPECT_TRUE(manager->hasChangesSinceSavePoint());
}

// After undoing the saved step the stack is empty, which is not the saved state.
TEST_F(QFUndoManagerTest, UndoingTheSavedStepCountsAsChangedUntilTheNextSavePoint)
{
    editPitch(1);
    manager->markSavePoint();
    manager->undo();
    EXPECT_FALSE(manager->canUndo());
    EXPECT_TRUE(manager->hasChangesSinceSavePoint()) << "the state before the saved step is not the saved state";
    manager->markSavePoint();
    EXPECT_FALSE(manager->hasChangesSinceSavePoint());
}

// The save was taken at pitch 2 inside an uncollected frame. Discarding the frame leaves pitch at
// 2, so the state still matches; the step 2→3 is then the only change from it.
TEST_F(QFUndoManagerTest, DiscardingTheSavedFrameKeepsTheSavedStateAndTheNextChangeCounts)
{
    editPitch(1);
    note->setPitch(2);
    manager->markSavePoint(); // saved with pitch 2, its step still being collected
    manager->discardCurrentFrame();
    EXPECT_FALSE(manager->hasChangesSinceSavePoint()) << "pitch 2 is still the saved state";
    note->setPitch(3);
    EXPECT_TRUE(manager->hasChangesSinceSavePoint());
    manager->closeFrame();
    EXPECT_TRUE(manager->hasChangesSinceSavePoint()) << "the step after the save is a change";
    manager->undo();
    EXPECT_EQ(note->pitch, 2);
    EXPECT_FALSE(manager->hasChangesSinceSavePoint()) << "back at the saved state";
    manager->undo();
    EXPECT_EQ(note->pitch, 0);
    EXPECT_TRUE(manager->hasChangesSinceSavePoint());
}

// Truncating to 0 drops the call but not the value, so pitch 1 remains the saved state. The step
// 1→2 undoes back to it.
TEST_F(QFUndoManagerTest, TruncatingTheSavedFrameToNothingKeepsTheSavedState)
{
    note->setPitch(1);
    manager->markSavePoint();
    manager->truncateCurrentFrame(0);
    EXPECT_FALSE(manager->hasChangesSinceSavePoint());
    note->setPitch(2);
    EXPECT_TRUE(manager->hasChangesSinceSavePoint()) << "a change collected after the save";
    manager->closeFrame();
    manager->undo();
    EXPECT_EQ(note->pitch, 1);
    EXPECT_FALSE(manager->hasChangesSinceSavePoint());
}

// Truncation forgets the register-once record, so setGain(12) registers setGain(10) again. After
// undo, discarding a frame keeps the record, so setGain(21) registers nothing.
TEST_F(QFUndoManagerTest, ARetriedDragRegistersItsWayBackAgainAfterTruncation)
{
    note->gain = 10;
    const int32_t before = manager->getCurrentFrameInvocationCount();
    note->setGain(11); // the first attempt fails and is rolled back
    note->gain = 10;
    manager->truncateCurrentFrame(before);
    for (int32_t value = 12; value <= 15; value++)
        note->setGain(value);
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 1);
    manager->closeFrame();
    manager->undo();
    EXPECT_EQ(note->gain, 10);

    note->setGain(20);
    manager->discardCurrentFrame(); // unlike truncation, discarding keeps the register-once record
    note->setGain(21);
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 0);
}

// An unnamed step shows the bare title. The lists run newest first, and the redo list reverses the
// undo list after three undos.
TEST_F(QFUndoManagerTest, StepsAreNamedInTheMenuTitlesNewestFirst)
{
    EXPECT_STREQ(manager->getUndoMenuTitle()->getCString(), "Undo");
    EXPECT_STREQ(manager->getRedoMenuTitle()->getCString(), "Redo");
    editPitch(1, "Changing Note Pitch");
    editPitch(2);
    editPitch(3, "Moving Melody");
    EXPECT_STREQ(manager->getUndoMenuTitle()->getCString(), "Undo Moving Melody");
    EXPECT_EQ(strings(manager->getUndoMenuTitles()), (std::vector<std::string> { "Undo Moving Melody", "Undo", "Undo Changing Note Pitch" }));

    manager->undo();
    EXPECT_STREQ(manager->getRedoMenuTitle()->getCString(), "Redo Moving Melody") << "the redo step keeps the undone step's name";
    EXPECT_STREQ(manager->getUndoMenuTitle()->getCString(), "Undo");
    manager->undo();
    manager->undo();
    EXPECT_EQ(strings(manager->getRedoMenuTitles()), (std::vector<std::string> { "Redo Changing Note Pitch", "Redo", "Redo Moving Melody" }));
    manager->redo();
    EXPECT_STREQ(manager->getUndoMenuTitle()->getCString(), "Undo Changing Note Pitch");
}

// The second name is ignored because a name is already set.
TEST_F(QFUndoManagerTest, AnActionNameIfUnsetKeepsTheFirstName)
{
    note->setPitch(1);
    manager->setActionNameIfUnset(QFSTR("Editing Tone Scale"));
    manager->setActionNameIfUnset(QFSTR("Moving Melody"));
    manager->closeFrame();
    EXPECT_STREQ(manager->getUndoMenuTitle()->getCString(), "Undo Editing Tone Scale");
}

// Closing a step posts one change notification. Undo and redo each post the same four in order,
// all sent by the manager. Each removal posts one change, and an undo with nothing to do posts
// none.
TEST_F(QFUndoManagerTest, ClosingUndoingAndRedoingPostTheirNotificationsInOrder)
{
    observe();
    editPitch(1);
    EXPECT_EQ(observer->names, (std::vector<std::string> { "QFUndoManagerStackFrameDidChangeNotification" }));
    observer->names.clear();
    const std::vector<std::string> performing {
        "QFUndoManagerWillPerformNotification",
        "QFUndoManagerWillFinishPerformingNotification",
        "QFUndoManagerDidPerformNotification",
        "QFUndoManagerStackFrameDidChangeNotification",
    };
    manager->undo();
    EXPECT_EQ(observer->names, performing);
    observer->names.clear();
    manager->redo();
    EXPECT_EQ(observer->names, performing);
    for (QFObject* sender : observer->senders)
        EXPECT_EQ(sender, manager);

    observer->names.clear();
    manager->removeAllRedoFrames();
    manager->removeAllActions();
    EXPECT_EQ(observer->names, (std::vector<std::string> { "QFUndoManagerStackFrameDidChangeNotification",
                                                           "QFUndoManagerStackFrameDidChangeNotification" }));
    observer->names.clear();
    manager->undo(); // nothing to undo
    EXPECT_TRUE(observer->names.empty());
}

// With five closed steps and an uncollected sixth call, the description starts with the current
// frame and lists only Frame 0 to Frame 2. The newline count fixes its exact length.
TEST_F(QFUndoManagerTest, TheActionsDescriptionListsTheCurrentFrameAndTheOldestSteps)
{
    for (int32_t i = 1; i <= 5; i++)
        editPitch(i);
    note->setPitch(6);
    QFString* text = manager->getActionsDescription();
    std::string description = text->getCString();
    text->release();
    EXPECT_EQ(description.rfind("Current Frame: \n    ", 0), 0u) << description;
    EXPECT_NE(description.find("Frame 0: \n"), std::string::npos);
    EXPECT_NE(description.find("Frame 2: \n"), std::string::npos);
    EXPECT_EQ(description.find("Frame 3: "), std::string::npos);
    EXPECT_EQ(std::count(description.begin(), description.end(), '\n'), 8);
}

// Each call runs twice, once for the exception name and once for its reason. The reason must start
// with the assertion prefix and end its text with the failed condition.
TEST_F(QFUndoManagerTest, NullArgumentsRaiseNamingTheConditionAndRegisterNothing)
{
    const struct {
        const char* condition;
        std::function<void()> call;
    } cases[] = {
        { "target", [&] { manager->registerUndoWithTarget(nullptr, "setPitch", "vi", 1); } },
        { "methodNameString", [&] { manager->registerUndoWithTarget(note, nullptr, "vi", 1); } },
        { "signatureString", [&] { manager->registerUndoWithTarget(note, "setPitch", nullptr, 1); } },
        { "target", [&] { manager->registerUndoOnceWithTarget(nullptr, "setGain", "vi", 1); } },
        { "methodNameString", [&] { manager->registerUndoOnceWithTarget(note, nullptr, "vi", 1); } },
        { "signatureString", [&] { manager->registerUndoOnceWithTarget(note, "setGain", nullptr, 1); } },
        { "invocation", [&] { manager->registerInvocation(nullptr); } },
        { "levels > 0", [&] { QFUndoManager::setDefaultLevelsOfUndo(0); } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raisedExceptionName(c.call), "QFAssertionException");
        const std::string reason = raisedExceptionReason(c.call);
        EXPECT_EQ(reason.rfind("Assertion failed in line ", 0), 0u) << reason;
        EXPECT_NE(reason.find(std::string(": ") + c.condition + "."), std::string::npos) << reason;
    }
    EXPECT_FALSE(manager->hasCurrentFrameChanges());
    // After the refused register-once calls, a real setGain must still register its one call.
    note->setGain(1); // a refused registration-once leaves nothing behind that would hold this back
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 1);
}

// The manager is released right after becoming current yet stays usable, which shows that
// setCurrentUndoManager retains it.
TEST_F(QFUndoManagerTest, TheCurrentUndoManagerIsRetainedUntilReplaced)
{
    QFUndoManager* other = QFNew<QFUndoManager>();
    QFUndoManager::setCurrentUndoManager(other);
    other->release();
    EXPECT_EQ(QFUndoManager::getCurrentUndoManager(), other);
    note->setPitch(3);
    EXPECT_TRUE(other->hasCurrentFrameChanges());
    QFUndoManager::setCurrentUndoManager(nullptr);
    EXPECT_EQ(QFUndoManager::getCurrentUndoManager(), nullptr);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
