#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>
#include <vector>

class QFAudioDevice;
class QFAudioTimeManagerDelegate;
class QFAudioTimeManagerRequest;
class QFAudioTimeStamp;
class QFMidiComponent;
class QFNotificationCenter;
class QFRunLoopObserver;
struct QFAudioTimeManagerState;

/** Who runs the transport. The numbers are the modes' own. */
enum QFAudioTimeManagerSyncMode : int32_t {
    QFAudioTimeManagerStandAlone = 0,
    QFAudioTimeManagerReWireClient = 1,
    QFAudioTimeManagerBridgeClient = 2,
    QFAudioTimeManagerReWire2Client = 3,
    /** Offline: queued requests wait and the cycle flag is only stored (an export runs). */
    QFAudioTimeManagerOffline = 4,
};

/** How the current playback runs. */
enum QFAudioTimePlayMode : int32_t {
    QFAudioTimePlayAsynchronous = 0,
    QFAudioTimePlayScrubbing = 1,
    QFAudioTimePlaySynchronous = 2, // driven by a host
};

/**
 * The transport: whether playback stands, is about to start, runs or is about to stop, where it
 * started, the range to play, the cycle (loop), the tempo and the signature. One shared manager
 * (getDefaultManager) serves the application; the audio device brackets each of its blocks with
 * beginBlock and endBlock after setting the block's stamp. Objects that play on their own clock
 * (each key mapping, the arrangement player) own private managers: they set the playing flag,
 * the block stamp and the time advance themselves and never call beginBlock or endBlock.
 * Renderers bracket the part of a block that reads what a manager drives (its play segments)
 * with beginRendering and endRendering, on shared and private managers alike, so that
 * waitForBlockEnd also waits for a renderer's block where no device brackets one.
 *
 * States: stopped -> (play) going to play -> (didStartPlaying) playing -> (willStopPlaying)
 * going to stop -> (didStopPlaying) stopped. The four transitions raise "QFAssertionException"
 * in the wrong state and then change nothing; startPlaying and stopPlaying are the guarded
 * entries that do nothing in the wrong state.
 *
 * Commands from other threads (a host, a MIDI clock, time code) are queued as requests and
 * carried out when the thread that made the manager is idle: each enqueue posts
 * "QFAudioTimeManagerDidEnqueueRequestNotification" through the distributed centre, and the
 * manager runs executeRequests when its thread's centre delivers it. The delegate converts
 * between beats and seconds and hears of every change; changes are also posted as
 * notifications (sender: the manager).
 *
 * Threads. The audio thread runs beginBlock, endBlock and whatever the delegate and the MIDI
 * senders do inside them; nothing there takes a lock, allocates or frees. The play range, the
 * cycle range, the time environment and the device are one published state: a block reads the
 * state of its start throughout (the block's thread gets it from the getters), a change
 * publishes a whole new state, waits for the block in flight and only then lets the former one
 * go, so a block never sees a half-made change nor a freed stamp. A change made on the block's
 * own thread cannot wait for its block: the former state is kept until a later change. Private
 * managers have no blocks; their owners keep changes away from their rendering (a key mapping
 * waits until its instrument is not rendering). Flags and values read across threads are atomic.
 *
 *     QFAudioTimeManager* transport = QFAudioTimeManager::getDefaultManager();
 *     transport->setPlayRange(QFAudioTimeStamp::createWithSongTime(0.0), nullptr);
 *     transport->startPlaying(QFAudioTimePlayAsynchronous);
 *     // the device, once per block on the audio thread:
 *     transport->setCurrentTimeStamp(blockStamp);
 *     transport->beginBlock(frames);
 *     ...
 *     transport->endBlock();
 */
class QFAudioTimeManager : public QFAudioProcessor {
public:
    /** The process-wide manager, made on first use and never released; make it first on the
     *  main thread, whose idle passes then carry out its requests. */
    static QFAudioTimeManager* getDefaultManager();

    QFClassDescription* getClassDescription() override;
    /** The owned stamps, the request list and its lock; observes
     *  "QFAudioTimeManagerDidEnqueueRequestNotification" on the calling thread's centre. */
    void initObject() override;
    void releaseObjects() override;
    /** "QFAudioTimeManagerDidEnqueueRequestNotification" runs executeRequests; others are ignored. */
    void handleNotification(QFNotification* notification) override;

    // Processor operations.
    /** The transport stop (see stopPlaying and the sync modes); processing is not involved. */
    void stop() override;
    /** The default audio device's answer; false without one. */
    bool isNonRealtime() override;
    /** The current block's stamp. */
    QFAudioTimeStamp* getTimeStamp() override;
    /** The manager's own environment (tempo, signature, cycle context). */
    QFAudioTimeEnvironment* getTimeEnvironment() override;

