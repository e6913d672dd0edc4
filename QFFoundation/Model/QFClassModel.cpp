/*
 * Manages a class model: a named node in a tree of models, which holds class descriptions, the
 * names of its submodels, an editable flag and user info. Descriptions point back to their model
 * through setClassModel, and submodels to their parent through an unretained supermodel pointer.
 * The model clears both links on release and restores them after unarchiving or reading a file.
 * Name lookups search the whole tree, starting from the root model. Reading acts as the
 * unarchiver's delegate so that descriptions already registered are reused, and it checks the
 * file's contents before anything is replaced. The rename callbacks update the names that point at
 * the old name and then post a notification.
 */
#include "QFFoundation/Model/QFClassModel.h"

#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>

namespace {

QFClassDescription* descriptionAt(QFList* list, int32_t index)
{
    // The cast is unchecked: callers rely on each list they pass holding only class descriptions.
    return static_cast<QFClassDescription*>(list->getObjectAtIndex(index));
}

bool namesEqual(QFString* name, QFString* other)
{
    // A null name never matches, not even another null name.
    return name && other && name->isEqual(other);
}

int32_t compareClassnames(QFObject* first, QFObject* second, void*)
{
    QFString* a = static_cast<QFClassDescription*>(first)->getClassname();
    QFString* b = static_cast<QFClassDescription*>(second)->getClassname();
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    return a->compare(b);
}

// A list read from a file, when every element is a kind of the class; else null.
QFList* listOfKind(QFObject* object, const char* classname)
{
    // Anything other than a list answers null. An empty list passes, because the loop never runs.
    auto* list = dynamic_cast<QFList*>(object);
    if (!list)
        return nullptr;
    QFString* name = QFString::createStaticWithConstCString(classname);
    for (int32_t i = 0; i < list->getCount(); i++) {
        QFObject* element = list->getObjectAtIndex(i);
        // One null or wrong-kind element rejects the whole list.
        if (!element || !element->isKindOfClassWithName(name))
            return nullptr;
    }
    return list;
}

// {"…": the changed descriptor, "oldName", "newName"}, the names left out when null.
QFDictionary* renameInfo(const char* descriptorKey, QFObject* descriptor, QFString* oldName, QFString* newName)
{
    QFDictionary* info = QFAutorelease(QFNew<QFDictionary>());
    // The descriptor is stored under the given key, such as "classDescription" or "relationship".
    info->setObjectForKey(descriptor, QFString::createStaticWithConstCString(descriptorKey));
    if (oldName)
        info->setObjectForKey(oldName, QFSTR("oldName"));
    if (newName)
        info->setObjectForKey(newName, QFSTR("newName"));
    return info;
}

} // namespace

QFClassDescription* QFClassModel::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_OBJECT_ATTRIBUTE(QFClassModel, _name, "QFString"),
        QF_TO_MANY(QFClassModel, _classDescriptions, "QFClassDescription"),
        QF_TO_MANY(QFClassModel, _submodels, "QFClassModel"),
        QF_BACK_REFERENCE(QFClassModel, _supermodel, "QFClassModel"),
        QF_ATTRIBUTE(QFClassModel, _isEditable, 'b'),
        QF_TO_ONE(QFClassModel, _userInfo, "QFDictionary"),
    };
    static constexpr QFClassRecord kRecord { "QFClassModel", "QFObject", &QFMakeBare<QFClassModel>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFClassModel::initObject()
{
    // The three lists are made here, which is why the other methods use _classDescriptions,
    // _submodels and _submodelNames without checking them for null.
    QFObject::initObject();
    _classDescriptions = QFNew<QFList>();
    _submodels = QFNew<QFList>();
    _submodelNames = QFNew<QFList>();
    _isEditable = true;
}

void QFClassModel::releaseObjects()
{
    // The descriptions do not retain their model: none may keep naming it once it is gone.
    for (int32_t i = 0; _classDescriptions && i < _classDescriptions->getCount(); i++) {
        // Only back references that still name this model are cleared. A description that has
        // since moved to another model keeps its link.
        QFClassDescription* description = descriptionAt(_classDescriptions, i);
        if (description && description->getClassModel() == this)
            description->setClassModel(nullptr);
    }
    for (int32_t i = 0; _submodels && i < _submodels->getCount(); i++) {
        // The supermodel pointer is not retained, so a submodel left pointing here would hold a
        // dangling pointer.
        auto* submodel = dynamic_cast<QFClassModel*>(_submodels->getObjectAtIndex(i));
        if (submodel && submodel->getSupermodel() == this)
            submodel->setSupermodel(nullptr);
    }
    // _supermodel is not released, because it is a plain, unretained pointer.
    QFRelease(_name);
    QFRelease(_classDescriptions);
    QFRelease(_submodels);
    QFRelease(_submodelNames);
    QFRelease(_savedDictionary);
    QFRelease(_userInfo);
    QFObject::releaseObjects();
}

void QFClassModel::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    for (int32_t i = 0; _classDescriptions && i < _classDescriptions->getCount(); i++) {
        QFClassDescription* description = descriptionAt(_classDescriptions, i);
        // Descriptions that arrive without a model are claimed. Those that already name another
        // model keep it.
        if (description && !description->getClassModel())
            description->setClassModel(this);
    }
}

