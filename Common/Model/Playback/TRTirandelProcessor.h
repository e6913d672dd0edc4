#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>

class TRPlaySegStruct;
struct TRArrangementPlayParams;

/**
 * The play processor of one track and of the click: what the model sets of it. It reads the
 * arrangement's play-parameter block once per block (null while the track is in no
 * arrangement) and walks its play chain from the head segment. The rendering itself belongs
 * to the renderer's own work; this class keeps the pointers the model hands it and the play
 * state that reset starts again.
 *
 * Threads: the pointers are set on the user-interface thread while the processor is not
 * rendering and read by the audio thread (atomics). Ownership: holds neither the parameter
 * block nor the chain; their owners outlive it or clear the pointers first.
 *
 *     TRTirandelProcessor* processor = QFNew<TRTirandelProcessor>();
 *     processor->setPlayChainHead(segment);
 *     processor->reset();                  // song time -10000.0 means "none yet"
 *     processor->release();
 */
class TRTirandelProcessor : public QFAudioProcessor {
public:
    static constexpr double kNoSongTime = -10000.0;

    QFClassDescription* getClassDescription() override;
    /** The play state starts again and every segment of the chain takes its window from the
     *  play range of its time source. */
    void reset() override;

    void setPlayParams(const TRArrangementPlayParams* params) { _playParams.store(params, std::memory_order_release); }
    const TRArrangementPlayParams* getPlayParams() const { return _playParams.load(std::memory_order_acquire); }
    void setPlayChainHead(TRPlaySegStruct* head) { _playChainHead.store(head, std::memory_order_release); }
    TRPlaySegStruct* getPlayChainHead() const { return _playChainHead.load(std::memory_order_acquire); }

    double getLastSongTime() const { return _lastSongTime; }
    int32_t getRecorderIndex() const { return _recorderIndex; }
    int32_t getRecorderFrameCount() const { return _recorderFrameCount; }

    /** Fixes the segment's effective window from its time source's play range. */
    static void resetPlaySegmentRange(TRPlaySegStruct* segment);

private:
    std::atomic<const TRArrangementPlayParams*> _playParams { nullptr };
    std::atomic<TRPlaySegStruct*> _playChainHead { nullptr };
    double _lastSongTime = kNoSongTime;
    int32_t _recorderIndex = -1;
    int32_t _recorderFrameCount = 0;
};
