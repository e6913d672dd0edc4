// Key paths: keys joined by ".", followed through relationships. Display groups and
// associations bind controls to them; undo steps are named after them.

#include "QFFoundation/Objects/QFClassDescription.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstring>
#include <string>

namespace {

bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

char toUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "startTime" gives "Start Time"; a run of capitals stays together ("URLString").
QFString* createDisplayNameForKey(const char* key, size_t length)
{
    std::string words;
    // Twice the length covers the worst case of a space before every character.
    words.reserve(length * 2);
    for (size_t i = 0; i < length; i++) {
        const char c = key[i];
        if (i == 0) {
            words += toUpper(c);
            continue;
        }
        // A space goes only where a capital follows a non-capital, so digits and underscores are
        // copied unchanged with no space added.
        if (isUpper(c) && !isUpper(key[i - 1]))
            words += ' ';
        words += c;
    }
    return QFString::createWithBytesAndLength(words.data(), static_cast<int32_t>(words.size()));
}

QFString* createStringWithBytes(const char* bytes, size_t length)
{
    return QFString::createWithBytesAndLength(bytes, static_cast<int32_t>(length));
}

} // namespace

// Walks the keys in order. A relationship is appended and the walk moves into its destination
// description. An attribute is appended and ends the walk, so any later keys are ignored. For
// "owner.name.size", with owner a relationship and name an attribute, the result is [owner, name].
// A key that is neither raises, naming the key and the class description where the walk failed.
QFList* QFClassDescription::_buildPropertiesForKeyPath(QFString* path)
{
    QFList* keys = path->getComponentsSeparatedByString(QFSTR("."));
    QFList* properties = QFList::createWithObjects();
    QFClassDescription* current = this;
    QFString* currentName = _classname;
    for (int32_t i = 0; i < keys->getCount(); i++) {
        auto* key = static_cast<QFString*>(keys->getObjectAtIndex(i));
        if (QFAttribute* attribute = current ? current->getAttributeForKey(key) : nullptr) {
            properties->addObject(attribute);
            break;
        }
        // current becomes null when a destination class is not registered, and the next key then
        // fails here with the destination's class name in the message.
        QFRelationship* relationship = current ? current->getRelationshipForKey(key) : nullptr;
        if (!relationship) {
            QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "initWithClassDescriptionAndPath: failed for key:%s in classdescription:%s",
                             key->getCString(), currentName ? currentName->getCString() : "");
            // Reached if the raise returns, as raise does when no fitting handler frame is open.
            return nullptr;
        }
        properties->addObject(relationship);
        currentName = relationship->getDestinationClassname();
        current = current->getDestinationClassDescription(relationship);
    }
    return properties;
}

// Results are cached per description under the registry lock. Failed paths are not cached, so they
// raise again on each call.
QFList* QFClassDescription::getPropertiesForKeyPath(QFString* path)
{
    QFAssertOr(path, return nullptr);
    QFClassRegistryLock guard;
    _dropStaleLookUps();
    if (QFObject* cached = _keyPaths->getObjectForKey(path))
        return static_cast<QFList*>(cached);
    QFList* properties = _buildPropertiesForKeyPath(path);
    if (properties)
        _keyPaths->setObjectForKey(properties, path->getImmutableString());
    return properties;
}

bool QFClassDescription::isAttributeKeyPath(QFString* path)
{
    return dynamic_cast<QFAttribute*>(getLastPropertyForKeyPath(path)) != nullptr;
}

bool QFClassDescription::containsRelationshipInKeyPath(QFString* path)
{
    QFList* properties = getPropertiesForKeyPath(path);
    for (int32_t i = 0; properties && i < properties->getCount(); i++) {
        if (dynamic_cast<QFRelationship*>(properties->getObjectAtIndex(i)))
            return true;
    }
    return false;
}

bool QFClassDescription::containsToManyRelationshipInKeyPath(QFString* path)
{
    QFList* properties = getPropertiesForKeyPath(path);
    for (int32_t i = 0; properties && i < properties->getCount(); i++) {
        auto* relationship = dynamic_cast<QFRelationship*>(properties->getObjectAtIndex(i));
        if (relationship && relationship->isToMany())
            return true;
    }
    return false;
}

QFProperty* QFClassDescription::getLastPropertyForKeyPath(QFString* path)
{
    QFList* properties = getPropertiesForKeyPath(path);
    return properties && properties->getCount() > 0 ? static_cast<QFProperty*>(properties->getLastObject()) : nullptr;
}

// Returns the path up to and including the first relationship whose to-many flag equals toMany.
// For "a.b.c" with a to-one and b to-many, true gives "a.b" and false gives "a". Gives null if no
// relationship matches.
QFString* QFClassDescription::getKeyPathToRelationship(QFString* path, bool toMany)
{
    QFList* properties = getPropertiesForKeyPath(path);
    QFList* keys = QFList::createWithObjects();
    for (int32_t i = 0; properties && i < properties->getCount(); i++) {
        auto* property = static_cast<QFProperty*>(properties->getObjectAtIndex(i));
        keys->addObject(property->getKey());
        auto* relationship = dynamic_cast<QFRelationship*>(property);
        if (relationship && relationship->isToMany() == toMany)
            return QFString::createByJoiningComponents(keys, QFSTR("."));
    }
    return nullptr;
}

QFClassDescription* QFClassDescription::getDestinationClassDescriptionForKeyPath(QFString* path)
{
    QFAssertOr(path, return nullptr);
    // Unlike the single-key case, an attribute here needs only a class name in its type, not the
    // "@" C type.
    if (!path->containsCharacter('.'))
        return getDestinationClassDescriptionForKey(path);
    QFProperty* last = getLastPropertyForKeyPath(path);
    if (auto* relationship = dynamic_cast<QFRelationship*>(last))
        return relationship->getDestinationClassDescription();
    auto* attribute = dynamic_cast<QFAttribute*>(last);
    QFAttributeType* type = attribute ? attribute->getType() : nullptr;
    return type && type->getClassname() ? getClassDescriptionWithName(type->getClassname()) : nullptr;
}

// Skips the prefix and one separator, so "owner.name" with prefix "owner" gives "name". A prefix
// as long as the path or longer gives null.
QFString* QFClassDescription::getKeyPathRemainder(QFString* path, QFString* prefix)
{
    if (!path || !prefix || !path->hasPrefix(prefix) || path->getLength() <= prefix->getLength())
        return nullptr;
    return path->getSubstringFromIndex(prefix->getLength() + 1);
}

// Follows the relationships named before the last dot and makes a display name from the last key
// only, so "owner.startTime" gives "Start Time". If a key before a dot is not a relationship, the
// text from that key on is returned unchanged.
QFString* QFClassDescription::getDisplayNameForKeyPath(QFString* path)
{
    QFAssertOr(path, return nullptr);
    const char* text = path->getCString();
    QFClassDescription* current = this;
    for (const char* dot = std::strchr(text, '.'); dot; dot = std::strchr(text, '.')) {
        // A new key string is made on each pass and released when the pass ends.
        QFScopedRelease<QFString> key(QFNew<QFString>());
        key->setCStringWithLength(text, static_cast<int32_t>(dot - text));
        QFRelationship* relationship = current ? current->getRelationshipForKey(key.get()) : nullptr;
        if (!relationship)
            return createStringWithBytes(text, std::strlen(text));
        current = current->getDestinationClassDescription(relationship);
        text = dot + 1;
    }
    return createDisplayNameForKey(text, std::strlen(text));
}
