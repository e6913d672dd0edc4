/*
 * Keeps the process-wide registry of file types and the data each type carries. Registering a type
 * removes any equal one and appends the new one. A change to the registry, or to a registered
 * type's name, extensions or codes, drops the three look-up dictionaries; the next look-up
 * rebuilds them under the same recursive lock, with later types overwriting earlier keys. Look-ups
 * by extension try the exact key and then a case-insensitive scan. Unmatched paths and strings get
 * a fresh autoreleased unnamed type titled with the localized "Unknown". Equality mixes names and
 * extensions, so the hash is one constant.
 */
#include "QFFoundation/Files/QFFileType.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <mutex>

namespace {

// The registered types and the three look-up tables built from them on first use. The tables
// are dropped together whenever the registry or a registered type changes; a later type
// replaces an earlier one under the same key. Immortal: types are asked for until the end.
struct Registry {
    // Recursive: the thread that holds the lock may take it again.
    std::recursive_mutex mutex;
    QFList* types = nullptr;
    // Null until the first look-up; buildTables treats this field alone as the sign that the
    // tables exist.
    QFDictionary* byExtension = nullptr;
    QFDictionary* byHFSType = nullptr;
    QFDictionary* byName = nullptr;
};

Registry& registry()
{
    // A function-local static, made on the first call; the language makes that first
    // initialization thread-safe.
    static Registry* shared = new Registry;
    return *shared;
}

QFList* registeredTypes(Registry& shared)
{
    if (!shared.types)
        shared.types = QFNew<QFList>();
    return shared.types;
}

void dropTables(Registry& shared)
{
    QFRelease(shared.byExtension);
    QFRelease(shared.byHFSType);
    QFRelease(shared.byName);
}

void buildTables(Registry& shared)
{
    // The tables exist already: nothing to rebuild.
    if (shared.byExtension)
        return;
    QFDictionary* byExtension = QFNew<QFDictionary>();
    QFDictionary* byHFSType = QFNew<QFDictionary>();
    QFDictionary* byName = QFNew<QFDictionary>();
    QFList* types = registeredTypes(shared);
    // Types are walked in registration order, so for a shared key the later type's setObjectForKey
    // wins; e.g. when two types claim "txt", the second one stays in byExtension.
    for (int32_t i = 0; i < types->getCount(); i++) {
        auto* type = static_cast<QFFileType*>(types->getObjectAtIndex(i));
        // Unnamed types are reachable only through their extensions and codes.
        if (type->getName())
            byName->setObjectForKey(type, type->getName());
        QFList* extensions = type->getExtensions();
        for (int32_t j = 0; j < extensions->getCount(); j++)
            byExtension->setObjectForKey(type, extensions->getObjectAtIndex(j));
        QFList* codes = type->getHFSTypes();
        for (int32_t j = 0; j < codes->getCount(); j++)
            byHFSType->setObjectForKey(type, codes->getObjectAtIndex(j));
    }
    byExtension->setIndexed(true);
    byHFSType->setIndexed(true);
    byName->setIndexed(true);
    shared.byExtension = byExtension;
    shared.byHFSType = byHFSType;
    shared.byName = byName;
}

QFFileType* registeredTypeForHFSType(QFString* code)
{
    Registry& shared = registry();
    std::lock_guard<std::recursive_mutex> hold(shared.mutex);
    // Rebuild and read happen under one lock, so no other thread drops the tables in between.
    buildTables(shared);
    return static_cast<QFFileType*>(shared.byHFSType->getObjectForKey(code));
}

QFString* unknownTitle()
{
    // Translated once per process, as the type titles of a run stay one language.
    static QFString* const title = QFRetain(QFLocalizedString("Unknown", "FileType"));
    return title;
}

QFFileType* createUnknownType(QFString* extension)
{
    // A fresh type on each call that is never registered, so two unknown answers are distinct
    // objects even when isEqual matches them.
    QFFileType* type = QFAutorelease(QFNew<QFFileType>());
    type->setTitle(unknownTitle());
    // A null or empty extension leaves the type with no extensions, so its default extension is
    // null.
    if (extension && extension->getLength() > 0)
        type->addExtension(extension);
    return type;
}

// Extensions match whatever their case, as file names on the system the files come from do.
bool containsExtension(QFList* extensions, QFObject* extension)
{
    for (int32_t i = 0; i < extensions->getCount(); i++) {
        if (extensions->getObjectAtIndex(i)->isCaseInsensitiveEqualTo(extension))
            return true;
    }
    return false;
}

bool sameExtensions(QFList* first, QFList* second)
{
    // Order matters: the same extensions in a different order do not count as the same.
    if (first->getCount() != second->getCount())
        return false;
    for (int32_t i = 0; i < first->getCount(); i++) {
        if (!first->getObjectAtIndex(i)->isCaseInsensitiveEqualTo(second->getObjectAtIndex(i)))
            return false;
    }
    return true;
}

bool isString(QFObject* object)
{
    // The class test needs an object of the class, so the shared empty string serves as the
    // sample.
    return object && object->isKindOfClassOfObject(QFString::getEmptyString());
}

} // namespace

