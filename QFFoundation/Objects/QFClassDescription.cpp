/*
 * Keeps the process-wide registry that maps class names to their descriptions, and the
 * descriptions themselves. A class's static QFClassSlot calls describe on first use: under the
 * recursive registry lock it registers the class, with or without a base name, declares the
 * record's member rows as instance variables, attributes and relationships, and only then
 * publishes the description with a release store. Each description owns lists made in initObject,
 * makes itself the owner of its properties, and caches its base description, which
 * setSuperClassname drops. The _edit methods record an undo call carrying the old value before
 * calling the matching setter. Calls by name go through a method table, falling back to QFObject.
 */
#include "QFFoundation/Objects/QFClassDescription.h"

#include "Platform/Threads/QFPlatformLock.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFObjectHashTable.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFClassModel.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFKeyValueGetBinding.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// Recursive because registering a class makes strings, lists and shared types whose own
// classes may register on the way.
QFPlatformRecursiveMutex& registryMutex()
{
    // Made on the heap and never deleted: a function-local static object would be destroyed at
    // exit, while this one stays lockable for any code that still registers or looks up classes
    // during static destruction.
    static auto* mutex = new QFPlatformRecursiveMutex;
    return *mutex;
}

// Class name → description, made on the first registration and kept for the process.
QFDictionary* gRegistry = nullptr;
// Descriptions whose entry a later registration of their name took: classes and base-class
// caches may still hold them, so they stay alive too.
QFList* gDisplaced = nullptr;

// Sets a flag for a scope and clears it also when a failed check raises out of it.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : _flag(flag) { _flag = true; }
    ~FlagScope() { _flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    // A reference to the caller's flag, so that flag must outlive the scope.
    bool& _flag;
};

} // namespace

// The mutex is recursive, so a thread that already holds it, as nested registrations do, may lock
// it again; each construction is balanced by the destructor's unlock.
QFClassRegistryLock::QFClassRegistryLock()
{
    registryMutex().lock();
}

QFClassRegistryLock::~QFClassRegistryLock()
{
    registryMutex().unlock();
}

// Registration

QFClassDescription* QFClassSlot::describe(const QFClassRecord& record)
{
    // Fast path without the lock. The acquire load pairs with the release store below, so a thread
    // that sees the description also sees the members declared before it was stored.
    if (QFClassDescription* description = _description.load(std::memory_order_acquire))
        return description;
    QFClassRegistryLock guard;
    // Checked again under the lock because another thread may have finished registering while this
    // one waited. Relaxed is enough here, because the store below is also made under this lock.
    if (QFClassDescription* description = _description.load(std::memory_order_relaxed))
        return description;
    // _registering is only touched under the lock, so only a nested call on the registering thread
    // can see it set. Answering null ends that recursion; other threads block on the mutex
    // instead.
    if (_registering)
        return nullptr;
    FlagScope registering(_registering);
    // A record that names a base gets the root class registered first, whatever the base's name
    // is.
    if (record.baseName)
        QFObject::getRootClassDescription();
    QFString* name = QFString::createStaticWithConstCString(record.name);
    // A base name selects the registration that stores it. A record without one is registered
    // through registerClass with a null base name, so getSuperClassDescription answers null for
    // it.
    QFClassDescription* description = record.baseName
        ? QFClassDescription::registerClassDescription(name, record.factory, QFString::createStaticWithConstCString(record.baseName))
        : QFClassDescription::registerClass(name, record.factory);
    // Registration gives null when the name or the factory is missing. That null is stored too, so
    // the slot holds nothing and the next describe tries again.
    if (description)
        description->_declareMembers(record);
    _description.store(description, std::memory_order_release);
    return description;
}

