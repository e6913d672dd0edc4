// The positional archive of a wave segment in all its versions, the notice that only its
// source wave still holds it, and what a decoded segment does once the archive is read.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "Common/Model/Filters/TRTransformationFilter.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/SourceWaves/TRSourceWaveReference.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

constexpr int32_t kArchiveVersion = 13;
// A melody's legacy time offset below this is no offset.
constexpr double kSmallestLegacyOffset = 0.00001;

} // namespace

void TRWaveSegment::release()
{
    const int32_t before = getRetainCount();
    QFModelObject::release();
    // Only the wave's list holds the segment now: the wave decides whether anything plays it.
    if (before != 2 || !_sourceWave || !_sourceWave->getWaveSegments()->containsObjectIdenticalTo(this))
        return;
    if (QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter())
        center->postNotificationWithStyle(QFSTR("TRWaveSegmentDidBecomeUnusedNotification"), this, nullptr, QFPostNow);
}

void TRWaveSegment::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRWaveSegment"), kArchiveVersion);
    TRSourceWavePool::getDefaultPool()->encodeSourceWaveReference(_sourceWave, coder);
    coder->encodeObject(_notes);
    coder->encodeObjectReference(_melody);
    coder->encodeDouble(_rampInTime);
    coder->encodeDouble(_rampOutTime);
    coder->encodeObject(_playAlgorithm);
    coder->encodeObject(_transformationFilter);
    if (_sourceWave)
        _detectionRevision = _sourceWave->getSaveCount();
    coder->encodeInt(_detectionRevision);
}

void TRWaveSegment::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(QFSTR("TRWaveSegment"));
    if (v > kArchiveVersion) {
        coder->recordFailure("A wave segment of version %d is newer than this program reads.", v);
        return;
    }
    TRSourceWaveReference* reference = TRSourceWavePool::getDefaultPool()->decodeSourceWaveReference(coder);
    if (!reference)
        return;
    auto* notes = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    // The melody is read past and not kept: the melody that holds the segment names itself.
    coder->decodeObjectOfClass("TRMelody");
    if (v < 3) {
        for (int32_t i = 0; i < 2; i++) {
            if (v < 2)
                coder->decodeInt();
            else
                coder->decodeDouble();
        }
        coder->decodeInt();
    }
    double rampIn = kDefaultRampTime;
    double rampOut = kDefaultRampTime;
    if (v >= 6) {
        rampIn = coder->decodeDouble();
        rampOut = coder->decodeDouble();
    } else if (v >= 3) {
        rampIn = coder->decodeFloat();
        rampOut = coder->decodeFloat();
    } else {
        coder->decodeFloat();
    }
    if (v < 4) {
        coder->decodeInt();
        for (int32_t i = 0; i < 3; i++)
            coder->decodeFloat();
    }
    TRPlayAlgorithmParams* playAlgorithm = v >= 8 ? QFDecodeObjectOfClass<TRPlayAlgorithmParams>(coder, "TRPlayAlgorithmParams") : nullptr;
    TRTransformationFilter* filter = v >= 9 ? QFDecodeObjectOfClass<TRTransformationFilter>(coder, "TRTransformationFilter") : nullptr;
    const int32_t detectionRevision = v >= 12 ? coder->decodeInt() : -1;
    if (!coder->getError() && !(std::isfinite(rampIn) && std::isfinite(rampOut) && rampIn >= 0.0 && rampOut >= 0.0))
        coder->recordFailure("A wave segment holds ramp times that are not lengths.");
    if (coder->getError())
        return;
    QFAssign(_decodedReference, reference);
    // Not retained: the decoded notes retain this segment, and an archive given up before the
    // wake would leave the two holding each other. The unarchiver holds the list until then.
    _decodedNotes = notes;
    _rampInTime = rampIn;
    _rampOutTime = rampOut;
    if (playAlgorithm)
        QFAssign(_playAlgorithm, playAlgorithm);
    QFAssign(_transformationFilter, filter);
    _detectionRevision = detectionRevision;
    _decodedVersion = v;
    _decoded = true;
}

