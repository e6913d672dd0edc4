/*
 * Gives one processing job's options their starting values and manages the only object field, the
 * play-algorithm set. initObject retains a fresh melodic preset, setPlayAlgorithmParams swaps it
 * through QFAssign, and releaseObjects lets it go before the base object's own release.
 */
#include "Common/Model/Parameters/TRProcessSoundfileParams.h"

#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* TRProcessSoundfileParams::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRProcessSoundfileParams", "QFObject", &QFMakeBare<TRProcessSoundfileParams> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void TRProcessSoundfileParams::initObject()
{
    QFObject::initObject();
    _exportFlag = false;
    _skipIfTargetExists = true;
    _soundFormatsFromSource = true;
    _soundFileFormat = QFSoundFileFormatWAVE;
    _sampleRate = 44100.0;
    _sampleFormat = QFAudioSampleInt16;
    // The retain here is balanced by the single QFRelease in releaseObjects.
    _playAlgorithmParams = QFRetain(TRPlayAlgorithmParams::createMelodicPreset());
    _pitchOffset = 0.0f;
    _formantOffset = 0.0f;
    _durationFactor = 1.0f;
}

void TRProcessSoundfileParams::releaseObjects()
{
    QFRelease(_playAlgorithmParams);
    QFObject::releaseObjects();
}

void TRProcessSoundfileParams::setPlayAlgorithmParams(TRPlayAlgorithmParams* params)
{
    QFAssign(_playAlgorithmParams, params);
}
