#pragma once

/**
 * The play-parameter block of an arrangement: 23 consecutive floats that every track renderer
 * reads once per block through a plain pointer (a voice may point its renderer at a copy of its
 * own). The user-interface thread writes single floats; the renderer reads them as they are.
 */
struct TRArrangementPlayParams {
    float portamentoTime = 0.0f; // seconds
    float pitchFactor = 1.0f;
    float formantFactor = 1.0f;
    float testValues[20] {};
};

static_assert(sizeof(TRArrangementPlayParams) == 23 * sizeof(float));
