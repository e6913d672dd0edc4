/*
 * Application object of the instrument: it registers its classes, turns the default source-wave
 * pool non-interactive at launch and keeps a registry of soundbanks read from preferences. When
 * preferences are created, an older registry of numbered keys is migrated into one list of path
 * dictionaries, that list is loaded into soundbank objects, and each one with a readable archive
 * and an identifier is registered with the pool. A configuration-changed notification repeats that
 * pool registration, and soundbanks added later go into both the registry and a separate list of
 * new additions. Look-ups by identifier or path scan the registry in order.
 */
#include "Vask/KSApplication.h"

#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSPreferences.h"
#include "Vask/KSSoundbank.h"

#include <string>

namespace {

// The older form of the registry: one path per key, at most this many.
constexpr int32_t kOlderSoundbankKeys = 32;

QFString* registeredSoundbanksKey()
{
    return QFSTR("registeredSoundbanks");
}

QFString* configurationChangedName()
{
    return QFSTR("KSSoundbankConfigurationChangedNotification");
}

// Made by its constructor alone, asked for its description (which registers the class by name)
// and let go again.
template <class T>
void registerByInstance()
{
    T* instance = new T;
    instance->getClassDescription();
    instance->release();
}

} // namespace

KSApplication* KSApplication::getInstrumentApplication()
{
    // Null when the running application is not a KSApplication.
    return dynamic_cast<KSApplication*>(QFApplication::getApplication());
}

QFString* KSApplication::getRegistryPath()
{
    return QFSTR("HKEY_CURRENT_USER\\SOFTWARE\\Harvenlo\\fennicinstrument\\prefs");
}

QFClassDescription* KSApplication::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "KSApplication", "QFApplication", &QFMakeBare<KSApplication> };
    static QFClassSlot slot;
    return slot.describe<QFApplication>(kRecord, this);
}

void KSApplication::initObject()
{
    QFApplication::initObject();
    // Both lists exist only from here on, so every registry method below needs initObject to have
    // run first.
    _registeredSoundbanks = QFNew<QFList>();
    _newlyRegisteredSoundbanks = QFNew<QFList>();
    QFNotificationCenter::getDefaultCenter()->addObserver(this, configurationChangedName(), nullptr);
}

void KSApplication::releaseObjects()
{
    // All of this observer's registrations go before the lists are released, so no configuration
    // notification reaches released lists.
    QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    QFRelease(_registeredSoundbanks);
    QFRelease(_newlyRegisteredSoundbanks);
    QFApplication::releaseObjects();
}

void KSApplication::handleNotification(QFNotification* notification)
{
    // The stored registry is not read again; only soundbanks already held get their archives
    // registered with the pool once more.
    if (notification->getName()->isEqual(configurationChangedName())) {
        registerSoundbankArchives();
        return;
    }
    QFApplication::handleNotification(notification);
}

void KSApplication::registerClasses()
{
    // Base and instrument classes are registered before the two classes registered by instance.
    QFApplication::registerClasses();
    KSInstrument::registerClasses();
    registerByInstance<KSSoundbank>();
    registerByInstance<KSPreferences>();
}

void KSApplication::launch()
{
    QFApplication::launch();
    // Inside a host nobody may be asked about a detection file or a sound file that went missing.
    TRSourceWavePool::getDefaultPool()->setInteractive(false);
}

QFString* KSApplication::getCreatorTypeString()
{
    return QFSTR("????");
}

QFDictionary* KSApplication::getInfoDictionary()
{
    // Asked for at every preferences and title look-up: built once, kept for the process.
    static QFDictionary* const info = [] {
        QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(QFSTR("FennicInstrument"), QFSTR("QFTitleInfo"),
            QFSTR("1.5.1.2"), QFSTR("QFVersionInfo"), QFSTR("Harvenlo"), QFSTR("QFVendorInfo"),
            QFSTR("Copyright Harvenlo. All rights reserved."), QFSTR("QFCopyrightInfo"),
            QFSTR("com.harvenlo.fennicinstrument.prefs"), QFSTR("QFPreferencesNameInfo"), getRegistryPath(),
            QFSTR("QFPreferencesRegistryPath"));
        // The static keeps the dictionary for the whole process, and the extra retain holds it for
        // that long.
        dictionary->retain();
        return dictionary;
    }();
    return info;
}

