// Key-value coding of the object root: properties read and written by key through the
// accessors a class offers by name, else straight to its declared instance variables.

#include "QFFoundation/Objects/QFObject.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFObjectHashTable.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFInstanceVariable.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFKeyValueGetBinding.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFFoundation/Values/QFValueConversion.h"

#include <cstring>
#include <unordered_set>

namespace {

QFString* kvcException()
{
    return QFSTR("QFKeyValueCodingException");
}

// The accessor name: the prefix, the key's first letter in upper case (a to z only), the rest.
QFString* accessorName(const char* prefix, QFString* key)
{
    QFAssertOr(key, return nullptr);
    const char* text = key->getCString();
    if (!text[0])
        return QFString::createWithFormat("%s", prefix);
    char first = text[0];
    if (first >= 'a' && first <= 'z')
        first = static_cast<char>(first - 'a' + 'A');
    return QFString::createWithFormat("%s%c%s", prefix, first, text + 1);
}

// Everything the class description declares for a key.
struct Declared {
    const QFInstanceVariable* entry = nullptr;
    QFAttribute* attribute = nullptr;
    QFRelationship* relationship = nullptr;
};

Declared declaredFor(QFObject* object, QFString* key)
{
    Declared declared;
    QFClassDescription* description = object->getClassDescription();
    if (!description || !key)
        return declared;
    declared.entry = description->getInstanceVariableForKey(key);
    declared.attribute = description->getAttributeForKey(key);
    declared.relationship = description->getRelationshipForKey(key);
    return declared;
}

unsigned char* slotOf(QFObject* object, const QFInstanceVariable* entry)
{
    return reinterpret_cast<unsigned char*>(object) + entry->offset;
}

template <class T>
T load(const void* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The attribute's type letter, or 0 when the attribute has none.
char letterOf(QFAttribute* attribute)
{
    QFAttributeType* type = attribute->getType();
    QFAssertOr(type, return 0); // "attribute->getType()"
    QFString* cType = type->getCType();
    return cType && cType->getLength() == 1 ? cType->getCString()[0] : 0;
}

// The member's bytes match what its letter stands for, so no access reads or writes past it.
bool entryHolds(const QFInstanceVariable* entry, char letter)
{
    return letter && std::strchr("bcsifdCPSR@", letter) && entry->size == QFGetTypeSize(letter);
}

bool holdsObject(const QFInstanceVariable* entry)
{
    return entry->size == static_cast<int32_t>(sizeof(QFObject*));
}

// The key of an instance-variable entry: its name without the leading underscore.
const char* keyOfEntry(const QFInstanceVariable* entry)
{
    const char* name = entry && entry->name ? entry->name->getCString() : "";
    return name[0] ? name + 1 : name;
}

// The text after the last "." and the text before it; false for a path without ".".
bool splitLastKey(QFString* path, QFString** head, QFString** last)
{
    const char* text = path->getCString();
    const char* dot = std::strrchr(text, '.');
    if (!dot)
        return false;
    *head = QFString::createWithBytesAndLength(text, static_cast<int32_t>(dot - text));
    *last = QFString::createWithCString(dot + 1);
    return true;
}

// Runs the call on a target kept alive for its length: inverse maintenance may drop the last
// reference to an object while the operation still works on it.
template <class Body>
void keepingAlive(QFObject* a, QFObject* b, Body&& body)
{
    QFScopedRelease<QFObject> keepA(QFRetain(a));
    QFScopedRelease<QFObject> keepB(QFRetain(b));
    body();
}

// Calls a "v@" accessor by name; false when it raised (no such accessor, or it failed).
bool invokeAccessor(QFObject* target, QFString* name, QFObject* value)
{
    bool done = false;
    QFGuard([&] {
        QFScopedRelease<QFMethodInvocation> invocation(QFMethodInvocation::newWithTarget(target, name->getCString(), "v@", value));
        invocation->invoke();
        done = true;
    },
            [](QFException*) {});
    return done;
}

} // namespace

// Accessor names

QFString* QFObject::getSetterNameForKey(QFString* key)
{
    return accessorName("set", key);
}

QFString* QFObject::getGetterNameForKey(QFString* key)
{
    return accessorName("get", key);
}

QFList* QFObject::getGetterNamesForKey(QFString* key)
{
    QFAssertOr(key, return nullptr);
    return QFList::createWithObjects(accessorName("get", key), accessorName("is", key), key);
}

QFString* QFObject::getAdderNameForKey(QFString* key)
{
    return accessorName("addTo", key);
}

QFString* QFObject::getRemoverNameForKey(QFString* key)
{
    return accessorName("removeFrom", key);
}

QFString* QFObject::getPrivateSetterNameForKey(QFString* key)
{
    QFString* setter = getSetterNameForKey(key);
    return setter ? QFString::createWithFormat("_%s", setter->getCString()) : nullptr;
}

QFString* QFObject::getPrivateGetterNameForKey(QFString* key)
{
    QFString* getter = getGetterNameForKey(key);
    return getter ? QFString::createWithFormat("_%s", getter->getCString()) : nullptr;
}

// Policy

bool QFObject::supportsDirectAccessForKey(QFString*)
{
    return supportsDirectAccess();
}

bool QFObject::supportsDirectAccess()
{
    QFClassDescription* description = getClassDescription();
    return description && description->hasInstanceVariables();
}

bool QFObject::notifiesChangesForKey(QFString*)
{
    return notifiesChanges();
}

bool QFObject::notifiesChanges()
{
    return true;
}

bool QFObject::registersUndoForKey(QFString*)
{
    return registersUndo();
}

bool QFObject::registersUndo()
{
    return false;
}

bool QFObject::supportsAutomaticCoding()
{
    return supportsDirectAccess();
}

// Reading

QFObject* QFObject::getValueForKey(QFString* key)
{
    if (!key)
        return nullptr;
    QFClassDescription* description = getClassDescription();
    if (description) {
        if (QFKeyValueGetBinding* binding = description->getGetBindingForKey(key))
            return binding->getValueOfObject(this);
    }
    QFList* names = getGetterNamesForKey(key);
    for (int32_t i = 0; names && i < names->getCount(); i++) {
        const char* name = static_cast<QFString*>(names->getObjectAtIndex(i))->getCString();
        bool done = false;
        QFObject* value = nullptr;
        QFGuard([&] {
            QFScopedRelease<QFMethodInvocation> invocation(QFMethodInvocation::newWithTarget(this, name, "@", nullptr));
            value = reinterpret_cast<QFObject*>(invocation->invoke());
            done = true;
        },
                [](QFException*) {});
        if (done) {
            if (description)
                description->setGetBindingForKey(QFMethodInvocationKeyValueGetBinding::createWithGetterName(name), key);
            return value;
        }
    }
    bool done = false;
    QFObject* value = nullptr;
    QFGuard([&] {
        if (supportsDirectAccessForKey(key)) {
            value = _getValueForKeyDirectly(key);
            done = true;
        }
    },
            [](QFException*) {});
    if (!done)
        return nullptr;
    Declared declared = declaredFor(this, key);
    if (description && declared.entry)
        description->setGetBindingForKey(
            QFDirectAccessKeyValueGetBinding::createWithInstanceVariable(*declared.entry, declared.attribute, declared.relationship), key);
    return value;
}

QFObject* QFObject::getValueForKeyPath(QFString* path)
{
    if (!path)
        return nullptr;
    if (!path->containsCharacter('.'))
        return getValueForKey(path);
    QFList* keys = path->getComponentsSeparatedByString(QFSTR("."));
    QFObject* value = this;
    for (int32_t i = 0; i < keys->getCount() && value; i++) {
        auto* key = static_cast<QFString*>(keys->getObjectAtIndex(i));
        if (auto* list = dynamic_cast<QFList*>(value))
            value = getValuesForKeyFromList(key, list);
        else
            value = value->getValueForKey(key);
    }
    return value;
}

QFObject* QFObject::getValuesForKeyFromList(QFString* key, QFList* list)
{
    if (!key || !list)
        return nullptr;
    if (std::strcmp(key->getCString(), "count") == 0)
        return QFNumber::createWithInt(list->getCount());
    QFList* values = QFList::createWithObjects();
    // Equal values are found by their hash, so a list of thousands is not scanned per element.
    QFScopedRelease<QFObjectHashTable> seen(new QFObjectHashTable);
    seen->initWithCapacityAndIdentity(0, false);
    seen->disableRetaining(); // the values list holds them
    auto collect = [&](QFObject* value) {
        if (seen->containsObject(value))
            return;
        seen->addObject(value);
        values->addObject(value);
    };
    for (int32_t i = 0; i < list->getCount(); i++) {
        QFObject* element = list->getObjectAtIndex(i);
        QFObject* value = element ? element->getValueForKey(key) : nullptr;
        if (!value)
            continue;
        if (value->isKindOfClassOfObject(list)) {
            auto* inner = static_cast<QFList*>(value);
            for (int32_t j = 0; j < inner->getCount(); j++) {
                if (QFObject* object = inner->getObjectAtIndex(j))
                    collect(object);
            }
        } else {
            collect(value);
        }
    }
    return values->getCount() > 0 ? values : nullptr;
}

QFDictionary* QFObject::getValuesForKeys(QFList* keys)
{
    QFAssertOr(keys, return nullptr);
    QFDictionary* values = QFNew<QFDictionary>();
    values->autorelease();
    for (int32_t i = 0; i < keys->getCount(); i++) {
        QFObject* key = keys->getObjectAtIndex(i);
        if (QFObject* value = getValueForKey(dynamic_cast<QFString*>(key)))
            values->setObjectForKey(value, key);
    }
    return values;
}

QFObject* QFObject::_getValueForKeyDirectly(QFString* key)
{
    Declared declared = declaredFor(this, key);
    if (!declared.entry || (!declared.attribute && !declared.relationship)) {
        QFExceptionRaise(kvcException(), "Cannot get stored value for key %s directly", key ? key->getCString() : "");
        return nullptr;
    }
    return _getStoredValueAsObject(declared.entry, declared.attribute, declared.relationship);
}

QFObject* QFObject::_getValueForKeyPathDirectly(QFString* path)
{
    QFString* head = nullptr;
    QFString* last = nullptr;
    if (!path || !splitLastKey(path, &head, &last))
        return _getValueForKeyDirectly(path);
    QFObject* value = getValueForKeyPath(head);
    if (!value)
        return nullptr;
    if (auto* list = dynamic_cast<QFList*>(value))
        return getValuesForKeyFromList(last, list);
    return value->getValueForKey(last);
}

QFObject* QFObject::_getStoredValueAsObject(const QFInstanceVariable* entry, QFAttribute* attribute, QFRelationship* relationship)
{
    if (entry && attribute) {
        const char letter = letterOf(attribute);
        if (entryHolds(entry, letter)) {
            const unsigned char* slot = slotOf(this, entry);
            return letter == '@' ? load<QFObject*>(slot) : QFCreateObjectForTypeLetter(letter, slot);
        }
    } else if (entry && relationship && holdsObject(entry)) {
        return load<QFObject*>(slotOf(this, entry));
    }
    QFExceptionRaise(kvcException(), "Cannot get stored value for key %s directly", keyOfEntry(entry));
    return nullptr;
}

void* QFObject::getStoredValuePointerForKey(QFString* key)
{
    return _getStoredValuePointerForKeyDirectly(key);
}

void* QFObject::_getStoredValuePointerForKeyDirectly(QFString* key)
{
    Declared declared = declaredFor(this, key);
    if (!declared.entry) {
        QFExceptionRaise(kvcException(), "Cannot get stored value for key %s directly", key ? key->getCString() : "");
        return nullptr;
    }
    return slotOf(this, declared.entry);
}

// Writing

namespace {

void refuseValue(QFObject* value, QFString* key)
{
    QFString* description = value ? value->getDescription() : QFSTR("NULL");
    QFExceptionRaise(kvcException(), "Cannot set value %s for key %s directly.", description->getCString(), key ? key->getCString() : "");
}

// Announced only once the set is sure to happen: an editing context turns the notice into an
// undo step, which a refused set must not leave behind.
void announceSet(QFObject* object, QFObject* value, QFString* key)
{
    if (object->notifiesChangesForKey(key))
        object->willSetValueForKey(value, key);
}

// Attributes

void setObjectAttribute(QFObject* object, unsigned char* slot, QFObject* value, QFString* key, bool flag)
{
    announceSet(object, value, key);
    QFObject* old = load<QFObject*>(slot);
    if (object->registersUndoForKey(key))
        object->registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", old, key, flag);
    QFRetain(value);
    std::memcpy(slot, &value, sizeof value);
    if (old)
        old->release();
}

// A plain value is converted before anything is announced, so a value the member cannot take
// leaves neither a notice nor an undo step behind. False for a value of another class.
bool setScalarAttribute(QFObject* object, char letter, unsigned char* slot, int32_t size, QFObject* value, QFString* key, bool flag)
{
    alignas(8) unsigned char converted[16];
    if (!QFConvertObjectToTypeLetter(letter, value, converted))
        return false;
    announceSet(object, value, key);
    // An object that records its own undo records every change it makes, structures too.
    if (object->registersUndoForKey(key))
        object->registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", QFCreateObjectForTypeLetter(letter, slot), key, flag);
    std::memcpy(slot, converted, static_cast<size_t>(size));
    return true;
}

bool setAttribute(QFObject* object, const Declared& declared, QFObject* value, QFString* key, bool flag)
{
    const char letter = letterOf(declared.attribute);
    if (!entryHolds(declared.entry, letter))
        return false;
    unsigned char* slot = slotOf(object, declared.entry);
    if (letter != '@')
        return setScalarAttribute(object, letter, slot, declared.entry->size, value, key, flag);
    setObjectAttribute(object, slot, value, key, flag);
    return true;
}

// Inverse relationships

// The relationship of the other end that a write through the key keeps in step.
struct Inverse {
    QFRelationship* relationship = nullptr;
    QFString* key = nullptr; // null: nothing to keep in step
};

Inverse inverseFor(QFObject* object, QFString* key, bool flag)
{
    QFRelationship* inverse = flag ? object->getClassDescription()->getInverseRelationshipForKey(key) : nullptr;
    QFString* inverseKey = inverse ? inverse->getKey() : nullptr;
    return inverseKey ? Inverse { inverse, inverseKey } : Inverse {};
}

// Whether the other end can hold the inverse: it is of the class that declares it (or of a
// subclass), and a to-many inverse has its list. Asked before anything is stored, so that a
// write the other end would refuse changes nothing.
bool takesInverse(QFObject* other, const Inverse& inverse)
{
    QFClassDescription* declaring = inverse.relationship->getOwnerClassDescription();
    if (declaring && declaring->getClassname() && !other->isKindOfClassWithName(declaring->getClassname()))
        return false;
    const Declared declared = declaredFor(other, inverse.key);
    if (!declared.entry || !declared.relationship || !holdsObject(declared.entry))
        return false;
    return !inverse.relationship->isToMany() || dynamic_cast<QFList*>(load<QFObject*>(slotOf(other, declared.entry)));
}

bool allTakeInverse(QFList* list, const Inverse& inverse)
{
    for (int32_t i = 0; i < list->getCount(); i++) {
        QFObject* element = list->getObjectAtIndex(i);
        if (element && !takesInverse(element, inverse))
            return false;
    }
    return true;
}

// The other end's side of a change, made without undo or inverse of its own: the write that
// calls these records the step. Announced all the same, so an editing context sees the change.
void attachInverse(QFObject* object, QFObject* other, const Inverse& inverse)
{
    if (inverse.relationship->isToMany())
        other->_addObjectToRelationshipWithKeyDirectly(object, inverse.key, false);
    else
        other->_setValueForKeyDirectly(object, inverse.key, false);
}

// A to-one inverse that points elsewhere is left as it is.
void detachInverse(QFObject* object, QFObject* other, const Inverse& inverse)
{
    if (inverse.relationship->isToMany())
        other->_removeObjectFromRelationshipWithKeyDirectly(object, inverse.key, false);
    else if (other->_getValueForKeyDirectly(inverse.key) == object)
        other->_setValueForKeyDirectly(nullptr, inverse.key, false);
}

bool holdsInverse(QFObject* object, QFObject* other, const Inverse& inverse)
{
    QFObject* stored = other->_getValueForKeyDirectly(inverse.key);
    if (!inverse.relationship->isToMany())
        return stored == object;
    auto* list = dynamic_cast<QFList*>(stored);
    return list && list->containsObjectIdenticalTo(object);
}

// Relationships

// Stores a to-one destination. Detaching may have changed the slot (an inverse that points back
// here), so it is read again.
void storeDestination(unsigned char* slot, QFObject* value, bool retains)
{
    QFObject* previous = load<QFObject*>(slot);
    std::memcpy(slot, &value, sizeof value);
    if (!retains)
        return;
    QFRetain(value);
    if (previous)
        previous->release();
}

void setToOneRelationship(QFObject* object, const Declared& declared, QFObject* value, QFString* key, bool flag)
{
    unsigned char* slot = slotOf(object, declared.entry);
    QFObject* old = load<QFObject*>(slot);
    if (old == value)
        return;
    const Inverse inverse = inverseFor(object, key, flag);
    if (inverse.key && value && !takesInverse(value, inverse)) {
        refuseValue(value, key);
        return;
    }
    announceSet(object, value, key);
    if (object->registersUndoForKey(key))
        object->registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", old, key, flag);
    const bool retains = declared.relationship->sourceRetainsDestination();
    if (!inverse.key) {
        storeDestination(slot, value, retains);
        return;
    }
    keepingAlive(object, value, [&] {
        if (old && takesInverse(old, inverse))
            detachInverse(object, old, inverse);
        storeDestination(slot, value, retains);
        if (value)
            attachInverse(object, value, inverse);
    });
}

// After a whole list was replaced: the elements it dropped lose their back reference, the new
// ones get theirs, and an element that already has one is not given a second.
void replaceInverses(QFObject* object, QFList* dropped, QFList* list, const Inverse& inverse)
{
    std::unordered_set<QFObject*> kept;
    for (int32_t i = 0; list && i < list->getCount(); i++)
        kept.insert(list->getObjectAtIndex(i));
    std::unordered_set<QFObject*> detached;
    for (int32_t i = 0; dropped && i < dropped->getCount(); i++) {
        QFObject* element = dropped->getObjectAtIndex(i);
        if (element && !kept.contains(element) && detached.insert(element).second && takesInverse(element, inverse))
            detachInverse(object, element, inverse);
    }
    for (int32_t i = 0; list && i < list->getCount(); i++) {
        QFObject* element = list->getObjectAtIndex(i);
        if (element && !holdsInverse(object, element, inverse))
            attachInverse(object, element, inverse);
    }
}

void setToManyRelationship(QFObject* object, const Declared& declared, QFObject* value, QFString* key, bool flag)
{
    auto* list = dynamic_cast<QFList*>(value);
    const Inverse inverse = inverseFor(object, key, flag);
    if ((value && !list) || (inverse.key && list && !allTakeInverse(list, inverse))) {
        refuseValue(value, key);
        return;
    }
    announceSet(object, value, key);
    auto** slot = reinterpret_cast<QFObject**>(slotOf(object, declared.entry));
    QFObject* old = *slot;
    if (object->registersUndoForKey(key)) {
        // A copy: the list it replaces may be changed in place later.
        auto* oldList = dynamic_cast<QFList*>(old);
        object->registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", oldList ? QFList::createWithList(oldList) : old, key, flag);
    }
    // The old list may hold the last reference to the elements it drops.
    QFScopedRelease<QFObject> keepOld(QFRetain(old));
    QFAssign(*slot, value);
    if (inverse.key)
        keepingAlive(object, list, [&] { replaceInverses(object, dynamic_cast<QFList*>(old), list, inverse); });
}

} // namespace

void QFObject::setValueForKey(QFObject* value, QFString* key)
{
    QFAssertOr(key, return);
    if (invokeAccessor(this, getSetterNameForKey(key), value))
        return;
    bool failed = false;
    QFGuard([&] {
        if (supportsDirectAccessForKey(key))
            _setValueForKeyDirectly(value, key, true);
    },
            [&](QFException*) { failed = true; });
    if (failed)
        QFLog("QFObject::setValueForKey(): Cannot set value for key %s of %s", key->getCString(), getDescription()->getCString());
}

void QFObject::setValueForKeyPath(QFObject* value, QFString* path)
{
    QFAssertOr(path, return);
    QFString* head = nullptr;
    QFString* last = nullptr;
    if (!splitLastKey(path, &head, &last)) {
        setValueForKey(value, path);
        return;
    }
    if (QFObject* target = getValueForKeyPath(head))
        target->setValueForKey(value, last);
}

void QFObject::setValuesForKeysWithDictionary(QFDictionary* values)
{
    QFAssertOr(values, return);
    // Copies, so setters that change the dictionary do not disturb the walk.
    QFList* keys = QFList::createWithList(values->getKeys());
    QFList* objects = QFList::createWithList(values->getObjects());
    for (int32_t i = 0; i < keys->getCount() && i < objects->getCount(); i++)
        setValueForKey(objects->getObjectAtIndex(i), dynamic_cast<QFString*>(keys->getObjectAtIndex(i)));
}

void QFObject::_setValueForKeyDirectly(QFObject* value, QFString* key, bool flag)
{
    const Declared declared = declaredFor(this, key);
    if (declared.entry && declared.attribute) {
        if (setAttribute(this, declared, value, key, flag))
            return;
    } else if (declared.entry && declared.relationship && holdsObject(declared.entry)) {
        if (declared.relationship->isToMany())
            setToManyRelationship(this, declared, value, key, flag);
        else
            setToOneRelationship(this, declared, value, key, flag);
        return;
    }
    refuseValue(value, key);
}

void QFObject::setScalarForKey(const void* value, const char* type, QFString* key)
{
    _setScalarForKeyDirectly(value, type, key);
}

void QFObject::_setScalarForKeyDirectly(const void* value, const char* type, QFString* key)
{
    QFAssertOr(value, return);
    Declared declared = declaredFor(this, key);
    const char* keyText = key ? key->getCString() : "";
    if (!declared.entry || !declared.attribute) {
        QFExceptionRaise(kvcException(), "Cannot get stored value for key %s directly", keyText);
        return;
    }
    QFAttributeType* attributeType = declared.attribute->getType();
    QFAssertOr(attributeType, return); // "attribute->getType()"
    QFString* cType = attributeType->getCType();
    const char letter = letterOf(declared.attribute);
    // An object needs its retain, so only plain values are copied.
    if (!type || !cType || std::strcmp(type, cType->getCString()) != 0 || letter == '@' || !entryHolds(declared.entry, letter)) {
        QFExceptionRaise(kvcException(), "Cannot set scalar for key %s directly. Type mismatch.", keyText);
        return;
    }
    unsigned char* slot = slotOf(this, declared.entry);
    if (notifiesChangesForKey(key))
        willChangeValueForKeyFromValue(key, nullptr);
    // The old value in the form _setValueForKeyDirectly takes back: a number for every numeric
    // letter ('c' and 's' included), a value for the structures.
    if (registersUndoForKey(key))
        registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", QFCreateObjectForTypeLetter(letter, slot), key, false);
    std::memcpy(slot, value, static_cast<size_t>(declared.entry->size));
}

// To-many relationships

void QFObject::addObjectToRelationshipWithKey(QFObject* object, QFString* key)
{
    QFAssertOr(key, return);
    if (invokeAccessor(this, getAdderNameForKey(key), object) || !supportsDirectAccessForKey(key))
        return;
    QFGuard([&] { _addObjectToRelationshipWithKeyDirectly(object, key, true); },
            [&](QFException*) { QFLog("Cannot add object to relationship with key %s", key->getCString()); });
}

void QFObject::insertObjectIntoRelationshipWithKeyAtIndex(QFObject* object, QFString* key, int32_t index)
{
    QFAssertOr(key, return);
    if (!supportsDirectAccessForKey(key))
        return;
    QFGuard([&] { _insertObjectIntoRelationshipWithKeyAtIndexDirectly(object, key, index, true); },
            [&](QFException*) { QFLog("Cannot insert object to relationship with key %s at index:%d", key->getCString(), index); });
}

void QFObject::removeObjectFromRelationshipWithKey(QFObject* object, QFString* key)
{
    QFAssertOr(key, return);
    if (invokeAccessor(this, getRemoverNameForKey(key), object))
        return;
    QFGuard([&] { _removeObjectFromRelationshipWithKeyDirectly(object, key, true); },
            [&](QFException*) { QFLog("Cannot remove object from relationship with key %s", key->getCString()); });
}

namespace {

// The list a to-many key stores; raises for a key without one.
QFList* storedList(QFObject* object, QFString* key)
{
    QFObject* value = object->_getValueForKeyDirectly(key);
    auto* list = dynamic_cast<QFList*>(value);
    QFAssertOr(list, return nullptr); // list->isKindOfClassWithName("QFList")
    return list;
}

// An object whose class cannot hold the inverse is refused before the change is announced.
bool acceptsElement(QFObject* element, QFString* key, const Inverse& inverse)
{
    if (!inverse.key || takesInverse(element, inverse))
        return true;
    QFExceptionRaise(kvcException(), "Cannot add %s to relationship with key %s directly.", element->getDescription()->getCString(),
                     key->getCString());
    return false;
}

// The insertion shared by additions and insertions, after the list's checks and the one
// announcement of the change: an addition is not announced again as an insertion.
void insertIntoRelationship(QFObject* object, QFList* list, QFObject* element, QFString* key, int32_t index, bool flag, const Inverse& inverse)
{
    if (flag && object->registersUndoForKey(key))
        object->registerUndoWithSelector("_removeObjectFromRelationshipWithKeyDirectly", "v@@c", element, key, flag);
    list->insertObjectAtIndex(element, index);
    if (inverse.key)
        keepingAlive(object, element, [&] { attachInverse(object, element, inverse); });
}

void removeFromList(QFList* list, QFObject* element, int32_t index)
{
    if (index < list->getCount() && list->getObjectAtIndex(index) == element)
        list->removeObjectAtIndex(index);
    else if (list->containsObject(element))
        list->removeObject(element);
}

} // namespace

void QFObject::_addObjectToRelationshipWithKeyDirectly(QFObject* object, QFString* key, bool flag)
{
    // Checked before the announcement: an editing context would record and register an
    // addition that a locked list, a missing list, a null object or a refusing one never makes.
    QFList* list = storedList(this, key);
    if (!list || list->isLocked())
        return;
    QFAssertOr(object, return);
    const Inverse inverse = inverseFor(this, key, flag);
    if (!acceptsElement(object, key, inverse))
        return;
    if (notifiesChangesForKey(key))
        willAddObjectToRelationshipWithKey(object, key);
    insertIntoRelationship(this, list, object, key, list->getCount(), flag, inverse);
}

void QFObject::_insertObjectIntoRelationshipWithKeyAtIndexDirectly(QFObject* object, QFString* key, int32_t index, bool flag)
{
    QFList* list = storedList(this, key);
    if (!list || list->isLocked())
        return;
    QFAssertOr(object, return);
    QFAssertOr(index >= 0 && index <= list->getCount(), return);
    const Inverse inverse = inverseFor(this, key, flag);
    if (!acceptsElement(object, key, inverse))
        return;
    if (notifiesChangesForKey(key))
        willInsertObjectIntoRelationshipWithKeyAtIndex(object, key, index);
    insertIntoRelationship(this, list, object, key, index, flag, inverse);
}

void QFObject::_removeObjectFromRelationshipWithKeyDirectly(QFObject* object, QFString* key, bool flag)
{
    QFList* list = storedList(this, key);
    if (!list || list->isLocked())
        return;
    // Removing what the list does not hold changes nothing: announced, it would unregister an
    // object that is owned elsewhere, and its undo step could not be performed.
    const int32_t index = object ? list->getIndexOfObject(object) : -1;
    if (index < 0)
        return;
    if (notifiesChangesForKey(key))
        willRemoveObjectFromRelationshipWithKey(object, key);
    if (flag && registersUndoForKey(key))
        registerUndoWithSelector("_insertObjectIntoRelationshipWithKeyAtIndexDirectly", "v@@ic", object, key, index, flag);
    const Inverse inverse = inverseFor(this, key, flag);
    // An object stored without its inverse (decoded, say) has no back reference to take away.
    if (!inverse.key || !takesInverse(object, inverse)) {
        removeFromList(list, object, index);
        return;
    }
    keepingAlive(this, object, [&] {
        detachInverse(this, object, inverse);
        removeFromList(list, object, index);
    });
}