void QFClassDescription::_declareMembers(const QFClassRecord& record)
{
    // Each row yields one instance variable named as written, plus one property keyed by that name
    // without its first character. For example, "_pitch" at its offset gives the variable "_pitch"
    // and the key "pitch".
    for (const QFMemberRow& row : record.members) {
        addInstanceVariable({ row.offset, row.size, QFString::createStaticWithConstCString(row.name) });
        // The key is the name without its underscore; static strings need no autorelease pool.
        QFString* key = QFString::createStaticWithConstCString(row.name + 1);
        if (row.kind == QFMemberKind::attribute) {
            // Object attributes declared with a class name take the shared type of that class.
            // Plain ones take the type for their letter; for example, 'b' for _isAttributeClass.
            QFAttributeType* type = row.destination ? QFAttributeType::getTypeForClassname(QFString::createStaticWithConstCString(row.destination))
                                                    : QFAttributeType::getTypeForCTypeCharacter(row.typeLetter);
            // Releases the reference from newWithKeyAndType at the end of the iteration, after
            // addAttribute has put the attribute into the description's list.
            QFScopedRelease<QFAttribute> attribute(QFAttribute::newWithKeyAndType(key, type));
            addAttribute(attribute.get());
            continue;
        }
        QFString* destination = QFString::createStaticWithConstCString(row.destination);
        // Relationship rows are either to-many or to-one. A back reference is a to-one row with
        // isBackReference set.
        QFScopedRelease<QFRelationship> relationship(row.kind == QFMemberKind::toMany
                                                         ? QFRelationship::newToManyWithKey(key, destination)
                                                         : QFRelationship::newToOneWithKey(key, destination));
        if (row.isBackReference) {
            relationship->setSourceOwnsDestination(false);
            relationship->setSourceRetainsDestination(false);
        }
        addRelationship(relationship.get());
    }
    // Action names are declared after every member row.
    for (const char* actionName : record.actionNames)
        addActionName(QFString::createStaticWithConstCString(actionName));
}

void QFClassDescription::_enterInRegistry(QFClassDescription* description)
{
    // Comparing names asks strings for their class; asking first means the string class is
    // registered before the registry is searched, never in the middle of a search.
    QFString* classname = description->getClassname();
    classname->getClassDescription();
    QFClassRegistryLock guard;
    // The first entry creates the registry and the list of displaced descriptions; neither is ever
    // released.
    if (!gRegistry) {
        gRegistry = QFNew<QFDictionary>();
        gRegistry->setIndexed(true);
        gDisplaced = QFNew<QFList>();
    }
    QFObject* previous = gRegistry->getObjectForKey(classname);
    // Registering the same description again under its name leaves it in place. A different
    // description under that name is first appended to gDisplaced and only then replaced in the
    // dictionary, so it stays alive for anyone who still holds it.
    if (previous && previous != description)
        gDisplaced->addObject(previous);
    // The key must not change under the registry: a mutable name is entered as a copy.
    QFString* key = classname;
    if (classname->isMutable()) {
        key = QFNew<QFString>();
        key->setString(classname);
        key->makeImmutable();
    }
    gRegistry->setObjectForKey(description, key);
    // Balances the QFNew of the copy. A name that was not copied was never retained here, so it is
    // not released.
    if (key != classname)
        key->release();
}

QFClassDescription* QFClassDescription::registerClassDescription(QFString* classname, QFObjectFactory newObjectFunction, QFString* superClassname)
{
    // Both a name and a factory are required; a failed assertion that returns yields null, and
    // nothing is registered.
    QFAssertOr(classname, return nullptr);
    QFAssertOr(newObjectFunction, return nullptr);
    // Held across creating and entering the description. _enterInRegistry takes the same recursive
    // lock again.
    QFClassRegistryLock guard;
    // The registry keeps it for the process.
    QFScopedRelease<QFClassDescription> description(QFNew<QFClassDescription>());
    description->setClassname(classname);
    description->setSuperClassname(superClassname);
    description->setNewObjectFunction(newObjectFunction);
    _enterInRegistry(description.get());
    return description.get();
}

QFClassDescription* QFClassDescription::registerClass(QFString* classname, QFObjectFactory newObjectFunction)
{
    return registerClassDescription(classname, newObjectFunction, nullptr);
}

void QFClassDescription::registerExistingClassDescription(QFClassDescription* d)
{
    // The description is entered as it is: its factory, base name and members are not touched.
    QFAssertOr(d, return);
    QFAssertOr(d->getClassname(), return);
    _enterInRegistry(d);
}

QFClassDescription* QFClassDescription::getClassDescriptionWithName(QFString* classname)
{
    {
        // Asked before the name's own class is: that would register it, and the first look-up
        // would then log a miss instead of answering quietly that nothing is registered yet.
        QFClassRegistryLock guard;
        // This first lock is released before the name's class is asked for its description, so
        // that request runs outside the lock.
        if (!gRegistry)
            return nullptr;
    }
    if (classname)
        classname->getClassDescription(); // see _enterInRegistry
    QFClassRegistryLock guard;
    if (classname) {
        if (QFObject* found = gRegistry->getObjectForKey(classname))
            return static_cast<QFClassDescription*>(found);
    }
    // Reached both for a null name and for a name that is not registered; a null name logs an
    // empty class name.
    QFLog("Class with name %s not registered.", classname ? classname->getCString() : "");
    return nullptr;
}