    // Modes and status.
    void setSyncMode(int32_t syncMode);
    int32_t getSyncMode();
    int32_t getPlayMode();
    /** "<sync mode> is <play mode> <state>.", such as "Stand alone application is asynchronously
     *  playing."; a manager that does nothing reads "... is  doing nothing.". */
    QFString* getStatusDescription();
    /** Not retained; null uses the defaults of QFAudioTimeManagerDelegate. */
    void setDelegate(QFAudioTimeManagerDelegate* delegate);
    QFAudioTimeManagerDelegate* getDelegate();
    /** Retained; the device that passes the manager's transport changes to a host. */
    void setDevice(QFAudioDevice* device);
    QFAudioDevice* getDevice();
    /** Retained; published as described above. */
    void setTimeEnvironment(QFAudioTimeEnvironment* environment);

    // Stamps.
    /** The block's stamp, set by the device before each block; not retained. */
    void setCurrentTimeStamp(QFAudioTimeStamp* stamp);
    /** The device's own clock; not retained. */
    void setReferenceTimeStamp(QFAudioTimeStamp* stamp);
    QFAudioTimeStamp* getReferenceTimeStamp();
    /** Where the current playback started: song time from the play-range start, then system
     *  time, beat and song time of its first block. */
    QFAudioTimeStamp* getPositionTimeStamp();
    /** The reference system time at the first block of the current playback. */
    QFAudioTimeStamp* getPlayStartTimeStamp();
    /** System time and song time at the end of the last block. */
    QFAudioTimeStamp* getLastBlockTimeStamp();
    /** A copy of the current stamp taken as the block began. */
    QFAudioTimeStamp* getBlockStartTimeStamp();
    /** Song seconds one block advances; set by the owners of private managers. */
    void setTimeAdvancePerBlock(double seconds);
    double getTimeAdvancePerBlock();

    // Conversions: through the delegate when there is one.
    double songTimeForBeat(double beat);
    double beatForSongTime(double seconds);

    // Tempo, signature, sample rate.
    /** Stores the sample rate and passes it to the device's setSampleRate. */
    void setSampleRateAndForward(double sampleRate);
    void setTempoValue(double tempo);
    /** ReWire 2: asks the host. Equal to the stored tempo: nothing. ReWire with synchronous
     *  play: asks the host. Otherwise stored. */
    void setTempo(double tempo);
    double getTempo();
    /** As setTempo, with setSignatureLocally for the local case. */
    void setSignature(int32_t numerator, int32_t denominator);
    void setSignatureLocally(int32_t numerator, int32_t denominator);
    int32_t getSignatureNumerator();
    int32_t getSignatureDenominator();

