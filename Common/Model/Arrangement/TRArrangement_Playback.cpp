// How the arrangement plays: play range and snapping, loop, tempo and its adaption by the
// melodies, the mixer, the operations that connect the model to the renderer, the sound range
// and the tempo-map snapshots.
#include "Common/Model/Arrangement/TRArrangement.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Playback/TRArrangementPlayer.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerAux.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

// Converts quanta to quarter notes. For example, 6144 quanta are 2 quarters.
constexpr double kQuantaPerQuarter = 3072.0;

// A factor's distance from 1.0, folded below 1.
bool offsetIsActive(double factor)
{
    // Folding makes a doubling and a halving alike: 2.0 and 0.5 both give 0.5. A factor of 1.00005
    // gives about 0.99995, which is above 0.9999, so it is inactive.
    const double folded = factor > 1.0 ? 1.0 / factor : factor;
    return folded < 0.9999;
}

} // namespace

// Quanta and times

int32_t TRArrangement::_quantaForTime(double time)
{
    // Gives 0 when no bar definition covers the time.
    TRBarTimeDefinition* definition = _timeTrack->getBarDefinitionAtTime(time);
    return definition ? definition->getQuantaForTime(1, time) : 0;
}

double TRArrangement::_timeForQuanta(int32_t quanta)
{
    // For example, 1536 quanta are 0.5 quarters, which the bar definition at that point turns into
    // a time. Without a definition the result is 0.0.
    const double quarters = quanta / kQuantaPerQuarter;
    TRBarTimeDefinition* definition = _timeTrack->getBarDefinitionAtQuarters(quarters);
    return definition ? definition->getTimeForQuarters(quarters) : 0.0;
}

void TRArrangement::_recomputePlayRangeQuanta()
{
    // The times stay the master values. The quanta are derived from them so timeScaleDidChange can
    // carry a musical range along with the tempo map.
    _playRangeStartQuanta = _quantaForTime(_playRangeStartTime);
    _playRangeEndQuanta = _quantaForTime(_playRangeEndTime);
}

// A grid of 0 leaves the time alone and -1 snaps to the nearest bar. Any other grid goes to the
// time track, which writes the snapped time. If it writes nothing, the time comes back unchanged.
double TRArrangement::_snapTime(double time, int32_t grid)
{
    if (grid == 0)
        return time;
    if (grid == -1)
        return _timeTrack->getNearestBarTime(time);
    double snapped = time;
    _timeTrack->getQuantaForTime(time, grid, &snapped);
    return snapped;
}

// Play range

void TRArrangement::setPlayRangeStartTime(double time)
{
    // Notifications are held so the nested end change posts nothing of its own. A start past the
    // end moves the end first: for range 2..4 and start 5, the end becomes 5, then the start. If
    // the range was already inverted, the end goes to the old start instead.
    disableAllNotifications();
    if (time > _playRangeEndTime)
        setPlayRangeEndTime(_playRangeEndTime < _playRangeStartTime ? _playRangeStartTime : time);
    _setArrPlayRangeStartPos(time);
    _setArrPlayRangeStartQuanta(_quantaForTime(time));
    enableAllNotifications();
    notifyAboutChange(getPlayRangeDidChangeKind());
    _postWhenIdle("ArrangementPlayRangeDidChangeNotification");
}

void TRArrangement::setPlayRangeEndTime(double time)
{
    disableAllNotifications();
    // The mirror of setPlayRangeStartTime: an end before the start pulls the start to it, or to
    // the old end when the range was inverted.
    if (time < _playRangeStartTime)
        setPlayRangeStartTime(_playRangeEndTime < _playRangeStartTime ? _playRangeEndTime : time);
    _setArrPlayRangeEndPos(time);
    _setArrPlayRangeEndQuanta(_quantaForTime(time));
    enableAllNotifications();
    notifyAboutChange(getPlayRangeDidChangeKind());
    _postWhenIdle("ArrangementPlayRangeDidChangeNotification");
}

