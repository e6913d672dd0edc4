/*
 * Tests the owned-object walk of counted objects: getDirectlyOwnedObjects lists what a node's
 * owning relationships hold, getOwnedObjects follows those relationships depth first, and
 * removeFromDirectlyOwnedObjects takes an object out of each owning relationship. QFOwnedNode
 * describes its members through a class record, so the walk can tell owning to-one and to-many
 * relationships apart from a back reference. Its isLocked override lets a test leave a node out.
 * The fixture records the live object count in SetUp and keeps every node it makes. TearDown cuts
 * the cycles, releases the nodes and drains the pool, and the live count must then be back where
 * it started.
 */
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A node owns its partner and its children and points back to its parent without owning it.
class QFOwnedNode : public QFCountedObject {
public:
    // Each call hands the same static record to the slot. The name is an attribute, the partner is
    // an owning to-one, the children are an owning to-many, and the parent is a back reference,
    // which the tests expect the walk never to follow.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFOwnedNode, _name, '@'),
            QF_TO_ONE(QFOwnedNode, _partner, "QFOwnedNode"),
            QF_TO_MANY(QFOwnedNode, _children, "QFOwnedNode"),
            QF_BACK_REFERENCE(QFOwnedNode, _parent, "QFOwnedNode"),
        };
        static constexpr QFClassRecord kRecord { "QFOwnedNode", "QFObject", &QFMakeBare<QFOwnedNode>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Every node starts with an empty children list, so own() and the random test can add to it
    // without checking for null.
    void initObject() override
    {
        QFCountedObject::initObject();
        _children = QFNew<QFList>();
    }
    // Only the retained members are released. _parent is set by own() as a plain pointer without a
    // retain, so releasing it here would take away a reference the node never held.
    void releaseObjects() override
    {
        QFRelease(_name);
        QFRelease(_partner);
        QFRelease(_children);
        QFCountedObject::releaseObjects();
    }
    // The locked test expects a node that answers true here to be left out of its owner's owned
    // objects.
    bool isLocked() override { return locked; }

    // Breaks the cycles a test made, so every node is freed.
    void cut()
    {
        QFRelease(_partner);
        _children->removeAllObjects();
    }

    bool locked = false;
    QFString* _name = nullptr;
    QFObject* _partner = nullptr;
    QFList* _children = nullptr;
    QFObject* _parent = nullptr;
};

// A list that refuses relationship changes and is skipped by the owned-object walk.
class QFOwnedLockedList : public QFList {
public:
    // A holder whose children are this list is expected to report no directly owned objects at all
    // (null), even though the list holds B.
    bool isLocked() override { return true; }
};

// Its anchor is a required to-one relationship (minimum 1), which removal leaves alone.
class QFOwnedAnchored : public QFCountedObject {
public:
    // After the first description is made, the anchor's destination cardinality is set to exactly
    // one. The static _required flag keeps later calls from repeating this. The required-anchor
    // test relies on it: removal should then leave _anchor in place and clear only _spare.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_TO_ONE(QFOwnedAnchored, _anchor, "QFOwnedNode"),
            QF_TO_ONE(QFOwnedAnchored, _spare, "QFOwnedNode"),
        };
        static constexpr QFClassRecord kRecord { "QFOwnedAnchored", "QFObject", &QFMakeBare<QFOwnedAnchored>, kMembers };
        static QFClassSlot slot;
        QFClassDescription* description = slot.describe(kRecord);
        if (description && !_required) {
            _required = true;
            description->getRelationshipForKey(QFSTR("anchor"))->setDestinationCardinality({ 1, 1 });
        }
        return description;
    }
    void releaseObjects() override
    {
        QFRelease(_anchor);
        QFRelease(_spare);
        QFCountedObject::releaseObjects();
    }

    QFObject* _anchor = nullptr;
    QFObject* _spare = nullptr;

private:
    // This is static, so it is shared by every instance and set at most once.
    static inline bool _required = false;
};

class QFOwnedObjectsTest : public testing::Test {
protected:
    // The live count is compared against this value, not against zero, so objects alive before the
    // test do not count.
    void SetUp() override { _liveAtStart = QFCountedObject::liveCount; }
    // Every node is cut before any node is released. Then no release runs while another node's
    // partner or children list still retains that node. The drain frees autoreleased objects such
    // as the anchored one.
    void TearDown() override
    {
        for (QFOwnedNode* node : _nodes)
            node->cut();
        for (QFOwnedNode* node : _nodes)
            node->release();
        QFAutoreleasePool::getCurrentPool()->drain();
        EXPECT_EQ(QFCountedObject::liveCount, _liveAtStart) << "an object leaked or was freed twice";
    }

