/*
 * Tests QFEditingContext. Inserting an object registers it and everything it owns through to-many
 * relationships. Key-value changes of registered objects become steps in the context's undo
 * manager and entries in its changed-objects list, and a run-loop observer posts those entries
 * once per pass as an objects-changed notification. The test node classes describe their members
 * in static tables, so the key-value setters know which relationship owns its elements, and a
 * delegate class can veto each decision on demand. The fixture installs run-loop hooks and keeps
 * every node it makes. At tear-down it releases them and compares the live object count with its
 * starting value, to catch leaks and double frees.
 */
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Formatters/QFFormatter.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFEditingContext.h"
#include "QFFoundation/Model/QFGlobalID.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Model/QFUndoStackFrame.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Notifications/QFRunLoopObserverHooks.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// An editable node: a name, a tempo, a frame, a partner it does not own and owned children.
// Like most objects it leaves recording its undo steps to the context, unless told to record
// them itself as responders in design mode do.
class QFEditedNode : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // Name, tempo and frame are attributes tagged with type characters, partner is a back
        // reference and children a to-many. The to-many is the owning relationship that the
        // registration tests follow; the node never releases its partner.
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFEditedNode, _name, '@'),
            QF_ATTRIBUTE(QFEditedNode, _tempo, 'i'),
            QF_ATTRIBUTE(QFEditedNode, _frame, 'R'),
            QF_BACK_REFERENCE(QFEditedNode, _partner, "QFEditedNode"),
            QF_TO_MANY(QFEditedNode, _children, "QFEditedNode"),
        };
        static constexpr QFClassRecord kRecord { "QFEditedNode", "QFObject", &QFMakeBare<QFEditedNode>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // The child list exists from creation, so the relationship setters and the fixture's tear-down
    // can use it on every node.
    void initObject() override
    {
        QFCountedObject::initObject();
        _children = QFNew<QFList>();
    }
    // The node releases what it owns before the base class cleans up; _partner is a back reference
    // and is not released here.
    void releaseObjects() override
    {
        QFRelease(_name);
        QFRelease(_children);
        QFCountedObject::releaseObjects();
    }
    // When this returns false the context records each change's undo step; when true the node
    // records it itself. Tests run both ways and expect the same steps.
    bool registersUndo() override { return recordsOwnUndo; }

    QFString* _name = nullptr;
    int32_t _tempo = 0;
    QFRect _frame {};
    QFEditedNode* _partner = nullptr;
    QFList* _children = nullptr;
    // Set by tests to choose who records the undo; it is not one of the described members.
    bool recordsOwnUndo = false;
};

// The same node, but it keeps its context in a reference of its own.
class QFReferencingNode : public QFEditedNode {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFReferencingNode", "QFEditedNode", &QFMakeBare<QFReferencingNode> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Handing the context the address of _context lets it write itself there on registration and
    // clear it on unregistration, as the referencing tests check.
    QFObject** getEditingContextReference() override { return &_context; }

    QFObject* _context = nullptr;
};

// Identifies a node by number.
class QFNumberedID : public QFGlobalID {
public:
    // The ID is autoreleased, so a test that stores it in _globalID retains it.
    static QFNumberedID* createWithNumber(int32_t number)
    {
        QFNumberedID* made = QFAutorelease(QFNew<QFNumberedID>());
        made->number = number;
        return made;
    }
    // Equality by number and a hash equal to the number agree with each other, so a fresh ID with
    // the number 7 finds the registered node whose ID is 7.
    bool isEqual(QFObject* other) override
    {
        auto* numbered = dynamic_cast<QFNumberedID*>(other);
        return numbered && numbered->number == number;
    }
    uintptr_t getHash() override { return static_cast<uintptr_t>(number); }

    int32_t number = 0;
};

// A node that answers a global identifier.
class QFIdentifiedNode : public QFEditedNode {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFIdentifiedNode", "QFEditedNode", &QFMakeBare<QFIdentifiedNode> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Returns null for a node that was given no ID, such as unnumbered.
    QFGlobalID* getGlobalID() override { return _globalID; }
    void releaseObjects() override
    {
        // Tests retain the ID they store here, so it is released with the node.
        QFRelease(_globalID);
        QFEditedNode::releaseObjects();
    }

    QFGlobalID* _globalID = nullptr;
};

// Answers the context's questions from its settings and keeps what it was asked.
class QFVetoingDelegate : public QFObject, public QFEditingContextDelegate {
public:
    // Each answer is no only for the one object set in the fields below. While a field is null
    // every object is allowed, and posting is allowed unless postsChanges is cleared.
    bool shouldRegisterUndoForObject(QFObject* object, QFMethodInvocation*) override { return object != noUndoFor; }
    bool shouldRecordChangeOfObjectForKey(QFObject* object, QFString*) override { return object != noChangesOf; }
    bool shouldRegisterObject(QFObject* object) override { return object != neverRegistered; }
    bool shouldUnregisterObject(QFObject* object) override { return object != neverUnregistered; }
    bool shouldPostChangedObjects(QFList*, QFNotificationCenter*) override { return postsChanges; }

    QFObject* noUndoFor = nullptr;
    QFObject* noChangesOf = nullptr;
    QFObject* neverRegistered = nullptr;
    QFObject* neverUnregistered = nullptr;
    bool postsChanges = true;
};

// Keeps what each changed-objects notification carried.
class QFChangesListener : public QFObject {
public:
    // Keeps the sender and the object list of each delivery in order; a delivery without an
    // objects list is kept as an empty one.
    void handleNotification(QFNotification* notification) override
    {
        senders.push_back(notification->getSender());
        auto* objects = dynamic_cast<QFList*>(notification->getUserInfo()->getObjectForKey(QFSTR("objects")));
        std::vector<QFObject*> seen;
        for (int32_t i = 0; objects && i < objects->getCount(); i++)
            seen.push_back(objects->getObjectAtIndex(i));
        deliveries.push_back(seen);
    }

    std::vector<QFObject*> senders;
    std::vector<std::vector<QFObject*>> deliveries;
};

class QFEditingContextTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Registered up front, so a test run alone finds the classes the key-value setters need.
        QFScopedRelease<QFEditedNode>(QFNew<QFEditedNode>())->getClassDescription();
        QFScopedRelease<QFReferencingNode>(QFNew<QFReferencingNode>())->getClassDescription();
        QFScopedRelease<QFIdentifiedNode>(QFNew<QFIdentifiedNode>())->getClassDescription();
        // The live count is taken after the class descriptions exist, so objects made when a class
        // is first described are not mistaken for leaks.
        _liveAtStart = QFCountedObject::liveCount;
        // The hooks are installed for every test and cleared in TearDown. QFRunLoopNotifyObservers
        // in the tests then reaches the observer of the context made next.
        QFRunLoopObserverSetHooks(&QFRunLoopAddObserver, &QFRunLoopRemoveObserver);
        context = QFNew<QFEditingContext>();
        listener = QFNew<QFChangesListener>();
        // A null sender lets the listener hear the changed-objects notifications of every context,
        // including a second one made within a test.
        QFNotificationCenter::getDefaultCenter()->addObserver(listener, QFSTR("QFEditingContextObjectsChangedNotification"), nullptr);
    }
    void TearDown() override
    {
        // The listener is removed from the center before it is released. The context's run-loop
        // observer is removed before the context is released, because the observer holds the
        // context.
        QFNotificationCenter::getDefaultCenter()->removeObserver(listener, nullptr, nullptr);
        QFRelease(listener);
        if (context) {
            context->removeRunLoopObserver();
            QFRelease(context);
        }
        // Child lists are emptied first, so that no node is released through another node's list;
        // each node then goes with the fixture's own release.
        for (QFEditedNode* node : _nodes) {
            node->_children->removeAllObjects();
            node->release();
        }
        QFRunLoopObserverSetHooks(nullptr, nullptr);
        // Draining the pool frees the autoreleased lists, strings and IDs before the live count is
        // compared.
        QFAutoreleasePool::getCurrentPool()->drain();
        EXPECT_EQ(QFCountedObject::liveCount, _liveAtStart) << "an object leaked or was freed twice";
    }

    /** Kept by the fixture and released after the test. */
    template <class Node = QFEditedNode>
    Node* node(const char* name)
    {
        // The fixture keeps and releases each node, so tests only insert them. The name is
        // retained because releaseObjects releases it.
        Node* made = QFNew<Node>();
        made->_name = QFRetain(QFString::createWithCString(name));
        _nodes.push_back(made);
        return made;
    }

    QFEditingContext* context = nullptr;
    QFChangesListener* listener = nullptr;

private:
    std::vector<QFEditedNode*> _nodes;
    int32_t _liveAtStart = 0;
};

template <class T>
T* as(QFObject* object)
{
    // dynamic_cast gives null when the object is not a T.
    return dynamic_cast<T*>(object);
}

std::string nameOf(QFObject* object)
{
    auto* node = dynamic_cast<QFEditedNode*>(object);
    // "?" stands for an object that is not a node or has no name.
    return node && node->_name ? node->_name->getCString() : "?";
}

TEST_F(QFEditingContextTest, InsertingAnObjectRegistersEverythingItOwnsAndRemovingItUnregistersAll)
{
    QFEditedNode* parent = node("parent");
    QFEditedNode* first = node("first");
    QFEditedNode* second = node("second");
    QFEditedNode* grandchild = node("grandchild");
    parent->_children->addObject(first);
    parent->_children->addObject(second);
    second->_children->addObject(grandchild);

    // Inserting parent alone reaches first, second and grandchild through the owned children, two
    // levels down, giving four registered objects.
    context->insertObject(parent);
    for (QFEditedNode* each : { parent, first, second, grandchild }) {
        EXPECT_TRUE(context->isObjectRegistered(each)) << nameOf(each);
        EXPECT_EQ(QFEditingContext::getEditingContextForObject(each), context) << nameOf(each);
    }
    EXPECT_EQ(context->getRegisteredObjects()->getCount(), 4);

    // Removing parent takes the whole owned tree out of the context again.
    context->removeObjectIfPresent(parent);
    for (QFEditedNode* each : { parent, first, second, grandchild }) {
        EXPECT_FALSE(context->isObjectRegistered(each)) << nameOf(each);
        EXPECT_EQ(QFEditingContext::getEditingContextForObject(each), nullptr) << nameOf(each);
    }
    EXPECT_EQ(context->getRegisteredObjects()->getCount(), 0);
}

TEST_F(QFEditingContextTest, AnObjectWithAReferenceNamesItsContextThereUntilUnregistered)
{
    QFReferencingNode* referencing = node<QFReferencingNode>("referencing");
    context->insertObject(referencing);
    EXPECT_EQ(referencing->_context, context);
    EXPECT_TRUE(context->isObjectRegistered(referencing));

    // unregisterAllObjects clears the node's reference as well as its registration.
    context->unregisterAllObjects();
    EXPECT_EQ(referencing->_context, nullptr);
    EXPECT_FALSE(context->isObjectRegistered(referencing));
    EXPECT_EQ(context->getRegisteredObjects()->getCount(), 0);
}

TEST_F(QFEditingContextTest, RegisteringAnObjectTwiceRaisesAndKeepsItOnce)
{
    QFEditedNode* single = node("single");
    // The second registration fails the assertion that the object is not already held; the reason
    // ends with the failed expression, and the count stays at 1.
    context->registerObject(single);
    EXPECT_THAT(raisedExceptionReason([&] { context->registerObject(single); }),
                testing::EndsWith(": !_objects->containsObjectIdenticalTo(object)."));
    EXPECT_EQ(context->getRegisteredObjects()->getCount(), 1);
    EXPECT_THAT(raisedExceptionReason([&] { context->registerObject(nullptr); }), testing::EndsWith(": object."));
}

TEST_F(QFEditingContextTest, AddingToAnOwningRelationshipRegistersTheAddedObjectAndRemovingUnregistersIt)
{
    QFEditedNode* parent = node("parent");
    QFEditedNode* child = node("child");
    context->insertObject(parent);

    // children is the owning relationship, so adding through it registers the child in the
    // parent's context.
    parent->addObjectToRelationshipWithKey(child, QFSTR("children"));
    EXPECT_TRUE(context->isObjectRegistered(child));

    parent->removeObjectFromRelationshipWithKey(child, QFSTR("children"));
    EXPECT_FALSE(context->isObjectRegistered(child));
    EXPECT_TRUE(context->isObjectRegistered(parent));
}

TEST_F(QFEditingContextTest, SettingAnOwningListOfAnotherCountRegistersTheNewElementsAndUnregistersTheDroppedOnes)
{
    QFEditedNode* parent = node("parent");
    QFEditedNode* first = node("first");
    QFEditedNode* second = node("second");
    context->insertObject(parent);

    // Going from no children to two registers both; going down to second alone unregisters first
    // and keeps second.
    parent->setValueForKey(QFList::createWithObjects(first, second), QFSTR("children"));
    EXPECT_TRUE(context->isObjectRegistered(first));
    EXPECT_TRUE(context->isObjectRegistered(second));

    parent->setValueForKey(QFList::createWithObjects(second), QFSTR("children"));
    EXPECT_FALSE(context->isObjectRegistered(first));
    EXPECT_TRUE(context->isObjectRegistered(second));
}

