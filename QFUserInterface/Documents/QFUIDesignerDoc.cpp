/*
 * Keeps a UI document's root objects, connections, class model and three designer dictionaries,
 * all made empty in initObject and released together. There are two archive paths. Positional
 * coders read and write five objects in a fixed order under a class version. Keyed coders go
 * through the root class: getArchivedKeys drops the two name dictionaries, and
 * decodeValuesWithCoder parks a "classDescriptions" list in the coder's user info for
 * awakeAfterUnarchiving to give to the class model. A method table lets selectors reach the
 * accessors and recorded edits by name.
 */
#include "QFUserInterface/Documents/QFUIDesignerDoc.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFClassModel.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Documents/QFUIDObjectConnection.h"

namespace {

// Archives written with a version below 2 carry one extra leading object, which initWithCoder
// reads and discards; a version-1 archive thus holds six objects, and the first is skipped.
constexpr int32_t kDocumentVersion = 2;

// The user-info key under which decodeValuesWithCoder leaves the description list;
// awakeAfterUnarchiving removes it once the model has taken the list.
QFString* classDescriptionsInfoKey()
{
    return QFSTR("QFUIDesignerDocClassDescriptions");
}

template <class T>
T* objectOfKind(QFObject* object)
{
    return dynamic_cast<T*>(object);
}

// invokeSelectorWithArguments finds any row here, while respondsToSelector answers through the
// announcing check, so the unannounced rows can be invoked by selector without being reported by
// respondsToSelector.
constexpr QFMethodRow<QFUIDesignerDoc> kMethods[] {
    QF_METHOD(QFUIDesignerDoc, getObjects),
    QF_METHOD(QFUIDesignerDoc, getRootObjects),
    QF_METHOD(QFUIDesignerDoc, getConnections),
    QF_METHOD(QFUIDesignerDoc, getClassDescriptions),
    QF_METHOD(QFUIDesignerDoc, setClassDescriptions),
    QF_METHOD(QFUIDesignerDoc, setRootObjects),
    QF_METHOD(QFUIDesignerDoc, addRootObject),
    QF_METHOD(QFUIDesignerDoc, removeRootObject),
    QF_UNANNOUNCED_METHOD(QFUIDesignerDoc, getClassnames),
    QF_UNANNOUNCED_METHOD_NAMED(QFUIDesignerDoc, "_editObjectNames", &QFUIDesignerDoc::editObjectNames),
    QF_UNANNOUNCED_METHOD_NAMED(QFUIDesignerDoc, "_editObjectCustomClassNames", &QFUIDesignerDoc::editObjectCustomClassNames),
    QF_UNANNOUNCED_METHOD_NAMED(QFUIDesignerDoc, "_editConnectionsByAddingObject", &QFUIDesignerDoc::editConnectionsByAddingObject),
    QF_UNANNOUNCED_METHOD_NAMED(QFUIDesignerDoc, "_editConnectionsByRemovingObject",
                                &QFUIDesignerDoc::editConnectionsByRemovingObject),
    QF_UNANNOUNCED_METHOD(QFUIDesignerDoc, removeFromConnections),
};

} // namespace