    // The reference created here stays in _nodes and is given back in TearDown, so tests never
    // release their own nodes.
    QFOwnedNode* node(const char* name)
    {
        QFOwnedNode* n = QFNew<QFOwnedNode>();
        n->_name = QFRetain(QFString::createWithCString(name));
        _nodes.push_back(n);
        return n;
    }

    // The child is retained by the children list, but the parent link is a plain pointer, so it
    // forms a back reference with no retain.
    static void own(QFOwnedNode* parent, QFOwnedNode* child)
    {
        parent->_children->addObject(child);
        child->_parent = parent;
    }

    // Names are joined in list order, so a result like "ACB" checks both membership and the
    // depth-first order. A null list gives "null" to tell it apart from an empty list, which gives
    // "".
    static std::string namesOf(QFList* list)
    {
        if (!list)
            return "null";
        std::string names;
        for (int32_t i = 0; i < list->getCount(); i++)
            names += static_cast<QFOwnedNode*>(list->getObjectAtIndex(i))->_name->getCString();
        return names;
    }

private:
    std::vector<QFOwnedNode*> _nodes;
    int32_t _liveAtStart = 0;
};

} // namespace

// Each node owns the other through _partner. From A the walk reaches B, then reaches A again
// through B's partner. A is expected to appear once, after B, giving "BA": the start object is
// listed only because a cycle leads back to it.
TEST_F(QFOwnedObjectsTest, TwoObjectsThatOwnEachOtherAreEachListedOnce)
{
    QFOwnedNode* a = node("A");
    QFOwnedNode* b = node("B");
    QFAssign(a->_partner, b);
    QFAssign(b->_partner, a);

    EXPECT_EQ(namesOf(a->getOwnedObjects()), "BA");
    EXPECT_EQ(namesOf(b->getOwnedObjects()), "AB");
    EXPECT_EQ(namesOf(a->getDirectlyOwnedObjects()), "B");
}

// R owns A and B, A owns C, and C's partner is B. Depth first from R the walk visits A, then A's
// child C, then C's partner B. B then comes up again as R's second child and is skipped, giving
// "ACB". From C only B is reached, because C points to A only through _parent.
TEST_F(QFOwnedObjectsTest, OwnershipIsFollowedDepthFirstButNeverUpABackReference)
{
    QFOwnedNode* root = node("R");
    QFOwnedNode* a = node("A");
    QFOwnedNode* b = node("B");
    QFOwnedNode* c = node("C");
    own(root, a);
    own(root, b);
    own(a, c);
    QFAssign(c->_partner, b); // b is owned twice and listed once

    EXPECT_EQ(namesOf(root->getDirectlyOwnedObjects()), "AB");
    EXPECT_EQ(namesOf(root->getOwnedObjects()), "ACB");
    EXPECT_EQ(namesOf(c->getOwnedObjects()), "B"); // the parent is not owned
    // B has no partner and an empty children list. Its direct list is expected to be null, while
    // the full walk returns an empty list.
    EXPECT_EQ(namesOf(b->getDirectlyOwnedObjects()), "null");
    EXPECT_EQ(namesOf(b->getOwnedObjects()), "");
}

TEST_F(QFOwnedObjectsTest, LockedObjectsAndLockedListsAreSkipped)
{
    QFOwnedNode* root = node("R");
    QFOwnedNode* a = node("A");
    QFOwnedNode* b = node("B");
    own(root, a);
    own(root, b);
    a->locked = true;
    EXPECT_EQ(namesOf(root->getOwnedObjects()), "B");

    // QFAssign retains the list for the holder, so the test's release leaves the holder as the
    // list's only owner.
    QFOwnedLockedList* locked = QFNew<QFOwnedLockedList>();
    locked->addObject(b);
    QFOwnedNode* holder = node("H");
    QFAssign(holder->_children, locked);
    locked->release();
    EXPECT_EQ(namesOf(holder->getDirectlyOwnedObjects()), "null");
}

