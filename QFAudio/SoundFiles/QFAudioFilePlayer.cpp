/*
 * Plays a sound file, or a range of it, into the output channels through one window per channel
 * that the file's cache client fills, resampling linearly when the file's rate differs from the
 * processor's. Each Playing bundles a retained file with its client and with its frame count,
 * channel count and rate copied once; _current, _next and the retired slots pass these between
 * threads by atomic exchange, and only controlling-thread code frees them. Changes made while
 * running are bracketed by _beginChange and _endChange, and processSamples renders only when no
 * change is marked, otherwise it writes silence. _renderSamples plays a block in parts and, when
 * the range or the file ends, loops, takes the preloaded next file, or counts an end. Two timers
 * run loadNextSoundOfSequence and postMarkedEnds off the audio thread.
 */
#include "QFAudio/SoundFiles/QFAudioFilePlayer.h"

#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Threads/QFTimer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Each instance is owned by exactly one of _current, _next or a retired slot, and moves between
// them only by atomic exchange or store.
struct QFAudioFilePlayer::Playing {
    QFSoundFile* file;          // retained
    QFSoundFileClient* client;  // the file's; null while the player is not prepared
    int32_t frames;             // taken once, so the audio thread asks the file nothing
    int32_t channels;
    double sampleRate;
};

QFAudioFilePlayer::QFAudioFilePlayer() = default;

QFAudioFilePlayer::~QFAudioFilePlayer() = default;

QFClassDescription* QFAudioFilePlayer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioFilePlayer", "QFAudioProcessor", &QFMakeBare<QFAudioFilePlayer> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

void QFAudioFilePlayer::releaseObjects()
{
    // Each timer is invalidated before it is released, because both timers call back with this
    // player as their argument.
    for (QFTimer** timer : { &_sequenceTimer, &_noticeTimer }) {
        if (*timer)
            (*timer)->invalidate();
        QFRelease(*timer);
    }
    // The retired, next and current files are freed in that order; _current is exchanged to null
    // so the getters answer null afterwards.
    _freeRetired();
    _freeNext();
    _freePlaying(_current.exchange(nullptr));
    for (int32_t i = 0; i < _windowCount; ++i) {
        QFAudioIndexFifoFree(_windows[i]);
        _windows[i] = nullptr;
    }
    _windowCount = 0;
    _prepared = false;
    QFRelease(_sequence);
    QFAudioProcessor::releaseObjects();
}

// The input format is ignored; 1 to kMaximumChannels outputs are accepted, which is the size of
// _windows.
bool QFAudioFilePlayer::supportsChannelFormats(QFAudioChannelFormat, QFAudioChannelFormat outputFormat)
{
    const int32_t outputs = QFAudioGetChannelCount(outputFormat);
    return outputs >= 1 && outputs <= kMaximumChannels;
}

// Files and clients.

QFAudioFilePlayer::Playing* QFAudioFilePlayer::_makePlaying(QFSoundFile* soundFile)
{
    // The client stays null until _startClient runs, which happens only off the audio thread.
    auto* playing = new Playing { QFRetain(soundFile), nullptr, soundFile->getSampleCount(), soundFile->getChannelCount(),
        soundFile->getSampleRate() };
    return playing;
}

void QFAudioFilePlayer::_freePlaying(Playing* playing)
{
    if (!playing)
        return;
    // A client exists only after _startClient, and it is removed before the file is released.
    if (playing->client)
        playing->file->removeClient(playing->client);
    QFRelease(playing->file);
    delete playing;
}

void QFAudioFilePlayer::_startClient(Playing* playing, int32_t position, int32_t rangeStart, int32_t rangeLength)
{
    // Returns at once when a client exists, so prepareForProcessing and playSoundFileRange can
    // both call it for the same file.
    if (playing->client)
        return;
    playing->client = playing->file->createClient();
    // A load that fails leaves the cache without the frames: they play as silence, and the
    // cache's fill tries again.
    QFGuard(
        [&] {
            // The prefetch covers one window's capacity from the start position; a play range is
            // given to the client only while looping.
            playing->client->prefetch(position, _windowCapacity, _lookAroundSeconds, _lookAroundSeconds);
            if (isLooping())
                playing->client->setPlayRange(rangeStart, rangeLength, _lookAroundSeconds, _lookAroundSeconds);
        },
        [](QFException*) {});
}

