/*
 * Tests QFList, an ordered container of QFObject elements, by building lists of small named items
 * and comparing them as letter strings through namesOf. The fixture caches one autoreleased item
 * per letter, so repeated item('A') calls return the same object, and retain counts can be checked
 * against known starting values. Parameterised tables cover retain counts with retaining on and
 * off, and misuse runs as death tests that check the fatal report and that the list is unchanged.
 * Block moves and the identity index are compared against plain models or unindexed lists over
 * seeded random cases. Sorting is checked for stability, for surviving a random comparator and for
 * a comparator that sorts another list.
 */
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
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A named element; two items are equal when their names are, so equality and identity differ.
class QFListTestItem : public QFCountedObject {
public:
    // Builds the item with QFNew and hands it to the current autorelease pool, so its count is 1
    // and it lives until that pool drains. The key defaults to 0 and is read only by compareKeys.
    static QFListTestItem* create(const char* name, int32_t key = 0)
    {
        auto* item = QFAutorelease(QFNew<QFListTestItem>());
        item->name = name;
        item->key = key;
        return item;
    }
    QFClassDescription* getClassDescription() override
    {
        // Function-local statics, so every call passes the same record and slot; the record names
        // the base as "QFObject" and gives QFMakeBare as the factory.
        static constexpr QFClassRecord kRecord { "QFListTestItem", "QFObject", &QFMakeBare<QFListTestItem> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // List descriptions print this name, which is how "(A, B, C)" appears in the expected reports
    // below.
    QFString* getObjectDescription() override { return QFString::createWithCString(name.c_str()); }
    bool isEqual(QFObject* other) override
    {
        // Anything that is not a QFListTestItem, null included, is unequal; for items only the
        // name counts, so two separate "A" items are equal but not identical.
        auto* item = dynamic_cast<QFListTestItem*>(other);
        return item && item->name == name;
    }
    void releaseObjects() override
    {
        // Appends the name before the base cleanup, so
        // RemoveAllObjectsReleasesFromTheLastToTheFirst can read the order in which items were
        // given up.
        releaseLog += name;
        QFObject::releaseObjects();
    }
    // Tests overwrite the marker with QFObjectStateReleased so an item looks released, and put the
    // saved value back before any further use of the item.
    void setMarker(uint32_t marker) { _stateMarker = marker; }

    std::string name;
    int32_t key = 0;
    // Shared by all items and never cleared on its own; a test clears it before the step whose
    // order it reads.
    static inline std::string releaseLog;
};

// Unchecked cast: use it only on elements known to be QFListTestItem objects.
QFListTestItem* itemOf(QFObject* object)
{
    return static_cast<QFListTestItem*>(object);
}

// One letter per element ("-" for null), so whole lists compare as short texts.
std::string namesOf(QFList* list)
{
    // Reads through getObjectAtIndex, so a list holding A, null, A gives "A-A".
    std::string names;
    for (int32_t i = 0; i < list->getCount(); i++) {
        QFObject* element = list->getObjectAtIndex(i);
        names += element ? itemOf(element)->name : "-";
    }
    return names;
}

int32_t compareKeys(QFObject* a, QFObject* b, void* context)
{
    // The context must point to an int32_t; each call adds one to it, which lets tests count
    // comparisons.
    ++*static_cast<int32_t*>(context);
    // Key difference as the order; keys here stay small (below 300), so the subtraction cannot
    // overflow.
    return itemOf(a)->key - itemOf(b)->key;
}

int32_t compareByName(QFObject* a, QFObject* b, void*)
{
    // Ignores the context, so callers may pass nullptr.
    return itemOf(a)->name.compare(itemOf(b)->name);
}

class QFListTest : public testing::Test {
protected:
    // A list of items named by the letters of `names`; the items are autoreleased.
    QFList* listOf(const std::string& names)
    {
        // Starts from an empty autoreleased list and appends the cached item of each letter, so
        // listOf("ABA") holds the same A object twice.
        QFList* list = QFList::createWithObjects();
        for (char name : names)
            list->addObject(item(name));
        return list;
    }
    QFListTestItem* item(char name)
    {
        // The letter picks the slot by its distance from 'A': 'C' gives slot 2, and the vector
        // grows to 3 entries with null fillers. Letters before 'A' are not supported.
        const size_t slot = static_cast<size_t>(name - 'A');
        if (items.size() <= slot)
            items.resize(slot + 1, nullptr);
        // Creates each letter's item once per test; later calls return the same object, so its
        // retain count starts at 1 and rises only with the lists that hold it.
        if (!items[slot])
            items[slot] = QFListTestItem::create(std::string(1, name).c_str());
        return items[slot];
    }

    // The fixture holds plain pointers and retains nothing; the items live only as long as the
    // pool they were autoreleased into, so create them before any inner pool scope they must
    // outlive.
    std::vector<QFListTestItem*> items;
};

} // namespace

// Creation

TEST_F(QFListTest, CreateWithObjectsTakesTheArgumentsUpToTheFirstNullAndRetainsThem)
{
    QFListTestItem* a = item('A');
    QFListTestItem* b = item('B');
    // Count 2 for a: one from creation, one taken by the list.
    QFList* list = QFList::createWithObjects(a, b);
    EXPECT_EQ(namesOf(list), "AB");
    EXPECT_EQ(a->getRetainCount(), 2);

    EXPECT_EQ(QFList::createWithObjects()->getCount(), 0);
    // Arguments are read up to the first null, so a leading null gives an empty list and (a, null,
    // b) gives "A".
    EXPECT_EQ(QFList::createWithObjects(nullptr, a)->getCount(), 0);
    EXPECT_EQ(namesOf(QFList::createWithObjects(a, nullptr, b)), "A");
}

TEST_F(QFListTest, CreateWithObjectsSkipsLaterArgumentsThatAreNoLiveObjects)
{
    QFListTestItem* stray = item('S');
    // The marker is saved so the item can be restored after the list has been built.
    const uint32_t marker = stray->getStateMarker();
    stray->setMarker(QFObjectStateReleased);
    QFList* list = nullptr;
    // The list skips the item that looks released and logs it; capturedLog returns that text so it
    // can be searched.
    std::string log = capturedLog([&] { list = QFList::createWithObjects(item('A'), stray, item('B')); });
    // Restored before the checks so that the item is handled normally from here on.
    stray->setMarker(marker);
    EXPECT_EQ(namesOf(list), "AB");
    // Count 1 means the skipped item was never retained.
    EXPECT_EQ(stray->getRetainCount(), 1);
    EXPECT_NE(log.find("Released object detected."), std::string::npos);
}

TEST_F(QFListTest, NewWithObjectsBelongsToTheCaller)
{
    QFList* list = nullptr;
    {
        // The pool drains at the closing brace; a list from newWithObjects is not in it, so it
        // keeps count 1 and the test must release it.
        QFAutoreleasePoolScope pool;
        list = QFList::newWithObjects(item('A'));
    }
    EXPECT_EQ(list->getRetainCount(), 1);
    EXPECT_EQ(namesOf(list), "A");
    list->release();
}

TEST_F(QFListTest, CreateWithListHoldsTheSameElementsRetained)
{
    QFList* source = listOf("ABC");
    QFList* copy = QFList::createWithList(source);
    EXPECT_EQ(namesOf(copy), "ABC");
    EXPECT_EQ(copy->getObjectAtIndex(1), source->getObjectAtIndex(1));
    // Three references to B: creation, the source list and the copy.
    EXPECT_EQ(item('B')->getRetainCount(), 3);
    // A null source gives an empty list rather than a failure.
    EXPECT_EQ(QFList::createWithList(nullptr)->getCount(), 0);
}

TEST_F(QFListTest, TheEmptyListIsOneListForTheProcess)
{
    QFList* empty = QFList::getEmptyList();
    // Two calls answer the same pointer.
    EXPECT_EQ(empty, QFList::getEmptyList());
    EXPECT_EQ(empty->getCount(), 0);
}

TEST_F(QFListTest, TheClassIsRegisteredByNameWithoutABase)
{
    QFList* list = QFList::createWithObjects();
    QFClassDescription* description = list->getClassDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->getClassname()->getCString(), "QFList");
    // QFList reports no superclass description.
    EXPECT_EQ(description->getSuperClassDescription(), nullptr);
    // The registered factory makes a bare object that still needs initAndReturn; the release then
    // gives up the only reference.
    QFObject* made = QFClassDescription::getClassDescriptionWithName(QFSTR("QFList"))->createNewObject();
    ASSERT_NE(dynamic_cast<QFList*>(made), nullptr);
    made->initAndReturn()->release();
}

