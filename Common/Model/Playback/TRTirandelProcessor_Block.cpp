// One block of the renderer: the block's time, the walk over the play chain and the routine of
// each segment.
#include "Common/Model/Playback/TRTirandelProcessor.h"

#include "Common/Model/Playback/TRExportRecorder.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/UserInterface/Application/TRPreferences.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "Common/UserInterface/Panels/TRExportPanel.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"

#include <algorithm>
#include <cmath>

namespace {

// A block that advances less than this (either way) stands.
constexpr double kStandingAdvance = 1e-7;
// Slower than this, the routines that follow the speed take over from those that keep pitch.
constexpr double kSlowSpeed = 0.2;
// A song time this far behind the last block start, playing forwards in a cycle, is its jump back.
constexpr double kCycleJump = 0.01;
// Modes 0 to 11 exist; 7 to 11 have no routine.
constexpr int32_t kLastPlayMode = 11;

// Opens the rendering bracket of a time manager for the lifetime of the scope.
class RenderingScope {
public:
    explicit RenderingScope(QFAudioTimeManager* manager) : _manager(manager)
    {
        if (_manager)
            _manager->beginRendering();
    }
    ~RenderingScope()
    {
        if (_manager)
            _manager->endRendering();
    }
    RenderingScope(const RenderingScope&) = delete;
    RenderingScope& operator=(const RenderingScope&) = delete;

private:
    QFAudioTimeManager* _manager;
};

} // namespace

int32_t TRTirandelProcessor::_chooseRoutine(int32_t playMode) const
{
    if (playMode < 0 || playMode > kLastPlayMode)
        return -1;
    if (playMode == 0)
        return 0;
    if (_forceOriginal)
        return 2;
    if (_forceDetectedPitch)
        return 1;
    const bool slow = _speed < kSlowSpeed || _scrubbing;
    if (slow) {
        switch (playMode) {
        case 1:
            return 1;
        case 2:
        case 3:
            return 3;
        case 4:
            return 4;
        default:
            return 6;
        }
    }
    if (playMode == 4 && _direction < 1)
        return 5;
    return playMode <= 6 ? playMode : -1;
}

void TRTirandelProcessor::processSamples(float** /*inputs*/, float** outputs, int32_t frames)
{
    TRExportRecorder* recorder = getExportRecorder();
    if (recorder)
        _recorderFrameCount += frames;

    _highQuality = TRExportPanel::isExportRunning() || TRPreferences::alwaysUsesBestQuality()
        || (!isFollowingTimeManager() && isNonRealtime());
    _processStereoSeparately = TRPreferences::processesStereoChannelsSeparately();
    QFAudioTimeManager* timeSource = getBlockTimeSource();
    _scrubbing = timeSource->getPlayMode() == QFAudioTimePlayScrubbing || TRTirandelApplication::isSpeedControlActive();
    _forceOriginal = TRTirandelApplication::isPlayingOriginal();
    _forceDetectedPitch = TRTirandelApplication::isPlayingDetectedPitch();

    // Without a song time nothing is rendered and no segment changes; the audio thread logs nothing.
    QFAudioTimeStamp* stamp = timeSource->getTimeStamp();
    if (!stamp || !stamp->hasSongTime())
        return;
    const double sampleRate = getSampleRate();
    const double blockStart = stamp->getSongTime();
    const double advance = timeSource->getTimeAdvancePerBlock();
    if (frames < 1 || !outputs || !(sampleRate > 0.0) || !std::isfinite(sampleRate) || !std::isfinite(blockStart)
        || !std::isfinite(advance)) {
        setProcessedRange(0, 0);
        return;
    }
    _sampleRateValue = sampleRate;
    _inverseSampleRate = static_cast<float>(1.0 / sampleRate);
    _speed = static_cast<float>(advance / (frames / sampleRate));
    _frameTimeStep = advance / frames;
    _direction = advance > kStandingAdvance ? 1 : (advance < -kStandingAdvance ? -1 : 0);
    const double blockEnd = blockStart + advance;
    const bool cycleJump = timeSource->isCycleEnabled() && blockStart < _lastSongTime - kCycleJump && _direction > 0;
    _lastSongTime = blockStart;
    _blockPlayParams = getPlayParams();

    // More channels than a pair cannot be rendered: the block stays silent.
    _channelCount = getOutputChannelCount();
    _channelPointers[0] = _channelPointers[1] = nullptr;
    if (_channelCount < 1 || _channelCount > 2 || !outputs[0] || (_channelCount == 2 && !outputs[1])) {
        setProcessedRange(0, 0);
        return;
    }

    int32_t firstFrame = frames;
    int32_t lastFrame = 0;
    RenderingScope block(timeSource);
    for (TRPlaySegStruct* segment = getPlayChainHead(); segment; segment = segment->next.load(std::memory_order_acquire)) {
        // A segment driven by another manager is read inside that manager's bracket as well.
        QFAudioTimeManager* segmentSource = segment->getEffectiveTimeSource();
        RenderingScope own(segmentSource != timeSource ? segmentSource : nullptr);
        _channelPointers[0] = outputs[0];
        _channelPointers[1] = _channelCount == 2 ? outputs[1] : nullptr;
        _renderSegment(segment, frames, blockStart, blockEnd, cycleJump, &firstFrame, &lastFrame);
    }
    _currentSegment = nullptr;
    if (lastFrame - firstFrame >= 1)
        setProcessedRange(firstFrame, lastFrame - firstFrame);
    else
        setProcessedRange(0, 0);
}