// Names and descriptions

void QFClassModel::setName(QFString* name)
{
    QFAssign(_name, name);
}

QFString* QFClassModel::getName()
{
    return _name;
}

void QFClassModel::setClassDescriptions(QFList* classDescriptions)
{
    // Passing the own list is answered early; otherwise removeAllObjects would empty the argument
    // before it is copied.
    if (classDescriptions == _classDescriptions)
        return;
    // Held while the own list lets go of the old elements, which the new list may share.
    QFScopedRelease<QFList> keep(QFRetain(classDescriptions));
    // The list object itself stays the same and only its contents change, so anyone holding
    // getClassDescriptions sees the new contents. No back references are set here.
    _classDescriptions->removeAllObjects();
    if (classDescriptions)
        _classDescriptions->addObjectsFromList(classDescriptions);
}

QFList* QFClassModel::getClassDescriptions()
{
    return _classDescriptions;
}

void QFClassModel::_collectClassDescriptions(QFList* all)
{
    // The walk is depth first: this model's descriptions come first, then each submodel's, in
    // submodel order.
    all->addObjectsFromList(_classDescriptions);
    for (int32_t i = 0; i < _submodels->getCount(); i++)
        static_cast<QFClassModel*>(_submodels->getObjectAtIndex(i))->_collectClassDescriptions(all);
}

QFList* QFClassModel::getAllClassDescriptions()
{
    QFList* all = QFList::createWithObjects();
    _collectClassDescriptions(all);
    return all;
}

QFString* QFClassModel::getClassnamePrefix()
{
    QFString* prefix = nullptr;
    int32_t length = 0;
    // Each name is compared with the first name, and the shortest shared length wins. For example,
    // "QFNote" sets the length to 6, "QFNoteGroup" keeps it at 6 and "QFTone" cuts it to 2, giving
    // "QF". Without any non-empty name, or without a common start, the answer is null.
    for (int32_t i = 0; i < _classDescriptions->getCount(); i++) {
        QFString* name = descriptionAt(_classDescriptions, i)->getClassname();
        if (!name || name->getLength() == 0)
            continue;
        if (!prefix) {
            prefix = name;
            length = name->getLength();
        } else {
            length = std::min(length, prefix->getLengthOfCommonPrefix(name));
        }
    }
    return prefix && length > 0 ? prefix->getSubstringToIndex(length) : nullptr;
}

void QFClassModel::addClassDescription(QFClassDescription* description)
{
    QFAssertOr(description, return);
    // Duplicates are kept out by equality, but setClassModel runs either way, so adding a
    // description again claims it for this model.
    if (!_classDescriptions->containsObject(description))
        _classDescriptions->addObject(description);
    description->setClassModel(this);
}

void QFClassModel::removeClassDescription(QFClassDescription* description)
{
    // Only the identical object is removed. The back reference is cleared before the list lets go,
    // because the list may hold the last reference to the description.
    if (!description || !_classDescriptions->containsObjectIdenticalTo(description))
        return;
    description->setClassModel(nullptr);
    _classDescriptions->removeObjectIdenticalTo(description);
}

