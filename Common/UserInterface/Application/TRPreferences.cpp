/*
 * Keeps two engine flags in process-wide atomics so readers on the audio thread never touch the
 * settings dictionary, and reads three other flags from the default settings on every call. The
 * setters for the atomic flags go through store, which updates the atomic first and then hands the
 * value to the default settings through setObjectForKeyIfChanged. readFromPreferences reloads both
 * atomics from a given settings object. The shared object only holds the selected detection
 * parameter set, which releaseObjects lets go.
 */
#include "Common/UserInterface/Application/TRPreferences.h"

#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <atomic>

namespace {

// Each flag stands alone and guards no other data, so every load and store uses relaxed ordering.
std::atomic<bool> bestQuality { false };
std::atomic<bool> stereoSeparately { false };

void store(std::atomic<bool>& value, bool flag, QFString* key)
{
    // The atomic changes even without default settings, so the new value still holds for this
    // process.
    value.store(flag, std::memory_order_relaxed);
    if (QFPreferences* preferences = QFPreferences::getDefaultPreferences())
        preferences->setObjectForKeyIfChanged(QFNumber::createWithBool(flag), key);
}

/** The setting of the key; `absent` where it is not set or there are no settings. */
bool settingForKey(QFString* key, bool absent)
{
    // Checking getObjectForKey first lets an absent key answer `absent` rather than what
    // getBoolForKey gives. With no entry, the ask-before-detection key therefore answers true.
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    if (!preferences || !preferences->getObjectForKey(key))
        return absent;
    return preferences->getBoolForKey(key);
}

} // namespace

TRPreferences* TRPreferences::getSharedPreferences()
{
    // A function-local static is made once, on the first call, with initialisation the language
    // makes thread-safe, and is never released.
    static TRPreferences* const shared = QFNew<TRPreferences>();
    return shared;
}

QFClassDescription* TRPreferences::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRPreferences", "QFObject", &QFMakeBare<TRPreferences> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void TRPreferences::releaseObjects()
{
    // The selected set is the only object this class retains. The superclass release follows so
    // that its own objects go as well.
    QFRelease(_selectedDetectParameterSet);
    QFObject::releaseObjects();
}

bool TRPreferences::alwaysUsesBestQuality()
{
    return bestQuality.load(std::memory_order_relaxed);
}

void TRPreferences::setAlwaysUsesBestQuality(bool flag)
{
    // This key must match the one readFromPreferences reads, or the two would disagree about which
    // setting the flag comes from.
    store(bestQuality, flag, QFSTR("TRAlwaysUseBestQuality"));
}

bool TRPreferences::processesStereoChannelsSeparately()
{
    return stereoSeparately.load(std::memory_order_relaxed);
}

void TRPreferences::setProcessesStereoChannelsSeparately(bool flag)
{
    store(stereoSeparately, flag, QFSTR("TRProcessStereoChannelsSeparately"));
}

void TRPreferences::readFromPreferences(QFPreferences* preferences)
{
    // A null settings object leaves both atomics as they were.
    if (!preferences)
        return;
    bestQuality.store(preferences->getBoolForKey(QFSTR("TRAlwaysUseBestQuality")), std::memory_order_relaxed);
    stereoSeparately.store(preferences->getBoolForKey(QFSTR("TRProcessStereoChannelsSeparately")), std::memory_order_relaxed);
}

void TRPreferences::setSelectedDetectParameterSet(TRDetectSoundfileParameters* parameters)
{
    QFAssign(_selectedDetectParameterSet, parameters);
}

bool TRPreferences::writesPeriodsToDetectionFiles()
{
    return settingForKey(QFSTR("TRWritePeriodsToTRD"), false);
}

bool TRPreferences::isFastArchiveAccessEnabled()
{
    return settingForKey(QFSTR("TRFastArchiveAccessEnabled"), false);
}

bool TRPreferences::asksIfCustomDetectionParametersAreActive()
{
    return settingForKey(QFSTR("TRAskIfCustomDetectionParametersAreActive"), true);
}

void TRPreferences::setAsksIfCustomDetectionParametersAreActive(bool flag)
{
    // There is no cached copy here: the getter reads this setting straight back. Without default
    // settings nothing is kept, and the getter answers true.
    if (QFPreferences* preferences = QFPreferences::getDefaultPreferences())
        preferences->setObjectForKey(QFNumber::createWithBool(flag), QFSTR("TRAskIfCustomDetectionParametersAreActive"));
}
