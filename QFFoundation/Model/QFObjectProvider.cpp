/*
 * Serves objects by global identifier through a cache that is filled on demand.
 * getObjectForGlobalID answers a cached object or makes a new one with createObjectForGlobalID and
 * stores it. forgetObjectForGlobalID drops an entry while keeping its object alive until the
 * autorelease pool drains. The cache is created in initObject, which therefore must run before any
 * lookup.
 */
#include "QFFoundation/Model/QFObjectProvider.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Model/QFGlobalID.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFObjectProvider* QFObjectProvider::getSharedObjectProvider()
{
    return nullptr;
}

QFClassDescription* QFObjectProvider::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFObjectProvider", "QFObject", &QFMakeBare<QFObjectProvider> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFObjectProvider::initObject()
{
    QFObject::initObject();
    _objectCache = QFNew<QFDictionary>();
    _objectCache->setIndexed(true);
}

void QFObjectProvider::releaseObjects()
{
    QFRelease(_objectCache);
    QFObject::releaseObjects();
}

QFObject* QFObjectProvider::createObjectForGlobalID(QFGlobalID*, QFObject*, QFObject*)
{
    return nullptr;
}

QFObject* QFObjectProvider::lookUpObjectForGlobalID(QFGlobalID*)
{
    return nullptr;
}

QFObject* QFObjectProvider::getObjectForGlobalID(QFGlobalID* globalID)
{
    QFAssertOr(globalID, return nullptr);
    QFAssertOr(_objectCache, return nullptr);
    // A cache hit returns at once; neither createObjectForGlobalID nor lookUpObjectForGlobalID is
    // consulted.
    if (QFObject* cached = _objectCache->getObjectForKey(globalID))
        return cached;
    QFObject* made = createObjectForGlobalID(globalID, nullptr, nullptr);
    // A null result is not cached, so the next request for the same identifier calls
    // createObjectForGlobalID again.
    if (made)
        _objectCache->setObjectForKey(made, globalID);
    return made;
}

void QFObjectProvider::forgetObjectForGlobalID(QFGlobalID* globalID)
{
    QFAssertOr(globalID, return);
    if (!_objectCache)
        return;
    // A caller may still be using the object the cache held the last reference to.
    if (QFObject* cached = _objectCache->getObjectForKey(globalID))
        QFAutorelease(QFRetain(cached));
    _objectCache->removeObjectForKey(globalID);
}

QFObjectProvider* QFObjectProvider::getDefaultObjectProvider()
{
    return getSharedObjectProvider();
}
