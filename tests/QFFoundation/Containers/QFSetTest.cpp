/*
 * Tests QFSet, a set of counted objects that keeps its elements in insertion order and finds
 * members by hash and isEqual. The central test runs thousands of random adds, removals and
 * look-ups against a plain vector model. It runs once with equal strings and once with items whose
 * hashes collide. The QFSetTest fixture builds sets from blank-separated words and releases
 * everything handed to own when each test ends. The remaining tests cover the init methods,
 * content comparisons, set algebra, retain and live counts, the enumerator's snapshot, the
 * description, and assertions or fatal errors on misuse.
 */
#include "QFFoundation/Containers/QFSet.h"

#include "QFFoundation/Containers/QFEnumerator.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A named element whose hash is one of three values, so unequal items collide all the time:
// membership must rest on isEqual, never on the hash alone.
class QFSetTestItem : public QFCountedObject {
public:
    /** Belongs to the caller. */
    static QFSetTestItem* make(const std::string& name)
    {
        auto* item = QFNew<QFSetTestItem>();
        item->name = name;
        return item;
    }
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFSetTestItem", "QFObject", &QFMakeBare<QFSetTestItem> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    QFString* getObjectDescription() override { return QFString::createWithCString(name.c_str()); }
    // Only the name's length counts, so "a" hashes to 1, "ab" to 2 and "abc" to 0, and "x" and "y"
    // share a hash.
    uintptr_t getHash() override { return name.size() % 3; }
    bool isEqual(QFObject* other) override
    {
        // The cast yields null for a non-item such as a QFString, so an item never equals a string
        // with the same text.
        auto* item = dynamic_cast<QFSetTestItem*>(other);
        return item && item->name == name;
    }

    std::string name;
};

// A new string of the text, equal to every other string of it but identical to none.
QFObject* makeString(const std::string& text)
{
    QFString* string = QFNew<QFString>();
    string->appendCString(text.c_str());
    return string;
}

QFObject* makeItem(const std::string& name)
{
    return QFSetTestItem::make(name);
}

std::string textOf(QFObject* element)
{
    if (auto* item = dynamic_cast<QFSetTestItem*>(element))
        return item->name;
    // Any element that is not a QFSetTestItem is read as a QFString without a check.
    return static_cast<QFString*>(element)->getCString();
}

// The elements in the set's order, joined by blanks.
std::string namesOf(QFSet* set)
{
    std::string names;
    // This is the set's own list, so its order is the set's stored order.
    QFList* elements = set->getAllObjects();
    for (int32_t i = 0; i < elements->getCount(); i++)
        names += (i ? " " : "") + textOf(elements->getObjectAtIndex(i));
    return names;
}

class QFSetTest : public testing::Test {
protected:
    void TearDown() override
    {
        // Each object passed to own gets exactly one release here, including the sets built by
        // setOf.
        for (QFObject* object : _owned)
            object->release();
    }

    /** A set of fresh strings, one per blank-separated word; released when the test ends. */
    QFSet* setOf(const std::string& words)
    {
        QFSet* set = own(QFNew<QFSet>());
        size_t start = 0;
        while (start < words.size()) {
            // find returns npos after the last blank, and min clamps it so the last word runs to
            // the end; "a b" gives start 0, end 1 for "a", then start 2, end 3 for "b", then start
            // 4 ends the loop; "" never enters it and yields an empty set.
            size_t end = std::min(words.find(' ', start), words.size());
            // The scoped holder drops the maker's reference at the end of the iteration, leaving
            // the set's retain as the word's only hold.
            QFScopedRelease<QFObject> word(makeString(words.substr(start, end - start)));
            set->addObject(word.get());
            start = end + 1;
        }
        return set;
    }
    template <class T>
    T* own(T* object)
    {
        _owned.push_back(object);
        return object;
    }

private:
    // Objects to release in TearDown; an object owned twice would be released twice.
    std::vector<QFObject*> _owned;
};

} // namespace

