/*
 * Holds key-value preferences in a dictionary that is read lazily from a registry path or a file
 * and written back the same way; when both paths are set, the registry path is used. The paths are
 * process-wide and read on each call, and getDefaultPreferences makes the one shared instance once
 * either is set. Each change posts a change notification and a store notification that asks for
 * coalescing by name. After its first read the instance observes the store notification and writes
 * itself when it arrives. The file's extension picks the coder: "plist" for key-value text, "xml"
 * for key-value XML, and an object stream for anything else.
 */
#include "QFFoundation/Preferences/QFPreferences.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <typeinfo>

namespace {

// Set at launch on the main thread, before anything reads them.
QFFilePath* gFilePath = nullptr;
QFString* gRegistryPath = nullptr;
// Made on the first request once a path is set, and never released.
QFPreferences* gDefaultPreferences = nullptr;

QFString* didChangeName() { return QFSTR("QFPreferencesDidChangeNotification"); }
QFString* needsToBeStoredName() { return QFSTR("QFPreferencesNeedsToBeStoredNotification"); }

// The form a file path's extension chooses.
enum class FileForm { text, xml, objectStream };

// The extension is compared ignoring case, so "Prefs.PLIST" gives text; a null path, no extension
// or any other extension gives an object stream.
FileForm formOf(QFFilePath* filePath)
{
    QFString* extension = filePath ? filePath->getFileExtension() : nullptr;
    if (extension && extension->isCaseInsensitiveEqualTo(QFSTR("plist")))
        return FileForm::text;
    if (extension && extension->isCaseInsensitiveEqualTo(QFSTR("xml")))
        return FileForm::xml;
    return FileForm::objectStream;
}

// Asked afresh: a path object remembers a file it once found.
bool fileExists(QFFilePath* filePath)
{
    // A fresh path object is made from the POSIX path, so isFile looks at the disk now.
    QFString* posixPath = filePath->getPosixPath();
    return posixPath && QFFilePath::createWithPosixPath(posixPath)->isFile();
}

const char* errorText(QFCoder* coder)
{
    // An empty text when the coder has no error or the error has no description.
    QFObject* error = coder->getError();
    QFString* text = error ? error->getDescription() : nullptr;
    return text ? text->getCString() : "";
}

} // namespace

void QFPreferences::setFilePath(QFFilePath* filePath)
{
    // A null path is an assertion failure and leaves the current path in place.
    QFAssertOr(filePath, return);
    QFAssign(gFilePath, filePath);
}

void QFPreferences::setRegistryPath(QFString* registryPath)
{
    // The same object again is a no-op.
    if (registryPath == gRegistryPath)
        return;
    QFAssign(gRegistryPath, registryPath);
}

QFPreferences* QFPreferences::getDefaultPreferences()
{
    // Answers null until a path is set. Later path changes still reach this instance, because
    // reads and writes use the globals.
    if (!gDefaultPreferences && (gFilePath || gRegistryPath))
        gDefaultPreferences = QFNew<QFPreferences>();
    return gDefaultPreferences;
}

QFClassDescription* QFPreferences::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPreferences", "QFObject", &QFMakeBare<QFPreferences> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFPreferences::releaseObjects()
{
    // Observers are not retained by their centre: the registration goes with the object.
    if (_center)
        _center->removeObserver(this, nullptr, nullptr);
    // The removal above needs _center, so it must run before this release.
    QFRelease(_center);
    QFRelease(_dictionary);
    QFObject::releaseObjects();
}

void QFPreferences::handleNotification(QFNotification* notification)
{
    // Only the store notification leads to a write; any other name is ignored.
    if (notification && notification->getName() && notification->getName()->isEqual(needsToBeStoredName()))
        writePreferences();
}

// Key-value access goes straight to the object accessors.
QFObject* QFPreferences::getValueForKey(QFString* key)
{
    return getObjectForKey(key);
}

void QFPreferences::setValueForKey(QFObject* value, QFString* key)
{
    setObjectForKey(value, key);
}

QFFilePath* QFPreferences::getFilePath()
{
    return gFilePath;
}

void QFPreferences::_readIfNeeded()
{
    // A null dictionary means nothing has been read yet; after readPreferences it is never null.
    if (!_dictionary)
        readPreferences();
}

QFObject* QFPreferences::getObjectForKey(QFString* key)
{
    QFAssertOr(key, return nullptr);
    _readIfNeeded();
    return _dictionary->getObjectForKey(key);
}

void QFPreferences::setObjectForKey(QFObject* value, QFString* key)
{
    QFAssertOr(key, return);
    _readIfNeeded();
    // A null value removes the key.
    if (value)
        _dictionary->setObjectForKey(value, key);
    else
        _dictionary->removeObjectForKey(key);
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    // Without a centre the change stays in memory but nothing is posted, so no automatic write
    // follows.
    if (!center)
        return;
    // The change notification carries the changed key under "key" in its user info.
    center->postNotification(didChangeName(), this, QFDictionary::createWithObjectsAndKeys(key, QFSTR("key")), QFPostWhenIdle, 0);
    center->postNotification(needsToBeStoredName(), this, nullptr, QFPostWhenIdle, QFNotificationCoalesceByName);
}

