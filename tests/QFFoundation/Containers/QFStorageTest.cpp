/*
 * Tests QFStorage, a growable block of fixed-size elements that either copies each element's bytes
 * (by value) or keeps the pointers it is given (by reference, the default). Helpers build
 * autoreleased by-value storages of int32 values or of 16-byte records, read them back as vectors,
 * and count compare calls through the sort context. The tests cover several areas: the growth rule
 * (eight slots on the first add, then doubling, never shrinking), copying and shifting of bytes,
 * additions whose source lies inside the block, searching, stable and reentrant sorting, and
 * reshaping an empty block. They also cover the assertion text raised by each broken precondition.
 * Mode and element size may only change while the storage is empty, so each by-value storage is
 * shaped before its first add.
 */
#include "QFFoundation/Containers/QFStorage.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A 16-byte record by value.
struct QFStorageTestRecord {
    // key is what the sort tests compare; sequence holds the insertion index, so sorted output can
    // be matched against a stable model; payload tells shifted records apart.
    int32_t key;
    int32_t sequence;
    int64_t payload;
};

// Both setters assert that the storage is empty, so they must run before any add; the result is
// autoreleased and the caller does not release it.
QFStorage* newStorageByValue(int32_t elementSize)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    storage->setRefersToElements(false);
    storage->setElementSize(elementSize);
    return storage;
}

// For a by-value storage getElementAtIndex returns the address of the stored bytes, so each
// dereference yields the values in index order.
std::vector<int32_t> intsOf(QFStorage* storage)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < storage->getCount(); i++)
        values.push_back(*static_cast<int32_t*>(storage->getElementAtIndex(i)));
    return values;
}

// addElement copies sizeof(int32_t) bytes from the loop variable's address, so each pass stores
// its own value before the variable changes.
QFStorage* intsStorage(std::initializer_list<int32_t> values)
{
    QFStorage* storage = newStorageByValue(sizeof(int32_t));
    for (int32_t value : values)
        storage->addElement(&value);
    return storage;
}

// The sign of the difference gives the order; a non-null context is an int32 counter, which lets
// tests count how many comparisons a sort makes.
int32_t compareInts(void* a, void* b, void* context)
{
    if (context)
        ++*static_cast<int32_t*>(context);
    return *static_cast<int32_t*>(a) - *static_cast<int32_t*>(b);
}

} // namespace

// A default storage holds pointers of sizeof(void*) and owns no block until the first add, which
// allocates eight slots; element 0 is the very address passed, not a copy.
TEST(QFStorage, ANewStorageRefersToPointersAndGetsEightElementsOnTheFirstAdd)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    EXPECT_TRUE(storage->isReferringToElements());
    EXPECT_EQ(storage->getElementSize(), static_cast<int32_t>(sizeof(void*)));
    EXPECT_EQ(storage->getCapacity(), 0);
    EXPECT_EQ(storage->getBytes(), nullptr);
    int32_t value = 5;
    storage->addElement(&value);
    EXPECT_EQ(storage->getCapacity(), 8);
    EXPECT_EQ(storage->getElementAtIndex(0), &value);
    EXPECT_EQ(storage->getLastElement(), &value);
}

TEST(QFStorage, TheClassIsRegisteredByNameWithoutABase)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    EXPECT_STREQ(storage->getClassDescription()->getClassname()->getCString(), "QFStorage");
    EXPECT_EQ(storage->getClassDescription()->getSuperClassDescription(), nullptr);
}

// Tracing 17 adds: the first allocates 8, the 9th doubles to 16 and the 17th to 32, so only three
// distinct capacities are seen.
TEST(QFStorage, AdditionsDoubleTheBlockAndEmptyingKeepsIt)
{
    QFStorage* storage = newStorageByValue(sizeof(int32_t));
    std::vector<int32_t> capacities;
    for (int32_t n = 1; n <= 17; n++) {
        storage->addElement(&n);
        if (capacities.empty() || capacities.back() != storage->getCapacity())
            capacities.push_back(storage->getCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t> { 8, 16, 32 }));
    // Any four readable bytes serve here; 18 elements still fit in 32 slots, so no growth occurs.
    storage->insertElementAtIndex(&storage, 0);
    EXPECT_EQ(storage->getCapacity(), 32);
    // Emptying resets the count only; the block and its capacity stay for reuse.
    storage->removeAllElements();
    EXPECT_EQ(storage->getCount(), 0);
    EXPECT_EQ(storage->getCapacity(), 32);
    storage->ensureCapacity(5);
    EXPECT_EQ(storage->getCapacity(), 32);
    // ensureCapacity grows to exactly the number asked, 33 rather than a doubled 64, and ignores
    // any number at or below the current capacity.
    storage->ensureCapacity(33);
    EXPECT_EQ(storage->getCapacity(), 33);
}