QFDocument* KSApplication::createNewDocument()
{
    QFNotImplemented();
    return nullptr;
}

bool KSApplication::permitsObject(QFObject* object)
{
    // With the filter off, or for a null object, everything is permitted; otherwise a registered
    // path is refused, and a non-string gives a null cast that matches no soundbank and so is
    // permitted.
    if (!_registeredSoundbankFilter || !object)
        return true;
    return getSoundbankForPath(dynamic_cast<QFString*>(object)) == nullptr;
}

void KSApplication::launchCreatePreferences()
{
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    if (!preferences) {
        QFLog("No preferences are open: no soundbank is registered");
        return;
    }
    // The registry is rebuilt by loadSoundbankRegistry right after, so migration matters only for
    // the list it writes to preferences; once that key exists, later launches skip it.
    if (!preferences->getObjectForKey(registeredSoundbanksKey()))
        migrateSoundbankPaths();
    loadSoundbankRegistry();
    registerSoundbankArchives();
}

KSSoundbank* KSApplication::_soundbankForStoredPath(QFObject* value, const char* where)
{
    auto* text = dynamic_cast<QFString*>(value);
    // An entry that is not a string cannot name a file, so it is logged and skipped.
    if (!text) {
        QFLog("Soundbank entry %s skipped: its path is no text", where);
        return nullptr;
    }
    // A relative path would be taken from the host's working folder, which says nothing of where
    // the soundbank is.
    if (!text->hasPrefix(QFSTR("/"))) {
        QFLog("Soundbank entry %s skipped: '%s' is no absolute path", where, text->getCString());
        return nullptr;
    }
    // The soundbank is returned even when its archive cannot be opened, so it stays registered and
    // hasMissingSoundbank can report it.
    KSSoundbank* soundbank = QFAutorelease(QFNew<KSSoundbank>());
    soundbank->setSourceFilePosixPath(text);
    if (!soundbank->getFileArchive())
        QFLog("Registered soundbank '%s' is missing or unreadable", text->getCString());
    return soundbank;
}

void KSApplication::migrateSoundbankPaths()
{
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    if (!preferences)
        return;
    QFList* entries = QFList::createWithObjects();
    for (int32_t i = 0; i < kOlderSoundbankKeys; i++) {
        // Keys run from "KSSoundbankPath0" to "KSSoundbankPath31"; gaps are skipped, not treated
        // as the end.
        QFString* key = QFString::createWithFormat("KSSoundbankPath%d", i);
        QFObject* value = preferences->getObjectForKey(key);
        if (!value)
            continue;
        KSSoundbank* soundbank = _soundbankForStoredPath(value, key->getCString());
        if (!soundbank)
            continue;
        _registeredSoundbanks->addObject(soundbank);
        // Each migrated entry keeps the path and, when the soundbank has one, its identifier.
        QFDictionary* entry = QFDictionary::createWithObjectsAndKeys(soundbank->getSourceFilePosixPath(), QFSTR("path"));
        if (soundbank->getIdentifier())
            entry->setObjectForKey(soundbank->getIdentifier(), QFSTR("identifier"));
        entries->addObject(entry);
    }
    // Preferences without older entries stay untouched: a host merely loading the plug-in writes nothing.
    if (entries->getCount() == 0)
        return;
    preferences->setObjectForKey(entries, registeredSoundbanksKey());
    preferences->save();
}