// Size, growth and access

TEST_F(QFListTest, AnEmptyListAnswersNullEndsAndDescribesItselfAsEmptyParentheses)
{
    QFList* list = QFList::createWithObjects();
    EXPECT_EQ(list->getFirstObject(), nullptr);
    EXPECT_EQ(list->getLastObject(), nullptr);
    // removeLastObject on an empty list does nothing.
    list->removeLastObject();
    EXPECT_EQ(list->getCount(), 0);
    int32_t calls = 0;
    // An empty list is not compared at all, so the counter stays at 0.
    list->sortUsingFunction(&compareKeys, &calls);
    EXPECT_EQ(calls, 0);
    EXPECT_STREQ(list->getObjectDescription()->getCString(), "()");
}

TEST_F(QFListTest, AdditionsDoubleTheBlockAndEnsureCapacityGivesExactlyTheRoomAskedFor)
{
    QFList* list = QFList::createWithObjects();
    // A new list owns no block until the first addition.
    EXPECT_EQ(list->getCapacity(), 0);
    std::vector<int32_t> capacities;
    // Twenty appends record each distinct capacity: the first gives 8, the ninth 16 and the
    // seventeenth 32, so the block doubles when full.
    for (int32_t n = 1; n <= 20; n++) {
        list->addObject(item('A'));
        if (capacities.empty() || capacities.back() != list->getCapacity())
            capacities.push_back(list->getCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t> { 8, 16, 32 }));
    // Inserting a 21st element at the front still fits in 32.
    list->insertObjectAtIndex(item('B'), 0);
    EXPECT_EQ(list->getCapacity(), 32);
    // ensureCapacity grows to the exact amount, not the next doubling; requests of 0 or 39 below
    // the current 40 leave it unchanged.
    list->ensureCapacity(40);
    EXPECT_EQ(list->getCapacity(), 40);
    list->ensureCapacity(0);
    EXPECT_EQ(list->getCapacity(), 40);
    list->ensureCapacity(39);
    EXPECT_EQ(list->getCapacity(), 40);

    QFList* small = QFList::createWithObjects();
    // A request of 3 on an empty list still yields 8, the smallest block.
    small->ensureCapacity(3);
    EXPECT_EQ(small->getCapacity(), 8);
    QFList* exact = QFList::createWithObjects();
    // Room set aside for 21 is used exactly; the 21 appends that follow cause no growth.
    exact->ensureCapacity(21);
    for (int32_t n = 0; n < 21; n++)
        exact->addObject(item('A'));
    EXPECT_EQ(exact->getCapacity(), 21) << "appends into room set aside do not grow the block";
}

TEST_F(QFListTest, ManyAppendsCopyInProportionToTheirNumber)
{
    // Each growth copies the block, so the sum of the capacities grown from bounds the copying.
    for (bool byInsertion : { false, true }) {
        QFList* list = QFNew<QFList>();
        // Without retaining, 100000 appends of the same item leave its retain count alone.
        list->disableRetaining();
        int64_t copied = 0;
        int32_t growths = 0;
        constexpr int32_t kCount = 100000;
        for (int32_t n = 0; n < kCount; n++) {
            // Each change of capacity counts as one growth that copied the old capacity's worth of
            // elements.
            const int32_t capacity = list->getCapacity();
            if (byInsertion)
                list->insertObjectAtIndex(item('A'), n);
            else
                list->addObject(item('A'));
            if (list->getCapacity() != capacity) {
                growths++;
                copied += capacity;
            }
        }
        // Doubling from 8 up to 131072 takes 15 growths, and the copies sum to 8+16+...+65536 =
        // 131064, inside both bounds of 20 and 200000.
        EXPECT_LE(growths, 20) << "by insertion: " << byInsertion;
        EXPECT_LE(copied, 2 * int64_t(kCount)) << "by insertion: " << byInsertion;
        // The list came from QFNew and is owned here, so it is released directly.
        list->release();
    }
}

TEST_F(QFListTest, RemovingNeverShrinksTheBlock)
{
    QFList* list = listOf("ABCDEFGHIJ");
    const int32_t capacity = list->getCapacity();
    // Ten appends need at least 10 places; the test then removes from both ends and empties the
    // list without the block shrinking.
    EXPECT_GE(capacity, 10);
    list->removeObjectAtIndex(0);
    list->removeLastObject();
    EXPECT_EQ(list->getCapacity(), capacity);
    list->removeAllObjects();
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->getCapacity(), capacity);
}

TEST_F(QFListTest, ElementsAreReadByIndexAndAtBothEnds)
{
    QFList* list = listOf("ABC");
    EXPECT_EQ(list->getObjectAtIndex(0), item('A'));
    // The inline read answers the same element as getObjectAtIndex.
    EXPECT_EQ(list->getObjectAtIndexInline(2), item('C'));
    EXPECT_EQ(list->getFirstObject(), item('A'));
    EXPECT_EQ(list->getLastObject(), item('C'));
}

// Retain counts

struct QFListRetainCase {
    const char* title;
    // Runs on a list already holding A and B, with x added, moved or removed by the case.
    void (*change)(QFList* list, QFObject* x); // on a list holding two other elements
    // Change in x's retain count expected when the list retains; with retaining disabled the
    // expectation is 0.
    int32_t retainsOfX;                        // what a retaining list keeps of x afterwards
};