void QFPreferences::setObjectForKeyIfChanged(QFObject* value, QFString* key)
{
    QFObject* stored = getObjectForKey(key);
    if (!stored && !value)
        return;
    // The stored value must also have the same dynamic type, so a value of another class replaces
    // it even when isEqual would answer yes.
    if (stored && value && typeid(*stored) == typeid(*value) && stored->isEqual(value))
        return;
    setObjectForKey(value, key);
}

int32_t QFPreferences::getIntForKey(QFString* key)
{
    QFObject* value = getObjectForKey(key);
    // Numbers and strings are converted; a missing key or any other type gives 0.
    if (auto* number = dynamic_cast<QFNumber*>(value))
        return number->getIntValue();
    if (auto* string = dynamic_cast<QFString*>(value))
        return string->getIntValue();
    return 0;
}

float QFPreferences::getFloatForKey(QFString* key)
{
    QFObject* value = getObjectForKey(key);
    if (auto* number = dynamic_cast<QFNumber*>(value))
        return number->getFloatValue();
    if (auto* string = dynamic_cast<QFString*>(value))
        return string->getFloatValue();
    return 0.0f;
}

double QFPreferences::getDoubleForKey(QFString* key)
{
    QFObject* value = getObjectForKey(key);
    if (auto* number = dynamic_cast<QFNumber*>(value))
        return number->getDoubleValue();
    // Strings are read through getFloatValue, so the result carries only that method's precision.
    if (auto* string = dynamic_cast<QFString*>(value))
        return string->getFloatValue();
    return 0.0;
}

bool QFPreferences::getBoolForKey(QFString* key)
{
    QFObject* value = getObjectForKey(key);
    if (auto* number = dynamic_cast<QFNumber*>(value))
        return number->getBoolValue();
    if (auto* string = dynamic_cast<QFString*>(value))
        return string->getIntValue() != 0 || string->isCaseInsensitiveEqualTo(QFSTR("YES"));
    return false;
}

bool QFPreferences::save()
{
    return writePreferences();
}

void QFPreferences::readPreferences()
{
    QFDictionary* dictionary = nullptr;
    if (gRegistryPath) {
        dictionary = QFDictionary::createWithRegistryPath(gRegistryPath);
    } else if (gFilePath && fileExists(gFilePath)) {
        QFData* data = QFAutorelease(QFNew<QFData>())->readFromFile(gFilePath);
        if (data) {
            QFCoder* unarchiver = createUnarchiver();
            QFObject* root = unarchiver->getRootObjectForData(data);
            dictionary = dynamic_cast<QFDictionary*>(root);
            // A root that is not a dictionary is only logged, and an empty dictionary is used.
            if (!dictionary)
                QFLog("Preferences could not be decodeded: %s", errorText(unarchiver));
        } else {
            // A file that exists but cannot be read is fatal.
            QFFatalError("Cannot read preferences.");
        }
    }
    QFRelease(_dictionary);
    // Every failure above ends with an empty dictionary, which keeps _dictionary non-null from
    // here on.
    _dictionary = dictionary ? QFRetain(dictionary) : QFNew<QFDictionary>();

    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    // The observer is registered once, on the first read; the centre is retained so that
    // releaseObjects can unregister from it.
    if (center && !_center) {
        _center = QFRetain(center);
        center->addObserver(this, needsToBeStoredName(), this);
    }
}

bool QFPreferences::writePreferences()
{
    // Nothing has been read, so there is nothing to write.
    if (!_dictionary)
        return false;
    bool written;
    if (gRegistryPath) {
        written = _dictionary->writeToRegistryPath(gRegistryPath);
    } else if (gFilePath) {
        QFCoder* archiver = createArchiver();
        QFData* data = archiver->getDataForRootObject(_dictionary);
        if (!data) {
            // An encoding failure is fatal; if that call returns, the answer is false.
            QFFatalError("Preferences cannot be encoded: %s", errorText(archiver));
            return false;
        }
        written = data->writeToFileAtomically(gFilePath, true);
    } else {
        // With neither path set, nothing can be written.
        return false;
    }
    if (!written)
        QFLog("Cannot write preferences.");
    return written;
}

QFCoder* QFPreferences::createArchiver()
{
    // The extension is looked up on each call, so a new file path also changes the format.
    const FileForm form = formOf(gFilePath);
    if (form == FileForm::objectStream)
        return QFAutorelease(QFNew<QFArchiver>());
    QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    archiver->setFormat(form == FileForm::text ? QFKeyValueArchiveFormatText : QFKeyValueArchiveFormatXML);
    return archiver;
}

QFCoder* QFPreferences::createUnarchiver()
{
    if (formOf(gFilePath) == FileForm::objectStream)
        return QFAutorelease(QFNew<QFUnarchiver>());
    return QFAutorelease(QFNew<QFKeyValueUnarchiver>());
}
