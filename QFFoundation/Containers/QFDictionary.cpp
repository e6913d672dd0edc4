#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <vector>

namespace {

// Every bit of a hash moves every bit of the mix, so weak hashes (addresses, counts) spread
// over the slots as well as strong ones.
size_t mixed(uintptr_t hash)
{
    uint64_t mix = hash;
    mix = (mix ^ (mix >> 33)) * 0xFF51AFD7ED558CCDull;
    mix = (mix ^ (mix >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return static_cast<size_t>(mix ^ (mix >> 33));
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

// Open addressing with linear probing, at most half full: a key's slot is found in a few
// probes whatever the count, and adding a key never moves the others.
struct QFDictionary::KeyIndex {
    struct Slot {
        uintptr_t hash;
        int32_t index; // of the key in the key list; -1 for a free slot
    };
    std::vector<Slot> slots;
    int32_t count = 0;

    // An empty index holds no slots until its first key: many indexed dictionaries stay empty.
    void reset(int32_t keys)
    {
        count = 0;
        if (keys == 0) {
            slots.clear();
            return;
        }
        size_t size = 16;
        while (size < 2 * static_cast<size_t>(keys) + 2)
            size *= 2;
        slots.assign(size, Slot { 0, -1 });
    }
    void add(uintptr_t hash, int32_t index)
    {
        if (2 * static_cast<size_t>(count) + 2 > slots.size()) {
            std::vector<Slot> old;
            old.swap(slots);
            reset(count + 1);
            for (const Slot& slot : old) {
                if (slot.index >= 0)
                    add(slot.hash, slot.index);
            }
        }
        const size_t mask = slots.size() - 1;
        size_t at = mixed(hash) & mask;
        while (slots[at].index >= 0)
            at = (at + 1) & mask;
        slots[at] = { hash, index };
        count++;
    }
};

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
    delete _keyIndex;
    _keyIndex = nullptr;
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
    // The index answers alone, misses included: a miss asks only keys of the same hash.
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
        delete _keyIndex;
        _keyIndex = nullptr;
        return;
    }
    if (_keyIndex || !_hasLists())
        return;
    _keyIndex = new KeyIndex;
    _rebuildIndex();
}

void QFDictionary::_rebuildIndex()
{
    if (!_keyIndex)
        return;
    const int32_t count = _keys->getCount();
    _keyIndex->reset(count);
    for (int32_t i = 0; i < count; i++)
        _keyIndex->add(_keys->getObjectAtIndex(i)->getHash(), i);
}

void QFDictionary::_insertIntoIndex(QFObject* key, int32_t index)
{
    _keyIndex->add(key->getHash(), index);
}

// Of the keys of one hash the first in key order answers, and the same pointer before an
// equal key, as a list search does; that also spares literal keys the equality test.
int32_t QFDictionary::_findKeyInIndex(QFObject* key)
{
    const uintptr_t hash = key->getHash();
    const auto& slots = _keyIndex->slots;
    if (slots.empty())
        return -1;
    const size_t mask = slots.size() - 1;
    const size_t home = mixed(hash) & mask;
    // The slots from the key's home up to the next free one hold every key of its hash.
    auto first = [&](auto matches) {
        int32_t found = -1;
        for (size_t at = home; slots[at].index >= 0; at = (at + 1) & mask) {
            const int32_t index = slots[at].index;
            if (slots[at].hash == hash && (found < 0 || index < found) && matches(_keys->getObjectAtIndexInline(index)))
                found = index;
        }
        return found;
    };
    const int32_t identical = first([&](QFObject* stored) { return stored == key; });
    return identical >= 0 ? identical : first([&](QFObject* stored) { return key->isEqual(stored); });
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