// Against a model: a list of (name, stored element) pairs in insertion order.

struct QFSetModelCase {
    const char* title;
    // Builds a fresh element for a name, so each call gives an object equal to, but distinct from,
    // any earlier one.
    QFObject* (*make)(const std::string& name);
};

class QFSetModelTest : public testing::TestWithParam<QFSetModelCase> {
};

TEST_P(QFSetModelTest, RandomAddsRemovesAndLookUpsAgreeWithAPlainModel)
{
    // Compared at the end to prove that every element and probe was freed.
    const int32_t liveBefore = QFCountedObject::liveCount;
    std::vector<std::pair<std::string, QFObject*>> model;
    auto modelFind = [&](const std::string& name) {
        return std::find_if(model.begin(), model.end(), [&](const auto& entry) { return entry.first == name; });
    };
    // A fixed seed makes every run replay the same sequence of steps.
    std::mt19937 random(20240531);
    std::uniform_int_distribution<int> pickName(0, 23);
    std::uniform_int_distribution<int> pickOperation(0, 2);

    QFSet* set = QFNew<QFSet>();
    for (int32_t step = 0; step < 3000; step++) {
        // Names of different lengths, so the items' three hashes are all in use.
        const std::string name = std::string(static_cast<size_t>(pickName(random) % 5 + 1), 'n') + std::to_string(pickName(random));
        QFScopedRelease<QFObject> probe(GetParam().make(name)); // equal to a stored element, never identical
        const auto found = modelFind(name);
        switch (pickOperation(random)) {
        // The model records the probe only when the name is new, matching a set that keeps the
        // element it already stores.
        case 0:
            set->addObject(probe.get());
            if (found == model.end())
                model.emplace_back(name, probe.get());
            break;
        case 1:
            // Removal is tried only for present names, because removing an absent object is a
            // fatal error (see the death test below).
            if (found != model.end()) {
                set->removeObject(probe.get());
                model.erase(found);
            }
            break;
        default:
            ASSERT_EQ(set->containsObject(probe.get()), found != model.end()) << name;
            // getMember must return the stored element, which differs from the probe unless this
            // very probe was added earlier in the step.
            ASSERT_EQ(set->getMember(probe.get()), found == model.end() ? nullptr : found->second) << name;
            break;
        }
        // After every step the count, the order and each retain count must all agree with the
        // model.
        ASSERT_EQ(set->getCount(), static_cast<int32_t>(model.size()));
        for (int32_t i = 0; i < set->getCount(); i++) {
            QFObject* element = set->getAllObjects()->getObjectAtIndex(i);
            ASSERT_EQ(element, model[static_cast<size_t>(i)].second) << "step " << step;
            // The set holds each element once; a probe added in this step is also still held by
            // its scoped holder, so it shows 2.
            ASSERT_EQ(element->getRetainCount(), element == probe.get() ? 2 : 1) << "step " << step;
        }
    }
    // The set drops its elements on release, and every probe has already gone with its scope, so
    // the live count returns to its start.
    set->release();
    EXPECT_EQ(QFCountedObject::liveCount, liveBefore);
}

INSTANTIATE_TEST_SUITE_P(Elements, QFSetModelTest,
                         testing::Values(QFSetModelCase { "EqualStrings", &makeString },
                                         QFSetModelCase { "ItemsWithCollidingHashes", &makeItem }),
                         [](const testing::TestParamInfo<QFSetModelCase>& info) { return std::string(info.param.title); });

// Construction

