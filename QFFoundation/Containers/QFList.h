#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <concepts>
#include <cstdint>

class QFClassDescription;
class QFEnumerator;
class QFStorage;
class QFString;
struct QFListIdentityIndex;

/** Orders two elements: negative, 0 or positive. `context` is the caller's value, passed through. */
using QFListCompareFunction = int32_t (*)(QFObject* first, QFObject* second, void* context);

/**
 * The filter that QFList::getFilteredListWithQualifier applies. A class that filters objects
 * derives from it (next to QFObject) and answers the two questions.
 */
class QFListQualifier {
public:
    /** True when every object passes, so a filtered list is the list itself. */
    virtual bool acceptsAllObjects() = 0;
    virtual bool acceptsObject(QFObject* object) = 0;

protected:
    ~QFListQualifier() = default;
};

/**
 * The ordered collection: a flat block of object pointers (never below 8 slots, never shrunk)
 * that doubles when additions outgrow it, so appending n elements copies O(n) pointers; an
 * explicit ensureCapacity gives exactly the room asked for. Searches scan linearly; an optional
 * identity index serves identity look-ups in large lists that no longer change.
 *
 * Ownership: the list retains what it stores and releases what it removes, unless retaining
 * was disabled (weak lists of observers and back references). Null elements are refused unless
 * allowed with setNilObjectsAllowed. `create...` answers autoreleased lists, `new...` retained ones.
 *
 * Thread: no lock; the owner serialises access. Sorting is re-entrant.
 *
 * Misuse (an index out of range, a nil object, an object not in the list) is a fatal error
 * whose text names the operation; when the fatal error returns, the operation leaves the list
 * unchanged and an out-of-range read answers null. Broken internal conditions raise
 * "QFAssertionException"; moveAllObjectsToFrontOfList with its at-end flag raises
 * "QFNotImplementedException".
 *
 *     QFList* notes = QFList::createWithObjects(first, second); // autoreleased, retains both
 *     notes->sortUsingFunction(&compareOnsets, nullptr);
 */
class QFList : public QFObject {
public:
    QFList();
    ~QFList() override;

    /** Adds the arguments in order up to the first null one. The first is added as it is (a
     *  stray pointer there is the caller's fault); later ones only when QFObjectIsValid accepts them. */
    template <class... Objects>
        requires(std::convertible_to<Objects, QFObject*> && ...)
    static QFList* createWithObjects(Objects... objects)
    {
        return QFAutorelease(newWithObjects(objects...));
    }
    /** As createWithObjects, but the list belongs to the caller. */
    template <class... Objects>
        requires(std::convertible_to<Objects, QFObject*> && ...)
    static QFList* newWithObjects(Objects... objects)
    {
        QFObject* const arguments[] = { static_cast<QFObject*>(objects)..., nullptr };
        return _newWithObjects(arguments, static_cast<int32_t>(sizeof...(Objects)));
    }
    static QFList* createWithList(QFList* list);
    /** One empty list for the whole process; never released. Do not change it. */
    static QFList* getEmptyList();

    QFClassDescription* getClassDescription() override;
    /** Methods callable by name; see the method table in the source. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    /** "(a, b)" up to 4 elements, beyond that one element per line. Autoreleased. */
    QFString* getObjectDescription() override;
    /** "QFList (0X...)(count)" */
    QFString* getDescription() override;
    void releaseObjects() override;
    /** Same class, same count and pairwise equal elements. */
    bool isEqual(QFObject* other) override;
    /** The count, which equal lists share whatever their elements hash to. */
    uintptr_t getHash() override;
    /** The same as containsObject. */
    bool contains(QFObject* other) override;
    /** Keyed: "count" and the elements under "0", "1", ...; positional: class version 3, the
     *  two flags, the count and the elements. A decoded list always retains its elements: the
     *  archive cannot show that anything else keeps them alive. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** The list itself for a null qualifier or one that accepts everything; otherwise a new
     *  autoreleased list of the accepted elements, in order. */
    virtual QFList* getFilteredListWithQualifier(QFListQualifier* qualifier);

    int32_t getCount() const { return _numElements; }
    /** The number of element slots the block holds now. */
    int32_t getCapacity() const { return _capacity; }
    /** Grows the block to exactly `capacity` slots (at least 8); never shrinks. */
    void ensureCapacity(int32_t capacity);
    /** Null, after the fatal error, for an index outside 0..count-1. Allocates nothing unless
     *  the index is out of range, so the audio thread may read lists with it. */
    QFObject* getObjectAtIndex(int32_t index) { return getObjectAtIndexInline(index); }
    /** The same look-up, named for the audio thread's observer loop. */
    QFObject* getObjectAtIndexInline(int32_t index)
    {
        if (static_cast<uint32_t>(index) < static_cast<uint32_t>(_numElements)) [[likely]]
            return _dataPtr[index];
        _reportIndexOutOfRange("QFList::getObjectAtIndex()", index);
        return nullptr;
    }
    QFObject* getFirstObject();
    QFObject* getLastObject();

