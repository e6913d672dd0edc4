/*
 * Holds the playback processor's shared setup: Fourier windows kept in process-wide slots per
 * size, work buffers grown to the largest prepared size, control buffers, and the time-source and
 * export-recorder handles that blocks read. prepareFourierSize, run off the audio thread, must
 * come before getPreparedFourierSize reports a size ready; the latter only reads and gives null
 * pointers otherwise. Swapping the default time source or the recorder exchanges an atomic pointer
 * and waits for the block in flight to end before releasing the former object. Play windows are
 * clipped from each segment's times and its time source's play range.
 */
#include "Common/Model/Playback/TRTirandelProcessor.h"

#include "Common/Model/Playback/TRExportRecorder.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRPlaybackTables.h"
#include "QFAudio/DSP/QFFastFourierTransformer.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// The synthesis window is the analysis window scaled by 2/3, as the single-precision constant.
constexpr float kSynthesisScale = 0.6666667f;

/** The process-wide windows of one Fourier size: made once, never freed. */
struct FourierTables {
    std::once_flag once;
    float* analysis = nullptr;
    float* synthesis = nullptr;
    float* normalisation = nullptr;
    std::atomic<bool> made { false };
};

// One slot per power of two from the smallest to the largest size, indexed by fourierSlot and
// shared by every processor.
FourierTables fourierTables[TRTirandelProcessor::kFourierSizeCount];

// 16 -> 0, 32 -> 1, ..., 4096 -> 8; -1 for any other size.
int32_t fourierSlot(int32_t n)
{
    // Sizes out of range or not a power of two give -1, e.g. 48.
    if (n < TRTirandelProcessor::kSmallestFourierSize || n > TRTirandelProcessor::kLargestFourierSize
        || !std::has_single_bit(static_cast<uint32_t>(n)))
        return -1;
    // E.g. 64: six trailing zeros less the four of 16 gives slot 2.
    return std::countr_zero(static_cast<uint32_t>(n)) - std::countr_zero(static_cast<uint32_t>(TRTirandelProcessor::kSmallestFourierSize));
}

void makeFourierTables(FourierTables& tables, int32_t n)
{
    tables.analysis = makeRaisedCosineWindow(n);
    tables.synthesis = static_cast<float*>(QFAllocateMemory((static_cast<size_t>(n) + 1) * sizeof(float)));
    // All n + 1 entries, so the synthesis window also ends in the closing 0.
    for (int32_t i = 0; i <= n; i++)
        tables.synthesis[i] = tables.analysis[i] * kSynthesisScale;
    // Four frames overlap at a hop of a quarter frame; the sum of their window products tells
    // the gain of the overlap-add at each place of a frame.
    tables.normalisation = static_cast<float*>(QFAllocateMemory(static_cast<size_t>(n) * sizeof(float)));
    for (int32_t k = 0; k < n; k++) {
        float sum = 0.0f;
        // Shifts 0, n/4, n/2 and 3n/4; only products inside the frame count, so place 0 sums four
        // while place 3n/4 + 1 sums one.
        for (int32_t shift = 0; shift < n; shift += n / 4) {
            if (k + shift < n)
                sum += tables.analysis[k + shift] * tables.synthesis[k + shift];
        }
        tables.normalisation[k] = sum;
    }
    // Released after all three pointers are written; pairs with the acquire load in
    // getPreparedFourierSize, so a reader that sees the flag sees the tables.
    tables.made.store(true, std::memory_order_release);
}

float* makeZeroedFloats(int32_t count)
{
    auto* block = static_cast<float*>(QFAllocateMemory(static_cast<size_t>(count) * sizeof(float)));
    std::memset(block, 0, static_cast<size_t>(count) * sizeof(float));
    return block;
}

} // namespace

QFClassDescription* TRTirandelProcessor::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRTirandelProcessor", "QFAudioProcessor", &QFMakeBare<TRTirandelProcessor> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

void TRTirandelProcessor::initObject()
{
    QFAudioProcessor::initObject();
    // Built here, outside any block, so TRSoftSaturate and the table getters find their tables
    // filled.
    buildRaisedCosineTables();
    buildPlaybackTables();
    for (float*& buffer : _controlBuffers)
        buffer = makeZeroedFloats(kControlPeriod);
}

void TRTirandelProcessor::prepareForPlayChain()
{
    for (TRPlaySegStruct* segment = getPlayChainHead(); segment; segment = segment->next.load(std::memory_order_acquire)) {
        if (segment->playMode == TRPlaySegStruct::kSpectralPlayMode) {
            // Once any segment in the chain plays spectrally, every size is prepared, largest
            // first, so the work buffers grow once and the smaller sizes find them large enough.
            for (int32_t n = kLargestFourierSize; n >= kSmallestFourierSize; n /= 2)
                prepareFourierSize(n, nullptr, nullptr, nullptr, nullptr);
            return;
        }
    }
}