// Each growth copies at most the old capacity, so the sum of old capacities bounds the bytes
// moved. With doubling, 100000 appends grow 15 times (0 to 8, then 8 up to 131072) and copy 8 + 16
// + … + 65536 = 131064 elements, within both limits.
TEST(QFStorage, ManyAppendsCopyInProportionToTheirNumber)
{
    for (bool byValue : { false, true }) {
        // The by-value storage copies the 16-byte buffer each time; the by-reference one stores
        // the same address 100000 times.
        QFStorage* storage = byValue ? newStorageByValue(16) : QFAutorelease(QFNew<QFStorage>());
        const char element[16] = "element";
        int64_t copied = 0;
        int32_t growths = 0;
        constexpr int32_t kCount = 100000;
        for (int32_t n = 0; n < kCount; n++) {
            const int32_t capacity = storage->getCapacity();
            storage->addElement(element);
            if (storage->getCapacity() != capacity) {
                growths++;
                copied += capacity;
            }
        }
        EXPECT_LE(growths, 20) << "by value: " << byValue;
        EXPECT_LE(copied, 2 * int64_t(kCount)) << "by value: " << byValue;
    }
}

// The stored record is a separate copy, so changing the local afterwards leaves key 1 in place;
// replaceElementAtIndex writes into the same slot without growth, so the earlier pointer sees key
// 99.
TEST(QFStorage, ElementsByValueAreCopiesOfTheBytesGiven)
{
    QFStorage* storage = newStorageByValue(sizeof(QFStorageTestRecord));
    QFStorageTestRecord record { 1, 2, 3 };
    storage->addElement(&record);
    record.key = 99;
    auto* stored = static_cast<QFStorageTestRecord*>(storage->getElementAtIndex(0));
    EXPECT_NE(stored, &record);
    EXPECT_EQ(stored->key, 1);
    // Element 0 starts the block, so getBytes and the element address coincide.
    EXPECT_EQ(static_cast<char*>(storage->getBytes()), reinterpret_cast<char*>(stored));
    storage->replaceElementAtIndex(&record, 0);
    EXPECT_EQ(stored->key, 99);
}

// Inserting at 0 shifts all ten 16-byte records up one slot before the new bytes land in slot 0;
// each payload i·100 must now sit at index i + 1.
TEST(QFStorage, InsertingAtTheFrontMovesEveryElementUpAndCopiesTheNewBytes)
{
    QFStorage* storage = newStorageByValue(sizeof(QFStorageTestRecord));
    for (int32_t i = 0; i < 10; i++) {
        QFStorageTestRecord record { i, i * 10, i * 100 };
        storage->addElement(&record);
    }
    QFStorageTestRecord front { -1, -2, -3 };
    storage->insertElementAtIndex(&front, 0);
    ASSERT_EQ(storage->getCount(), 11);
    auto* records = static_cast<QFStorageTestRecord*>(storage->getBytes());
    EXPECT_EQ(std::memcmp(&records[0], &front, sizeof front), 0);
    for (int32_t i = 0; i < 10; i++)
        EXPECT_EQ(records[i + 1].payload, i * 100);
}

// An index equal to the count appends. Removal trace: {0,1,2,3,4} loses index 0, then the last
// index, then the last element, leaving {1,2}.
TEST(QFStorage, InsertingAndRemovingAtBothEdges)
{
    QFStorage* storage = intsStorage({ 1, 2, 3 });
    int32_t zero = 0;
    int32_t four = 4;
    storage->insertElementAtIndex(&zero, 0);
    storage->insertElementAtIndex(&four, storage->getCount());
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 0, 1, 2, 3, 4 }));
    storage->removeElementAtIndex(0);
    storage->removeElementAtIndex(storage->getCount() - 1);
    storage->removeLastElement();
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 2 }));
}