    void addObject(QFObject* object);
    void addObjectIfAbsent(QFObject* object);
    /** Index 0..count; count appends. */
    void insertObjectAtIndex(QFObject* object, int32_t index);
    /** The replaced element is autoreleased, so it outlives the call; the same pointer does nothing. */
    void setObjectAtIndex(QFObject* object, int32_t index);
    void addObjectsFromList(QFList* list);
    void addObjectsFromListIfAbsent(QFList* list);
    void setObjectsFromList(QFList* list);
    /** Takes over another order of the same elements: copies the pointers without retain or
     *  release. The counts must agree. */
    void copyObjectsFromList(QFList* list);

    void removeObjectAtIndex(int32_t index);
    /** Nothing for an empty list. */
    void removeLastObject();
    /** Removes the element getIndexOfObject finds. Null, which is never found, is reported as
     *  missing ("Object nil not in list ...") where nil objects are allowed. */
    void removeObject(QFObject* object);
    void removeObjectIdenticalTo(QFObject* object);
    /** Releases from the last element to the first; the block stays. */
    void removeAllObjects();

    /** The first index holding this pointer, or -1; null is never found. */
    int32_t getIndexOfObjectIdenticalTo(QFObject* object);
    /** The identical element first, else the first element the object calls equal; -1 when absent. */
    int32_t getIndexOfObject(QFObject* object);
    bool containsObjectIdenticalTo(QFObject* object);
    bool containsObject(QFObject* object);

    /** Nothing when the object is absent. */
    void moveObjectToFront(QFObject* object);
    void moveObjectToEnd(QFObject* object);
    /** The index counts in the list without the object; at or past its end appends. */
    void moveObjectToIndex(QFObject* object, int32_t index);
    /** Moves the elements as one block, in their order in this list, to the index (counted as
     *  for moveObjectToIndex). Every object must be in the list. */
    void moveObjectsToIndex(QFList* objects, int32_t index);
    void exchangeObjectsAtIndices(int32_t first, int32_t second);
    void reverse();
    /** Stable. A list already in order is left as it is after count-1 comparisons. */
    void sortUsingFunction(QFListCompareFunction compare, void* context);
    /** A new autoreleased list with the elements sorted as sortUsingFunction would. */
    QFList* createSortedListUsingFunction(QFListCompareFunction compare, void* context);
    /** Puts every element in front of the target's and empties this list; ownership passes
     *  without retain or release, so both lists must agree in retaining. */
    void moveAllObjectsToFrontOfList(QFList* targetList, bool atEnd);

    /** For good; call it before the first element is added (present elements keep their retain). */
    void disableRetaining();
    void setNilObjectsAllowed(bool allowed);
    bool isNilObjectsAllowed() const { return _nilObjectsAllowed; }
    /** True builds the identity index from the present elements; false frees it. Later changes
     *  do not update it: look-ups then check its answer and scan instead. */
    void setIndexed(bool indexed);
    /** An autoreleased enumerator over a retained copy of the present elements: the list may
     *  change while it is walked. */
    QFEnumerator* getObjectEnumerator();

private:
    static QFList* _newWithObjects(QFObject* const* objects, int32_t count);

    void _reportIndexOutOfRange(const char* operation, int32_t index);
    void _reportNilObject(const char* operation, const char* verb, const char* preposition);
    void _reportNotInList(const char* operation, QFObject* object);
    bool _acceptsObject(QFObject* object, const char* operation, const char* verb, const char* preposition);
    void _retainElement(QFObject* object);
    void _releaseElement(QFObject* object);
    void _insertUnchecked(QFObject* object, int32_t index);
    /** Room for `count` elements, doubling the block when it must grow. */
    void _growFor(int32_t count);
    QFObject* _removeUnchecked(int32_t index);
    void _moveElement(int32_t from, int32_t to);
    int32_t _scanForIdentical(QFObject* object) const;
    void _changed() { _identityIndexStale = true; }
    void _rebuildIndex();
    void _freeIndex();

    QFObject** _dataPtr = nullptr;
    int32_t _numElements = 0;
    int32_t _capacity = 0;
    bool _retainingDisabled = false;
    bool _nilObjectsAllowed = false;
    bool _identityIndexStale = false; // the list changed after the index was built
    QFListIdentityIndex* _identityIndex = nullptr;
};
