#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>

class QFAudioTimeManager;
class QFFastFourierTransformer;
class TRExportRecorder;
class TRPlaySegStruct;
struct TRArrangementPlayParams;

/**
 * The real-time pitch-and-time renderer of one track (and of the click): each block it walks
 * the track's chain of play segments and lets the play routine of every segment that overlaps
 * the block add the segment's sound into the output buffers handed over; the caller clears
 * them. Routines: 0 click, 1 detected-pitch tone, 2 plain play, 3 tape-style varispeed, 5
 * four-slot grains in any direction, 6 period-looping grains, 4 the phase vocoder (forwards at
 * speed, or slow in either direction). Modes without a routine render nothing.
 *
 * Construction (init) builds the engine tables once per process and the two 100-sample control
 * buffers; the Fourier objects, windows and work buffers of all nine sizes (16 .. 4096) follow
 * when a segment of the spectral mode is prepared (prepareForPlayChain), so that nothing is
 * made while rendering and a renderer that never plays that mode holds none.
 *
 * Threads: processSamples runs on the audio thread and takes no lock, allocates, frees, raises
 * and logs nothing; what it cannot render (more than two channels, no valid song time, a
 * segment whose description or tables are unfit) it leaves silent. It reads a segment only
 * inside the rendering bracket of the segment's time manager and only while the segment is
 * ready and active, so stopping a segment never frees rings under a block. The chain, the
 * segments' descriptions and the play parameters change on the user-interface thread while the
 * track does not render (the instrument's rendering flag); pointers are atomics.
 *
 * Ownership: holds neither the parameter block nor the chain; retains the export recorder and
 * the default time source; owns the Fourier objects and the buffers.
 *
 *     TRTirandelProcessor* processor = QFNew<TRTirandelProcessor>();
 *     processor->setPlayChainHead(segment);
 *     processor->setSampleRate(44100.0);
 *     processor->run();                    // prepareForProcessing
 *     processor->reset();                  // before playback starts
 *     processor->processSamples(nullptr, outputs, 512); // audio thread, adds into outputs
 *     processor->release();
 */
class TRTirandelProcessor : public QFAudioProcessor {
public:
    static constexpr double kNoSongTime = -10000.0;
    /** Output frames from one control step of a routine to the next. */
    static constexpr int32_t kControlPeriod = 100;
    static constexpr int32_t kSmallestFourierSize = 16;
    static constexpr int32_t kLargestFourierSize = 4096;
    static constexpr int32_t kFourierSizeCount = 9;

    QFClassDescription* getClassDescription() override;
    /** The engine tables and the control buffers. */
    void initObject() override;
    void releaseObjects() override;
    /** 1 / sample rate and the click's decay per sample, then the base preparation. */
    void prepareForProcessing() override;
    /** Renders one block; see the class comment. */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;
    /** The play state starts again and every segment of the chain takes its window from the
     *  play range of its time source. */
    void reset() override;

    void setPlayParams(const TRArrangementPlayParams* params) { _playParams.store(params, std::memory_order_release); }
    const TRArrangementPlayParams* getPlayParams() const { return _playParams.load(std::memory_order_acquire); }
    void setPlayChainHead(TRPlaySegStruct* head) { _playChainHead.store(head, std::memory_order_release); }
    TRPlaySegStruct* getPlayChainHead() const { return _playChainHead.load(std::memory_order_acquire); }

    /** Gives every segment of the chain this time source (each retains it). */
    void setTimeSourceOfPlaySegments(QFAudioTimeManager* timeSource);
    /** The time manager used when the chain's first segment has none (retained; null: the
     *  shared one). */
    void setDefaultTimeSource(QFAudioTimeManager* timeSource);
    QFAudioTimeManager* getDefaultTimeSource() const { return _defaultTimeSource.load(std::memory_order_acquire); }
    /** The time manager whose block this processor renders: the first segment's, else the
     *  default one, else the shared one. */
    QFAudioTimeManager* getBlockTimeSource() const;
    /** Retains the recorder and counts frames from now; the former one is let go once no block
     *  reads it. Not on the audio thread. */
    void setExportRecorder(TRExportRecorder* recorder);
    TRExportRecorder* getExportRecorder() const { return _exportRecorder.load(std::memory_order_acquire); }

    double getLastSongTime() const { return _lastSongTime; }
    int32_t getRecorderIndex() const { return _recorderIndex; }
    int32_t getRecorderFrameCount() const { return _recorderFrameCount; }
    float getInverseSampleRate() const { return _inverseSampleRate; }
    float getClickDecay() const { return _clickDecay; }
    int32_t getWorkSize() const { return _workSize; }

    /** Fixes the segment's effective window from its time source's play range. */
    static void resetPlaySegmentRange(TRPlaySegStruct* segment);