void TRArrangement::setPlayRange(bool notify, double start, double end, int32_t grid)
{
    disableAllNotifications();
    if (grid != 0) {
        double s = start;
        double e = end;
        int32_t sq = 0;
        int32_t eq = 0;
        int32_t step = grid;
        if (grid == -1) {
            s = _timeTrack->getNearestBarTime(start);
            e = _timeTrack->getNearestBarTime(end);
            sq = _quantaForTime(s);
            eq = _quantaForTime(e);
            // For bar snapping the step is one bar, measured at the snapped start.
            step = _timeTrack->getQuantaPerBarAtTime(s);
        } else {
            sq = _timeTrack->getQuantaForTime(start, grid, &s);
            eq = _timeTrack->getQuantaForTime(end, grid, &e);
        }
        if (e - s < 0.001) {
            if (std::fabs(e - end) > std::fabs(s - start))
                e = _timeTrack->getTimeForQuanta(eq + step);
            else
                s = _timeTrack->getTimeForQuanta(sq - step);
        }
        start = s;
        end = e;
    }
    _setArrPlayRangeStartPos(start);
    _setArrPlayRangeEndPos(end);
    // The quanta are recomputed from the final times, not taken from sq and eq.
    _setArrPlayRangeStartQuanta(_quantaForTime(start));
    _setArrPlayRangeEndQuanta(_quantaForTime(end));
    enableAllNotifications();
    notifyAboutChange(getPlayRangeDidChangeKind());
    // notifyAboutChange always runs; the idle notification is posted only on request.
    if (notify)
        _postWhenIdle("ArrangementPlayRangeDidChangeNotification");
}

void TRArrangement::setPlayRangeTimes(double start, double end, bool notify)
{
    setPlayRange(notify, start, end, 0);
}

void TRArrangement::snapPlayRangeStart(int32_t grid)
{
    if (grid == 0)
        return;
    // In an empty range the end is nudged 0.1 ms later and snapped first, so snapping the start
    // cannot land past it.
    if (_playRangeEndTime - _playRangeStartTime < 0.00001) {
        _playRangeEndTime += 0.0001;
        setPlayRangeEndTime(_snapTime(_playRangeEndTime, grid));
    }
    setPlayRangeStartTime(_snapTime(_playRangeStartTime, grid));
}

void TRArrangement::snapPlayRangeEnd(int32_t grid)
{
    if (grid == 0)
        return;
    // In an empty range the start is nudged 0.1 ms earlier and snapped first.
    if (_playRangeEndTime - _playRangeStartTime < 0.00001) {
        _playRangeStartTime -= 0.0001;
        setPlayRangeStartTime(_snapTime(_playRangeStartTime, grid));
    }
    setPlayRangeEndTime(_snapTime(_playRangeEndTime, grid));
}

void TRArrangement::snapPlayRange(int32_t grid)
{
    // An empty range is left alone. Both ends are snapped separately, and grid 0 is passed so
    // setPlayRange does not snap them again.
    if (grid == 0 || _playRangeEndTime - _playRangeStartTime < 0.00001)
        return;
    setPlayRange(true, _snapTime(_playRangeStartTime, grid), _snapTime(_playRangeEndTime, grid), 0);
}

void TRArrangement::shiftPlayRange(int32_t direction)
{
    // The range moves by its own length in quanta. For range 3072..9216, a forward shift gives
    // 9216..15360. A backward shift starts at 2·3072−9216 = −3072 and ends at the old start.
    if (direction < 1) {
        const double start = _timeTrack->getTimeForQuanta(2 * _playRangeStartQuanta - _playRangeEndQuanta);
        setPlayRange(true, start, _playRangeStartTime, 0);
    } else {
        const double end = _timeTrack->getTimeForQuanta(2 * _playRangeEndQuanta - _playRangeStartQuanta);
        setPlayRange(true, _playRangeEndTime, end, 0);
    }
}

