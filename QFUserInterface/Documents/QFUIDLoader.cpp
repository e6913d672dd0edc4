/*
 * Finds UI documents by name along a process-wide folder list and unarchives them, acting as the
 * unarchiver's delegate. loadUIDocument finds the path and hands it to a new loader. loadResource
 * sets up resource folders, the parse cache, a pool and an exception guard, then calls
 * _readDocument. During decoding the unarchiver calls createObjectForDictionary, willDecodeObject
 * and didDecodeObject. These replace named, running and shared objects, record them in
 * _suppliedObjects and _undecodedObjects, and empty and later restore the dictionaries of objects
 * that must not be changed. Connections are then established, made objects awakened and windows
 * localized; free functions pick objects out of the resulting name table.
 */
#include "QFUserInterface/Documents/QFUIDLoader.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Documents/QFUIDObjectConnection.h"
#include "QFUserInterface/Documents/QFUIDesignerDoc.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Controls/QFButton.h"
#include "QFUserInterface/Controls/QFImageView.h"
#include "QFUserInterface/Controls/QFSlider.h"
#include "QFUserInterface/Documents/QFUIDAssocConnection.h"
#include "QFUserInterface/Documents/QFUIDCustomView.h"
#include "QFUserInterface/Views/QFBoxView.h"
#include "QFUserInterface/Views/QFModuleView.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindow.h"

namespace {

// Made on the first add and never reset; searched from the last folder added back to the first.
QFList* gSearchPath = nullptr;

// Gives "" for null, so log formats never receive a null pointer.
const char* textOf(QFString* text)
{
    return text ? text->getCString() : "";
}

QFString* stringFor(QFDictionary* dictionary, const char* key)
{
    // A value that is not a string comes back null, just like a missing key.
    return dynamic_cast<QFString*>(dictionary->getObjectForKey(QFString::createStaticWithConstCString(key)));
}

bool isNamed(QFString* text, const char* name)
{
    return text && text->isEqual(QFString::createStaticWithConstCString(name));
}

bool isMemberOf(QFObject* object, const char* classname)
{
    QFClassDescription* description = object ? object->getClassDescription() : nullptr;
    return description && isNamed(description->getClassname(), classname);
}

// A fold over the pack: one temporary instance of each class exists only so that
// getClassDescription is called on it.
template <class... Classes>
void registerClasses()
{
    (QFScopedRelease<Classes>(QFNew<Classes>())->getClassDescription(), ...);
}

// Classes register on their first use, and a document names the toolkit's classes before this
// process may have used them.
void registerDocumentClasses()
{
    // A function-local static is initialised once per process, so later loads skip the
    // registration.
    static const bool registered = [] {
        registerClasses<QFUIDesignerDoc, QFUIDObjectConnection, QFUIDAssocConnection, QFUIDCustomObject, QFUIDCustomView,
                        QFWindow, QFRootView, QFView, QFBoxView, QFButton, QFSlider, QFImageView, QFViewController,
                        QFModuleView>();
        return true;
    }();
    (void)registered;
}

// The extra resource folders of one load, taken off again when it ends, however it ends.
class DocumentFolders {
public:
    explicit DocumentFolders(QFFilePath* filePath)
    {
        _application = QFApplication::getApplication();
        // Retained so that the destructor removes exactly the folders that were added.
        _folder = QFRetain(filePath->getDirectory());
        QFString* folderPath = _folder ? _folder->getPosixPath() : nullptr;
        // For ".../Resources/German.lproj/Main.qfui", both ".../German.lproj" and ".../Resources"
        // are added, the parent first.
        if (folderPath && folderPath->hasSuffix(QFSTR(".lproj")))
            _parent = QFRetain(_folder->getDirectory());
        if (_application) {
            _application->addResourceDirectory(_parent);
            _application->addResourceDirectory(_folder);
        }
    }
    ~DocumentFolders()
    {
        if (_application) {
            // Removed in the reverse order of adding.
            _application->removeResourceDirectory(_folder);
            _application->removeResourceDirectory(_parent);
        }
        QFRelease(_folder);
        QFRelease(_parent);
    }
    DocumentFolders(const DocumentFolders&) = delete;
    DocumentFolders& operator=(const DocumentFolders&) = delete;

private:
    QFApplication* _application = nullptr;
    QFFilePath* _folder = nullptr;
    QFFilePath* _parent = nullptr;
};

// The parse cache on for one load, and off again afterwards when it was off before.
class ParseCacheOn {
public:
    // A cache that was already on stays on afterwards, so a nested load does not turn off the
    // outer load's cache.
    ParseCacheOn() : _wasOff(!QFKeyValueUnarchiver::cachesDocuments())
    {
        if (_wasOff)
            QFKeyValueUnarchiver::setCachesDocuments(true);
    }
    ~ParseCacheOn()
    {
        if (_wasOff)
            QFKeyValueUnarchiver::setCachesDocuments(false);
    }
    ParseCacheOn(const ParseCacheOn&) = delete;
    ParseCacheOn& operator=(const ParseCacheOn&) = delete;

private:
    bool _wasOff;
};

// The rule of QFUIDLoaderFindWindow for any outlet, class and name.
QFObject* findConnectedOrOnly(QFObject* owner, QFDictionary* nameTable, const char* outlet, const char* classname, const char* name,
                              const char* message)
{
    QFString* kind = QFString::createStaticWithConstCString(classname);
    if (owner) {
        QFObject* connected = nullptr;
        // getValueForKey may raise when the owner has no such key; that counts as no connected
        // object.
        QFGuard([&] { connected = owner->getValueForKey(QFString::createStaticWithConstCString(outlet)); },
                [&](QFException*) { connected = nullptr; });
        // The owner's connected object wins even when the table holds several of the class.
        if (connected && connected->isKindOfClassWithName(kind))
            return connected;
    }
    if (!nameTable)
        return nullptr;
    QFList* values = nameTable->getObjects();
    QFObject* last = nullptr;
    int32_t count = 0;
    for (int32_t i = 0; i < values->getCount(); i++) {
        QFObject* value = values->getObjectAtIndex(i);
        if (value && value->isKindOfClassWithName(kind)) {
            last = value;
            count++;
        }
    }
    // No match gives null and one match gives that object; with two or more, only the one under
    // the given name is accepted.
    if (count < 2)
        return last;
    QFObject* named = nameTable->getObjectForKey(QFString::createStaticWithConstCString(name));
    if (named && named->isKindOfClassWithName(kind))
        return named;
    // Several candidates and none under the name: the result is logged and null.
    QFLog("%s", message);
    return nullptr;
}

} // namespace