    /**
     * The Fourier object of size n and the shared tables of that size (analysis window of n + 1
     * values, synthesis window, overlap normalisation), made when missing, with the work
     * buffers grown to n. Any out argument may be null. A size other than a power of two from
     * 16 to 4096 raises "QFMathException" ("Inappropriate table size for FFT (%d)!") and makes
     * nothing. Not on the audio thread.
     */
    void prepareFourierSize(int32_t n, QFFastFourierTransformer** fourier, const float** analysisWindow,
        const float** synthesisWindow, const float** normalisation);
    /** Once a segment of the chain plays the spectral mode: prepareFourierSize for 4096 down
     *  to 16. Not on the audio thread. */
    void prepareForPlayChain();
    /** What a routine asks for on the audio thread: the objects and tables of a size already
     *  prepared, false (the routine then leaves its block silent) for any other. */
    bool getPreparedFourierSize(int32_t n, QFFastFourierTransformer** fourier, const float** analysisWindow,
        const float** synthesisWindow, const float** normalisation) const;

    /** The work buffers of the prepared Fourier size, for the spectral routine: per channel
     *  three spectra (0..2) and two frames (3, 4) of workSize floats each. */
    float* getChannelWorkBuffer(int32_t channel, int32_t index) const;
    /** The shared frame (0, workSize floats) and the three shared half arrays (1..3). */
    float* getSharedWorkBuffer(int32_t index) const;
    /** The 100-sample buffer of a channel in which a restart keeps what it crossfades. */
    float* getControlBuffer(int32_t channel) const;

private:
    using Routine = void (TRTirandelProcessor::*)();

    /** The routine for a segment's play mode in this block; -1 for modes without one. */
    int32_t _chooseRoutine(int32_t playMode) const;
    void _renderSegment(TRPlaySegStruct* segment, int32_t frames, double blockStart, double blockEnd, bool cycleJump,
        int32_t* firstFrame, int32_t* lastFrame);
    void _growWorkBuffers(int32_t n);
    void _freeWorkBuffers();

    // The routines (TRTirandelProcessor_Routines.cpp, _Grains.cpp, _Spectral.cpp). Each
    // renders _currentSegment into _outLeft and _outRight for up to _framesLeft frames.
    void _playClick();
    void _playDetectedPitch();
    void _playPlain();
    void _playVarispeed();
    void _playGrainSlots();
    void _playPeriodLoop();
    void _playSpectral();
    struct SpectralBody;
    /** Routine 5 with `slots`, else routine 6. */
    void _playGrains(bool slots);
    struct GrainBody;
    /** The export recorder's curves up to the end of the coming control period: `placing`
     *  fills with the period alone, later steps interpolate from the last values. */
    void _feedRecorder(const TRPlaySegStruct* segment, bool placing, float period, double sourceFrame);
    /** Asks the client to fill the segment's rings for [first, first + count); false when the
     *  data is not there in time. */
    bool _refillRings(TRPlaySegStruct* segment, double first, double count);

    static Routine routineFor(int32_t routine);
    template <class Body>
    void _runSharedFrame(TRPlaySegStruct* segment, Body& body);

    // Block fields (audio thread).
    float* _channelPointers[2] {};
    int32_t _channelCount = 0;
    float* _outLeft = nullptr;
    float* _outRight = nullptr;
    int32_t _framesLeft = 0;
    double _frameTimeStep = 0.0;
    double _runningSongTime = 0.0;
    double _lastSongTime = kNoSongTime;
    float _inverseSampleRate = 0.0f;
    float _clickDecay = 0.99f;
    double _sampleRateValue = 44100.0;
    int32_t _direction = 0;
    double _controlStepFactor = 0.01;
    float _controlStepFactorFloat = 0.01f;
    float _readAheadFactor = 1.0f;
    float _controlPeriod = 100.0f;
    float _speed = 0.0f;
    bool _highQuality = false;
    bool _processStereoSeparately = false;
    bool _scrubbing = false;
    bool _forceOriginal = false;
    bool _forceDetectedPitch = false;
    const TRArrangementPlayParams* _blockPlayParams = nullptr;
    TRPlaySegStruct* _currentSegment = nullptr;

    std::atomic<const TRArrangementPlayParams*> _playParams { nullptr };
    std::atomic<TRPlaySegStruct*> _playChainHead { nullptr };
    std::atomic<TRExportRecorder*> _exportRecorder { nullptr };
    std::atomic<QFAudioTimeManager*> _defaultTimeSource { nullptr };
    int32_t _recorderFrameCount = 0;
    int32_t _recorderIndex = -1;
    float _recorderLastPitch = 0.0f;
    float _recorderLastLevel = 0.0f;
    double _recorderLastPosition = 0.0;

    // Fourier cache and work buffers.
    int32_t _workSize = 0;
    QFFastFourierTransformer* _fourier[kFourierSizeCount] {};
    float* _channelWork[2][5] {};
    float* _sharedWork[4] {};
    float* _controlBuffers[2] {};
};
