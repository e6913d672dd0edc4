#pragma once

#include "QFUserInterface/Application/QFApplication.h"

class KSSoundbank;

/**
 * The instrument's application: the engine's application with the soundbank registry. The
 * registry is the list of soundbanks the user registered, in registration order; it is stored in
 * the preferences under "registeredSoundbanks" as a list of dictionaries with "path" (POSIX path)
 * and "identifier", read once at launch (launchCreatePreferences) and written back by
 * KSPreferences::saveSoundbankRegistry after every change. Every registered soundbank whose
 * archive opens is registered with the source-wave pool under its identifier, so the phrases a
 * program names inside a soundbank resolve to the file wherever it now lies.
 *
 * A soundbank whose file is missing stays registered without an archive: lookups that need an
 * archive pass it over and hasMissingSoundbank reports it. Preferences are outside input: an
 * entry that is no dictionary, or whose "path" is no string or no absolute path, is skipped with
 * a log line.
 *
 * Ownership: owns both soundbank lists. Thread: the user-interface thread.
 *
 *     application->launchCreatePreferences();
 *     KSSoundbank* bank = application->getSoundbankForIdentifier(QFSTR("org.fennic.strings"));
 */
class KSApplication : public QFApplication {
public:
    /** The process's application when it is an instrument application; null otherwise. */
    static KSApplication* getInstrumentApplication();
    /** "HKEY_CURRENT_USER\SOFTWARE\Harvenlo\fennicinstrument\prefs". */
    static QFString* getRegistryPath();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** "KSSoundbankConfigurationChangedNotification" registers the open soundbanks' archives again. */
    void handleNotification(QFNotification* notification) override;

    /** The engine's registrations, then the instrument's classes that archives and the wrapper
     *  make by name. */
    void registerClasses() override;
    /** The base's, then the source-wave pool stops asking the user questions. */
    void launch() override;
    /** "????". */
    QFString* getCreatorTypeString() override;
    /** Made once and kept for the process; the same object at every call. */
    QFDictionary* getInfoDictionary() override;
    /** The instrument makes no documents: raises "QFNotImplementedException". */
    QFDocument* createNewDocument() override;
    /** False while the filter is on and the object is the POSIX path of a registered soundbank. */
    bool permitsObject(QFObject* object) override;

    /** The preferences at the registry path, the migration when they hold no
     *  "registeredSoundbanks", the registry read from them and its archives registered. */
    void launchCreatePreferences();
    /** Builds "registeredSoundbanks" from the older keys "KSSoundbankPath0" to "KSSoundbankPath31"
     *  and saves the preferences when one of them named a soundbank. */
    void migrateSoundbankPaths();
    /** Empties the registry and fills it from the preferences' "registeredSoundbanks", opening
     *  each soundbank's archive. */
    void loadSoundbankRegistry();
    /** Every registered soundbank whose archive is open has it registered with the source-wave
     *  pool under its identifier. */
    void registerSoundbankArchives();

    QFList* getRegisteredSoundbanks() const { return _registeredSoundbanks; }
    /** Those registered since the setup sheet last took them. */
    QFList* getNewlyRegisteredSoundbanks() const { return _newlyRegisteredSoundbanks; }
    /** Appends the soundbank to the registry and the newly registered ones (nothing when it is
     *  registered already, by identity or path) and registers its archive; the caller saves. */
    void addRegisteredSoundbank(KSSoundbank* soundbank);
    /** The first registered soundbank with an open archive and this identifier; null for none. */
    KSSoundbank* getSoundbankForIdentifier(QFString* identifier);
    /** The first registered soundbank with this POSIX path; null for none. */
    KSSoundbank* getSoundbankForPath(QFString* posixPath);
    /** Some registered soundbank has no open archive. */
    bool hasMissingSoundbank();
    bool isRegisteredSoundbankFilterOn() const { return _registeredSoundbankFilter; }
    void setRegisteredSoundbankFilterOn(bool on) { _registeredSoundbankFilter = on; }

private:
    /** A new soundbank for a registry entry's path, archive opened; null (logged) for a path that
     *  is no absolute path text. */
    KSSoundbank* _soundbankForStoredPath(QFObject* path, const char* where);

    QFList* _registeredSoundbanks = nullptr;
    QFList* _newlyRegisteredSoundbanks = nullptr;
    bool _registeredSoundbankFilter = false;
};
