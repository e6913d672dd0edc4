/*
 * Tests a model object's undo routing, change reporting and listener handling. A test node
 * subclass registers undo steps in its setters and logs every report it gets from a subobject into
 * gEvents. A view and an observer log their own calls and can add, remove or release listeners
 * while they are being told. The fixture builds a root that owns the undo manager, a child whose
 * superobject is that root, one view and one observer. TearDown releases them, drains the
 * autorelease pool and checks that the count of live test objects is back where it started.
 */
#include "QFFoundation/Model/QFModelObject.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFObjectHashTable.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Model/QFUndoManager.h"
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

#include <string>
#include <utility>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// What the superobjects, representations and observers were told, in order.
std::vector<std::string> gEvents;

// Turns a change kind into its name so that events compare as plain strings; it gives "(none)" for
// a null object, for a kind with no name, or for an object that is not a kind at all.
std::string nameOf(QFObject* object)
{
    auto* kind = dynamic_cast<QFModelObjectChangeKind*>(object);
    return kind && kind->getName() ? kind->getName()->getCString() : "(none)";
}

/** A model node: a root when it has no superobject (then it may own the tree's undo manager). */
class QFModelTestNode : public QFModelObject {
public:
    // liveCount goes up in the constructor and down in the destructor, which lets TearDown find a
    // node that leaked or was freed twice.
    QFModelTestNode() { QFCountedObject::liveCount++; }
    ~QFModelTestNode() override { QFCountedObject::liveCount--; }

    QFClassDescription* getClassDescription() override
    {
        // The record and the slot are function-local statics, so every call hands describe the
        // same pair; SetUp and makeNode call this before a node is used.
        static constexpr QFClassRecord kRecord { "QFModelTestNode", "QFModelObject", &QFMakeBare<QFModelTestNode> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Looks the selector up in kNodeMethods and falls back to the base class when it is not there;
    // the undo manager replays setTitle and setGain by their selector names through this path.
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    // Releases the title and the undo manager, which the node holds through QFAssign, and then
    // lets the base class release its own objects; _superobject is left alone because it is not
    // retained.
    void releaseObjects() override
    {
        QFRelease(_title);
        QFRelease(_undoManager);
        QFModelObject::releaseObjects();
    }

    // createWithName makes a unique kind, so this static is equal only to itself among kinds made
    // that way; a plain kind given the same name later does compare equal to it.
    static QFModelObjectChangeKind* getTitleChangeKind()
    {
        static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("titleChangeKind"));
        return kind;
    }
    static QFModelObjectChangeKind* getGainChangeKind()
    {
        static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("gainChangeKind"));
        return kind;
    }

    bool hasSuperobject() override { return _superobject != nullptr; }
    QFModelObject* getSuperobject() override { return _superobject; }
    // A node with no manager of its own uses the base lookup, which the tests show climbs the
    // superobjects: grandchild, then child, then root, and so to the root's manager.
    QFUndoManager* getUndoManager() override { return _undoManager ? _undoManager : QFModelObject::getUndoManager(); }
    void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind) override
    {
        // The subobject is cast to a test node without a check, since in these tests only test
        // nodes report to a node.
        gEvents.push_back(_label + " learnt of " + nameOf(kind) + " in " + (subobject ? static_cast<QFModelTestNode*>(subobject)->_label : "null"));
    }

    void setTitle(QFString* title)
    {
        // The old title is recorded before it is replaced, so undo calls setTitle with it; that
        // replayed call registers the redo step and reports the change like any other call.
        registerUndoWithSelector("setTitle", "v@", _title);
        QFAssign(_title, title);
        notifyAboutChange(getTitleChangeKind());
    }
    // Called many times during a drag: one undo step restores the value from before it.
    void setGain(int32_t gain)
    {
        // Inside one open frame only the first call records anything. A drag from 0 through 1, 2,
        // 3, 4 and 5 therefore leaves one step that sets the gain back to 0.
        registerUndoOnce("setGain", "vi", _gain);
        _gain = gain;
        notifyAboutChange(getGainChangeKind());
    }

    std::string _label = "node";
    QFModelTestNode* _superobject = nullptr; // not retained
    // Retained through QFAssign in SetUp and released in releaseObjects.
    QFUndoManager* _undoManager = nullptr;
    QFString* _title = nullptr;
    int32_t _gain = 0;
};

