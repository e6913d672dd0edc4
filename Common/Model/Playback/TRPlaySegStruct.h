#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <atomic>
#include <cstdint>

class QFAudioTimeManager;
class QFAudioTimeStamp;
class QFData;
class QFSoundFileClient;
struct QFAudioIndexFifo;

/** The tables a play segment reads, each kept in a data block that the wave segment owns. */
enum class TRPlaySegTable : int32_t {
    noteTable,
    inverseTimeTable,
    amplitudeTable,
    frequencyTable,
    formantTable,
    formantBaseTable,
    noteBinFlags,
    transformationTable,
    sourcePeriodCurve,
    inputLevelCurve,
    sourceExtraCurve,
};
inline constexpr int32_t kTRPlaySegTableCount = 11;

/**
 * The playback state of one wave segment: what the renderer and its routines read of the
 * segment (its description, filled by the wave-segment code), the sound-file client with the
 * ring buffers it fills, the spectral buffers, and the starting and stopping of the segment
 * around the song time.
 *
 * Lifecycle: inactive (no rings) -> start -> active (rings filled ahead of the read position
 * by the routines) -> stop -> inactive. The rings are filled before `active` is published;
 * stop clears `active`, waits for the block in flight on the effective time manager (the
 * segment's own, else the shared one) and only then frees the rings. Whoever renders the
 * segment opens that manager's rendering bracket (beginRendering, endRendering) before it
 * reads `active` and closes it after its last read (sequentially consistent), so a block never
 * reads freed rings.
 *
 * Threads: updateForTime, start, stop, setReadAheadRange, the table locks and the setters run
 * on the user-interface thread; the routines read the segment on the audio thread, where
 * `active`, `ready`, `synchronised`, `correctionPending` and the ring pointers are atomics.
 *
 * Ownership: retains its sound-file client, its time source and the table blocks; frees its
 * rings and spectral buffers. Releasing a segment that still holds a client is the fatal error
 * "TRPlaySegStruct is still refering to a sound file client." (the client is given back
 * all the same); one that still has rings is stopped first.
 *
 *     TRPlaySegStruct* segment = QFNew<TRPlaySegStruct>();
 *     segment->lengthInSource = 22050;     // ... the description
 *     segment->setSoundFileClient(client);
 *     segment->start(0.0);                 // one ring of 32768 samples, filled
 *     segment->stop(false);
 *     segment->setSoundFileClient(nullptr);
 *     segment->release();
 */
class TRPlaySegStruct : public QFObject {
public:
    static constexpr int32_t kSpectralSize = 4096;
    static constexpr int32_t kSpectralChannels = 2;
    static constexpr int32_t kBinAgeCounterCount = 1024;
    static constexpr int32_t kRoutineFloatCount = 32;
    static constexpr int32_t kRoutineDoubleCount = 24;
    /** Samples kept on either side of the cycle's source range. */
    static constexpr int32_t kReadAheadMargin = 10000;

    /** How far around the song time segments are started (seconds, process-wide; 4 until the
     *  application sets it: the instrument sets 128). */
    static void setLookAhead(double seconds);
    static double getLookAhead();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** The play mode whose routine reads the spectral buffers. */
    static constexpr int32_t kSpectralPlayMode = 4;

    /** Makes the spectral buffers (about 230 KB) once; off the audio thread. Only a segment of
     *  the spectral mode needs them: start makes them then. */
    void makeSpectralBuffers();
    /** Sets playMode; a segment already active that turns spectral gets its buffers first, so
     *  no block reads the mode without them. Off the audio thread. */
    void setPlayMode(int32_t mode);
    /** Starts the segment when the song time of the stamp reaches within the look-ahead of its
     *  span (or of the cycle start while the cycle end is near), stops it otherwise. */
    void updateForTime(QFAudioTimeStamp* stamp);
    /** Makes the segment active at song time t: rings sized and filled around the source
     *  position of t. Nothing when already active. */
    void start(double songTime);
    /** Tells the client which source range the cycle will play again; (0, 0) without a cycle. */
    void setReadAheadRange(bool force);
    /** Makes the segment inactive and frees its rings once no block reads them. */
    void stop(bool force);
    /** Locks each table block that exists and takes its pointer; true when all exist. */
    bool lockTables();
    void unlockTables();