QFList* QFClassDescription::getAllClassDescriptions()
{
    QFClassRegistryLock guard;
    // The copy is made under the lock, so the caller gets a snapshot that later registrations do
    // not change. Without a registry the result is an empty list.
    return gRegistry ? QFList::createWithList(gRegistry->getObjects()) : QFList::createWithObjects();
}

QFClassDescription* QFClassDescription::createWithClassDescription(QFClassDescription* description)
{
    QFAssertOr(description, return nullptr);
    // Left at their defaults in the copy: the factory, the version, the attribute-class flag and
    // the instance variables. createNewObject on the copy therefore falls back to the description
    // registered under the same name.
    QFClassDescription* copy = QFAutorelease(QFNew<QFClassDescription>());
    copy->setClassname(description->getClassname());
    copy->setSuperClassname(description->getSuperClassname());
    // setActionNames copies the entries into the copy's own list. Each added attribute or
    // relationship below is a fresh copy that addAttribute or addRelationship makes owned by the
    // new description.
    copy->setActionNames(description->getActionNames());
    copy->setClassModel(description->getClassModel());
    QFList* relationships = description->getRelationships();
    for (int32_t i = 0; i < relationships->getCount(); i++)
        copy->addRelationship(QFRelationship::createWithRelationship(static_cast<QFRelationship*>(relationships->getObjectAtIndex(i))));
    QFList* attributes = description->getAttributes();
    for (int32_t i = 0; i < attributes->getCount(); i++)
        copy->addAttribute(QFAttribute::createWithAttribute(static_cast<QFAttribute*>(attributes->getObjectAtIndex(i))));
    return copy;
}

// Root overrides

QFClassDescription* QFClassDescription::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        // The archived members of a description itself. _classModel is a back reference, matching
        // setClassModel, which does not retain it.
        QF_OBJECT_ATTRIBUTE(QFClassDescription, _classname, "QFString"),
        QF_OBJECT_ATTRIBUTE(QFClassDescription, _superClassname, "QFString"),
        QF_TO_MANY(QFClassDescription, _attributes, "QFAttribute"),
        QF_TO_MANY(QFClassDescription, _relationships, "QFRelationship"),
        QF_TO_MANY(QFClassDescription, _actionNames, "QFString"),
        QF_ATTRIBUTE(QFClassDescription, _isAttributeClass, 'b'),
        QF_BACK_REFERENCE(QFClassDescription, _classModel, "QFClassModel"),
    };
    static constexpr QFClassRecord kRecord { "QFClassDescription", "QFObject", &QFMakeBare<QFClassDescription>, kMembers };
    // One slot per function, shared by all callers, so the description is registered once.
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFClassDescription::getObjectDescription()
{
    return _classname ? _classname : QFSTR("ClassDescription");
}

void QFClassDescription::initObject()
{
    QFObject::initObject();
    // addAttribute, addRelationship and addActionName use these lists without a null check, so
    // initObject must have run first. The instance-variable table, the unhandled action names and
    // the get bindings are made later, on demand.
    _attributes = QFNew<QFList>();
    _relationships = QFNew<QFList>();
    _actionNames = QFNew<QFList>();
    _relationshipsByKey = QFNew<QFDictionary>();
    _relationshipsByKey->setIndexed(true);
    _keyPaths = QFNew<QFDictionary>();
}

void QFClassDescription::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // Ownership is set again only after the decoded lists have become the description's own. The
    // relationship cache is emptied last, because the relationships it holds may no longer be
    // current.
    _takeDecodedLists(unarchiverOrLoader);
    _setOwnerOfProperties(_attributes, this);
    _setOwnerOfProperties(_relationships, this);
    clearRelationshipCache();
}