TEST_F(QFEditingContextTest, ChangesOfARegisteredObjectBecomeOneUndoStepThatUndoAndRedoReplay)
{
    for (bool recordsOwnUndo : { false, true }) {
        SCOPED_TRACE(recordsOwnUndo ? "the object records its own undo" : "the context records the undo");
        QFEditedNode* edited = node("before");
        edited->recordsOwnUndo = recordsOwnUndo;
        context->insertObject(edited);
        QFUndoManager* undoManager = context->getUndoManager();
        EXPECT_FALSE(context->hasChanges());

        edited->setValueForKey(QFSTR("after"), QFSTR("name"));
        // When the node records its own undo, the context must not add a second step, so the count
        // is 2 either way.
        edited->setValueForKey(QFNumber::createWithInt(140), QFSTR("tempo"));
        EXPECT_TRUE(context->hasChanges()) << "changed before the frame closes";
        EXPECT_EQ(undoManager->getCurrentFrameInvocationCount(), 2) << "each change recorded once";
        undoManager->closeFrame();

        undoManager->undo();
        EXPECT_EQ(nameOf(edited), "before");
        EXPECT_EQ(edited->_tempo, 0);
        undoManager->redo();
        EXPECT_EQ(nameOf(edited), "after");
        EXPECT_EQ(edited->_tempo, 140);
        // Discarding clears the history and the changed entries, so the next pass starts with
        // hasChanges false.
        context->discardChanges();
    }
}

TEST_F(QFEditingContextTest, EveryKindOfChangeRoundTripsThroughUndoAndRedo)
{
    for (bool recordsOwnUndo : { false, true }) {
        SCOPED_TRACE(recordsOwnUndo ? "the object records its own undo" : "the context records the undo");
        QFEditedNode* parent = node("parent");
        parent->recordsOwnUndo = recordsOwnUndo;
        QFEditedNode* partner = node("partner");
        QFEditedNode* first = node("first");
        QFEditedNode* second = node("second");
        QFEditedNode* third = node("third");
        context->insertObject(parent);
        QFUndoManager* undoManager = context->getUndoManager();
        // Gives one change a frame of its own, then undoes and redoes it, checking the state after
        // each. An ASSERT inside ends only the lambda, not the test.
        auto step = [&](const std::function<void()>& change, const std::function<void()>& checkUndone,
                        const std::function<void()>& checkDone) {
            change();
            undoManager->closeFrame();
            ASSERT_TRUE(undoManager->canUndo());
            undoManager->undo();
            checkUndone();
            undoManager->redo();
            checkDone();
        };

        // The rect's third value is its width: 0 after undo and 3 after redo.
        step([&] { parent->setValueForKey(QFValue::createWithRect(1, 2, 3, 4), QFSTR("frame")); },
             [&] { EXPECT_EQ(parent->_frame.width, 0); }, [&] { EXPECT_EQ(parent->_frame.width, 3); });
        step([&] {
            const int32_t tempo = 96;
            // Sets the int through a raw pointer with the type string "i" instead of a boxed
            // number.
            parent->setScalarForKey(&tempo, "i", QFSTR("tempo"));
        },
             [&] { EXPECT_EQ(parent->_tempo, 0); }, [&] { EXPECT_EQ(parent->_tempo, 96); });
        step([&] { parent->setValueForKey(partner, QFSTR("partner")); }, [&] { EXPECT_EQ(parent->_partner, nullptr); },
             [&] { EXPECT_EQ(parent->_partner, partner); });
        step([&] { parent->addObjectToRelationshipWithKey(first, QFSTR("children")); },
             [&] { EXPECT_EQ(parent->_children->getCount(), 0); }, [&] { EXPECT_EQ(parent->_children->getCount(), 1); });
        EXPECT_EQ(undoManager->getTopUndoFrame()->getInvocationCount(), 1) << "an addition is one change, not an addition and an insertion";
        // second and third are added in one frame without checks, leaving first, second, third for
        // the removal below.
        parent->addObjectToRelationshipWithKey(second, QFSTR("children"));
        parent->addObjectToRelationshipWithKey(third, QFSTR("children"));
        undoManager->closeFrame();
        // second sits at index 1 of first, second, third, and undo must put it back there rather
        // than at the end.
        step([&] { parent->removeObjectFromRelationshipWithKey(second, QFSTR("children")); },
             [&] { EXPECT_EQ(parent->_children->getObjectAtIndex(1), second) << "back in its place"; },
             [&] { EXPECT_FALSE(parent->_children->containsObjectIdenticalTo(second)); });
        // After the removal is redone the list is first, third. The replacement third, second has
        // the same count, so undo brings back first, third, with third at index 1.
        step([&] { parent->setValueForKey(QFList::createWithObjects(third, second), QFSTR("children")); },
             [&] { EXPECT_EQ(nameOf(parent->_children->getObjectAtIndex(1)), "third"); },
             [&] { EXPECT_EQ(nameOf(parent->_children->getObjectAtIndex(1)), "second"); });
        context->discardChanges();
    }
}

