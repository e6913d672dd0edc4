/*
 * Implements the process-local pasteboard: two process-wide instances made on first use, a
 * dictionary of archived entries keyed by type, and one counted reference to an offered data
 * object. Writing archives the object and reading unarchives it, so each read yields a separate
 * object.
 */
#include "QFUserInterface/Application/QFPasteboard.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Native/QFWindowsDataObject.h"

QFPasteboard* QFPasteboard::getGeneralPasteboard()
{
    // Made on the first call; later calls answer the same object.
    static QFPasteboard* const general = QFNew<QFPasteboard>();
    return general;
}

QFPasteboard* QFPasteboard::getDragPasteboard()
{
    static QFPasteboard* const drag = QFNew<QFPasteboard>();
    return drag;
}

QFClassDescription* QFPasteboard::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPasteboard", "QFObject", &QFMakeBare<QFPasteboard> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFPasteboard::initObject()
{
    QFObject::initObject();
    _entries = QFNew<QFDictionary>();
}

void QFPasteboard::releaseObjects()
{
    // Releases the pasteboard's reference to the offered data object before the entries are
    // dropped.
    setOfferedDataObject(nullptr);
    QFRelease(_entries);
    QFObject::releaseObjects();
}

void QFPasteboard::clearContents()
{
    _entries->removeAllObjects();
}

bool QFPasteboard::writeObjectForType(QFObject* object, QFString* type)
{
    if (!object || !type)
        return false;
    QFData* archived = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(object);
    if (!archived)
        return false;
    _entries->setObjectForKey(archived, type->getImmutableString());
    return true;
}

QFObject* QFPasteboard::readObjectForType(QFString* type)
{
    // The static cast relies on writeObjectForType storing only QFData values.
    auto* archived = type ? static_cast<QFData*>(_entries->getObjectForKey(type)) : nullptr;
    return archived ? QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(archived) : nullptr;
}

void QFPasteboard::setOfferedDataObject(QFWindowsDataObject* dataObject)
{
    // The new object is referenced before the old one is let go, so passing in the object already
    // held never drops its count to zero in between.
    if (dataObject)
        dataObject->AddRef();
    if (_offered)
        _offered->Release();
    _offered = dataObject;
}