void TRTirandelProcessor::_renderSegment(TRPlaySegStruct* segment, int32_t frames, double blockStart, double blockEnd,
    bool cycleJump, int32_t* firstFrame, int32_t* lastFrame)
{
    if (!segment->ready.load() || !segment->active.load()) {
        segment->synchronised.store(false);
        return;
    }
    const int32_t routine = _chooseRoutine(segment->playMode);
    if (routine != segment->currentRoutine || cycleJump)
        segment->synchronised.store(false);
    segment->currentRoutine = routine;

    const bool forwards = _direction >= 0;
    const double windowStart = segment->windowStart.load(std::memory_order_relaxed);
    const double windowEnd = segment->windowEnd.load(std::memory_order_relaxed);
    const bool overlaps = forwards ? windowStart < blockEnd && blockStart < windowEnd : windowStart < blockStart && windowEnd > blockEnd;
    if (!segment->synchronised.load() && !overlaps)
        return;

    _framesLeft = frames;
    _runningSongTime = blockStart;
    int32_t skip = 0;
    if (!segment->synchronised.load()) {
        segment->controlCountdown = 0;
        segment->routineState = 0;
        double behind = 0.0;
        if (forwards && _runningSongTime < windowStart) {
            behind = (windowStart - _runningSongTime) / _frameTimeStep;
            _runningSongTime = windowStart;
        } else if (!forwards && _runningSongTime > windowEnd) {
            behind = (windowEnd - _runningSongTime) / _frameTimeStep;
            _runningSongTime = windowEnd;
        }
        // A standing block never reaches a window ahead of it: all its frames are skipped.
        skip = static_cast<int32_t>(std::trunc(std::clamp(std::isnan(behind) ? 0.0 : behind, 0.0, static_cast<double>(frames))));
        _framesLeft -= skip;
        if (_framesLeft < 1)
            return;
    }
    _outLeft = _channelPointers[0] + skip;
    _outRight = _channelPointers[1] ? _channelPointers[1] + skip : nullptr;
    _currentSegment = segment;
    if (const Routine play = routineFor(routine))
        (this->*play)();
    *firstFrame = std::min(*firstFrame, skip);
    *lastFrame = std::max(*lastFrame, frames - _framesLeft);
}

TRTirandelProcessor::Routine TRTirandelProcessor::routineFor(int32_t routine)
{
    static constexpr Routine kRoutines[] { &TRTirandelProcessor::_playClick, &TRTirandelProcessor::_playDetectedPitch,
        &TRTirandelProcessor::_playPlain, &TRTirandelProcessor::_playVarispeed, &TRTirandelProcessor::_playSpectral,
        &TRTirandelProcessor::_playGrainSlots, &TRTirandelProcessor::_playPeriodLoop };
    return routine >= 0 && routine < static_cast<int32_t>(std::size(kRoutines)) ? kRoutines[routine] : nullptr;
}