void TRArrangement::setPlayRangeToNotes()
{
    setPlayRange(true, getNotesStartTime(), getNotesEndTime(), 0);
}

void TRArrangement::timeScaleDidChange(int32_t kind)
{
    // A musical range keeps its quanta, and its times follow the new tempo map. setPlayRange then
    // derives the quanta again from those times.
    if (_musicalPlayRange) {
        const double end = _timeForQuanta(_playRangeEndQuanta);
        const double start = _timeForQuanta(_playRangeStartQuanta);
        setPlayRange(false, start, end, 0);
    }
    // Kind 1 posts the tempo-change notification; every other kind posts the general one.
    _postWhenIdle(kind == 1 ? "ArrangementTimeScaleDidTempChangeNotification" : "ArrangementTimeScaleDidChangeNotification");
}

void TRArrangement::takeTempoMapFromMelody(TRMelody* melody, bool align)
{
    TRMelodyNote* first = melody ? melody->getFirstNote() : nullptr;
    TRWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    TRSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    // Any missing link from the melody's first note to a source wave with its own time track makes
    // this a no-op.
    if (!wave || !wave->getTimeTrack())
        return;
    _timeTrack->takeBarDefinitionsFromTimeTrack(wave->getTimeTrack());
    // With align, the map moves by the melody's median offset of its first segment; otherwise it
    // moves by zero.
    _timeTrack->moveTempoMapBy(align ? melody->getMedianTimeOffsetOfFirstSegment() : 0.0);
    timeScaleDidChange(0);
}

void TRArrangement::setLoopState(bool loop)
{
    _setArrLoopMode(loop);
    _postWhenIdle("ArrangementLoopStateDidChangeNotification");
}

// Tempo

void TRArrangement::setPlayTempo(double tempo)
{
    _setArrPlayTempo(tempo);
    // After the value changes, each melody adapts to the new tempo.
    QFList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); i++)
        static_cast<TRMelody*>(melodies->getObjectAtIndex(i))->adaptToPlayTempo();
}

void TRArrangement::applyPendingTempoAdaption()
{
    QFAudioTimeManager* transport = QFAudioTimeManager::getDefaultManager();
    // While the transport plays, no melody is retimed, yet the pending flag is still cleared for
    // each one. With no time manager, playback counts as stopped.
    const bool playing = transport && transport->isPlaying();
    QFList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); i++) {
        auto* melody = static_cast<TRMelody*>(melodies->getObjectAtIndex(i));
        if ((melody->isTempoAdaptionPending() || melody->getTempoCompensationDeviation() > 0.0001) && !playing)
            melody->applyTempoCompensationAndRetime();
        melody->setTempoAdaptionPending(false);
    }
}

bool TRArrangement::isTempoOffsetActive()
{
    // The tempo is narrowed to float before the test.
    return offsetIsActive(static_cast<float>(getPlayTempo()));
}

bool TRArrangement::isPitchOffsetActive()
{
    return offsetIsActive(getPitch());
}

bool TRArrangement::isFormantOffsetActive()
{
    return offsetIsActive(getFormant());
}

// Mixer

void TRArrangement::createMixer()
{
    // The mixer is made once; later calls return at once.
    if (_mixer)
        return;
    // The new mixer gets a player, one aux, the click track if the time track has one, then one
    // mixer track per track in list order.
    _mixer = QFNew<QFAudioMixer>();
    QFScopedRelease<TRArrangementPlayer> player(QFNew<TRArrangementPlayer>());
    _mixer->setFilePlayer(player.get());
    _mixer->setSuperobject(this);
    QFScopedRelease<QFAudioMixerAux> aux(QFNew<QFAudioMixerAux>());
    _mixer->addAux(aux.get());
    if (QFAudioMixerTrack* click = _timeTrack->getClickMixerTrack())
        _mixer->addTrack(click);
    for (int32_t i = 0; i < _tracks->getCount(); i++)
        _addMixerTrackOf(static_cast<TRTrack*>(_tracks->getObjectAtIndex(i)));
}