// The registry

void QFFileType::registerFileType(QFFileType* type)
{
    QFAssertOr(type, return);
    Registry& shared = registry();
    std::lock_guard<std::recursive_mutex> hold(shared.mutex);
    QFList* types = registeredTypes(shared);
    // Held while an equal entry, maybe the type itself, leaves the list.
    QFScopedRelease<QFFileType> keep(QFRetain(type));
    // Walking backwards keeps the indices of entries not yet visited valid while equal ones are
    // removed.
    for (int32_t i = types->getCount() - 1; i >= 0; i--) {
        if (types->getObjectAtIndex(i)->isEqual(type))
            types->removeObjectAtIndex(i);
    }
    // Appended last, so at the next rebuild it wins every key it shares with earlier types.
    types->addObject(type);
    dropTables(shared);
}

void QFFileType::registerFileTypes(QFList* fileTypes)
{
    for (int32_t i = 0; fileTypes && i < fileTypes->getCount(); i++)
        registerFileType(static_cast<QFFileType*>(fileTypes->getObjectAtIndex(i)));
}

QFFileType* QFFileType::getFileTypeForExtension(QFString* extension)
{
    QFAssertOr(extension, return nullptr);
    Registry& shared = registry();
    std::lock_guard<std::recursive_mutex> hold(shared.mutex);
    buildTables(shared);
    // Exact keys are tried first; only a miss costs the scan over all keys.
    if (QFObject* exact = shared.byExtension->getObjectForKey(extension))
        return static_cast<QFFileType*>(exact);
    QFList* keys = shared.byExtension->getKeys();
    for (int32_t i = 0; i < keys->getCount(); i++) {
        if (!keys->getObjectAtIndex(i)->isCaseInsensitiveEqualTo(extension))
            continue;
        QFObject* type = shared.byExtension->getObjectForKey(keys->getObjectAtIndex(i));
        // The form asked for is found exactly next time, until the tables are dropped.
        shared.byExtension->setObjectForKey(type, extension->getImmutableString());
        return static_cast<QFFileType*>(type);
    }
    return nullptr;
}

QFFileType* QFFileType::getRegisteredFileTypeForPath(QFFilePath* filePath)
{
    QFAssertOr(filePath, return nullptr);
    // A path without a string has no extension to look up.
    if (!filePath->getPosixPath())
        return nullptr;
    return getFileTypeForExtension(filePath->getFileExtension());
}

QFFileType* QFFileType::getFileTypeForPath(QFFilePath* filePath)
{
    QFAssertOr(filePath, return nullptr);
    QFString* posixPath = filePath->getPosixPath();
    QFAssertOr(posixPath, return nullptr);
    if (QFFileType* registered = getRegisteredFileTypeForPath(filePath))
        return registered;
    // A path with a string always gets a type here: the unknown type is the fallback.
    return createUnknownType(filePath->getFileExtension());
}

QFList* QFFileType::getFileTypesForTypesOrExtensions(QFList* typesOrExtensions)
{
    if (!typesOrExtensions)
        return nullptr;
    QFFileType* sample = nullptr;
    // The sample is made at most once and only when an element is tested, because the class test
    // compares against an instance.
    auto isType = [&](QFObject* object) {
        if (!sample)
            sample = QFAutorelease(QFNew<QFFileType>());
        return object && object->isKindOfClassOfObject(sample);
    };
    bool allTypes = true;
    for (int32_t i = 0; i < typesOrExtensions->getCount() && allTypes; i++)
        allTypes = isType(typesOrExtensions->getObjectAtIndex(i));
    // A list holding only types, including an empty list, is answered as it is, not as a new list.
    if (allTypes)
        return typesOrExtensions;
    QFList* types = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < typesOrExtensions->getCount(); i++) {
        QFObject* element = typesOrExtensions->getObjectAtIndex(i);
        if (isType(element)) {
            types->addObject(element);
            continue;
        }
        // Elements that are neither types nor strings, and empty strings, are dropped.
        if (!isString(element) || static_cast<QFString*>(element)->getLength() == 0)
            continue;
        auto* text = static_cast<QFString*>(element);
        QFFileType* type = getFileTypeForExtension(text);
        // A string that is no registered extension is tried as a type code; failing both, it
        // becomes an unknown type with that string as its extension.
        if (!type)
            type = registeredTypeForHFSType(text);
        types->addObject(type ? type : createUnknownType(text));
    }
    return types;
}