TEST_F(QFSetTest, InitWithObjectsKeepsOneOfEqualArgumentsAndStopsAtNull)
{
    QFString* x = QFString::createWithCString("x");
    QFString* y = QFString::createWithCString("y");
    QFString* otherX = QFString::createWithCString("x");
    QFString* late = QFString::createWithCString("late");
    QFSet* set = own(QFNew<QFSet>());
    // The null ends the argument list, so late is never added, and otherX equals x and is dropped
    // in favour of the first.
    set->initWithObjects(x, y, otherX, nullptr, late);
    EXPECT_EQ(namesOf(set), "x y");
    EXPECT_EQ(set->getMember(otherX), x);

    // Each init clears the old contents first, and a leading null leaves the set empty.
    set->initWithObjects(nullptr, x);
    EXPECT_EQ(set->getCount(), 0);
    set->initWithObjects();
    EXPECT_EQ(set->getCount(), 0);
}

TEST_F(QFSetTest, InitWithListDropsDuplicatesAndEachInitStartsAfresh)
{
    // QFSTR("b") and the created "b" are equal, so the list's third entry adds nothing.
    QFList* words = QFList::createWithObjects(QFSTR("b"), QFString::createWithCString("a"), QFString::createWithCString("b"));
    QFSet* set = setOf("old");
    // The list replaces the set's "old" element instead of adding to it.
    set->initWithList(words);
    EXPECT_EQ(namesOf(set), "b a");

    set->initWithObject(QFSTR("c"));
    EXPECT_EQ(namesOf(set), "c");

    QFSet* copy = own(new QFSet); // a bare set: initWithSet is its construction step
    copy->initWithSet(setOf("p q"));
    EXPECT_EQ(namesOf(copy), "p q");

    // A null list or set empties the set, as the checks below show.
    set->initWithList(nullptr);
    EXPECT_EQ(set->getCount(), 0);
    set->initWithObject(QFSTR("c"));
    set->initWithSet(nullptr);
    EXPECT_EQ(set->getCount(), 0);
}

TEST_F(QFSetTest, InitWithItselfKeepsItsElementsAlive)
{
    const int32_t liveBefore = QFCountedObject::liveCount;
    QFSet* set = own(QFNew<QFSet>());
    {
        QFScopedRelease<QFSetTestItem> a(QFSetTestItem::make("a"));
        QFScopedRelease<QFSetTestItem> b(QFSetTestItem::make("b"));
        set->initWithObjects(a.get(), b.get());
    }
    // Re-initialising from itself must keep the elements alive while clearing, or they would be
    // freed before being re-added.
    set->initWithSet(set);
    EXPECT_EQ(namesOf(set), "a b");
    set->initWithList(set->getAllObjects());
    EXPECT_EQ(namesOf(set), "a b");
    set->initWithObject(set->getAllObjects()->getFirstObject());
    EXPECT_EQ(namesOf(set), "a");
    // Emptying frees both items, bringing the live count back to where it started.
    set->removeAllObjects();
    EXPECT_EQ(QFCountedObject::liveCount, liveBefore);
}

// Queries

TEST_F(QFSetTest, GetAllObjectsAnswersTheSetsOwnList)
{
    QFSet* set = setOf("a b");
    // The same list object is returned after later adds, so a caller's pointer sees the new
    // element too.
    QFList* elements = set->getAllObjects();
    set->addObject(QFSTR("c"));
    EXPECT_EQ(set->getAllObjects(), elements);
    EXPECT_EQ(elements->getCount(), 3);
}

TEST_F(QFSetTest, SetsAreEqualOnlyWhenIdenticalWhileIsEqualToSetComparesContents)
{
    QFSet* first = setOf("a b");
    QFSet* second = setOf("b a");
    // isEqual compares identity for sets, while isEqualToSet ignores order and compares members.
    EXPECT_FALSE(first->isEqual(second));
    EXPECT_TRUE(first->isEqual(first));
    EXPECT_TRUE(first->isEqualToSet(second));
}

struct QFSetComparisonCase {
    const char* mine;
    const char* other; // null: no set at all
    // The expected answers of intersectsSet, isSubsetOfSet and isEqualToSet for the case.
    bool intersects;
    bool isSubset;
    bool isEqual;
};