    // Play range.
    /** Both ends (retained, either may be null for an open end); a start or end with a beat
     *  but no song time gets the delegate's song time. Tells the delegate and posts
     *  "QFAudioTimePlayRangeChangedNotification". */
    void setPlayRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end);
    /** ReWire 2 with host transport: only locates the host to the stamp's beat when that
     *  differs from the current start's. Otherwise as setPlayRange for the start alone, then
     *  locates a ReWire host that drives playback. */
    void setPlayRangeStart(QFAudioTimeStamp* start);
    /** The end alone; tells the delegate, posts nothing. */
    void setPlayRangeEnd(QFAudioTimeStamp* end);
    /** The entry for requests and the export: ReWire 2 with host transport sets end then start;
     *  otherwise setPlayRange, then locates a ReWire host that drives playback. */
    void changePlayRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end);
    QFAudioTimeStamp* getPlayRangeStart();
    QFAudioTimeStamp* getPlayRangeEnd();

    // Cycle.
    /** Local in sync modes 0, 2 and 4 and in mode 1 without synchronous play; else asks the host. */
    void setCycleRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end);
    /** Both ends (retained), with song times filled in from beats through the delegate; tells
     *  the delegate and posts "QFAudioTimeCycleChangedNotification". */
    void setCycleRangeLocally(QFAudioTimeStamp* start, QFAudioTimeStamp* end);
    QFAudioTimeStamp* getCycleStart();
    QFAudioTimeStamp* getCycleEnd();
    /** Offline: only stored. Local where setCycleRange is; else asks the host with the range in beats. */
    void setCycleEnabled(int32_t enabled);
    /** Nothing when unchanged; else stores, tells the delegate, posts "QFAudioTimeCycleChangedNotification". */
    void setCycleEnabledLocally(int32_t enabled);
    bool isCycleEnabled();

    // Transport.
    /** stopped -> going to play; see the class comment. */
    void play(int32_t playMode);
    /** going to play -> playing. */
    void didStartPlaying();
    /** playing -> going to stop. */
    void willStopPlaying();
    /** going to stop -> stopped. */
    void didStopPlaying();
    /** Nothing while playing or going to play; otherwise starts by the sync mode's route. */
    void startPlaying(int32_t playMode);
    /** startPlaying with the synchronous mode for a ReWire 2 host with host transport, else
     *  the asynchronous one. */
    void startPlayback();
    /** When playing and not yet going to stop: willStopPlaying, then didStopPlaying. */
    void stopPlaying();
    /** Sets the playing flag directly: for the owners of private managers only. */
    void setPlaying(bool playing);
    bool isPlaying();
    bool isGoingToPlay();
    bool isGoingToStop();
    /** The song time passed the play-range end, or the device reported its end. */
    bool isEndReached();
    bool isEndReachedByDevice();

    // Blocks (audio thread; never wait, allocate or free).
    void beginBlock(int32_t frames);
    void endBlock();
    /** Between the ends of beginBlock and the start of endBlock. */
    bool isProcessingBlock();
    /** Yields until the block in flight, if any, and the renderers' bracket, if one is open,
     *  have ended; returns at once on the thread of either, which could never see it end. */
    void waitForBlockEnd();
    /** A renderer's bracket around what it reads of this manager's segments. Nestable (the
     *  outermost pair counts); one rendering thread at a time; never waits, allocates or frees.
     *  Open it before reading a segment's `active` flag and close it after the last read of its
     *  rings or tables. */
    void beginRendering();
    void endRendering();
    /** A renderer's bracket is open. */
    bool isRendering();

    // What the user interface may do.
    /** False while a bridge host drives synchronous playback; else true. */
    bool canControlTransport();
    bool isTransportAvailable();
    /** False during synchronous playback; else true. */
    bool canWind();
    void setFastForwarding(bool flag);
    bool isFastForwarding();
    void setRewinding(bool flag);
    bool isRewinding();

    // How host-synced devices and device threads drive the manager.
    void setStartsPlaybackInRenderThread(bool flag);
    bool startsPlaybackInRenderThread();
    void setStopsPlaybackInRenderThread(bool flag);
    bool stopsPlaybackInRenderThread();
    void setNotifiesStartDirectly(bool flag);
    bool notifiesStartDirectly();
    void setNotifiesStopDirectly(bool flag);
    bool notifiesStopDirectly();
    void setSyncsHostTransport(bool flag);
    bool syncsHostTransport();

    // External synchronisation.
    /** Clearing it lets the external time source go. */
    void setExternallySynchronized(bool flag);
    bool isExternallySynchronized();
    /** Retained. */
    void setExternalTimeSource(QFObject* source);
    QFObject* getExternalTimeSource();
    /** Retained: the MIDI clock sender and receiver and the time-code sender and receiver. */
    void setSyncSender(QFMidiComponent* sender);
    QFMidiComponent* getSyncSender();
    void setSyncReceiver(QFMidiComponent* receiver);
    QFMidiComponent* getSyncReceiver();
    void setMtcSender(QFMidiComponent* sender);
    QFMidiComponent* getMtcSender();
    void setMtcReceiver(QFMidiComponent* receiver);
    QFMidiComponent* getMtcReceiver();

    // Requests: any thread but the audio thread.
    void enqueueStartRequest(int32_t playMode);
    void enqueueStopRequest();
    /** Retains the stamps. */
    void enqueueCycleRequest(QFAudioTimeStamp* start, QFAudioTimeStamp* end, int32_t enabled);
    void enqueuePlayRangeRequest(QFAudioTimeStamp* start, QFAudioTimeStamp* end);
    void enqueueTempoRequest(double tempo);
    void enqueueSignatureRequest(int32_t numerator, int32_t denominator);
    /** Three values for the bridge device's configuration transfer. */
    void enqueueRequest(int32_t first, int32_t second, int32_t third);
    void enqueueExternalTimeSourceRequest(QFObject* source);
    void enqueueSampleRateRequest(double sampleRate);
    /**
     * A stop request from any thread, the audio thread included. On the thread of the block in
     * flight it is only marked, without lock or allocation; a marked stop joins the queue at the
     * next enqueue or executeRequests, or at the main loop's next pass. Elsewhere it is queued
     * at once.
     */
    void enqueueStopRequestFromAnyThread();
    /** Carries out the queued requests in order, each with the list unlocked; nothing offline. */
    void executeRequests();
    /** A new autoreleased list of the requests still queued, oldest first. */
    QFList* createQueuedRequests();