void QFClassDescription::releaseObjects()
{
    // Properties that outlive their description must not point back at it.
    _setOwnerOfProperties(_attributes, nullptr);
    // Owners are cleared before the lists are released, since a property kept alive elsewhere
    // would otherwise point at a freed description.
    _setOwnerOfProperties(_relationships, nullptr);
    QFRelease(_classname);
    QFRelease(_superClassname);
    QFRelease(_attributes);
    QFRelease(_relationships);
    QFRelease(_actionNames);
    if (_instanceVariables) {
        // Each instance-variable name was retained in addInstanceVariable, so each is released
        // here before its table.
        for (int32_t i = 0; i < _instanceVariables->getCount(); i++)
            static_cast<QFInstanceVariable*>(_instanceVariables->getElementAtIndex(i))->name->release();
        QFRelease(_instanceVariables);
    }
    QFRelease(_archivedKeys);
    // exchange takes the cached base out of the atomic field, so it is released exactly once.
    if (QFClassDescription* base = _superClassDescription.exchange(nullptr))
        base->release();
    QFRelease(_relationshipsByKey);
    QFRelease(_keyPaths);
    QFRelease(_unhandledActionNames);
    QFRelease(_getBindings);
    QFObject::releaseObjects();
}

// The class

QFString* QFClassDescription::getClassname()
{
    return _classname;
}

QFString* QFClassDescription::getSuperClassname()
{
    return _superClassname;
}

void QFClassDescription::setClassname(QFString* classname)
{
    QFAssignCopy(_classname, classname);
}

void QFClassDescription::setSuperClassname(QFString* superClassname)
{
    // The same pointer changes nothing and keeps the cache. An equal name held in a different
    // string still goes on and clears the caches.
    if (superClassname == _superClassname)
        return;
    // The base cache fills under this lock in getSuperClassDescription, so clearing it here cannot
    // interleave with a fill.
    QFClassRegistryLock guard;
    QFAssignCopy(_superClassname, superClassname);
    // A base found under the old name would keep answering kind-of tests and look-ups for the wrong class.
    if (QFClassDescription* base = _superClassDescription.exchange(nullptr))
        base->release();
    clearRelationshipCache();
}

void QFClassDescription::setNewObjectFunction(QFObjectFactory newObjectFunction)
{
    // A null factory is refused, and the previous one stays.
    QFAssertOr(newObjectFunction != 0, return);
    _factory = newObjectFunction;
}

void QFClassDescription::setVersion(int32_t version)
{
    _version = version;
}

int32_t QFClassDescription::getVersion()
{
    return _version;
}

bool QFClassDescription::isAttributeClass()
{
    return _isAttributeClass;
}

void QFClassDescription::setIsAttributeClass(bool isAttributeClass)
{
    _isAttributeClass = isAttributeClass;
}

void QFClassDescription::setClassModel(QFClassModel* classModel)
{
    _classModel = classModel;
}

QFClassModel* QFClassDescription::getClassModel()
{
    return _classModel;
}

QFClassDescription* QFClassDescription::getSuperClassDescription()
{
    if (QFClassDescription* cached = _superClassDescription.load(std::memory_order_acquire))
        return cached;
    // Without a base name the answer is null, and the lock is never taken.
    if (!_superClassname)
        return nullptr;
    QFClassRegistryLock guard;
    if (QFClassDescription* cached = _superClassDescription.load(std::memory_order_acquire))
        return cached;
    // Asked again while its own base is being resolved: the chain of base names leads back
    // here, and answering none ends it.
    if (_resolvingSuperClass || !_superClassname)
        return nullptr;
    QFClassDescription* found = nullptr;
    {
        FlagScope resolving(_resolvingSuperClass);
        found = getClassDescriptionWithName(_superClassname);
        // Every walk over base classes must end, so a base whose chain reaches this class is refused.
        for (QFClassDescription* d = found; d; d = d->getSuperClassDescription()) {
            if (d == this) {
                found = nullptr;
                break;
            }
        }
    }
    // Only a found base is cached and retained. A null answer is computed again on the next call,
    // so a base registered later is still found.
    if (found)
        _superClassDescription.store(QFRetain(found), std::memory_order_release);
    return found;
}

bool QFClassDescription::isSubclassOfClassWithName(QFString* classname)
{
    // The walk starts at the base, so the class's own name never matches. It ends because
    // getSuperClassDescription refuses chains that lead back to a class.
    for (QFClassDescription* d = getSuperClassDescription(); d; d = d->getSuperClassDescription()) {
        if (d->getClassname() && d->getClassname()->isEqual(classname))
            return true;
    }
    return false;
}

QFObject* QFClassDescription::createNewObject()
{
    if (_factory)
        return _factory();
    // A description without a factory, such as a copy from createWithClassDescription, borrows the
    // factory of the registered description of its name. The inequality stops the call from
    // recursing into itself.
    QFClassDescription* registered = _classname ? getClassDescriptionWithName(_classname) : nullptr;
    if (registered && registered != this)
        return registered->createNewObject();
    QFFatalError("Cannot create new object of class %s. No function available.", _classname ? _classname->getCString() : "");
    // Reached only when the fatal error returns.
    return nullptr;
}

