// Key-value coding of the object root: properties read and written by key through the
// accessors a class offers by name, else straight to its declared instance variables.

#include "QFFoundation/Objects/QFObject.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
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

template <class T>
void store(void* bytes, T value)
{
    std::memcpy(bytes, &value, sizeof value);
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
    switch (letter) {
    case 'b':
    case 'c': return entry->size == 1;
    case 's': return entry->size == 2;
    case 'i':
    case 'f': return entry->size == 4;
    case 'd':
    case 'C':
    case 'P':
    case 'S': return entry->size == 8;
    case 'R': return entry->size == 16;
    case '@': return entry->size == static_cast<int32_t>(sizeof(void*));
    default: return false;
    }
}

enum class ValueClass { other, number, value, string };

// Exact class tests: subclasses of these do not convert.
ValueClass valueClassOf(QFObject* object)
{
    QFClassDescription* description = object ? object->getClassDescription() : nullptr;
    QFString* name = description ? description->getClassname() : nullptr;
    if (!name)
        return ValueClass::other;
    const char* text = name->getCString();
    if (std::strcmp(text, "QFNumber") == 0)
        return ValueClass::number;
    if (std::strcmp(text, "QFValue") == 0)
        return ValueClass::value;
    if (std::strcmp(text, "QFString") == 0)
        return ValueClass::string;
    return ValueClass::other;
}

bool isNumericLetter(char letter)
{
    return letter == 'b' || letter == 'c' || letter == 's' || letter == 'i' || letter == 'f' || letter == 'd';
}

// The stored scalar as the number that undo records and reads answer.
QFObject* numberFromSlot(char letter, const void* slot)
{
    switch (letter) {
    case 'b': return QFNumber::createWithBool(load<bool>(slot));
    case 'c': return QFNumber::createWithInt(load<int8_t>(slot));
    case 's': return QFNumber::createWithInt(load<int16_t>(slot));
    case 'i': return QFNumber::createWithInt(load<int32_t>(slot));
    case 'f': return QFNumber::createWithFloat(load<float>(slot));
    default: return QFNumber::createWithDouble(load<double>(slot));
    }
}

void storeNumber(char letter, QFObject* value, void* slot)
{
    switch (letter) {
    case 'b': store<bool>(slot, QFGetBoolFromObject(value)); break;
    case 'c': store<int8_t>(slot, static_cast<int8_t>(QFGetIntFromObject(value))); break;
    case 's': store<int16_t>(slot, static_cast<int16_t>(QFGetIntFromObject(value))); break;
    case 'i': store<int32_t>(slot, QFGetIntFromObject(value)); break;
    case 'f': store<float>(slot, QFGetFloatFromObject(value)); break;
    default: store<double>(slot, QFGetDoubleFromObject(value)); break;
    }
}

void storeStructure(char letter, QFObject* value, void* slot)
{
    switch (letter) {
    case 'C': store(slot, QFGetRangeFromObject(value)); break;
    case 'P': store(slot, QFGetPointFromObject(value)); break;
    case 'S': store(slot, QFGetSizeFromObject(value)); break;
    default: store(slot, QFGetRectFromObject(value)); break;
    }
}

