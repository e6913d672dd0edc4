#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <atomic>
#include <cstdint>

/**
 * The musical context of a block: tempo (quarter notes per minute), cycle (start and end in
 * beats, and whether it is on), signature and whether the transport plays. Each part has a
 * validity flag; the cycle's on flag is a value of its own that `invalidate` keeps, so the last
 * known cycle state survives a block without cycle information.
 *
 * The plug-in shell fills one from the host before every block; the time manager keeps its own.
 * `getTempo` of an environment without tempo raises "QFAssertionException" with
 * "_flags.tempoIsValid" and answers 0; the other getters answer what is stored.
 *
 * Thread: written on the audio thread, read on others; every field is atomic and a value is
 * stored before its flag is set (release), as with QFAudioTimeStamp.
 */
class QFAudioTimeEnvironment : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;

    /** Clears the tempo, cycle, signature and playing flags; the cycle-on value stays. */
    void invalidate();

    void setTempo(double beatsPerMinute);
    bool hasTempo() const;
    double getTempo() const;

    void setCycle(double startBeat, double endBeat, bool active);
    bool hasCycle() const;
    double getCycleStart() const;
    double getCycleEnd() const;
    /** The last cycle-on value set, also after `invalidate`. */
    bool isCycleActive() const;

    void setSignature(int32_t numerator, int32_t denominator);
    bool hasSignature() const;
    /** Writes the stored pair whether or not the signature is valid. */
    void getSignature(int32_t* numerator, int32_t* denominator) const;

    /** 1 while the transport plays, 0 while it stands. */
    void setIsPlaying(int32_t playing);
    bool hasIsPlaying() const;
    int32_t getIsPlaying() const;

private:
    enum Flag : uint32_t {
        kTempoIsValid = 1u << 0,
        kCycleIsValid = 1u << 1,
        kCycleIsActive = 1u << 2,
        kSignatureIsValid = 1u << 3,
        kPlayingIsValid = 1u << 4,
    };
    static constexpr uint32_t kValidityFlags = kTempoIsValid | kCycleIsValid | kSignatureIsValid | kPlayingIsValid;

    bool _has(uint32_t flag) const { return (_flags.load(std::memory_order_acquire) & flag) != 0; }

    std::atomic<double> _tempo { 0.0 };
    std::atomic<double> _cycleStart { 0.0 };
    std::atomic<double> _cycleEnd { 0.0 };
    std::atomic<int32_t> _signatureNumerator { 0 };
    std::atomic<int32_t> _signatureDenominator { 0 };
    std::atomic<int32_t> _playing { 0 };
    std::atomic<uint32_t> _flags { 0 };
};