TEST_F(QFOwnedObjectsTest, TheOwnedObjectsMatchReachabilityInRandomGraphs)
{
    // A linear congruential generator with a fixed seed, so a failure repeats.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 16) & 0x7FFF) % bound;
    };
    for (int32_t round = 0; round < 20; round++) {
        // Each round has 2 to 13 nodes, named a, b, c and so on.
        const int32_t count = 2 + static_cast<int32_t>(next(12));
        std::vector<QFOwnedNode*> nodes;
        for (int32_t i = 0; i < count; i++)
            nodes.push_back(node(std::string(1, static_cast<char>('a' + i)).c_str()));
        std::vector<std::vector<int32_t>> edges(count);
        for (int32_t i = 0; i < count; i++) {
            // Each node gets 0 to 3 links, and about a third of them set _partner. QFAssign
            // overwrites any earlier partner, and children may repeat or point to the node itself.
            // For that reason the edges are read back from the node afterwards instead of being
            // recorded while the links are made.
            const uint32_t links = next(4);
            for (uint32_t l = 0; l < links; l++) {
                const auto target = static_cast<int32_t>(next(static_cast<uint32_t>(count)));
                if (next(3) == 0) {
                    QFAssign(nodes[i]->_partner, nodes[target]);
                } else {
                    nodes[i]->_children->addObject(nodes[target]);
                }
            }
            if (nodes[i]->_partner)
                edges[i].push_back(static_cast<int32_t>(std::find(nodes.begin(), nodes.end(), nodes[i]->_partner) - nodes.begin()));
            for (int32_t c = 0; c < nodes[i]->_children->getCount(); c++)
                edges[i].push_back(static_cast<int32_t>(
                    std::find(nodes.begin(), nodes.end(), nodes[i]->_children->getObjectAtIndex(c)) - nodes.begin()));
        }
        // The model: everything reachable from the start over at least one edge.
        std::set<int32_t> reachable;
        // The model starts from node 0's own edges rather than from node 0 itself. Node 0
        // therefore counts as reachable only when a cycle leads back to it, matching the first
        // test.
        std::vector<int32_t> pending(edges[0]);
        while (!pending.empty()) {
            const int32_t n = pending.back();
            pending.pop_back();
            // insert().second is false for a node already seen, so each node is expanded once and
            // cycles end.
            if (reachable.insert(n).second)
                pending.insert(pending.end(), edges[n].begin(), edges[n].end());
        }
        QFList* owned = nodes[0]->getOwnedObjects();
        std::set<int32_t> found;
        for (int32_t i = 0; i < owned->getCount(); i++)
            found.insert(static_cast<int32_t>(std::find(nodes.begin(), nodes.end(), owned->getObjectAtIndex(i)) - nodes.begin()));
        EXPECT_EQ(found, reachable) << "round " << round;
        // found is a set, so if a node were listed twice, getCount would exceed found.size().
        EXPECT_EQ(static_cast<size_t>(owned->getCount()), found.size()) << "an object was listed twice in round " << round;
    }
}

// A is held both by the children list and by the partner. After removal, B stays in the children
// list and the partner is null. A's count of 1 is then only the fixture's reference, which shows
// each owning relationship gave up its retain.
TEST_F(QFOwnedObjectsTest, RemovingAnOwnedObjectEmptiesEveryOwningRelationshipThatHoldsIt)
{
    QFOwnedNode* root = node("R");
    QFOwnedNode* a = node("A");
    QFOwnedNode* b = node("B");
    own(root, a);
    own(root, b);
    QFAssign(root->_partner, a);

    root->removeFromDirectlyOwnedObjects(a);
    EXPECT_EQ(namesOf(root->_children), "B");
    EXPECT_EQ(root->_partner, nullptr);
    EXPECT_EQ(a->getRetainCount(), 1);
}

TEST_F(QFOwnedObjectsTest, ARequiredToOneRelationshipKeepsItsObject)
{
    QFOwnedNode* a = node("A");
    // The anchored object is autoreleased, so TearDown's drain frees it and it then releases its
    // anchor.
    QFOwnedAnchored* anchored = QFNew<QFOwnedAnchored>();
    anchored->autorelease();
    QFAssign(anchored->_anchor, a);
    QFAssign(anchored->_spare, a);

    // The anchor's minimum of one keeps A in _anchor, while the optional _spare is expected to be
    // cleared.
    anchored->removeFromDirectlyOwnedObjects(a);
    EXPECT_EQ(anchored->_anchor, a);
    EXPECT_EQ(anchored->_spare, nullptr);
}

TEST_F(QFOwnedObjectsTest, OwnedObjectsAreReachableByName)
{
    QFOwnedNode* root = node("R");
    own(root, node("A"));
    // Invoking the method by name is expected to return the same list that a direct
    // getOwnedObjects call would.
    QFMethodInvocation* invocation = QFMethodInvocation::createWithTarget(root, "getOwnedObjects", "@", nullptr);
    EXPECT_EQ(namesOf(reinterpret_cast<QFList*>(invocation->invoke())), "A");
    // The second invocation passes A, the first child, as its single argument. A therefore leaves
    // the children list, and the list ends up empty.
    QFMethodInvocation::createWithTarget(root, "removeFromDirectlyOwnedObjects", "v@", root->_children->getObjectAtIndex(0))->invoke();
    EXPECT_EQ(namesOf(root->_children), "");
}

} // namespace FENNIC_TEST_UNIT
