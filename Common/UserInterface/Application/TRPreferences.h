#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFPreferences;
class TRDetectSoundfileParameters;

/**
 * The engine's preferences as the model and the renderers read them.
 *
 * The renderers read "TRAlwaysUseBestQuality" (the cubic kernel even while playing in real time)
 * and "TRProcessStereoChannelsSeparately" at each block. They must not read the settings
 * dictionary on the audio thread, so each value is kept in an atomic copy: taken from the
 * settings by readFromPreferences, changed by the setters, which write the settings as well when
 * there are any. Both are off until set.
 *
 * The source waves read three settings straight from the settings dictionary, on the
 * user-interface thread: "TRWritePeriodsToTRD" (definition files carry the pitch periods; off
 * where absent), "TRFastArchiveAccessEnabled" (old definition files are read into memory as a
 * whole; off where absent) and "TRAskIfCustomDetectionParametersAreActive" (ask once before a
 * detection with a custom parameter set; on where absent).
 *
 * The model asks for the detection parameter set the user selected, which new source waves start
 * from. It is kept in memory for the process; storing the user's named sets and the selection
 * among them belongs to the preference panel, which fills this answer.
 *
 * Ownership: one shared object, made on first use and never freed; it retains the selected set.
 * Thread: the flags are read on any thread; everything else on the user-interface thread.
 *
 *     TRPreferences::getSharedPreferences()->setSelectedDetectParameterSet(params);
 *     bool cubic = TRPreferences::alwaysUsesBestQuality();
 */
class TRPreferences : public QFObject {
public:
    static TRPreferences* getSharedPreferences();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    static bool alwaysUsesBestQuality();
    static void setAlwaysUsesBestQuality(bool flag);
    static bool processesStereoChannelsSeparately();
    static void setProcessesStereoChannelsSeparately(bool flag);
    /** Both flags from the settings (off where a key is absent); nothing for null. */
    static void readFromPreferences(QFPreferences* preferences);

    static bool writesPeriodsToDetectionFiles();
    static bool isFastArchiveAccessEnabled();
    static bool asksIfCustomDetectionParametersAreActive();
    static void setAsksIfCustomDetectionParametersAreActive(bool flag);

    /** Null while none is selected. */
    TRDetectSoundfileParameters* getSelectedDetectParameterSet() const { return _selectedDetectParameterSet; }
    /** Retained; null selects none. */
    void setSelectedDetectParameterSet(TRDetectSoundfileParameters* parameters);

private:
    TRDetectSoundfileParameters* _selectedDetectParameterSet = nullptr;
};