QFClassDescription* QFUIDLoader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFUIDLoader", "QFObject", &QFMakeBare<QFUIDLoader> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFUIDLoader::initObject()
{
    QFObject::initObject();
    // Made once per loader and emptied at the start of each loadResource, so a loader can be
    // reused.
    _decodedObjects = QFNew<QFList>();
}

void QFUIDLoader::releaseObjects()
{
    // A dictionary still emptied is filled again before the loader lets go.
    _restoreSavedDictionary();
    QFRelease(_document);
    QFRelease(_decodedObjects);
    QFRelease(_nameTable);
    QFRelease(_filePath);
    QFObject::releaseObjects();
}

// The search path.

void QFUIDLoader::addResourceSearchPath(QFFilePath* folder)
{
    // A null folder fails the assertion and is not added.
    QFAssertOr(folder, return);
    if (!gSearchPath)
        gSearchPath = QFNew<QFList>();
    gSearchPath->addObject(folder);
}

QFList* QFUIDLoader::getResourceSearchPath()
{
    return gSearchPath;
}

QFFilePath* QFUIDLoader::getPathForUIName(QFString* uiName)
{
    QFAssertOr(uiName, return nullptr);
    if (!gSearchPath || gSearchPath->getCount() == 0)
        QFLog("QFUIDLoader: not resource search path available.");
    const int32_t count = gSearchPath ? gSearchPath->getCount() : 0;
    // Later folders override earlier ones; within each folder the ".QFUI" type is tried before the
    // ".qfui" file name.
    for (int32_t i = count - 1; i >= 0; i--) {
        auto* folder = static_cast<QFFilePath*>(gSearchPath->getObjectAtIndex(i));
        QFFilePath* typed = folder->getPathToFileWithNameAndType(uiName, QFSTR("QFUI"));
        if (typed && typed->isFile())
            return typed;
        QFFilePath* named = folder->getPathToFileWithName(QFString::createWithFormat("%@.qfui", uiName));
        if (named && named->isFile())
            return named;
    }
    QFLog("QFUIDLoader: %s not found in the following folders:", uiName->getCString());
    for (int32_t i = 0; i < count; i++)
        QFLog("%s", textOf(static_cast<QFFilePath*>(gSearchPath->getObjectAtIndex(i))->getPosixPath()));
    return nullptr;
}

