/*
 * Keeps an ordered, growable array of object pointers that retains what it holds unless retaining
 * is disabled, and rejects nil unless nils are allowed. Public methods check the index and nil
 * first, then hand the work to unchecked helpers (_insertUnchecked, _removeUnchecked,
 * _moveElement) that shift the block and call _changed. Identity look-ups can use an optional hash
 * index that is a snapshot built by _rebuildIndex; its answers are checked against the array, and
 * a linear scan takes over when the index is stale or points elsewhere. Misuse goes through
 * QFFatalError, and the list is then left as it was.
 */
#include "QFFoundation/Containers/QFList.h"

#include "QFFoundation/Containers/QFEnumerator.h"
#include "QFFoundation/Containers/QFHashTable.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ensureCapacity never allocates fewer slots than this, so ensureCapacity(3) on an empty list
// makes room for 8.
constexpr int32_t kMinimumCapacity = 8;

// Four elements fit a log line; longer lists put one element per line.
constexpr int32_t kElementsOnOneLine = 4;

} // namespace

/**
 * A snapshot of the list's {element, index} pairs in a hash table. The pairs live in one block
 * beside the table. Identity needs the address alone, so the address is hashed rather than the
 * element's content: an element whose content (and content hash) changes stays findable.
 */
struct QFListIdentityIndex {
    // An entry in the identity table; the table stores pointers to these, not to the elements
    // themselves.
    struct Pair {
        QFObject* element;
        int32_t index;
    };

    // Multiplies the address and keeps its upper 32 bits, so the low bits, which alignment keeps
    // at zero, do not decide the hash. The table then mixes the result again.
    static uintptr_t hashPair(void* pair)
    {
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(static_cast<Pair*>(pair)->element));
        return static_cast<uintptr_t>((address * 0x9E3779B97F4A7C15ull) >> 32);
    }

    // Only the element addresses are compared, so a probe's index field never affects a match.
    static bool equalPairs(void* stored, void* searched)
    {
        return static_cast<Pair*>(stored)->element == static_cast<Pair*>(searched)->element;
    }

    // Frees the table but hands nothing to a release callback, because none is set. The pairs go
    // with the vector.
    ~QFListIdentityIndex() { QFHashTableFree(table); }

    /** -1 when absent. */
    int32_t find(QFObject* element) const
    {
        // Only the element field is read by hashPair and equalPairs, so the -1 index is never
        // seen.
        Pair probe { element, -1 };
        auto* pair = static_cast<Pair*>(QFHashTableLookup(table, &probe));
        return pair ? pair->index : -1;
    }

    QFHashTableRecord* table = nullptr;
    std::vector<Pair> pairs;
};

QFList::QFList() = default;

QFList::~QFList()
{
    _freeIndex();
    QFFreeMemory(_dataPtr);
}

QFClassDescription* QFList::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFList", nullptr, &QFMakeBare<QFList> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

// Creation

QFList* QFList::_newWithObjects(QFObject* const* objects, int32_t count)
{
    // A count of 0 or a null first pointer gives an empty list. Copying stops at the first null
    // after that, and entries that QFObjectIsValid rejects are skipped.
    QFList* list = QFNew<QFList>();
    if (count == 0 || !objects[0])
        return list;
    list->addObject(objects[0]);
    for (int32_t i = 1; i < count && objects[i]; i++) {
        if (QFObjectIsValid(objects[i]))
            list->addObject(objects[i]);
    }
    return list;
}

QFList* QFList::createWithList(QFList* list)
{
    // Autoreleased, so the caller holds it only until the pool drains unless it retains it.
    QFList* result = QFAutorelease(QFNew<QFList>());
    result->addObjectsFromList(list);
    return result;
}

QFList* QFList::getEmptyList()
{
    // Made once on the first call and never released here. Callers must not change it.
    static QFList* const emptyList = QFNew<QFList>();
    return emptyList;
}

// Misuse reports: the fatal error names the operation; the caller then leaves the list as it was.
// Only the first fatal error of the process is reported, so later ones skip describing the list
// (which allocates, and may be on the audio thread).

