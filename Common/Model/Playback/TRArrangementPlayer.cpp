/*
 * Renders an arrangement through the arrangement's own mixer in place of a sound file, and falls
 * back to the file player when no arrangement is set. setArrangement runs on the controlling
 * thread under the model lock. It stops file playback, takes the previous arrangement out of
 * playback and prepares the new one, pointing every track processor and the click processor at the
 * player's time manager. A repeating timer then refreshes the play segments and the notes' end. On
 * the audio thread, processSamples runs between _enterBlock and _leaveBlock, renders the mixer,
 * advances the shared time stamp by tempo x frames / rate, and calls _markEnd once the time passes
 * the notes' end.
 */
#include "Common/Model/Playback/TRArrangementPlayer.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Threads/QFTimer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// A tempo that would stop, reverse or poison the song time plays at the original speed.
double arrangementPlayTempo(const TRArrangement* arrangement)
{
    const double tempo = arrangement->getPlayTempo();
    // NaN fails the first test, so a tempo of 0, -2 or NaN gives 1.0, while 1.5 passes unchanged.
    return tempo > 0.0 && std::isfinite(tempo) ? tempo : 1.0;
}

void silenceArrangementOutputs(float** outputs, int32_t firstChannel, int32_t channels, int32_t frames)
{
    // A null channel array or an empty block writes nothing; null entries inside the array are
    // skipped below.
    if (!outputs || frames < 1)
        return;
    // Starting at firstChannel lets a caller clear only the channels the mixer leaves alone, e.g.
    // channels 2 and 3 of a four-channel output.
    for (int32_t c = firstChannel; c < channels; c++) {
        if (outputs[c])
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
    }
}

void takePlayerTransport(TRTirandelProcessor* processor, QFAudioTimeManager* transport)
{
    if (!processor)
        return;
    // Both the processor's default source and the source of its play segments are set, so the
    // processor and the segments it plays follow the same transport.
    processor->setDefaultTimeSource(transport);
    processor->setTimeSourceOfPlaySegments(transport);
}

} // namespace

QFClassDescription* TRArrangementPlayer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRArrangementPlayer", "QFAudioFilePlayer", &QFMakeBare<TRArrangementPlayer> };
    static QFClassSlot slot;
    return slot.describe<QFAudioFilePlayer>(kRecord, this);
}

void TRArrangementPlayer::initObject()
{
    QFAudioFilePlayer::initObject();
    _timeStamp = QFNew<QFAudioTimeStamp>();
    _timeManager = QFNew<QFAudioTimeManager>();
}

void TRArrangementPlayer::releaseObjects()
{
    // Invalidated before the release so that the repeating timer stops calling back into this
    // player.
    if (_segmentTimer)
        _segmentTimer->invalidate();
    QFRelease(_segmentTimer);
    if (_arrangement) {
        // The mixer is stopped inside the same begin/end bracket that setArrangement uses around
        // its changes.
        _beginChange();
        if (QFAudioMixer* mixer = _arrangement->getExistingMixer())
            mixer->stop();
        _endChange();
    }
    // The arrangement's renderers keep the transport: it must not name the stamp that goes.
    if (_timeManager) {
        _timeManager->setPlaying(false);
        _timeManager->setCurrentTimeStamp(nullptr);
    }
    QFRelease(_arrangement);
    QFRelease(_sourceItem);
    QFRelease(_timeManager);
    QFRelease(_timeStamp);
    QFAudioFilePlayer::releaseObjects();
}

// Choosing what plays (controlling thread)

void TRArrangementPlayer::setSourceItem(QFObject* item)
{
    QFAssign(_sourceItem, item);
}

void TRArrangementPlayer::playSoundFileRange(QFSoundFile* soundFile, int32_t rangeStart, int32_t rangeLength, int32_t position)
{
    // Once the arrangement is cleared, isPlaying and processSamples fall back to the file player
    // for this file.
    setArrangement(nullptr);
    QFRelease(_sourceItem);
    QFAudioFilePlayer::playSoundFileRange(soundFile, rangeStart, rangeLength, position);
}

bool TRArrangementPlayer::isPlaying()
{
    return _arrangement || QFAudioFilePlayer::isPlaying();
}

void TRArrangementPlayer::setArrangement(TRArrangement* arrangement)
{
    QFModelLockScope locked;
    // File playback is stopped by asking the base player to play nothing, before the change mark
    // goes up.
    QFAudioFilePlayer::playSoundFileRange(nullptr, 0, 0, 0);
    // The mark is lifted however the change ends.
    struct ChangeMark {
        explicit ChangeMark(TRArrangementPlayer* player) : player(player) { player->_beginChange(); }
        ~ChangeMark() { player->_endChange(); }
        ChangeMark(const ChangeMark&) = delete;
        ChangeMark& operator=(const ChangeMark&) = delete;
        TRArrangementPlayer* player;
    } mark(this);
    // Passing the arrangement already set keeps its play data, so it starts again from its first
    // note with its play chains intact.
    if (_arrangement)
        _takeArrangementOutOfPlayback(_arrangement == arrangement);
    QFAssign(_arrangement, arrangement);
    if (_arrangement)
        _preparePlayback();
}

void TRArrangementPlayer::_takeArrangementOutOfPlayback(bool keep)
{
    _arrangement->getMixer()->stop();
    // Playing the same arrangement again keeps its play chains: detaching them would leave
    // nothing to play.
    if (!keep)
        _arrangement->detachPlayData();
}