QFObject* boxStructure(char letter, const void* slot)
{
    switch (letter) {
    case 'C': {
        QFRange r = load<QFRange>(slot);
        return QFValue::createWithRange(r.location, r.length);
    }
    case 'P': {
        QFPoint p = load<QFPoint>(slot);
        return QFValue::createWithPoint(p.x, p.y);
    }
    case 'S': {
        QFSize s = load<QFSize>(slot);
        return QFValue::createWithSize(s.width, s.height);
    }
    default: {
        QFRect r = load<QFRect>(slot);
        return QFValue::createWithRect(r.x, r.y, r.width, r.height);
    }
    }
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
    for (int32_t i = 0; i < list->getCount(); i++) {
        QFObject* element = list->getObjectAtIndex(i);
        QFObject* value = element ? element->getValueForKey(key) : nullptr;
        if (!value)
            continue;
        if (value->isKindOfClassOfObject(list)) {
            auto* inner = static_cast<QFList*>(value);
            for (int32_t j = 0; j < inner->getCount(); j++) {
                if (QFObject* object = inner->getObjectAtIndex(j))
                    values->addObjectIfAbsent(object);
            }
        } else {
            values->addObjectIfAbsent(value);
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
            if (letter == '@')
                return load<QFObject*>(slot);
            if (isNumericLetter(letter))
                return numberFromSlot(letter, slot);
            return boxStructure(letter, slot);
        }
    } else if (entry && relationship && entry->size == static_cast<int32_t>(sizeof(void*))) {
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
    Declared declared = declaredFor(this, key);
    // Announced only once the set is sure to happen: an editing context turns the notice into an
    // undo step, which a refused set must not leave behind.
    auto announce = [&] {
        if (notifiesChangesForKey(key))
            willSetValueForKey(value, key);
    };
    const QFInstanceVariable* entry = declared.entry;
    if (entry && declared.attribute) {
        const char letter = letterOf(declared.attribute);
        unsigned char* slot = slotOf(this, entry);
        const ValueClass kind = valueClassOf(value);
        if (!entryHolds(entry, letter)) {
            // Falls through to the failure below.
        } else if (letter == '@') {
            announce();
            QFObject* old = load<QFObject*>(slot);
            if (registersUndoForKey(key))
                registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", old, key, flag);
            QFRetain(value);
            store<QFObject*>(slot, value);
            if (old)
                old->release();
            return;
        } else if (isNumericLetter(letter) && (kind == ValueClass::number || kind == ValueClass::string)) {
            announce();
            if (registersUndoForKey(key))
                registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", numberFromSlot(letter, slot), key, flag);
            storeNumber(letter, value, slot);
            return;
        } else if (!isNumericLetter(letter) && (kind == ValueClass::value || kind == ValueClass::string)) {
            announce();
            // An object that records its own undo records every change it makes, structures too.
            if (registersUndoForKey(key))
                registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", boxStructure(letter, slot), key, flag);
            storeStructure(letter, value, slot);
            return;
        }
    } else if (entry && declared.relationship && entry->size == static_cast<int32_t>(sizeof(void*))) {
        QFRelationship* relationship = declared.relationship;
        QFClassDescription* description = getClassDescription();
        QFRelationship* inverse = flag ? description->getInverseRelationshipForKey(key) : nullptr;
        QFString* inverseKey = inverse ? inverse->getKey() : nullptr;
        unsigned char* slot = slotOf(this, entry);
        QFObject* old = load<QFObject*>(slot);
        if (relationship->isToMany()) {
            auto* list = dynamic_cast<QFList*>(value);
            if (value && !list) {
                QFExceptionRaise(kvcException(), "Cannot set value %@ for key %s directly.", value, key->getCString());
                return;
            }
            announce();
            if (registersUndoForKey(key)) {
                // A copy: the list it replaces may be changed in place later.
                auto* oldList = dynamic_cast<QFList*>(old);
                registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", oldList ? QFList::createWithList(oldList) : old, key, flag);
            }
            QFAssign(*reinterpret_cast<QFObject**>(slot), value);
            if (!inverseKey || !list)
                return;
            keepingAlive(this, list, [&] {
                for (int32_t i = 0; i < list->getCount(); i++) {
                    QFObject* element = list->getObjectAtIndex(i);
                    if (!element)
                        continue;
                    if (inverse->isToMany())
                        element->_addObjectToRelationshipWithKeyDirectly(this, inverseKey, false);
                    else
                        element->_setValueForKeyDirectly(this, inverseKey, false);
                }
            });
            return;
        }
        if (old == value)
            return;
        announce();
        if (registersUndoForKey(key))
            registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", old, key, flag);
        auto store = [&] {
            // Detaching may have changed the slot (an inverse that points back here); read it again.
            QFObject* previous = load<QFObject*>(slot);
            ::store<QFObject*>(slot, value);
            if (relationship->sourceRetainsDestination()) {
                QFRetain(value);
                if (previous)
                    previous->release();
            }
        };
        if (!inverseKey) {
            store();
            return;
        }
        keepingAlive(this, value, [&] {
            if (old) {
                if (inverse->isToMany())
                    old->_removeObjectFromRelationshipWithKeyDirectly(this, inverseKey, false);
                else
                    old->_setValueForKeyDirectly(nullptr, inverseKey, false);
            }
            store();
            if (value) {
                if (inverse->isToMany())
                    value->_addObjectToRelationshipWithKeyDirectly(this, inverseKey, false);
                else
                    value->_setValueForKeyDirectly(this, inverseKey, false);
            }
        });
        return;
    }
    QFString* description = value ? value->getDescription() : QFSTR("NULL");
    QFExceptionRaise(kvcException(), "Cannot set value %s for key %s directly.", description->getCString(), key ? key->getCString() : "");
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
        registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", isNumericLetter(letter) ? numberFromSlot(letter, slot) : boxStructure(letter, slot),
                                 key, false);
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

} // namespace