private:
    QFAudioTimeManagerDelegate* _conversionDelegate();
    QFAudioTimeManagerState* _state();
    QFAudioTimeManagerState* _copyState();
    void _publishState(QFAudioTimeManagerState* next);
    bool _waitForBlockInFlight();
    void _waitForRendering();
    void _releaseRetiredStates();
    bool _isBlockThread();
    void _fillSongTime(QFAudioTimeStamp* stamp);
    bool _beatOf(QFAudioTimeStamp* stamp, double* beat);
    void _locateHostTo(QFAudioTimeStamp* stamp);
    void _requestHostCycle(QFAudioTimeStamp* start, QFAudioTimeStamp* end, int32_t enabled);
    bool _usesLocalCycle();
    bool _hostDrivesPlayback();
    QFAudioDevice* _requireDevice();
    void _enqueue(QFAudioTimeManagerRequest* request);
    void _takeMarkedStop();
    void _carryOut(QFAudioTimeManagerRequest* request);
    void _postNow(QFString* name);
    void _postWhenIdle(QFString* name);
    void _postPlayRangeChange();
    void _addRunLoopObserver();
    static void _runLoopDidPass(QFRunLoopObserver* observer, int32_t activity);

    std::atomic<int32_t> _syncMode { QFAudioTimeManagerStandAlone };
    std::atomic<int32_t> _playMode { QFAudioTimePlayAsynchronous };
    std::atomic<QFAudioTimeManagerState*> _published { nullptr };
    QFAudioTimeManagerState* _blockState = nullptr; // the block's thread only, while in a block
    std::vector<QFAudioTimeManagerState*> _retiredStates; // what a change on the block's thread could not wait for
    QFLock* _stateLock = nullptr; // one change of the published state at a time; never taken by a block
    QFAudioTimeStamp* _positionStamp = nullptr;
    QFAudioTimeStamp* _playStartStamp = nullptr;
    QFAudioTimeStamp* _lastBlockStamp = nullptr;
    QFAudioTimeStamp* _blockStartStamp = nullptr;
    std::atomic<QFAudioTimeStamp*> _referenceStamp { nullptr };
    std::atomic<bool> _isPlaying { false };
    std::atomic<bool> _isGoingToPlay { false };
    std::atomic<bool> _isGoingToStop { false };
    std::atomic<bool> _inBlock { false };
    std::atomic<uint32_t> _blockSerial { 0 };   // odd from the start of beginBlock to the end of endBlock
    std::atomic<uintptr_t> _blockThread { 0 };  // the thread of the block in flight
    std::atomic<int32_t> _renderNesting { 0 };   // open renderer brackets
    std::atomic<uint32_t> _renderSerial { 0 };   // advanced whenever the outermost bracket closes
    std::atomic<uintptr_t> _renderThread { 0 };  // the thread of the open bracket
    bool _blockIsPlaying = false;               // the playing flag as the block began; block's thread only
    std::atomic<QFAudioTimeManagerDelegate*> _delegate { nullptr };
    std::atomic<double> _timeAdvancePerBlock { 0.0 };
    std::atomic<int32_t> _cycleEnabled { 0 };
    QFMidiComponent* _syncSender = nullptr;
    QFMidiComponent* _syncReceiver = nullptr;
    QFMidiComponent* _mtcSender = nullptr;
    QFMidiComponent* _mtcReceiver = nullptr;
    std::atomic<bool> _endReached { false };
    std::atomic<bool> _endReachedByDevice { false };
    std::atomic<bool> _isFastForwarding { false };
    std::atomic<bool> _isRewinding { false };
    std::atomic<int32_t> _signatureNumerator { 0 };
    std::atomic<int32_t> _signatureDenominator { 0 };
    std::atomic<double> _tempo { 0.0 };
    QFList* _requests = nullptr;
    std::atomic<bool> _stopMarked { false };
    QFObject* _externalTimeSource = nullptr;
    std::atomic<bool> _isExternallySynchronized { false };
    QFLock* _requestLock = nullptr;
    std::atomic<int32_t> _playRangeNesting { 0 };
    std::atomic<bool> _startsPlaybackInRenderThread { true };
    std::atomic<bool> _stopsPlaybackInRenderThread { true };
    std::atomic<bool> _notifiesStartDirectly { true };
    std::atomic<bool> _notifiesStopDirectly { true };
    std::atomic<bool> _syncsHostTransport { true };
    QFNotificationCenter* _requestCenter = nullptr; // where the manager observes requests; retained
    QFRunLoopObserver* _runLoopObserver = nullptr;
    bool _isShared = false; // the process-wide manager
};