QFDictionary* QFUIDLoader::getDictionaryForUIName(QFString* uiName)
{
    QFAssertOr(uiName, return nullptr);
    QFFilePath* path = getPathForUIName(uiName);
    // Read only as a property list: no objects are unarchived.
    return path ? QFDictionary::createWithContentsOfFile(path) : nullptr;
}

QFObject* QFUIDLoader::getValueForKeyInUI(QFString* uiName, QFString* key)
{
    QFAssertOr(uiName, return nullptr);
    QFAssertOr(key, return nullptr);
    QFDictionary* document = getDictionaryForUIName(uiName);
    return document ? document->getObjectForKey(key) : nullptr;
}

bool QFUIDLoader::loadUIDocument(QFString* uiName, QFDictionary* nameTable)
{
    QFAssertOr(uiName, return false);
    QFFilePath* path = getPathForUIName(uiName);
    if (!path)
        return false;
    // The loader, and the document it retains, live until the current pool drains.
    return QFAutorelease(QFNew<QFUIDLoader>())->loadResource(path, nameTable);
}

bool QFUIDLoader::loadUIDocumentWithFilesOwner(QFString* uiName, QFObject* owner)
{
    QFDictionary* nameTable = QFAutorelease(QFNew<QFDictionary>());
    // A null owner leaves the table empty.
    if (owner)
        nameTable->setObjectForKey(owner, QFSTR("Files Owner"));
    return loadUIDocument(uiName, nameTable);
}

// Loading.

bool QFUIDLoader::loadResource(QFFilePath* filePath, QFDictionary* nameTable)
{
    QFAssertOr(filePath, return false);
    // Registration has to come before reading, so that class names in the archive resolve.
    registerDocumentClasses();
    QFAssign(_filePath, filePath);
    // A given table replaces the old one; null keeps the previous loader's table, or makes a new
    // one if there is none.
    if (nameTable)
        QFAssign(_nameTable, nameTable);
    else if (!_nameTable)
        _nameTable = QFNew<QFDictionary>();
    // Per-load state is cleared, and the previous document released, so a reused loader starts
    // fresh.
    _decodedObjects->removeAllObjects();
    _suppliedObjects.clear();
    _undecodedObjects.clear();
    QFRelease(_document);

    bool loaded = false;
    QFException* failure = nullptr;
    {
        // Destroyed in reverse order: the pool drains first, then the cache and the folders are
        // put back, as they were before the load, whether it returned or raised.
        DocumentFolders folders(filePath);
        ParseCacheOn parseCache;
        QFAutoreleasePoolScope pool;
        // The exception is retained because the pool drains when the block ends; it is raised
        // again only after the folders and the cache are back.
        QFGuard(
            [&] {
                QFKeyValueUnarchiver* unarchiver = QFAutorelease(QFNew<QFKeyValueUnarchiver>());
                loaded = _readDocument(unarchiver);
            },
            [&](QFException* exception) { failure = QFRetain(exception); });
        // Inside the block, so a dictionary left emptied by a raise partway through decoding is
        // refilled before the pool drains.
        _restoreSavedDictionary();
    }
    if (failure) {
        // A failed load keeps no document.
        QFRelease(_document);
        // The autorelease balances the retain taken when the exception was caught.
        QFAutorelease(failure)->raise();
        return false;
    }
    return loaded;
}

