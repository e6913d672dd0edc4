// The positional archive of a time track in all its versions.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeMarker.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

constexpr int32_t kArchiveVersion = 7;

} // namespace

void TRTimeTrack::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRTimeTrack"), kArchiveVersion);
    coder->encodeObjectReference(_arrangement);
    coder->encodeObject(_barPositions);
    coder->encodeInt(_detectionState);
    coder->encodeObject(_mixerTrack);
    coder->encodeObject(_timeMarkers);
}

void TRTimeTrack::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("TRTimeTrack"));
    QFModelObject* arrangement = nullptr;
    if (version >= 4)
        arrangement = QFDecodeObjectOfClass<QFModelObject>(coder, "QFModelObject");
    auto* decodedPositions = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    if (version >= 2 && version <= 6)
        coder->decodeBool();
    const int32_t detectionState = version >= 4 ? coder->decodeInt() : 0;
    QFAudioMixerTrack* mixerTrack = nullptr;
    if (version >= 5)
        mixerTrack = QFDecodeObjectOfClass<QFAudioMixerTrack>(coder, "QFAudioMixerTrack");
    QFList* decodedMarkers = nullptr;
    if (version >= 6)
        decodedMarkers = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    if (coder->getError())
        return;
    // The lists' own values are read after this object's: they are checked once all are read.
    _decodedVersion = version;
    // The arrangement reference is read and not kept: it is not retained, so an archive could
    // make it outlive its object. The arrangement that holds the track sets itself.
    (void)arrangement;
    QFAssign(_decodedBarPositions, decodedPositions);
    _detectionState = detectionState;
    if (version >= 5)
        QFAssign(_mixerTrack, mixerTrack);
    if (version >= 6)
        QFAssign(_decodedTimeMarkers, decodedMarkers);
}

namespace {

// Decoded definitions name no track until the one holding them wakes: one that names a track
// already is held by a track that woke before.
bool holdsADefinitionOfAnotherTrack(QFList* definitions, TRTimeTrack* track)
{
    for (int32_t i = 0; i < definitions->getCount(); ++i) {
        TRTimeTrack* owner = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i))->getTimeTrack();
        if (owner && owner != track)
            return true;
    }
    return false;
}

} // namespace

void TRTimeTrack::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    if (_decodedBarPositions) {
        QFScopedRelease<QFList> positions(
            QFNewListFromDecodedList(unarchiverOrLoader, _decodedBarPositions, "TRBarTimeDefinition", false));
        QFRelease(_decodedBarPositions);
        if (positions->getCount() == 0) {
            QFRecordDecodingFailure(unarchiverOrLoader, "A time track holds no bar time definition.");
        } else if (_holdsAnObjectTwice(positions.get())) {
            // Definitions find their neighbours by their place in the list: one held twice
            // would be its own successor's successor, and every walk along the map endless.
            QFRecordDecodingFailure(unarchiverOrLoader, "A time track holds a bar time definition twice.");
        } else if (holdsADefinitionOfAnotherTrack(positions.get(), this)) {
            // A definition has one place: in the list of the track it names.
            QFRecordDecodingFailure(unarchiverOrLoader, "A bar time definition belongs to two time tracks.");
        } else {
            for (int32_t i = 0; i < _barPositions->getCount(); ++i)
                _definitionAt(i)->forgetTimeTrack(this);
            QFAssign(_barPositions, positions.get());
        }
    }
    if (_decodedTimeMarkers) {
        QFScopedRelease<QFList> markers(QFNewListFromDecodedList(unarchiverOrLoader, _decodedTimeMarkers, "TRTimeMarker", false));
        QFRelease(_decodedTimeMarkers);
        for (int32_t i = 0; i < _timeMarkers->getCount(); ++i)
            static_cast<TRTimeMarker*>(_timeMarkers->getObjectAtIndex(i))->setTimeTrack(nullptr);
        QFAssign(_timeMarkers, markers.get());
    }
    // Definitions name their track from version 3 on; older ones and any that name another
    // object get this one.
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        TRBarTimeDefinition* definition = _definitionAt(i);
        if (_decodedVersion < 3 || definition->getTimeTrack() != this)
            definition->_setTimeTrack(this);
    }
    for (int32_t i = 0; i < _timeMarkers->getCount(); ++i)
        static_cast<TRTimeMarker*>(_timeMarkers->getObjectAtIndex(i))->setTimeTrack(this);
    refresh();
    if (_mixerTrack)
        _mixerTrack->setOutProcessor(_clickProcessor);
    if (_arrangement)
        _wireClickProcessorToArrangement();
}
