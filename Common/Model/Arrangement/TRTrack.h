#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFAudioMixerTrack;
class QFAudioTimeStamp;
class QFList;
class QFModelObjectChangeKind;
class QFString;
class TRArrangement;
class TRMelody;
class TRPlaySegStruct;
class TRTirandelProcessor;
class TRWaveSegment;

/**
 * One track of an arrangement: its melody, the mixer track through which it is heard, the play
 * processor that renders it and the head of its play chain, the singly linked list of the play
 * structures of the melody's wave segments that the renderer walks.
 *
 * The renderer walks the chain on the audio thread without a lock while the user-interface
 * thread edits it, so every change is a single atomic pointer write (release): a new structure
 * is linked in directly after the head, its own next link written before it becomes reachable;
 * a removed structure keeps its next link, so a reader standing on it walks on; the processor's
 * head is written last. A reader therefore sees a complete chain at every instant. Replacing
 * larger parts of an arrangement waits for the instrument's rendering exclusion.
 *
 * Archive: class "TRTrack" version 4: the arrangement (a conditional reference, read past: the
 * arrangement names its tracks as it wakes), the melody, the mixer track; every older version
 * is read (version 1 holds a list of melodies, of which the first is kept). A melody that
 * another track already holds is refused.
 *
 * Ownership: retains its melody, mixer track and processor; the arrangement and the chain's
 * structures (which belong to their wave segments) are not retained. The processor's
 * play-parameter pointer is null exactly while the track is in no arrangement. Thread: user
 * interface.
 *
 *     TRTrack* track = arrangement->appendNewTrack();
 *     track->addAllWaveSegmentsToPlayChain();
 *     track->updatePlaySegmentsForTime(stamp);
 */
class TRTrack : public QFModelObject {
public:
    static constexpr int32_t kArchiveVersion = 4;

    static QFModelObjectChangeKind* getMixerTrackWasExchangedKind();
    static QFModelObjectChangeKind* getMelodyWasExchangedKind();
    static QFModelObjectChangeKind* getPlayChainDidChangeKind();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    bool hasSubobjects() override;
    /** The arrangement. */
    QFModelObject* getSuperobject() override;
    /** A new list holding the melody. */
    QFList* getSubobjects() override;
    /** For its own mixer track: a channel-format change brings the segments' play structures
     *  in line; a new title that differs from the name renames the melody. */
    void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind) override;

    // Melody and names.
    /** Exchanging a living melody is reported as a fatal error; the exchange goes on when the
     *  report returns. */
    void setMelody(TRMelody* melody);
    /** Every file the mixer track recorded goes into the melody at the song time it was
     *  recorded (cut to the mixer's punch range), detected with the arrangement's tempo; a file
     *  without a usable "recordingTime" stamp in its properties is skipped. */
    void insertRecordedFiles(int32_t scoreGrid, bool takeTempoMapFromSource);
    void createDefaultMelody();
    /** The melody's name, else "Track %d" with the 1-based index. */
    QFString* getName();
    void setName(QFString* name);
    /** The index in the arrangement's track list; 0 without arrangement. */
    int32_t getIndex();

    // Mixer track.
    /** Made on first use. */
    QFAudioMixerTrack* getMixerTrack();
    /** Null until made. */
    QFAudioMixerTrack* getExistingMixerTrack() const { return _mixerTrack; }
    void setMixerTrack(QFAudioMixerTrack* mixerTrack);

    // Play chain.
    /** Records "_removeWaveSegmentFromPlayChain" on every call; links the segment's structure
     *  after the head unless it is in the chain. */
    void _addWaveSegmentToPlayChain(TRWaveSegment* segment);
    /** Records "_addWaveSegmentToPlayChain" on every call; unlinks the structure when present. */
    void _removeWaveSegmentFromPlayChain(TRWaveSegment* segment);
    void addAllWaveSegmentsToPlayChain();
    /** Updates every structure of the chain for the stamp; a muted, excluded or soloed-out
     *  mixer track that is not recording makes them all inactive. */
    void updatePlaySegmentsForTime(QFAudioTimeStamp* stamp);
    /** Takes every wave segment of the melody out of use (last first) and stops observing the
     *  mixer track. */
    void detachPlayData();
    bool isInPlayChain(TRPlaySegStruct* structure) const;

    // The undo dispatcher's setters.
    /** No undo step: the arrangement's setters record theirs. Points the processor at the
     *  arrangement's play parameters (none without). */
    void _setArrangement(TRArrangement* arrangement);
    void _setMixerTrack(QFAudioMixerTrack* mixerTrack);
    void _setMelody(TRMelody* melody);

    TRArrangement* getArrangement() const { return _arrangement; }
    TRMelody* getMelody() const { return _melody; }
    TRTirandelProcessor* getProcessor() const { return _processor; }
    TRPlaySegStruct* getPlayChainHead() const { return _playChainHead; }

private:
    void _observeMixerTrack(bool observe);
    bool _isSilencedByMixer();

    TRArrangement* _arrangement = nullptr; // not retained
    TRMelody* _melody = nullptr;
    QFAudioMixerTrack* _mixerTrack = nullptr;
    TRTirandelProcessor* _processor = nullptr;
    TRPlaySegStruct* _playChainHead = nullptr; // not retained
    bool _observesMixerTrack = false;
    // What decoding keeps until the whole archive is read.
    QFObject* _decodedMelody = nullptr;
    int32_t _decodedVersion = kArchiveVersion;
    bool _decoded = false;
};