bool QFUIDLoader::_readDocument(QFKeyValueUnarchiver* unarchiver)
{
    // Awakening is done by hand below: after the connections, and only for objects the load made.
    unarchiver->setAwakesObjects(false);
    unarchiver->setDelegate(this);
    QFDictionary* info = QFAutorelease(QFNew<QFDictionary>());
    // Decoded objects can read this user info to tell that a UI load is running and to reach this
    // loader.
    info->setObjectForKey(QFNumber::createWithBool(true), QFSTR("QFCoderLoadingUserInterface"));
    info->setObjectForKey(this, QFSTR("QFCoderLoadingQFUIDLoader"));
    unarchiver->setUserInfo(info);

    QFObject* root = unarchiver->readRootObjectFromFile(_filePath);
    // A root of any other class leaves _document null, so the load returns false.
    if (root && isMemberOf(root, "QFUIDesignerDoc")) {
        _document = static_cast<QFUIDesignerDoc*>(QFRetain(root));
        QFList* connections = _document->getConnections();
        // A null connection list counts as empty; each establish runs in its own pool, so one
        // connection's temporaries are freed before the next.
        for (int32_t i = 0; connections && i < connections->getCount(); i++) {
            auto* connection = dynamic_cast<QFUIDObjectConnection*>(connections->getObjectAtIndex(i));
            // What the process shares (running class descriptions, the appearance's images)
            // is not the document's to change.
            if (connection && connection->needsToBeEstablished() && !_undecodedObjects.contains(connection->getObject())) {
                QFAutoreleasePoolScope pool;
                connection->establish();
            }
        }
        // Objects are awakened in the order they finished decoding.
        for (int32_t i = 0; i < _decodedObjects->getCount(); i++) {
            QFObject* object = _decodedObjects->getObjectAtIndex(i);
            if (!_suppliedObjects.contains(object))
                object->awakeAfterUnarchiving(unarchiver);
        }
    } else {
        QFLog("QFUIDLoader: Cannot load resource from %s", textOf(_filePath->getPosixPath()));
        // Why, when the archive itself was refused.
        if (auto* error = dynamic_cast<QFException*>(unarchiver->getError()))
            QFLog("QFUIDLoader: %s", textOf(error->getReason()));
    }
    // This also runs when the root was rejected, so any windows that were decoded are still
    // localized.
    for (int32_t i = 0; i < _decodedObjects->getCount(); i++) {
        QFObject* object = _decodedObjects->getObjectAtIndex(i);
        if (isMemberOf(object, "QFWindow") && !_suppliedObjects.contains(object))
            static_cast<QFWindow*>(object)->localize(QFLocale::getCurrentLocale(), nullptr);
    }
    // The unarchiver is autoreleased and may outlive this call, so it stops calling back into the
    // loader here.
    unarchiver->setDelegate(nullptr);
    return _document != nullptr;
}

// What the unarchiver asks.

QFObject* QFUIDLoader::_createCustomObject(QFString* classname, QFString* placeholderName)
{
    // An unregistered class is logged and gives null.
    QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(classname);
    if (!description) {
        QFLog("Cannot create a %s. ClassDescription not loaded.", classname->getCString());
        return nullptr;
    }
    // The placeholder tells what the rest of the document takes the object for: a custom view
    // must be a view, and nothing a document names may be a pool, which would put itself on
    // the thread's pool stack.
    QFString* required = isNamed(placeholderName, "QFUIDCustomView") ? QFSTR("QFView") : nullptr;
    if (placeholderName && !required && !isNamed(placeholderName, "QFUIDCustomObject"))
        required = placeholderName;
    const bool isPool = description->isSubclassOfClassWithName(QFSTR("QFAutoreleasePool")) || isNamed(classname, "QFAutoreleasePool");
    const bool fits = !required || classname->isEqual(required) || description->isSubclassOfClassWithName(required);
    if (isPool || !fits) {
        QFLog("Cannot create a %s in place of a %s.", classname->getCString(), textOf(placeholderName));
        return nullptr;
    }
    QFObject* object = description->createNewObject();
    QFAssertOr(object, return nullptr);
    // The new object is initialised with this loader as its argument.
    object->initObjectWithArgument(this);
    return QFAutorelease(object);
}

QFObject* QFUIDLoader::createObjectForDictionary(QFKeyValueUnarchiver*, QFDictionary* dictionary)
{
    if (!dictionary)
        return nullptr;
    QFString* name = stringFor(dictionary, "UIDObjectName");
    // A caller's object with the same name replaces the archived one and is recorded as supplied,
    // so it is neither awakened nor localized.
    if (QFObject* named = name && _nameTable ? _nameTable->getObjectForKey(name) : nullptr) {
        _suppliedObjects.insert(named);
        return named;
    }
    QFString* isa = stringFor(dictionary, "@isa");
    // A custom class name takes precedence over every case below; only a named object goes before
    // it.
    if (QFString* customClassname = stringFor(dictionary, "UIDCustomClassName"))
        return _createCustomObject(customClassname, isa);
    if (isNamed(isa, "QFClassDescription")) {
        QFString* classname = stringFor(dictionary, "classname");
        QFClassDescription* running = classname ? QFClassDescription::getClassDescriptionWithName(classname) : nullptr;
        if (running) {
            // This marker makes willDecodeObject empty the dictionary, so the running description
            // reads nothing from the file.
            dictionary->setObjectForKey(QFString::getEmptyString(), QFSTR("@isaRuntimeClass"));
            _suppliedObjects.insert(running);
            _undecodedObjects.insert(running);
            return running;
        }
        return nullptr;
    }
    if (isNamed(isa, "QFImage")) {
        QFString* resourceName = stringFor(dictionary, "resourceName");
        QFAppearance* appearance = resourceName ? QFAppearance::getCurrentAppearance() : nullptr;
        // An image is supplied only when the current appearance has one under that resource name.
        if (QFImage* image = appearance ? appearance->getImageNamed(resourceName) : nullptr) {
            _suppliedObjects.insert(image);
            _undecodedObjects.insert(image);
            return image;
        }
    }
    // Null: the loader supplies no object for this dictionary.
    return nullptr;
}

