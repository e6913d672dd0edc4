// The positional archive of an arrangement in all its versions, what a decoded arrangement
// does once the whole archive is read, and the reading of an arrangement file.
#include "Common/Model/Arrangement/TRArrangement.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRArrangementPlayer.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>
#include <initializer_list>

namespace {

// The reading and writing state that the source waves' archive code reads. One archive is read
// or written at a time, on the user-interface thread.
QFString* gArchivePath = nullptr;
// Receives the path an archive of version 9 or above recorded when it was written. Older archives
// leave the value of the last newer one read in place.
QFString* gStoredArchivePath = nullptr;
// readFromFile sets this to the file it reads and does not reset it afterwards.
QFFilePath* gFileBeingRead = nullptr;

// Stops at the first NaN or infinite value. An empty list counts as finite.
bool arrangementValuesFinite(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

} // namespace

// The archive path is set by readFromFile for the length of its read and cleared afterwards, so
// encodeWithCoder writes whatever this global holds at that moment, which may be null.
void TRArrangement::setArchivePath(QFString* path)
{
    QFAssign(gArchivePath, path);
}

QFString* TRArrangement::getArchivePath()
{
    return gArchivePath;
}

QFString* TRArrangement::getStoredArchivePath()
{
    return gStoredArchivePath;
}

QFFilePath* TRArrangement::getFileBeingRead()
{
    return gFileBeingRead;
}

// Fields go out in a fixed order with no keys, and initWithCoder reads them back in the same
// order. A field added here needs a new kArchiveVersion and a matching version-guarded read there,
// or every later field is read from the wrong place.
void TRArrangement::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRArrangement"), kArchiveVersion);
    coder->encodeObject(gArchivePath);
    coder->encodeObject(_tracks);
    coder->encodeObject(_toneScale);
    coder->encodeObject(_timeTrack);
    // From version 7 the tempo, position and range times are doubles. Earlier archives held them
    // as floats.
    coder->encodeDouble(getPlayTempo());
    coder->encodeFloat(getPitch());
    coder->encodeFloat(getFormant());
    coder->encodeFloat(getPortamentoTime());
    coder->encodeDouble(_currentPosition);
    coder->encodeDouble(_playRangeStartTime);
    coder->encodeDouble(_playRangeEndTime);
    coder->encodeBool(_loopState);
    coder->encodeObject(_mixer);
    coder->encodeObject(_settings);
    // Written as a reference, so it points at one of the tracks already written with _tracks
    // rather than adding a copy.
    coder->encodeObjectReference(_markedTrack);
}

// Every field is read before any check, so the coder's position stays in step. The version only
// decides which fields exist. For example, a version 5 archive has no stored path and no
// portamento, stores the tempo, position and range as floats, and still carries the extra float
// that older archives kept after the tempo. It has a mixer and settings but no marked track.
void TRArrangement::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(QFSTR("TRArrangement"));
    QFString* storedPath = v > 8 ? QFDecodeObjectOfClass<QFString>(coder, "QFString") : nullptr;
    auto* tracks = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* toneScale = QFDecodeObjectOfClass<WBToneScale>(coder, "WBToneScale");
    auto* timeTrack = QFDecodeObjectOfClass<TRTimeTrack>(coder, "TRTimeTrack");
    const double playTempo = v >= 7 ? coder->decodeDouble() : coder->decodeFloat();
    // Read only to keep the following fields in place, then dropped.
    if (v < 6)
        coder->decodeFloat();
    const float pitch = coder->decodeFloat();
    const float formant = coder->decodeFloat();
    // Archives before version 8 kept no portamento, so the value initObject set stays.
    const float portamento = v >= 8 ? coder->decodeFloat() : getPortamentoTime();
    const double position = v >= 7 ? coder->decodeDouble() : coder->decodeFloat();
    // Archives before version 2 have no range start, so the range starts at the current position.
    double rangeStart = position;
    if (v >= 7)
        rangeStart = coder->decodeDouble();
    else if (v >= 2)
        rangeStart = coder->decodeFloat();
    const double rangeEnd = v >= 7 ? coder->decodeDouble() : coder->decodeFloat();
    const bool loop = coder->decodeBool();
    QFAudioMixer* mixer = v > 3 ? QFDecodeObjectOfClass<QFAudioMixer>(coder, "QFAudioMixer") : nullptr;
    QFDictionary* settings = v > 4 ? QFDecodeObjectOfClass<QFDictionary>(coder, "QFDictionary") : nullptr;
    TRTrack* marked = v > 9 ? QFDecodeObjectOfClass<TRTrack>(coder, "TRTrack") : nullptr;
    // On any failure nothing is assigned, and the object keeps what initObject gave it.
    if (coder->getError())
        return;
    if (!arrangementValuesFinite({ playTempo, pitch, formant, portamento, position, rangeStart, rangeEnd })) {
        coder->recordFailure("An arrangement holds a play value that is not a finite number.");
        return;
    }
    if (!tracks || !toneScale || !timeTrack) {
        coder->recordFailure("An arrangement lacks its tracks, tone scale or time track.");
        return;
    }
    // Only archives that carry a stored path replace the global.
    if (v > 8)
        QFAssign(gStoredArchivePath, storedPath);
    // What initObject made gives way to what the archive holds; the decoded tracks are checked
    // once every object holds its values.
    if (_toneScale && _toneScale->getSuperobject() == this)
        _toneScale->nameSuperobject(nullptr);
    if (_timeTrack && _timeTrack->getArrangement() == this)
        _timeTrack->_setArrangement(nullptr);
    // _tracks stays empty until awakeAfterUnarchiving. The decoded list waits in _decodedTracks
    // because other objects of the archive may not hold their values yet.
    QFRelease(_tracks);
    _tracks = QFNew<QFList>();
    QFAssign(_decodedTracks, tracks);
    QFAssign(_toneScale, toneScale);
    QFAssign(_timeTrack, timeTrack);
    _playTempo.store(playTempo, std::memory_order_relaxed);
    _playParams.pitchFactor.store(pitch, std::memory_order_relaxed);
    _playParams.formantFactor.store(formant, std::memory_order_relaxed);
    _playParams.portamentoTime.store(portamento, std::memory_order_relaxed);
    _currentPosition = position;
    _playRangeStartTime = rangeStart;
    _playRangeEndTime = rangeEnd;
    _loopState = loop;
    QFAssign(_mixer, mixer);
    // An archive without settings gets an empty dictionary, so _settings is set either way.
    if (settings)
        QFAssign(_settings, settings);
    else
        QFAssign(_settings, QFAutorelease(QFNew<QFDictionary>()));
    _decodedMarkedTrack = marked;
    _decodedVersion = v;
    // Only an arrangement that went through this path does the work of awakeAfterUnarchiving.
    _decoded = true;
}

