// Look-ups of a class description over the class and its base classes.

#include "QFFoundation/Objects/QFClassDescription.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFObjectHashTable.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstring>

namespace {

// A linear search that returns the first property whose key equals key; properties must not be
// null.
QFProperty* findPropertyWithKey(QFList* properties, QFString* key)
{
    for (int32_t i = 0; i < properties->getCount(); i++) {
        auto* property = static_cast<QFProperty*>(properties->getObjectAtIndex(i));
        if (key->isEqual(property->getKey()))
            return property;
    }
    return nullptr;
}

// Counts relationship changes anywhere. A description's cache also holds its base classes'
// relationships, so a change in a base class must reach the caches below it; each cache empties
// when it finds the count moved on. Changes only under the registry's lock.
uint64_t gRelationshipGeneration = 0;

// Only attributes with the "@" C type lead to a destination class description in
// getDestinationClassDescriptionForKey.
bool isObjectType(QFAttributeType* type)
{
    return type && type->getCType() && std::strcmp(type->getCType()->getCString(), "@") == 0;
}

} // namespace

// Holds this description first, then each base up to the root. Callers walk it in reverse so the
// root's members come first: chain [C, B, A] yields A's members, then B's, then C's.
std::vector<QFClassDescription*> QFClassDescription::_getChain()
{
    std::vector<QFClassDescription*> chain;
    for (QFClassDescription* d = this; d; d = d->getSuperClassDescription())
        chain.push_back(d);
    return chain;
}

// Built anew on each call and not cached.
QFList* QFClassDescription::getAllRelationships()
{
    QFList* all = QFList::createWithObjects();
    const auto chain = _getChain();
    for (auto d = chain.rbegin(); d != chain.rend(); ++d)
        all->addObjectsFromList((*d)->_relationships);
    return all;
}

QFList* QFClassDescription::getAllRelationshipNames()
{
    QFList* relationships = getAllRelationships();
    QFList* names = QFList::createWithObjects();
    for (int32_t i = 0; i < relationships->getCount(); i++) {
        // Relationships without a key are left out.
        if (QFString* key = static_cast<QFRelationship*>(relationships->getObjectAtIndex(i))->getKey())
            names->addObject(key);
    }
    return names;
}

QFList* QFClassDescription::getAllActionNames()
{
    QFList* all = QFList::createWithObjects();
    const auto chain = _getChain();
    for (auto d = chain.rbegin(); d != chain.rend(); ++d)
        all->addObjectsFromList((*d)->_actionNames);
    return all;
}

// Each class adds its attributes and then its relationships: A's attributes, A's relationships,
// B's attributes, and so on.
QFList* QFClassDescription::getAllProperties()
{
    QFList* all = QFList::createWithObjects();
    const auto chain = _getChain();
    for (auto d = chain.rbegin(); d != chain.rend(); ++d) {
        all->addObjectsFromList((*d)->_attributes);
        all->addObjectsFromList((*d)->_relationships);
    }
    return all;
}

// Built once and kept in _archivedKeys, which _dropStaleLookUps leaves alone. Transient and
// keyless properties are left out.
QFList* QFClassDescription::getArchivedKeys()
{
    QFClassRegistryLock guard;
    if (_archivedKeys)
        return _archivedKeys;
    QFList* keys = QFNew<QFList>();
    const auto chain = _getChain();
    for (auto d = chain.rbegin(); d != chain.rend(); ++d) {
        for (QFList* properties : { (*d)->_attributes, (*d)->_relationships }) {
            for (int32_t i = 0; i < properties->getCount(); i++) {
                auto* property = static_cast<QFProperty*>(properties->getObjectAtIndex(i));
                if (!property->isTransient() && property->getKey())
                    keys->addObject(property->getKey());
            }
        }
    }
    _archivedKeys = keys;
    return keys;
}