QFAudioMixer* TRArrangement::getMixer()
{
    // Creates the mixer on first use.
    createMixer();
    return _mixer;
}

void TRArrangement::updateMixerTrackOrder()
{
    if (!_mixer)
        return;
    // The click track leads, then the tracks in list order. Without a mixer nothing changes.
    QFScopedRelease<QFList> order(QFList::newWithObjects());
    if (QFAudioMixerTrack* click = _timeTrack->getClickMixerTrack())
        order->addObject(click);
    for (int32_t i = 0; i < _tracks->getCount(); i++)
        order->addObject(static_cast<TRTrack*>(_tracks->getObjectAtIndex(i))->getMixerTrack());
    _mixer->setLeadingTracks(order.get());
}

void TRArrangement::excludeTracksExcept(QFList* tracks)
{
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        auto* track = static_cast<TRTrack*>(_tracks->getObjectAtIndex(i));
        // A null list excludes no track. Otherwise each track not in the list is excluded.
        track->getMixerTrack()->setIsExcluded(tracks && !tracks->containsObjectIdenticalTo(track));
    }
}

QFList* TRArrangement::getTracksWithRecordings()
{
    QFList* list = QFList::createWithObjects();
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        auto* track = static_cast<TRTrack*>(_tracks->getObjectAtIndex(i));
        if (track->getMixerTrack()->hasRecordings())
            list->addObject(track);
    }
    return list;
}

void TRArrangement::insertRecordedFiles(int32_t scoreGrid, bool takeTempoMapFromSource)
{
    QFList* tracks = getTracksWithRecordings();
    // One track's tempo map can be taken; of several, none is.
    const bool take = takeTempoMapFromSource && tracks->getCount() <= 1;
    // Each track inserts its own recordings, given the shared decision about the tempo map.
    for (int32_t i = 0; i < tracks->getCount(); i++)
        static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->insertRecordedFiles(scoreGrid, take);
}

bool TRArrangement::hasRecordings()
{
    // The list is built anew on each call.
    return getTracksWithRecordings()->getCount() > 0;
}

// The road to the renderer

void TRArrangement::updatePlaySegmentsForTime(QFAudioTimeStamp* stamp)
{
    for (int32_t i = 0; i < _tracks->getCount(); i++)
        static_cast<TRTrack*>(_tracks->getObjectAtIndex(i))->updatePlaySegmentsForTime(stamp);
    // After the tracks, the click segment also follows the time stamp when the time track has one.
    if (TRPlaySegStruct* click = _timeTrack->getClickPlaySegment())
        click->updateForTime(stamp);
}

void TRArrangement::resetTrackProcessors()
{
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        auto* track = static_cast<TRTrack*>(_tracks->getObjectAtIndex(i));
        // Tracks without an existing mixer track are skipped. The click processor is reset only
        // while its mixer track is processing.
        if (track->getExistingMixerTrack())
            track->getProcessor()->reset();
    }
    QFAudioMixerTrack* click = _timeTrack->getMixerTrack();
    if (click && click->isProcessing() && _timeTrack->getClickProcessor())
        _timeTrack->getClickProcessor()->reset();
}

void TRArrangement::detachPlayData()
{
    // Tracks are detached from the last to the first, then the undo manager is released.
    for (int32_t i = _tracks->getCount() - 1; i >= 0; i--)
        static_cast<TRTrack*>(_tracks->getObjectAtIndex(i))->detachPlayData();
    QFRelease(_undoManager);
}

// Sound range

