#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

/**
 * One separation candidate of the note detection: a point in the source wave where a new note
 * may begin, with the features measured there. `kind` is a bit set of what found it.
 *
 * Ownership: `create...` answers autoreleased objects; `copy` belongs to the caller.
 * Thread: the detection's. Archive, class version 5; older versions are read as they were
 * written (an index for the kind before version 4, no direction before version 5). Decoding
 * refuses (coding error) times that are not finite.
 *
 *     auto* separation = TRRawNoteSeparation::createWithTimeStrengthAndKind(1.25, 0.8f, TRRawNoteSeparation::kLowBandOnset);
 *     candidates->sortUsingFunction(&TRRawNoteSeparation::compareByStrength, nullptr); // weakest first
 */
class TRRawNoteSeparation : public QFObject {
public:
    // The kind bits.
    static constexpr int32_t kLowBandOnset = 1;
    static constexpr int32_t kHighBandOnset = 2;
    static constexpr int32_t kPitchChange = 8;
    static constexpr int32_t kNoteRegionStart = 16;
    static constexpr int32_t kRhythmRegionStart = 32;
    static constexpr int32_t kNoiseRegionStart = 64;

    /** Time and onset time both the time given; the other features 0. */
    static TRRawNoteSeparation* createWithTimeStrengthAndKind(double time, float strength, int32_t kind);
    /** For sorting by strength, weakest first: 1 when a's strength is greater, -1 when smaller. */
    static int32_t compareByStrength(QFObject* a, QFObject* b, void* context);

    QFClassDescription* getClassDescription() override;
    /** A new separation with all fields copied. */
    QFObject* copy() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    double getTime() const { return _time; }
    void setTime(double time) { _time = time; }
    double getOnsetTime() const { return _onsetTime; }
    void setOnsetTime(double time) { _onsetTime = time; }
    float getStrength() const { return _strength; }
    void setStrength(float strength) { _strength = strength; }
    /** Strength taken over from a separation this one absorbed. */
    float getLinkedStrength() const { return _linkedStrength; }
    void setLinkedStrength(float strength) { _linkedStrength = strength; }
    float getLevel() const { return _level; }
    void setLevel(float level) { _level = level; }
    float getLowBandRise() const { return _lowBandRise; }
    void setLowBandRise(float rise) { _lowBandRise = rise; }
    float getHighBandRise() const { return _highBandRise; }
    void setHighBandRise(float rise) { _highBandRise = rise; }
    float getLowBandPeak() const { return _lowBandPeak; }
    void setLowBandPeak(float peak) { _lowBandPeak = peak; }
    float getHighBandPeak() const { return _highBandPeak; }
    void setHighBandPeak(float peak) { _highBandPeak = peak; }
    int32_t getKind() const { return _kind; }
    void setKind(int32_t kind) { _kind = kind; }
    /** -1, 0 or 1: set for the separations of noise regions. */
    int32_t getDirection() const { return _direction; }
    void setDirection(int32_t direction) { _direction = direction; }

private:
    double _time = 0.0;
    double _onsetTime = 0.0;
    float _strength = 0.0f;
    float _linkedStrength = 0.0f;
    float _level = 0.0f;
    float _lowBandRise = 0.0f;
    float _highBandRise = 0.0f;
    float _lowBandPeak = 0.0f;
    float _highBandPeak = 0.0f;
    int32_t _kind = 0;
    int32_t _direction = 0;
};
