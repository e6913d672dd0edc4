#include "QFFoundation/Objects/QFRetainCycleDetector.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A model object with two retaining to-one relationships, a retaining to-many one and a back
// reference that is not retained. As an inspector page it nominates itself when it is
// released while others still hold it.
class QFCycleTestNode : public QFCountedObject {
public:
    /** Belongs to the caller. */
    static QFCycleTestNode* make(bool isInspector = false)
    {
        auto* node = QFNew<QFCycleTestNode>();
        node->isInspector = isInspector;
        return node;
    }

    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_TO_ONE(QFCycleTestNode, _next, "QFCycleTestNode"),
            QF_TO_ONE(QFCycleTestNode, _other, "QFCycleTestNode"),
            QF_BACK_REFERENCE(QFCycleTestNode, _owner, "QFCycleTestNode"),
            QF_TO_MANY(QFCycleTestNode, _children, "QFCycleTestNode"),
        };
        static constexpr QFClassRecord kRecord { "QFCycleTestNode", "QFObject", &QFMakeBare<QFCycleTestNode>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void release() override
    {
        if (isInspector && getRetainCount() > 1)
            QFRetainCycleDetector::addCandidate(this);
        QFObject::release();
    }
    void releaseObjects() override
    {
        QFRelease(_next);
        QFRelease(_other);
        QFRelease(_children);
        QFObject::releaseObjects();
    }
    void _setValueForKeyDirectly(QFObject* value, QFString* key, bool flag) override
    {
        if (refusedKey && key->isEqual(QFString::createWithCString(refusedKey)))
            QFExceptionRaise(QFSTR("QFKeyValueCodingException"), "%s is refused", refusedKey);
        QFObject::_setValueForKeyDirectly(value, key, flag);
    }

    void setNext(QFCycleTestNode* node) { QFAssign(_next, node); }
    void setOther(QFCycleTestNode* node) { QFAssign(_other, node); }
    void addChild(QFCycleTestNode* node)
    {
        if (!_children)
            _children = QFNew<QFList>();
        _children->addObject(node);
    }

    QFCycleTestNode* _next = nullptr;
    QFCycleTestNode* _other = nullptr;
    QFCycleTestNode* _owner = nullptr;
    QFList* _children = nullptr;
    bool isInspector = false;
    const char* refusedKey = nullptr; // a to-one key whose clearing raises
};

class QFRetainCycleDetectorTest : public testing::Test {
protected:
    void SetUp() override { QFCountedObject::liveCount = 0; }
    void TearDown() override
    {
        // Candidates a failing test left behind must not reach the next test.
        QFRetainCycleDetector::checkCandidates();
        QFThread::getCurrentThread()->setMainThread(false);
    }

    /** a → b → a through the next relationships; the inspector a has been nominated by the
     *  release of its creator's reference, so only the cycle and the candidate list hold it. */
    void makeNominatedPair(QFCycleTestNode*& a, QFCycleTestNode*& b)
    {
        a = QFCycleTestNode::make(true);
        b = QFCycleTestNode::make();
        a->setNext(b);
        b->setNext(a);
        b->release();
        a->release();
    }
};

} // namespace

