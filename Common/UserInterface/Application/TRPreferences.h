#pragma once

class QFPreferences;

/**
 * The engine preferences the renderers read at each block: "TRAlwaysUseBestQuality" (the
 * cubic kernel even while playing in real time) and "TRProcessStereoChannelsSeparately". The
 * renderer must not read the settings dictionary on the audio thread, so each value is kept
 * in an atomic copy: taken from the settings by readFromPreferences, changed by the setters,
 * which write the settings as well when there are any. Both are off until set.
 *
 * Thread: read on any thread; set and read from the settings on the user-interface thread.
 */
class TRPreferences {
public:
    static bool alwaysUsesBestQuality();
    static void setAlwaysUsesBestQuality(bool flag);
    static bool processesStereoChannelsSeparately();
    static void setProcessesStereoChannelsSeparately(bool flag);
    /** Both values from the settings (off where a key is absent); nothing for null. */
    static void readFromPreferences(QFPreferences* preferences);
};
