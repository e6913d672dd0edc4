/*
 * Tests how a responder routes named actions, answers dragging and selection queries, breaks
 * connections, archives its resign flag and decides on undo. Link lets a test wire next and
 * previous responders by hand and records the actions and breakConnections calls that reach it.
 * Zoomer answers two action names through a method table and raises in one of them. Objects come
 * from made, which autoreleases them, so tests do not release what they build.
 */
#include "QFUserInterface/Responders/QFResponder.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A responder with a next responder of the test's choosing, which records what reaches it.
class Link : public QFResponder {
public:
    QFClassDescription* getClassDescription() override
    {
        // The static record and slot are shared by every Link, registered with QFResponder as its
        // parent class.
        static constexpr QFClassRecord kRecord { "QFResponderTestLink", "QFResponder", &QFMakeBare<Link> };
        static QFClassSlot slot;
        return slot.describe<QFResponder>(kRecord, this);
    }
    QFResponder* getNextResponder() override { return next; }
    QFList* getPreviousResponders() override { return previous; }
    void performAction(QFAction* action) override
    {
        // Records the name, then lets the base class carry the action on to the next responder.
        received.push_back(action->getName()->getCString());
        QFResponder::performAction(action);
    }
    void breakConnections() override
    {
        // Appends to the static list shared by all Links, so the order across links is visible.
        broken.push_back(name);
        QFResponder::breakConnections();
    }

    QFResponder* next = nullptr;
    QFList* previous = nullptr;
    std::vector<std::string> received;
    std::string name;
    // Static, so it outlives each test and must be cleared before use.
    static inline std::vector<std::string> broken;
};

// Zooms by name; its zoom-out fails.
class Zoomer : public QFResponder {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFResponderTestZoomer", "QFResponder", &QFMakeBare<Zoomer> };
        static QFClassSlot slot;
        return slot.describe<QFResponder>(kRecord, this);
    }
    // Looks the selector up in kZoomerMethods before falling back to QFResponder's own lookup.
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    QFResponder* getNextResponder() override { return next; }

    void QFZoomIn(QFAction* action)
    {
        zoomedIn++;
        lastAction = action;
    }
    void QFZoomOut(QFAction*)
    {
        failures++;
        // The count rises before the raise, so each call that reaches the method shows as one
        // failure.
        QFExceptionRaise(QFSTR("QFZoomException"), "cannot zoom out");
    }

    QFResponder* next = nullptr;
    int32_t zoomedIn = 0;
    int32_t failures = 0;
    QFAction* lastAction = nullptr;
};

// Each row binds a selector name to the member of the same name; QFFindMethod searches this table
// by selector.
constexpr QFMethodRow<Zoomer> kZoomerMethods[] {
    QF_METHOD(Zoomer, QFZoomIn),
    QF_METHOD(Zoomer, QFZoomOut),
};

intptr_t Zoomer::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<Zoomer>* row = QFFindMethod<Zoomer>(kZoomerMethods, selector))
        return row->invoke(this, arguments);
    return QFResponder::invokeSelectorWithArguments(selector, arguments);
}

// Makes an autoreleased object of type T.
template <class T>
T* made()
{
    return QFAutorelease(QFNew<T>());
}

TEST(QFResponderTest, AnActionGoesToTheReceiversMethodOfItsNameAndNoFurther)
{
    Zoomer* zoomer = made<Zoomer>();
    Link* after = made<Link>();
    zoomer->next = after;
    QFAction* zoomIn = QFAction::createWithName(QFSTR("QFZoomIn"));
    // QFZoomIn matches a table row, so the method runs with the action itself and the action stops
    // there.
    zoomer->performAction(zoomIn);
    EXPECT_EQ(zoomer->zoomedIn, 1);
    EXPECT_EQ(zoomer->lastAction, zoomIn);
    EXPECT_TRUE(after->received.empty());
}

