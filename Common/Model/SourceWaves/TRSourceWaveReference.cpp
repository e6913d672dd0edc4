/*
 * Holds the values a wave segment's archive gave for its source wave, owns them until release, and
 * turns the stored path into text for resolution.
 */
#include "Common/Model/SourceWaves/TRSourceWaveReference.h"

#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* TRSourceWaveReference::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRSourceWaveReference", "QFObject", &QFMakeBare<TRSourceWaveReference> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

// Releases all three retained objects before the base class releases its own.
void TRSourceWaveReference::releaseObjects()
{
    QFRelease(_path);
    QFRelease(_fileArchiveIdentifier);
    QFRelease(_wave);
    QFObject::releaseObjects();
}

void TRSourceWaveReference::setPath(QFObject* path)
{
    QFAssign(_path, path);
}

void TRSourceWaveReference::setFileArchiveIdentifier(QFString* identifier)
{
    QFAssign(_fileArchiveIdentifier, identifier);
}

void TRSourceWaveReference::setWave(TRSourceWave* wave)
{
    QFAssign(_wave, wave);
}

// The path may be a string or, in the oldest form, a file path. Anything else gives null, which
// resolveSourceWaveReference reports as a damaged file.
QFString* TRSourceWaveReference::getPathText()
{
    if (auto* text = dynamic_cast<QFString*>(_path))
        return text;
    if (auto* path = dynamic_cast<QFFilePath*>(_path))
        return path->getPosixPath();
    return nullptr;
}