QFClassDescription* QFUIDesignerDoc::getClassDescription()
{
    // The positional coder writes five of these six members; _objectCustomAttributes appears only
    // in this table.
    static constexpr QFMemberRow kMembers[] {
        QF_TO_MANY(QFUIDesignerDoc, _rootObjects, "QFObject"),
        QF_TO_MANY(QFUIDesignerDoc, _connections, "QFUIDObjectConnection"),
        QF_TO_ONE(QFUIDesignerDoc, _classModel, "QFClassModel"),
        QF_TO_ONE(QFUIDesignerDoc, _objectNames, "QFDictionary"),
        QF_TO_ONE(QFUIDesignerDoc, _objectCustomClassNames, "QFDictionary"),
        QF_TO_ONE(QFUIDesignerDoc, _objectCustomAttributes, "QFDictionary"),
    };
    static constexpr QFClassRecord kRecord { "QFUIDesignerDoc", nullptr, &QFMakeBare<QFUIDesignerDoc>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFUIDesignerDoc::initObject()
{
    QFObject::initObject();
    // Every container exists from the start, so the add, remove and edit methods call into them
    // without null checks; a positional decode replaces only the fields it actually reads.
    _rootObjects = QFNew<QFList>();
    _connections = QFNew<QFList>();
    _classModel = QFNew<QFClassModel>();
    _objectNames = QFNew<QFDictionary>();
    _objectCustomClassNames = QFNew<QFDictionary>();
    _objectCustomAttributes = QFNew<QFDictionary>();
}

void QFUIDesignerDoc::releaseObjects()
{
    QFRelease(_rootObjects);
    QFRelease(_connections);
    QFRelease(_classModel);
    QFRelease(_objectNames);
    QFRelease(_objectCustomClassNames);
    QFRelease(_objectCustomAttributes);
    QFObject::releaseObjects();
}

// Archiving.

QFList* QFUIDesignerDoc::getArchivedKeys(QFCoder* coder)
{
    // A null key list from the root passes through. Otherwise, for root keys rootObjects,
    // connections and objectNames, the answer keeps rootObjects and connections; each key is taken
    // to be a QFString.
    QFList* all = QFObject::getArchivedKeys(coder);
    if (!all)
        return nullptr;
    QFList* keys = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < all->getCount(); i++) {
        auto* key = static_cast<QFString*>(all->getObjectAtIndex(i));
        if (!key->isEqual(QFSTR("objectNames")) && !key->isEqual(QFSTR("objectCustomClassNames")))
            keys->addObject(key);
    }
    return keys;
}

void QFUIDesignerDoc::decodeValuesWithCoder(QFCoder* coder)
{
    QFObject::decodeValuesWithCoder(coder);
    // Without the key, or when the value is not a list, nothing is left for awakeAfterUnarchiving
    // and the class model keeps its descriptions.
    if (!coder || !coder->hasObjectForKey(QFSTR("classDescriptions")))
        return;
    auto* descriptions = objectOfKind<QFList>(coder->decodeObjectForKey(QFSTR("classDescriptions")));
    if (!descriptions)
        return;
    QFDictionary* info = coder->getUserInfo();
    // A coder without user info gets a fresh dictionary so the list can reach
    // awakeAfterUnarchiving.
    if (!info) {
        info = QFAutorelease(QFNew<QFDictionary>());
        coder->setUserInfo(info);
    }
    info->setObjectForKey(descriptions, classDescriptionsInfoKey());
}

void QFUIDesignerDoc::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // Only a coder can carry the parked list, so any other unarchiver or loader leaves the model
    // untouched.
    auto* coder = objectOfKind<QFCoder>(unarchiverOrLoader);
    QFDictionary* info = coder ? coder->getUserInfo() : nullptr;
    auto* descriptions = info ? objectOfKind<QFList>(info->getObjectForKey(classDescriptionsInfoKey())) : nullptr;
    if (!descriptions)
        return;
    // The model may be missing after a keyed decode, so it is created before taking the
    // descriptions.
    if (!_classModel)
        _classModel = QFNew<QFClassModel>();
    _classModel->setClassDescriptions(descriptions);
    info->removeObjectForKey(classDescriptionsInfoKey());
}

void QFUIDesignerDoc::initWithCoder(QFCoder* coder)
{
    QFAssertOr(coder, return);
    if (coder->isKeyedUnarchiver()) {
        QFObject::initWithCoder(coder);
        return;
    }
    // The older layout starts with one object this version no longer uses; it must be read to
    // reach the next one.
    if (coder->getVersionForClassname(QFSTR("QFUIDesignerDoc")) < kDocumentVersion)
        coder->decodeObject();
    QFObject* rootObjects = coder->decodeObject();
    QFObject* connections = coder->decodeObject();
    QFObject* classModel = coder->decodeObject();
    QFObject* objectNames = coder->decodeObject();
    QFObject* customClassNames = coder->decodeObject();
    auto* readRootObjects = objectOfKind<QFList>(rootObjects);
    auto* readConnections = objectOfKind<QFList>(connections);
    auto* readClassModel = objectOfKind<QFClassModel>(classModel);
    auto* readNames = objectOfKind<QFDictionary>(objectNames);
    auto* readCustomNames = objectOfKind<QFDictionary>(customClassNames);
    // A field of the wrong kind would be used as a list or dictionary later: the read fails here.
    if ((rootObjects && !readRootObjects) || (connections && !readConnections) || (classModel && !readClassModel)
        || (objectNames && !readNames) || (customClassNames && !readCustomNames)) {
        // On failure none of the five fields is replaced.
        coder->recordFailure("A UI document with a field of the wrong class.");
        return;
    }
    // A null field in the archive keeps the document's current value instead of clearing it.
    if (readRootObjects)
        QFAssign(_rootObjects, readRootObjects);
    if (readConnections)
        QFAssign(_connections, readConnections);
    if (readClassModel)
        QFAssign(_classModel, readClassModel);
    if (readNames)
        QFAssign(_objectNames, readNames);
    if (readCustomNames)
        QFAssign(_objectCustomClassNames, readCustomNames);
}