TEST_F(QFEditingContextTest, ReplacingAListOfAnotherCountComesBackInItsOrderOnUndo)
{
    QFEditedNode* parent = node("parent");
    context->insertObject(parent);
    QFUndoManager* undoManager = context->getUndoManager();
    // Each child's name followed by a space, so two children a and b give "a b ".
    auto names = [&] {
        std::string text;
        for (int32_t i = 0; i < parent->_children->getCount(); i++)
            text += nameOf(parent->_children->getObjectAtIndex(i)) + " ";
        return text;
    };
    QFEditedNode* a = node("a");
    QFEditedNode* b = node("b");
    QFEditedNode* c = node("c");
    QFEditedNode* e = node("e");
    // Each row sets a starting list and replaces it with a list of another count: fewer, more with
    // some elements kept, reordered, or with a repeated element dropped.
    const struct {
        const char* name;
        QFList* before;
        QFList* replacement;
    } cases[] = {
        { "fewer", QFList::createWithObjects(a, b, c, e), QFList::createWithObjects(node("x")) },
        { "more, some kept", QFList::createWithObjects(a, b, c, e), QFList::createWithObjects(b, node("d"), e, node("f"), node("g")) },
        { "more, reordered", QFList::createWithObjects(a, b), QFList::createWithObjects(b, a, c) },
        { "fewer, reordered", QFList::createWithObjects(a, b, c), QFList::createWithObjects(c, a) },
        { "a repeated element dropped", QFList::createWithObjects(a, b, a), QFList::createWithObjects(a, b) },
    };
    // The children are owned: exactly those in the list are registered.
    auto checkRegistered = [&](QFList* one, QFList* other) {
        for (QFList* list : { one, other })
            for (int32_t i = 0; i < list->getCount(); i++) {
                QFObject* element = list->getObjectAtIndex(i);
                // An element of either list must be registered exactly when children currently
                // holds it. After undoing "fewer", for example, a, b, c and e are registered and x
                // is not.
                EXPECT_EQ(context->isObjectRegistered(element), parent->_children->containsObjectIdenticalTo(element)) << nameOf(element);
            }
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Copies: undo and redo change the stored list in place.
        parent->setValueForKey(QFList::createWithList(row.before), QFSTR("children"));
        undoManager->closeFrame();
        const std::string original = names();
        parent->setValueForKey(QFList::createWithList(row.replacement), QFSTR("children"));
        const std::string replaced = names();
        undoManager->closeFrame();
        // Undo must restore the starting names in their order, together with their registrations,
        // and redo must restore the replacement.
        undoManager->undo();
        EXPECT_EQ(names(), original);
        checkRegistered(row.before, row.replacement);
        undoManager->redo();
        EXPECT_EQ(names(), replaced);
        checkRegistered(row.before, row.replacement);
        // Emptying the list in a frame of its own resets children before the next row.
        parent->setValueForKey(QFList::createWithObjects(), QFSTR("children"));
        undoManager->closeFrame();
    }
}