void QFClassModel::_editClassDescriptions(QFList* classDescriptions)
{
    // The change is announced for the key "classDescriptions" while the old contents are still in
    // place.
    willSetValueForKey(classDescriptions, QFSTR("classDescriptions"));
    setClassDescriptions(classDescriptions);
}

QFClassDescription* QFClassModel::getClassDescriptionWithName(QFString* name)
{
    QFAssertOr(name, return nullptr);
    // The search covers the whole tree from the root, not only this model, and answers the first
    // match in depth-first order.
    QFList* all = getRootModel()->getAllClassDescriptions();
    for (int32_t i = 0; i < all->getCount(); i++) {
        QFClassDescription* description = descriptionAt(all, i);
        if (namesEqual(name, description->getClassname()))
            return description;
    }
    return nullptr;
}

QFList* QFClassModel::getClassDescriptionNames()
{
    QFList* names = QFList::createWithObjects();
    for (int32_t i = 0; i < _classDescriptions->getCount(); i++) {
        // Descriptions without a class name are left out, and submodels are not searched.
        if (QFString* name = descriptionAt(_classDescriptions, i)->getClassname())
            names->addObject(name);
    }
    return names;
}

void QFClassModel::_collectClassDescriptionNames(QFList* all)
{
    all->addObjectsFromList(getClassDescriptionNames());
    for (int32_t i = 0; i < _submodels->getCount(); i++)
        static_cast<QFClassModel*>(_submodels->getObjectAtIndex(i))->_collectClassDescriptionNames(all);
}

QFList* QFClassModel::getAllClassDescriptionNames()
{
    QFList* all = QFList::createWithObjects();
    _collectClassDescriptionNames(all);
    return all;
}

void QFClassModel::sortClassDescriptions()
{
    // Descriptions without a class name sort first, as set by compareClassnames.
    _classDescriptions->sortUsingFunction(&compareClassnames, nullptr);
}

void QFClassModel::addContentsOfModel(QFClassModel* model)
{
    QFAssertOr(model, return);
    // Copies, so a model may take in its own contents.
    QFList* descriptions = QFList::createWithList(model->getClassDescriptions());
    QFList* submodels = QFList::createWithList(model->getSubmodels());
    for (int32_t i = 0; i < descriptions->getCount(); i++) {
        QFClassDescription* description = descriptionAt(descriptions, i);
        // A same-named description is removed only when it sits in this model's own list. The copy
        // then goes to the end of the list.
        if (QFString* name = description->getClassname())
            removeClassDescription(getClassDescriptionWithName(name));
        // Copies are added, so the source model keeps its own descriptions.
        addClassDescription(QFClassDescription::createWithClassDescription(description));
    }
    for (int32_t i = 0; i < submodels->getCount(); i++)
        addSubmodel(static_cast<QFClassModel*>(submodels->getObjectAtIndex(i)));
}

void QFClassModel::registerClassDescriptions()
{
    for (int32_t i = 0; i < _classDescriptions->getCount(); i++) {
        QFClassDescription* description = descriptionAt(_classDescriptions, i);
        // Each description's back reference is cleared before the description is registered.
        description->setClassModel(nullptr);
        QFClassDescription::registerExistingClassDescription(description);
    }
}

void QFClassModel::replaceWithRegisteredClassDescriptions()
{
    for (int32_t i = 0; i < _classDescriptions->getCount(); i++) {
        QFString* name = descriptionAt(_classDescriptions, i)->getClassname();
        // A registered description with the same class name takes the same position, so the order
        // of the list is kept.
        QFClassDescription* registered = name ? QFClassDescription::getClassDescriptionWithName(name) : nullptr;
        if (registered)
            _classDescriptions->setObjectAtIndex(registered, i);
    }
}

// Submodels