void QFList::_reportIndexOutOfRange(const char* operation, int32_t index)
{
    if (QFHasFatalErrorOccurred())
        return;
    QFFatalError("%s: Index %i out of range of %s.", operation, index, getObjectDescription()->getCString());
}

void QFList::_reportNilObject(const char* operation, const char* verb, const char* preposition)
{
    if (QFHasFatalErrorOccurred())
        return;
    QFFatalError("%s: Cannot %s nil object %s %s.", operation, verb, preposition, getObjectDescription()->getCString());
}

void QFList::_reportNotInList(const char* operation, QFObject* object)
{
    if (QFHasFatalErrorOccurred())
        return;
    // Null is never found, also in a list that may hold it; it is named as the description names it.
    QFFatalError("%s: Object %s not in list %s.", operation, object ? object->getObjectDescription()->getCString() : "nil",
                 getObjectDescription()->getCString());
}

bool QFList::_acceptsObject(QFObject* object, const char* operation, const char* verb, const char* preposition)
{
    // Any non-null object passes. Nil passes only when setNilObjectsAllowed(true) was called.
    if (object || _nilObjectsAllowed)
        return true;
    _reportNilObject(operation, verb, preposition);
    return false;
}

// Size and access

void QFList::ensureCapacity(int32_t capacity)
{
    // Never shrinks; a request of 0 or less, or one that already fits, does nothing.
    if (capacity < 1 || _capacity >= capacity)
        return;
    const int32_t newCapacity = std::max(capacity, kMinimumCapacity);
    // With a capacity of 20, the block becomes 20 pointers of exactly that size, not a doubled
    // one.
    void* block = QFReallocateMemory(_dataPtr, static_cast<size_t>(newCapacity) * sizeof(QFObject*));
    if (!block) {
        // The old block stays valid, so the list keeps its elements.
        QFAssertionFailed(__LINE__, __FILE__, "_dataPtr");
        return;
    }
    _dataPtr = static_cast<QFObject**>(block);
    _capacity = newCapacity;
}

void QFList::_growFor(int32_t count)
{
    // Doubling, so n appends copy O(n) pointers in all; an explicit ensureCapacity stays exact.
    if (_capacity >= count)
        return;
    // With a capacity of 8, a count of 9 asks for max(9, 16) = 16. The 64-bit arithmetic keeps 2 *
    // capacity from overflowing before the clamp to INT32_MAX.
    ensureCapacity(static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(count, 2 * int64_t(_capacity)))));
}

QFObject* QFList::getFirstObject()
{
    return _numElements > 0 ? _dataPtr[0] : nullptr;
}

QFObject* QFList::getLastObject()
{
    return _numElements > 0 ? _dataPtr[_numElements - 1] : nullptr;
}

// Element ownership

void QFList::_retainElement(QFObject* object)
{
    if (object && !_retainingDisabled)
        object->retain();
}

void QFList::_releaseElement(QFObject* object)
{
    if (object && !_retainingDisabled)
        object->release();
}

// Adding and replacing

void QFList::_insertUnchecked(QFObject* object, int32_t index)
{
    _growFor(_numElements + 1);
    // Capacity is still too small only when the reallocation failed; ensureCapacity already
    // reported it, so the insert is dropped.
    if (_capacity <= _numElements)
        return;
    // Shifts the tail up by one slot. When index equals the count, the size is 0 and nothing
    // moves.
    std::memmove(_dataPtr + index + 1, _dataPtr + index, static_cast<size_t>(_numElements - index) * sizeof(QFObject*));
    _dataPtr[index] = object;
    _numElements++;
    // Retained only after it is stored, so a retain that reads the list already sees it in place.
    _retainElement(object);
    _changed();
}

void QFList::addObject(QFObject* object)
{
    if (!_acceptsObject(object, "QFList::addObject()", "add", "to"))
        return;
    _insertUnchecked(object, _numElements);
}