// The selector table consulted by invokeSelectorWithArguments; a selector missing from it goes to
// QFModelObject.
constexpr QFMethodRow<QFModelTestNode> kNodeMethods[] {
    QF_METHOD(QFModelTestNode, setTitle),
    QF_METHOD(QFModelTestNode, setGain),
};

intptr_t QFModelTestNode::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFModelTestNode>* row = QFFindMethod<QFModelTestNode>(kNodeMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

/** A display object: answers modelObjectDidChange by name. */
class QFModelTestView : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFModelTestView", "QFObject", &QFMakeBare<QFModelTestView> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;

    // Reached by selector when the model tells its representations. The flags let a test change
    // the model's list of representations in the middle of a report.
    void modelObjectDidChange(QFModelObject* object, QFModelObjectChangeKind* kind)
    {
        lastObject = object;
        gEvents.push_back(label + " redrew for " + nameOf(kind));
        if (leaves)
            object->removeRepresentation(this);
        if (removes)
            object->removeRepresentation(removes);
        // std::exchange clears adds, so the late view is added only on the first report.
        if (adds)
            object->addRepresentation(std::exchange(adds, nullptr));
        // After removeRepresentation the test holds no reference to this view. The event pushed
        // next reads label, so the model has to keep the view alive until this call returns.
        if (endsWhenTold) {
            object->removeRepresentation(this); // the model's hold, the last but the caller's
            gEvents.push_back(label + " still answers after its last hold went");
        }
    }

    // Lets a test check which model object made the call.
    QFModelObject* lastObject = nullptr;
    std::string label = "view";
    bool leaves = false; // stops representing the object when first told
    QFObject* removes = nullptr; // takes this representation away when told
    QFObject* adds = nullptr; // adds this representation when first told
    bool endsWhenTold = false; // held by the model alone, it leaves and goes on using itself
};

constexpr QFMethodRow<QFModelTestView> kViewMethods[] {
    QF_METHOD(QFModelTestView, modelObjectDidChange),
};

intptr_t QFModelTestView::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFModelTestView>* row = QFFindMethod<QFModelTestView>(kViewMethods, selector))
        return row->invoke(this, arguments);
    return QFCountedObject::invokeSelectorWithArguments(selector, arguments);
}

/** Keeps what it was handed. */
class QFModelTestObserver : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFModelTestObserver", "QFObject", &QFMakeBare<QFModelTestObserver> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // The kind is read from the "kind" entry of the notification's user info. The sender is cast
    // to a model object because only model objects post to this observer in these tests.
    void handleNotification(QFNotification* notification) override
    {
        lastName = notification->getName();
        lastSender = notification->getSender();
        lastKind = notification->getUserInfo()->getObjectForKey(QFSTR("kind"));
        gEvents.push_back(label + " heard " + nameOf(lastKind));
        auto* sender = static_cast<QFModelObject*>(lastSender);
        if (leaves)
            sender->removeObserver(this);
        if (removes)
            sender->removeObserver(removes);
        if (adds)
            sender->addObserver(std::exchange(adds, nullptr));
        if (endsWhenTold) {
            sender->removeObserver(this);
            // The model does not retain observers (the retain-count test checks this), so this
            // release drops the last reference, the one from QFNew.
            release(); // its owner lets it go while it answers
            gEvents.push_back(label + " still answers after its last hold went");
        }
    }

    QFString* lastName = nullptr;
    QFObject* lastSender = nullptr;
    QFObject* lastKind = nullptr;
    std::string label = "observer";
    bool leaves = false; // stops observing when first told
    QFObject* removes = nullptr; // takes this observer away when told
    QFObject* adds = nullptr; // adds this observer when first told
    bool endsWhenTold = false; // its owner's only hold goes while it answers
};