// Example: a 48000 Hz file on a 44100 Hz processor gives a ratio of about 1.0884 file frames per
// output frame; a zero, negative or non-finite rate on either side plays at ratio 1.
void QFAudioFilePlayer::_takeRates(const Playing* playing, double processorRate)
{
    // A rate that cannot be divided by plays the file frame for frame rather than not at all.
    const bool usable = playing && std::isfinite(playing->sampleRate) && playing->sampleRate > 0.0 && std::isfinite(processorRate)
        && processorRate > 0.0;
    _equalRates = !usable || playing->sampleRate == processorRate;
    _rateRatio = _equalRates ? 1.0 : playing->sampleRate / processorRate;
}

void QFAudioFilePlayer::_invalidateWindows()
{
    // Windows exist only while prepared; setting startFrame to -1 is applied after every jump of
    // file or position.
    if (!_prepared)
        return;
    for (int32_t i = 0; i < _windowCount; ++i)
        _windows[i]->startFrame = -1;
}

void QFAudioFilePlayer::_beginChange()
{
    // Marked first: a block that starts after the wait sees the mark and stays away.
    _changing.store(true, std::memory_order_seq_cst);
    // Both sides use seq_cst, and each stores its own flag before it loads the other's flag, so at
    // least one side sees the other: either the block sees _changing and stays away, or this loop
    // sees _processing and yields until the block ends.
    while (_processing.load(std::memory_order_seq_cst))
        QFThread::yield();
}

void QFAudioFilePlayer::_endChange()
{
    _changing.store(false, std::memory_order_release);
}

bool QFAudioFilePlayer::_enterBlock()
{
    // Uses the same order as processSamples, so subclasses that render other material share the
    // exclusion in _beginChange.
    _processing.store(true, std::memory_order_seq_cst);
    if (!_changing.load(std::memory_order_seq_cst))
        return true;
    _processing.store(false, std::memory_order_release);
    return false;
}

void QFAudioFilePlayer::_leaveBlock()
{
    _processing.store(false, std::memory_order_release);
}

void QFAudioFilePlayer::_freeRetired()
{
    // Used only from releaseObjects; loadNextSoundOfSequence empties the slots itself so that it
    // can tell whether any file was let go.
    for (std::atomic<Playing*>& slot : _retired)
        _freePlaying(slot.exchange(nullptr, std::memory_order_acq_rel));
}

void QFAudioFilePlayer::_freeNext()
{
    _freePlaying(_next.exchange(nullptr, std::memory_order_acq_rel));
}

QFSoundFile* QFAudioFilePlayer::getSoundFile() const
{
    // The acquire load pairs with the release stores that publish a Playing, so its fields are
    // visible here.
    const Playing* playing = _current.load(std::memory_order_acquire);
    return playing ? playing->file : nullptr;
}

QFSoundFileClient* QFAudioFilePlayer::getClient() const
{
    const Playing* playing = _current.load(std::memory_order_acquire);
    return playing ? playing->client : nullptr;
}

QFSoundFile* QFAudioFilePlayer::getNextSoundFile() const
{
    const Playing* playing = _next.load(std::memory_order_acquire);
    return playing ? playing->file : nullptr;
}

// Choosing what plays.

int32_t QFAudioFilePlayer::playSoundFile(QFSoundFile* soundFile)
{
    // A null file gives 0 frames and makes nothing current, which leaves the player silent.
    const int32_t frames = soundFile ? soundFile->getSampleCount() : 0;
    playSoundFileRange(soundFile, 0, frames, 0);
    return frames;
}