void QFList::addObjectIfAbsent(QFObject* object)
{
    if (!_acceptsObject(object, "QFList::addObjectIfAbsent()", "add", "into"))
        return;
    // Uses equality, not identity, so an object equal to an element already present is not added.
    if (!containsObject(object))
        _insertUnchecked(object, _numElements);
}

void QFList::insertObjectAtIndex(QFObject* object, int32_t index)
{
    if (!_acceptsObject(object, "QFList::insertObjectAtIndex()", "insert", "into"))
        return;
    // index may equal the count, which appends.
    if (index < 0 || index > _numElements) {
        _reportIndexOutOfRange("QFList::insertObjectAtIndex()", index);
        return;
    }
    _insertUnchecked(object, index);
}

void QFList::setObjectAtIndex(QFObject* object, int32_t index)
{
    // The index is checked before nil, so a bad index is reported even for a nil object.
    if (index < 0 || index >= _numElements) {
        _reportIndexOutOfRange("QFList::setObjectAtIndex()", index);
        return;
    }
    if (!_acceptsObject(object, "QFList::setObjectAtIndex()", "set", "into"))
        return;
    QFObject* old = _dataPtr[index];
    if (old == object)
        return;
    // The new object is retained before the old one is let go, so replacing an element with
    // something that only the old one keeps alive is safe.
    _retainElement(object);
    _dataPtr[index] = object;
    _changed();
    // Callers often hand in something derived from the old element, so it must outlive the call.
    if (old && !_retainingDisabled)
        old->autorelease();
}

void QFList::addObjectsFromList(QFList* list)
{
    if (!list || list->_numElements == 0)
        return;
    if (_numElements > 0) {
        // Each addObject reads list->_dataPtr again, so the loop survives the block moving when
        // this list grows. The fixed count stops it from chasing its own appends.
        const int32_t count = list->_numElements; // the list may be this one
        for (int32_t i = 0; i < count; i++)
            addObject(list->_dataPtr[i]);
        return;
    }
    // Into an empty list the whole block is copied in one step and each element is then retained.
    // If the allocation fails, nothing is added.
    ensureCapacity(list->_numElements);
    if (_capacity < list->_numElements)
        return;
    std::memcpy(_dataPtr, list->_dataPtr, static_cast<size_t>(list->_numElements) * sizeof(QFObject*));
    _numElements = list->_numElements;
    for (int32_t i = 0; i < _numElements; i++)
        _retainElement(_dataPtr[i]);
    _changed();
}

void QFList::addObjectsFromListIfAbsent(QFList* list)
{
    if (!list)
        return;
    const int32_t count = list->_numElements;
    for (int32_t i = 0; i < count; i++)
        addObjectIfAbsent(list->_dataPtr[i]);
}

void QFList::setObjectsFromList(QFList* list)
{
    if (list == this)
        return;
    // Held across the emptying: this list may be the one that keeps it alive.
    QFScopedRelease<QFList> hold(QFRetain(list));
    // Releasing the old elements runs first, so code that a release triggers sees an empty list
    // before the new elements arrive.
    removeAllObjects();
    addObjectsFromList(list);
}

void QFList::copyObjectsFromList(QFList* otherList)
{
    // Overwrites the element pointers in place, without retaining the new ones or releasing the
    // old ones, so the caller must keep both lists' ownership in balance.
    QFAssertOr(otherList, return);
    QFAssertOr(otherList->getCount() == getCount(), return);
    if (otherList == this || _numElements == 0)
        return;
    std::memcpy(_dataPtr, otherList->_dataPtr, static_cast<size_t>(_numElements) * sizeof(QFObject*));
    _changed();
}

// Removing

QFObject* QFList::_removeUnchecked(int32_t index)
{
    QFObject* object = _dataPtr[index];
    // The count drops first, so the memmove size (count - index) counts only the elements after
    // the removed one.
    _numElements--;
    std::memmove(_dataPtr + index, _dataPtr + index + 1, static_cast<size_t>(_numElements - index) * sizeof(QFObject*));
    // Clears the slot left at the end, so the block past the count holds no stale pointer.
    _dataPtr[_numElements] = nullptr;
    _changed();
    return object;
}

