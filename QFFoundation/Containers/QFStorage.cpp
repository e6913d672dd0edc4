/*
 * Implements a growable array whose elements are either pointers stored as given or fixed-size
 * byte blocks copied in, both kept in one reallocated block of capacity times element-size bytes.
 * Insertions go through insertElementAtIndex, which grows the block by doubling through _growFor
 * and ensureCapacity, shifts the tail up with memmove and writes the element through
 * _storeElement; removals shift the tail back down. Mode and element size may change only while
 * the count is zero, and each change rescales the capacity so it still describes the same block.
 * Sorting works on a copy of the elements and writes back only when the count is unchanged.
 */
#include "QFFoundation/Containers/QFStorage.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The smallest block ensureCapacity allocates, in elements: a request for 3 on an empty storage
// gets 8.
constexpr int32_t kMinimumCapacity = 8;

} // namespace

QFStorage::QFStorage() = default;

QFStorage::~QFStorage()
{
    // Frees only the block; pointers stored by reference are not owned, so what they point to is
    // left alone.
    QFFreeMemory(_dataPtr);
}

QFClassDescription* QFStorage::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFStorage", nullptr, &QFMakeBare<QFStorage> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFObject* QFStorage::copy()
{
    QFNotImplemented();
    return nullptr;
}

QFStorage* QFStorage::createWithStorage(QFStorage* storage)
{
    QFAssertOr(storage, return nullptr);
    QFStorage* result = QFAutorelease(QFNew<QFStorage>());
    result->setStorage(storage);
    return result;
}

// Shape

int32_t QFStorage::getElementSize() const
{
    // By reference a slot is always pointer-sized whatever _elementSize holds, so _elementSize
    // keeps the by-value size across mode changes.
    return _storesElementsByReference ? static_cast<int32_t>(sizeof(void*)) : _elementSize;
}

void QFStorage::setElementSize(int32_t size)
{
    QFAssertOr(size > 0, return);
    // Elements already held would be read with the wrong size.
    QFAssertOr(_numElements == 0, return);
    // Worked: a capacity of 8 elements of 4 bytes (32 bytes) becomes 8 * 4 / 16 = 2 elements of
    // 16; the division rounds down, and the int64 product cannot overflow.
    const int32_t oldSize = getElementSize();
    _elementSize = size;
    // The block keeps its bytes; its capacity is counted in elements of the new size.
    _capacity = static_cast<int32_t>(static_cast<int64_t>(_capacity) * oldSize / getElementSize());
}

void QFStorage::setRefersToElements(bool refersToElements)
{
    QFAssertOr(_numElements == 0, return);
    // The same rescaling as setElementSize: where pointers are 8 bytes, going from 4-byte values
    // to references turns a capacity of 8 into 4.
    const int32_t oldSize = getElementSize();
    _storesElementsByReference = refersToElements;
    _capacity = static_cast<int32_t>(static_cast<int64_t>(_capacity) * oldSize / getElementSize());
}

void QFStorage::ensureCapacity(int32_t capacity)
{
    QFAssertOr(capacity >= 0, return);
    if (_capacity >= capacity)
        return;
    // Exact growth: asking for 20 while holding 8 gives 20, not 16; the byte count is multiplied
    // in size_t so it does not overflow int32.
    const int32_t newCapacity = std::max(capacity, kMinimumCapacity);
    void* block = QFReallocateMemory(_dataPtr, static_cast<size_t>(newCapacity) * static_cast<size_t>(getElementSize()));
    if (!block) {
        // The old block stays valid, so the storage keeps its elements.
        QFAssertionFailed(__LINE__, __FILE__, "_dataPtr");
        return;
    }
    _dataPtr = static_cast<char*>(block);
    _capacity = newCapacity;
}

void QFStorage::_growFor(int32_t count)
{
    // Doubling, so n appends copy O(n) bytes in all; an explicit ensureCapacity stays exact.
    if (_capacity >= count)
        return;
    // Worked: capacity 8 and count 9 give max(9, 16) = 16; an empty storage asks for 1 and
    // ensureCapacity raises that to 8; the request is capped at INT32_MAX.
    ensureCapacity(static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(count, 2 * int64_t(_capacity)))));
}

// Access

bool QFStorage::_checkIndex(int32_t index)
{
    // Failing either bound asserts and answers false, so callers return without touching the
    // block.
    QFAssertOr(index >= 0, return false);
    QFAssertOr(index < _numElements, return false);
    return true;
}