void QFAudioFilePlayer::playSoundFileRange(QFSoundFile* soundFile, int32_t rangeStart, int32_t rangeLength, int32_t position)
{
    Playing* playing = soundFile ? _makePlaying(soundFile) : nullptr;
    // While not running, no block runs, so the fields are set without the change bracket; the new
    // file's client is started later by prepareForProcessing.
    if (!isRunning()) {
        _invalidateWindows();
        Playing* old = _current.exchange(playing, std::memory_order_acq_rel);
        _position.store(position, std::memory_order_relaxed);
        _rangeStart.store(rangeStart, std::memory_order_relaxed);
        _rangeLength.store(rangeLength, std::memory_order_relaxed);
        _takeRates(playing, getSampleRate());
        _exactPosition = position;
        _freePlaying(old);
        return;
    }
    // The cache is loaded before the switch, so blocks go on playing the old file meanwhile.
    if (playing)
        _startClient(playing, position, rangeStart, rangeLength);
    _beginChange();
    // _current is cleared inside the change, so a null file leaves nothing current and later
    // blocks are silent.
    Playing* old = _current.exchange(nullptr, std::memory_order_acq_rel);
    _invalidateWindows();
    if (playing) {
        _position.store(position, std::memory_order_relaxed);
        // The store order does not matter here, because no block can start before _endChange.
        _rangeLength.store(rangeLength, std::memory_order_relaxed);
        _rangeStart.store(rangeStart, std::memory_order_relaxed);
        _takeRates(playing, getSampleRate());
        _exactPosition = position;
        _current.store(playing, std::memory_order_release);
    }
    _endChange();
    // The old file is freed only after the change has waited out the block in flight and _current
    // no longer points to it, so no block can still be reading it.
    _freePlaying(old);
}

// The sum is taken in 64 bits so that start plus length cannot overflow; with start 100 and length
// 50, positions 100 to 149 answer true and 150 answers false.
bool QFAudioFilePlayer::isInPlayRange()
{
    if (!getClient())
        return false;
    const int64_t start = getRangeStart();
    const int64_t position = getPosition();
    return start <= position && position < start + getRangeLength();
}

bool QFAudioFilePlayer::isPlaying()
{
    return isInPlayRange();
}

void QFAudioFilePlayer::setGain(float gain)
{
    _gain.store(gain, std::memory_order_relaxed);
}

void QFAudioFilePlayer::setLooping(bool looping)
{
    _looping.store(looping, std::memory_order_relaxed);
    QFSoundFileClient* client = getClient();
    if (!client)
        return;
    // A range of (0, 0) with no look-around is how the client's play range is cleared when looping
    // stops.
    if (looping)
        client->setPlayRange(getRangeStart(), getRangeLength(), _lookAroundSeconds, _lookAroundSeconds);
    else
        client->setPlayRange(0, 0, 0.0, 0.0);
}

// Lifecycle.

void QFAudioFilePlayer::prepareForProcessing()
{
    QFAudioProcessor::prepareForProcessing();
    // When a window cannot be made, creation stops there; _windowCount counts only the windows
    // made, and outputs beyond it stay zeroed by _renderSamples.
    const int32_t channels = std::clamp(getOutputChannelCount(), 0, kMaximumChannels);
    for (int32_t i = 0; i < channels; ++i) {
        _windows[i] = QFAudioIndexFifoCreate(_windowCapacity);
        if (!_windows[i])
            break;
        _windows[i]->startFrame = -1;
        _windowCount = i + 1;
    }
    _prepared = true;
    // Kept so that _switchToNextFile on the audio thread can compute rates without asking the
    // processor.
    _processorRate = getSampleRate();
    if (Playing* playing = _current.load(std::memory_order_acquire)) {
        _startClient(playing, getPosition(), getRangeStart(), getRangeLength());
        _takeRates(playing, _processorRate);
    }
    // Made only once and repeating, so preparing again does not add a second notice timer.
    if (!_noticeTimer)
        _noticeTimer = QFRetain(QFTimer::createWithFunction(&_noticeTimerFired, this, kNoticeInterval, true));
}