void QFList::removeObjectAtIndex(int32_t index)
{
    if (index < 0 || index >= _numElements) {
        _reportIndexOutOfRange("QFList::removeObjectAtIndex()", index);
        return;
    }
    // Released only after the list no longer holds it, so a dealloc that reads the list does not
    // find it there.
    _releaseElement(_removeUnchecked(index));
}

void QFList::removeLastObject()
{
    if (_numElements > 0)
        _releaseElement(_removeUnchecked(_numElements - 1));
}

void QFList::removeObject(QFObject* object)
{
    // With nils allowed, nil passes this check but is never found, so it is reported as not in the
    // list.
    if (!_acceptsObject(object, "QFList::removeObject()", "remove", "from"))
        return;
    const int32_t index = getIndexOfObject(object);
    if (index == -1) {
        _reportNotInList("QFList::removeObject()", object);
        return;
    }
    _releaseElement(_removeUnchecked(index));
}

void QFList::removeObjectIdenticalTo(QFObject* object)
{
    if (!_acceptsObject(object, "QFList::removeObjectIdenticalTo()", "remove", "from"))
        return;
    const int32_t index = getIndexOfObjectIdenticalTo(object);
    if (index == -1) {
        _reportNotInList("QFList::removeObjectIdenticalTo()", object);
        return;
    }
    _releaseElement(_removeUnchecked(index));
}

void QFList::removeAllObjects()
{
    // The count drops before each release, so code that a release runs sees a consistent list.
    while (_numElements > 0) {
        // Empties from the back, so no elements need to be shifted.
        QFObject* object = _dataPtr[--_numElements];
        _dataPtr[_numElements] = nullptr;
        _releaseElement(object);
    }
    _changed();
}

void QFList::releaseObjects()
{
    // The count is zeroed before any release, and the slots are cleared as they are released.
    // Unlike removeAllObjects, this calls no _changed.
    const int32_t count = _numElements;
    _numElements = 0;
    for (int32_t i = 0; i < count; i++) {
        QFObject* object = _dataPtr[i];
        _dataPtr[i] = nullptr;
        _releaseElement(object);
    }
    _freeIndex();
    QFObject::releaseObjects();
}

// Searching

int32_t QFList::_scanForIdentical(QFObject* object) const
{
    QFObject* const* end = _dataPtr + _numElements;
    // Gives the first match, as a front-to-back search would.
    QFObject* const* found = std::find(static_cast<QFObject* const*>(_dataPtr), end, object);
    return found == end ? -1 : static_cast<int32_t>(found - _dataPtr);
}

int32_t QFList::getIndexOfObjectIdenticalTo(QFObject* object)
{
    if (!object)
        return -1;
    // A fresh index is trusted when it says "absent". A found index is used only if that slot
    // still holds this very object.
    if (_identityIndex && !_identityIndexStale) {
        const int32_t index = _identityIndex->find(object);
        if (index == -1 || (index < _numElements && _dataPtr[index] == object))
            return index;
    }
    // The list changed since the index was built: its answers may name another element.
    return _scanForIdentical(object);
}

int32_t QFList::getIndexOfObject(QFObject* object)
{
    const int32_t index = getIndexOfObjectIdenticalTo(object);
    // A nil object, or one held by identity, is answered without calling isEqual.
    if (index != -1 || !object)
        return index;
    for (int32_t i = 0; i < _numElements; i++) {
        // The searched object's isEqual is called, and the element may be null when nils are
        // allowed.
        if (object->isEqual(_dataPtr[i]))
            return i;
    }
    return -1;
}

bool QFList::containsObjectIdenticalTo(QFObject* object)
{
    return getIndexOfObjectIdenticalTo(object) != -1;
}

bool QFList::containsObject(QFObject* object)
{
    return getIndexOfObject(object) != -1;
}

bool QFList::contains(QFObject* other)
{
    return containsObject(other);
}

// Order

