#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFCoder;
class QFDictionary;
class QFFilePath;
class QFNotificationCenter;
class QFString;

/**
 * The application's settings: one dictionary of string keys (prefixed by their layer's class
 * prefix, "QFAudioClientDeviceBufferSize") to property-list values. Where they live is decided
 * once at launch, before anything reads them: a registry path (which wins) or a file path whose
 * extension picks the form, "plist" a text keyed archive, "xml" an XML keyed archive and any
 * other a binary object stream. The settings are read on first access; every change posts
 * "QFPreferencesDidChangeNotification" (user info {"key": key}) and a save request that
 * coalesces by name, both when idle, so however many values change before the thread's queue
 * fires, the settings are written once.
 *
 * A missing or unreadable store gives empty settings, and the store is left as it is until the
 * first change.
 *
 * Thread: no lock; used from the thread that runs the event loop. A change on another thread
 * reaches only that thread's centre, so it is saved with the next save of the main thread.
 *
 *     QFPreferences* preferences = QFPreferences::getDefaultPreferences();
 *     preferences->setObjectForKey(QFNumber::createWithInt(512), QFSTR("QFAudioClientDeviceBufferSize"));
 */
class QFPreferences : public QFObject {
public:
    /** Where the settings live when no registry path is set; asserted non-null, retained. */
    static void setFilePath(QFFilePath* filePath);
    /** Where the settings live, winning over the file path; null clears it. */
    static void setRegistryPath(QFString* registryPath);
    /** The shared settings, made on the first call once a place is set and never released;
     *  null while neither path is set. */
    static QFPreferences* getDefaultPreferences();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** Saves on "QFPreferencesNeedsToBeStoredNotification"; ignores the rest. */
    void handleNotification(QFNotification* notification) override;
    /** Key-value coding reaches the settings: getObjectForKey and setObjectForKey. */
    QFObject* getValueForKey(QFString* key) override;
    void setValueForKey(QFObject* value, QFString* key) override;

    QFFilePath* getFilePath();
    /** Not retained; null when absent. A null key raises "QFAssertionException". */
    QFObject* getObjectForKey(QFString* key);
    /** Stores the value, or removes the key for null, then posts both notifications. */
    void setObjectForKey(QFObject* value, QFString* key);
    /** setObjectForKey unless both values are absent, or both are of one class and equal. */
    void setObjectForKeyIfChanged(QFObject* value, QFString* key);
    /** The stored number or string converted; 0, 0.0 or false when absent. */
    int32_t getIntForKey(QFString* key);
    float getFloatForKey(QFString* key);
    double getDoubleForKey(QFString* key);
    bool getBoolForKey(QFString* key);
    /** Writes the settings now. */
    bool save();

    /** Reads the settings from their place (empty when there are none) and starts observing
     *  the calling thread's save requests. */
    virtual void readPreferences();
    /** Writes the settings to their place; false (and "Cannot write preferences." logged) when
     *  that fails, false without a message when they were never read or have no place. */
    virtual bool writePreferences();
    /** The coder for the file path's extension, autoreleased. */
    QFCoder* createArchiver();
    QFCoder* createUnarchiver();

private:
    void _readIfNeeded();

    QFDictionary* _dictionary = nullptr;
    QFNotificationCenter* _center = nullptr; // the centre observed, retained
};