void QFAudioFilePlayer::releaseProcessingResources()
{
    // Inside the change no block uses the client or the windows while they go; clearing _prepared
    // makes every later block silent.
    _beginChange();
    if (Playing* playing = _current.load(std::memory_order_acquire); playing && playing->client) {
        playing->file->removeClient(playing->client);
        playing->client = nullptr;
    }
    for (int32_t i = 0; i < _windowCount; ++i) {
        QFAudioIndexFifoFree(_windows[i]);
        _windows[i] = nullptr;
    }
    _windowCount = 0;
    _prepared = false;
    _endChange();
    if (_noticeTimer)
        _noticeTimer->invalidate();
    QFRelease(_noticeTimer);
    QFAudioProcessor::releaseProcessingResources();
}

// Rendering (audio thread).

void QFAudioFilePlayer::processSamples(float**, float** outputs, int32_t frames)
{
    // The same handshake as _enterBlock, done inline: the block renders only when no change is
    // marked, the player is prepared and a file is current.
    _processing.store(true, std::memory_order_seq_cst);
    if (!_changing.load(std::memory_order_seq_cst) && _prepared && _current.load(std::memory_order_acquire)) {
        _renderSamples(outputs, frames);
    } else if (outputs && frames > 0) {
        const int32_t channels = getOutputChannelCount();
        for (int32_t c = 0; c < channels; ++c) {
            if (outputs[c])
                std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        }
    }
    _processing.store(false, std::memory_order_release);
}

void QFAudioFilePlayer::_renderSamples(float** outputs, int32_t frames)
{
    if (!outputs || frames <= 0)
        return;
    const int32_t channels = getOutputChannelCount();
    // Zeroing first means channels without a window, undelivered frames and the frames after an
    // end all stay silent.
    for (int32_t c = 0; c < channels; ++c) {
        if (outputs[c])
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
    }
    int32_t done = 0;
    int32_t idleTurns = 0;
    while (done < frames) {
        bool ended = false;
        const int32_t rendered = _equalRates ? _renderEqualRates(outputs, done, frames - done, &ended)
                                             : _renderOtherRates(outputs, done, frames - done, &ended);
        done += std::max(rendered, 0);
        // A range too short to render one frame from must not spin the block.
        idleTurns = rendered > 0 ? 0 : idleTurns + 1;
        if (!ended)
            continue;
        const int32_t start = getRangeStart();
        const Playing* playing = _current.load(std::memory_order_relaxed);
        // A loop restarts only for a range whose start lies inside the file, and the windows are
        // invalidated because the position jumps back.
        if (isLooping() && getRangeLength() > 0 && start >= 0 && start < playing->frames && idleTurns < 2) {
            _position.store(start, std::memory_order_relaxed);
            _exactPosition = start;
            _invalidateWindows();
            continue;
        }
        // Advancing to the next file happens only when not looping.
        if (!isLooping() && _switchToNextFile())
            continue;
        // The rest of the block stays silent; later blocks start at the end position, render
        // nothing, and mark again.
        _markEnd();
        return;
    }
}

int32_t QFAudioFilePlayer::_renderEqualRates(float** outputs, int32_t done, int32_t frames, bool* ended)
{
    const Playing* playing = _current.load(std::memory_order_relaxed);
    const int64_t position = getPosition();
    const int64_t rangeEnd = int64_t(getRangeStart()) + getRangeLength();
    // A window holds its capacity; longer blocks are played in parts of it.
    int64_t n = std::min<int64_t>(frames, _windowCapacity);
    // The tests use >=, so a part that reaches exactly the end also reports ended. Example:
    // position 1000, 512 frames wanted, a file of 1200 frames and a range end at 1100 give n = 200
    // and then n = 100.
    if (position + n >= playing->frames) {
        n = playing->frames - position;
        *ended = true;
    }
    if (position + n >= rangeEnd) {
        n = rangeEnd - position;
        *ended = true;
    }
    if (n <= 0)
        return 0;
    const float gain = getGain();
    const auto start = static_cast<int32_t>(position);
    const auto count = static_cast<int32_t>(n);
    for (int32_t c = 0; c < _windowCount; ++c) {
        QFAudioIndexFifo* window = _windows[c];
        // What the cache did not deliver stays silent.
        if (!outputs[c]
            || !playing->client->fillWindow(window, c % playing->channels, start, count, _lookAroundSeconds, _lookAroundSeconds))
            continue;
        float* out = outputs[c] + done;
        for (int32_t k = 0; k < count; ++k)
            out[k] = window->buffer[(start + k) & window->mask] * gain;
    }
    // The position advances by count even when some channels were not delivered, so each channel
    // stays at the same frame.
    _position.store(start + count, std::memory_order_relaxed);
    _exactPosition = start + count;
    return count;
}