// Declared members

void QFClassDescription::addInstanceVariable(const QFInstanceVariable& entry)
{
    QFAssertOr(entry.name, return);
    if (!_instanceVariables) {
        _instanceVariables = QFNew<QFStorage>();
        // The table keeps whole entries of sizeof(QFInstanceVariable) each.
        _instanceVariables->setRefersToElements(false);
        _instanceVariables->setElementSize(sizeof(QFInstanceVariable));
    }
    // This retain is the table's reference to the name, balanced in releaseObjects.
    entry.name->retain();
    _instanceVariables->addElement(&entry);
}

void QFClassDescription::addAttribute(QFAttribute* attribute)
{
    QFAssertOr(attribute, return);
    // No duplicate check: a second attribute with the same key is appended as well.
    _attributes->addObject(attribute);
    attribute->setOwnerClassDescription(this);
}

void QFClassDescription::addRelationship(QFRelationship* relationship)
{
    QFAssertOr(relationship, return);
    _relationships->addObject(relationship);
    relationship->setOwnerClassDescription(this);
    // A base class's relationship of the same key found before would hide the new one.
    clearRelationshipCache();
}

void QFClassDescription::addActionName(QFString* actionName)
{
    QFAssertOr(actionName, return);
    _actionNames->addObject(actionName);
}

void QFClassDescription::_setOwnerOfProperties(QFList* properties, QFClassDescription* owner)
{
    // A null list, as before initObject or after releaseObjects, is ignored.
    if (!properties)
        return;
    for (int32_t i = 0; i < properties->getCount(); i++) {
        // A decoded list is checked only once the whole graph is read; until then it may hold anything.
        QFObject* property = properties->getObjectAtIndex(i);
        // Entries that are not properties are skipped rather than cast.
        if (property && property->isKindOfClassWithName(QFSTR("QFProperty")))
            static_cast<QFProperty*>(property)->setOwnerClassDescription(owner);
    }
}

void QFClassDescription::_replaceProperties(QFList* own, QFList* properties)
{
    // Passing a description its own list changes nothing but re-asserts ownership.
    if (properties == own) {
        _setOwnerOfProperties(own, this);
        return;
    }
    // Held while the lists change: the old list may hold the only reference to the new one.
    QFScopedRelease<QFList> keep(QFRetain(properties));
    // Old entries lose their owner first. An entry that is also in the new list gets this owner
    // back in the last step.
    _setOwnerOfProperties(own, nullptr);
    if (properties)
        own->setObjectsFromList(properties);
    else
        own->removeAllObjects();
    _setOwnerOfProperties(own, this);
}

void QFClassDescription::setAttributes(QFList* attributes)
{
    _replaceProperties(_attributes, attributes);
}

void QFClassDescription::setRelationships(QFList* relationships)
{
    _replaceProperties(_relationships, relationships);
    // Relationships found under their keys before would still be answered.
    clearRelationshipCache();
}

void QFClassDescription::setActionNames(QFList* actionNames)
{
    if (actionNames == _actionNames)
        return;
    // Kept alive in case the old contents hold the only reference to the new list.
    QFScopedRelease<QFList> keep(QFRetain(actionNames));
    if (actionNames)
        _actionNames->setObjectsFromList(actionNames);
    else
        _actionNames->removeAllObjects();
}

QFList* QFClassDescription::getAttributes()
{
    return _attributes;
}

QFList* QFClassDescription::getRelationships()
{
    return _relationships;
}

QFList* QFClassDescription::getActionNames()
{
    return _actionNames;
}

QFList* QFClassDescription::getOutlets()
{
    // A copy, so callers may change it without touching the relationship list.
    return QFList::createWithList(_relationships);
}

void QFClassDescription::setOutlets(QFList*)
{
    QFNotImplemented();
}

// Edits

void QFClassDescription::_editClassname(QFString* classname)
{
    // Retained because setClassname replaces _classname, and the model still needs the old name
    // afterwards.
    QFScopedRelease<QFString> oldName(QFRetain(_classname));
    registerUndoWithSelector("_editClassname", "v@", _classname);
    setClassname(classname);
    // The model renames what refers to the class by name, each with its own undo step.
    if (_classModel)
        _classModel->classnameDidEdit(this, oldName.get(), classname);
}