void TRArrangement::setSoundRange(double start, double end)
{
    // A range equal to the current one is a no-op.
    if (start == _soundStartTime && end == _soundEndTime)
        return;
    const bool switchedOff = _undoManager && _undoManager->isUndoRegistrationDisabled();
    // Undo registration is turned on just for this change and off again, so the sound range is
    // recorded even while registration is disabled.
    if (switchedOff)
        _undoManager->enableUndoRegistration();
    _setSoundStartTime(start);
    // An end before the start is raised to it: start 5 with end 3 gives 5..5.
    _setSoundEndTime(std::max(start, end));
    if (switchedOff)
        _undoManager->disableUndoRegistration();
}

void TRArrangement::setSoundStartTime(double time)
{
    // A start past the end drags the end along, and an end before the start in setSoundEndTime
    // pulls the start.
    if (time > _soundEndTime)
        _setSoundEndTime(time);
    _setSoundStartTime(time);
}

void TRArrangement::setSoundEndTime(double time)
{
    if (time < _soundStartTime)
        _setSoundStartTime(time);
    _setSoundEndTime(time);
}

void TRArrangement::checkSoundRangeAgainstNotes()
{
    // The 0.00001 tolerance keeps a hair of difference from widening the range.
    if (getNotesStartTime() + 0.00001 < _soundStartTime || getNotesEndTime() - 0.00001 > _soundEndTime)
        widenSoundRangeToNotes();
}

void TRArrangement::widenSoundRangeToNotes()
{
    const double notesStart = getNotesStartTime();
    const double notesEnd = getNotesEndTime();
    // Only a side the notes exceed is widened, and the notification is posted only when something
    // changed.
    const bool widenStart = notesStart < _soundStartTime;
    const bool widenEnd = notesEnd > _soundEndTime;
    if (!widenStart && !widenEnd)
        return;
    setSoundRange(widenStart ? notesStart : _soundStartTime, widenEnd ? notesEnd : _soundEndTime);
    _postWhenIdle("TRArrangementSoundRangeWasUpdatedNotification");
}

void TRArrangement::snapSoundRangeStart(int32_t grid)
{
    if (grid == 0)
        return;
    // Like snapping the play range start, but through the private setters with no notification: an
    // empty range first has its end nudged 0.1 ms later and snapped, and a snapped start past the
    // end drags the end.
    if (_soundEndTime - _soundStartTime < 0.00001)
        _setSoundEndTime(_snapTime(_soundEndTime + 0.0001, grid));
    const double start = _snapTime(_soundStartTime, grid);
    if (start > _soundEndTime)
        _setSoundEndTime(start);
    _setSoundStartTime(start);
}

void TRArrangement::snapSoundRangeEnd(int32_t grid)
{
    if (grid == 0)
        return;
    // An empty range first has its start nudged 0.1 ms earlier and snapped, and a snapped end
    // before the start pulls the start.
    if (_soundEndTime - _soundStartTime < 0.00001)
        _setSoundStartTime(_snapTime(_soundStartTime - 0.0001, grid));
    const double end = _snapTime(_soundEndTime, grid);
    if (end < _soundStartTime)
        _setSoundStartTime(end);
    _setSoundEndTime(end);
}

// Notes span and tempo snapshots

double TRArrangement::getNotesStartTime()
{
    QFList* melodies = getMelodiesWithNotes();
    // Without melodies with notes the span is 0.0 to 1.0.
    if (melodies->getCount() == 0)
        return 0.0;
    // Starts from a large sentinel and keeps the smallest first-note start among the listed
    // melodies.
    double start = 100000000.0;
    for (int32_t i = 0; i < melodies->getCount(); i++) {
        auto* note = static_cast<TRNote*>(static_cast<TRMelody*>(melodies->getObjectAtIndex(i))->getMelodyNotes()->getFirstObject());
        start = std::min(start, note->getStartTime());
    }
    return start;
}