void QFList::_moveElement(int32_t from, int32_t to)
{
    // `to` counts in the list without the element; at or past its end appends.
    to = std::min(to, _numElements - 1);
    if (from == to)
        return;
    QFObject* object = _dataPtr[from];
    // For [A,B,C,D], moving from 0 to 2 shifts B and C down and gives [B,C,A,D]; moving from 3 to
    // 1 shifts B and C up and gives [A,D,B,C].
    if (from < to)
        std::memmove(_dataPtr + from, _dataPtr + from + 1, static_cast<size_t>(to - from) * sizeof(QFObject*));
    else
        std::memmove(_dataPtr + to + 1, _dataPtr + to, static_cast<size_t>(from - to) * sizeof(QFObject*));
    _dataPtr[to] = object;
    _changed();
}

void QFList::moveObjectToFront(QFObject* object)
{
    const int32_t index = getIndexOfObject(object);
    if (index != -1)
        _moveElement(index, 0);
}

void QFList::moveObjectToEnd(QFObject* object)
{
    const int32_t index = getIndexOfObject(object);
    if (index != -1)
        _moveElement(index, _numElements - 1);
}

void QFList::moveObjectToIndex(QFObject* object, int32_t index)
{
    // A negative index fails the assertion. One past the end is clamped by _moveElement.
    QFAssertOr(index >= 0, return);
    const int32_t oldIndex = getIndexOfObject(object);
    QFAssertOr(oldIndex != -1, return);
    _moveElement(oldIndex, index);
}

void QFList::moveObjectsToIndex(QFList* objects, int32_t index)
{
    if (!objects || objects->_numElements == 0)
        return;
    if (objects->_numElements == 1) {
        moveObjectToIndex(objects->_dataPtr[0], index);
        return;
    }
    QFAssertOr(index >= 0, return);
    std::vector<int32_t> indices;
    indices.reserve(static_cast<size_t>(objects->_numElements));
    for (int32_t i = 0; i < objects->_numElements; i++) {
        // Every object must be found before anything moves. One missing object fails the assertion
        // and leaves the list unchanged.
        const int32_t oldIndex = getIndexOfObject(objects->_dataPtr[i]);
        QFAssertOr(oldIndex != -1, return);
        indices.push_back(oldIndex);
    }
    std::sort(indices.begin(), indices.end());
    // An object named twice (or two equal ones) is one element, moved once.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

    // Gather the chosen elements behind the first one, keeping their order; the target
    // follows the elements that are moved from behind it to before it.
    int32_t target = index;
    // Trace for [A,B,C,D,E] with {C,E} and index 0: the indices are [2,4], E moves to 3 giving
    // [A,B,C,E,D], then the group moves to the front giving [C,E,A,B,D].
    int32_t gathered = indices[0];
    for (size_t i = 1; i < indices.size(); i++) {
        const int32_t from = indices[i];
        // When an element moves from behind the target to before it, the target's element shifts
        // up by one. With indices [0,4] and index 2, the target becomes 3.
        if (gathered < target && target < from)
            target++;
        _moveElement(from, gathered + 1);
        gathered++;
    }

    const int32_t first = indices[0];
    const auto count = static_cast<int32_t>(indices.size());
    // A target inside the gathered group leaves it where it is.
    if (target < first) {
        for (int32_t m = 0; m < count; m++)
            _moveElement(first + m, target + m);
    } else if (target >= first + count) {
        // Each move takes the group's first element to the target, so the group keeps its order.
        // For [A,B,D,C,E] with the group B,D at 1 and index 4, two moves give [A,C,E,B,D].
        for (int32_t m = 0; m < count; m++)
            _moveElement(first, target);
    }
}

void QFList::exchangeObjectsAtIndices(int32_t first, int32_t second)
{
    // Swapping an index with itself is allowed and changes nothing, though _changed still runs.
    QFAssertOr(first >= 0 && first < _numElements && second >= 0 && second < _numElements, return);
    std::swap(_dataPtr[first], _dataPtr[second]);
    _changed();
}

void QFList::reverse()
{
    std::reverse(_dataPtr, _dataPtr + _numElements);
    _changed();
}

