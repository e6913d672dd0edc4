/*
 * Works out where the application's preferences file lives, and answers a few platform questions
 * about resources, file names and icons. getPreferencesFilePath gathers four things: the module
 * folder, whether that folder is writable, a user folder under the platform configuration
 * directory, and the home directory. It hands them to resolvePreferencesFilePath, which prefers a
 * registry-given folder, then the module folder, then the user folder. The chosen path is kept in
 * gPreferencesFilePath, so every later call answers that same object. When the chosen file is
 * missing or empty, a non-empty file of the same name in the home directory is copied there first.
 */
#include "QFUserInterface/Application/QFApplication.h"

#include "Platform/Files/QFPlatformModuleFolder.h"
#include "Platform/Files/QFPlatformUserFolders.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include <string>
#include <unistd.h>

namespace {

// Chosen on first request and kept for the process, also when the locale or folders change.
QFFilePath* gPreferencesFilePath = nullptr;

QFFilePath* pathForText(const std::string& text)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(text.c_str()));
}

bool hasContent(QFFilePath* file)
{
    return file && file->isFile() && file->getFileSize() >= 1;
}

} // namespace

bool QFIsPathOnCDROM(QFString*)
{
    return false;
}

// Needs both write and search permission on the system form of the path. A null folder, a
// non-directory, or a path that cannot be converted answers false without calling access.
bool QFApplication::isFolderWritable(QFFilePath* folder)
{
    std::string name;
    if (!folder || !folder->isDirectory() || !QFGetSystemName(folder->getPosixPath(), &name))
        return false;
    return access(name.c_str(), W_OK | X_OK) == 0;
}

QFFilePath* QFApplication::getApplicationDirectory()
{
    const std::string folder = QFPlatformGetModuleFolder();
    // An empty module folder text yields null, which resolvePreferencesFilePath meets with its
    // first assertion and answers null.
    return folder.empty() ? nullptr : pathForText(folder);
}

QFString* QFApplication::getPreferencesRegistryPath()
{
    QFDictionary* info = getInfoDictionary();
    // Null when there is no info dictionary, no such key, or a value that is not a string.
    return info ? dynamic_cast<QFString*>(info->getObjectForKey(QFSTR("QFPreferencesRegistryPath"))) : nullptr;
}

QFString* QFApplication::getPreferencesDirectoryFromRegistry()
{
    QFString* key = QFString::createWithFormat("SOFTWARE\\Quintara Software GmbH\\%@", getApplicationTitle());
    QFString* folder = QFRegistryReadUserString(key, QFSTR("PreferencesDirectory"));
    // An empty string counts as no registry setting, so the caller falls through to the module
    // folder.
    return folder && folder->getLength() > 0 ? folder : nullptr;
}

QFString* QFApplication::makePreferencesFilePath(QFString* folder)
{
    if (!folder || folder->getLength() == 0)
        return nullptr;
    // The application title becomes the file name. Folder "/opt/demo" with title "Demo" gives
    // "/opt/demo/Demo.pref", and "/opt/demo/" gives the same, since no second slash is added.
    return QFString::createWithFormat(folder->hasSuffix(QFSTR("/")) ? "%@%@.pref" : "%@/%@.pref", folder, getApplicationTitle());
}

QFFilePath* QFApplication::resolvePreferencesFilePath(QFFilePath* moduleFolder, bool moduleFolderWritable, QFFilePath* userFolder, QFFilePath* documentsFolder)
{
    // A registry folder wins over everything else and is used as given: nothing checks that it
    // exists, and no saved preferences are copied into it.
    if (QFString* registryFolder = getPreferencesDirectoryFromRegistry()) {
        if (QFString* text = makePreferencesFilePath(registryFolder))
            return QFFilePath::createWithPosixPath(text);
    }
    QFFilePath* directory = moduleFolder;
    QFAssertOr(directory != 0, return nullptr);
    if (QFIsPathOnCDROM(directory->getPosixPath())) {
        directory = QFFilePath::getTemporaryDirectory();
    } else if (!moduleFolderWritable) {
        // A system-wide install: each user keeps preferences in a folder of their own.
        directory = userFolder;
        QFAssertOr(directory != 0, return nullptr);
        // The user folder is created when missing, so the file can be written there later.
        if (!directory->isDirectory())
            directory->createDirectoryPath();
    }
    QFAssertOr(directory != 0, return nullptr);
    QFString* text = makePreferencesFilePath(directory->getPosixPath());
    QFFilePath* path = text ? QFFilePath::createWithPosixPath(text) : nullptr;
    QFAssertOr(path != 0, return nullptr);
    // An existing non-empty file is used as is; only a missing or empty one may be filled from the
    // documents folder.
    if (hasContent(path))
        return path;
    if (documentsFolder) {
        QFFilePath* saved = QFFilePath::createWithPosixPath(makePreferencesFilePath(documentsFolder->getPosixPath()));
        // The copy happens only when the saved file has at least one byte. The path answered is
        // still the chosen one, not the saved one.
        if (hasContent(saved))
            saved->copyToPath(path);
    }
    return path;
}