void QFClassModel::setSubmodels(QFList* submodels)
{
    if (submodels == _submodels)
        return;
    // The argument is held while the own list is emptied, in case the new list shares elements
    // with the old one.
    QFScopedRelease<QFList> keep(QFRetain(submodels));
    _submodels->removeAllObjects();
    if (submodels)
        _submodels->addObjectsFromList(submodels);
}

QFList* QFClassModel::getSubmodels()
{
    return _submodels;
}

void QFClassModel::addSubmodel(QFClassModel* submodel)
{
    QFAssertOr(submodel, return);
    // Adding a submodel that is already present only updates its supermodel.
    if (!_submodels->containsObjectIdenticalTo(submodel))
        _submodels->addObject(submodel);
    submodel->setSupermodel(this);
}

void QFClassModel::removeSubmodel(QFClassModel* submodel)
{
    QFAssertOr(submodel, return);
    // The supermodel is cleared even when the model was not in the list.
    submodel->setSupermodel(nullptr);
    if (_submodels->containsObjectIdenticalTo(submodel))
        _submodels->removeObjectIdenticalTo(submodel);
}

void QFClassModel::setSupermodel(QFClassModel* supermodel)
{
    _supermodel = supermodel;
}

QFClassModel* QFClassModel::getSupermodel()
{
    return _supermodel;
}

QFClassModel* QFClassModel::getRootModel()
{
    QFClassModel* root = this;
    // A tree has no cycle, but a file may describe one: the walk ends after as many steps as a
    // chain without one could take.
    for (int32_t steps = 0; root->_supermodel && steps < 4096; steps++)
        root = root->_supermodel;
    // If the chain has a cycle, the answer is whichever model the walk reached after 4096 steps,
    // not a true root.
    return root;
}

void QFClassModel::updateSubmodelNames()
{
    // The names follow submodel order, but unnamed submodels are skipped, so a name's position may
    // not match its submodel's position.
    QFList* names = QFList::createWithObjects();
    for (int32_t i = 0; i < _submodels->getCount(); i++) {
        if (QFString* name = static_cast<QFClassModel*>(_submodels->getObjectAtIndex(i))->getName())
            names->addObject(name);
    }
    setSubmodelNames(names);
}

QFList* QFClassModel::getSubmodelNames()
{
    return _submodelNames;
}

void QFClassModel::setSubmodelNames(QFList* names)
{
    if (names == _submodelNames)
        return;
    QFScopedRelease<QFList> keep(QFRetain(names));
    _submodelNames->removeAllObjects();
    if (names)
        _submodelNames->addObjectsFromList(names);
}

// Flags and information

void QFClassModel::setIsEditable(bool isEditable)
{
    _isEditable = isEditable;
}

bool QFClassModel::isEditable()
{
    return _isEditable;
}

void QFClassModel::_editIsEditable(bool isEditable)
{
    // The old flag is recorded before it changes, so undo restores the previous value.
    registerUndoWithSelector("_editIsEditable", "vb", _isEditable);
    setIsEditable(isEditable);
}

QFDictionary* QFClassModel::getUserInfo()
{
    // The dictionary is made on first request and released in releaseObjects, so this getter never
    // answers null.
    if (!_userInfo)
        _userInfo = QFNew<QFDictionary>();
    return _userInfo;
}

// Files

bool QFClassModel::writeToFile(QFFilePath* filePath)
{
    QFAssertOr(filePath, return false);
    // The file holds the descriptions and only the names of the submodels, not the submodels
    // themselves. _userInfo is read directly, so writing never creates an empty user info.
    QFDictionary* root = QFDictionary::createWithObjectsAndKeys(_classDescriptions, QFSTR("classdescriptions"), _submodelNames,
                                                                QFSTR("submodelnames"));
    if (_userInfo)
        root->setObjectForKey(_userInfo, QFSTR("userInfo"));
    return QFAutorelease(QFNew<QFKeyValueArchiver>())->writeRootObjectToFile(root, filePath);
}