void TRArrangement::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    if (!_decoded)
        return;
    // Cleared first, so a second call does nothing.
    _decoded = false;
    // The pending list and marked track are taken out before the error check, so they are cleared
    // even when the read failed.
    QFScopedRelease<QFList> tracks(QFNewListFromDecodedList(unarchiverOrLoader, _decodedTracks, "TRTrack", false));
    QFRelease(_decodedTracks);
    TRTrack* marked = _decodedMarkedTrack;
    _decodedMarkedTrack = nullptr;
    auto* coder = dynamic_cast<QFCoder*>(unarchiverOrLoader);
    if (coder && coder->getError())
        return;
    // Each object below has one owner: one that names another arrangement was claimed by an
    // arrangement that woke before, and sharing it would leave a link into a freed owner.
    for (int32_t i = 0; i < tracks->getCount(); i++) {
        auto* track = static_cast<TRTrack*>(tracks->getObjectAtIndex(i));
        // getIndexOfObjectIdenticalTo gives the first occurrence. A track at index 3 that also
        // sits at index 1 yields 1, which is not 3, so a duplicate is refused. A track with no
        // arrangement yet is accepted.
        if (tracks->getIndexOfObjectIdenticalTo(track) != i || (track->getArrangement() && track->getArrangement() != this)) {
            QFRecordDecodingFailure(unarchiverOrLoader, "An arrangement holds a track twice or one of another arrangement.");
            return;
        }
    }
    // A missing owner counts as unclaimed and is accepted, as for tracks.
    if ((_timeTrack->getArrangement() && _timeTrack->getArrangement() != this)
        || (_toneScale->getSuperobject() && _toneScale->getSuperobject() != this)
        || (_mixer && _mixer->getSuperobject() && _mixer->getSuperobject() != this)) {
        QFRecordDecodingFailure(unarchiverOrLoader, "An arrangement's time track, tone scale or mixer belongs to another owner.");
        return;
    }
    // Only after every check passes do the tracks replace the empty list. On failure _tracks stays
    // empty.
    QFAssign(_tracks, tracks.get());
    for (int32_t i = 0; i < _tracks->getCount(); i++)
        _joinTrack(static_cast<TRTrack*>(_tracks->getObjectAtIndex(i)));
    // A marked track that is not in the final list is dropped.
    _markedTrack = marked && _tracks->containsObjectIdenticalTo(marked) ? marked : nullptr;
    _timeTrack->_setArrangement(this);
    // The range quanta are derived from the decoded times now that the time track is linked here.
    _recomputePlayRangeQuanta();
    if (!_toneScale->getSuperobject())
        _toneScale->_setSuperobject(this);
    if (_mixer) {
        _mixer->nameSuperobject(this);
        // Each decoded mixer gets a fresh player. The scoped holder drops its own reference at the
        // end of the block.
        QFScopedRelease<TRArrangementPlayer> player(QFNew<TRArrangementPlayer>());
        _mixer->setFilePlayer(player.get());
    }
    // Once awake, the arrangement counts as being of the current version.
    _decodedVersion = kArchiveVersion;
    postDidChangeNotification();
}

// The default source-wave pool is kept non-interactive and the archive path is set only for the
// read. Both are put back whether the read returns or throws. An exception, or an object under the
// "DATA" key that is not an arrangement, gives null.
TRArrangement* TRArrangement::readFromFile(QFFilePath* path)
{
    QFAssign(gFileBeingRead, path);
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    const bool interactive = pool->isInteractive();
    pool->setInteractive(false);
    setArchivePath(path ? path->getPosixPath() : nullptr);
    QFScopedRelease<QFUnarchiver> unarchiver(QFNew<QFUnarchiver>());
    TRArrangement* arrangement = nullptr;
    QFGuard([&] {
            arrangement = dynamic_cast<TRArrangement*>(unarchiver->readObjectForKeyFromFile(QFSTR("DATA"), path));
            if (arrangement) {
                arrangement->createUndoManager();
                QFList* tracks = arrangement->getTracks();
                // Each track puts all of its wave segments into the play chain, walking from the
                // last track to the first.
                for (int32_t i = tracks->getCount() - 1; i >= 0; i--)
                    static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->addAllWaveSegmentsToPlayChain();
            }
        },
        [&](QFException*) { arrangement = nullptr; });
    setArchivePath(nullptr);
    pool->setInteractive(interactive);
    return arrangement;
}