void QFList::sortUsingFunction(QFListCompareFunction compar, void* context)
{
    QFAssertOr(compar, return);
    if (_numElements < 2)
        return;
    int32_t i = 0;
    // A list already in non-descending order returns here without _changed, so the identity index
    // stays fresh.
    while (i < _numElements - 1 && compar(_dataPtr[i], _dataPtr[i + 1], context) <= 0)
        i++;
    if (i == _numElements - 1)
        return;
    // Sorted apart from the block: a compare function that changes this list must not make the
    // sort write into a block that moved or shrank.
    const int32_t count = _numElements;
    std::vector<QFObject*> elements(_dataPtr, _dataPtr + count);
    QFStableSortPointers(elements.data(), count, [&](QFObject* a, QFObject* b) { return compar(a, b, context); });
    // If the compare function added or removed elements, the sorted copy no longer matches the
    // list and is dropped.
    if (_numElements != count)
        return;
    std::copy(elements.begin(), elements.end(), _dataPtr);
    _changed();
}

QFList* QFList::createSortedListUsingFunction(QFListCompareFunction compare, void* context)
{
    // The copy is autoreleased, and sorting it leaves this list untouched.
    QFList* sorted = createWithList(this);
    sorted->sortUsingFunction(compare, context);
    return sorted;
}

void QFList::moveAllObjectsToFrontOfList(QFList* targetList, bool atEnd)
{
    QFAssertOr(targetList, return);
    if (_numElements == 0 || targetList == this)
        return;
    if (atEnd) {
        QFNotImplemented();
        return;
    }
    // Both lists must agree on retaining, because the pointers move over with no retain or
    // release.
    QFAssertOr(_retainingDisabled == targetList->_retainingDisabled, return);
    const int32_t moved = _numElements;
    const int32_t kept = targetList->_numElements;
    targetList->_growFor(kept + moved);
    if (targetList->_capacity < kept + moved)
        return;
    QFObject** block = targetList->_dataPtr;
    // The target's elements are shifted up first, then this list's elements are copied into the
    // freed front slots.
    std::memmove(block + moved, block, static_cast<size_t>(kept) * sizeof(QFObject*));
    std::memcpy(block, _dataPtr, static_cast<size_t>(moved) * sizeof(QFObject*));
    targetList->_numElements = kept + moved;
    targetList->_changed();
    // Cleared with no release, because the target now owns these references.
    std::memset(_dataPtr, 0, static_cast<size_t>(moved) * sizeof(QFObject*));
    _numElements = 0;
    _changed();
}

// Flags and the identity index

void QFList::disableRetaining()
{
    // Only elements added after this call are affected. Elements held from before are not released
    // when they leave.
    _retainingDisabled = true;
}

void QFList::setNilObjectsAllowed(bool allowed)
{
    _nilObjectsAllowed = allowed;
}

void QFList::setIndexed(bool indexed)
{
    if (!indexed) {
        _freeIndex();
        return;
    }
    // An existing index is kept, stale or not; the look-ups then check its answers or scan
    // instead.
    if (!_identityIndex)
        _rebuildIndex();
}

void QFList::_rebuildIndex()
{
    _freeIndex();
    auto* index = new QFListIdentityIndex;
    // The table gets at least twice the element count as capacity: 10 elements give 23 and 30 give
    // 101. An empty list gets 23.
    index->table = QFHashTableCreate(QFHashTableGetNextCapacity(static_cast<uint32_t>(_numElements) * 2));
    if (!index->table) {
        delete index; // look-ups scan instead
        return;
    }
    QFHashTableSetHashFunction(index->table, &QFListIdentityIndex::hashPair);
    QFHashTableSetEqualFunction(index->table, &QFListIdentityIndex::equalPairs);
    // Pairs are entered in place, so the block must not move while the table points into it.
    index->pairs.reserve(static_cast<size_t>(_numElements));
    for (int32_t i = 0; i < _numElements; i++) {
        // The first index of an element held twice answers, as a scan would.
        if (!_dataPtr[i] || index->find(_dataPtr[i]) != -1)
            continue;
        // Null elements are never entered, which matches getIndexOfObjectIdenticalTo answering -1
        // for nil.
        index->pairs.push_back({ _dataPtr[i], i });
        QFHashTableInsert(index->table, &index->pairs.back());
    }
    _identityIndex = index;
    _identityIndexStale = false;
}

