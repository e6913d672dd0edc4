#pragma once

#include "Vask/KSVoice.h"

class QFList;
class TRArrangement;

/**
 * The editor's audition voice: plays an arrangement, or two one after the other, outside any
 * key, through two key mappings of its own. With chaining on, each cycle end switches to the
 * other mapping (while it has an arrangement), so one arrangement plays once and then falls
 * silent while the voice stays active; with chaining off the arrangement loops its play range
 * when its loop state is on, else plays on until stopped. An arrangement of two or more tracks
 * plays through all their renderers.
 *
 * Rendering: like every voice, into a pair of its own that it adds into the outputs; the
 * instrument renders it after its other voices.
 *
 * Threads: playArrangements and stopPlaying on the user-interface thread; they wait, yielding,
 * until the voice does not render before they change its mappings, and build the processor
 * lists there, so the audio thread's switch at a cycle end only picks one. The instrument never
 * releases or kills this voice.
 *
 * Ownership: owns both mappings (each points back to it) and the processor lists.
 *
 *     KSAuxVoice* voice = instrument->getAuditionVoice();
 *     voice->playArrangements(first, second); // the editor's thread
 *     voice->stopPlaying();
 */
class KSAuxVoice : public KSVoice {
public:
    QFClassDescription* getClassDescription() override;
    /** Gains 1, no owner yet, two new mappings pointing back here, chaining on. */
    void initObject() override;
    void releaseObjects() override;
    /** At a cycle end of the playing mapping: lets go of it and plays the other one, when that
     *  has an arrangement; then marks the instrument's audition channel. Audio thread. */
    void arrangementDidEnd() override;

    /** playArrangements(arrangement, null). */
    void playArrangement(TRArrangement* arrangement);
    /** Stops what plays, gives the mappings the arrangements and starts the first from 0 (from
     *  its sound start when it has no follower). */
    void playArrangements(TRArrangement* arrangement, TRArrangement* next);
    void stopPlaying();
    /** The playing mapping's arrangement while active; else null. */
    TRArrangement* getPlayingArrangement();
    /** Makes one of the two mappings the playing one; nothing more without an arrangement. */
    void bindKeyMapping(KSKeyMapping* mapping);

    KSKeyMapping* getFirstMapping() const { return _mappings[0]; }
    KSKeyMapping* getSecondMapping() const { return _mappings[1]; }
    float getSavedProgramGain() const { return _savedProgramGain; }

private:
    void _waitWhileRendering();
    /** The renderers of all tracks of the mapping's arrangement when it has two or more; else none. */
    void _makeProcessorList(int32_t index);
    int32_t _indexOf(KSKeyMapping* mapping) const;

    KSKeyMapping* _mappings[2] {};
    QFList* _processorLists[2] {};
    float _savedProgramGain = 0.0f;
};
