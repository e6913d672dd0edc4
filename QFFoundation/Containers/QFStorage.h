#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class QFClassDescription;

/** Orders two elements as getElementAtIndex gives them: negative, 0 or positive. */
using QFStorageCompareFunction = int32_t (*)(void* first, void* second, void* context);

/**
 * Stable sort of `count` pointers by a three-way compare. The compare function is the caller's:
 * one that answers inconsistently (even differently for the same pair) leaves some order of
 * the same pointers and never makes the sort read or write outside the array.
 */
template <class Pointer, class Compare>
void QFStableSortPointers(Pointer* pointers, int32_t count, Compare compare)
{
    if (count < 2)
        return;
    // The insertion step of the merge sort walks back without a bound check, trusting the
    // comparison that stopped it before; a slot in front that compares below everything
    // bounds that walk whatever the function answers.
    static const char sentinelTag = 0;
    const auto sentinel = reinterpret_cast<Pointer>(const_cast<char*>(&sentinelTag));
    std::vector<Pointer> scratch(static_cast<size_t>(count) + 1);
    scratch[0] = sentinel;
    std::copy(pointers, pointers + count, scratch.begin() + 1);
    std::stable_sort(scratch.begin() + 1, scratch.end(), [&](Pointer a, Pointer b) {
        if (b == sentinel)
            return false;
        if (a == sentinel)
            return true;
        return compare(a, b) < 0;
    });
    std::copy(scratch.begin() + 1, scratch.end(), pointers);
}

/**
 * A growable array of fixed-size elements without reference counting: observer records,
 * argument slots, plain records. Two modes, chosen while empty: by reference (the default),
 * each element is a pointer stored unchanged and not owned; by value, each element is a block
 * of element-size bytes copied into the array.
 *
 * The block doubles when additions outgrow it (never below 8 elements), so appending n
 * elements copies O(n) bytes; ensureCapacity and setCount give exactly the room asked for. It
 * never shrinks while the storage lives, so a storage filled and emptied repeatedly reallocates
 * only while it grows. Addresses of elements by value stay valid until the block next grows.
 *
 * Thread: no lock; the owner serialises access. Sorting is re-entrant.
 *
 * Failed preconditions (an index out of range, a null element, a change of mode or element
 * size while elements are held) raise "QFAssertionException" and change nothing; copy raises
 * "QFNotImplementedException" (createWithStorage copies).
 *
 *     QFStorage* points = QFNew<QFStorage>();
 *     points->setRefersToElements(false);
 *     points->setElementSize(sizeof(QFPoint));
 *     points->addElement(&point); // copies the bytes
 */
class QFStorage : public QFObject {
public:
    QFStorage();
    ~QFStorage() override;

    /** A new autoreleased storage holding a copy of the other's elements (see setStorage). */
    static QFStorage* createWithStorage(QFStorage* storage);

    QFClassDescription* getClassDescription() override;
    /** Raises "QFNotImplementedException"; use createWithStorage. */
    QFObject* copy() override;
    // Only a storage by value can be archived: element size, count, byte-swapping kind and the
    // element bytes, swapped by that kind (class version 1). A decoded storage is by value.
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Keyed coders: "elementSize", "numElements", "encoding" and "bytes". */
    void decodeValuesWithCoder(QFCoder* coder) override;
    void encodeValuesWithCoder(QFCoder* coder) override;
    bool supportsAutomaticCoding() override;

    /** Bytes per element by value; by reference an element is always one pointer. Only while empty. */
    void setElementSize(int32_t size);
    /** The bytes one element takes in the block. */
    int32_t getElementSize() const;
    /** True: elements are pointers stored unchanged; false: element bytes are copied. Only while empty. */
    void setRefersToElements(bool refersToElements);
    bool isReferringToElements() const { return _storesElementsByReference; }
    /** Grows the block to exactly `capacity` elements (at least 8); never shrinks. */
    void ensureCapacity(int32_t capacity);
    int32_t getCapacity() const { return _capacity; }
    int32_t getCount() const { return _numElements; }

    /** By reference the stored pointer; by value the address of the element's bytes. Null
     *  (after the assertion) for an index outside 0..count-1. */
    void* getElementAtIndex(int32_t index);
    void* getLastElement();
    void addElement(const void* anElement);
    /** Index 0..count; count appends. */
    void insertElementAtIndex(const void* anElement, int32_t index);
    void replaceElementAtIndex(const void* anElement, int32_t index);
    void removeElementAtIndex(int32_t index);
    /** By reference first frees the pointed-to memory, which the caller made with malloc. */
    void removeAndDeleteElementAtIndex(int32_t index);
    /** Nothing when empty. */
    void removeLastElement();
    /** By reference the same pointer; by value equal bytes. -1 when absent. */
    int32_t getIndexOfElement(const void* anElement);
    bool containsElement(const void* anElement);
    /** Nothing when absent. */
    void removeElement(const void* anElement);
    /** The block stays. */
    void removeAllElements();
    /** Grows as needed; elements past the old count have undefined contents. */
    void setCount(int32_t count);
    void zeroElements();
    /** The block itself (null before the first growth). */
    void* getBytes() { return _dataPtr; }
    /** Stable. A storage already in order is left as it is after count-1 comparisons. During the
     *  sort proper, by value, the function gets the addresses of the elements in a copy of the
     *  block; a storage whose count the function changes keeps what the function left. */
    void sortUsingFunction(QFStorageCompareFunction compare, void* context);
    /** On an empty storage: takes the other's mode, element size, count, byte-swapping kind and
     *  element bytes (by reference the pointers, not what they point to). */
    void setStorage(QFStorage* storage);

private:
    bool _checkIndex(int32_t index);
    /** Room for `count` elements, doubling the block when it must grow. */
    void _growFor(int32_t count);
    char* _elementAddress(int32_t index) const;
    void _storeElement(const void* anElement, int32_t index);
    /** Replaces the elements with decoded bytes; false (the run failed) when they do not fit. */
    bool _takeDecodedElements(QFCoder* coder, int32_t elementSize, int32_t count, int32_t swapKind, const void* bytes, int32_t length);

    char* _dataPtr = nullptr;
    int32_t _numElements = 0;
    int32_t _capacity = 0;
    int32_t _elementSize = 4; // the size by value; by reference an element is one pointer
    bool _storesElementsByReference = true;
    int32_t _swapKind = 0; // how archived element bytes are swapped (QFSwapKind, 0 none)
};