class QFSetComparisonTest : public QFSetTest, public testing::WithParamInterface<QFSetComparisonCase> {
};

TEST_P(QFSetComparisonTest, ComparesByContents)
{
    const QFSetComparisonCase& c = GetParam();
    QFSet* mine = setOf(c.mine);
    // A null other stands for a missing set, which the cases treat as empty.
    QFSet* other = c.other ? setOf(c.other) : nullptr;
    EXPECT_EQ(mine->intersectsSet(other), c.intersects);
    EXPECT_EQ(mine->isSubsetOfSet(other), c.isSubset);
    EXPECT_EQ(mine->isEqualToSet(other), c.isEqual);
}

INSTANTIATE_TEST_SUITE_P(Cases, QFSetComparisonTest,
                         testing::Values(QFSetComparisonCase { "a b", "b a", true, true, true },
                                         QFSetComparisonCase { "a", "a b", true, true, false },
                                         QFSetComparisonCase { "a b", "a", true, false, false },
                                         QFSetComparisonCase { "a b", "c d", false, false, false },
                                         QFSetComparisonCase { "", "a", false, true, false },
                                         QFSetComparisonCase { "", "", false, true, true },
                                         QFSetComparisonCase { "", nullptr, false, true, true },
                                         QFSetComparisonCase { "a", nullptr, false, false, false }));

// Changes

TEST_F(QFSetTest, AddingAnEqualObjectKeepsTheStoredOneAndDoesNotRetainTheNewcomer)
{
    QFSet* set = own(QFNew<QFSet>());
    QFScopedRelease<QFObject> first(makeString("a"));
    QFScopedRelease<QFObject> second(makeString("a"));
    set->addObject(first.get());
    set->addObject(second.get());
    EXPECT_EQ(set->getCount(), 1);
    EXPECT_EQ(set->getMember(second.get()), first.get());
    // first is held by its scoped holder and by the set; the newcomer is never retained.
    EXPECT_EQ(first->getRetainCount(), 2);
    EXPECT_EQ(second->getRetainCount(), 1);

    // Removal finds the stored element through equality, dropping first's count back to 1.
    set->removeObject(second.get()); // removes the equal element
    EXPECT_EQ(set->getCount(), 0);
    EXPECT_EQ(first->getRetainCount(), 1);
}

TEST_F(QFSetTest, ReleasingTheSetReleasesItsElements)
{
    const int32_t liveBefore = QFCountedObject::liveCount;
    QFSet* set = QFNew<QFSet>();
    for (const char* name : { "a", "b", "c" }) {
        QFScopedRelease<QFSetTestItem> item(QFSetTestItem::make(name));
        set->addObject(item.get());
    }
    // The three items are alive only through the set, so its release must free each one.
    EXPECT_EQ(QFCountedObject::liveCount, liveBefore + 3);
    set->release();
    EXPECT_EQ(QFCountedObject::liveCount, liveBefore);
}

TEST_F(QFSetTest, AddObjectsFromListAddsWhatIsNewInListOrder)
{
    QFSet* set = setOf("b");
    // Of "a b c a", only "a" and "c" are new, and they are added in list order after the existing
    // "b".
    set->addObjectsFromList(QFList::createWithObjects(QFSTR("a"), QFString::createWithCString("b"), QFSTR("c"), QFSTR("a")));
    EXPECT_EQ(namesOf(set), "b a c");
    set->addObjectsFromList(nullptr);
    EXPECT_EQ(set->getCount(), 3);
}

TEST_F(QFSetTest, SetSetTakesTheOtherSetsElementsAndNullEmpties)
{
    QFSet* set = setOf("a b");
    QFSet* other = setOf("c");
    set->setSet(other);
    EXPECT_EQ(namesOf(set), "c");
    // Held by both sets after setSet retains it, so the count is 2.
    EXPECT_EQ(other->getAllObjects()->getFirstObject()->getRetainCount(), 2);
    // Setting a set to itself must not free its elements before re-adding them.
    set->setSet(set);
    EXPECT_EQ(namesOf(set), "c");
    set->setSet(nullptr);
    EXPECT_EQ(set->getCount(), 0);
}

