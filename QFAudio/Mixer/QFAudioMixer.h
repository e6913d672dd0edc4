#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>

class QFAudioFilePlayer;
class QFAudioMixerAux;
class QFAudioMixerTrack;
class QFAudioTimeManager;
class QFAudioTimeStamp;
class QFList;
class QFModelObjectChangeKind;
class QFStorage;

/**
 * The audio mixer as far as its owners use it: its tracks and aux buses with their undoable
 * insertion, removal and order, the file player, the slot counts, the output gains and the
 * main-out pair, the punch stamps and its archive; and a plain render in which the out
 * processor of every processed track adds its block into the cleared outputs.
 * Gains, inserts, sends, routing and recording belong to the mixer's own work and are not part
 * of this class yet.
 *
 * Playing: reconnect configures and runs the tracks' out processors and the source with the
 * mixer's rate, buffer size and output format; run and stop start and end the mixer (stop also
 * stops what reconnect ran). While it follows the transport (the default), blocks are silent
 * unless the shared time manager plays; a player on its own transport turns that off.
 *
 * Structural edits (tracks, auxes, order, file player) and stopping set the changing flag and
 * wait, yielding, while a block is being processed, so no block sees a change half made; a
 * block that meets the flag is silent.
 *
 * Archive: the processor part (class "QFAudioProcessor", without destination and source), then
 * class "QFAudioMixer" version 4: insert slot count, tracks, auxes, output gains, equalizer slot
 * count, main-out first channel and channel count; every older version is read. Decoding
 * refuses (coding error) lists that hold other classes or an object twice, gains that are not
 * finite floats and a main-out pair that is not two channels from an even first channel.
 *
 * Ownership: retains its tracks, auxes, gains, file player and punch stamps; tracks and auxes
 * name it without retaining it. Thread: user interface; the processing and changing flags are
 * atomics for the audio thread.
 *
 *     QFAudioMixer* mixer = QFNew<QFAudioMixer>();
 *     mixer->addTrack(track);           // undoable, "tracksChangeKind"
 *     mixer->addAux(QFAutorelease(QFNew<QFAudioMixerAux>()));
 *     mixer->release();
 */
class QFAudioMixer : public QFAudioProcessor {
public:
    static constexpr int32_t kArchiveVersion = 4;