TEST_F(QFEditingContextTest, ASetThatIsRefusedLeavesNoStepAndMarksNothing)
{
    QFEditedNode* edited = node("edited");
    context->insertObject(edited);
    // The log is captured so the message of the refused key can be checked without printing it.
    const std::string log = capturedLog([&] {
        edited->setValueForKey(QFSTR("v"), QFSTR("noSuchKey"));
        // A string set where the children list belongs is refused as well. Neither refusal may
        // leave a step or a changed entry.
        edited->setValueForKey(QFSTR("not a list"), QFSTR("children"));
    });
    EXPECT_NE(log.find("Cannot set value for key noSuchKey"), std::string::npos) << log;
    EXPECT_FALSE(context->getUndoManager()->hasCurrentFrameChanges());
    EXPECT_EQ(context->getChangedObjects()->getCount(), 0);
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(QFEditingContextTest, AnOwningListOfTheSameCountStillBringsAndTakesOwnedObjects)
{
    QFEditedNode* parent = node("parent");
    QFEditedNode* leaving = node("leaving");
    QFEditedNode* arriving = node("arriving");
    parent->_children->addObject(leaving);
    context->insertObject(parent);
    ASSERT_TRUE(context->isObjectRegistered(leaving));

    // The counts match, one for one, yet leaving is unregistered and arriving is registered.
    parent->setValueForKey(QFList::createWithObjects(arriving), QFSTR("children"));
    EXPECT_FALSE(context->isObjectRegistered(leaving));
    EXPECT_TRUE(context->isObjectRegistered(arriving));
}

TEST_F(QFEditingContextTest, SettingAListRecordsOneStepPerElementWhenItsCountChangesElseTheOldList)
{
    QFEditedNode* parent = node("parent");
    QFEditedNode* first = node("first");
    QFEditedNode* second = node("second");
    QFEditedNode* third = node("third");
    context->insertObject(parent);
    QFUndoManager* undoManager = context->getUndoManager();

    // Going from no children to two records one removal per added element as the undo.
    parent->setValueForKey(QFList::createWithObjects(first, second), QFSTR("children"));
    EXPECT_EQ(undoManager->getCurrentFrameInvocationCount(), 2) << "one removal step per added element";
    undoManager->closeFrame();
    QFList* recorded = undoManager->getTopUndoFrame()->getMethodInvocations();
    for (int32_t i = 0; i < recorded->getCount(); i++)
        EXPECT_STREQ(as<QFMethodInvocation>(recorded->getObjectAtIndex(i))->getSelector(), "_removeObjectFromRelationshipWithKeyDirectly");

    QFList* stored = parent->_children;
    // Going from two children to two records a single step that holds the old list.
    parent->setValueForKey(QFList::createWithObjects(first, third), QFSTR("children"));
    EXPECT_EQ(undoManager->getCurrentFrameInvocationCount(), 1);
    undoManager->closeFrame();
    stored->removeAllObjects(); // the step holds a copy, not the list it replaced
    // Undo restores first, second from the step's copy, with second at index 1.
    undoManager->undo();
    ASSERT_EQ(parent->_children->getCount(), 2);
    EXPECT_EQ(parent->_children->getObjectAtIndex(1), second);
}

TEST_F(QFEditingContextTest, RemovingAnObjectTheListDoesNotHoldChangesAndRecordsNothing)
{
    QFEditedNode* parent = node("parent");
    QFEditedNode* elsewhere = node("elsewhere");
    context->insertObject(parent);
    context->insertObject(elsewhere);

    // elsewhere is registered through its own insertion, not through parent's list, so the removal
    // leaves it registered.
    parent->removeObjectFromRelationshipWithKey(elsewhere, QFSTR("children"));
    EXPECT_TRUE(context->isObjectRegistered(elsewhere)) << "it is not this list's to unregister";
    EXPECT_FALSE(context->getUndoManager()->hasCurrentFrameChanges());
    EXPECT_EQ(context->getChangedObjects()->getCount(), 0);
}

TEST_F(QFEditingContextTest, ChangesOfObjectsOutsideEveryContextRecordNothing)
{
    QFEditedNode* loose = node("loose");
    // loose was never inserted, so its change reaches no context.
    loose->setValueForKey(QFSTR("changed"), QFSTR("name"));
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(context->getChangedObjects()->getCount(), 0);
    EXPECT_FALSE(context->getUndoManager()->hasCurrentFrameChanges());
}

TEST_F(QFEditingContextTest, DiscardingChangesEmptiesTheHistoryAndTheChangedObjects)
{
    QFEditedNode* edited = node("before");
    context->insertObject(edited);
    edited->setValueForKey(QFSTR("after"), QFSTR("name"));
    context->getUndoManager()->closeFrame();
    // A second change left in the open frame is discarded too.
    edited->setValueForKey(QFSTR("later"), QFSTR("name"));

    context->discardChanges();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(context->getUndoManager()->canUndo());
    EXPECT_FALSE(context->getUndoManager()->canRedo());
    EXPECT_EQ(context->getChangedObjects()->getCount(), 0);
}

TEST_F(QFEditingContextTest, ChangesOfOnePassArriveInOneNotificationWithEachObjectOnce)
{
    QFEditedNode* first = node("first");
    QFEditedNode* second = node("second");
    context->insertObject(first);
    context->insertObject(second);

    first->setValueForKey(QFSTR("one"), QFSTR("name"));
    second->setValueForKey(QFSTR("two"), QFSTR("name"));
    // first changes twice but is listed once, in the order it was first marked.
    first->setValueForKey(QFNumber::createWithInt(90), QFSTR("tempo"));
    // Activity 4 runs the pass: one notification sent by the context, after which the changed list
    // is empty.
    QFRunLoopNotifyObservers(4);

    ASSERT_EQ(listener->deliveries.size(), 1u);
    EXPECT_EQ(listener->senders[0], context);
    EXPECT_EQ(listener->deliveries[0], (std::vector<QFObject*> { first, second }));
    EXPECT_EQ(context->getChangedObjects()->getCount(), 0);

    QFRunLoopNotifyObservers(4);
    EXPECT_EQ(listener->deliveries.size(), 1u) << "a pass without changes posts nothing";
    // Other activities neither post nor process, so a change made between them waits for the next
    // activity 4.
    QFRunLoopNotifyObservers(3);
    second->setValueForKey(QFSTR("again"), QFSTR("name"));
    QFRunLoopNotifyObservers(3);
    EXPECT_EQ(listener->deliveries.size(), 1u) << "only activity 4 processes changes";
    QFRunLoopNotifyObservers(4);
    ASSERT_EQ(listener->deliveries.size(), 2u);
    EXPECT_EQ(listener->deliveries[1], std::vector<QFObject*> { second });
}

TEST_F(QFEditingContextTest, MarkingManyObjectsChangedTakesTimeLinearInTheirNumberAndKeepsEachOnce)
{
    // Looking for an equal object in the whole list at every mark made a pass that changed
    // 50,000 objects take many seconds.
    constexpr int32_t kObjects = 50000;
    std::vector<QFObject*> objects;
    for (int32_t i = 0; i < kObjects; i++)
        objects.push_back(QFAutorelease(QFNew<QFObject>()));

    const auto start = std::chrono::steady_clock::now();
    // The second round marks every object again; the count stays at 50,000 and the order stays
    // that of the first round.
    for (int32_t round = 0; round < 2; round++)
        for (QFObject* object : objects)
            context->markObjectChanged(object);
    // The 100,000 marks must finish within two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(context->getChangedObjects()->getCount(), kObjects);
    EXPECT_EQ(context->getChangedObjects()->getObjectAtIndex(kObjects - 1), objects.back()) << "in the order marked";

    context->discardChanges();
    context->markObjectChanged(objects.front());
    EXPECT_EQ(context->getChangedObjects()->getCount(), 1) << "a discarded change is marked again";
    // Two distinct strings with equal text count once, because a mark is matched by equality, not
    // identity.
    context->markObjectChanged(QFString::createWithCString("equal"));
    context->markObjectChanged(QFString::createWithCString("equal"));
    EXPECT_EQ(context->getChangedObjects()->getCount(), 2) << "an object equal to a marked one is not marked again";
}

TEST_F(QFEditingContextTest, AfterRemovingItsRunLoopObserverAContextPostsNothing)
{
    QFEditedNode* edited = node("edited");
    context->insertObject(edited);
    // Without its observer the context never runs a pass, so the change stays marked and nothing
    // is posted.
    context->removeRunLoopObserver();

    edited->setValueForKey(QFSTR("changed"), QFSTR("name"));
    QFRunLoopNotifyObservers(4);
    EXPECT_TRUE(listener->deliveries.empty());
    EXPECT_EQ(context->getChangedObjects()->getCount(), 1) << "the changes wait unprocessed";
}

TEST_F(QFEditingContextTest, ReleasingAContextUnregistersItsObjectsAndLeavesTheSearch)
{
    QFReferencingNode* referencing = node<QFReferencingNode>("referencing");
    QFEditedNode* plain = node("plain");
    context->insertObject(referencing);
    context->insertObject(plain);

    // The observer is removed first because it holds the context. Releasing the context must then
    // unregister both nodes.
    context->removeRunLoopObserver();
    QFRelease(context);
    EXPECT_EQ(referencing->_context, nullptr);
    EXPECT_EQ(QFEditingContext::getEditingContextForObject(plain), nullptr);
    plain->setValueForKey(QFSTR("changed"), QFSTR("name")); // reaches no released context
    EXPECT_EQ(nameOf(plain), "changed");
}

TEST_F(QFEditingContextTest, AContextEditedUndoneAndReleasedFreesItsObjectsAndHistory)
{
    // Nodes held by nothing but the context and its history, so each one that is not freed
    // with the context shows in the fixture's count (and to the leak checker).
    const int32_t liveBefore = QFCountedObject::liveCount;
    {
        // The scope drains its pool on exit, so objects autoreleased by the edits are gone before
        // the last count.
        QFAutoreleasePoolScope pool;
        auto* edited = QFNew<QFEditingContext>();
        QFEditedNode* parent = QFNew<QFEditedNode>();
        QFEditedNode* kept = QFNew<QFEditedNode>();
        QFEditedNode* dropped = QFNew<QFEditedNode>();
        edited->insertObject(parent);
        QFUndoManager* undoManager = edited->getUndoManager();
        parent->setValueForKey(QFSTR("renamed"), QFSTR("name"));
        parent->setValueForKey(QFNumber::createWithInt(90), QFSTR("tempo"));
        parent->setValueForKey(QFValue::createWithRect(1, 2, 3, 4), QFSTR("frame"));
        parent->addObjectToRelationshipWithKey(kept, QFSTR("children"));
        parent->addObjectToRelationshipWithKey(dropped, QFSTR("children"));
        undoManager->closeFrame();
        parent->removeObjectFromRelationshipWithKey(dropped, QFSTR("children")); // the history alone holds it
        parent->setValueForKey(QFList::createWithObjects(kept), QFSTR("children"));
        undoManager->closeFrame();
        // Two undos and a redo leave the first frame on the undo side and the second on the redo
        // side when the context is released.
        undoManager->undo();
        undoManager->undo();
        undoManager->redo();
        // After these releases the nodes live only through the context and its history.
        for (QFEditedNode* made : { parent, kept, dropped })
            made->release();
        EXPECT_GT(QFCountedObject::liveCount, liveBefore) << "the context still holds its objects";
        edited->removeRunLoopObserver();
        // Releasing the context must free the nodes and the whole history, bringing the count back
        // to liveBefore once the pool scope ends.
        edited->release();
    }
    EXPECT_EQ(QFCountedObject::liveCount, liveBefore);
}

TEST_F(QFEditingContextTest, TheDelegateVetoesRegistrationUndoChangesAndPosting)
{
    // QFScopedRelease releases the delegate when the test ends.
    QFScopedRelease<QFVetoingDelegate> delegate(QFNew<QFVetoingDelegate>());
    context->setDelegate(delegate.get());
    QFEditedNode* parent = node("parent");
    QFEditedNode* kept = node("kept");
    QFEditedNode* refused = node("refused");
    parent->_children->addObject(kept);
    parent->_children->addObject(refused);
    delegate->neverRegistered = refused;

    // parent and kept are registered. refused is asked about like any owned object, and the
    // delegate turns it down.
    context->insertObject(parent);
    EXPECT_TRUE(context->isObjectRegistered(kept));
    EXPECT_FALSE(context->isObjectRegistered(refused)) << "an owned object is asked about too";

    delegate->noUndoFor = kept;
    kept->recordsOwnUndo = true;
    // kept records its own undo, but the delegate refuses that registration, so no step appears
    // while the change is still marked.
    kept->setValueForKey(QFSTR("renamed"), QFSTR("name"));
    EXPECT_FALSE(context->getUndoManager()->hasCurrentFrameChanges()) << "its own registration is refused";
    EXPECT_EQ(context->getChangedObjects()->getCount(), 1) << "the change notice still marks it";

    delegate->noChangesOf = parent;
    QFEditedNode* added = node("added");
    // With parent's changes vetoed, neither the tempo change nor the addition is recorded or
    // marked, yet added is still registered.
    parent->setValueForKey(QFNumber::createWithInt(120), QFSTR("tempo"));
    parent->addObjectToRelationshipWithKey(added, QFSTR("children"));
    EXPECT_FALSE(context->getChangedObjects()->containsObjectIdenticalTo(parent));
    EXPECT_FALSE(context->getUndoManager()->hasCurrentFrameChanges());
    EXPECT_TRUE(context->isObjectRegistered(added)) << "ownership is followed whatever is recorded";

    delegate->postsChanges = false;
    // With posting vetoed, the pass delivers nothing but still empties the changed list.
    QFRunLoopNotifyObservers(4);
    EXPECT_TRUE(listener->deliveries.empty());
    EXPECT_EQ(context->getChangedObjects()->getCount(), 0) << "a vetoed pass drops its list";

    delegate->neverUnregistered = kept;
    // The delegate refuses the removal, so kept stays registered.
    context->removeObjectIfPresent(kept);
    EXPECT_TRUE(context->isObjectRegistered(kept));
}

TEST_F(QFEditingContextTest, AnUndoManagerThatNamesStepsGetsTheNameOfEachStepsFirstChange)
{
    QFEditedNode* parent = node("parent");
    QFEditedNode* child = node("child");
    context->insertObject(parent);
    QFUndoManager* undoManager = context->getUndoManager();

    parent->setValueForKey(QFSTR("unnamed"), QFSTR("name"));
    undoManager->closeFrame();
    EXPECT_EQ(undoManager->getTopUndoFrame()->getActionName(), nullptr) << "off until set";

    undoManager->setNamesStepsAutomatically(true);
    // The expected title is built from the class description's display name for tempo rather than
    // from a fixed string.
    QFString* display = parent->getClassDescription()->getDisplayNameForKeyPath(QFSTR("tempo"));
    parent->setValueForKey(QFNumber::createWithInt(100), QFSTR("tempo"));
    parent->setValueForKey(QFSTR("second change"), QFSTR("name"));
    undoManager->closeFrame();
    // The tempo change comes first in the frame, so it names the step; the name change after it
    // does not rename the step.
    EXPECT_EQ(std::string(undoManager->getUndoMenuTitle()->getCString()), "Undo Edit " + std::string(display->getCString()));

    parent->addObjectToRelationshipWithKey(child, QFSTR("children"));
    undoManager->closeFrame();
    // Additions and removals are named after the class of the object moved, with QFEditedNode
    // shown as EditedNode.
    EXPECT_STREQ(undoManager->getTopUndoFrame()->getActionName()->getCString(), "Add EditedNode");
    parent->removeObjectFromRelationshipWithKey(child, QFSTR("children"));
    undoManager->closeFrame();
    EXPECT_STREQ(undoManager->getTopUndoFrame()->getActionName()->getCString(), "Remove EditedNode");
}

TEST_F(QFEditingContextTest, RegisteredObjectsAreFoundByGlobalIdentifierAndSharedChangesAreReported)
{
    QFIdentifiedNode* seven = node<QFIdentifiedNode>("seven");
    seven->_globalID = QFRetain(QFNumberedID::createWithNumber(7));
    QFIdentifiedNode* unnumbered = node<QFIdentifiedNode>("unnumbered");
    // unnumbered answers a null ID, and the lookup must still find seven among the registered
    // objects.
    context->insertObject(unnumbered);
    context->insertObject(seven);
    EXPECT_EQ(context->lookUpObjectForGlobalID(QFNumberedID::createWithNumber(7)), seven);
    EXPECT_EQ(context->lookUpObjectForGlobalID(QFNumberedID::createWithNumber(8)), nullptr);
    // getGlobalID can be invoked by its selector name, and the invocation returns the ID pointer
    // as an integer.
    EXPECT_EQ(QFMethodInvocation::createWithTarget(seven, "getGlobalID", "@", nullptr)->invoke(), reinterpret_cast<intptr_t>(seven->_globalID))
        << "callable by name";
    EXPECT_EQ(context->getObjectForGlobalID(QFNumberedID::createWithNumber(7)), nullptr)
        << "the provider's cache makes objects; registration does not fill it";

    // Another context edits a copy of the same object: checking its changes reports each shared one.
    QFEditingContext* other = QFNew<QFEditingContext>();
    QFIdentifiedNode* copy = node<QFIdentifiedNode>("copy");
    copy->_globalID = QFRetain(QFNumberedID::createWithNumber(7));
    other->insertObject(copy);
    copy->setValueForKey(QFSTR("edited"), QFSTR("name"));
    EXPECT_EQ(capturedLog([&] { context->checkChangesOfContext(other); }), "Hallo\n");
    EXPECT_EQ(capturedLog([&] { other->checkChangesOfContext(context); }), "") << "this context changed nothing";
    // As in TearDown, the observer is removed before the context is released.
    other->removeRunLoopObserver();
    QFRelease(other);
}

TEST_F(QFEditingContextTest, HandledClassNamesAreKeptOnceAndEveryClassIsHandled)
{
    context->addHandledClassname(QFSTR("QFNote"));
    // QFNote, already present, is not added again, and a null list adds nothing, which leaves two
    // names.
    context->addHandledClassnames(QFList::createWithObjects(QFSTR("QFNote"), QFSTR("QFChord")));
    context->addHandledClassnames(nullptr);
    ASSERT_EQ(context->getHandledClassnames()->getCount(), 2);
    // A class name that was never added is still handled.
    EXPECT_TRUE(context->handlesClassname(QFSTR("QFSomethingElse")));
    EXPECT_TRUE(context->handlesClassDescription(QFClassDescription::getClassDescriptionWithName(QFSTR("QFEditedNode"))));
    EXPECT_THAT(raisedExceptionReason([&] { context->handlesClassDescription(nullptr); }), testing::EndsWith(": value."));

    QFList* faulting = QFList::createWithObjects(QFSTR("name"));
    // The same list object is returned, and setting null clears it.
    context->setAttributeFaultingList(faulting);
    EXPECT_EQ(context->getAttributeFaultingList(), faulting);
    context->setAttributeFaultingList(nullptr);
    EXPECT_EQ(context->getAttributeFaultingList(), nullptr);
}

// Each edit of a class-model descriptor records its inverse: undo restores the old value, redo
// the new one.
struct DescriptorEdit {
    // The name of the single invocation that the edit must record.
    const char* selector;
    std::function<QFObject*()> make;
    std::function<void(QFObject*)> edit;
    // Renders the edited value as text, so the values before the edit, after it and after undo
    // compare as strings.
    std::function<std::string(QFObject*)> read;
};

std::string text(QFString* string)
{
    return string ? string->getCString() : "(null)";
}

std::string cardinalityText(QFCardinality cardinality)
{
    // A cardinality of {2, 5}, for example, gives "2..5".
    return std::to_string(cardinality.minimum) + ".." + std::to_string(cardinality.maximum);
}

std::string keysOf(QFList* properties)
{
    // Each key is followed by a comma, so one attribute gives "tempo,"; a null list gives "".
    std::string keys;
    for (int32_t i = 0; properties && i < properties->getCount(); i++)
        keys += text(as<QFProperty>(properties->getObjectAtIndex(i))->getKey()) + ",";
    return keys;
}

QFObject* makeAttribute()
{
    return QFAttribute::createWithKeyAndType(QFSTR("tempo"), QFAttributeType::getTypeForCTypeCharacter('i'));
}

QFObject* makeType()
{
    return QFAttributeType::createWithNameAndCType(QFSTR("Pitch"), QFSTR("i"));
}

QFObject* makeRelationship()
{
    return QFRelationship::createToManyWithKey(QFSTR("notes"), QFSTR("QFNote"));
}

QFObject* makeDescription()
{
    // One attribute, tempo, so the attribute edit compares "tempo," with "tempo,length,".
    QFClassDescription* description = QFAutorelease(QFNew<QFClassDescription>());
    description->setClassname(QFSTR("QFPhrase"));
    description->setSuperClassname(QFSTR("QFObject"));
    description->addAttribute(as<QFAttribute>(makeAttribute()));
    return description;
}

TEST_F(QFEditingContextTest, EveryDescriptorEditRecordsItsInverse)
{
    const DescriptorEdit edits[] {
        { "_editKey", makeAttribute, [](QFObject* o) { as<QFProperty>(o)->_editKey(QFSTR("speed")); },
          [](QFObject* o) { return text(as<QFProperty>(o)->getKey()); } },
        { "_editIsTransient", makeAttribute, [](QFObject* o) { as<QFProperty>(o)->_editIsTransient(true); },
          [](QFObject* o) { return std::to_string(as<QFProperty>(o)->isTransient()); } },
        { "_editName", makeAttribute, [](QFObject* o) { as<QFAttribute>(o)->_editName(QFSTR("beat")); },
          [](QFObject* o) { return text(as<QFAttribute>(o)->getName()); } },
        { "_editType", makeAttribute,
          [](QFObject* o) { as<QFAttribute>(o)->_editType(QFAttributeType::getTypeForClassname(QFSTR("QFString"))); },
          [](QFObject* o) { return text(as<QFAttribute>(o)->getType()->getName()); } },
        { "_editDefaultFormatter", makeAttribute,
          [](QFObject* o) { as<QFAttribute>(o)->_editDefaultFormatter(QFAutorelease(QFNew<QFFormatter>())); },
          [](QFObject* o) { return std::string(as<QFAttribute>(o)->getDefaultFormatter() ? "a formatter" : "none"); } },
        { "_editName", makeType, [](QFObject* o) { as<QFAttributeType>(o)->_editName(QFSTR("Velocity")); },
          [](QFObject* o) { return text(as<QFAttributeType>(o)->getName()); } },
        { "_editCType", makeType, [](QFObject* o) { as<QFAttributeType>(o)->_editCType(QFSTR("f")); },
          [](QFObject* o) { return text(as<QFAttributeType>(o)->getCType()); } },
        { "_editClassname", makeType, [](QFObject* o) { as<QFAttributeType>(o)->_editClassname(QFSTR("QFNumber")); },
          [](QFObject* o) { return text(as<QFAttributeType>(o)->getClassname()); } },
        { "_editEnumName", makeType, [](QFObject* o) { as<QFAttributeType>(o)->_editEnumName(QFSTR("QFPitchClass")); },
          [](QFObject* o) { return text(as<QFAttributeType>(o)->getEnumName()); } },
        { "_editNameToSource", makeRelationship, [](QFObject* o) { as<QFRelationship>(o)->_editNameToSource(QFSTR("phrase")); },
          [](QFObject* o) { return text(as<QFRelationship>(o)->getNameToSource()); } },
        { "_editSourceClassname", makeRelationship, [](QFObject* o) { as<QFRelationship>(o)->_editSourceClassname(QFSTR("QFPhrase")); },
          [](QFObject* o) { return text(as<QFRelationship>(o)->getSourceClassname()); } },
        { "_editSourceCardinality", makeRelationship, [](QFObject* o) { as<QFRelationship>(o)->_editSourceCardinality({ 2, 5 }); },
          [](QFObject* o) { return cardinalityText(as<QFRelationship>(o)->getSourceCardinality()); } },
        { "_editNameToDestination", makeRelationship, [](QFObject* o) { as<QFRelationship>(o)->_editNameToDestination(QFSTR("events")); },
          [](QFObject* o) { return text(as<QFRelationship>(o)->getKey()); } },
        { "_editDestinationClassname", makeRelationship,
          [](QFObject* o) { as<QFRelationship>(o)->_editDestinationClassname(QFSTR("QFEvent")); },
          [](QFObject* o) { return text(as<QFRelationship>(o)->getDestinationClassname()); } },
        { "_editDestinationCardinality", makeRelationship,
          [](QFObject* o) { as<QFRelationship>(o)->_editDestinationCardinality({ 1, 1 }); },
          [](QFObject* o) { return cardinalityText(as<QFRelationship>(o)->getDestinationCardinality()); } },
        { "_editSourceOwnsDestination", makeRelationship, [](QFObject* o) { as<QFRelationship>(o)->_editSourceOwnsDestination(false); },
          [](QFObject* o) { return std::to_string(as<QFRelationship>(o)->sourceOwnsDestination()); } },
        { "_editSourceRetainsDestination", makeRelationship,
          [](QFObject* o) { as<QFRelationship>(o)->_editSourceRetainsDestination(false); },
          [](QFObject* o) { return std::to_string(as<QFRelationship>(o)->sourceRetainsDestination()); } },
        { "_editIsDestinationListOrdered", makeRelationship,
          [](QFObject* o) { as<QFRelationship>(o)->_editIsDestinationListOrdered(true); },
          [](QFObject* o) { return std::to_string(as<QFRelationship>(o)->isDestinationListOrdered()); } },
        { "_editClassname", makeDescription, [](QFObject* o) { as<QFClassDescription>(o)->_editClassname(QFSTR("QFMotif")); },
          [](QFObject* o) { return text(as<QFClassDescription>(o)->getClassname()); } },
        { "_editSuperClassname", makeDescription,
          [](QFObject* o) { as<QFClassDescription>(o)->_editSuperClassname(QFSTR("QFModelObject")); },
          [](QFObject* o) { return text(as<QFClassDescription>(o)->getSuperClassname()); } },
        { "_editVersion", makeDescription, [](QFObject* o) { as<QFClassDescription>(o)->_editVersion(3); },
          [](QFObject* o) { return std::to_string(as<QFClassDescription>(o)->getVersion()); } },
        { "_editIsAttributeClass", makeDescription, [](QFObject* o) { as<QFClassDescription>(o)->_editIsAttributeClass(true); },
          [](QFObject* o) { return std::to_string(as<QFClassDescription>(o)->isAttributeClass()); } },
        { "_editAttributes", makeDescription,
          [](QFObject* o) {
              // A copy of the current attributes, so the stored list stays unchanged until
              // _editAttributes installs the new one.
              QFList* attributes = QFList::createWithList(as<QFClassDescription>(o)->getAttributes());
              attributes->addObject(QFAttribute::createWithKeyAndType(QFSTR("length"), QFAttributeType::getTypeForCTypeCharacter('f')));
              as<QFClassDescription>(o)->_editAttributes(attributes);
          },
          [](QFObject* o) { return keysOf(as<QFClassDescription>(o)->getAttributes()); } },
        { "_editRelationships", makeDescription,
          [](QFObject* o) { as<QFClassDescription>(o)->_editRelationships(QFList::createWithObjects(makeRelationship())); },
          [](QFObject* o) { return keysOf(as<QFClassDescription>(o)->getRelationships()); } },
        { "_editActionNames", makeDescription,
          [](QFObject* o) { as<QFClassDescription>(o)->_editActionNames(QFList::createWithObjects(QFSTR("transpose:"))); },
          [](QFObject* o) {
              QFList* names = as<QFClassDescription>(o)->getActionNames();
              return std::to_string(names ? names->getCount() : 0);
          } },
    };
    QFUndoManager* undoManager = context->getUndoManager();
    for (const DescriptorEdit& row : edits) {
        SCOPED_TRACE(row.selector);
        // Each row gets a fresh descriptor, inserted so that the context records its edits.
        QFObject* descriptor = row.make();
        context->insertObject(descriptor);
        const std::string before = row.read(descriptor);
        row.edit(descriptor);
        const std::string after = row.read(descriptor);
        // An edit that changed nothing would prove nothing, so it stops the test.
        ASSERT_NE(before, after);
        undoManager->closeFrame();
        ASSERT_TRUE(undoManager->canUndo());
        QFList* recorded = undoManager->getTopUndoFrame()->getMethodInvocations();
        // Exactly one invocation must be recorded, named by the row's selector.
        ASSERT_EQ(recorded->getCount(), 1);
        EXPECT_STREQ(as<QFMethodInvocation>(recorded->getObjectAtIndex(0))->getSelector(), row.selector);

        undoManager->undo();
        EXPECT_EQ(row.read(descriptor), before);
        undoManager->redo();
        EXPECT_EQ(row.read(descriptor), after);
        // Discarding and removing leave the history empty and the descriptor unregistered before
        // the next row.
        context->discardChanges();
        context->removeObjectIfPresent(descriptor);
    }
}

TEST_F(QFEditingContextTest, RenamingARelationshipFindsItUnderTheNewKeyAndUndoBringsTheOldKeyBack)
{
    QFClassDescription* description = as<QFClassDescription>(makeDescription());
    QFRelationship* notes = as<QFRelationship>(makeRelationship());
    description->addRelationship(notes);
    // Only the relationship is inserted into the context; its description is not.
    context->insertObject(notes);
    ASSERT_EQ(description->getRelationshipForKey(QFSTR("notes")), notes);

    // After the rename the description finds the relationship under the new key only, and the old
    // key finds nothing.
    notes->_editNameToDestination(QFSTR("events"));
    EXPECT_EQ(description->getRelationshipForKey(QFSTR("events")), notes);
    EXPECT_EQ(description->getRelationshipForKey(QFSTR("notes")), nullptr);
    context->getUndoManager()->closeFrame();
    // Undo brings the lookup back to the old key.
    context->getUndoManager()->undo();
    EXPECT_EQ(description->getRelationshipForKey(QFSTR("notes")), notes);
    EXPECT_EQ(description->getRelationshipForKey(QFSTR("events")), nullptr);
}


} // namespace

} // namespace FENNIC_TEST_UNIT
