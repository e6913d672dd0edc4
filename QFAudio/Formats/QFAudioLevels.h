#pragma once

// Levels and the fader law. Gains and fader positions are linear floats; 1.0 is 0 dB at both.
// Below the knee (position 0.15, gain 10^-1.275, about -25.5 dB) the law is a straight line to
// silence at 0; above it the position is proportional to decibels, 30 dB (1.5 decades of gain)
// per unit of position, so position 1.2 is about +6 dB. Safe on the audio thread.

/** 20 x log10(gain): minus infinity for 0, NaN for a negative gain. */
float QFAudioGainToDecibels(float gain);

/** The gain of a fader position; 0 and below give 0 and less. */
float QFAudioFaderPositionToGain(float position);

/** The fader position of a gain; the inverse of QFAudioFaderPositionToGain. */
float QFAudioGainToFaderPosition(float gain);
