/*
 * Writes the instrument application's registered soundbanks into the default preferences as a list
 * under "registeredSoundbanks", one dictionary per soundbank, and saves them.
 */
#include "Vask/KSPreferences.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "Vask/KSApplication.h"
#include "Vask/KSSoundbank.h"

QFClassDescription* KSPreferences::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "KSPreferences", "TRPreferences", &QFMakeBare<KSPreferences> };
    static QFClassSlot slot;
    return slot.describe<TRPreferences>(kRecord, this);
}

bool KSPreferences::saveSoundbankRegistry()
{
    KSApplication* application = KSApplication::getInstrumentApplication();
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    // Without an application or default preferences, nothing is written and the result is false.
    if (!application || !preferences)
        return false;
    QFList* soundbanks = application->getRegisteredSoundbanks();
    QFList* entries = QFList::createWithObjects();
    for (int32_t i = 0; i < soundbanks->getCount(); i++) {
        auto* soundbank = static_cast<KSSoundbank*>(soundbanks->getObjectAtIndex(i));
        // Every soundbank gets an entry, even one with neither an identifier nor a path, so the
        // entries match the soundbanks one for one and in order; a missing value only leaves its
        // key out.
        QFDictionary* entry = QFAutorelease(QFNew<QFDictionary>());
        if (soundbank->getIdentifier())
            entry->setObjectForKey(soundbank->getIdentifier(), QFSTR("identifier"));
        if (soundbank->getSourceFilePosixPath())
            entry->setObjectForKey(soundbank->getSourceFilePosixPath(), QFSTR("path"));
        entries->addObject(entry);
    }
    // The whole list is replaced, and the result is the save's.
    preferences->setObjectForKey(entries, QFSTR("registeredSoundbanks"));
    return preferences->save();
}