// True if any description in the chain has a non-empty instance-variable table.
bool QFClassDescription::hasInstanceVariables()
{
    for (QFClassDescription* d = this; d; d = d->getSuperClassDescription()) {
        if (d->_instanceVariables && d->_instanceVariables->getCount() > 0)
            return true;
    }
    return false;
}

// Searches the nearest class first and compares each stored name without its first character, so a
// stored "_count" matches key "count". Empty stored names are skipped.
const QFInstanceVariable* QFClassDescription::getInstanceVariableForKey(QFString* key)
{
    if (!key)
        return nullptr;
    const char* wanted = key->getCString();
    for (QFClassDescription* d = this; d; d = d->getSuperClassDescription()) {
        if (!d->_instanceVariables)
            continue;
        for (int32_t i = 0; i < d->_instanceVariables->getCount(); i++) {
            auto* entry = static_cast<const QFInstanceVariable*>(d->_instanceVariables->getElementAtIndex(i));
            const char* name = entry->name->getCString();
            if (name[0] && std::strcmp(name + 1, wanted) == 0)
                return entry;
        }
    }
    return nullptr;
}

// Searches this class and then its bases, so a subclass attribute hides a base attribute with the
// same key. Unlike relationships, results are not cached.
QFAttribute* QFClassDescription::getAttributeForKey(QFString* key)
{
    if (!key)
        return nullptr;
    for (QFClassDescription* d = this; d; d = d->getSuperClassDescription()) {
        if (QFProperty* found = findPropertyWithKey(d->_attributes, key))
            return static_cast<QFAttribute*>(found);
    }
    return nullptr;
}

// Found relationships are cached under the key. Misses are not, so a missing key walks the chain
// on every call.
QFRelationship* QFClassDescription::getRelationshipForKey(QFString* key)
{
    if (!key)
        return nullptr;
    QFClassRegistryLock guard;
    _dropStaleLookUps();
    if (QFObject* cached = _relationshipsByKey->getObjectForKey(key))
        return static_cast<QFRelationship*>(cached);
    for (QFClassDescription* d = this; d; d = d->getSuperClassDescription()) {
        if (QFProperty* found = findPropertyWithKey(d->_relationships, key)) {
            _relationshipsByKey->setObjectForKey(found, key->getImmutableString());
            return static_cast<QFRelationship*>(found);
        }
    }
    return nullptr;
}

// Bumping the generation makes every description's caches stale. This description empties its
// caches now, and the others on their next look-up.
void QFClassDescription::clearRelationshipCache()
{
    QFClassRegistryLock guard;
    gRelationshipGeneration++;
    _dropStaleLookUps();
}

// Callers hold the registry lock, since the generation changes only under it.
void QFClassDescription::_dropStaleLookUps()
{
    // Both caches may hold properties of base classes, and key paths those of other classes:
    // any rename or change of members anywhere makes them stale.
    if (_relationshipCacheGeneration == gRelationshipGeneration)
        return;
    if (_relationshipsByKey)
        _relationshipsByKey->removeAllObjects();
    if (_keyPaths)
        _keyPaths->removeAllObjects();
    _relationshipCacheGeneration = gRelationshipGeneration;
}

// An attribute wins when a key names both an attribute and a relationship.
QFProperty* QFClassDescription::getPropertyForKey(QFString* key)
{
    if (QFAttribute* attribute = getAttributeForKey(key))
        return attribute;
    return getRelationshipForKey(key);
}

QFList* QFClassDescription::getPotentialValuesForKey(QFString* key)
{
    QFProperty* property = getPropertyForKey(key);
    return property ? property->getPotentialValues() : nullptr;
}

// Resolved by the destination class name. Gives null when the relationship or its destination name
// is missing.
QFClassDescription* QFClassDescription::getDestinationClassDescription(QFRelationship* relationship)
{
    if (!relationship || !relationship->getDestinationClassname())
        return nullptr;
    return getClassDescriptionWithName(relationship->getDestinationClassname());
}

