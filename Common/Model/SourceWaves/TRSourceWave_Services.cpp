// What the wave offers the editors and the exporter: copies of its separations in a range,
// frames for times, the notes and values of an edited definition, the copy of its sound file
// and definition into another folder, and the recording folder check.
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/SoundFiles/QFSoundFileTypes.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The edited definition's notes get the detection's standard handle shape.
constexpr double kEditedForwardRatio = 0.3;
constexpr double kEditedBackwardRatio = 0.2;
constexpr double kEditedForwardLimit = 0.2;
constexpr double kEditedBackwardLimit = 0.1;

/** Copies of the separations whose time lies from..to; the list is in time order. */
QFList* copiesOfSeparationsInRange(QFList* separations, double from, double to)
{
    // The list is autoreleased, and each copy is released after adding because the list keeps it.
    // Both bounds are inclusive. The loop stops at the first separation after `to`, which relies
    // on the time order.
    QFList* found = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; separations && i < separations->getCount(); i++) {
        auto* separation = dynamic_cast<TRRawNoteSeparation*>(separations->getObjectAtIndex(i));
        if (!separation)
            continue;
        if (separation->getTime() > to)
            break;
        if (separation->getTime() >= from) {
            QFObject* copy = separation->copy();
            found->addObject(copy);
            copy->release();
        }
    }
    return found;
}