// Each case runs twice, once retaining and once weak, through testing::Combine.
class QFListRetainTest : public QFListTest, public testing::WithParamInterface<std::tuple<QFListRetainCase, bool>> {
};

TEST_P(QFListRetainTest, AListRetainsWhatItHoldsUnlessRetainingIsDisabled)
{
    // change is the table entry and retaining the flag from testing::Bool.
    const auto& [change, retaining] = GetParam();
    QFList* list = QFList::createWithObjects();
    // Disabled before any element is added, so A and B are held weakly too.
    if (!retaining)
        list->disableRetaining();
    QFListTestItem* a = item('A');
    QFListTestItem* b = item('B');
    list->addObject(a);
    list->addObject(b);
    QFListTestItem* x = item('X');
    // Measured as a difference, since x's own creation reference is already counted.
    const int32_t before = x->getRetainCount();
    {
        // Changes run inside their own pool so that references a list hands to the pool, and
        // temporary lists, are gone before counting.
        QFAutoreleasePoolScope pool;
        change.change(list, x);
    }
    EXPECT_EQ(x->getRetainCount() - before, retaining ? change.retainsOfX : 0);
    // b starts with 1 from creation and gains 1 only from a retaining list; no case removes it.
    EXPECT_EQ(b->getRetainCount(), retaining ? 2 : 1); // b stays in every case
}

// AddIfAbsentTwice skips the second add; SetThenReplaced restores A at index 0 and ends at 0;
// AddFromList copies x twice from a temporary list drained in the pool; SetFromList leaves (B, x).
const QFListRetainCase kRetainCases[] = {
    { "Add", [](QFList* l, QFObject* x) { l->addObject(x); }, 1 },
    { "AddTwice", [](QFList* l, QFObject* x) { l->addObject(x); l->addObject(x); }, 2 },
    { "AddIfAbsentTwice", [](QFList* l, QFObject* x) { l->addObjectIfAbsent(x); l->addObjectIfAbsent(x); }, 1 },
    { "Insert", [](QFList* l, QFObject* x) { l->insertObjectAtIndex(x, 1); }, 1 },
    { "Set", [](QFList* l, QFObject* x) { l->setObjectAtIndex(x, 0); }, 1 },
    { "SetThenReplaced", [](QFList* l, QFObject* x) {
         // A is read before it is replaced so it can be put back at index 0.
         QFObject* a = l->getObjectAtIndex(0);
         l->setObjectAtIndex(x, 0);
         l->setObjectAtIndex(a, 0); }, 0 },
    { "AddFromList", [](QFList* l, QFObject* x) { l->addObjectsFromList(QFList::createWithObjects(x, x)); }, 2 },
    { "AddFromListIntoEmpty", [](QFList* l, QFObject* x) {
         QFList* empty = QFList::createWithObjects();
         // Exercises the path where the receiving list is empty, then adds through a second list.
         empty->addObjectsFromList(QFList::createWithObjects(x));
         l->addObjectsFromList(empty); }, 1 },
    { "SetFromList", [](QFList* l, QFObject* x) { l->setObjectsFromList(QFList::createWithObjects(l->getObjectAtIndex(1), x)); }, 1 },
    { "AddThenRemoveAtIndex", [](QFList* l, QFObject* x) { l->addObject(x); l->removeObjectAtIndex(2); }, 0 },
    { "AddThenRemove", [](QFList* l, QFObject* x) { l->addObject(x); l->removeObject(x); }, 0 },
    { "AddThenRemoveIdentical", [](QFList* l, QFObject* x) { l->addObject(x); l->removeObjectIdenticalTo(x); }, 0 },
    { "AddThenRemoveLast", [](QFList* l, QFObject* x) { l->addObject(x); l->removeLastObject(); }, 0 },
    { "AddTwiceThenRemoveAll", [](QFList* l, QFObject* x) {
         // Both originals are kept so the list can be refilled after removeAllObjects, keeping b's
         // expectation valid.
         QFObject* a = l->getObjectAtIndex(0);
         QFObject* b = l->getObjectAtIndex(1);
         l->addObject(x); l->addObject(x); l->removeAllObjects();
         l->addObject(a); l->addObject(b); }, 0 },
    { "MovedAndSorted", [](QFList* l, QFObject* x) {
         // Moves, reversal and sorting only reorder, so x keeps the single reference from its
         // addition.
         l->addObject(x); l->moveObjectToFront(x); l->reverse(); l->sortUsingFunction(&compareByName, nullptr); }, 1 },
};

INSTANTIATE_TEST_SUITE_P(Operations, QFListRetainTest, testing::Combine(testing::ValuesIn(kRetainCases), testing::Bool()),
                         [](const testing::TestParamInfo<QFListRetainTest::ParamType>& info) {
                             // Gives names such as AddRetaining and AddWeak.
                             return std::string(std::get<0>(info.param).title) + (std::get<1>(info.param) ? "Retaining" : "Weak");
                         });

TEST_F(QFListTest, RemoveAllObjectsReleasesFromTheLastToTheFirst)
{
    QFList* list = QFList::createWithObjects();
    for (const char* name : { "P", "Q", "R" }) {
        // Created with QFNew and released after adding, so the list holds the only reference to
        // each element.
        QFListTestItem* element = QFNew<QFListTestItem>();
        element->name = name;
        list->addObject(element);
        element->release();
    }
    QFListTestItem::releaseLog.clear();
    // The expected text "RQP" means the list gives up R first and P last.
    list->removeAllObjects();
    EXPECT_EQ(QFListTestItem::releaseLog, "RQP");
}

TEST_F(QFListTest, SetObjectAtIndexAutoreleasesTheOldElementSoItOutlivesTheCall)
{
    QFList* list = listOf("AB");
    QFListTestItem* a = item('A');
    {
        QFAutoreleasePoolScope pool;
        // The replaced A is handed to the pool, not released at once.
        list->setObjectAtIndex(item('C'), 0);
        // Two references remain: creation and the list's reference that the pool now holds.
        EXPECT_EQ(a->getRetainCount(), 2); // the list's reference waits in the pool
    }
    // Once the pool drains only the creation reference is left.
    EXPECT_EQ(a->getRetainCount(), 1);
    EXPECT_EQ(namesOf(list), "CB");
}

TEST_F(QFListTest, SetObjectAtIndexWithTheElementAlreadyThereChangesNoCount)
{
    QFList* list = listOf("AB");
    {
        QFAutoreleasePoolScope pool;
        // Setting the element already at the index moves no reference to the pool and adds none.
        list->setObjectAtIndex(item('A'), 0);
        EXPECT_EQ(item('A')->getRetainCount(), 2);
    }
    EXPECT_EQ(item('A')->getRetainCount(), 2);
}

