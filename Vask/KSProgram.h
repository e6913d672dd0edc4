#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class KSInstrument;
class KSParameterMapping;
class QFDictionary;
class QFList;
class QFString;

/** How the instrument gives notes their voices (`KSProgram::getVoiceMode`). */
enum KSVoiceMode : int32_t {
    KSVoiceModePolyphonic = 0, // every note on takes a voice
    KSVoiceModeMonophonic = 1, // every note on first releases the notes that sound
    KSVoiceModeReserved = 2,   // not built; a program in this mode never becomes current
};

/**
 * The instrument's whole playable state, and the plug-in's state chunk: a name, a voice mode,
 * eight parameter mappings (mapping i belongs to instrument parameter i), a parameter
 * dictionary (which holds the parameter values under "indexedParameters" whenever the program
 * is written out), whether the instrument follows the host tempo, and the output gain (0.7,
 * never archived). Key mappings are not built yet: every key is empty and is archived as null.
 *
 * Archive (no class version): name, voice mode, the key count 128, one object per key, the
 * parameter-mapping list, the dictionary, the follow-host-tempo flag. A decoded program must
 * hold exactly eight parameter mappings and no key mapping, else the run fails.
 *
 * Ownership: retains its name, list and dictionary; its owner (the instrument whose program it
 * is) is not retained.
 *
 * Thread: made and decoded off the audio thread; once an instrument plays it, the audio thread
 * reads the gain, the flags and the masks, and nothing changes them while it does.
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
    /** A key count above 128 is read up to 128 keys; a key that holds an object fails the run. */
    void initWithCoder(QFCoder* coder) override;
    /** Checks what the archive gave once every object holds its values: exactly eight
     *  parameter mappings, which the program then owns; a missing dictionary becomes an empty one. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    QFString* getName() const { return _name; }
    void setName(QFString* name);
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

    // Bit i is set when parameter mapping i has the target and its zone holds the key. Audio thread.
    uint32_t getVolumeParameterMask(int32_t key) const;
    uint32_t getPanParameterMask(int32_t key) const;
    uint32_t getPitchParameterMask(int32_t key) const;
    uint32_t getFormantParameterMask(int32_t key) const;

private:
    friend class KSInstrument;

    uint32_t _parameterMask(int32_t target, int32_t key) const;

    float _gain = kDefaultGain;
    KSInstrument* _owner = nullptr;
    QFString* _name = nullptr;
    int32_t _voiceMode = KSVoiceModePolyphonic;
    QFList* _parameterMappings = nullptr;
    QFDictionary* _parameterDictionary = nullptr;
    bool _followsHostTempo = true;
    KSProgram* _nextReplaced = nullptr; // the owner's chain of replaced programs, which the audio thread extends
};