struct QFSetAlgebraCase {
    const char* title;
    const char* mine;
    const char* other; // null: no set at all
    // A pointer to the QFSet member under test, applied at the call below.
    void (QFSet::*operation)(QFSet*);
    const char* expected;
};

class QFSetAlgebraTest : public QFSetTest, public testing::WithParamInterface<QFSetAlgebraCase> {
};

TEST_P(QFSetAlgebraTest, CombinesWithTheOtherSetAndLeavesItUnchanged)
{
    const QFSetAlgebraCase& c = GetParam();
    QFSet* mine = setOf(c.mine);
    QFSet* other = c.other ? setOf(c.other) : nullptr;
    (mine->*c.operation)(other);
    EXPECT_EQ(namesOf(mine), c.expected);
    if (other) {
        // The argument set must come out unchanged by every operation.
        EXPECT_EQ(namesOf(other), c.other);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QFSetAlgebraTest,
    testing::Values(QFSetAlgebraCase { "Union", "a b", "b c", &QFSet::unionSet, "a b c" },
                    QFSetAlgebraCase { "Minus", "a b", "b", &QFSet::minusSet, "a" },
                    QFSetAlgebraCase { "Intersect", "a b", "b c", &QFSet::intersectSet, "b" },
                    QFSetAlgebraCase { "IntersectDisjoint", "a b", "c", &QFSet::intersectSet, "" },
                    QFSetAlgebraCase { "MinusEverything", "a b c", "c b a", &QFSet::minusSet, "" },
                    QFSetAlgebraCase { "UnionWithEmpty", "a", "", &QFSet::unionSet, "a" },
                    QFSetAlgebraCase { "UnionWithNull", "a", nullptr, &QFSet::unionSet, "a" },
                    QFSetAlgebraCase { "MinusNull", "a", nullptr, &QFSet::minusSet, "a" },
                    QFSetAlgebraCase { "IntersectNull", "a b", nullptr, &QFSet::intersectSet, "" }),
    [](const testing::TestParamInfo<QFSetAlgebraCase>& info) { return std::string(info.param.title); });

TEST_F(QFSetTest, CombiningASetWithItselfIsSafe)
{
    QFSet* set = setOf("a b c");
    set->unionSet(set);
    EXPECT_EQ(namesOf(set), "a b c");
    set->intersectSet(set);
    EXPECT_EQ(namesOf(set), "a b c");
    // Removing a set from itself empties it, while union and intersection with itself change
    // nothing.
    set->minusSet(set);
    EXPECT_EQ(set->getCount(), 0);
}

TEST_F(QFSetTest, ChangingWalksFreeTheRemovedElementsOnceTheirSnapshotIsGone)
{
    const int32_t liveBefore = QFCountedObject::liveCount;
    QFSet* set = QFNew<QFSet>();
    QFSet* keep = QFNew<QFSet>();
    for (const char* name : { "a", "b", "c" }) {
        QFScopedRelease<QFSetTestItem> item(QFSetTestItem::make(name));
        set->addObject(item.get());
    }
    {
        QFScopedRelease<QFSetTestItem> b(QFSetTestItem::make("b"));
        keep->addObject(b.get());
    }
    {
        QFAutoreleasePoolScope pool;
        set->intersectSet(keep);
        EXPECT_EQ(namesOf(set), "b");
        // Alive are b in set, b in keep, and the removed a and c still held by the autoreleased
        // snapshot, giving 4 more than before.
        EXPECT_EQ(QFCountedObject::liveCount, liveBefore + 4); // a and c live on in the walk's snapshot
    }
    // Draining the pool frees a and c, leaving only the two b items.
    EXPECT_EQ(QFCountedObject::liveCount, liveBefore + 2);
    set->release();
    keep->release();
    EXPECT_EQ(QFCountedObject::liveCount, liveBefore);
}

TEST_F(QFSetTest, TheEnumeratorWalksASnapshotInInsertionOrder)
{
    QFSet* set = setOf("c a b");
    QFEnumerator* walk = set->getObjectEnumerator();
    // The walk was taken before this clear, so it still yields all three elements in insertion
    // order.
    set->removeAllObjects();
    std::string seen;
    while (QFObject* object = walk->nextObject())
        seen += textOf(object);
    EXPECT_EQ(seen, "cab");
    // An empty set's enumerator returns null at once.
    EXPECT_EQ(setOf("")->getObjectEnumerator()->nextObject(), nullptr);
}

// Descriptions and registration

TEST_F(QFSetTest, DescriptionJoinsTheRootDescriptionAndTheElements)
{
    QFSet* set = setOf("a b");
    char expected[64];
    // The address goes in as upper-case hexadecimal after "0X", followed by the elements in order.
    std::snprintf(expected, sizeof expected, "QFSet (0X%llX), (a, b)",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(set)));
    EXPECT_STREQ(set->getObjectDescription()->getCString(), expected);
}

