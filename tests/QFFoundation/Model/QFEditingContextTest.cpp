#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFEditingContext.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Notifications/QFRunLoopObserverHooks.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An editable node: a name, a tempo and owned children; records its undo steps.
class QFEditedNode : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFEditedNode, _name, '@'),
            QF_ATTRIBUTE(QFEditedNode, _tempo, 'i'),
            QF_TO_MANY(QFEditedNode, _children, "QFEditedNode"),
        };
        static constexpr QFClassRecord kRecord { "QFEditedNode", "QFObject", &QFMakeBare<QFEditedNode>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void initObject() override
    {
        QFCountedObject::initObject();
        _children = QFNew<QFList>();
    }
    void releaseObjects() override
    {
        QFRelease(_name);
        QFRelease(_children);
        QFCountedObject::releaseObjects();
    }
    bool registersUndo() override { return true; }

    QFString* _name = nullptr;
    int32_t _tempo = 0;
    QFList* _children = nullptr;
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
    QFObject** getEditingContextReference() override { return &_context; }

    QFObject* _context = nullptr;
};

// Keeps what each changed-objects notification carried.
class QFChangesListener : public QFObject {
public:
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
        QFNew<QFEditedNode>()->release();
        QFNew<QFReferencingNode>()->release();
        _liveAtStart = QFCountedObject::liveCount;
        QFRunLoopObserverSetHooks(&QFRunLoopAddObserverHook, &QFRunLoopRemoveObserverHook);
        context = QFNew<QFEditingContext>();
        listener = QFNew<QFChangesListener>();
        QFNotificationCenter::getDefaultCenter()->addObserver(listener, QFSTR("QFEditingContextObjectsChangedNotification"), nullptr);
    }
    void TearDown() override
    {
        QFNotificationCenter::getDefaultCenter()->removeObserver(listener, nullptr, nullptr);
        QFRelease(listener);
        if (context) {
            context->removeRunLoopObserver();
            QFRelease(context);
        }
        for (QFEditedNode* node : _nodes) {
            node->_children->removeAllObjects();
            node->release();
        }
        QFRunLoopObserverSetHooks(nullptr, nullptr);
        QFAutoreleasePool::getCurrentPool()->drain();
        EXPECT_EQ(QFCountedObject::liveCount, _liveAtStart) << "an object leaked or was freed twice";
    }

    /** Kept by the fixture and released after the test. */
    template <class Node = QFEditedNode>
    Node* node(const char* name)
    {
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

std::string nameOf(QFObject* object)
{
    auto* node = dynamic_cast<QFEditedNode*>(object);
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

    context->insertObject(parent);
    for (QFEditedNode* each : { parent, first, second, grandchild }) {
        EXPECT_TRUE(context->isObjectRegistered(each)) << nameOf(each);
        EXPECT_EQ(QFEditingContext::getEditingContextForObject(each), context) << nameOf(each);
    }
    EXPECT_EQ(context->getRegisteredObjects()->getCount(), 4);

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

    context->unregisterAllObjects();
    EXPECT_EQ(referencing->_context, nullptr);
    EXPECT_FALSE(context->isObjectRegistered(referencing));
    EXPECT_EQ(context->getRegisteredObjects()->getCount(), 0);
}

TEST_F(QFEditingContextTest, RegisteringAnObjectTwiceRaisesAndKeepsItOnce)
{
    QFEditedNode* single = node("single");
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

    parent->setValueForKey(QFList::createWithObjects(first, second), QFSTR("children"));
    EXPECT_TRUE(context->isObjectRegistered(first));
    EXPECT_TRUE(context->isObjectRegistered(second));

    parent->setValueForKey(QFList::createWithObjects(second), QFSTR("children"));
    EXPECT_FALSE(context->isObjectRegistered(first));
    EXPECT_TRUE(context->isObjectRegistered(second));
}

TEST_F(QFEditingContextTest, AChangeOfARegisteredObjectBecomesAnUndoStepThatUndoAndRedoReplay)
{
    QFEditedNode* edited = node("before");
    context->insertObject(edited);
    QFUndoManager* undoManager = context->getUndoManager();
    EXPECT_FALSE(context->hasChanges());

    edited->setValueForKey(QFSTR("after"), QFSTR("name"));
    edited->setValueForKey(QFNumber::createWithInt(140), QFSTR("tempo"));
    EXPECT_TRUE(context->hasChanges()) << "changed before the frame closes";
    undoManager->closeFrame();
    ASSERT_TRUE(undoManager->canUndo());

    undoManager->undo();
    EXPECT_EQ(nameOf(edited), "before");
    EXPECT_EQ(edited->_tempo, 0);
    undoManager->redo();
    EXPECT_EQ(nameOf(edited), "after");
    EXPECT_EQ(edited->_tempo, 140);
}

TEST_F(QFEditingContextTest, ChangesOfObjectsOutsideEveryContextRecordNothing)
{
    QFEditedNode* loose = node("loose");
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
    first->setValueForKey(QFNumber::createWithInt(90), QFSTR("tempo"));
    QFRunLoopFireObservers(4);

    ASSERT_EQ(listener->deliveries.size(), 1u);
    EXPECT_EQ(listener->senders[0], context);
    EXPECT_EQ(listener->deliveries[0], (std::vector<QFObject*> { first, second }));
    EXPECT_EQ(context->getChangedObjects()->getCount(), 0);

    QFRunLoopFireObservers(4);
    EXPECT_EQ(listener->deliveries.size(), 1u) << "a pass without changes posts nothing";
    QFRunLoopFireObservers(3);
    second->setValueForKey(QFSTR("again"), QFSTR("name"));
    QFRunLoopFireObservers(3);
    EXPECT_EQ(listener->deliveries.size(), 1u) << "only activity 4 processes changes";
    QFRunLoopFireObservers(4);
    ASSERT_EQ(listener->deliveries.size(), 2u);
    EXPECT_EQ(listener->deliveries[1], std::vector<QFObject*> { second });
}

TEST_F(QFEditingContextTest, AfterRemovingItsRunLoopObserverAContextPostsNothing)
{
    QFEditedNode* edited = node("edited");
    context->insertObject(edited);
    context->removeRunLoopObserver();

    edited->setValueForKey(QFSTR("changed"), QFSTR("name"));
    QFRunLoopFireObservers(4);
    EXPECT_TRUE(listener->deliveries.empty());
    EXPECT_EQ(context->getChangedObjects()->getCount(), 1) << "the changes wait unprocessed";
}

TEST_F(QFEditingContextTest, ReleasingAContextUnregistersItsObjectsAndLeavesTheSearch)
{
    QFReferencingNode* referencing = node<QFReferencingNode>("referencing");
    QFEditedNode* plain = node("plain");
    context->insertObject(referencing);
    context->insertObject(plain);

    context->removeRunLoopObserver();
    QFRelease(context);
    EXPECT_EQ(referencing->_context, nullptr);
    EXPECT_EQ(QFEditingContext::getEditingContextForObject(plain), nullptr);
    plain->setValueForKey(QFSTR("changed"), QFSTR("name")); // reaches no released context
    EXPECT_EQ(nameOf(plain), "changed");
}

} // namespace