void QFClassDescription::_editSuperClassname(QFString* superClassname)
{
    registerUndoWithSelector("_editSuperClassname", "v@", _superClassname);
    setSuperClassname(superClassname);
}

void QFClassDescription::_editVersion(int32_t version)
{
    registerUndoWithSelector("_editVersion", "vi", _version);
    setVersion(version);
}

void QFClassDescription::_editIsAttributeClass(bool isAttributeClass)
{
    registerUndoWithSelector("_editIsAttributeClass", "vc", _isAttributeClass);
    setIsAttributeClass(isAttributeClass);
}

void QFClassDescription::_editAttributes(QFList* attributes)
{
    // The undo value is a copy, because setAttributes replaces the contents of _attributes in
    // place. The list itself would already hold the new entries when the undo ran.
    registerUndoWithSelector("_editAttributes", "v@", _attributes ? QFList::createWithList(_attributes) : nullptr);
    setAttributes(attributes);
}

void QFClassDescription::_editRelationships(QFList* relationships)
{
    registerUndoWithSelector("_editRelationships", "v@", _relationships ? QFList::createWithList(_relationships) : nullptr);
    setRelationships(relationships);
}

void QFClassDescription::_editActionNames(QFList* actionNames)
{
    registerUndoWithSelector("_editActionNames", "v@", _actionNames ? QFList::createWithList(_actionNames) : nullptr);
    setActionNames(actionNames);
}

// Get bindings of key-value coding

QFKeyValueGetBinding* QFClassDescription::getGetBindingForKey(QFString* key)
{
    if (!key)
        return nullptr;
    QFClassRegistryLock guard;
    // Read under the lock because setGetBindingForKey creates the dictionary and changes it under
    // the same lock.
    return _getBindings ? static_cast<QFKeyValueGetBinding*>(_getBindings->getObjectForKey(key)) : nullptr;
}

void QFClassDescription::setGetBindingForKey(QFKeyValueGetBinding* binding, QFString* key)
{
    QFAssertOr(key, return);
    QFClassRegistryLock guard;
    if (!_getBindings) {
        _getBindings = QFNew<QFDictionary>();
        _getBindings->setIndexed(true);
    }
    // The key is stored in its immutable form, so a caller's later change to a mutable key cannot
    // move the entry.
    _getBindings->setObjectForKey(binding, key->getImmutableString());
}

// Methods callable by name

namespace {

// invokeSelectorWithArguments looks a selector up in this table with QFFindMethod.
// respondsToSelector asks QFAnnouncesMethod of the same table instead.
constexpr QFMethodRow<QFClassDescription> kMethods[] {
    QF_METHOD(QFClassDescription, getClassname),
    QF_METHOD(QFClassDescription, getSuperClassname),
    QF_METHOD(QFClassDescription, getAttributes),
    QF_METHOD(QFClassDescription, getRelationships),
    QF_METHOD(QFClassDescription, getActionNames),
    QF_METHOD(QFClassDescription, getAllActionNames),
    QF_METHOD(QFClassDescription, getOutlets),
    QF_METHOD(QFClassDescription, setClassname),
    QF_METHOD(QFClassDescription, setSuperClassname),
    QF_METHOD(QFClassDescription, setAttributes),
    QF_METHOD(QFClassDescription, setOutlets),
    QF_METHOD(QFClassDescription, setRelationships),
    QF_METHOD(QFClassDescription, setActionNames),
    QF_UNANNOUNCED_METHOD(QFClassDescription, getAllRelationshipNames),
    QF_UNANNOUNCED_METHOD(QFClassDescription, _editClassname),
    QF_UNANNOUNCED_METHOD(QFClassDescription, _editSuperClassname),
    QF_UNANNOUNCED_METHOD(QFClassDescription, _editVersion),
    QF_UNANNOUNCED_METHOD(QFClassDescription, _editIsAttributeClass),
    QF_UNANNOUNCED_METHOD(QFClassDescription, _editAttributes),
    QF_UNANNOUNCED_METHOD(QFClassDescription, _editRelationships),
    QF_UNANNOUNCED_METHOD(QFClassDescription, _editActionNames),
};

} // namespace

intptr_t QFClassDescription::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFClassDescription>* row = QFFindMethod<QFClassDescription>(kMethods, selector))
        return row->invoke(this, arguments);
    // Selectors missing from the table are passed to QFObject.
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFClassDescription::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFClassDescription>(kMethods, selector) || QFObject::respondsToSelector(selector);
}