void TRWaveSegment::didDecodeWithUnarchiver(QFObject* unarchiver)
{
    QFModelObject::didDecodeWithUnarchiver(unarchiver);
    auto* coder = dynamic_cast<QFCoder*>(unarchiver);
    QFScopedRelease<TRSourceWaveReference> reference(_decodedReference);
    _decodedReference = nullptr;
    // Once a reference failed the read is given up: no other one asks the user again.
    if (!reference.get() || !coder || coder->getError())
        return;
    bool dropNotes = false;
    TRSourceWave* wave = TRSourceWavePool::getDefaultPool()->resolveSourceWaveReference(reference.get(), coder, &dropNotes);
    QFAssign(_sourceWave, wave);
    _sourceWaveMissing = dropNotes;
}

void TRWaveSegment::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    if (!_decoded)
        return;
    _decoded = false;
    // The decoded list retains; the segment's own does not, since every note retains its segment.
    QFScopedRelease<QFList> notes(QFNewListFromDecodedList(unarchiverOrLoader, _decodedNotes, "TRMelodyNote", false));
    _decodedNotes = nullptr;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        if (static_cast<TRMelodyNote*>(notes->getObjectAtIndex(i))->getWaveSegment() != this) {
            QFRecordDecodingFailure(unarchiverOrLoader, "A wave segment holds a note of another segment.");
            return;
        }
    }
    if (_sourceWave && !_notesFitWave(notes.get())) {
        QFRecordDecodingFailure(unarchiverOrLoader, "A wave segment holds notes out of order or outside its source wave.");
        return;
    }
    _notes->removeAllObjects();
    _notes->addObjectsFromList(notes.get());
    if (_sourceWaveMissing || !_sourceWave)
        return;
    refreshFromSourceWave();
    // The tables read the wave's curves from the first frame on: the range must lie within them.
    if (static_cast<int64_t>(_firstFrame) + _frameCount > _sourceWave->getFrameCount()) {
        QFRecordDecodingFailure(unarchiverOrLoader, "A wave segment reaches past the frames of its source wave.");
        return;
    }
    _sourceWave->addWaveSegment(this);
    _timeModifierValid = false;
    if (_decodedVersion < 13)
        _playAlgorithm->setFormantResolution(0.0f);
    // Handed over without an undo step: reading a document changes nothing the user did.
    _handPlayAlgorithmToPlayStruct();
    updateStereoFlag();
    _playRangeValid = false;
    recompute();
    // The melody usually wakes first and has named itself; otherwise it passes its settings on when it does.
    _awaitsMelodySettings = true;
    if (_melody)
        _takeMelodySettingsOnWaking();
}

void TRWaveSegment::_takeMelodySettingsOnWaking()
{
    _awaitsMelodySettings = false;
    // Taken without an undo step: reading a document changes nothing the user did.
    QFUndoManager* manager = getUndoManager();
    const bool registering = manager && !manager->isUndoRegistrationDisabled();
    if (registering)
        manager->disableUndoRegistration();
    if (TRPlayAlgorithmParams* own = _melody->getLegacyPlayParameters()) {
        QFScopedRelease<QFObject> params(own->copy());
        setPlayAlgorithmInheriting(static_cast<TRPlayAlgorithmParams*>(params.get()));
    }
    const double offset = _melody->getLegacyStart();
    if (std::isfinite(offset) && std::fabs(offset) > kSmallestLegacyOffset)
        shiftPlayTime(0, offset);
    if (registering)
        manager->enableUndoRegistration();
}

bool TRWaveSegment::_notesFitWave(QFList* notes)
{
    const double waveDuration = _sourceWave->getDuration();
    double previousStart = 0.0;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(i));
        const double start = note->getStartInSourceWave();
        const double end = note->getEndInSourceWave();
        if (!(std::isfinite(start) && std::isfinite(end) && start >= previousStart && start <= end && end <= waveDuration))
            return false;
        previousStart = start;
    }
    return true;
}