    void setSoundFileClient(QFSoundFileClient* client);
    QFSoundFileClient* getSoundFileClient() const { return _soundFileClient; }
    void setTimeSource(QFAudioTimeManager* timeSource);
    QFAudioTimeManager* getTimeSource() const { return _timeSource; }
    /** The segment's own time manager, else the shared one. */
    QFAudioTimeManager* getEffectiveTimeSource() const;
    /** The block behind a table (retained); taken when the tables are next locked. */
    void setTableData(TRPlaySegTable table, QFData* data);
    QFData* getTableData(TRPlaySegTable table) const { return _tableData[static_cast<int32_t>(table)]; }
    /** The click's beat table (retained, may be null). Its bytes stay locked while held and
     *  their address is published in clickTableBytes; a replaced table is unlocked and let go
     *  only after the block in flight on the effective time source has ended. A table too short
     *  for its header and the beats it counts is logged and held as none: the renderer reads
     *  as far as the header says. */
    void setClickTable(QFData* table);
    /** A click table's values before its first beat; then a song time and a flag per beat. */
    static constexpr int32_t kClickTableHeaderSize = 7;
    /** No click table counts more beats than this; a larger count is cut to it. */
    static constexpr int64_t kMostClickTableBeats = int64_t { 1 } << 22;
    /** The beats a click table's header counts: its fifth value truncated and held to
     *  0..kMostClickTableBeats (0 for a value that is not a number). */
    static int64_t clickTableBeatCount(const double* header);
    QFData* getClickTable() const { return _clickTable; }

    /** The capacity of the rings start makes: a power of two above the segment's length and
     *  above 1.2 s of the source, the smaller one; 0 for a segment without length, rate or
     *  table frames. */
    int32_t getRingCapacity() const;
    /** The ring of a channel (0 left, 1 right) as the audio thread sees it. */
    QFAudioIndexFifo* getRing(int32_t channel) const;

    // Description, filled by the wave-segment code.
    std::atomic<TRPlaySegStruct*> next { nullptr };
    int32_t lengthInSource = 0;
    int32_t startInSource = 0;
    double sourceSampleRate = 0.0;
    double tableFrameRate = 0.0;
    int32_t tableFrameCount = 0;
    bool limitOutput = true;
    const float* sourcePeriodCurve = nullptr;
    const float* inputLevelCurve = nullptr;
    const float* sourceExtraCurve = nullptr;
    const double* noteTable = nullptr;
    const double* inverseTimeTable = nullptr;
    /** Doubles behind noteTable and inverseTimeTable while locked (0 when set by hand: then
     *  tableFrameCount and the note table's count are trusted). */
    int32_t noteTableLength = 0;
    int32_t inverseTimeTableLength = 0;
    const float* amplitudeTable = nullptr;
    const float* frequencyTable = nullptr;
    const float* formantTable = nullptr;
    const float* formantBaseTable = nullptr;
    const uint8_t* noteBinFlags = nullptr;
    const float* transformationTable = nullptr;
    int32_t transformationBinCount = 0;
    int32_t transformationRowCount = 0;
    float transformationScale = 100.0f;
    bool transformationIsComplex = false;
    int32_t playMode = 2;
    int32_t currentRoutine = 2;
    /** The melody's live values; the user-interface thread writes them while the renderer
     *  reads (relaxed: each value stands alone). Null without a melody. */
    const std::atomic<float>* melodyPitchRatio = nullptr;
    const std::atomic<float>* melodyFormantRatio = nullptr;
    const std::atomic<float>* melodyTargetFrequency = nullptr;
    const std::atomic<bool>* melodyTakesGlobalOffsets = nullptr;

    // Play-algorithm values.
    float formantPreservation = 1.0f;
    int32_t periodMultiplication = 1;
    float algorithmValues[4] { 0.5f, 0.0f, 0.0f, 0.0f };
    bool algorithmFlag = true;
    float lengthFraction = 1.0f;
    int32_t fourierSize = 2048;
    float algorithmExtraValue = 0.0f;