TEST(QFResponderTest, AnActionNoResponderHandlesTravelsTheWholeChainAndIsLoggedAtItsEndEveryTime)
{
    Zoomer* zoomer = made<Zoomer>();
    Link* middle = made<Link>();
    Link* last = made<Link>();
    zoomer->next = middle;
    middle->next = last;
    // capturedLog collects what the two calls log.
    const std::string log = capturedLog([&] {
        zoomer->performAction(QFAction::createWithName(QFSTR("QFScrollLeft")));
        zoomer->performAction(QFAction::createWithName(QFSTR("QFScrollLeft")));
    });
    // An action no one handles reaches every link in turn, both times.
    EXPECT_EQ(middle->received, (std::vector<std::string> { "QFScrollLeft", "QFScrollLeft" }));
    EXPECT_EQ(last->received, middle->received);
    size_t count = 0;
    // Counts occurrences by searching again one past each match.
    for (size_t at = log.find("Action QFScrollLeft not handled"); at != std::string::npos; at = log.find("Action QFScrollLeft not handled", at + 1))
        count++;
    EXPECT_EQ(count, 2u);
    // The name is marked unhandled on Zoomer's class description.
    EXPECT_TRUE(zoomer->getClassDescription()->isUnhandledActionName(QFSTR("QFScrollLeft")));
}

TEST(QFResponderTest, AnActionWhoseMethodRaisedOnceGoesStraightOnForEveryInstanceOfTheClass)
{
    Zoomer* first = made<Zoomer>();
    Zoomer* second = made<Zoomer>();
    Link* after = made<Link>();
    first->next = after;
    second->next = after;
    // The method raises; the exception is absorbed and the action goes on to after.
    first->performAction(QFAction::createWithName(QFSTR("QFZoomOut")));
    EXPECT_EQ(first->failures, 1);
    EXPECT_EQ(after->received.size(), 1u) << "the failure is absorbed and the action passes on";

    second->performAction(QFAction::createWithName(QFSTR("QFZoomOut")));
    // For a second instance the method is not called at all: failures stays 0 and the action goes
    // straight on, so the mark belongs to the class.
    EXPECT_EQ(second->failures, 0);
    EXPECT_EQ(after->received.size(), 2u);
    second->performAction(QFAction::createWithName(QFSTR("QFZoomIn")));
    EXPECT_EQ(second->zoomedIn, 1) << "other actions of the class are untouched";
}

TEST(QFResponderTest, WithoutANextResponderTheQueriesAnswerNothing)
{
    QFResponder* alone = made<QFResponder>();
    // With no next responder, each query with a null argument gets the default answer.
    EXPECT_FALSE(alone->respondsToAction(QFSTR("QFZoomIn")));
    EXPECT_EQ(alone->draggingEntered(nullptr), 0);
    EXPECT_EQ(alone->draggingUpdated(nullptr), 0);
    EXPECT_FALSE(alone->prepareForDragOperation(nullptr));
    EXPECT_FALSE(alone->performDragOperation(nullptr));
    EXPECT_FALSE(alone->wantsPeriodicDraggingUpdates());
    EXPECT_FALSE(alone->interceptEvent(nullptr));
    EXPECT_FALSE(alone->keyDown(QFSTR("a"), 0));
    EXPECT_TRUE(alone->resignFirstResponder());
    EXPECT_FALSE(alone->isEditing());
    EXPECT_TRUE(alone->commitEditing());
    EXPECT_EQ(alone->getSelectedObject(), nullptr);
    EXPECT_EQ(alone->getSelectedObjects(), nullptr);
}

// Answers a fixed selection through one of the two queries.
class Selecting : public Link {
public:
    // Each override returns its fixed value when set and otherwise defers to the base default.
    QFList* getSelectedObjects() override { return objects ? objects : QFResponder::getSelectedObjects(); }
    QFObject* getSelectedObject() override { return object ? object : QFResponder::getSelectedObject(); }
    QFList* objects = nullptr;
    QFObject* object = nullptr;
};