int32_t QFAudioFilePlayer::_renderOtherRates(float** outputs, int32_t done, int32_t frames, bool* ended)
{
    const Playing* playing = _current.load(std::memory_order_relaxed);
    const double ratio = _rateRatio;
    const int64_t position = getPosition();
    const int64_t rangeEnd = int64_t(getRangeStart()) + getRangeLength();
    // The file frames of one part, with the two that interpolation reads past them, fit a window.
    int64_t n = std::min<int64_t>(frames, static_cast<int64_t>((_windowCapacity - 3) / ratio));
    int64_t g = static_cast<int64_t>(static_cast<double>(n) * ratio);
    if (position + g >= playing->frames) {
        g = playing->frames - position;
        *ended = true;
        // When g is trimmed to the end, n is recomputed from it and truncated, so the part may
        // stop short of the end; later parts then render 0 frames with ended set.
        n = static_cast<int64_t>(static_cast<double>(g) / ratio);
    }
    if (position + g >= rangeEnd) {
        g = rangeEnd - position;
        *ended = true;
        n = static_cast<int64_t>(static_cast<double>(g) / ratio);
    }
    if (n <= 0 || g < 0)
        return 0;
    const float gain = getGain();
    const auto start = static_cast<int32_t>(position);
    const auto count = static_cast<int32_t>(n);
    double x = _exactPosition;
    for (int32_t c = 0; c < _windowCount; ++c) {
        QFAudioIndexFifo* window = _windows[c];
        // x restarts from _exactPosition for each channel so that all channels read the same file
        // frames; the last channel's final x becomes the new position.
        x = _exactPosition;
        if (!outputs[c]
            || !playing->client->fillWindow(window, c % playing->channels, start, static_cast<int32_t>(g + 2), _lookAroundSeconds,
                _lookAroundSeconds)) {
            // An undelivered channel still advances x as far as rendering would, so the position
            // stays consistent with the other channels.
            x += ratio * count;
            continue;
        }
        float* out = outputs[c] + done;
        for (int32_t k = 0; k < count; ++k) {
            const auto w = static_cast<int64_t>(x);
            const float a = window->buffer[w & window->mask];
            const float b = window->buffer[(w + 1) & window->mask];
            // Linear interpolation between neighbours: at x = 10.25 the output is a + 0.25 * (b -
            // a), with a from frame 10 and b from frame 11.
            out[k] = gain * (a + static_cast<float>(x - static_cast<double>(w)) * (b - a));
            x += ratio;
        }
    }
    _exactPosition = x;
    // The integer position is x truncated; the fraction carries over in _exactPosition to the next
    // part.
    _position.store(static_cast<int32_t>(x), std::memory_order_relaxed);
    return count;
}

bool QFAudioFilePlayer::_switchToNextFile()
{
    std::atomic<Playing*>* free = nullptr;
    // A free retired slot is needed before anything is taken, so the current file is never dropped
    // without a place for it; with all kRetiredSlots full, the caller marks an end instead.
    for (std::atomic<Playing*>& slot : _retired) {
        if (!slot.load(std::memory_order_acquire)) {
            free = &slot;
            break;
        }
    }
    if (!free)
        return false;
    // Taking _next by exchange makes the controlling thread's compare-exchange fail, so it does
    // not free the file that became current.
    Playing* next = _next.exchange(nullptr, std::memory_order_acq_rel);
    if (!next)
        return false;
    free->store(_current.load(std::memory_order_relaxed), std::memory_order_release);
    _current.store(next, std::memory_order_release);
    _rangeStart.store(0, std::memory_order_relaxed);
    // The new file plays whole from frame 0; the work here is atomic stores only, with no
    // allocating or freeing.
    _rangeLength.store(next->frames, std::memory_order_relaxed);
    _position.store(0, std::memory_order_relaxed);
    _exactPosition = 0.0;
    _takeRates(next, _processorRate);
    _invalidateWindows();
    return true;
}