void TRTirandelProcessor::releaseObjects()
{
    _freeWorkBuffers();
    for (float*& buffer : _controlBuffers) {
        QFFreeMemory(buffer);
        buffer = nullptr;
    }
    for (QFFastFourierTransformer*& fourier : _fourier)
        QFAssign(fourier, static_cast<QFFastFourierTransformer*>(nullptr));
    // Each handle is taken out by exchange before its release.
    if (TRExportRecorder* recorder = _exportRecorder.exchange(nullptr))
        recorder->release();
    if (QFAudioTimeManager* timeSource = _defaultTimeSource.exchange(nullptr))
        timeSource->release();
    QFAudioProcessor::releaseObjects();
}

void TRTirandelProcessor::prepareForProcessing()
{
    const double sampleRate = getSampleRate();
    if (sampleRate > 0.0 && std::isfinite(sampleRate)) {
        _inverseSampleRate = static_cast<float>(1.0 / sampleRate);
        // Makes the per-sample decay give, over one second, the decay that 0.99 per sample gives
        // at 44100 Hz; at 88200 Hz it is 0.99^(1/2), about 0.99499. An invalid rate keeps the
        // previous values.
        _clickDecay = static_cast<float>(std::exp(std::log(0.99) / (sampleRate / 44100.0)));
    }
    QFAudioProcessor::prepareForProcessing();
}

void TRTirandelProcessor::reset()
{
    _lastSongTime = kNoSongTime;
    _recorderIndex = -1;
    _recorderFrameCount = 0;
    // Each segment's window is computed again from its time source's current play range.
    for (TRPlaySegStruct* segment = getPlayChainHead(); segment; segment = segment->next.load())
        resetPlaySegmentRange(segment);
}

// Time sources and the recorder

void TRTirandelProcessor::setTimeSourceOfPlaySegments(QFAudioTimeManager* timeSource)
{
    for (TRPlaySegStruct* segment = getPlayChainHead(); segment; segment = segment->next.load())
        segment->setTimeSource(timeSource);
}

void TRTirandelProcessor::setDefaultTimeSource(QFAudioTimeManager* timeSource)
{
    if (getDefaultTimeSource() == timeSource)
        return;
    // Retained before it is published, so the pointer a block loads is already held.
    QFRetain(timeSource);
    QFAudioTimeManager* former = _defaultTimeSource.exchange(timeSource);
    if (former) {
        // The wait is on the former source, the one a block in flight may still be using.
        former->waitForBlockEnd();
        former->release();
    }
}

QFAudioTimeManager* TRTirandelProcessor::getBlockTimeSource() const
{
    TRPlaySegStruct* head = getPlayChainHead();
    // The head segment's own source first, then this processor's default, then the process-wide
    // default manager.
    if (QFAudioTimeManager* source = head ? head->getTimeSource() : nullptr)
        return source;
    if (QFAudioTimeManager* source = getDefaultTimeSource())
        return source;
    return QFAudioTimeManager::getDefaultManager();
}

void TRTirandelProcessor::setExportRecorder(TRExportRecorder* recorder)
{
    if (getExportRecorder() == recorder)
        return;
    QFRetain(recorder);
    // No block may count frames into the new recorder before its counters start again, nor
    // write into the former one once it is let go.
    TRExportRecorder* former = _exportRecorder.exchange(nullptr);
    getBlockTimeSource()->waitForBlockEnd();
    _recorderFrameCount = 0;
    _recorderIndex = -1;
    _recorderLastPitch = 0.0f;
    _recorderLastLevel = 0.0f;
    _recorderLastPosition = 0.0;
    _exportRecorder.store(recorder);
    QFRelease(former);
}

// Fourier sizes

void TRTirandelProcessor::prepareFourierSize(int32_t n, QFFastFourierTransformer** fourier, const float** analysisWindow,
    const float** synthesisWindow, const float** normalisation)
{
    const int32_t slot = fourierSlot(n);
    if (slot < 0) {
        QFExceptionRaise(QFSTR("QFMathException"), "Inappropriate table size for FFT (%d)!", n);
        return;
    }
    // Made once per slot for this processor and kept until releaseObjects.
    if (!_fourier[slot]) {
        auto* made = new QFFastFourierTransformer;
        made->initWithSize(n);
        _fourier[slot] = made;
    }
    FourierTables& tables = fourierTables[slot];
    // Windows are made once for the process, by whichever processor asks first.
    std::call_once(tables.once, makeFourierTables, tables, n);
    // The work buffers only grow; growing discards their contents.
    if (_workSize < n)
        _growWorkBuffers(n);
    // The pointers go back through the same out-parameters, any of which may be null.
    getPreparedFourierSize(n, fourier, analysisWindow, synthesisWindow, normalisation);
}