    std::atomic<bool> ready { false };
    bool stereo = false;
    // The play range: the wave segment rewrites it while the segment plays, so the renderer
    // loads each value on its own (relaxed).
    std::atomic<double> startTime { 0.0 };
    std::atomic<double> endTime { 0.0 };
    std::atomic<double> windowStart { 0.0 };
    std::atomic<double> windowEnd { 0.0 };
    std::atomic<double> rampInEnd { 0.0 };
    std::atomic<double> rampOutStart { 0.0 };
    std::atomic<double> windowRampInEnd { 0.0 };
    std::atomic<double> windowRampOutStart { 0.0 };
    std::atomic<double> timeScale { 1.0 };
    /** Table time (s) still to glide in: the user-interface thread adds to it, the renderer
     *  takes it by exchange and gives back what it leaves for later. */
    std::atomic<double> positionCorrection { 0.0 };
    std::atomic<bool> correctionPending { false };
    int32_t controlCountdown = 0;
    int32_t routineState = 0;
    bool tablesLocked = false;
    std::atomic<bool> active { false };
    std::atomic<bool> synchronised { false };

    // Routine state, kept between blocks.
    double tablePosition = 0.0;
    double sourcePosition = 0.0;
    double sourceIncrement = 0.0;
    float routineFloats[kRoutineFloatCount] {};
    double routineDoubles[kRoutineDoubleCount] {};
    int32_t noteIndex = 0;

    // Rings: ringList holds the same pointers as ringLeft and ringRight, for the kernels.
    std::atomic<QFAudioIndexFifo*> ringLeft { nullptr };
    std::atomic<QFAudioIndexFifo*> ringRight { nullptr };
    std::atomic<QFAudioIndexFifo*> ringList[2] { nullptr, nullptr };
    std::atomic<int32_t> ringCount { 0 };

    // Spectral buffers, per channel; overlapAddStart points past one guard float.
    int32_t spectralSize = 0;
    int32_t spectralChannels = kSpectralChannels;
    float* overlapAddBuffer[kSpectralChannels] {};
    float* overlapAddStart[kSpectralChannels] {};
    float* spectralA[kSpectralChannels] {};
    float* spectralB[kSpectralChannels] {};
    float* spectralC[kSpectralChannels] {};
    float* spectralD[kSpectralChannels] {};
    float* spectralE[kSpectralChannels] {};
    float* spectralF[kSpectralChannels] {};
    float* spectralG[kSpectralChannels] {};
    uint8_t* binAgeCounters = nullptr;
    /** One frame of work space for the spectral routine, per segment. */
    float* spectralScratch = nullptr;

    int32_t firstFrame = 0;

    /** The locked bytes of the click table, for the renderer; null without a table. */
    std::atomic<const double*> clickTableBytes { nullptr };

private:
    /** The table index of song time t, clamped to the table. */
    int32_t _tableIndexForTime(double t) const;
    /** The first source sample to read at song time t. */
    double _sourcePositionForTime(double t) const;
    bool _isWanted(double t);
    void _publishRings(QFAudioIndexFifo* left, QFAudioIndexFifo* right);
    void _freeRings();
    void _freeSpectralBuffers();
    /** Drops the client from its sound file and lets go of it. */
    void _giveBackClient();
    void _setTablePointer(TRPlaySegTable table, QFData* data);

    QFSoundFileClient* _soundFileClient = nullptr;
    QFAudioTimeManager* _timeSource = nullptr;
    QFData* _tableData[kTRPlaySegTableCount] {};
    QFData* _clickTable = nullptr;
};

/** Copy a routine's floats and doubles between its locals and the segment. */
void TRSaveRoutineState(TRPlaySegStruct* segment, const float* floats, int32_t floatCount, const double* doubles,
    int32_t doubleCount);
void TRLoadRoutineState(const TRPlaySegStruct* segment, float* floats, int32_t floatCount, double* doubles,
    int32_t doubleCount);