// Each test starts with fresh objects; gEvents is cleared so that only this test's reports are
// compared.
class QFModelObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Baseline for the leak check in TearDown.
        _liveAtStart = QFCountedObject::liveCount;
        gEvents.clear();
        // Asks each framework class for its description once, through an autoreleased instance;
        // those instances go away when TearDown drains the pool.
        for (QFObject* object : { static_cast<QFObject*>(QFAutorelease(QFNew<QFUndoStackFrame>())),
                                  static_cast<QFObject*>(QFAutorelease(QFNew<QFNotificationCenter>())),
                                  static_cast<QFObject*>(QFAutorelease(QFNew<QFNotification>())),
                                  static_cast<QFObject*>(QFAutorelease(QFNew<QFMethodInvocation>())),
                                  static_cast<QFObject*>(QFAutorelease(QFNew<QFDictionary>())),
                                  static_cast<QFObject*>(QFAutorelease(QFNew<QFList>())),
                                  static_cast<QFObject*>(QFAutorelease(QFNew<QFModelObject>())),
                                  static_cast<QFObject*>(QFAutorelease(QFNew<QFModelObjectChangeKind>())) })
            object->getClassDescription();
        // Set before the manager is made.
        QFUndoManager::setDefaultLevelsOfUndo(25);
        manager = QFNew<QFUndoManager>();
        manager->getClassDescription();
        root = makeNode("root");
        // The root retains the manager as well, so the manager has two holders: the fixture and
        // the root, whose releaseObjects lets go of it.
        QFAssign(root->_undoManager, manager);
        child = makeNode("child");
        // A plain pointer: the child does not keep the root alive.
        child->_superobject = root;
        view = QFNew<QFModelTestView>();
        view->getClassDescription();
        observer = QFNew<QFModelTestObserver>();
        observer->getClassDescription();
    }
    // The pool is drained before the check, so autoreleased strings, lists and instances from the
    // test count as freed.
    void TearDown() override
    {
        QFRelease(observer);
        QFRelease(view);
        QFRelease(child);
        QFRelease(root);
        QFRelease(manager);
        QFAutoreleasePool::getCurrentPool()->drain();
        EXPECT_EQ(QFCountedObject::liveCount, _liveAtStart) << "a test object leaked or was freed twice";
    }

    // The node comes back with the reference from QFNew; any test that makes its own node releases
    // it.
    static QFModelTestNode* makeNode(const char* label)
    {
        QFModelTestNode* node = QFNew<QFModelTestNode>();
        node->getClassDescription();
        node->_label = label;
        return node;
    }

    QFUndoManager* manager = nullptr;
    QFModelTestNode* root = nullptr;
    QFModelTestNode* child = nullptr;
    QFModelTestView* view = nullptr;
    QFModelTestObserver* observer = nullptr;

private:
    int32_t _liveAtStart = 0;
};

// Two closed frames leave two steps. The first undo goes from "Verse" back to "Intro", the second
// from "Intro" back to null; two redos then walk forward again, and after that neither stack has
// anything left.
TEST_F(QFModelObjectTest, ASubobjectsSetterRoundTripsThroughTheRootsUndoManager)
{
    child->setTitle(QFSTR("Intro"));
    manager->closeFrame();
    child->setTitle(QFSTR("Verse"));
    manager->closeFrame();
    EXPECT_EQ(child->getUndoManager(), manager);

    manager->undo();
    EXPECT_EQ(child->_title, QFSTR("Intro"));
    manager->undo();
    EXPECT_EQ(child->_title, nullptr);
    EXPECT_FALSE(manager->canUndo());

    manager->redo();
    EXPECT_EQ(child->_title, QFSTR("Intro"));
    manager->redo();
    EXPECT_EQ(child->_title, QFSTR("Verse"));
    EXPECT_FALSE(manager->canRedo());
}

// Clearing the events right before undo shows that undo by itself produces exactly one report,
// because it calls setTitle.
TEST_F(QFModelObjectTest, UndoRunsTheSetterSoItsChangeIsReportedAsAlways)
{
    child->setTitle(QFSTR("Intro"));
    manager->closeFrame();
    gEvents.clear();
    manager->undo();
    EXPECT_EQ(gEvents, std::vector<std::string>({ "root learnt of titleChangeKind in child" }));
}

// The order under test is superobject first, then representations, then observers.
TEST_F(QFModelObjectTest, AChangeIsReportedToTheSuperobjectThenTheRepresentationsThenTheObservers)
{
    child->addObserver(observer);
    child->addRepresentation(view);
    child->setTitle(QFSTR("Chorus"));

    EXPECT_EQ(gEvents, std::vector<std::string>({ "root learnt of titleChangeKind in child",
                                                  "view redrew for titleChangeKind",
                                                  "observer heard titleChangeKind" }));
    EXPECT_EQ(view->lastObject, child);
    // The name is compared by pointer: the notification carries the very object that
    // getDidChangeNotificationName returns.
    EXPECT_EQ(observer->lastName, QFModelObject::getDidChangeNotificationName());
    EXPECT_EQ(observer->lastSender, child);
    EXPECT_EQ(observer->lastKind, QFModelTestNode::getTitleChangeKind());
    // Observers are not retained, so each one is removed before the fixture releases it.
    child->removeObserver(observer);
}