void QFUIDLoader::willDecodeObject(QFKeyValueUnarchiver*, QFObject* object, QFDictionary* dictionary)
{
    // The previous dictionary is restored first, so at most one is emptied at a time.
    _restoreSavedDictionary();
    if (!dictionary || !(dictionary->containsKey(QFSTR("@isaRuntimeClass")) || _undecodedObjects.contains(object)))
        return;
    // What is running is not changed by what a file says about it.
    _savedDictionary = QFRetain(QFDictionary::createWithDictionary(dictionary));
    _emptiedDictionary = dictionary;
    dictionary->removeAllObjects();
}

void QFUIDLoader::didDecodeObject(QFKeyValueUnarchiver*, QFObject* object, QFDictionary* dictionary)
{
    _restoreSavedDictionary();
    if (!object || !dictionary)
        return;
    // Every decoded object is listed, supplied ones too; awakening and localizing skip the
    // supplied ones.
    _decodedObjects->addObject(object);
    QFString* name = stringFor(dictionary, "UIDObjectName");
    // The first object under a name wins; names already in the table, such as the caller's, are
    // never overwritten.
    if (!name || !_nameTable || _nameTable->containsKey(name))
        return;
    _nameTable->setObjectForKey(object, name);
    // Applies only when the flag is set, the name is "Files Owner", and the object offers
    // setIsControllingWindow.
    if (_marksFilesOwnerControllingWindow && isNamed(name, "Files Owner") && object->respondsToSelector("setIsControllingWindow"))
        object->setValueForKey(QFNumber::createWithBool(true), QFSTR("isControllingWindow"));
}

void QFUIDLoader::_restoreSavedDictionary()
{
    if (!_savedDictionary)
        return;
    if (_emptiedDictionary) {
        // The entries are put back in place, so the document's own dictionary object holds what it
        // held before.
        _emptiedDictionary->removeAllObjects();
        _emptiedDictionary->addEntriesFromDictionary(_savedDictionary);
    }
    _emptiedDictionary = nullptr;
    QFRelease(_savedDictionary);
}

// Name tables.

QFList* QFUIDLoaderGetObjectsOfClass(QFDictionary* nameTable, QFString* classname)
{
    // Always a list, empty when either argument is null.
    QFList* found = QFAutorelease(QFNew<QFList>());
    if (!nameTable || !classname)
        return found;
    QFList* values = nameTable->getObjects();
    for (int32_t i = 0; i < values->getCount(); i++) {
        QFObject* value = values->getObjectAtIndex(i);
        if (value && value->isKindOfClassWithName(classname))
            found->addObject(value);
    }
    return found;
}

QFWindow* QFUIDLoaderFindWindow(QFObject* owner, QFDictionary* nameTable)
{
    return static_cast<QFWindow*>(findConnectedOrOnly(
        owner, nameTable, "window", "QFWindow", "Window",
        "QFModuleView: loaded module was more than one window, but none is connected to the file owner, nor  do we have one named 'Window'"));
}

QFObject* QFUIDLoaderFindDisplayGroup(QFObject* owner, QFDictionary* nameTable)
{
    return findConnectedOrOnly(owner, nameTable, "displayGroup", "QFDisplayGroup", "DisplayGroup",
                               "QFModuleView: loaded module was more than one displayGroup, but none is connected to the file owner, "
                               "nor  do we have one named 'DisplayGroup'");
}

void QFUIDLoaderSetEditingContext(QFObject* editingContext, QFDictionary* nameTable)
{
    // Only display groups that are values of the table are touched.
    QFList* groups = QFUIDLoaderGetObjectsOfClass(nameTable, QFSTR("QFDisplayGroup"));
    for (int32_t i = 0; i < groups->getCount(); i++) {
        QFObject* group = groups->getObjectAtIndex(i);
        // Each key is filled only when empty, so groups the document already set up keep their own
        // values.
        if (!group->getValueForKey(QFSTR("editingContext")))
            group->setValueForKey(editingContext, QFSTR("editingContext"));
        if (!group->getValueForKey(QFSTR("objectProvider")))
            group->setValueForKey(editingContext, QFSTR("objectProvider"));
    }
}
