#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstdint>

namespace {

// One slot of the key index: the key's hash and its position in the key list, -1 when empty.
struct KeyIndexSlot {
    uintptr_t hash;
    int32_t index;
};

constexpr int32_t kEmptySlot = -1;
constexpr int32_t kFewestSlots = 8;

// Every bit of the hash moves every bit of the mix, so weak hashes (addresses, counts) still
// spread over the slots, whose number is a power of two.
size_t firstSlotOf(uintptr_t hash, int32_t slotCount)
{
    uint64_t mix = hash;
    mix = (mix ^ (mix >> 33)) * 0xFF51AFD7ED558CCDull;
    mix = (mix ^ (mix >> 33)) * 0xC4CEB9FE1A85EC53ull;
    mix ^= mix >> 33;
    return static_cast<size_t>(mix) & static_cast<size_t>(slotCount - 1);
}

// At most half the slots are used, so probes stay short and always meet an empty slot.
int32_t slotCountFor(int32_t keyCount)
{
    int64_t slots = kFewestSlots;
    while (slots < 2 * int64_t(keyCount))
        slots *= 2;
    return slots > INT32_MAX ? 0 : static_cast<int32_t>(slots);
}

// Linear probing from the key's first slot to the first empty one. Keys are entered in list
// order and none leaves but by a rebuild, so keys of one hash meet in list order.
void enterIntoSlots(KeyIndexSlot* slots, int32_t slotCount, uintptr_t hash, int32_t index)
{
    size_t slot = firstSlotOf(hash, slotCount);
    while (slots[slot].index != kEmptySlot)
        slot = (slot + 1) & static_cast<size_t>(slotCount - 1);
    slots[slot] = { hash, index };
}

// The nesting of descriptions being built on this thread: a nested dictionary indents by it.
thread_local int32_t tDescriptionDepth = 0;

// One level deeper while the pairs are written, also when a description in between raises.
class DescriptionLevel {
public:
    DescriptionLevel() { tDescriptionDepth++; }
    ~DescriptionLevel() { tDescriptionDepth--; }
    DescriptionLevel(const DescriptionLevel&) = delete;
    DescriptionLevel& operator=(const DescriptionLevel&) = delete;
};

void appendTabs(QFString* text, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        text->appendCString("\t");
}

// A string goes in unchanged, any other object as its description, as "%@" writes them.
void appendObject(QFString* text, QFObject* object)
{
    auto* string = dynamic_cast<QFString*>(object);
    text->appendString(string ? string : object->getObjectDescription());
}

} // namespace

// Creation

QFDictionary* QFDictionary::_createWithObjectsAndKeys(QFObject* const* objectsAndKeys)
{
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    for (QFObject* const* pair = objectsAndKeys; pair[0]; pair += 2) {
        if (!pair[1]) {
            QFLog("QFDictionary::createWithObjectsAndKeys(): Inconsistent number of objects and keys.");
            break;
        }
        dictionary->setObjectForKey(pair[0], pair[1]);
    }
    return dictionary;
}

QFDictionary* QFDictionary::createWithDictionary(QFDictionary* dictionary)
{
    QFDictionary* result = QFAutorelease(QFNew<QFDictionary>());
    result->addEntriesFromDictionary(dictionary);
    return result;
}

QFClassDescription* QFDictionary::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFDictionary", nullptr, &QFMakeBare<QFDictionary> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFDictionary::initObject()
{
    QFObject::initObject();
    _keys = QFNew<QFList>();
    _objects = QFNew<QFList>();
}

void QFDictionary::releaseObjects()
{
    QFRelease(_keys);
    QFRelease(_objects);
    QFRelease(_keyIndex);
    QFObject::releaseObjects();
}

// Checks shared by the entry operations

bool QFDictionary::_hasLists()
{
    QFAssertOr(_keys, return false);
    QFAssertOr(_objects, return false);
    return true;
}

bool QFDictionary::_acceptsKey(QFObject* key, const char* operation)
{
    if (key)
        return true;
    QFFatalError("QFDictionary::%s(): key is 0", operation);
    return false;
}