TEST_F(QFListTest, ReleasingTheListReleasesEveryElementOnce)
{
    QFList* list = QFList::newWithObjects(item('A'), item('B'), item('A'));
    // A is held twice by the list, so 1 + 2 = 3.
    EXPECT_EQ(item('A')->getRetainCount(), 3);
    list->release();
    // Releasing the list gives up both of A's entries.
    EXPECT_EQ(item('A')->getRetainCount(), 1);
    EXPECT_EQ(item('B')->getRetainCount(), 1);
}

// Adding and searching

TEST_F(QFListTest, InsertingAtTheCountAppends)
{
    QFList* list = listOf("AB");
    // AB, then ABC (at the count), DABC (at 0), DAEBC (at 2).
    list->insertObjectAtIndex(item('C'), 2);
    list->insertObjectAtIndex(item('D'), 0);
    list->insertObjectAtIndex(item('E'), 2);
    EXPECT_EQ(namesOf(list), "DAEBC");
}

TEST_F(QFListTest, AddingFromAListCopiesIntoAnEmptyListAndAppendsOtherwise)
{
    QFList* list = QFList::createWithObjects();
    list->addObjectsFromList(listOf("AB"));
    EXPECT_EQ(namesOf(list), "AB");
    // A list added to itself doubles: AB becomes ABAB.
    list->addObjectsFromList(list);
    EXPECT_EQ(namesOf(list), "ABAB");
    // A null or empty source changes nothing.
    list->addObjectsFromList(nullptr);
    list->addObjectsFromList(QFList::createWithObjects());
    EXPECT_EQ(namesOf(list), "ABAB");
    // From CAD only C and D are new, since A is already present by equality.
    list->addObjectsFromListIfAbsent(listOf("CAD"));
    EXPECT_EQ(namesOf(list), "ABABCD");
    // setObjectsFromList replaces the whole content.
    list->setObjectsFromList(listOf("E"));
    EXPECT_EQ(namesOf(list), "E");
}

TEST_F(QFListTest, AddObjectIfAbsentSkipsAnEqualElement)
{
    QFList* list = listOf("AB");
    // A separate item named "A" counts as present, since presence is judged by isEqual.
    list->addObjectIfAbsent(QFListTestItem::create("A"));
    list->addObjectIfAbsent(item('C'));
    EXPECT_EQ(namesOf(list), "ABC");
}

TEST_F(QFListTest, TheIdenticalElementIsFoundBeforeAnEarlierEqualOne)
{
    // An "A" equal to the first element but not the same object.
    QFListTestItem* secondA = QFListTestItem::create("A");
    QFList* list = QFList::createWithObjects(item('A'), item('B'), secondA);
    // The identical element at index 2 is found although the equal A at 0 comes first.
    EXPECT_EQ(list->getIndexOfObject(secondA), 2);
    // Without an identical element the first equal one answers.
    EXPECT_EQ(list->getIndexOfObject(QFListTestItem::create("A")), 0);
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(QFListTestItem::create("A")), -1);
    EXPECT_EQ(list->getIndexOfObject(QFListTestItem::create("Z")), -1);
    EXPECT_TRUE(list->containsObject(QFListTestItem::create("B")));
    EXPECT_FALSE(list->containsObjectIdenticalTo(QFListTestItem::create("B")));
    // contains matches by equality here, like containsObject.
    EXPECT_TRUE(list->contains(QFListTestItem::create("B")));
}

TEST_F(QFListTest, RemoveObjectTakesTheFirstEqualElementWhenNoneIsIdentical)
{
    QFList* list = listOf("ABA");
    list->removeObject(QFListTestItem::create("A"));
    EXPECT_EQ(namesOf(list), "BA");
    list->removeObjectIdenticalTo(item('A'));
    EXPECT_EQ(namesOf(list), "B");
}

TEST_F(QFListTest, NilElementsAreStoredWhenAllowedButNeverFound)
{
    QFList* list = QFList::createWithObjects();
    // Without this flag, adding null is a fatal misuse (see AddNil below).
    list->setNilObjectsAllowed(true);
    EXPECT_TRUE(list->isNilObjectsAllowed());
    list->addObject(item('A'));
    // Null goes in both by append and by insertion.
    list->addObject(nullptr);
    list->insertObjectAtIndex(nullptr, 0);
    EXPECT_EQ(namesOf(list), "-A-");
    // Neither lookup finds a stored null.
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(nullptr), -1);
    EXPECT_EQ(list->getIndexOfObject(nullptr), -1);
    EXPECT_EQ(list->getIndexOfObject(QFListTestItem::create("A")), 1);
    // Stored nulls are described as "nil".
    EXPECT_STREQ(list->getObjectDescription()->getCString(), "(nil, A, nil)");
    // Removal by index is the way a stored null can be taken out.
    list->removeObjectAtIndex(0);
    EXPECT_EQ(namesOf(list), "A-");
}

// Misuse: each case runs in its own process, since only the first fatal error is reported.

namespace {

struct QFListMisuseCase {
    const char* title;
    // Misuses the list [A B C]; `absent` is an item "D", `equalA` an item "A" not in the list.
    void (*misuse)(QFList* list, QFObject* absent, QFObject* equalA);
    // The exact text expected in gFatalText after the misuse.
    const char* message;
};

class QFListMisuseDeathTest : public QFListTest, public testing::WithParamInterface<QFListMisuseCase> {
};

} // namespace