TEST_F(QFModelObjectTest, NotifyAboutChangesReportsEachKindInListOrder)
{
    child->notifyAboutChanges(QFList::createWithObjects(QFModelTestNode::getGainChangeKind(), QFModelTestNode::getTitleChangeKind()));
    // A null list reports nothing.
    child->notifyAboutChanges(nullptr);
    EXPECT_EQ(gEvents, std::vector<std::string>({ "root learnt of gainChangeKind in child", "root learnt of titleChangeKind in child" }));
}

// Registering root as an observer of a node with no superobject makes root get the report as
// subobjectDidChange; once it is removed, the gain change to 4 reaches no one.
TEST_F(QFModelObjectTest, AModelObjectObservingAnotherTreatsItAsASubobject)
{
    QFModelTestNode* other = makeNode("other");
    other->addObserver(root);
    other->setGain(3);
    other->removeObserver(root);
    other->setGain(4);
    EXPECT_EQ(gEvents, std::vector<std::string>({ "root learnt of gainChangeKind in other" }));
    other->release();
}

// A notification that carries the model-change name but no user info fails an assertion before
// anyone is told.
TEST_F(QFModelObjectTest, AModelChangeNotificationWithoutUserInfoRaisesAndReportsNothing)
{
    QFScopedRelease<QFNotification> notification(QFNew<QFNotification>());
    notification->setName(QFModelObject::getDidChangeNotificationName());
    notification->setSender(child);
    EXPECT_EQ(raisedExceptionName([&] { root->handleNotification(notification.get()); }), "QFAssertionException");
    // Another name object with the same text is not the model-change name.
    notification->setName(QFString::createWithCString("QFModelObjectDidChangeNotification"));
    root->handleNotification(notification.get());
    EXPECT_TRUE(gEvents.empty());
}

// Two kinds made by createWithName with the same name stay unequal, and each has a retain count of
// 1. A plain kind matches by name once it has one, in both directions, and stops matching when the
// name changes; a bare string is never equal to a kind.
TEST_F(QFModelObjectTest, ChangeKindsAreOneObjectPerNameAndUniqueKindsAreEqualOnlyToThemselves)
{
    QFModelObjectChangeKind* title = QFModelTestNode::getTitleChangeKind();
    EXPECT_EQ(QFModelTestNode::getTitleChangeKind(), title);
    EXPECT_TRUE(title->isEqual(title));

    QFScopedRelease<QFModelObjectChangeKind> twin(QFModelObjectChangeKind::createWithName(QFSTR("titleChangeKind")));
    EXPECT_EQ(twin->getRetainCount(), 1);
    EXPECT_TRUE(twin->isUnique());
    EXPECT_FALSE(twin->isEqual(title));
    EXPECT_FALSE(title->isEqual(twin.get()));

    QFScopedRelease<QFModelObjectChangeKind> plain(QFNew<QFModelObjectChangeKind>());
    EXPECT_FALSE(plain->isUnique());
    EXPECT_FALSE(plain->isEqual(title)); // no name yet
    plain->setName(QFString::createWithCString("titleChangeKind"));
    EXPECT_TRUE(plain->isEqual(title));
    EXPECT_TRUE(title->isEqual(plain.get()));
    plain->setName(QFSTR("gainChangeKind"));
    EXPECT_FALSE(plain->isEqual(title));
    EXPECT_FALSE(title->isEqual(QFSTR("titleChangeKind")));
}

// The table finds plain even though plain is a different object from the one that was added, so it
// matches by isEqual and hash and not by identity.
TEST_F(QFModelObjectTest, KindsThatAreEqualHashAlikeSoAnEqualityTableFindsThem)
{
    QFModelObjectChangeKind* title = QFModelTestNode::getTitleChangeKind();
    QFScopedRelease<QFModelObjectChangeKind> plain(QFNew<QFModelObjectChangeKind>());
    plain->setName(QFString::createWithCString("titleChangeKind"));
    ASSERT_TRUE(plain->isEqual(title));
    EXPECT_EQ(plain->getHash(), title->getHash());

    auto* table = new QFObjectHashTable;
    table->initWithCapacityAndIdentity(0, false);
    table->addObject(title);
    EXPECT_TRUE(table->containsObject(plain.get()));
    EXPECT_FALSE(table->containsObject(QFModelTestNode::getGainChangeKind()));
    table->release();
}