TEST(QFResponderTest, TheSelectionQueriesAnswerEachOtherOnceAndOtherwiseAskTheNextResponder)
{
    QFObject* a = made<QFObject>();
    QFObject* b = made<QFObject>();
    QFObject* nextsChoice = made<QFObject>();
    Selecting* next = made<Selecting>();
    next->object = nextsChoice;

    Selecting* neither = made<Selecting>();
    neither->next = next;
    // With neither value set, the two defaults ask each other once and then the next responder,
    // giving nextsChoice instead of recursing.
    EXPECT_EQ(neither->getSelectedObject(), nextsChoice) << "no endless recursion between the two defaults";
    ASSERT_NE(neither->getSelectedObjects(), nullptr);
    // The list default wraps the single object got from the next responder.
    EXPECT_EQ(neither->getSelectedObjects()->getFirstObject(), nextsChoice);

    Selecting* two = made<Selecting>();
    two->next = next;
    two->objects = QFList::createWithObjects(a, b);
    // A two-object list makes no single object, so the query falls through to the next responder.
    EXPECT_EQ(two->getSelectedObject(), nextsChoice) << "two objects make no single selected object";

    Selecting* one = made<Selecting>();
    one->objects = QFList::createWithObjects(a);
    // A one-object list gives that object.
    EXPECT_EQ(one->getSelectedObject(), a);

    Selecting* single = made<Selecting>();
    single->object = b;
    // A single object becomes a one-element list.
    ASSERT_NE(single->getSelectedObjects(), nullptr);
    EXPECT_EQ(single->getSelectedObjects()->getCount(), 1);
    EXPECT_EQ(single->getSelectedObjects()->getFirstObject(), b);
}

TEST(QFResponderTest, BreakingConnectionsWalksThePreviousRespondersFromTheLastToTheFirst)
{
    Link* top = made<Link>();
    Link* left = made<Link>();
    Link* right = made<Link>();
    Link* leaf = made<Link>();
    top->name = "top";
    left->name = "left";
    right->name = "right";
    leaf->name = "leaf";
    top->previous = QFList::createWithObjects(left, right);
    left->previous = QFList::createWithObjects(leaf);
    // Cleared because broken is static and keeps entries from earlier tests.
    Link::broken.clear();
    top->breakConnections();
    // Each link records itself, then its previous responders from last to first, depth first:
    // right before left, and left's leaf after left.
    EXPECT_EQ(Link::broken, (std::vector<std::string> { "top", "right", "left", "leaf" }));
}

TEST(QFResponderTest, TheResignFlagTravelsThroughBinaryArchivesAndIsAKeyedMember)
{
    // Both values of the flag survive a binary archive round trip.
    for (bool resigns : { true, false }) {
        QFResponder* responder = made<QFResponder>();
        responder->setResignsFirstResponderASAP(resigns);
        QFData* data = made<QFArchiver>()->getDataForRootObject(responder);
        ASSERT_NE(data, nullptr);
        // dynamic_cast checks that the unarchived root is a responder before its flag is read.
        auto* read = dynamic_cast<QFResponder*>(made<QFUnarchiver>()->getRootObjectForData(data));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->resignsFirstResponderASAP(), resigns);
    }
    // The flag is listed among the class's archived keys.
    EXPECT_TRUE(made<QFResponder>()->getClassDescription()->getArchivedKeys()->containsObject(QFSTR("resignsFirstResponderASAP")));
}

TEST(QFResponderTest, UndoIsRegisteredOnlyInTheApplicationsDesignMode)
{
    QFResponder* responder = made<QFResponder>();
    EXPECT_FALSE(responder->registersUndo()) << "no application";
    // Guards that no application is left over from another test.
    ASSERT_EQ(QFApplication::getApplication(), nullptr);
    // A test application that is not in design mode still gives false.
    QFApplication* application = QFNew<QFTestApplication>();
    EXPECT_FALSE(responder->registersUndo());
    QFRelease(application);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