    static QFModelObjectChangeKind* getTracksChangeKind();
    static QFModelObjectChangeKind* getAuxsChangeKind();
    static QFModelObjectChangeKind* getTitleChangeKind();
    static QFModelObjectChangeKind* getGainChangeKind();
    static QFModelObjectChangeKind* getMainOutChangeKind();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSubobjects() override;
    /** A new list: the tracks, then the auxes. */
    QFList* getSubobjects() override;
    /** A track's "titleChangeKind" and any change of an aux are reported as the mixer's own. */
    void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind) override;
    bool archivesDestination() override;
    bool archivesSource() override;

    // Playing.
    /** Takes the shared time manager when following the transport. */
    void prepareForProcessing() override;
    /** Waits for the block in flight, then stops the tracks' out processors and the source. */
    void releaseProcessingResources() override;
    /** Audio thread: clears the outputs (the output format's channels), then every processed
     *  track's out processor that runs, renders at most the mixer's channels and takes the
     *  block's frames adds into them. Silent while stopped, changing, or following a transport
     *  that does not play. */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;
    void setFollowsTransport(bool follows);
    bool followsTransport() const { return _followsTransport.load(std::memory_order_relaxed); }
    /** Every track's out processor and the source: stopped when running, given the mixer's
     *  sample rate, buffer size and output format (at most two channels), and run. Waits for
     *  the block in flight. */
    void reconnect();

    // Tracks.
    void addTrack(QFAudioMixerTrack* track);
    void removeTrack(QFAudioMixerTrack* track);
    void _addTrack(QFAudioMixerTrack* track);
    /** Records "_removeTrack"; the track names this mixer; its aux sends follow the aux count. */
    void _insertTrackAtIndex(QFAudioMixerTrack* track, int32_t index);
    /** Records "_insertTrackAtIndex"; nothing for a track that is not in the mixer. */
    void _removeTrack(QFAudioMixerTrack* track);
    /** Records "_setTrackOrder" with the old order; the list must hold exactly the mixer's
     *  tracks (else nothing happens). */
    void _setTrackOrder(QFList* tracks);
    /** The listed tracks first in list order (those not in the mixer skipped), then the others
     *  in their previous order. */
    void setLeadingTracks(QFList* tracks);
    QFList* getTracks() const { return _tracks; }
    int32_t getTrackCount() const;
    /** A new autoreleased list of the tracks of the type (2 for instrument tracks). */
    QFList* getTracksOfType(int32_t type);
    bool hasSoloTrack();

    // Auxes.
    void addAux(QFAudioMixerAux* aux);
    void _addAux(QFAudioMixerAux* aux);
    /** Records "_removeAux"; every track's sends get an entry of 0.0 at the index. */
    void _insertAuxAtIndex(QFAudioMixerAux* aux, int32_t index);
    void _removeAux(QFAudioMixerAux* aux);
    QFList* getAuxes() const { return _auxes; }
    int32_t getAuxCount() const;
    QFAudioMixerAux* getAuxAtIndex(int32_t index);
    int32_t getIndexOfAux(QFAudioMixerAux* aux);

    // Slots, outputs, file player, punch.
    int32_t getInsertSlotCount() const { return _insertSlotCount; }
    int32_t getEqualizerSlotCount() const { return _equalizerSlotCount; }
    int32_t getMainOutFirstChannel() const { return _mainOutFirstChannel; }
    int32_t getMainOutChannelCount() const { return _mainOutChannelCount; }
    QFStorage* getOutputGains() const { return _outputGains; }
    /** Waits, yielding, while a block is processed; retains the player. */
    void setFilePlayer(QFAudioFilePlayer* player);
    QFAudioFilePlayer* getFilePlayer() const { return _filePlayer; }
    void setPunchInTimeStamp(QFAudioTimeStamp* stamp);
    void setPunchOutTimeStamp(QFAudioTimeStamp* stamp);
    QFAudioTimeStamp* getPunchInTimeStamp() const { return _punchInTimeStamp; }
    QFAudioTimeStamp* getPunchOutTimeStamp() const { return _punchOutTimeStamp; }
    /** Both stamps set and more than 0.1 s apart, or only one of them set. */
    bool hasPunchRange();
    bool isProcessing() const { return _isProcessing.load(std::memory_order_acquire); }
    bool isChanging() const { return _isChanging.load(std::memory_order_acquire); }

private:
    /** Sets the changing flag and waits while a block runs; endStructuralChange clears it. */
    void _beginStructuralChange();
    void _endStructuralChange();
    void _fitAuxSendsOfTrack(QFAudioMixerTrack* track);

    int32_t _insertSlotCount = 0;
    QFList* _tracks = nullptr;
    QFList* _auxes = nullptr;
    QFStorage* _outputGains = nullptr;
    int32_t _equalizerSlotCount = 0;
    int32_t _mainOutFirstChannel = 0;
    int32_t _mainOutChannelCount = 2;
    QFAudioFilePlayer* _filePlayer = nullptr;
    QFAudioTimeStamp* _punchInTimeStamp = nullptr;
    QFAudioTimeStamp* _punchOutTimeStamp = nullptr;
    std::atomic<bool> _isProcessing { false };
    std::atomic<bool> _isChanging { false };
    std::atomic<bool> _followsTransport { true };
    // The shared transport while following it, taken off the audio thread; not retained (it
    // lives for the process).
    std::atomic<QFAudioTimeManager*> _transport { nullptr };
    // What decoding keeps until the whole archive is read.
    QFList* _decodedTracks = nullptr;
    QFList* _decodedAuxes = nullptr;
};