// A named kind describes itself as "ChangeKind: " followed by its name. An unnamed one gets the
// generic form, which starts with the class name and " (0X"; rfind with position 0 tests only that
// prefix.
TEST_F(QFModelObjectTest, AKindDescribesItselfByItsNameOrAsAnyObjectWithoutOne)
{
    EXPECT_STREQ(QFModelTestNode::getTitleChangeKind()->getObjectDescription()->getCString(), "ChangeKind: titleChangeKind");
    QFScopedRelease<QFModelObjectChangeKind> plain(QFNew<QFModelObjectChangeKind>());
    EXPECT_EQ(std::string(plain->getObjectDescription()->getCString()).rfind("QFModelObjectChangeKind (0X", 0), 0u)
        << plain->getObjectDescription()->getCString();
}

// Five setGain calls in one frame make one step: undo goes from 5 back to 0 and leaves nothing
// more to undo, and redo goes back to 5.
TEST_F(QFModelObjectTest, RegisterOnceDuringADragMakesOneUndoStepBackToTheValueBeforeIt)
{
    for (int32_t gain = 1; gain <= 5; gain++)
        child->setGain(gain);
    manager->closeFrame();

    manager->undo();
    EXPECT_EQ(child->_gain, 0);
    EXPECT_FALSE(manager->canUndo());
    manager->redo();
    EXPECT_EQ(child->_gain, 5);
    EXPECT_FALSE(manager->canRedo());
}

// The closed frame ends the first step, so the drag from 5 to 9 starts a new one; undo brings back
// 4, and the step that set 4 can still be undone.
TEST_F(QFModelObjectTest, ADragAfterAClosedFrameIsAStepOfItsOwn)
{
    child->setGain(4);
    manager->closeFrame();
    for (int32_t gain = 5; gain <= 9; gain++)
        child->setGain(gain);
    manager->closeFrame();

    manager->undo();
    EXPECT_EQ(child->_gain, 4);
    EXPECT_TRUE(manager->canUndo());
}

// Each call is forwarded to the root's manager. Disabling lasts only until the frame closes, so
// setGain(3) is not recorded but setGain(4) is.
TEST_F(QFModelObjectTest, DiscardingTheCurrentFrameAndDisablingRegistrationGoThroughTheRoot)
{
    child->setGain(2);
    child->discardCurrentUndoFrame();
    EXPECT_FALSE(manager->hasCurrentFrameChanges());
    child->disableUndoRegistration();
    child->setGain(3);
    manager->closeFrame();
    EXPECT_FALSE(manager->canUndo());
    child->setGain(4); // registration is back after the frame closed
    manager->closeFrame();
    EXPECT_TRUE(manager->canUndo());
}

// A node with no superobject and no manager is its own root. Its setters record nothing, and
// discarding a frame leaves its gain at 7 and the fixture's manager untouched.
TEST_F(QFModelObjectTest, AnObjectWithoutSuperobjectIsItsOwnRootAndRecordsNothingWithoutAnUndoManager)
{
    QFModelTestNode* loose = makeNode("loose");
    EXPECT_EQ(loose->getRootObject(), loose);
    EXPECT_EQ(child->getRootObject(), root);
    EXPECT_EQ(loose->getUndoManager(), nullptr);
    loose->setTitle(QFSTR("Bridge"));
    loose->setGain(7);
    loose->discardCurrentUndoFrame();
    EXPECT_EQ(loose->_gain, 7);
    EXPECT_FALSE(manager->hasCurrentFrameChanges());

    QFModelTestNode* grandchild = makeNode("grandchild");
    grandchild->_superobject = child;
    EXPECT_EQ(grandchild->getRootObject(), root);
    EXPECT_EQ(grandchild->getUndoManager(), manager);
    grandchild->release();
    loose->release();
}