bool QFDictionary::_acceptsObject(QFObject* object)
{
    if (object || _objects->isNilObjectsAllowed())
        return true;
    QFLog("Attempt to insert 0 as an object into a dictionary");
    return false;
}

// Entries

void QFDictionary::_setObjectAtKeyIndex(QFObject* object, QFObject* key, int32_t index)
{
    if (index == -1) {
        _keys->addObject(key);
        _objects->addObject(object);
        if (_keyIndex)
            _insertIntoIndex(key, _keys->getCount() - 1);
        return;
    }
    if (_objects->getObjectAtIndex(index) == object)
        return;
    // Held across the swap: the old object may be what keeps the new one alive.
    QFRetain(object);
    _objects->removeObjectAtIndex(index);
    _objects->insertObjectAtIndex(object, index);
    if (object)
        object->release();
}

int32_t QFDictionary::_indexOfKey(QFObject* key)
{
    // The index answers alone, misses included: a miss costs a binary search, never a scan.
    return _keyIndex ? _findKeyInIndex(key) : _keys->getIndexOfObject(key);
}

void QFDictionary::setObjectForKey(QFObject* object, QFObject* key)
{
    if (!_hasLists() || !_acceptsKey(key, "setObjectForKey") || !_acceptsObject(object))
        return;
    _setObjectAtKeyIndex(object, key, _indexOfKey(key));
}

void QFDictionary::setObjectForIdenticalKey(QFObject* object, QFObject* key)
{
    if (!_hasLists() || !_acceptsKey(key, "setObjectForIdenticalKey") || !_acceptsObject(object))
        return;
    _setObjectAtKeyIndex(object, key, _keys->getIndexOfObjectIdenticalTo(key));
}

QFObject* QFDictionary::getObjectForKey(QFObject* key)
{
    if (!_hasLists() || !_acceptsKey(key, "getObjectForKey"))
        return nullptr;
    const int32_t index = _indexOfKey(key);
    return index == -1 ? nullptr : _objects->getObjectAtIndex(index);
}

QFObject* QFDictionary::getObjectForIdenticalKey(QFObject* key)
{
    if (!_hasLists() || !_acceptsKey(key, "getObjectForIdenticalKey"))
        return nullptr;
    const int32_t index = _keys->getIndexOfObjectIdenticalTo(key);
    return index == -1 ? nullptr : _objects->getObjectAtIndex(index);
}

int32_t QFDictionary::removeObjectForKey(QFObject* key)
{
    if (!_hasLists() || !_acceptsKey(key, "removeObjectForKey"))
        return -1;
    const int32_t index = _indexOfKey(key);
    if (index == -1)
        return -1;
    _keys->removeObjectAtIndex(index);
    _rebuildIndex();
    _objects->removeObjectAtIndex(index);
    return index;
}

void QFDictionary::removeObject(QFObject* object)
{
    if (!_hasLists())
        return;
    if (!object && !_objects->isNilObjectsAllowed()) {
        QFFatalError("QFDictionary::removeObject(): object is 0");
        return;
    }
    // Held for the duration: it may be the last reference the dictionary had to it.
    QFRetain(object);
    const int32_t before = _objects->getCount();
    for (int32_t index = _objects->getIndexOfObject(object); index != -1; index = _objects->getIndexOfObject(object)) {
        _keys->removeObjectAtIndex(index);
        _objects->removeObjectAtIndex(index);
    }
    if (_objects->getCount() != before)
        _rebuildIndex();
    if (object)
        object->release();
}

void QFDictionary::removeAllObjects()
{
    if (!_hasLists())
        return;
    _keys->removeAllObjects();
    _objects->removeAllObjects();
    _rebuildIndex();
}

