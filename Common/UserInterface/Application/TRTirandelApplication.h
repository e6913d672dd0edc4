#pragma once

/**
 * The engine application's play flags, which every track renderer reads at each block: play
 * the unprocessed source (the action "TRPlayOriginalAction" and one kind of export), play the
 * detected pitch as a tone ("TRPlayDetectedPitchAction"), and live speed control (the play
 * speed follows the user's input; cleared 0.2 s after the last input). One engine application
 * runs per process, so the flags are process-wide; the plug-in never sets them.
 *
 * Thread: set on the user-interface thread, read on the audio thread (atomics).
 */
class TRTirandelApplication {
public:
    static bool isPlayingOriginal();
    static void setPlayingOriginal(bool flag);
    static bool isPlayingDetectedPitch();
    static void setPlayingDetectedPitch(bool flag);
    static bool isSpeedControlActive();
    static void setSpeedControlActive(bool flag);
};