TEST_F(QFRetainCycleDetectorTest, ATwoObjectCycleIsFoundAndFreed)
{
    QFCycleTestNode *a, *b;
    makeNominatedPair(a, b);
    ASSERT_EQ(QFCountedObject::liveCount, 2);

    QFRetainCycleDetector::checkCandidates();

    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, ACycleThroughAToManyRelationshipAndOtherWaitingCandidatesIsFreed)
{
    // a → b (to-one), b ⇒ c (an element of b's children), c → a (to-one). All three are
    // inspectors, so all wait as candidates: the list's references to the others must not
    // count as outside owners when a, examined first, is checked.
    auto* a = QFCycleTestNode::make(true);
    auto* b = QFCycleTestNode::make(true);
    auto* c = QFCycleTestNode::make(true);
    a->setNext(b);
    b->addChild(c);
    c->setNext(a);
    b->release();
    c->release();
    a->release();
    ASSERT_EQ(QFCountedObject::liveCount, 3);

    QFRetainCycleDetector::checkCandidates();

    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, ALongRingIsFreed)
{
    // Far more objects than the table has room for at first.
    constexpr int32_t kRingLength = 1000;
    auto* first = QFCycleTestNode::make(true);
    QFCycleTestNode* last = first;
    for (int32_t i = 1; i < kRingLength; i++) {
        auto* node = QFCycleTestNode::make();
        if (i % 2)
            last->setNext(node);
        else
            last->addChild(node);
        node->release();
        last = node;
    }
    last->setNext(first);
    first->release();
    ASSERT_EQ(QFCountedObject::liveCount, kRingLength);

    QFRetainCycleDetector::checkCandidates();

    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, ABrokenRingOfAHundredThousandIsFreedOnASmallStack)
{
    // Clearing the candidate's link releases the ring one object inside the other.
    constexpr int32_t kRingLength = 100000;
    auto* first = QFCycleTestNode::make(true);
    QFCycleTestNode* last = first;
    for (int32_t i = 1; i < kRingLength; i++) {
        auto* node = QFCycleTestNode::make();
        last->setNext(node);
        node->release();
        last = node;
    }
    last->setNext(first);
    first->release();
    ASSERT_EQ(QFCountedObject::liveCount, kRingLength);

    runOnStackOfSize(1024 * 1024, [] {
        QFAutoreleasePoolScope pool;
        QFRetainCycleDetector::checkCandidates();
    });

    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, ACycleHeldFromOutsideIsLeftAlone)
{
    // The outside reference may be on the candidate or on another member of its cycle.
    for (bool holdCandidate : { true, false }) {
        QFCycleTestNode *a, *b;
        makeNominatedPair(a, b);
        auto* outside = QFCycleTestNode::make();
        outside->setOther(holdCandidate ? a : b);

        QFRetainCycleDetector::checkCandidates();

        EXPECT_EQ(QFCountedObject::liveCount, 3) << "holding the candidate: " << holdCandidate;
        EXPECT_EQ(a->_next, b);
        EXPECT_EQ(b->_next, a);
        // Breaking by hand frees the pair once the outside object lets go.
        QFRetainCycleDetector::breakRetainCycle(a);
        outside->release();
        QFRetainCycleDetector::checkCandidates();
        EXPECT_EQ(QFCountedObject::liveCount, 0);
    }
}