bool TRTirandelProcessor::getPreparedFourierSize(int32_t n, QFFastFourierTransformer** fourier, const float** analysisWindow,
    const float** synthesisWindow, const float** normalisation) const
{
    const int32_t slot = fourierSlot(n);
    // Ready only with a valid slot, this processor's transformer, work buffers of at least n and
    // the slot's tables made.
    const bool prepared = slot >= 0 && _fourier[slot] && n <= _workSize && fourierTables[slot].made.load(std::memory_order_acquire);
    const FourierTables* tables = prepared ? &fourierTables[slot] : nullptr;
    if (fourier)
        *fourier = prepared ? _fourier[slot] : nullptr;
    if (analysisWindow)
        *analysisWindow = tables ? tables->analysis : nullptr;
    if (synthesisWindow)
        *synthesisWindow = tables ? tables->synthesis : nullptr;
    if (normalisation)
        *normalisation = tables ? tables->normalisation : nullptr;
    return prepared;
}

// Per channel: three spectra of n/2 complex values and two frames of n samples; shared: one
// frame of n samples and three arrays of n/2.
void TRTirandelProcessor::_growWorkBuffers(int32_t n)
{
    _freeWorkBuffers();
    for (auto& channel : _channelWork)
        for (float*& buffer : channel)
            buffer = makeZeroedFloats(n);
    _sharedWork[0] = makeZeroedFloats(n);
    // Shared entry 0 holds n floats, entries 1 to 3 hold n / 2.
    for (int32_t i = 1; i < 4; i++)
        _sharedWork[i] = makeZeroedFloats(n / 2);
    _workSize = n;
}

void TRTirandelProcessor::_freeWorkBuffers()
{
    for (auto& channel : _channelWork)
        for (float*& buffer : channel) {
            QFFreeMemory(buffer);
            buffer = nullptr;
        }
    for (float*& buffer : _sharedWork) {
        QFFreeMemory(buffer);
        buffer = nullptr;
    }
    _workSize = 0;
}

float* TRTirandelProcessor::getChannelWorkBuffer(int32_t channel, int32_t index) const
{
    // Two channels of five buffers each; anything outside that gives null.
    if (channel < 0 || channel > 1 || index < 0 || index > 4)
        return nullptr;
    return _channelWork[channel][index];
}

float* TRTirandelProcessor::getSharedWorkBuffer(int32_t index) const
{
    return index >= 0 && index < 4 ? _sharedWork[index] : nullptr;
}

float* TRTirandelProcessor::getControlBuffer(int32_t channel) const
{
    return channel >= 0 && channel < 2 ? _controlBuffers[channel] : nullptr;
}

// Play windows

void TRTirandelProcessor::resetPlaySegmentRange(TRPlaySegStruct* segment)
{
    QFAudioTimeManager* timeSource = segment->getEffectiveTimeSource();
    QFAudioTimeStamp* rangeStart = timeSource ? timeSource->getPlayRangeStart() : nullptr;
    QFAudioTimeStamp* rangeEnd = timeSource ? timeSource->getPlayRangeEnd() : nullptr;
    constexpr auto relaxed = std::memory_order_relaxed;
    const double startTime = segment->startTime.load(relaxed);
    const double endTime = segment->endTime.load(relaxed);
    const double rampInEnd = segment->rampInEnd.load(relaxed);
    const double rampOutStart = segment->rampOutStart.load(relaxed);
    // Without a song-time end for the play range, the window is the segment's own span and ramps.
    if (!rangeEnd || !rangeEnd->hasSongTime()) {
        segment->windowStart.store(startTime, relaxed);
        segment->windowEnd.store(endTime, relaxed);
        segment->windowRampInEnd.store(rampInEnd, relaxed);
        segment->windowRampOutStart.store(rampOutStart, relaxed);
        return;
    }
    const double start = rangeStart && rangeStart->hasSongTime() ? rangeStart->getSongTime() : startTime;
    const double end = rangeEnd->getSongTime();
    // E.g. a segment of 10 to 20 with ramp-in ending at 11: a range start of 12 gives a window
    // start and ramp-in end of 12, so no ramp-in; a range start of 8 keeps 10 and 11.
    segment->windowStart.store(start < startTime ? startTime : start, relaxed);
    segment->windowRampInEnd.store(start < startTime ? rampInEnd : start, relaxed);
    // The end is clipped the same way: an end inside the segment sets both the window end and the
    // ramp-out start there.
    segment->windowEnd.store(end > endTime ? endTime : end, relaxed);
    segment->windowRampOutStart.store(end > endTime ? rampOutStart : end, relaxed);
}