bool QFClassModel::readFromFile(QFFilePath* filePath)
{
    QFAssertOr(filePath, return false);
    QFKeyValueUnarchiver* unarchiver = QFAutorelease(QFNew<QFKeyValueUnarchiver>());
    // Setting this model as the delegate is what makes the three delegate methods below run during
    // the read.
    unarchiver->setDelegate(this);
    QFObject* root = unarchiver->readRootObjectFromFile(filePath);
    // A saved dictionary left over from an earlier read is dropped.
    QFRelease(_savedDictionary);
    if (!root)
        return false;
    // An older form holds only the list.
    auto* contents = dynamic_cast<QFDictionary*>(root);
    if (!contents)
        contents = QFDictionary::createWithObjectsAndKeys(root, QFSTR("classdescriptions"));
    // What the file holds must be what a model is made of, or the model stays as it is.
    QFList* descriptions = listOfKind(contents->getObjectForKey(QFSTR("classdescriptions")), "QFClassDescription");
    QFObject* names = contents->getObjectForKey(QFSTR("submodelnames"));
    QFList* submodelNames = listOfKind(names, "QFString");
    QFObject* userInfo = contents->getObjectForKey(QFSTR("userInfo"));
    // A missing or mixed description list, submodel names that are not all strings, or user info
    // that is not a dictionary answers false with the model unchanged. A missing "submodelnames"
    // entry is allowed and empties the names.
    if (!descriptions || (names && !submodelNames) || (userInfo && !dynamic_cast<QFDictionary*>(userInfo)))
        return false;

    // The current descriptions let go of this model before they leave the list.
    for (int32_t i = 0; i < _classDescriptions->getCount(); i++) {
        QFClassDescription* description = descriptionAt(_classDescriptions, i);
        if (description->getClassModel() == this)
            description->setClassModel(nullptr);
    }
    setClassDescriptions(descriptions);
    if (userInfo)
        QFAssign(_userInfo, static_cast<QFDictionary*>(userInfo));
    // The model takes its name from the file path's last component, without the extension.
    setName(filePath->getLastPathComponentWithoutExtension());
    setSubmodelNames(submodelNames);
    // Every description read, including a shared registered one answered by
    // createObjectForDictionary, now names this model.
    for (int32_t i = 0; i < _classDescriptions->getCount(); i++)
        descriptionAt(_classDescriptions, i)->setClassModel(this);
    return true;
}

// Reading as the unarchiver's delegate

QFObject* QFClassModel::createObjectForDictionary(QFKeyValueUnarchiver*, QFDictionary* dictionary)
{
    auto* isa = dynamic_cast<QFString*>(dictionary->getObjectForKey(QFSTR("@isa")));
    auto* classname = dynamic_cast<QFString*>(dictionary->getObjectForKey(QFSTR("classname")));
    // Only entries marked as "QFClassDescription" that also carry a string class name are looked
    // up. Everything else answers null.
    if (!isa || !classname || !isa->isEqual(QFSTR("QFClassDescription")))
        return nullptr;
    QFClassDescription* registered = QFClassDescription::getClassDescriptionWithName(classname);
    if (!registered)
        return nullptr;
    // The "@isaRuntimeClass" marker tells willDecodeObject that this object is a registered
    // description.
    dictionary->setObjectForKey(QFString::getEmptyString(), QFSTR("@isaRuntimeClass"));
    return registered;
}

void QFClassModel::willDecodeObject(QFKeyValueUnarchiver*, QFObject*, QFDictionary* dictionary)
{
    QFRelease(_savedDictionary);
    // An unmarked dictionary is decoded as it stands.
    if (!dictionary->containsKey(QFSTR("@isaRuntimeClass")))
        return;
    // Nothing of the file's copy may reach the registered description.
    _savedDictionary = QFRetain(QFDictionary::createWithDictionary(dictionary));
    // The entries are saved and then emptied, so decoding finds nothing to set on the registered
    // description. didDecodeObject puts them back afterwards.
    dictionary->removeAllObjects();
}

void QFClassModel::didDecodeObject(QFKeyValueUnarchiver*, QFObject*, QFDictionary* dictionary)
{
    if (!_savedDictionary)
        return;
    // Putting the entries back leaves the unarchiver's dictionary as it was before decoding. The
    // single saved slot is then cleared.
    dictionary->addEntriesFromDictionary(_savedDictionary);
    QFRelease(_savedDictionary);
}