// Two disables stack on observers. Enabling all of them once still leaves observers off, so only
// the superobject and the view hear "B". An enable with no disable to match fails an assertion and
// changes no state, and the third report shows all three are back.
TEST_F(QFModelObjectTest, DisabledNotificationsReachNobodyUntilEveryDisableIsMatched)
{
    child->addObserver(observer);
    child->addRepresentation(view);
    child->disableAllNotifications();
    child->disableNotifyingObservers();
    child->setTitle(QFSTR("A"));
    EXPECT_TRUE(gEvents.empty());

    child->enableAllNotifications();
    EXPECT_FALSE(child->isNotifyingObservers());
    child->setTitle(QFSTR("B"));
    EXPECT_EQ(gEvents, std::vector<std::string>({ "root learnt of titleChangeKind in child", "view redrew for titleChangeKind" }));

    child->enableNotifyingObservers();
    EXPECT_TRUE(child->isNotifyingObservers());
    EXPECT_EQ(raisedExceptionName([&] { child->enableNotifyingObservers(); }), "QFAssertionException");
    EXPECT_TRUE(child->isNotifyingObservers());
    EXPECT_EQ(raisedExceptionName([&] { child->enableNotifyingSuperobjects(); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { child->enableNotifyingRepresentations(); }), "QFAssertionException");

    gEvents.clear();
    child->setTitle(QFSTR("C"));
    EXPECT_EQ(gEvents.size(), 3u);
    child->removeObserver(observer);
}

// The observer list keeps duplicates and does not retain them. Each removeObserver call takes away
// one entry, removing an object that was never added is ignored, and null arguments raise with a
// reason that names the object argument.
TEST_F(QFModelObjectTest, AnObserverAddedTwiceIsToldTwiceAndIsNotRetained)
{
    int32_t retainCount = observer->getRetainCount();
    child->addObserver(observer);
    child->addObserver(observer);
    EXPECT_EQ(observer->getRetainCount(), retainCount);
    child->removeObserver(view); // never observed
    child->disableNotifyingSuperobjects();
    child->setGain(1);
    EXPECT_EQ(gEvents, std::vector<std::string>({ "observer heard gainChangeKind", "observer heard gainChangeKind" }));

    child->removeObserver(observer);
    gEvents.clear();
    child->setGain(2);
    EXPECT_EQ(gEvents, std::vector<std::string>({ "observer heard gainChangeKind" }));
    child->removeObserver(observer);
    EXPECT_EQ(child->getObservers()->getCount(), 0);
    for (const std::string& reason : { raisedExceptionReason([&] { child->addObserver(nullptr); }),
                                      raisedExceptionReason([&] { child->removeObserver(nullptr); }) })
        EXPECT_NE(reason.find(": object."), std::string::npos) << reason;
    EXPECT_EQ(child->getObservers()->getCount(), 0);
}

// Representations are retained once per add. An index out of range, a null object and removing a
// non-member each fail an assertion and leave the count at 1.
TEST_F(QFModelObjectTest, RepresentationsAreRetainedAndCheckedOnRemoval)
{
    EXPECT_EQ(child->getRepresentationCount(), 0);
    int32_t retainCount = view->getRetainCount();
    child->addRepresentation(view);
    EXPECT_EQ(view->getRetainCount(), retainCount + 1);
    EXPECT_EQ(child->getRepresentationAtIndex(0), view);

    EXPECT_EQ(raisedExceptionName([&] { child->getRepresentationAtIndex(1); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { child->addRepresentation(nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { child->removeRepresentation(observer); }), "QFAssertionException");
    EXPECT_EQ(child->getRepresentationCount(), 1);

    child->removeRepresentation(view);
    EXPECT_EQ(child->getRepresentationCount(), 0);
    EXPECT_EQ(view->getRetainCount(), retainCount);
}

// The leaving view removes itself and the view after it is still told; the view removes
// removedView before its turn, so removedView is not told. The observers behave the same way, and
// the second change shows the remaining order.
TEST_F(QFModelObjectTest, ARepresentationOrObserverThatRemovesItselfWhileToldDoesNotKeepTheNextOneFromBeingTold)
{
    QFModelTestView* leavingView = QFNew<QFModelTestView>();
    leavingView->label = "leaving view";
    leavingView->leaves = true;
    QFModelTestView* removedView = QFNew<QFModelTestView>();
    removedView->label = "removed view";
    view->removes = removedView;
    QFModelTestObserver* leavingObserver = QFNew<QFModelTestObserver>();
    leavingObserver->label = "leaving observer";
    leavingObserver->leaves = true;
    QFModelTestObserver* removedObserver = QFNew<QFModelTestObserver>();
    removedObserver->label = "removed observer";
    observer->removes = removedObserver;
    for (QFObject* representation : { static_cast<QFObject*>(leavingView), static_cast<QFObject*>(view), static_cast<QFObject*>(removedView) })
        child->addRepresentation(representation);
    for (QFObject* each : { static_cast<QFObject*>(leavingObserver), static_cast<QFObject*>(observer), static_cast<QFObject*>(removedObserver) })
        child->addObserver(each);
    // Keeps the superobject's report out of gEvents so that only listeners are compared.
    child->disableNotifyingSuperobjects();

    child->setGain(1);
    EXPECT_EQ(gEvents, std::vector<std::string>({ "leaving view redrew for gainChangeKind", "view redrew for gainChangeKind",
                                                  "leaving observer heard gainChangeKind", "observer heard gainChangeKind" }))
        << "the one after a leaving one is told; one taken away before its turn is not";
    gEvents.clear();
    view->removes = nullptr;
    observer->removes = nullptr;
    child->setGain(2);
    EXPECT_EQ(gEvents, std::vector<std::string>({ "view redrew for gainChangeKind", "observer heard gainChangeKind" }));

    child->removeRepresentation(view);
    child->removeObserver(observer);
    for (QFObject* made : { static_cast<QFObject*>(leavingView), static_cast<QFObject*>(removedView),
                            static_cast<QFObject*>(leavingObserver), static_cast<QFObject*>(removedObserver) })
        made->release();
}

// Each ending listener gives up its last reference while it is being told, and both must still log
// afterwards. liveCount falls by exactly two once setGain returns, which shows each was freed then
// and only once.
TEST_F(QFModelObjectTest, ARepresentationOrObserverReleasedDuringItsOwnCallLivesUntilTheCallIsOver)
{
    QFModelTestView* endingView = QFNew<QFModelTestView>();
    endingView->label = "ending view";
    endingView->endsWhenTold = true;
    child->addRepresentation(endingView);
    endingView->release(); // the model holds it alone now
    QFModelTestObserver* endingObserver = QFNew<QFModelTestObserver>();
    endingObserver->label = "ending observer";
    endingObserver->endsWhenTold = true;
    child->addObserver(endingObserver);
    child->addRepresentation(view);
    child->addObserver(observer);
    child->disableNotifyingSuperobjects();

    const int32_t liveBefore = QFCountedObject::liveCount;
    child->setGain(1);
    EXPECT_EQ(gEvents, std::vector<std::string>({ "ending view redrew for gainChangeKind",
                                                  "ending view still answers after its last hold went",
                                                  "view redrew for gainChangeKind", "ending observer heard gainChangeKind",
                                                  "ending observer still answers after its last hold went",
                                                  "observer heard gainChangeKind" }));
    EXPECT_EQ(QFCountedObject::liveCount, liveBefore - 2) << "each is freed once its call is over";
    EXPECT_EQ(child->getRepresentationCount(), 1);
    EXPECT_EQ(child->getObservers()->getCount(), 1);
    child->removeRepresentation(view);
    child->removeObserver(observer);
}

// A listener added during a report is not told of that change; it is told, after the one that
// added it, from the next change on.
TEST_F(QFModelObjectTest, ARepresentationOrObserverAddedWhileOthersAreToldWaitsForTheNextChange)
{
    QFScopedRelease<QFModelTestView> lateView(QFNew<QFModelTestView>());
    lateView->label = "late view";
    view->adds = lateView.get();
    QFScopedRelease<QFModelTestObserver> lateObserver(QFNew<QFModelTestObserver>());
    lateObserver->label = "late observer";
    observer->adds = lateObserver.get();
    child->addRepresentation(view);
    child->addObserver(observer);
    child->disableNotifyingSuperobjects();

    child->setGain(1);
    EXPECT_EQ(gEvents, std::vector<std::string>({ "view redrew for gainChangeKind", "observer heard gainChangeKind" }));
    gEvents.clear();
    child->setGain(2);
    EXPECT_EQ(gEvents, std::vector<std::string>({ "view redrew for gainChangeKind", "late view redrew for gainChangeKind",
                                                  "observer heard gainChangeKind", "late observer heard gainChangeKind" }));
    child->removeRepresentation(view);
    child->removeRepresentation(lateView.get());
    child->removeObserver(observer);
    child->removeObserver(lateObserver.get());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