TEST_F(QFSetTest, RegistersAsAKindOfObject)
{
    QFSet* set = setOf("");
    EXPECT_STREQ(set->getClassDescription()->getClassname()->getCString(), "QFSet");
    EXPECT_STREQ(set->getClassDescription()->getSuperClassname()->getCString(), "QFObject");
    EXPECT_TRUE(set->isKindOfClassWithName(QFSTR("QFObject")));
}

// Misuse

TEST_F(QFSetTest, AddingNullFailsTheAssertionAndChangesNothing)
{
    QFSet* set = setOf("a");
    EXPECT_EQ(raisedExceptionName([&] { set->addObject(nullptr); }), "QFAssertionException");
    // The reason names the source file and the failing expression.
    EXPECT_NE(raisedExceptionReason([&] { set->addObject(nullptr); }).find("QFSet.cpp: object."), std::string::npos);
    EXPECT_EQ(namesOf(set), "a");
    EXPECT_EQ(raisedExceptionName([&] { set->initWithObject(nullptr); }), "QFAssertionException");
    // initWithObject clears the set before its null assertion fires, so the old "a" is gone.
    EXPECT_EQ(set->getCount(), 0);
}

TEST_F(QFSetTest, ABareSetFailsTheAssertionInsteadOfReadingNull)
{
    QFSet* bare = own(new QFSet);
    // A set created with plain new has no storage, so adding and lookups assert; getAllObjects
    // answers null.
    EXPECT_EQ(raisedExceptionName([&] { bare->addObject(QFSTR("a")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { bare->containsObject(QFSTR("a")); }), "QFAssertionException");
    EXPECT_EQ(bare->getAllObjects(), nullptr);
}

using QFSetDeathTest = QFSetTest;

TEST_F(QFSetDeathTest, RemovingAnAbsentObjectIsAFatalErrorThatLeavesTheSetUnchanged)
{
    // The statement runs in a child process, which exits 0 only when the reported message matches
    // and the set still holds a b c; otherwise it prints the message it got. The message names
    // QFList::removeObject, so the set's removal reports through its list.
    EXPECT_EXIT(
        {
            QFAutoreleasePoolScope pool; // the child process runs the statement alone, without the test's pool
            QFSetFatalErrorHook(&recordFatalError);
            QFSet* set = setOf("a b c");
            set->removeObject(QFSTR("d"));
            const bool reported = std::strcmp(gFatalText, "QFList::removeObject(): Object d not in list (a, b, c).") == 0;
            if (!reported)
                std::fprintf(stderr, "reported: %s\n", gFatalText);
            std::_Exit(reported && namesOf(set) == "a b c" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace FENNIC_TEST_UNIT
