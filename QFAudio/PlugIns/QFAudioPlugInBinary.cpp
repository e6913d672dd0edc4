/*
 * Holds what one plug-in binary is: a kind number and three texts. Each setter swaps its text in
 * with QFAssign, and releaseObjects lets all three go.
 */
#include "QFAudio/PlugIns/QFAudioPlugInBinary.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFAudioPlugInBinary::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioPlugInBinary", "QFObject", &QFMakeBare<QFAudioPlugInBinary> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFAudioPlugInBinary::releaseObjects()
{
    // Each text was retained by its setter, so each is released once here, before QFObject's own
    // release.
    QFRelease(_identifier);
    QFRelease(_title);
    QFRelease(_version);
    QFObject::releaseObjects();
}

void QFAudioPlugInBinary::setKind(int32_t kind)
{
    _kind = kind;
}

void QFAudioPlugInBinary::setIdentifier(QFString* identifier)
{
    QFAssign(_identifier, identifier);
}

void QFAudioPlugInBinary::setTitle(QFString* title)
{
    QFAssign(_title, title);
}

void QFAudioPlugInBinary::setVersion(QFString* version)
{
    QFAssign(_version, version);
}
