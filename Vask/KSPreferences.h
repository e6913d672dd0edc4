#pragma once

#include "Common/UserInterface/Application/TRPreferences.h"

/**
 * The instrument's preferences: the engine's, plus the writing of the soundbank registry. The
 * registry is stored under "registeredSoundbanks" as one dictionary per registered soundbank in
 * registry order, holding "identifier" and "path" where the soundbank has them.
 *
 * Thread: the user-interface thread.
 *
 *     application->addRegisteredSoundbank(bank);
 *     KSPreferences::saveSoundbankRegistry();
 */
class KSPreferences : public TRPreferences {
public:
    QFClassDescription* getClassDescription() override;

    /** Writes the instrument application's registry into the default preferences and saves
     *  them; false when there is no such application, no preferences, or the save failed. */
    static bool saveSoundbankRegistry();
};