// The sequence and the notices (controlling thread).

void QFAudioFilePlayer::setSequence(QFList* sequence)
{
    QFAssign(_sequence, sequence);
    // Only a non-null sequence keeps the repeating sequence timer; setting null stops and releases
    // it.
    if (_sequence && !_sequenceTimer) {
        _sequenceTimer = QFRetain(QFTimer::createWithFunction(&_sequenceTimerFired, this, kSequenceInterval, true));
    } else if (!_sequence && _sequenceTimer) {
        _sequenceTimer->invalidate();
        QFRelease(_sequenceTimer);
    }
}

void QFAudioFilePlayer::_sequenceTimerFired(QFObject* player)
{
    static_cast<QFAudioFilePlayer*>(player)->loadNextSoundOfSequence();
}

void QFAudioFilePlayer::_noticeTimerFired(QFObject* player)
{
    static_cast<QFAudioFilePlayer*>(player)->postMarkedEnds();
}

void QFAudioFilePlayer::loadNextSoundOfSequence()
{
    bool letGo = false;
    // The retired files are freed here on the controlling thread, and the notification is posted
    // once however many files were let go.
    for (std::atomic<Playing*>& slot : _retired) {
        if (Playing* old = slot.exchange(nullptr, std::memory_order_acq_rel)) {
            _freePlaying(old);
            letGo = true;
        }
    }
    if (letGo) {
        QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(
            QFSTR("QFAudioFilePlayerDidChooseNextSoundOfSequenceNotification"), this, nullptr, QFPostNow);
    }
    const Playing* current = _current.load(std::memory_order_acquire);
    // The lookup is -1 when nothing is current, no sequence is set, or the current file's path is
    // not in the list; because of the short-circuit, _sequence is not dereferenced at 487 when it
    // is null.
    const int32_t index = current && _sequence ? _sequence->getIndexOfObject(current->file->getFilePath()) : -1;
    if (index < 0 || index + 1 >= _sequence->getCount()) {
        _freeNext();
        return;
    }
    auto* path = static_cast<QFFilePath*>(_sequence->getObjectAtIndex(index + 1));
    Playing* loaded = _next.load(std::memory_order_acquire);
    // When the entry is already preloaded, nothing is loaded again.
    if (loaded && path && loaded->file->getFilePath() && loaded->file->getFilePath()->isEqual(path))
        return;
    QFSoundFile* file = nullptr;
    // A failed open yields a null file, which still replaces the preload at the compare-exchange,
    // so a stale next file is dropped.
    QFGuard([&] { file = path ? QFSoundFile::createForReading(path) : nullptr; }, [&](QFException*) { file = nullptr; });
    Playing* playing = nullptr;
    if (file) {
        playing = _makePlaying(file);
        // The client prefetches from frame 0 before any block can take the file.
        _startClient(playing, 0, 0, 0);
    } else {
        QFLog("QFAudioFilePlayer cannot load soundfile of sequence");
    }
    // The audio thread may have taken the loaded file meanwhile: then it is current, and what
    // follows it is chosen on the next run.
    if (_next.compare_exchange_strong(loaded, playing, std::memory_order_acq_rel))
        _freePlaying(loaded);
    else
        _freePlaying(playing);
}

void QFAudioFilePlayer::postMarkedEnds()
{
    const int64_t ends = _endCount.load(std::memory_order_relaxed);
    // Ends are compared by count, so several ends between two firings produce one notification.
    if (ends == _postedEndCount)
        return;
    _postedEndCount = ends;
    QFNotificationCenter::getDistributedCenter()->postNotificationWhenIdle(QFSTR("QFAudioFilePlayerDidPlayRangeNotification"), this);
}
