#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Values/QFData.h"

#include <cmath>

QFClassDescription* TRSourceWave::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRSourceWave", "QFModelObject", &QFMakeBare<TRSourceWave> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRSourceWave::initObject()
{
    QFModelObject::initObject();
    _notes = QFNew<QFList>();
    _toneScale = QFNew<WBToneScale>()->setNotesPerOctave(12);
    _toneScale->_setSuperobject(this);
    _timeTrack = QFNew<TRTimeTrack>();
    _detectParameters = QFNew<TRDetectSoundfileParameters>();
    _detectParameters->setAutomaticPreset();
    _playAlgorithmParams = QFRetain(TRPlayAlgorithmParams::createStandardPreset());
    _melodicSeparations = QFNew<QFList>();
    _percussiveSeparations = QFNew<QFList>();
}

void TRSourceWave::releaseObjects()
{
    for (int32_t i = 0; _notes && i < _notes->getCount(); i++)
        static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->forgetSourceWave(this);
    QFRelease(_notes);
    if (_toneScale)
        _toneScale->_setSuperobject(nullptr);
    QFRelease(_toneScale);
    QFRelease(_timeTrack);
    QFRelease(_playAlgorithmParams);
    QFRelease(_detectParameters);
    QFRelease(_melodicSeparations);
    QFRelease(_percussiveSeparations);
    QFRelease(_periodCurve);
    QFRelease(_peakAmplitudeCurve);
    QFRelease(_pitchWeightCurve);
    QFRelease(_pitchCurve);
    QFRelease(_levelCurve);
    QFRelease(_soundFile);
    QFModelObject::releaseObjects();
}

void TRSourceWave::setSoundFile(QFSoundFile* soundFile)
{
    QFAssign(_soundFile, soundFile);
    if (soundFile)
        setSampleCountAndRate(soundFile->getSampleCount(), soundFile->getSampleRate());
}

void TRSourceWave::setSampleCountAndRate(int32_t sampleCount, double sampleRate)
{
    QFAssertOr(sampleCount >= 0 && std::isfinite(sampleRate) && sampleRate >= 0.0, return);
    _sampleCount = sampleCount;
    _sampleRate = sampleRate;
    _duration = sampleRate > 0.0 ? sampleCount / sampleRate : 0.0;
    _updateFrames();
}

void TRSourceWave::setDetected(bool detected)
{
    _detected = detected;
    _updateFrames();
}

void TRSourceWave::_updateFrames()
{
    _frameRate = _detected ? kFrameRate : 0.0;
    _frameCount = static_cast<int32_t>(_duration * _frameRate);
}

void TRSourceWave::setPeriodCurve(QFData* curve)
{
    QFAssign(_periodCurve, curve);
}

void TRSourceWave::setPeakAmplitudeCurve(QFData* curve)
{
    QFAssign(_peakAmplitudeCurve, curve);
}

void TRSourceWave::setPitchWeightCurve(QFData* curve)
{
    QFAssign(_pitchWeightCurve, curve);
}

void TRSourceWave::setPitchCurve(QFData* curve)
{
    QFAssign(_pitchCurve, curve);
}

void TRSourceWave::setLevelCurve(QFData* curve)
{
    QFAssign(_levelCurve, curve);
}

bool TRSourceWave::hasTonalNotes()
{
    return _detected && _detectParameters->notesHaveTonalMeaning() != TRDetectSoundfileParameters::kNo;
}

QFList* TRSourceWave::getPosValuesInRange(double from, double to, QFList* separations)
{
    QFList* found = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; separations && i < separations->getCount(); i++) {
        auto* separation = dynamic_cast<TRRawNoteSeparation*>(separations->getObjectAtIndex(i));
        if (!separation)
            continue;
        const double time = separation->getTime();
        if (time > to)
            break;
        if (time >= from)
            found->addObject(WBPosValue::createWithPositionAndValue(time, separation->getStrength()));
    }
    return found;
}

void TRSourceWave::addNote(TRMelodyNote* note)
{
    QFAssertOr(note, return);
    _notes->addObject(note);
    note->setSourceWave(this);
}