QFList* QFDictionary::getKeysForObject(QFObject* object)
{
    QFList* keys = QFList::createWithObjects();
    if (!_hasLists() || (!object && !_objects->isNilObjectsAllowed()))
        return keys;
    for (int32_t i = 0; i < _objects->getCount(); i++) {
        QFObject* stored = _objects->getObjectAtIndex(i);
        if (object ? object->isEqual(stored) : !stored)
            keys->addObject(_keys->getObjectAtIndex(i));
    }
    return keys;
}

bool QFDictionary::containsKey(QFObject* key)
{
    return _hasLists() && key && _indexOfKey(key) != -1;
}

bool QFDictionary::containsKeyIdenticalTo(QFObject* key)
{
    return _hasLists() && _keys->containsObjectIdenticalTo(key);
}

void QFDictionary::setNilObjectsAllowed(bool allowed)
{
    if (_hasLists())
        _objects->setNilObjectsAllowed(allowed);
}

bool QFDictionary::isNilObjectsAllowed()
{
    return _hasLists() && _objects->isNilObjectsAllowed();
}

// Whole dictionaries

void QFDictionary::addEntriesFromDictionary(QFDictionary* dictionary)
{
    if (!_hasLists() || !dictionary || !dictionary->_hasLists())
        return;
    // Held for the walk: a replaced object of this dictionary may be the one that keeps it alive.
    QFScopedRelease<QFDictionary> hold(QFRetain(dictionary));
    QFList* keys = dictionary->_keys;
    for (int32_t i = 0; i < keys->getCount(); i++)
        setObjectForKey(dictionary->_objects->getObjectAtIndex(i), keys->getObjectAtIndex(i));
}

void QFDictionary::addEntriesFromDictionaryRecursively(QFDictionary* dictionary)
{
    // Merging a dictionary into itself changes nothing; stopping here also ends the descent
    // where both sides share one nested dictionary.
    if (!_hasLists() || !dictionary || dictionary == this || !dictionary->_hasLists())
        return;
    QFScopedRelease<QFDictionary> hold(QFRetain(dictionary)); // as in addEntriesFromDictionary
    QFList* keys = dictionary->_keys;
    for (int32_t i = 0; i < keys->getCount(); i++) {
        QFObject* key = keys->getObjectAtIndex(i);
        QFObject* theirs = dictionary->_objects->getObjectAtIndex(i);
        QFObject* ours = getObjectForKey(key);
        if (ours && theirs && ours->isMemberOfClassOfObject(this) && theirs->isMemberOfClassOfObject(this))
            static_cast<QFDictionary*>(ours)->addEntriesFromDictionaryRecursively(static_cast<QFDictionary*>(theirs));
        else
            setObjectForKey(theirs, key);
    }
}

void QFDictionary::setDictionary(QFDictionary* dictionary)
{
    if (!dictionary) {
        removeAllObjects();
        return;
    }
    // Taking its own pairs would empty the lists before copying them.
    if (!_hasLists() || dictionary == this || !dictionary->_hasLists())
        return;
    // Held while its lists are read: emptying this dictionary may release its last reference.
    QFScopedRelease<QFDictionary> hold(QFRetain(dictionary));
    _objects->setObjectsFromList(dictionary->_objects);
    _keys->setObjectsFromList(dictionary->_keys);
    _rebuildIndex();
}

bool QFDictionary::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    if (!other || other->getClassDescription() != getClassDescription() || !_hasLists())
        return false;
    auto* dictionary = static_cast<QFDictionary*>(other);
    if (!dictionary->_hasLists() || dictionary->_keys->getCount() != _keys->getCount())
        return false;
    for (int32_t i = 0; i < _keys->getCount(); i++) {
        QFObject* ours = _objects->getObjectAtIndex(i);
        QFObject* theirs = dictionary->getObjectForKey(_keys->getObjectAtIndex(i));
        if (!ours || !theirs || !ours->isEqual(theirs))
            return false;
    }
    return true;
}

uintptr_t QFDictionary::getHash()
{
    return _keys ? static_cast<uintptr_t>(_keys->getCount()) : 0;
}

// Key-value coding reads and writes the entries