void QFObject::_addObjectToRelationshipWithKeyDirectly(QFObject* object, QFString* key, bool flag)
{
    // Checked before the announcement: an editing context would record and register an
    // addition that a locked list, a missing list or a null object never makes.
    QFList* list = storedList(this, key);
    if (!list || list->isLocked())
        return;
    QFAssertOr(object, return);
    if (notifiesChangesForKey(key))
        willAddObjectToRelationshipWithKey(object, key);
    _insertIntoRelationship(list, object, key, list->getCount(), flag);
}

void QFObject::_insertObjectIntoRelationshipWithKeyAtIndexDirectly(QFObject* object, QFString* key, int32_t index, bool flag)
{
    QFList* list = storedList(this, key);
    if (!list || list->isLocked())
        return;
    QFAssertOr(object, return);
    QFAssertOr(index >= 0 && index <= list->getCount(), return);
    if (notifiesChangesForKey(key))
        willInsertObjectIntoRelationshipWithKeyAtIndex(object, key, index);
    _insertIntoRelationship(list, object, key, index, flag);
}

void QFObject::_insertIntoRelationship(QFList* list, QFObject* object, QFString* key, int32_t index, bool flag)
{
    if (flag && registersUndoForKey(key))
        registerUndoWithSelector("_removeObjectFromRelationshipWithKeyDirectly", "v@@c", object, key, flag);
    list->insertObjectAtIndex(object, index);
    if (!flag)
        return;
    QFRelationship* inverse = getClassDescription()->getInverseRelationshipForKey(key);
    if (!inverse || !inverse->getKey())
        return;
    keepingAlive(this, object, [&] {
        if (inverse->isToMany())
            object->_addObjectToRelationshipWithKeyDirectly(this, inverse->getKey(), false);
        else
            object->_setValueForKeyDirectly(this, inverse->getKey(), false);
    });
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
    QFRelationship* inverse = flag ? getClassDescription()->getInverseRelationshipForKey(key) : nullptr;
    QFString* inverseKey = inverse ? inverse->getKey() : nullptr;
    auto remove = [&] {
        if (index < list->getCount() && list->getObjectAtIndex(index) == object)
            list->removeObjectAtIndex(index);
        else if (list->containsObject(object))
            list->removeObject(object);
    };
    if (!inverseKey) {
        remove();
        return;
    }
    keepingAlive(this, object, [&] {
        if (inverse->isToMany())
            object->_removeObjectFromRelationshipWithKeyDirectly(this, inverseKey, false);
        else if (object->getValueForKey(inverseKey) == this)
            object->_setValueForKeyDirectly(nullptr, inverseKey, false);
        remove();
    });
}
