#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class KSProgram;

/** What an instrument parameter acts on for the keys of its zone (`KSParameterMapping::getTarget`). */
enum KSParameterTarget : int32_t {
    KSParameterTargetNone = 0,
    KSParameterTargetVolume = 1,
    KSParameterTargetPan = 2,
    KSParameterTargetPitch = 3,
    KSParameterTargetFormant = 4,
};

/**
 * Ties one of the instrument's eight parameters to a target (volume, panorama, pitch or
 * formant) for the keys minKey to maxKey, both inclusive. The editor sets the members through
 * key-value coding ("target", "minKey", "maxKey"; "program" is the owning program).
 *
 * Archive: target, minKey, maxKey as ints, then the program as a reference, no class version.
 *
 * Ownership: the program's list retains its mappings; the mapping points back to the program
 * unretained, and the program clears that pointer when it goes.
 *
 * Thread: the audio thread reads the members through the program's masks; the editor changes
 * them on its own thread.
 */
class KSParameterMapping : public QFObject {
public:
    static constexpr int32_t kDefaultMinKey = 36;
    static constexpr int32_t kDefaultMaxKey = 72;

    QFClassDescription* getClassDescription() override;
    void encodeWithCoder(QFCoder* coder) override;
    void initWithCoder(QFCoder* coder) override;
    /** A program link that does not lead to a program holding this mapping is dropped: the
     *  link is not retained, so it must not outlive the program it names. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    int32_t getTarget() const { return _target; }
    int32_t getMinKey() const { return _minKey; }
    int32_t getMaxKey() const { return _maxKey; }
    /** Whether the mapping has the target and its zone holds the key. */
    bool actsOnKey(int32_t target, int32_t key) const { return _target == target && _minKey <= key && key <= _maxKey; }
    KSProgram* getProgram() const { return _program; }
    /** Not retained. */
    void setProgram(KSProgram* program) { _program = program; }

private:
    int32_t _target = KSParameterTargetNone;
    int32_t _minKey = kDefaultMinKey;
    int32_t _maxKey = kDefaultMaxKey;
    KSProgram* _program = nullptr;
};