// The block is full at eight records, so the next add reallocates while its source points into the
// old block; the source bytes must still arrive intact as payload 3000.
TEST(QFStorage, AnElementCopiedFromTheStorageItselfSurvivesTheGrowth)
{
    QFStorage* storage = newStorageByValue(sizeof(QFStorageTestRecord));
    for (int32_t i = 0; i < 8; i++) {
        QFStorageTestRecord record { i, 0, i * 1000 };
        storage->addElement(&record);
    }
    ASSERT_EQ(storage->getCapacity(), storage->getCount());
    storage->addElement(storage->getElementAtIndex(3)); // the block moves while growing
    // Inserting at 2 shifts index 5 (payload 5000) up to 6 and the appended record from 8 to 9;
    // slot 2 must receive the 5000 record as it was before the shift.
    storage->insertElementAtIndex(storage->getElementAtIndex(5), 2); // and shifts over the source
    EXPECT_EQ(static_cast<QFStorageTestRecord*>(storage->getElementAtIndex(9))->payload, 3000);
    EXPECT_EQ(static_cast<QFStorageTestRecord*>(storage->getElementAtIndex(2))->payload, 5000);
    EXPECT_EQ(static_cast<QFStorageTestRecord*>(storage->getElementAtIndex(6))->payload, 5000);
}

// By value, search compares elementSize bytes, so a separate variable holding 8 is found at index
// 1; a miss returns -1.
TEST(QFStorage, SearchingByValueComparesBytesAndByReferenceComparesPointers)
{
    QFStorage* values = intsStorage({ 7, 8, 9 });
    int32_t eight = 8;
    int32_t absent = 10;
    EXPECT_EQ(values->getIndexOfElement(&eight), 1);
    EXPECT_TRUE(values->containsElement(&eight));
    EXPECT_EQ(values->getIndexOfElement(&absent), -1);

    // By reference, search compares addresses only: second also holds 8 but is a different
    // pointer, so it is not found.
    auto* references = QFAutorelease(QFNew<QFStorage>());
    int32_t first = 8;
    int32_t second = 8;
    references->addElement(&first);
    EXPECT_EQ(references->getIndexOfElement(&first), 0);
    EXPECT_EQ(references->getIndexOfElement(&second), -1);
}

// Removing by element removes the match and closes the gap; an element that is not stored, or
// removeLastElement on an empty storage, changes nothing and raises nothing.
TEST(QFStorage, RemovingAnAbsentElementOrFromAnEmptyStorageChangesNothing)
{
    QFStorage* storage = intsStorage({ 1, 2, 3 });
    int32_t absent = 4;
    int32_t two = 2;
    storage->removeElement(&absent);
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 2, 3 }));
    storage->removeElement(&two);
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 3 }));

    auto* empty = QFAutorelease(QFNew<QFStorage>());
    empty->removeLastElement();
    EXPECT_EQ(empty->getCount(), 0);
    // An empty storage answers nullptr for its last element rather than asserting.
    EXPECT_EQ(empty->getLastElement(), nullptr);
}

// Only index 0 holds a heap block to release; the stack address at index 1 is not deleted and
// moves down to index 0.
TEST(QFStorage, RemoveAndDeleteFreesThePointedToMemory)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    storage->addElement(std::malloc(32)); // the sanitizer build reports it if it leaks
    storage->addElement(&storage);
    storage->removeAndDeleteElementAtIndex(0);
    EXPECT_EQ(storage->getCount(), 1);
    EXPECT_EQ(storage->getElementAtIndex(0), &storage);
}

// setCount on an empty storage grows capacity to exactly 20; zeroElements clears count × size =
// 320 bytes; lowering the count to 3 keeps all 20 slots.
TEST(QFStorage, SetCountGrowsAndZeroElementsClearsTheElements)
{
    QFStorage* storage = newStorageByValue(sizeof(QFStorageTestRecord));
    storage->setCount(20);
    EXPECT_EQ(storage->getCount(), 20);
    EXPECT_EQ(storage->getCapacity(), 20);
    storage->zeroElements();
    const std::array<char, sizeof(QFStorageTestRecord) * 20> zeros {};
    EXPECT_EQ(std::memcmp(storage->getBytes(), zeros.data(), zeros.size()), 0);
    storage->setCount(3);
    EXPECT_EQ(storage->getCapacity(), 20);
}