void TRArrangementPlayer::_preparePlayback()
{
    TRArrangement* arrangement = _arrangement;
    _timeStamp->setSongTime(0.0);

    const double rate = getSampleRate();
    // Advance per block: tempo 1.0 and 512 frames at 44100 Hz give about 0.0116 s. An unusable
    // rate gives 0 here, and processSamples then sets the real advance for each block.
    const double advance = rate > 0.0 && std::isfinite(rate) ? arrangementPlayTempo(arrangement) * getBufferSize() / rate : 0.0;
    _timeManager->setTimeAdvancePerBlock(advance);
    _timeManager->setCurrentTimeStamp(_timeStamp);
    _timeManager->setPlaying(true);

    arrangement->resetTrackProcessors();
    QFList* tracks = arrangement->getTracks();
    for (int32_t i = 0; i < tracks->getCount(); i++)
        takePlayerTransport(static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->getProcessor(), _timeManager);
    takePlayerTransport(arrangement->getTimeTrack()->getClickProcessor(), _timeManager);
    arrangement->resetTrackProcessors();

    const double notesStart = arrangement->getNotesStartTime();
    const double notesEnd = arrangement->getNotesEndTime();
    _timeManager->setPlayRangeStart(_timeStamp);
    _timeManager->setCycleEnabled(arrangement->getLoopState() ? 1 : 0);
    _timeManager->setCycleRange(QFAudioTimeStamp::createWithSongTime(notesStart), QFAudioTimeStamp::createWithSongTime(notesEnd));
    // Stored here so that processSamples can compare against it without walking the model; the
    // timer refreshes it.
    _notesEndTime.store(notesEnd, std::memory_order_relaxed);

    // Playback starts at the first note, and the segments for that position are prepared before
    // the mixer runs.
    _timeStamp->setSongTime(notesStart);
    arrangement->updatePlaySegmentsForTime(_timeStamp);

    QFAudioMixer* mixer = arrangement->getMixer();
    // The mixer is stopped first so that its buffer size, rate and channel formats are set while
    // it is idle, then reconnected and run.
    mixer->stop();
    mixer->setFollowsTransport(false);
    mixer->setBufferSize(getBufferSize());
    mixer->setSampleRate(rate);
    mixer->setOutputChannelFormat(QFAudioStereo);
    mixer->setInputChannelFormat(QFAudioStereo);
    mixer->reconnect();
    mixer->run();

    // Made only once and kept across arrangements; it repeats every kSegmentUpdateInterval seconds
    // with this player as its argument.
    if (!_segmentTimer)
        _segmentTimer = QFRetain(QFTimer::createWithFunction(&_segmentTimerFired, this, kSegmentUpdateInterval, true));
}

void TRArrangementPlayer::_segmentTimerFired(QFObject* player)
{
    // The timer hands back the player as a plain object; the cast restores its type.
    static_cast<TRArrangementPlayer*>(player)->updatePlaySegments();
}

void TRArrangementPlayer::updatePlaySegments()
{
    QFModelLockScope locked;
    // A firing that comes after the arrangement is cleared does nothing.
    if (!_arrangement)
        return;
    // Re-read on every firing, so edits that move the last note also move the end that the audio
    // thread tests.
    _notesEndTime.store(_arrangement->getNotesEndTime(), std::memory_order_relaxed);
    _arrangement->updatePlaySegmentsForTime(_timeStamp);
}

// Rendering (audio thread)

void TRArrangementPlayer::processSamples(float** inputs, float** outputs, int32_t frames)
{
    const int32_t channels = getOutputChannelCount();
    // While a change is marked, the block is silenced instead of waiting for setArrangement.
    if (!_enterBlock()) {
        silenceArrangementOutputs(outputs, 0, channels, frames);
        return;
    }
    TRArrangement* arrangement = _arrangement;
    // With no arrangement set, the block is left at once and rendered as a plain file player.
    if (!arrangement) {
        _leaveBlock();
        QFAudioFilePlayer::processSamples(inputs, outputs, frames);
        return;
    }
    QFAudioMixer* mixer = arrangement->getExistingMixer();
    const double rate = getSampleRate();
    // The mixer writes its own channels; it needs at least as many here.
    if (!mixer || !outputs || frames < 1 || !(rate > 0.0) || !std::isfinite(rate) || channels < mixer->getOutputChannelCount()) {
        // Every unusable case yields a silent block, e.g. a stereo mixer in front of a mono
        // output.
        silenceArrangementOutputs(outputs, 0, channels, frames);
        _leaveBlock();
        return;
    }
    // E.g. a stereo mixer on four outputs leaves channels 2 and 3 to be zeroed here.
    silenceArrangementOutputs(outputs, mixer->getOutputChannelCount(), channels, frames);
    // The renderers advance by what this block advances the song time, whatever its length.
    const double seconds = arrangementPlayTempo(arrangement) * frames / rate;
    // E.g. 256 frames at 44100 Hz with tempo 2.0 advance about 0.0116 s.
    _timeManager->setTimeAdvancePerBlock(seconds);
    mixer->processSamples(inputs, outputs, frames);
    // The stamp moves only after the mixer has rendered, so the renderers see the time at which
    // the block starts.
    const double songTime = _timeStamp->getSongTime() + seconds;
    _timeStamp->setSongTime(songTime);
    // Each block that ends beyond the notes' end calls _markEnd again until the player is stopped.
    if (songTime > _notesEndTime.load(std::memory_order_relaxed))
        _markEnd();
    _leaveBlock();
}