void QFList::_freeIndex()
{
    delete _identityIndex;
    _identityIndex = nullptr;
}

// Others

QFEnumerator* QFList::getObjectEnumerator()
{
    auto* enumerator = new QFEnumerator;
    // The enumerator is given this list's block and count directly.
    enumerator->initWithObjects(_dataPtr, _numElements);
    return QFAutorelease(enumerator);
}

QFList* QFList::getFilteredListWithQualifier(QFListQualifier* qualifier)
{
    // With no qualifier, or one that accepts everything, the answer is this list itself, not a
    // copy.
    if (!qualifier || qualifier->acceptsAllObjects())
        return this;
    QFList* filtered = QFAutorelease(QFNew<QFList>());
    // Carries over the nil permission, so accepted nil elements can be added to the copy.
    filtered->_nilObjectsAllowed = _nilObjectsAllowed;
    for (int32_t i = 0; i < _numElements; i++) {
        if (qualifier->acceptsObject(_dataPtr[i]))
            filtered->addObject(_dataPtr[i]);
    }
    return filtered;
}

bool QFList::isEqual(QFObject* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    // Lists of different classes are never equal, even with the same elements.
    if (other->getClassDescription() != getClassDescription())
        return false;
    auto* list = static_cast<QFList*>(other);
    if (list->_numElements != _numElements)
        return false;
    for (int32_t i = 0; i < _numElements; i++) {
        QFObject* element = _dataPtr[i];
        QFObject* otherElement = list->_dataPtr[i];
        if (element == otherElement)
            continue;
        // Also catches a null element facing a non-null one. Otherwise equality is decided by this
        // list's element.
        if (!element || !element->isEqual(otherElement))
            return false;
    }
    return true;
}

uintptr_t QFList::getHash()
{
    // Only the count is hashed, which agrees with isEqual because equal lists have equal counts.
    // Lists of the same length all share one hash.
    return static_cast<uintptr_t>(_numElements);
}

QFString* QFList::getObjectDescription()
{
    QFString* description = QFNew<QFString>();
    QFString* separator = nullptr;
    // Five or more elements are printed one per line with two spaces of indent. Four or fewer are
    // joined by ", ".
    if (_numElements > kElementsOnOneLine) {
        separator = QFNew<QFString>();
        separator->appendCString(",");
        separator->appendString(QFString::getLineSeparator());
        separator->appendCString("  ");
    }
    description->appendCString("(");
    for (int32_t i = 0; i < _numElements; i++) {
        if (i > 0) {
            if (separator)
                description->appendString(separator);
            else
                description->appendCString(", ");
        }
        QFObject* element = _dataPtr[i];
        if (!element)
            description->appendCString("nil");
        else if (!QFObjectIsValid(element))
            description->appendCString("NotAnObject");
        else
            description->appendString(element->getObjectDescription());
    }
    description->appendCString(")");
    QFRelease(separator);
    description->makeImmutable();
    return QFAutorelease(description);
}

QFString* QFList::getDescription()
{
    // Only the address in hex and the count, so it never asks the elements to describe themselves.
    return QFString::createWithFormat("QFList (0X%llX)(%i)", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)),
                                      _numElements);
}

// Methods callable by name

namespace {

constexpr QFMethodRow<QFList> kMethods[] {
    QF_UNANNOUNCED_METHOD(QFList, getCount),
    QF_UNANNOUNCED_METHOD(QFList, getObjectAtIndex),
};

} // namespace

intptr_t QFList::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Selectors not in kMethods fall through to QFObject's own dispatch.
    if (const QFMethodRow<QFList>* row = QFFindMethod<QFList>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}