// Covers only this class's own relationships, not those of its bases. Returns an empty list, never
// null.
QFList* QFClassDescription::getRelationshipsToClassDescription(QFClassDescription* description)
{
    QFList* found = QFList::createWithObjects();
    if (!description || !description->getClassname())
        return found;
    for (int32_t i = 0; i < _relationships->getCount(); i++) {
        auto* relationship = static_cast<QFRelationship*>(_relationships->getObjectAtIndex(i));
        // Names first, so relationships to other, unregistered classes are not looked up (and logged).
        if (description->getClassname()->isEqual(relationship->getDestinationClassname()) &&
            getDestinationClassDescription(relationship) == description)
            found->addObject(relationship);
    }
    return found;
}

QFList* QFClassDescription::getAllRelationshipsToClassDescription(QFClassDescription* description)
{
    QFList* found = QFList::createWithObjects();
    // Root base first, as in the other chain walks.
    const auto chain = _getChain();
    for (auto d = chain.rbegin(); d != chain.rend(); ++d)
        found->addObjectsFromList((*d)->getRelationshipsToClassDescription(description));
    return found;
}

// A relationship takes precedence. Otherwise the key must name an object-typed attribute whose
// type names a class.
QFClassDescription* QFClassDescription::getDestinationClassDescriptionForKey(QFString* key)
{
    if (QFRelationship* relationship = getRelationshipForKey(key))
        return getDestinationClassDescription(relationship);
    QFAttribute* attribute = getAttributeForKey(key);
    QFAttributeType* type = attribute ? attribute->getType() : nullptr;
    if (isObjectType(type) && type->getClassname())
        return getClassDescriptionWithName(type->getClassname());
    return nullptr;
}

// An inverse named by nameToSource in the destination is used first. Otherwise the destination
// must have exactly one relationship back to the source: none or several give null. So do a
// relationship that is its own inverse and a pair where both sides own their destination.
QFRelationship* QFClassDescription::getInverseRelationshipForKey(QFString* key)
{
    QFRelationship* relationship = getRelationshipForKey(key);
    if (!relationship)
        return nullptr;
    // Resolved in the class that declares the key: the other end points back to that class, so
    // a subclass that inherits the key has the same inverse as the class itself.
    QFClassDescription* source = relationship->getOwnerClassDescription();
    if (!source)
        source = this;
    QFClassDescription* destination = source->getDestinationClassDescription(relationship);
    if (!destination)
        return nullptr;
    if (QFString* nameToSource = relationship->getNameToSource()) {
        if (QFRelationship* named = destination->getRelationshipForKey(nameToSource))
            return named;
    }
    // Checks the destination's own relationships only, not those of its bases.
    QFList* back = destination->getRelationshipsToClassDescription(source);
    if (back->getCount() != 1)
        return nullptr;
    auto* inverse = static_cast<QFRelationship*>(back->getObjectAtIndex(0));
    if (inverse == relationship || (relationship->sourceOwnsDestination() && inverse->sourceOwnsDestination()))
        return nullptr;
    return inverse;
}

// The table is created on first use, and an immutable copy of each name is stored once.
void QFClassDescription::addUnhandledActionName(QFString* actionName)
{
    QFAssertOr(actionName, return);
    QFClassRegistryLock guard;
    if (!_unhandledActionNames) {
        _unhandledActionNames = new QFObjectHashTable;
        _unhandledActionNames->initWithCapacityAndIdentity(128, false);
    }
    if (!_unhandledActionNames->containsObject(actionName))
        _unhandledActionNames->addObject(actionName->getImmutableString());
}

// False when no name was ever added.
bool QFClassDescription::isUnhandledActionName(QFString* actionName)
{
    if (!actionName)
        return false;
    QFClassRegistryLock guard;
    return _unhandledActionNames && _unhandledActionNames->containsObject(actionName);
}