char* QFStorage::_elementAddress(int32_t index) const
{
    return _dataPtr + static_cast<size_t>(index) * static_cast<size_t>(getElementSize());
}

void* QFStorage::getElementAtIndex(int32_t index)
{
    if (!_checkIndex(index))
        return nullptr;
    char* address = _elementAddress(index);
    // By reference the slot holds the pointer's bytes; memcpy reads them out without treating the
    // char block as an array of pointers.
    if (!_storesElementsByReference)
        return address;
    void* element;
    std::memcpy(&element, address, sizeof element);
    return element;
}

void* QFStorage::getLastElement()
{
    // An empty storage answers null without the index assertion.
    return _numElements > 0 ? getElementAtIndex(_numElements - 1) : nullptr;
}

void QFStorage::_storeElement(const void* anElement, int32_t index)
{
    // By reference the pointer value itself is stored; by value its bytes are copied with memmove,
    // since the source may lie in this block, as in replacing an element with another of the same
    // storage.
    if (_storesElementsByReference)
        std::memcpy(_elementAddress(index), &anElement, sizeof anElement);
    else
        std::memmove(_elementAddress(index), anElement, static_cast<size_t>(_elementSize));
}

// Changing

void QFStorage::addElement(const void* anElement)
{
    insertElementAtIndex(anElement, _numElements);
}

void QFStorage::insertElementAtIndex(const void* anElement, int32_t index)
{
    QFAssertOr(anElement, return);
    QFAssertOr(index >= 0, return);
    QFAssertOr(index <= _numElements, return);
    // By value the element may lie in this block, which growing can move.
    const auto address = reinterpret_cast<uintptr_t>(anElement);
    const auto blockStart = reinterpret_cast<uintptr_t>(_dataPtr);
    const size_t blockBytes = static_cast<size_t>(_capacity) * static_cast<size_t>(getElementSize());
    // The offset is taken before growing, because a reallocated block invalidates the old address
    // while the offset stays meaningful.
    const bool insideBlock = _dataPtr && address >= blockStart && address - blockStart < blockBytes;
    const size_t offset = insideBlock ? address - blockStart : 0;
    _growFor(_numElements + 1);
    // Growth failed: nothing has been shifted or counted yet, so the storage is unchanged.
    if (_capacity <= _numElements)
        return;
    const auto size = static_cast<size_t>(getElementSize());
    // At index == count this moves 0 bytes, which is how appending works.
    std::memmove(_elementAddress(index + 1), _elementAddress(index), static_cast<size_t>(_numElements - index) * size);
    _numElements++;
    // By reference the pointer value is stored as given, so only a by-value source needs
    // relocating.
    if (insideBlock && !_storesElementsByReference) {
        const char* source = _dataPtr + offset;
        // Worked: inserting at 1 with the source at old index 2; that address is at or past the
        // gap, so the bytes now sit at index 3, one element higher.
        if (source >= _elementAddress(index))
            source += size; // it moved up with the elements behind the gap
        anElement = source;
    }
    _storeElement(anElement, index);
}

void QFStorage::replaceElementAtIndex(const void* anElement, int32_t index)
{
    QFAssertOr(anElement, return);
    // A null element or an index outside 0..count-1 asserts and changes nothing.
    if (_checkIndex(index))
        _storeElement(anElement, index);
}

void QFStorage::removeElementAtIndex(int32_t index)
{
    if (!_checkIndex(index))
        return;
    // Decrementing first makes count - index the number of elements behind the removed one:
    // removing index 1 of 5 moves 3.
    _numElements--;
    std::memmove(_elementAddress(index), _elementAddress(index + 1),
                 static_cast<size_t>(_numElements - index) * static_cast<size_t>(getElementSize()));
}

void QFStorage::removeAndDeleteElementAtIndex(int32_t index)
{
    if (!_checkIndex(index))
        return;
    // The pointer is read before removal shifts it away; by value nothing is freed.
    if (_storesElementsByReference)
        std::free(getElementAtIndex(index));
    removeElementAtIndex(index);
}

void QFStorage::removeLastElement()
{
    // Only the count drops; the bytes stay in the block.
    if (_numElements > 0)
        _numElements--;
}