void QFUIDesignerDoc::encodeWithCoder(QFCoder* coder)
{
    QFAssertOr(coder, return);
    if (coder->isKeyedArchiver()) {
        QFObject::encodeWithCoder(coder);
        return;
    }
    // The version is recorded before any object so a reader can check it before decoding the
    // fields.
    coder->setVersionForClassname(QFSTR("QFUIDesignerDoc"), kDocumentVersion);
    coder->encodeObject(_rootObjects);
    coder->encodeObject(_connections);
    coder->encodeObject(_classModel);
    coder->encodeObject(_objectNames);
    coder->encodeObject(_objectCustomClassNames);
}

// Contents.

void QFUIDesignerDoc::setRootObjects(QFList* rootObjects)
{
    // The document owns its own list, so later changes to the caller's list do not reach it; a
    // null argument gives an empty list.
    QFList* copy = QFNew<QFList>();
    if (rootObjects)
        copy->addObjectsFromList(rootObjects);
    // The old list is released only after the new one is built, so passing the document's own list
    // still copies its contents.
    QFRelease(_rootObjects);
    _rootObjects = copy;
}

void QFUIDesignerDoc::addRootObject(QFObject* object)
{
    QFAssertOr(object, return);
    _rootObjects->addObject(object);
}

void QFUIDesignerDoc::removeRootObject(QFObject* object)
{
    _rootObjects->removeObject(object);
}

QFList* QFUIDesignerDoc::getClassDescriptions()
{
    return _classModel ? _classModel->getClassDescriptions() : nullptr;
}

QFList* QFUIDesignerDoc::getClassnames()
{
    return _classModel ? _classModel->getClassDescriptionNames() : nullptr;
}

void QFUIDesignerDoc::setClassDescriptions(QFList* classDescriptions)
{
    // The model is made on demand, as in awakeAfterUnarchiving, in case a decode left it null.
    if (!_classModel)
        _classModel = QFNew<QFClassModel>();
    _classModel->setClassDescriptions(classDescriptions);
}

void QFUIDesignerDoc::editObjectNames(QFDictionary* names)
{
    // The notification runs while the old dictionary is still held, so anything recording the edit
    // can still read the previous value.
    willSetValueForKey(names, QFSTR("objectNames"));
    QFAssign(_objectNames, names);
}

void QFUIDesignerDoc::editObjectCustomClassNames(QFDictionary* names)
{
    willSetValueForKey(names, QFSTR("objectCustomClassNames"));
    QFAssign(_objectCustomClassNames, names);
}

void QFUIDesignerDoc::editConnectionsByAddingObject(QFUIDObjectConnection* connection)
{
    QFAssertOr(connection, return);
    // The will-add notification is sent before the list changes, matching editObjectNames;
    // editConnectionsByRemovingObject notifies before removing in the same way.
    willAddObjectToRelationshipWithKey(connection, QFSTR("connections"));
    _connections->addObject(connection);
}

void QFUIDesignerDoc::editConnectionsByRemovingObject(QFUIDObjectConnection* connection)
{
    QFAssertOr(connection, return);
    willRemoveObjectFromRelationshipWithKey(connection, QFSTR("connections"));
    _connections->removeObject(connection);
}

void QFUIDesignerDoc::removeFromConnections(QFUIDObjectConnection* connection)
{
    QFAssertOr(connection, return);
    // The extra reference keeps the connection alive through disconnect and after removeObject
    // drops the list's hold, until the scope ends.
    QFScopedRelease<QFUIDObjectConnection> kept(QFRetain(connection));
    connection->disconnect();
    _connections->removeObject(connection);
}

QFList* QFUIDesignerDoc::getObjects()
{
    QFNotImplemented();
    return nullptr;
}

intptr_t QFUIDesignerDoc::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Selectors not in the table fall back to the root class.
    if (const QFMethodRow<QFUIDesignerDoc>* row = QFFindMethod<QFUIDesignerDoc>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFUIDesignerDoc::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFUIDesignerDoc>(kMethods, selector) || QFObject::respondsToSelector(selector);
}