TEST_F(QFRetainCycleDetectorTest, AListAlsoHeldFromOutsideKeepsItsElementsAndTheirCycle)
{
    // a → b ⇒ a, where b's children are a list that an outside node holds as well: a stays
    // reachable through that list, so its relationships must be left alone.
    auto* a = QFCycleTestNode::make(true);
    auto* b = QFCycleTestNode::make();
    auto* outside = QFCycleTestNode::make();
    a->setNext(b);
    b->addChild(a);
    outside->_children = QFRetain(b->_children);
    b->release();
    a->release();
    ASSERT_EQ(QFCountedObject::liveCount, 3);

    QFRetainCycleDetector::checkCandidates();

    EXPECT_EQ(QFCountedObject::liveCount, 3);
    ASSERT_EQ(a->_next, b);

    // Once the outside node lets go, only the cycle holds the list, and the check frees it all.
    outside->release();
    QFRetainCycleDetector::addCandidate(a);
    QFRetainCycleDetector::checkCandidates();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, ANonRetainingBackReferenceIsNotCounted)
{
    // a retains b and b points back to a without retaining it; the test still holds a. Counted
    // as a reference, the back pointer would make a look held only by its own graph.
    auto* a = QFCycleTestNode::make();
    auto* b = QFCycleTestNode::make();
    a->setNext(b);
    b->_owner = a;
    b->release();
    QFRetainCycleDetector::addCandidate(a);

    QFRetainCycleDetector::checkCandidates();

    EXPECT_EQ(QFCountedObject::liveCount, 2);
    EXPECT_EQ(a->_next, b);
    a->release();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, ACandidateOnlyTheListHoldsIsFreedByTheCheck)
{
    auto* lone = QFCycleTestNode::make(true);
    QFRetainCycleDetector::addCandidate(lone);
    QFRetainCycleDetector::addCandidate(lone);
    lone->release();
    ASSERT_EQ(QFCountedObject::liveCount, 1);

    QFRetainCycleDetector::checkCandidates();

    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, RetainedRelatedObjectsFollowOnlyRetainingRelationships)
{
    auto* a = QFCycleTestNode::make();
    auto* b = QFCycleTestNode::make();
    auto* c = QFCycleTestNode::make();
    auto* d = QFCycleTestNode::make();
    auto* parent = QFCycleTestNode::make();
    a->setNext(b);
    a->addChild(c);
    a->addChild(d);
    a->_owner = parent;
    const int32_t retainCountOfB = b->getRetainCount();

    QFList* related = QFRetainCycleDetector::getRetainedRelatedObjects(a);

    ASSERT_NE(related, nullptr);
    ASSERT_EQ(related->getCount(), 3);
    EXPECT_EQ(related->getObjectAtIndex(0), b);
    EXPECT_EQ(related->getObjectAtIndex(1), c);
    EXPECT_EQ(related->getObjectAtIndex(2), d);
    EXPECT_EQ(b->getRetainCount(), retainCountOfB);
    EXPECT_EQ(QFRetainCycleDetector::getRetainedRelatedObjects(parent), nullptr);
    for (QFCycleTestNode* node : { a, b, c, d, parent })
        node->release();
    QFRetainCycleDetector::checkCandidates();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, ARelationshipThatCannotBeClearedIsLoggedAndTheOthersAreCleared)
{
    auto* a = QFCycleTestNode::make();
    auto* b = QFCycleTestNode::make();
    auto* c = QFCycleTestNode::make();
    a->setNext(b);
    a->setOther(c);
    b->release();
    c->release();
    a->refusedKey = "next";

    std::string log = capturedLog([&] { QFRetainCycleDetector::breakRetainCycle(a); });

    EXPECT_NE(log.find("QFRetainCycleDetector::breakRetainCycle() cannot beak connection QFCycleTestNode:next"), std::string::npos) << log;
    EXPECT_EQ(a->_next, b);
    EXPECT_EQ(a->_other, nullptr);
    EXPECT_EQ(QFCountedObject::liveCount, 2);
    a->refusedKey = nullptr;
    a->release();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, AMainThreadDrainThatReleasesRunsTheCheck)
{
    QFThread::getCurrentThread()->setMainThread(true);
    QFCycleTestNode *a, *b;
    makeNominatedPair(a, b);
    QFAutoreleasePoolScope scope(2);

    QFAutorelease(QFCycleTestNode::make());
    scope.getPool()->drain(); // below the threshold: nothing released, no check
    EXPECT_EQ(QFCountedObject::liveCount, 3);

    QFAutorelease(QFCycleTestNode::make());
    scope.getPool()->drain();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRetainCycleDetectorTest, ADrainOnAnotherThreadLeavesTheCandidates)
{
    QFThread::getCurrentThread()->setMainThread(true);
    QFCycleTestNode *a, *b;
    makeNominatedPair(a, b);

    std::thread worker([] {
        QFAutoreleasePoolScope scope;
        QFAutorelease(QFNew<QFString>());
        scope.getPool()->drain();
    });
    worker.join();
    EXPECT_EQ(QFCountedObject::liveCount, 2);

    QFAutoreleasePoolScope scope;
    QFAutorelease(QFNew<QFString>());
    scope.getPool()->drain();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

} // namespace FENNIC_TEST_UNIT