QFList* QFFileType::getExtensionsForFileTypes(QFList* fileTypes)
{
    QFList* extensions = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; fileTypes && i < fileTypes->getCount(); i++)
        extensions->addObjectsFromListIfAbsent(static_cast<QFFileType*>(fileTypes->getObjectAtIndex(i))->getExtensions());
    return extensions;
}

QFString* QFFileType::getNameByDeletingExtensionOfTypes(QFString* name, QFList* typesOrExtensions)
{
    QFAssertOr(name, return nullptr);
    QFString* extension = name->getPathExtension();
    // A name without an extension is answered unchanged, without looking at the list.
    if (extension->getLength() == 0)
        return name;
    for (int32_t i = 0; typesOrExtensions && i < typesOrExtensions->getCount(); i++) {
        QFObject* element = typesOrExtensions->getObjectAtIndex(i);
        // A string element is taken as a single extension; any other element is treated as a type
        // and stands for all its extensions.
        QFList* listed = isString(element) ? QFList::createWithObjects(element) : static_cast<QFFileType*>(element)->getExtensions();
        for (int32_t j = 0; j < listed->getCount(); j++) {
            if (extension->isCaseInsensitiveEqualTo(listed->getObjectAtIndex(j)))
                return name->getStringByDeletingPathExtension();
        }
    }
    return name;
}

// A type

QFClassDescription* QFFileType::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFileType", "QFObject", &QFMakeBare<QFFileType> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFFileType::initObject()
{
    QFObject::initObject();
    // Both lists exist from initialization on, which the extension getters and the table build
    // rely on.
    _extensions = QFNew<QFList>();
    _hfsTypes = QFNew<QFList>();
}

void QFFileType::releaseObjects()
{
    QFRelease(_title);
    QFRelease(_name);
    QFRelease(_extensions);
    QFRelease(_hfsTypes);
    QFObject::releaseObjects();
}

bool QFFileType::isEqual(QFObject* other)
{
    if (!other || !isMemberOfClassOfObject(other))
        return false;
    auto* type = static_cast<QFFileType*>(other);
    // Two named types compare by name alone, whatever their extensions.
    if (_name && type->_name && _name->isEqual(type->_name))
        return true;
    if (!_name && !type->_name && sameExtensions(_extensions, type->_extensions))
        return true;
    // An unnamed type with one extension equals any type that lists it, named or not; e.g. an
    // unknown "png" type equals a type with [png, jpg]. The next line applies the same rule the
    // other way.
    if (!_name && _extensions->getCount() == 1 && containsExtension(type->_extensions, _extensions->getObjectAtIndex(0)))
        return true;
    return !type->_name && type->_extensions->getCount() == 1 && containsExtension(_extensions, type->_extensions->getObjectAtIndex(0));
}

uintptr_t QFFileType::getHash()
{
    return 0x51464654; // "QFFT"
}

void QFFileType::_registeredTypeChanged()
{
    Registry& shared = registry();
    std::lock_guard<std::recursive_mutex> hold(shared.mutex);
    // Only a type held in the registry list, found by identity, drops the tables; unregistered
    // types change without touching them.
    if (shared.types && shared.types->containsObjectIdenticalTo(this))
        dropTables(shared);
}

void QFFileType::setName(QFString* name)
{
    QFAssignCopy(_name, name);
    _registeredTypeChanged();
}

QFString* QFFileType::getName()
{
    return _name;
}

void QFFileType::setTitle(QFString* title)
{
    QFAssignCopy(_title, title);
}

QFString* QFFileType::getTitle()
{
    return _title;
}

void QFFileType::addExtension(QFString* extension)
{
    QFAssertOr(extension, return);
    QFAssertOr(extension->getLength(), return);
    QFAssertOr(_extensions, return);
    // Appended last, so the newest extension becomes the default.
    _extensions->addObject(extension->getImmutableString());
    _registeredTypeChanged();
}

QFList* QFFileType::getExtensions()
{
    QFAssertOr(_extensions, return nullptr);
    return _extensions;
}

QFString* QFFileType::getDefaultExtension()
{
    return _extensions && _extensions->getCount() > 0 ? static_cast<QFString*>(_extensions->getLastObject()) : nullptr;
}

void QFFileType::addHFSType(QFString* hfsType)
{
    QFAssertOr(hfsType, return);
    QFAssertOr(hfsType->getLength() == 4, return);
    QFAssertOr(_hfsTypes, return);
    _hfsTypes->addObject(hfsType->getImmutableString());
    _registeredTypeChanged();
}

QFList* QFFileType::getHFSTypes()
{
    QFAssertOr(_hfsTypes, return nullptr);
    return _hfsTypes;
}
