#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <array>
#include <atomic>
#include <cstdint>

class KSInstrument;
class KSKeyMapping;
class KSParameterMapping;
class QFDictionary;
class QFFileType;
class QFList;
class QFString;
class TRArrangement;

/** How the instrument gives notes their voices (`KSProgram::getVoiceMode`). */
enum KSVoiceMode : int32_t {
    KSVoiceModePolyphonic = 0, // every note on takes a voice
    KSVoiceModeMonophonic = 1, // every note on first releases the notes that sound
    KSVoiceModeReserved = 2,   // not built; a program in this mode never becomes current
};

/**
 * The instrument's whole playable state, and the plug-in's state chunk: a key mapping (or none)
 * for each of the 128 keys, a name, a voice mode, eight parameter mappings (mapping i belongs to
 * instrument parameter i), a parameter dictionary (which holds the parameter values under
 * "indexedParameters" whenever the program is written out), whether the instrument follows the
 * host tempo, and the output gain (0.7, never archived).
 *
 * Archive (no class version): name, voice mode, the key count 128, one key mapping or null per
 * key, the parameter-mapping list, the dictionary, the follow-host-tempo flag. A decoded program
 * must hold exactly eight parameter mappings, and each key mapping on its own key, once, with an
 * arrangement no other mapping holds, else the run fails. The program names itself in all its
 * mappings from the start, so a program written, read and written again gives the same bytes.
 *
 * Deferred release: voices hold plain pointers to key mappings, so a mapping taken off its key
 * (replaced or removed) waits in the removed list. purgeRemovedKeyMappings empties the list once
 * the owner's audio thread has reported, at a block end after the last removal, that no key is
 * held, or at once when there is no owner or it does not render.
 *
 * Ownership: retains its key mappings, name, lists and dictionary; its owner (the instrument
 * whose program it is) is not retained.
 *
 * Thread: made, decoded, prepared and edited off the audio thread, under the model lock; once an
 * instrument plays it, the audio thread reads the slots, the gain, the flags and the masks and
 * writes the mappings' play tempos (followHostTempo).
 *
 *     KSProgram* program = QFAutorelease(QFNew<KSProgram>()); // "Program", polyphonic, gain 0.7
 *     uint32_t mask = program->getVolumeParameterMask(60);    // bit i: parameter i sets the volume of key 60
 */
class KSProgram : public QFObject {
public:
    static constexpr int32_t kKeyCount = 128;
    static constexpr int32_t kParameterMappingCount = 8;
    static constexpr float kDefaultGain = 0.7f;

    QFClassDescription* getClassDescription() override;
    /** Name "Program", eight new parameter mappings (no target, keys 36 to 72), an empty dictionary. */
    void initObject() override;
    void releaseObjects() override;
    void encodeWithCoder(QFCoder* coder) override;
    /** A key count above 128 is read up to 128 keys; a key holding something else than a key
     *  mapping fails the run. */
    void initWithCoder(QFCoder* coder) override;
    /** Checks what the archive gave once every object holds its values: exactly eight
     *  parameter mappings and key mappings each on its own key, all of which the program then
     *  owns; a missing dictionary becomes an empty one. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    QFString* getName() const { return _name; }
    void setName(QFString* name);

    /** Program files: "Fennic Program", "org.fennic.program", extension "fenp"; their content
     *  is the instrument's state chunk (KSInstrument::writeProgramFile). Made once, kept. */
    static QFFileType* getFileType();
    /** The name the program is saved under: its name without path separators ("Program" when
     *  nothing is left) with the extension "fenp"; autoreleased. */
    QFString* getFileName() const;
    int32_t getVoiceMode() const { return _voiceMode; }
    void setVoiceMode(int32_t voiceMode) { _voiceMode = voiceMode; }
    float getGain() const { return _gain; }
    bool followsHostTempo() const { return _followsHostTempo; }
    void setFollowsHostTempo(bool follows) { _followsHostTempo = follows; }
    /** The eight mappings, in parameter order; read it, never change it. */
    QFList* getParameterMappings() const { return _parameterMappings; }
    /** Null outside 0 to 7. */
    KSParameterMapping* getParameterMappingAtIndex(int32_t index) const;
    QFDictionary* getParameterDictionary() const { return _parameterDictionary; }
    KSInstrument* getOwner() const { return _owner; }
    /** Not retained; set by the instrument that plays the program. */
    void setOwner(KSInstrument* owner) { _owner = owner; }

    // Key mappings. Off the audio thread, under the model lock.
    /** Null for an empty key or a key outside 0 to 127. Any thread. */
    KSKeyMapping* getKeyMapping(int32_t key) const;
    /** A new mapping of the arrangement on the key, at the owner's tempo; it takes over the
     *  volume, panorama, quantize ratio, formant offset, pitch shift and output channel of the
     *  mapping it replaces, which moves to the removed list. Keys outside 0 to 127 raise
     *  "QFAssertionException". */
    void setArrangementForKey(TRArrangement* arrangement, int32_t key);
    /** The mapping (retained) on the key, at the owner's tempo, prepared for playback; the one it
     *  replaces moves to the removed list. Keys outside 0 to 127 raise "QFAssertionException". */
    void setKeyMapping(KSKeyMapping* mapping, int32_t key);
    /** The first key holding the mapping is cleared, the mapping moves to the removed list. */
    void removeKeyMapping(KSKeyMapping* mapping);
    void removeAllKeyMappings();
    /** The mappings taken off their keys and not yet let go. */
    QFList* getRemovedKeyMappings() const { return _removedKeyMappings; }
    /** Empties the removed list once no voice can hold its mappings (see the class comment). */
    void purgeRemovedKeyMappings();
    /** Builds the play chains of every mapped phrase (tracks from the last) and prepares its playback. */
    void prepareKeyMappings();
    void prepareTrackProcessors();
    /** Every mapping's tempo, and the play tempo through the arrangements' setters. */
    void setTempo(double tempo);
    /** Every mapping's tempo, the play tempo written straight into the arrangements; mappings
     *  that are being changed keep their arrangement's play tempo. Audio thread. */
    void followHostTempo(double tempo);

    // Bit i is set when parameter mapping i has the target and its zone holds the key. Audio thread.
    uint32_t getVolumeParameterMask(int32_t key) const;
    uint32_t getPanParameterMask(int32_t key) const;
    uint32_t getPitchParameterMask(int32_t key) const;
    uint32_t getFormantParameterMask(int32_t key) const;

private:
    friend class KSInstrument;

    uint32_t _parameterMask(int32_t target, int32_t key) const;
    /** Clears the slot and moves its mapping to the removed list. */
    void _removeKeyMappingAtKey(int32_t key);
    void _dropKeyMappings();
    bool _checkDecodedKeyMappings(QFObject* unarchiverOrLoader);

    std::array<std::atomic<KSKeyMapping*>, kKeyCount> _keys {}; // retained

    float _gain = kDefaultGain;
    KSInstrument* _owner = nullptr;
    QFString* _name = nullptr;
    int32_t _voiceMode = KSVoiceModePolyphonic;
    QFList* _parameterMappings = nullptr;
    QFDictionary* _parameterDictionary = nullptr;
    bool _followsHostTempo = true;
    QFList* _removedKeyMappings = nullptr;
    uint64_t _removalMark = 0; // the owner's block-end count at the last removal
    KSProgram* _nextReplaced = nullptr; // the owner's chain of replaced programs, which the audio thread extends
};