double TRArrangement::getNotesEndTime()
{
    QFList* melodies = getMelodiesWithNotes();
    if (melodies->getCount() == 0)
        return 1.0;
    // Keeps the largest last-note end, starting from a large negative sentinel.
    double end = -100000000.0;
    for (int32_t i = 0; i < melodies->getCount(); i++) {
        auto* note = static_cast<TRNote*>(static_cast<TRMelody*>(melodies->getObjectAtIndex(i))->getMelodyNotes()->getLastObject());
        end = std::max(end, note->getEndTime());
    }
    return end;
}

void TRArrangement::saveTempoMapSnapshot()
{
    // Saves the time track's state together with every melody's note times.
    // restoreTempoMapSnapshot restores both in the same order.
    _timeTrack->saveSnapshot();
    QFList* melodies = getMelodies();
    for (int32_t i = melodies->getCount() - 1; i >= 0; i--)
        static_cast<TRMelody*>(melodies->getObjectAtIndex(i))->saveAllNoteTimeStates();
}

void TRArrangement::restoreTempoMapSnapshot()
{
    _timeTrack->restoreSnapshot();
    QFList* melodies = getMelodies();
    for (int32_t i = melodies->getCount() - 1; i >= 0; i--) {
        auto* melody = static_cast<TRMelody*>(melodies->getObjectAtIndex(i));
        melody->restoreNoteTimeStates(melody->getMelodyNotes());
    }
}

void TRArrangement::importTempoMap(int32_t melodyHandling, double tempoTolerance, double rangeTolerance, QFList* entries, int32_t kind)
{
    // A null or empty list imports nothing.
    if (!entries || entries->getCount() == 0)
        return;
    _timeTrack->importTempoMap(tempoTolerance, rangeTolerance, entries, kind);
    QFList* melodies = getMelodiesWithNotes();
    // kRetimeNotes moves notes to the new map, and kFindScorePositions finds score positions
    // instead. Any other value imports the map but leaves the notes as they are.
    if (melodyHandling == kRetimeNotes) {
        for (int32_t i = melodies->getCount() - 1; i >= 0; i--)
            static_cast<TRMelody*>(melodies->getObjectAtIndex(i))->adaptNotesToTempoChange(nullptr);
    } else if (melodyHandling == kFindScorePositions) {
        // The imported map replaces the whole map: its range is that of every definition.
        for (int32_t i = 0; i < melodies->getCount(); i++) {
            auto* melody = static_cast<TRMelody*>(melodies->getObjectAtIndex(i));
            QFList* notes = melody->getNotesInRangeOfBarDefinitions(_timeTrack->getBarPositions());
            // Melodies with no notes in the map's range are skipped.
            if (notes->getCount() > 0)
                melody->findScorePositionsOfNotes(notes, kImportGrid);
        }
    }
}

void TRArrangement::applyTimeAndScaleToSourceWaves()
{
    // Three passes run in order: each wave with its own time track takes the arrangement's bar
    // definitions, then score positions are found for each wave against the arrangement's time
    // track, then each wave's tone scale copies the arrangement's.
    QFList* waves = getSourceWaves();
    for (int32_t i = waves->getCount() - 1; i >= 0; i--) {
        if (TRTimeTrack* own = static_cast<TRSourceWave*>(waves->getObjectAtIndex(i))->getTimeTrack())
            own->takeBarDefinitionsFromTimeTrack(_timeTrack);
    }
    for (int32_t i = 0; i < waves->getCount(); i++) {
        auto* wave = static_cast<TRSourceWave*>(waves->getObjectAtIndex(i));
        wave->findScoreNotePositions(wave->getNotes(), wave->getNotes(), _timeTrack, kImportGrid, true, true);
    }
    for (int32_t i = 0; i < waves->getCount(); i++) {
        if (WBToneScale* scale = static_cast<TRSourceWave*>(waves->getObjectAtIndex(i))->getToneScale())
            scale->copyFromToneScale(_toneScale);
    }
}