/** The path's text without trailing separators, so "/a/b/" and "/a/b" compare equal. */
std::string folderText(QFString* posixPath)
{
    // A null path or text gives an empty string, which never matches. A lone "/" is kept.
    std::string text = posixPath && posixPath->getCString() ? posixPath->getCString() : "";
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

// Ranges and frames

QFList* TRSourceWave::getSeparationsInRange(double from, double to)
{
    // Returns copies, so callers can change them without touching the wave's separations.
    return copiesOfSeparationsInRange(_melodicSeparations, from, to);
}

QFList* TRSourceWave::getPercussiveSeparationsInRange(double from, double to)
{
    return copiesOfSeparationsInRange(_percussiveSeparations, from, to);
}

QFList* TRSourceWave::getPosValuesFromValuesInRange(double from, double to, QFList* separations)
{
    QFList* found = QFAutorelease(QFNew<QFList>());
    // Onset times need not follow the separations' order: every one is looked at.
    for (int32_t i = 0; separations && i < separations->getCount(); i++) {
        auto* separation = dynamic_cast<TRRawNoteSeparation*>(separations->getObjectAtIndex(i));
        // Each entry pairs an onset time with that separation's strength, for onsets from..to
        // inclusive.
        if (separation && separation->getOnsetTime() >= from && separation->getOnsetTime() <= to)
            found->addObject(WBPosValue::createWithPositionAndValue(separation->getOnsetTime(), separation->getStrength()));
    }
    return found;
}

int32_t TRSourceWave::getFrameForTime(double seconds)
{
    // Example: at 100 frames per second, 1.234 s rounds to frame 123. Negative or non-finite times
    // give 0, and times at or past the end give _frameCount.
    const double frame = std::round(seconds * _frameRate);
    if (!std::isfinite(frame) || frame <= 0.0)
        return 0;
    return frame >= _frameCount ? _frameCount : static_cast<int32_t>(frame);
}

float* TRSourceWave::getAuxiliaryCurveFloats()
{
    if (!_auxiliaryCurve)
        return nullptr;
    // The bytes are locked before their address is handed out. Without a curve the result is null.
    _auxiliaryCurve->lockBytes();
    return static_cast<float*>(_auxiliaryCurve->bytes());
}

void TRSourceWave::setDurationForExport(double seconds)
{
    // Rejects a non-finite or negative time, or one whose frame count would not fit an int32. The
    // wave then takes kFrameRate and a truncated frame count, and the frame curves are allocated
    // again for that count.
    QFAssertOr(std::isfinite(seconds) && seconds >= 0.0 && seconds * kFrameRate < INT32_MAX, return);
    _duration = seconds;
    _frameRate = kFrameRate;
    _frameCount = static_cast<int32_t>(seconds * kFrameRate);
    allocateFrameCurves();
}

// Edited definitions

void TRSourceWave::takeNotes(QFList* notes)
{
    // The current notes drop their link to this wave before the list is cleared. The given melody
    // notes are then added as copies, and each copy's averages are found once it belongs to the
    // wave.
    for (int32_t i = 0; i < _notes->getCount(); i++)
        static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->forgetSourceWave(this);
    _notes->removeAllObjects();
    for (int32_t i = 0; notes && i < notes->getCount(); i++) {
        auto* note = dynamic_cast<TRMelodyNote*>(notes->getObjectAtIndex(i));
        if (!note)
            continue;
        QFScopedRelease<TRMelodyNote> copy(static_cast<TRMelodyNote*>(note->copy()));
        addNote(copy.get());
        copy->findNoteAverages();
    }
}

// Nothing changes when the detection file cannot be written. Otherwise each given part replaces
// the wave's own: a copy of the tone scale becomes the wave's child, the bar definitions are taken
// over, and the parameters are copied. The notes are copied and get the standard handles, and the
// definition is written. The result is the write's.
bool TRSourceWave::storeEditedDefinition(TRPlayAlgorithmParams* params, WBToneScale* toneScale, TRTimeTrack* timeTrack, bool tonal,
                                         QFList* notes)
{
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    if (!pool->isDetectionFileWritable(this))
        return false;
    if (toneScale) {
        auto* scale = static_cast<WBToneScale*>(toneScale->copy());
        _toneScale->_setSuperobject(nullptr);
        QFRelease(_toneScale);
        _toneScale = scale;
        _toneScale->_setSuperobject(this);
    }
    if (timeTrack)
        _timeTrack->takeBarDefinitionsFromTimeTrack(timeTrack);
    if (params) {
        QFObject* copy = params->copy();
        QFAssign(_playAlgorithmParams, static_cast<TRPlayAlgorithmParams*>(copy));
        copy->release();
    }
    _detectParameters->setNotesHaveTonalMeaning(tonal ? TRDetectSoundfileParameters::kYes : TRDetectSoundfileParameters::kNo);
    takeNotes(notes);
    setNoteTimeHandles(_notes, kEditedForwardRatio, kEditedBackwardRatio, kEditedForwardLimit, kEditedBackwardLimit);
    _detectParameters->setNeedsChecking(false);
    return pool->writeDetectionFile(this);
}

// Files

bool TRSourceWave::isInDefaultRecordingDirectory()
{
    // Compares the preferred recording folder with the sound file's folder after trimming trailing
    // slashes. A missing or empty preference never matches.
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    auto* folder = preferences ? dynamic_cast<QFString*>(preferences->getObjectForKey(QFSTR("TRDefaultRecordingDirectory"))) : nullptr;
    QFFilePath* soundFolder = _soundFilePath ? _soundFilePath->getDirectory() : nullptr;
    if (!folder || !soundFolder)
        return false;
    const std::string preferred = folderText(folder);
    return !preferred.empty() && preferred == folderText(soundFolder->getPosixPath());
}

// The retain keeps each client alive while it is taken off its play struct and removed from its
// sound file.
void TRSourceWave::_giveBackSoundFileClients()
{
    for (int32_t i = _waveSegments->getCount() - 1; i >= 0; i--) {
        TRPlaySegStruct* play = static_cast<TRWaveSegment*>(_waveSegments->getObjectAtIndex(i))->getPlaySegStruct();
        QFSoundFileClient* client = play ? play->getSoundFileClient() : nullptr;
        if (!client)
            continue;
        QFScopedRelease<QFSoundFileClient> held(QFRetain(client));
        play->setSoundFileClient(nullptr);
        if (QFSoundFile* file = client->getSoundFile())
            file->removeClient(client);
    }
}

bool TRSourceWave::_copyDefinitionFile(QFFilePath* oldDefinitionPath, QFFilePath* newSoundFilePath)
{
    // With no old definition on disk there is nothing to copy, which counts as success.
    if (!oldDefinitionPath || !oldDefinitionPath->isFile())
        return true;
    QFFilePath* target = TRSourceWavePool::getDefaultPool()->getDetectionFilePath(newSoundFilePath);
    // A folder in the definition's place is someone's data: the copy gives way instead.
    if (!target || target->isDirectory())
        return false;
    // The copy replaces a file there only once it is complete.
    return oldDefinitionPath->copyToPath(target) && target->isFile();
}

// Detaches the clients, frees the read windows and releases the sound file before copying. A name
// already taken gets a versioned path. When the definition cannot be copied, or the copy cannot be
// opened, the new sound file is deleted and the old one is reopened. Every segment is marked
// changed either way. Returns whether the wave now uses the copy.
bool TRSourceWave::copySoundFileToDirectory(QFFilePath* directory)
{
    _giveBackSoundFileClients();
    QFAssertOr(_soundFile, return false);
    QFAssertOr(directory, return false);
    QFFilePath* oldFilePath = _soundFilePath;
    QFAssertOr(oldFilePath, return false);
    // Keeps the old path alive after setSoundFilePath replaces _soundFilePath, since it is still
    // needed for reopening.
    QFScopedRelease<QFFilePath> oldPath(QFRetain(oldFilePath));
    QFFilePath* oldDefinitionPath = TRSourceWavePool::getDefaultPool()->getDetectionFilePath(oldFilePath);
    _freeReadWindows();
    _releaseSoundFile();

    QFFilePath* newFilePath = directory->getPathToFileWithName(oldFilePath->getLastPathComponent());
    // A file or folder already at the target name is never overwritten: the copy goes to a
    // versioned name instead.
    if (newFilePath && (newFilePath->isFile() || newFilePath->isDirectory()))
        newFilePath = QFSoundFileTypes::createVersionedPath(newFilePath, nullptr, QFSTR(""), 0, true);

    bool copied = false;
    if (newFilePath && !newFilePath->isFile() && !newFilePath->isDirectory() && oldFilePath->copyToPath(newFilePath)) {
        copied = _copyDefinitionFile(oldDefinitionPath, newFilePath);
        if (!copied) {
            QFLog("TRSourceWave::copySoundFileToDirectory(): Cannot copy TRD.");
            newFilePath->deleteFile();
        }
    }
    if (copied) {
        QFAssert(newFilePath->isFile());
        if (QFSoundFile* opened = openSoundFile(newFilePath)) {
            setSoundFile(opened);
            setSoundFilePath(newFilePath);
            getPosixPathCache();
        } else {
            // A copy the wave cannot read is no copy: it goes, and the wave stays where it was.
            copied = false;
            newFilePath->deleteFile();
        }
    }
    if (!copied) {
        setSoundFile(openSoundFile(oldFilePath));
        QFAssert(_soundFile);
    }
    for (int32_t i = 0; i < _waveSegments->getCount(); i++)
        static_cast<TRWaveSegment*>(_waveSegments->getObjectAtIndex(i))->markAsChanged();
    return copied;
}
