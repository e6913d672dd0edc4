// The positional archive of a melody in all its versions and what a decoded melody does once
// the archive is read.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>
#include <initializer_list>

namespace {

// A sample position of the oldest archives counts at this rate.
constexpr double kLegacySampleRate = 44100.0;

bool allFinite(std::initializer_list<double> values)
{
    // Stops at the first infinite or NaN value; an empty list gives true.
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

} // namespace

void TRMelody::encodeWithCoder(QFCoder* coder)
{
    // The base class writes its part first; initWithCoder reads in the same order.
    WBDisplayedItem::encodeWithCoder(coder);
    // The version is stored per class name, so the reader can tell which fields follow.
    coder->setVersionForClassname(QFSTR("TRMelody"), kArchiveVersion);
    // The order of these calls is the archive layout: initWithCoder reads this exact sequence for
    // the current version, so a field added, removed or moved here needs a new kArchiveVersion and
    // a matching branch there.
    coder->encodeObject(_allWaveSegments);
    // The track names itself when it takes the melody.
    coder->encodeObjectReference(nullptr);
    coder->encodeObject(_melodyName);
    coder->encodeObject(_melodyNotes);
    coder->encodeDouble(_playTempoAdaption);
    coder->encodeObject(_extraArchivedObject);
    coder->encodeFloat(_pitchRatio);
    coder->encodeFloat(_formantRatio);
    coder->encodeBool(_takesGlobalOffsets);
    coder->encodeBool(_shouldSendMidi);
    coder->encodeInt(_midiSendChannel);
    coder->encodeObject(_midiSendPortIdentifier);
    coder->encodeObject(_midiSendInstrumentTrack);
    coder->encodeObject(_midiSendReWireIdentifier);
    coder->encodeFloat(_velocityMapLowLimit);
    coder->encodeFloat(_velocityMapHighLimit);
    coder->encodeFloat(_velocityMapPower);
    coder->encodeBool(_shouldUsePitchBend);
    coder->encodeInt(_pitchBendMode);
    coder->encodeInt(_pitchBendRange);
    coder->encodeBool(_shouldUseEnvelope);
    coder->encodeInt(_envelopeCtrlNum);
    coder->encodeFloat(_envelopeMapLowLimit);
    coder->encodeFloat(_envelopeMapHighLimit);
    coder->encodeFloat(_envelopeMapPower);
    coder->encodeFloat(_startEnvelopeFactor);
    coder->encodeBool(_notesHaveTonalMeaning);
    coder->encodeFloat(_referenceFrequency);
    coder->encodeBool(_melodyNameIsInitial);
}

void TRMelody::initWithCoder(QFCoder* coder)
{
    WBDisplayedItem::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(QFSTR("TRMelody"));
    // A newer layout read as this one would misread every value after the first change.
    if (v > kArchiveVersion) {
        coder->recordFailure("A melody archive of version %d is newer than this program reads (%d).", v, kArchiveVersion);
        return;
    }
    // Each field of an older layout is read even when it is dropped, to keep the reader aligned
    // with the stream. Segments are stored from version 9 on; before that, awakeAfterUnarchiving
    // rebuilds them from the notes.
    QFList* segments = v >= 9 ? QFDecodeObjectOfClass<QFList>(coder, "QFList") : nullptr;
    // The track is read past and not kept: the track that holds the melody names itself.
    coder->decodeObject();
    // Versions before 12 hold one more object here, read and discarded; so do the reads below that
    // assign nothing.
    if (v < 12)
        coder->decodeObject();
    auto* name = QFDecodeObjectOfClass<QFString>(coder, "QFString");
    if (v < 6)
        coder->decodeObject();
    auto* notes = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    if (v >= 5 && v <= 11)
        coder->decodeObject();
    if (v < 8)
        coder->decodeBool();
    int32_t preset = 0;
    // The preset is stored only before version 13; archives older than 7 count it one lower, so a
    // stored 1 becomes 2.
    if (v < 13)
        preset = coder->decodeInt() + (v < 7 ? 1 : 0);
    if (v < 11) {
        for (int32_t i = 0; i < 3; i++)
            coder->decodeFloat();
    }
    double legacyStart = 0.0;
    // A start stored as a sample position becomes seconds: 88200 gives 2.0.
    if (v < 3)
        legacyStart = coder->decodeFloat() / kLegacySampleRate;
    if (v < 8) {
        coder->decodeFloat();
        coder->decodeFloat();
        coder->decodeBool();
    }
    if (v < 6)
        coder->decodeBool();
    // Adaption defaults to 1.0; from version 12 it is a double followed, before 14, by a second
    // double that is dropped; before 12 it is a float present from version 2.
    double adaption = 1.0;
    if (v >= 12) {
        adaption = coder->decodeDouble();
        if (v < 14)
            coder->decodeDouble();
    } else {
        if (v >= 2)
            adaption = coder->decodeFloat();
        if (v >= 7)
            coder->decodeFloat();
    }
    // Mode defaults to 2; versions 10 to 12 store an int, 4 to 9 a bool mapped to 2 or 0. Example:
    // version 6 with stored preset 1 and bool false gives preset 2 and mode 0, so the preset
    // becomes 4.
    int32_t mode = 2;
    if (v < 13) {
        if (v >= 10)
            mode = coder->decodeInt();
        else if (v >= 4)
            mode = coder->decodeBool() ? 2 : 0;
        if (preset == 2 && mode != 2)
            preset = 4;
    }
    QFObject* extra = v >= 15 ? coder->decodeObject() : nullptr;
    float pitchRatio = 1.0f;
    float formantRatio = 1.0f;
    if (v >= 16) {
        pitchRatio = coder->decodeFloat();
        formantRatio = coder->decodeFloat();
    }
    // Archives before 19 take global offsets.
    const bool takesGlobalOffsets = v >= 19 ? coder->decodeBool() : true;
    bool sendMidi = false;
    int32_t channel = 0;
    QFString* port = nullptr;
    QFAudioMixerTrack* instrumentTrack = nullptr;
    QFString* reWire = nullptr;
    // Defaults for the seven map values of archives before 17: velocity low, high and power, then
    // envelope low, high and power, then the start envelope factor, in the order they are assigned
    // below.
    float midiFloats[7] = { 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.3f };
    bool usePitchBend = false;
    int32_t bendMode = 0;
    int32_t bendRange = 2;
    bool useEnvelope = false;
    int32_t envelopeCtrl = 11;
    if (v >= 17) {
        sendMidi = coder->decodeBool();
        channel = coder->decodeInt();
        port = QFDecodeObjectOfClass<QFString>(coder, "QFString");
        if (v >= 18)
            instrumentTrack = QFDecodeObjectOfClass<QFAudioMixerTrack>(coder, "QFAudioMixerTrack");
        if (v >= 20)
            reWire = QFDecodeObjectOfClass<QFString>(coder, "QFString");
        // In the stream the first three map values come before the pitch-bend and envelope
        // settings, the last four after them.
        for (int32_t i = 0; i < 3; i++)
            midiFloats[i] = coder->decodeFloat();
        usePitchBend = coder->decodeBool();
        bendMode = coder->decodeInt();
        bendRange = coder->decodeInt();
        useEnvelope = coder->decodeBool();
        envelopeCtrl = coder->decodeInt();
        for (int32_t i = 3; i < 7; i++)
            midiFloats[i] = coder->decodeFloat();
    }
    const bool tonal = v >= 21 ? coder->decodeBool() : false;
    const float referenceFrequency = v >= 22 ? coder->decodeFloat() : 130.8128f;
    const bool nameIsInitial = v >= 23 ? coder->decodeBool() : false;
    // All checks run after every read and before any member is assigned, so a rejected archive
    // leaves the members untouched.
    if (!coder->getError()
        && !allFinite({ legacyStart, adaption, pitchRatio, formantRatio, referenceFrequency, midiFloats[0], midiFloats[1], midiFloats[2],
                        midiFloats[3], midiFloats[4], midiFloats[5], midiFloats[6] }))
        coder->recordFailure("A melody holds a ratio, time or map value that is not a finite number.");
    if (!coder->getError() && extra == this)
        coder->recordFailure("A melody holds itself as its extra object.");
    if (coder->getError())
        return;

    // Notes and segments are held as decoded until awakeAfterUnarchiving builds the melody's lists
    // from them.
    QFAssign(_decodedSegments, segments);
    QFAssign(_decodedNotes, notes);
    // Retained, not copied: the string receives its characters only after this object.
    QFAssign(_melodyName, name);
    // Older archives get a play-parameter object built from the preset and mode gathered above.
    if (v < 13) {
        TRPlayAlgorithmParams* legacy = TRPlayAlgorithmParams::createForType(preset);
        legacy->setChangeMask(mode);
        QFAssign(_legacyPlayParameters, legacy);
    }
    _legacyStart = legacyStart;
    _playTempoAdaption = adaption;
    QFAssign(_extraArchivedObject, extra);
    _pitchRatio = pitchRatio;
    _formantRatio = formantRatio;
    _takesGlobalOffsets = takesGlobalOffsets;
    _shouldSendMidi = sendMidi;
    _midiSendChannel = channel;
    QFAssign(_midiSendPortIdentifier, port);
    QFAssign(_midiSendInstrumentTrack, instrumentTrack);
    QFAssign(_midiSendReWireIdentifier, reWire);
    _velocityMapLowLimit = midiFloats[0];
    _velocityMapHighLimit = midiFloats[1];
    _velocityMapPower = midiFloats[2];
    _shouldUsePitchBend = usePitchBend;
    _pitchBendMode = bendMode;
    _pitchBendRange = bendRange;
    _shouldUseEnvelope = useEnvelope;
    _envelopeCtrlNum = envelopeCtrl;
    _envelopeMapLowLimit = midiFloats[3];
    _envelopeMapHighLimit = midiFloats[4];
    _envelopeMapPower = midiFloats[5];
    _startEnvelopeFactor = midiFloats[6];
    _notesHaveTonalMeaning = tonal;
    _referenceFrequency = referenceFrequency;
    _melodyNameIsInitial = nameIsInitial;
    // Lets awakeAfterUnarchiving apply the version-dependent repairs.
    _decodedVersion = v;
    _decoded = true;
}

void TRMelody::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    WBDisplayedItem::awakeAfterUnarchiving(unarchiverOrLoader);
    // Only a melody that went through initWithCoder is finished here; the flag is cleared first,
    // so a second call does nothing.
    if (!_decoded)
        return;
    _decoded = false;
    // Both lists are built before the error check, so the decoded lists are released on every
    // path.
    QFScopedRelease<QFList> notes(QFNewListFromDecodedList(unarchiverOrLoader, _decodedNotes, "TRMelodyNote", false));
    QFScopedRelease<QFList> segments(QFNewListFromDecodedList(unarchiverOrLoader, _decodedSegments, "TRWaveSegment", false));
    QFRelease(_decodedNotes);
    QFRelease(_decodedSegments);
    auto* coder = dynamic_cast<QFCoder*>(unarchiverOrLoader);
    // On a coder error the melody's note and segment lists are left as they were.
    if (coder && coder->getError())
        return;
    // The melody names itself: the archive's notes and segments keep no reference to it.
    QFAssign(_melodyNotes, notes.get());
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++)
        static_cast<TRMelodyNote*>(_melodyNotes->getObjectAtIndex(i))->setMelody(this);
    // Archives before version 9 stored no segment list, so it is rebuilt from the notes' segments.
    QFAssign(_allWaveSegments, _decodedVersion < 9 ? getWaveSegmentsOfNotes() : segments.get());
    for (int32_t i = 0; i < _allWaveSegments->getCount(); i++) {
        auto* segment = static_cast<TRWaveSegment*>(_allWaveSegments->getObjectAtIndex(i));
        segment->nameMelody(this);
        segment->refreshFromSourceWave();
    }
    _tookDetectedNotes = areAllSourceWavesDetected();
    // When every segment's wave is detected, the pitch range is marked stale; otherwise it is
    // marked valid.
    _pitchRangeValid = !_tookDetectedNotes;
    // For archives older than kTonalMeaningVersion the flag is derived: true only if the first
    // note's wave is detected with melodic separation. If the first note has no segment, the
    // decoded value stays.
    if (_decodedVersion < kTonalMeaningVersion && _melodyNotes->getCount() > 0) {
        TRWaveSegment* segment = static_cast<TRMelodyNote*>(_melodyNotes->getObjectAtIndex(0))->getWaveSegment();
        TRSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
        if (segment) {
            TRDetectSoundfileParameters* parameters = wave ? wave->getDetectSoundfileParameters() : nullptr;
            _notesHaveTonalMeaning = wave && wave->isDetected() && parameters
                && parameters->getNoteSeparationMode() == TRDetectSoundfileParameters::kMelodicSeparation;
        }
    }
    // From here on the melody counts as holding current-version state.
    _decodedVersion = kArchiveVersion;
}