TEST_P(QFListMisuseDeathTest, MisuseReportsTheOperationAndLeavesTheListUnchanged)
{
    // Each case runs in a child process through EXPECT_EXIT; the child's exit code carries the
    // result back.
    const QFListMisuseCase& misuseCase = GetParam();
    // The child exits 0 only if the report matches exactly, names and capacity are unchanged, and
    // counts stayed: A and C at 2 (creation and list), absent and equalA at 1. std::_Exit ends the
    // child without running destructors or exit handlers.
    EXPECT_EXIT(
        {
            QFAutoreleasePoolScope pool; // the child process runs the statement alone, without the test's pool
            QFSetFatalErrorHook(&recordFatalError);
            QFList* list = listOf("ABC");
            QFObject* absent = QFListTestItem::create("D");
            QFObject* equalA = QFListTestItem::create("A");
            const int32_t capacity = list->getCapacity();
            misuseCase.misuse(list, absent, equalA);
            const bool reported = std::strcmp(gFatalText, misuseCase.message) == 0;
            const bool unchanged = namesOf(list) == "ABC" && list->getCapacity() == capacity;
            const bool counts = item('A')->getRetainCount() == 2 && item('C')->getRetainCount() == 2 &&
                                absent->getRetainCount() == 1 && equalA->getRetainCount() == 1;
            if (!reported)
                std::fprintf(stderr, "reported: %s\n", gFatalText);
            std::_Exit(reported && unchanged && counts ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The read cases exit with 2 if the getter answered an element, so a read outside the range must
// yield null; every report names the operation and describes the list.
const QFListMisuseCase kMisuseCases[] = {
    { "ReadAtTheCount", [](QFList* l, QFObject*, QFObject*) { if (l->getObjectAtIndex(3)) std::_Exit(2); },
      "QFList::getObjectAtIndex(): Index 3 out of range of (A, B, C)." },
    { "ReadBeforeTheStart", [](QFList* l, QFObject*, QFObject*) { if (l->getObjectAtIndexInline(-1)) std::_Exit(2); },
      "QFList::getObjectAtIndex(): Index -1 out of range of (A, B, C)." },
    { "AddNil", [](QFList* l, QFObject*, QFObject*) { l->addObject(nullptr); },
      "QFList::addObject(): Cannot add nil object to (A, B, C)." },
    { "AddNilIfAbsent", [](QFList* l, QFObject*, QFObject*) { l->addObjectIfAbsent(nullptr); },
      "QFList::addObjectIfAbsent(): Cannot add nil object into (A, B, C)." },
    { "InsertNil", [](QFList* l, QFObject*, QFObject*) { l->insertObjectAtIndex(nullptr, 0); },
      "QFList::insertObjectAtIndex(): Cannot insert nil object into (A, B, C)." },
    { "InsertPastTheCount", [](QFList* l, QFObject* d, QFObject*) { l->insertObjectAtIndex(d, 4); },
      "QFList::insertObjectAtIndex(): Index 4 out of range of (A, B, C)." },
    { "InsertBeforeTheStart", [](QFList* l, QFObject* d, QFObject*) { l->insertObjectAtIndex(d, -1); },
      "QFList::insertObjectAtIndex(): Index -1 out of range of (A, B, C)." },
    { "SetAtTheCount", [](QFList* l, QFObject* d, QFObject*) { l->setObjectAtIndex(d, 3); },
      "QFList::setObjectAtIndex(): Index 3 out of range of (A, B, C)." },
    { "SetNil", [](QFList* l, QFObject*, QFObject*) { l->setObjectAtIndex(nullptr, 0); },
      "QFList::setObjectAtIndex(): Cannot set nil object into (A, B, C)." },
    { "RemoveAtTheCount", [](QFList* l, QFObject*, QFObject*) { l->removeObjectAtIndex(3); },
      "QFList::removeObjectAtIndex(): Index 3 out of range of (A, B, C)." },
    { "RemoveNil", [](QFList* l, QFObject*, QFObject*) { l->removeObject(nullptr); },
      "QFList::removeObject(): Cannot remove nil object from (A, B, C)." },
    { "RemoveAbsent", [](QFList* l, QFObject* d, QFObject*) { l->removeObject(d); },
      "QFList::removeObject(): Object D not in list (A, B, C)." },
    { "RemoveIdenticalNil", [](QFList* l, QFObject*, QFObject*) { l->removeObjectIdenticalTo(nullptr); },
      "QFList::removeObjectIdenticalTo(): Cannot remove nil object from (A, B, C)." },
    { "RemoveIdenticalOfAnEqualObject", [](QFList* l, QFObject*, QFObject* a) { l->removeObjectIdenticalTo(a); },
      "QFList::removeObjectIdenticalTo(): Object A not in list (A, B, C)." },
};

// Each case is named by its title.
INSTANTIATE_TEST_SUITE_P(Cases, QFListMisuseDeathTest, testing::ValuesIn(kMisuseCases),
                         [](const testing::TestParamInfo<QFListMisuseCase>& info) { return std::string(info.param.title); });

TEST_F(QFListTest, RemovingNullFromAListThatAllowsItReportsItMissingWithoutDescribingIt)
{
    // Null is never found, also where it may be stored; the report names it "nil".
    struct Case {
        void (*misuse)(QFList* list);
        const char* message;
    };
    // Removal of null reports it as missing even where null is stored, and names it "nil".
    const Case cases[] = {
        { [](QFList* l) { l->removeObject(nullptr); }, "QFList::removeObject(): Object nil not in list (A, nil)." },
        { [](QFList* l) { l->removeObjectIdenticalTo(nullptr); },
          "QFList::removeObjectIdenticalTo(): Object nil not in list (A, nil)." },
    };
    // One child process per case, so each report is the first and only one.
    for (const Case& c : cases) {
        // The child checks the report and that the list still reads "A-".
        EXPECT_EXIT(
            {
                QFAutoreleasePoolScope pool;
                QFSetFatalErrorHook(&recordFatalError);
                QFList* list = QFList::createWithObjects();
                list->setNilObjectsAllowed(true);
                list->addObject(item('A'));
                list->addObject(nullptr);
                c.misuse(list);
                const bool reported = std::strcmp(gFatalText, c.message) == 0;
                if (!reported)
                    std::fprintf(stderr, "reported: %s\n", gFatalText);
                std::_Exit(reported && namesOf(list) == "A-" ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.message;
    }
}

TEST_F(QFListTest, BrokenPreconditionsRaiseTheAssertionAndChangeNothing)
{
    QFList* list = listOf("ABC");
    // Copying from a list of a different count is refused; raisedExceptionName reports the
    // exception type.
    EXPECT_EQ(raisedExceptionName([&] { list->copyObjectsFromList(listOf("AB")); }), "QFAssertionException");
    // Moving an element not in the list raises, unlike moveObjectToFront and moveObjectToEnd
    // below, which ignore it.
    EXPECT_EQ(raisedExceptionName([&] { list->moveObjectToIndex(item('Z'), 0); }), "QFAssertionException");
    // A block that names any absent element is refused as a whole.
    EXPECT_EQ(raisedExceptionName([&] { list->moveObjectsToIndex(QFList::createWithObjects(item('A'), item('Z')), 0); }),
              "QFAssertionException");
    // Index 3 is the count, so it is out of range.
    EXPECT_EQ(raisedExceptionName([&] { list->exchangeObjectsAtIndices(0, 3); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { list->sortUsingFunction(nullptr, nullptr); }), "QFAssertionException");
    // None of the refused calls left a partial change.
    EXPECT_EQ(namesOf(list), "ABC");
}

// Descriptions

TEST_F(QFListTest, UpToFourElementsAreDescribedOnOneLineMoreOnePerLine)
{
    EXPECT_STREQ(listOf("A")->getObjectDescription()->getCString(), "(A)");
    EXPECT_STREQ(listOf("ABCD")->getObjectDescription()->getCString(), "(A, B, C, D)");
    // From five elements on, each one after the first goes on its own line, joined by a comma,
    // "\r\n" and two spaces.
    EXPECT_STREQ(listOf("ABCDE")->getObjectDescription()->getCString(), "(A,\r\n  B,\r\n  C,\r\n  D,\r\n  E)");
    QFString* description = listOf("AB")->getObjectDescription();
    // The description comes back as an immutable string.
    EXPECT_FALSE(description->isMutable());
}

TEST_F(QFListTest, AnElementThatIsNoLiveObjectIsDescribedAsNotAnObject)
{
    QFList* list = listOf("AB");
    // The marker is saved and restored around the description, as in the creation test.
    const uint32_t marker = item('B')->getStateMarker();
    item('B')->setMarker(QFObjectStateReleased);
    std::string description;
    // capturedLog collects what the list logs about the item that looks released.
    capturedLog([&] { description = list->getObjectDescription()->getCString(); });
    item('B')->setMarker(marker);
    // Such an element is described as NotAnObject instead of by its own description.
    EXPECT_EQ(description, "(A, NotAnObject)");
}

TEST_F(QFListTest, TheDescriptionNamesTheFullAddressAndTheCount)
{
    QFList* list = listOf("ABC");
    char expected[64];
    // The expected text writes the address as "0X" with uppercase hex digits of the full pointer,
    // followed by the count in parentheses.
    std::snprintf(expected, sizeof expected, "QFList (0X%llX)(3)",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(list)));
    EXPECT_STREQ(list->getDescription()->getCString(), expected);
}

// Equality and filtering

TEST_F(QFListTest, ListsAreEqualWhenTheirElementsArePairwiseEqual)
{
    QFList* list = listOf("AB");
    EXPECT_TRUE(list->isEqual(list));
    // Distinct but equal items make the lists equal.
    EXPECT_TRUE(list->isEqual(QFList::createWithObjects(QFListTestItem::create("A"), QFListTestItem::create("B"))));
    // Order matters: BA is not equal to AB.
    EXPECT_FALSE(list->isEqual(listOf("BA")));
    EXPECT_FALSE(list->isEqual(listOf("ABC")));
    // Comparing with something that is not a list, or with null, answers false.
    EXPECT_FALSE(list->isEqual(item('A')));
    EXPECT_FALSE(list->isEqual(nullptr));
    // An empty list built by listOf equals the shared empty list.
    EXPECT_TRUE(listOf("")->isEqual(QFList::getEmptyList()));
}

namespace {

class QFListTestQualifier : public QFListQualifier {
public:
    // When all is true the qualifier claims to accept every element, which lets filtering answer
    // the list itself.
    explicit QFListTestQualifier(bool all) : _all(all) {}
    bool acceptsAllObjects() override { return _all; }
    // Rejects items named "B".
    bool acceptsObject(QFObject* object) override { return itemOf(object)->name != "B"; }

private:
    bool _all;
};

} // namespace

TEST_F(QFListTest, FilteringKeepsTheAcceptedElementsInOrder)
{
    QFList* list = listOf("ABCB");
    QFListTestQualifier all(true);
    QFListTestQualifier notB(false);
    // A null qualifier, or one accepting everything, answers the same list object, not a copy.
    EXPECT_EQ(list->getFilteredListWithQualifier(nullptr), list);
    EXPECT_EQ(list->getFilteredListWithQualifier(&all), list);
    // Filtering builds a new list in the original order and leaves the source untouched.
    QFList* filtered = list->getFilteredListWithQualifier(&notB);
    EXPECT_NE(filtered, list);
    EXPECT_EQ(namesOf(filtered), "AC");
    EXPECT_EQ(namesOf(list), "ABCB");
}

// Order

struct QFListMoveCase {
    const char* before;
    const char* moved;
    int32_t index;
    // Expected order after moving the named elements to index.
    const char* after;
};

class QFListBlockMoveTest : public QFListTest, public testing::WithParamInterface<QFListMoveCase> {
};

TEST_P(QFListBlockMoveTest, MovesTheElementsAsOneBlockInTheirListOrder)
{
    const QFListMoveCase& move = GetParam();
    QFList* list = listOf(move.before);
    QFList* moved = QFList::createWithObjects();
    // Builds the block from cached items, so it holds the same objects as the list, in argument
    // order.
    for (const char* name = move.moved; *name; name++)
        moved->addObject(item(*name));
    list->moveObjectsToIndex(moved, move.index);
    EXPECT_EQ(namesOf(list), move.after);
}

// "FD" and "DF" give the same result because the block keeps list order; "BB" moves B once; index
// 9 lies past the end and appends.
INSTANTIATE_TEST_SUITE_P(Table, QFListBlockMoveTest,
                         testing::Values(QFListMoveCase { "ABCDEF", "BC", 4, "ADEBCF" },
                                         QFListMoveCase { "ABCDEF", "DF", 0, "DFABCE" },
                                         QFListMoveCase { "ABCDEF", "FD", 0, "DFABCE" }, // list order, not argument order
                                         QFListMoveCase { "ABCDEF", "BC", 2, "ABCDEF" }, // the target inside the block
                                         QFListMoveCase { "ABCDEF", "BD", 2, "ACBDEF" }, // the target between moved elements
                                         QFListMoveCase { "ABCDEF", "AB", 9, "CDEFAB" }, // past the end appends
                                         QFListMoveCase { "ABCDEF", "BE", 3, "ACDBEF" },
                                         QFListMoveCase { "ABCDEF", "BB", 0, "BACDEF" }, // named twice, moved once
                                         QFListMoveCase { "ABCDEF", "E", 1, "AEBCDF" },
                                         QFListMoveCase { "ABCDEF", "", 1, "ABCDEF" }));

// The same semantics stated plainly: the block goes before the element at the index when the
// index lies before the first moved element, otherwise after the last unmoved element at or
// before the index.
std::string moveBlockModel(const std::string& names, std::vector<int32_t> indices, int32_t target)
{
    // Sorted and deduplicated, so the block follows list order and a repeated index moves once.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    std::string block;
    std::string rest;
    int32_t restBefore = 0;
    // Needs at least one index, since indices[0] is read.
    const auto n = static_cast<int32_t>(names.size());
    for (int32_t i = 0; i < n; i++) {
        // Each letter goes to the block or to the rest in list order.
        const bool chosen = std::binary_search(indices.begin(), indices.end(), i);
        (chosen ? block : rest) += names[static_cast<size_t>(i)];
        // Counts unmoved letters placed before the block: before the target when the target
        // precedes the first moved index, else at or before it. For ABCDEF, indices {1,3}, target
        // 2: A and C count, giving AC + BD + EF = ACBDEF.
        if (!chosen && (target < indices[0] ? i < target : i <= target))
            restBefore++;
    }
    // With a target past the end every unmoved letter counts, so the block is appended.
    return rest.substr(0, static_cast<size_t>(restBefore)) + block + rest.substr(static_cast<size_t>(restBefore));
}

TEST_F(QFListTest, BlockMovesMatchAPlainModelOverRandomCases)
{
    // A fixed seed makes each round reproducible from the round number in a failure.
    std::mt19937 random(20240611);
    const std::string letters = "ABCDEFGHIJKL";
    // Creates the cached items in the test's outer pool before any round pool, so draining a round
    // does not release them.
    listOf(letters); // the items outlive the pools of the rounds
    for (int32_t round = 0; round < 2000; round++) {
        // Lists of 2 to 12 letters; 1 to n indices that may repeat; targets from 0 to n+1, so past
        // the end is covered.
        const auto n = static_cast<int32_t>(2 + random() % 11);
        const std::string names = letters.substr(0, static_cast<size_t>(n));
        std::vector<int32_t> indices;
        const auto k = static_cast<int32_t>(1 + random() % static_cast<uint32_t>(n));
        for (int32_t i = 0; i < k; i++)
            indices.push_back(static_cast<int32_t>(random() % static_cast<uint32_t>(n)));
        const auto target = static_cast<int32_t>(random() % static_cast<uint32_t>(n + 2));

        // Each round's lists are drained when the round ends.
        QFAutoreleasePoolScope pool;
        QFList* list = listOf(names);
        QFList* moved = QFList::createWithObjects();
        std::string movedNames;
        for (int32_t index : indices) {
            // The block is read from the list itself, with repeats kept, so deduplication is
            // tested too.
            moved->addObject(list->getObjectAtIndex(index));
            movedNames += names[static_cast<size_t>(index)];
        }
        list->moveObjectsToIndex(moved, target);
        ASSERT_EQ(namesOf(list), moveBlockModel(names, indices, target))
            << "moving " << movedNames << " of " << names << " to " << target;
    }
}

TEST_F(QFListTest, SingleMovesCountTheIndexInTheListWithoutTheElement)
{
    QFList* list = listOf("ABCDE");
    // The index counts in the list without B: ACDE with B at 3 gives ACDBE.
    list->moveObjectToIndex(item('B'), 3);
    EXPECT_EQ(namesOf(list), "ACDBE");
    list->moveObjectToIndex(item('D'), 0);
    EXPECT_EQ(namesOf(list), "DACBE");
    // An index beyond the count moves D to the end.
    list->moveObjectToIndex(item('D'), 99);
    EXPECT_EQ(namesOf(list), "ACBED");
    // A separate item named "E" moves the E in the list, so lookup is by equality.
    list->moveObjectToFront(QFListTestItem::create("E"));
    EXPECT_EQ(namesOf(list), "EACBD");
    list->moveObjectToEnd(item('A'));
    EXPECT_EQ(namesOf(list), "ECBDA");
    // An absent element is ignored by both calls.
    list->moveObjectToEnd(item('Z'));
    list->moveObjectToFront(item('Z'));
    EXPECT_EQ(namesOf(list), "ECBDA");
    // Exchanging positions 0 and 4 of ECBDA gives ACBDE; reversing then gives EDBCA.
    list->exchangeObjectsAtIndices(0, 4);
    EXPECT_EQ(namesOf(list), "ACBDE");
    list->reverse();
    EXPECT_EQ(namesOf(list), "EDBCA");
}

TEST_F(QFListTest, MovingAllObjectsToTheFrontOfAnotherListPassesOwnership)
{
    QFList* source = listOf("XY");
    QFList* target = listOf("AB");
    // false asks for the front; the source is emptied into the target.
    source->moveAllObjectsToFrontOfList(target, false);
    EXPECT_EQ(namesOf(target), "XYAB");
    EXPECT_EQ(source->getCount(), 0);
    // X keeps 2 (creation and target), so the target took over the source's reference without
    // another retain.
    EXPECT_EQ(item('X')->getRetainCount(), 2);
    EXPECT_EQ(item('A')->getRetainCount(), 2);
    // Moving from the now empty source leaves the target as it is.
    source->moveAllObjectsToFrontOfList(target, false);
    EXPECT_EQ(namesOf(target), "XYAB");
}

TEST_F(QFListTest, MovingAllObjectsRefusesTheEndAndListsThatDifferInRetaining)
{
    QFList* source = listOf("XY");
    QFList* target = listOf("AB");
    // true asks for the end, which raises QFNotImplementedException.
    EXPECT_EQ(raisedExceptionName([&] { source->moveAllObjectsToFrontOfList(target, true); }), "QFNotImplementedException");
    QFList* weak = QFList::createWithObjects();
    weak->disableRetaining();
    weak->addObject(item('C'));
    // A retaining source and a weak target are refused with an assertion.
    EXPECT_EQ(raisedExceptionName([&] { source->moveAllObjectsToFrontOfList(weak, false); }), "QFAssertionException");
    // Both refusals leave all three lists unchanged.
    EXPECT_EQ(namesOf(source), "XY");
    EXPECT_EQ(namesOf(target), "AB");
    EXPECT_EQ(namesOf(weak), "C");
}

TEST_F(QFListTest, SetObjectsFromAListOnlyThisListHoldsTakesItsElements)
{
    QFList* outer = QFList::createWithObjects(item('X'));
    QFList* inner = QFList::newWithObjects(item('A'), item('B'));
    // The outer list holds the inner one as an element next to X.
    outer->addObject(inner);
    // After this the outer list's reference is the inner list's only one.
    inner->release(); // now only the outer list keeps it
    // Replacing the outer content with the inner list's elements must still work although the
    // outer list held the only reference to the inner one.
    outer->setObjectsFromList(inner);
    EXPECT_EQ(namesOf(outer), "AB");
    // A keeps 2: creation and outer; X drops to 1.
    EXPECT_EQ(item('A')->getRetainCount(), 2);
    EXPECT_EQ(item('X')->getRetainCount(), 1);
}

TEST_F(QFListTest, CopyObjectsFromListTakesOverANewOrderWithoutCounting)
{
    QFList* list = listOf("ABC");
    QFList* order = listOf("CAB");
    // Only the order changes: the counts are not touched, so A keeps 3 (creation, list and order).
    list->copyObjectsFromList(order);
    EXPECT_EQ(namesOf(list), "CAB");
    EXPECT_EQ(item('A')->getRetainCount(), 3);
}

// Sorting

TEST_F(QFListTest, AListInOrderIsRecognisedWithCountMinusOneComparisonsAndLeftAsItIs)
{
    QFListTestItem* first = QFListTestItem::create("P", 1);
    // Equal keys count as already in order.
    QFListTestItem* second = QFListTestItem::create("Q", 1); // equal neighbours count as in order
    QFListTestItem* third = QFListTestItem::create("R", 2);
    QFList* list = QFList::createWithObjects(first, second, third, QFListTestItem::create("S", 5));
    int32_t calls = 0;
    list->sortUsingFunction(&compareKeys, &calls);
    // Four elements in order take 3 comparisons and are left in place.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(namesOf(list), "PQRS");
}

TEST_F(QFListTest, SortingMatchesAStableSortOfAModel)
{
    std::mt19937 random(7);
    for (int32_t round = 0; round < 200; round++) {
        QFAutoreleasePoolScope pool;
        // 0 to 59 elements with keys 0 to 7, so empty lists and many ties occur.
        const auto n = static_cast<int32_t>(random() % 60);
        QFList* list = QFList::createWithObjects();
        std::vector<QFObject*> model;
        for (int32_t i = 0; i < n; i++) {
            // All names are "e", so elements are told apart only by pointer, and the check below
            // compares identities.
            QFListTestItem* element = QFListTestItem::create("e", static_cast<int32_t>(random() % 8));
            list->addObject(element);
            model.push_back(element);
        }
        int32_t calls = 0;
        list->sortUsingFunction(&compareKeys, &calls);
        // std::stable_sort keeps equal keys in their insertion order, so matching it shows the
        // list sort does too.
        std::stable_sort(model.begin(), model.end(), [](QFObject* a, QFObject* b) { return itemOf(a)->key < itemOf(b)->key; });
        for (int32_t i = 0; i < n; i++)
            ASSERT_EQ(list->getObjectAtIndex(i), model[static_cast<size_t>(i)]) << "round " << round << " index " << i;
    }
}

TEST_F(QFListTest, ACompareFunctionThatAnswersAtRandomLeavesTheSameElements)
{
    std::mt19937 random(99);
    QFList* list = QFList::createWithObjects();
    std::vector<QFObject*> elements;
    for (int32_t i = 0; i < 300; i++) {
        QFListTestItem* element = QFListTestItem::create("r", i);
        list->addObject(element);
        elements.push_back(element);
    }
    // The comparator answers -1, 0 or 1 at random through the generator passed as context.
    list->sortUsingFunction([](QFObject*, QFObject*, void* context) {
        return static_cast<int32_t>((*static_cast<std::mt19937*>(context))() % 3) - 1;
    }, &random);
    std::vector<QFObject*> after;
    for (int32_t i = 0; i < list->getCount(); i++)
        after.push_back(list->getObjectAtIndex(i));
    // Sorting the pointers on both sides checks that the same 300 elements remain, each once.
    std::sort(after.begin(), after.end());
    std::sort(elements.begin(), elements.end());
    EXPECT_EQ(after, elements);
}

TEST_F(QFListTest, ACompareFunctionMaySortAnotherList)
{
    struct Nested {
        QFList* inner;
        int32_t innerSorts;
    } nested { listOf("CBA"), 0 };
    QFList* outer = listOf("BA");
    // The comparator sorts a second list on each call before answering.
    outer->sortUsingFunction([](QFObject* a, QFObject* b, void* context) {
        auto* state = static_cast<Nested*>(context);
        state->inner->sortUsingFunction(&compareByName, nullptr);
        state->innerSorts++;
        return compareByName(a, b, nullptr);
    }, &nested);
    // Both lists end sorted, so a sort started inside a comparison does not disturb the outer one.
    EXPECT_EQ(namesOf(outer), "AB");
    EXPECT_EQ(namesOf(nested.inner), "ABC");
    EXPECT_GT(nested.innerSorts, 0);
}

TEST_F(QFListTest, ASortedCopyLeavesTheListAsItWas)
{
    QFList* list = listOf("CAB");
    // Builds a new sorted list and leaves the receiver's order alone.
    QFList* sorted = list->createSortedListUsingFunction(&compareByName, nullptr);
    EXPECT_EQ(namesOf(sorted), "ABC");
    EXPECT_EQ(namesOf(list), "CAB");
    // A is held by the creation, the list and the sorted copy.
    EXPECT_EQ(item('A')->getRetainCount(), 3);
}

// The identity index

TEST_F(QFListTest, AnIndexedListFindsEachElementAtItsFirstIndex)
{
    QFList* list = listOf("ABCAD");
    // Lookups by identity use an index from here on.
    list->setIndexed(true);
    // A also sits at 3, but the first index, 0, is answered.
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(item('A')), 0);
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(item('D')), 4);
    // An equal but distinct "A" is not found by identity.
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(QFListTestItem::create("A")), -1);
    // Equality lookup still works on an indexed list.
    EXPECT_EQ(list->getIndexOfObject(QFListTestItem::create("C")), 2);
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(nullptr), -1);
    // With the index off, lookup still answers the same places.
    list->setIndexed(false);
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(item('D')), 4);
}

TEST_F(QFListTest, AnElementAddedAfterIndexingIsStillFoundAtItsIndex)
{
    QFList* list = listOf("ABC");
    list->setIndexed(true);
    // Added after indexing and still found at 3.
    list->addObject(item('D'));
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(item('D')), 3);
    EXPECT_TRUE(list->containsObjectIdenticalTo(item('D')));
}

TEST_F(QFListTest, AStaleIndexNeverRemovesOrAnswersTheWrongElement)
{
    QFList* list = listOf("ABCD");
    list->setIndexed(true);
    // Removal at 0 moves B, C and D down one.
    list->removeObjectAtIndex(0); // every stored index is now one too high
    // C is found at its current place, 1.
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(item('C')), 1);
    list->removeObjectIdenticalTo(item('C'));
    EXPECT_EQ(namesOf(list), "BD");
    // D is inserted at 0 while another D remains at the end.
    list->insertObjectAtIndex(item('D'), 0); // D now twice: the first one answers
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(item('D')), 0);
    // Removes B by equality, leaving the two Ds.
    list->removeObject(item('B'));
    EXPECT_EQ(namesOf(list), "DD");
    // A, removed earlier, is no longer found.
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(item('A')), -1);
}