void KSApplication::loadSoundbankRegistry()
{
    // Clearing first makes loading a rebuild rather than an append, which also drops whatever
    // migration added.
    _registeredSoundbanks->removeAllObjects();
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    QFObject* stored = preferences ? preferences->getObjectForKey(registeredSoundbanksKey()) : nullptr;
    if (!stored)
        return;
    auto* entries = dynamic_cast<QFList*>(stored);
    if (!entries) {
        QFLog("\"registeredSoundbanks\" is no list: no soundbank is registered");
        return;
    }
    for (int32_t i = 0; i < entries->getCount(); i++) {
        // The entry's index is its label in log messages, e.g. "3" for the fourth entry.
        const std::string where = std::to_string(i);
        auto* entry = dynamic_cast<QFDictionary*>(entries->getObjectAtIndex(i));
        if (!entry) {
            QFLog("Soundbank entry %s skipped: it is no dictionary", where.c_str());
            continue;
        }
        if (KSSoundbank* soundbank = _soundbankForStoredPath(entry->getObjectForKey(QFSTR("path")), where.c_str()))
            _registeredSoundbanks->addObject(soundbank);
    }
}

void KSApplication::registerSoundbankArchives()
{
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    for (int32_t i = 0; i < _registeredSoundbanks->getCount(); i++) {
        // The cast holds because every path that adds to the registry here adds only KSSoundbank
        // objects.
        auto* soundbank = static_cast<KSSoundbank*>(_registeredSoundbanks->getObjectAtIndex(i));
        QFFileArchive* archive = soundbank->getFileArchive();
        // The pool registers archives under an identifier, so soundbanks without an archive or an
        // identifier are left out.
        if (archive && soundbank->getIdentifier())
            pool->registerFileArchive(archive, soundbank->getIdentifier());
    }
}

void KSApplication::addRegisteredSoundbank(KSSoundbank* soundbank)
{
    // Null is refused, and so are the same object a second time and a second soundbank for a path
    // already registered; a soundbank without a path is checked only by identity.
    if (!soundbank || _registeredSoundbanks->containsObjectIdenticalTo(soundbank)
        || (soundbank->getSourceFilePosixPath() && getSoundbankForPath(soundbank->getSourceFilePosixPath())))
        return;
    _registeredSoundbanks->addObject(soundbank);
    // The new soundbank also goes on the list of additions, and its archive goes to the pool at
    // once instead of waiting for the next configuration notification.
    _newlyRegisteredSoundbanks->addObject(soundbank);
    QFFileArchive* archive = soundbank->getFileArchive();
    if (archive && soundbank->getIdentifier())
        TRSourceWavePool::getDefaultPool()->registerFileArchive(archive, soundbank->getIdentifier());
}

KSSoundbank* KSApplication::getSoundbankForIdentifier(QFString* identifier)
{
    if (!identifier)
        return nullptr;
    for (int32_t i = 0; i < _registeredSoundbanks->getCount(); i++) {
        auto* soundbank = static_cast<KSSoundbank*>(_registeredSoundbanks->getObjectAtIndex(i));
        // Soundbanks without an archive are passed over, so an identifier carried only by a
        // missing soundbank gives null.
        if (soundbank->getFileArchive() && soundbank->getIdentifier() && soundbank->getIdentifier()->isEqual(identifier))
            return soundbank;
    }
    return nullptr;
}

KSSoundbank* KSApplication::getSoundbankForPath(QFString* posixPath)
{
    if (!posixPath)
        return nullptr;
    for (int32_t i = 0; i < _registeredSoundbanks->getCount(); i++) {
        auto* soundbank = static_cast<KSSoundbank*>(_registeredSoundbanks->getObjectAtIndex(i));
        // Paths must be equal as strings; no normalisation happens, so "/a//b" does not match
        // "/a/b".
        if (soundbank->getSourceFilePosixPath() && soundbank->getSourceFilePosixPath()->isEqual(posixPath))
            return soundbank;
    }
    return nullptr;
}

bool KSApplication::hasMissingSoundbank()
{
    for (int32_t i = 0; i < _registeredSoundbanks->getCount(); i++) {
        // True as soon as any registered soundbank has no archive; an empty registry gives false.
        if (!static_cast<KSSoundbank*>(_registeredSoundbanks->getObjectAtIndex(i))->getFileArchive())
            return true;
    }
    return false;
}