// The sort first walks neighbouring pairs; five elements give four comparisons, and since none is
// out of order (equal neighbours 2, 2 count as in order), the block is left untouched at its
// address.
TEST(QFStorage, AStorageInOrderIsRecognisedWithCountMinusOneComparisons)
{
    QFStorage* storage = intsStorage({ 1, 2, 2, 5, 9 });
    const void* bytes = storage->getBytes();
    int32_t calls = 0;
    storage->sortUsingFunction(&compareInts, &calls);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(storage->getBytes(), bytes);
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 2, 2, 5, 9 }));
}

// Keys 0 to 5 over up to 49 records give many ties, and sequence records insertion order. Matching
// sequences index by index against std::stable_sort shows that equal keys keep their order. The
// fixed seed repeats the same 100 rounds.
TEST(QFStorage, SortingByValueMatchesAStableSortOfAModel)
{
    std::mt19937 random(5);
    for (int32_t round = 0; round < 100; round++) {
        QFStorage* storage = newStorageByValue(sizeof(QFStorageTestRecord));
        std::vector<QFStorageTestRecord> model;
        const auto n = static_cast<int32_t>(random() % 50);
        for (int32_t i = 0; i < n; i++) {
            QFStorageTestRecord record { static_cast<int32_t>(random() % 6), i, i };
            storage->addElement(&record);
            model.push_back(record);
        }
        storage->sortUsingFunction(
            [](void* a, void* b, void*) {
                return static_cast<QFStorageTestRecord*>(a)->key - static_cast<QFStorageTestRecord*>(b)->key;
            },
            nullptr);
        std::stable_sort(model.begin(), model.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        for (int32_t i = 0; i < n; i++)
            ASSERT_EQ(static_cast<QFStorageTestRecord*>(storage->getElementAtIndex(i))->sequence, model[static_cast<size_t>(i)].sequence);
    }
}

// By reference, the compare function receives the stored pointers themselves, so compareInts
// dereferences the ints directly. More than four calls shows the neighbour check failed and a full
// sort ran.
TEST(QFStorage, SortingByReferenceOrdersThePointersAndPassesTheContext)
{
    std::array<int32_t, 5> values { 4, 1, 3, 0, 2 };
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    for (int32_t& value : values)
        storage->addElement(&value);
    int32_t calls = 0;
    storage->sortUsingFunction(&compareInts, &calls);
    EXPECT_GT(calls, 4);
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(*static_cast<int32_t*>(storage->getElementAtIndex(i)), i);
    EXPECT_EQ(values, (std::array<int32_t, 5> { 4, 1, 3, 0, 2 })); // what they point to stays put
}

// The storage is full at eight, so the element added on the second call reallocates the block
// during the sort. The expected content is the original order with 99 appended: the sort's order
// is not written back once the storage has changed beneath it.
TEST(QFStorage, ACompareFunctionThatGrowsTheStorageNeverMakesTheSortReadAMovedBlock)
{
    struct Growing {
        QFStorage* storage;
        int32_t calls;
    };
    QFStorage* storage = intsStorage({ 8, 7, 6, 5, 4, 3, 2, 1 });
    ASSERT_EQ(storage->getCapacity(), 8);
    Growing growing { storage, 0 };
    // The first call walks the neighbours; the second, inside the sort, outgrows the block.
    storage->sortUsingFunction(
        [](void* a, void* b, void* context) {
            auto* state = static_cast<Growing*>(context);
            // The first call compares 8 with 7, finds them out of order and ends the neighbour
            // walk; the second call is the first one made by the sort proper.
            if (++state->calls == 2) {
                const int32_t added = 99;
                state->storage->addElement(&added);
            }
            return *static_cast<int32_t*>(a) - *static_cast<int32_t*>(b);
        },
        &growing);
    EXPECT_GT(growing.calls, 2);
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 8, 7, 6, 5, 4, 3, 2, 1, 99 }));
}

