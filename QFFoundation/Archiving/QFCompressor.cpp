/*
 * Keeps one shared instance per compressor class in a process-wide dictionary keyed by class name.
 * The instance is made on the first request through the class registry and then handed out
 * unretained for the rest of the process. The base compress and decompress operations only call
 * QFNotImplemented, so a usable compressor overrides them.
 */
#include "QFFoundation/Archiving/QFCompressor.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <mutex>

QFClassDescription* QFCompressor::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFCompressor", "QFObject", &QFMakeBare<QFCompressor> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFData* QFCompressor::compressData(QFData*)
{
    QFNotImplemented();
    return nullptr;
}

QFData* QFCompressor::decompressData(QFData*)
{
    QFNotImplemented();
    return nullptr;
}

QFCompressor* QFCompressor::getCompressorWithClassname(QFString* classname)
{
    if (!classname)
        return nullptr;
    // The cache and its instances live for the process; documents on any thread may ask.
    static std::recursive_mutex mutex;
    static QFDictionary* cache = nullptr;
    // A recursive mutex lets a nested lookup on the same thread proceed while the lock is held
    // instead of deadlocking.
    std::lock_guard lock(mutex);
    if (!cache)
        cache = QFNew<QFDictionary>();
    if (QFObject* cached = cache->getObjectForKey(classname))
        return static_cast<QFCompressor*>(cached);

    QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(classname);
    QFObject* object = description ? description->createNewObject() : nullptr;
    if (!object)
        return nullptr;
    // The object is initialized before its class is checked; one that is not a compressor is
    // released and not cached, so a later request with that name tries again.
    object->init();
    if (!object->isKindOfClassWithName(QFSTR("QFCompressor"))) {
        object->release();
        return nullptr;
    }
    // The key is copied as an immutable string so later changes to the caller's name cannot alter
    // it; the cache's reference keeps the object alive after this release.
    cache->setObjectForKey(object, QFString::createWithString(classname)->getImmutableString());
    object->release();
    return static_cast<QFCompressor*>(object);
}