QFFilePath* QFApplication::getPreferencesFilePath()
{
    if (gPreferencesFilePath)
        return gPreferencesFilePath;
    QFFilePath* moduleFolder = getApplicationDirectory();
    QFFilePath* userFolder = nullptr;
    std::string configuration;
    if (QFPlatformGetConfigurationDirectory(&configuration))
        userFolder = pathForText(configuration + "/fennic");
    QFFilePath* path = resolvePreferencesFilePath(moduleFolder, isFolderWritable(moduleFolder), userFolder, QFFilePath::getHomeDirectory());
    // QFAssign holds the path in the global, so the cached object stays for the rest of the
    // process.
    QFAssign(gPreferencesFilePath, path);
    return gPreferencesFilePath;
}

QFDictionary* QFApplication::getDefaultLocaleDictionary()
{
    return QFDictionary::createWithObjectsAndKeys(QFSTR("%M/%D/%Y"), QFSTR("DateFormat"), QFSTR("%H:%M"), QFSTR("TimeFormat"));
}

QFFilePath* QFApplication::getEnclosingResourcesDirectory(QFFilePath* path)
{
    // Walks upward from the path itself, so a path whose last component is Resources answers
    // itself. For example, "/app/Resources/img/a.png" answers "/app/Resources".
    for (QFFilePath* folder = path; folder;) {
        QFString* name = folder->getLastPathComponent();
        if (name && name->isEqual(QFSTR("Resources")))
            return folder;
        QFFilePath* parent = folder->getDirectory();
        // Stops at the top, where the parent is null or equal to the folder, so a path with no
        // Resources ancestor answers null instead of looping.
        if (!parent || parent->isEqual(folder))
            break;
        folder = parent;
    }
    return nullptr;
}

QFString* QFApplication::getPlatformResourceName(QFString* name)
{
    if (!name)
        return nullptr;
    // For example, "Toolbar" becomes "Toolbar_W32".
    return QFString::createWithFormat("%@_W32", name);
}

QFString* QFApplication::getPlatformFileName(QFString* fileName)
{
    if (!fileName)
        return nullptr;
    int32_t dot = fileName->getLength() - 1;
    // Scans back from the end, so only the last dot separates the name from the extension.
    while (dot >= 0 && fileName->getCharacterAtIndex(dot) != u'.')
        dot--;
    // With no dot at all, the suffix goes at the end, so "README" gives "README_W32".
    if (dot < 0)
        return getPlatformResourceName(fileName);
    // The suffix goes before the extension: "icon.png" gives "icon_W32.png", "a.b.c" gives
    // "a.b_W32.c", and ".profile" gives "_W32.profile".
    return QFString::createWithFormat("%@%@", getPlatformResourceName(fileName->getSubstringToIndex(dot)), fileName->getSubstringFromIndex(dot));
}

QFFilePath* QFApplication::getPlatformFilePath(QFFilePath* path)
{
    QFFilePath* folder = path ? path->getDirectory() : nullptr;
    QFString* name = path ? getPlatformFileName(path->getLastPathComponent()) : nullptr;
    // Keeps the folder and changes only the last component; null when either part is missing.
    return folder && name ? folder->getPathToFileWithName(name) : nullptr;
}

QFImage* QFApplication::getDefaultObjectIcon()
{
    return QFImage::getImageNamed(QFSTR("QFObjectDefaultIcon"));
}

QFImage* QFApplication::getIconForObject(QFObject*, int32_t, int32_t)
{
    // Every object gets the default icon; the object and both numbers are ignored.
    return getDefaultObjectIcon();
}
