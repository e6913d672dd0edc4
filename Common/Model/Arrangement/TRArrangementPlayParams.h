#pragma once

#include <atomic>
#include <cstdint>

/**
 * The play-parameter block of an arrangement: 23 consecutive 32-bit floats that every track
 * renderer reads once per block through a pointer (a voice may point its renderer at a copy of
 * its own). The user-interface thread stores single values and the renderer loads them without
 * a lock, so each is an atomic of four bytes read and written relaxed: a block sees each value
 * whole, old or new. The layout is part of the interface with the renderer.
 *
 *     TRArrangementPlayParams own;
 *     own.copyFrom(arrangement->getPlayParams());   // field by field
 *     own.pitchFactor.store(2.0f, std::memory_order_relaxed);
 */
struct TRArrangementPlayParams {
    static constexpr int32_t kTestValueCount = 20;

    // A bare block; an arrangement sets its own defaults (portamento 0.03, test values 1.0).
    std::atomic<float> portamentoTime { 0.0f }; // seconds
    std::atomic<float> pitchFactor { 1.0f };
    std::atomic<float> formantFactor { 1.0f };
    std::atomic<float> testValues[kTestValueCount] {};

    float getPortamentoTime() const { return portamentoTime.load(std::memory_order_relaxed); }
    float getPitchFactor() const { return pitchFactor.load(std::memory_order_relaxed); }
    float getFormantFactor() const { return formantFactor.load(std::memory_order_relaxed); }

    /** Takes every value of the other block, one field at a time. */
    void copyFrom(const TRArrangementPlayParams& other)
    {
        portamentoTime.store(other.getPortamentoTime(), std::memory_order_relaxed);
        pitchFactor.store(other.getPitchFactor(), std::memory_order_relaxed);
        formantFactor.store(other.getFormantFactor(), std::memory_order_relaxed);
        for (int32_t i = 0; i < kTestValueCount; i++)
            testValues[i].store(other.testValues[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
};

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(sizeof(std::atomic<float>) == sizeof(float));
static_assert(sizeof(TRArrangementPlayParams) == 23 * sizeof(float));