// Renames that references follow

void QFClassModel::classnameDidEdit(QFClassDescription* description, QFString* oldName, QFString* newName)
{
    // Copies: the edits below may reach back into the lists.
    QFList* descriptions = QFList::createWithList(_classDescriptions);
    // A null old name skips every update, but the notification is still posted. Only this model's
    // own descriptions are searched.
    for (int32_t i = 0; oldName && i < descriptions->getCount(); i++) {
        QFClassDescription* other = descriptionAt(descriptions, i);
        if (namesEqual(oldName, other->getSuperClassname()))
            other->_editSuperClassname(newName);
        QFList* relationships = QFList::createWithList(other->getRelationships());
        for (int32_t r = 0; r < relationships->getCount(); r++) {
            auto* relationship = static_cast<QFRelationship*>(relationships->getObjectAtIndex(r));
            if (namesEqual(oldName, relationship->getSourceClassname()))
                relationship->_editSourceClassname(newName);
            if (namesEqual(oldName, relationship->getDestinationClassname()))
                relationship->_editDestinationClassname(newName);
        }
    }
    // When a name is null, the info dictionary leaves out that key.
    QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("QFClassModelClassnameDidEditFromToNotification"), this,
                                                                       renameInfo("classDescription", description, oldName, newName),
                                                                       QFPostNow);
}

void QFClassModel::relationshipNameDidEdit(QFRelationship* relationship, QFString* oldName, QFString* newName)
{
    // Only the relationships that lead back to the renamed one's class name it by its old name:
    // a relationship elsewhere whose inverse happens to share the name is no reference to it.
    QFClassDescription* owner = relationship ? relationship->getOwnerClassDescription() : nullptr;
    QFString* ownerName = owner ? owner->getClassname() : nullptr;
    QFList* descriptions = QFList::createWithList(_classDescriptions);
    for (int32_t i = 0; oldName && i < descriptions->getCount(); i++) {
        QFList* relationships = QFList::createWithList(descriptionAt(descriptions, i)->getRelationships());
        for (int32_t r = 0; r < relationships->getCount(); r++) {
            auto* other = static_cast<QFRelationship*>(relationships->getObjectAtIndex(r));
            // For example, renaming a "Group" relationship from "notes" to "items" changes another
            // relationship's "notes" only when that relationship's destination is "Group". When
            // the owner has no class name, every relationship named "notes" changes.
            if (namesEqual(oldName, other->getNameToSource()) && (!ownerName || namesEqual(ownerName, other->getDestinationClassname())))
                other->_editNameToSource(newName);
        }
    }
    QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("QFClassModelRelationshipNameDidEditFromToNotification"),
                                                                       this, renameInfo("relationship", relationship, oldName, newName),
                                                                       QFPostNow);
}

// Methods callable by name

namespace {

// Every row here is unannounced.
constexpr QFMethodRow<QFClassModel> kMethods[] {
    QF_UNANNOUNCED_METHOD(QFClassModel, setName),
    QF_UNANNOUNCED_METHOD(QFClassModel, getName),
    QF_UNANNOUNCED_METHOD(QFClassModel, _editClassDescriptions),
    QF_UNANNOUNCED_METHOD(QFClassModel, getClassDescriptions),
    QF_UNANNOUNCED_METHOD(QFClassModel, getClassDescriptionNames),
    QF_UNANNOUNCED_METHOD(QFClassModel, getUserInfo),
    QF_UNANNOUNCED_METHOD(QFClassModel, setIsEditable),
    QF_UNANNOUNCED_METHOD(QFClassModel, _editIsEditable),
    QF_UNANNOUNCED_METHOD(QFClassModel, isEditable),
};

} // namespace

intptr_t QFClassModel::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // A null selector or null argument storage raises and answers 0.
    QFAssertOr(selector, return 0);
    QFAssertOr(arguments, return 0);
    if (const QFMethodRow<QFClassModel>* row = QFFindMethod<QFClassModel>(kMethods, selector))
        return row->invoke(this, arguments);
    // A selector not in the table goes to QFObject.
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}