TEST_F(QFListTest, IndexedLookUpsMatchScansOverRandomChanges)
{
    std::mt19937 random(31);
    // Same content, one list indexed and one not; identity lookups of both must match after every
    // step.
    QFList* list = listOf("ABCDEFGH");
    QFList* plain = listOf("ABCDEFGH");
    list->setIndexed(true);
    for (int32_t step = 0; step < 500; step++) {
        // Letters run A to L, while the lists start with A to H, so elements not in the list are
        // looked up too.
        QFListTestItem* element = item(static_cast<char>('A' + random() % 12));
        switch (random() % 6) {
        case 0:
            list->addObject(element);
            plain->addObject(element);
            break;
        case 1:
            if (list->getCount() > 0) {
                const auto at = static_cast<int32_t>(random() % static_cast<uint32_t>(list->getCount()));
                list->removeObjectAtIndex(at);
                plain->removeObjectAtIndex(at);
            }
            break;
        case 2:
            list->reverse();
            plain->reverse();
            break;
        case 3:
            // Turning the index off and on rebuilds it in the middle of the sequence.
            list->setIndexed(false);
            list->setIndexed(true);
            break;
        // The remaining two of the six outcomes change nothing, so some steps only look up.
        default:
            break;
        }
        // Stops at the first mismatch and reports the step.
        ASSERT_EQ(list->getIndexOfObjectIdenticalTo(element), plain->getIndexOfObjectIdenticalTo(element)) << "step " << step;
    }
}

} // namespace FENNIC_TEST_UNIT