void QFDictionary::setValueForKey(QFObject* value, QFString* key)
{
    setObjectForKey(value, key);
}

QFObject* QFDictionary::getValueForKey(QFString* key)
{
    return getObjectForKey(key);
}

// The key index

void QFDictionary::setIndexed(bool indexed)
{
    if (!indexed) {
        QFRelease(_keyIndex);
        return;
    }
    if (_keyIndex || !_hasLists())
        return;
    _keyIndex = QFNew<QFStorage>();
    _keyIndex->setRefersToElements(false);
    _keyIndex->setElementSize(sizeof(KeyIndexSlot));
    _rebuildIndex();
}

void QFDictionary::_rebuildIndex()
{
    if (!_keyIndex)
        return;
    const int32_t count = _keys->getCount();
    const int32_t slotCount = slotCountFor(count);
    _keyIndex->setCount(slotCount);
    if (slotCount == 0 || _keyIndex->getCount() != slotCount) {
        // Without room for an index the keys are scanned, as without one.
        QFRelease(_keyIndex);
        return;
    }
    auto* slots = static_cast<KeyIndexSlot*>(_keyIndex->getBytes());
    for (int32_t i = 0; i < slotCount; i++)
        slots[i] = { 0, kEmptySlot };
    for (int32_t i = 0; i < count; i++)
        enterIntoSlots(slots, slotCount, _keys->getObjectAtIndexInline(i)->getHash(), i);
}

// The key is already the last of the list; a table more than half full is made anew, twice as
// large, so additions cost a constant time on average.
void QFDictionary::_insertIntoIndex(QFObject* key, int32_t index)
{
    const int32_t slotCount = _keyIndex->getCount();
    if (2 * int64_t(_keys->getCount()) > slotCount) {
        _rebuildIndex();
        return;
    }
    enterIntoSlots(static_cast<KeyIndexSlot*>(_keyIndex->getBytes()), slotCount, key->getHash(), index);
}

// The same pointer is looked for first, as a list search does, which also spares literal keys
// the equality test; then the first equal key in list order.
int32_t QFDictionary::_findKeyInIndex(QFObject* key)
{
    const uintptr_t hash = key->getHash();
    const auto* slots = static_cast<const KeyIndexSlot*>(_keyIndex->getBytes());
    const size_t mask = static_cast<size_t>(_keyIndex->getCount() - 1);
    const size_t first = firstSlotOf(hash, _keyIndex->getCount());
    for (size_t slot = first; slots[slot].index != kEmptySlot; slot = (slot + 1) & mask) {
        if (slots[slot].hash == hash && _keys->getObjectAtIndexInline(slots[slot].index) == key)
            return slots[slot].index;
    }
    for (size_t slot = first; slots[slot].index != kEmptySlot; slot = (slot + 1) & mask) {
        if (slots[slot].hash == hash && key->isEqual(_keys->getObjectAtIndexInline(slots[slot].index)))
            return slots[slot].index;
    }
    return -1;
}

// Description

void QFDictionary::_appendPairs(QFString* description)
{
    const int32_t count = _hasLists() ? _keys->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        QFObject* key = _keys->getObjectAtIndex(i);
        QFObject* object = _objects->getObjectAtIndex(i);
        appendTabs(description, tDescriptionDepth);
        if (key) {
            appendObject(description, key);
            description->appendCString(" = ");
        } else {
            description->appendCString("noKey = ");
        }
        if (object) {
            appendObject(description, object);
            description->appendCString(";\n");
        } else {
            description->appendCString("nil;\n");
        }
    }
}

QFString* QFDictionary::getObjectDescription()
{
    // Autoreleased from the start, so a raise from a nested description leaves nothing behind.
    QFString* description = QFAutorelease(QFNew<QFString>());
    appendTabs(description, tDescriptionDepth);
    description->appendCString("{\n");
    {
        DescriptionLevel level;
        _appendPairs(description);
    }
    appendTabs(description, tDescriptionDepth);
    description->appendCString("}");
    description->makeImmutable();
    return description;
}