int32_t QFStorage::getIndexOfElement(const void* anElement)
{
    QFAssertOr(anElement, return -1);
    for (int32_t i = 0; i < _numElements; i++) {
        // A linear search answering the first match; by value the comparison is byte for byte, so
        // equal records that differ in padding bytes do not match.
        if (_storesElementsByReference ? getElementAtIndex(i) == anElement
                                       : std::memcmp(_elementAddress(i), anElement, static_cast<size_t>(_elementSize)) == 0)
            return i;
    }
    return -1;
}

bool QFStorage::containsElement(const void* anElement)
{
    QFAssertOr(anElement, return false);
    return getIndexOfElement(anElement) != -1;
}

void QFStorage::removeElement(const void* anElement)
{
    QFAssertOr(anElement, return);
    const int32_t index = getIndexOfElement(anElement);
    // Only the first occurrence is removed.
    if (index != -1)
        removeElementAtIndex(index);
}

void QFStorage::removeAllElements()
{
    _numElements = 0;
}

void QFStorage::setCount(int32_t count)
{
    QFAssertOr(count >= 0, return);
    // Growth is exact here; if it fails the count stays as it was. A smaller count just drops
    // elements.
    ensureCapacity(count);
    if (_capacity < count)
        return;
    _numElements = count;
}

void QFStorage::zeroElements()
{
    // Only the first count elements are zeroed; room beyond them is left alone.
    if (_numElements > 0)
        std::memset(_dataPtr, 0, static_cast<size_t>(_numElements) * static_cast<size_t>(getElementSize()));
}

void QFStorage::sortUsingFunction(QFStorageCompareFunction compar, void* context)
{
    QFAssertOr(compar, return);
    if (_numElements < 2)
        return;
    int32_t i = 0;
    // Finds the first descending pair: for an ordered storage of 5 elements this stops after 4
    // comparisons with i == 4 and returns.
    while (i < _numElements - 1 && compar(getElementAtIndex(i), getElementAtIndex(i + 1), context) <= 0)
        i++;
    if (i == _numElements - 1)
        return;
    // Sorted apart from the block, as lists sort: a compare function that changes this storage
    // must not make the sort read or write a block that moved or shrank. What it left stays.
    const int32_t count = _numElements;
    const auto size = static_cast<size_t>(getElementSize());
    if (_storesElementsByReference) {
        // The pointers are sorted in a vector, so the block is written only once, and only when
        // the count is still the one sorted.
        std::vector<void*> elements(static_cast<size_t>(count));
        std::memcpy(elements.data(), _dataPtr, static_cast<size_t>(count) * size);
        QFStableSortPointers(elements.data(), count, [&](void* a, void* b) { return compar(a, b, context); });
        if (_numElements == count)
            std::memcpy(_dataPtr, elements.data(), static_cast<size_t>(count) * size);
        return;
    }
    // By value the function sees the addresses of the elements' bytes in a copy of the block.
    std::vector<char> copy(_dataPtr, _dataPtr + static_cast<size_t>(count) * size);
    std::vector<char*> addresses(static_cast<size_t>(count));
    for (size_t e = 0; e < addresses.size(); e++)
        addresses[e] = copy.data() + e * size;
    QFStableSortPointers(addresses.data(), count, [&](char* a, char* b) { return compar(a, b, context); });
    if (_numElements != count)
        return;
    // The sorted addresses point into the copy, never into the block, so writing the block in
    // their order cannot overwrite a source still to be read.
    for (size_t e = 0; e < addresses.size(); e++)
        std::memcpy(_dataPtr + e * size, addresses[e], size);
}

void QFStorage::setStorage(QFStorage* storage)
{
    QFAssertOr(storage, return);
    QFAssertOr(_numElements == 0, return);
    if (storage == this)
        return;
    // Mode before size: both setters require an empty storage, which the assertion above ensures,
    // and the other's _elementSize holds its by-value size even when it refers to elements.
    setRefersToElements(storage->_storesElementsByReference);
    setElementSize(storage->_elementSize);
    _swapKind = storage->_swapKind;
    ensureCapacity(storage->_numElements);
    // Growth failed: the storage stays empty, though it has already taken the other's mode, size
    // and swapping kind.
    if (_capacity < storage->_numElements)
        return;
    if (storage->_numElements > 0)
        std::memcpy(_dataPtr, storage->_dataPtr, static_cast<size_t>(storage->_numElements) * static_cast<size_t>(getElementSize()));
    _numElements = storage->_numElements;
}