// createWithStorage copies the mode, the element size and the bytes into a block of its own, so a
// later change to the source does not reach the copy; a by-reference copy holds the same pointers.
TEST(QFStorage, SetStorageCopiesModeSizeAndBytes)
{
    QFStorage* source = intsStorage({ 1, 2, 3 });
    QFStorage* copy = QFStorage::createWithStorage(source);
    EXPECT_FALSE(copy->isReferringToElements());
    EXPECT_EQ(copy->getElementSize(), 4);
    EXPECT_EQ(intsOf(copy), (std::vector<int32_t> { 1, 2, 3 }));
    EXPECT_NE(copy->getBytes(), source->getBytes());
    int32_t nine = 9;
    source->replaceElementAtIndex(&nine, 0);
    EXPECT_EQ(intsOf(copy)[0], 1);

    auto* references = QFAutorelease(QFNew<QFStorage>());
    references->addElement(&nine);
    EXPECT_EQ(QFStorage::createWithStorage(references)->getElementAtIndex(0), &nine);
}

// Ten pointers take 80 bytes with 8-byte pointers; reshaped to 16-byte elements, the same block
// counts as five slots, and zeroing five elements writes exactly those 80 bytes.
TEST(QFStorage, ChangingTheShapeOfAnEmptyStorageKeepsTheBlockInBytes)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    storage->ensureCapacity(10); // ten pointers
    storage->setRefersToElements(false);
    storage->setElementSize(16);
    EXPECT_EQ(storage->getCapacity(), 5);
    storage->setCount(5);
    storage->zeroElements(); // the sanitizer build catches a write past the block
    EXPECT_EQ(storage->getCapacity(), 5);
}

// With two elements, index 2 is out of range for get, replace and remove, but insert allows up to
// the count, so 3 is its first bad index. Each misuse must raise an assertion that names the
// broken condition, and the storage must afterwards keep its mode, its size and {1, 2}.
TEST(QFStorage, BrokenPreconditionsRaiseTheAssertionAndChangeNothing)
{
    QFStorage* storage = intsStorage({ 1, 2 });
    int32_t value = 3;
    const struct {
        const char* condition;
        std::function<void()> misuse;
    } cases[] = {
        { "_numElements == 0", [&] { storage->setRefersToElements(true); } },
        { "_numElements == 0", [&] { storage->setElementSize(8); } },
        { "_numElements == 0", [&] { storage->setStorage(intsStorage({ 5 })); } },
        { "size > 0", [&] { storage->setElementSize(0); } },
        { "index < _numElements", [&] { storage->getElementAtIndex(2); } },
        { "index >= 0", [&] { storage->getElementAtIndex(-1); } },
        { "index < _numElements", [&] { storage->replaceElementAtIndex(&value, 2); } },
        { "index < _numElements", [&] { storage->removeElementAtIndex(2); } },
        { "index <= _numElements", [&] { storage->insertElementAtIndex(&value, 3); } },
        { "anElement", [&] { storage->addElement(nullptr); } },
        { "anElement", [&] { storage->getIndexOfElement(nullptr); } },
        { "compar", [&] { storage->sortUsingFunction(nullptr, nullptr); } },
        { "capacity >= 0", [&] { storage->ensureCapacity(-1); } },
        { "storage", [&] { QFStorage::createWithStorage(nullptr); } },
    };
    for (const auto& misuseCase : cases) {
        // The reason text of the raised exception is searched for the condition, so the reason
        // only has to contain it.
        std::string reason = raisedExceptionReason(misuseCase.misuse);
        EXPECT_NE(reason.find(misuseCase.condition), std::string::npos) << reason;
    }
    EXPECT_FALSE(storage->isReferringToElements());
    EXPECT_EQ(storage->getElementSize(), 4);
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 2 }));
}

TEST(QFStorage, CopyIsNotImplemented)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    // Copying a storage raises QFNotImplementedException by name rather than returning an object.
    EXPECT_EQ(raisedExceptionName([&] { storage->copy(); }), "QFNotImplementedException");
}

} // namespace FENNIC_TEST_UNIT
