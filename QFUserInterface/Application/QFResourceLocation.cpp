/*
 * Finds an application's resources: a Resources folder beside the module, or a Resources.rrr
 * archive there when that folder is absent. It also collects resource files by type, including
 * localized versions. getModuleLocation builds one location for the running module and releases it
 * when the task ends. collectResourceFiles walks a folder tree within depth and count bounds,
 * mapping file names without extension to paths. Localized folders are walked after the plain
 * ones, so their files replace plain ones of the same name.
 */
#include "QFUserInterface/Application/QFResourceLocation.h"

#include "Platform/Files/QFPlatformModuleFolder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"

#include <cstring>
#include <string>

namespace {

// Resource trees are a few folders deep; anything past these bounds is a loop or a hostile tree.
constexpr int32_t kDeepestResourceFolder = 16;
constexpr int32_t kMostResourceFolders = 4096;

// Made by getModuleLocation and released by releaseModuleLocation at task termination.
QFResourceLocation* gModuleLocation = nullptr;

void releaseModuleLocation(void*)
{
    QFRelease(gModuleLocation);
}

bool isOfTypes(QFFilePath* path, QFList* fileTypes)
{
    QFFileType* type = path->getFileType();
    // A path without a file type matches nothing.
    for (int32_t i = 0; type && i < fileTypes->getCount(); i++) {
        if (type->isEqual(fileTypes->getObjectAtIndex(i)))
            return true;
    }
    return false;
}

// One walk of collectResourceFiles, with the bounds it has used up.
struct QFResourceCollection {
    QFList* fileTypes;
    int32_t foldersListed = 0;
    bool boundReached = false;

    bool mayList(int32_t depth)
    {
        // Both bounds are checked before listing, so depth 17 or the 4097th folder is refused. The
        // refusal is remembered so the caller can log it once.
        if (depth > kDeepestResourceFolder || foldersListed >= kMostResourceFolders) {
            boundReached = true;
            return false;
        }
        foldersListed++;
        return true;
    }

    void collect(QFFilePath* folder, QFList* languages, QFDictionary* files, int32_t depth)
    {
        if (!mayList(depth))
            return;
        QFList* entries = folder->getDirectoryContent();
        for (int32_t i = 0; entries && i < entries->getCount(); i++) {
            auto* entry = static_cast<QFFilePath*>(entries->getObjectAtIndex(i));
            if (entry->isDirectory()) {
                QFString* extension = entry->getFileExtension();
                // .lproj folders are skipped here and reached only through the language list
                // below, so a language not asked for is never collected.
                if (!extension || !extension->isEqual(QFSTR("lproj")))
                    collect(entry, languages, files, depth + 1);
            } else if (isOfTypes(entry, fileTypes)) {
                // Files are keyed by name without extension, so a later file of the same name, at
                // any depth, replaces an earlier one.
                if (QFString* name = entry->getLastPathComponentWithoutExtension())
                    files->setObjectForKey(entry, name);
            }
        }
        // Languages run from last to first, so the first listed language is written last and wins.
        // With ["de", "en"], a file in both de.lproj and en.lproj maps to the de one.
        for (int32_t i = languages ? languages->getCount() - 1 : -1; i >= 0; i--) {
            auto* language = dynamic_cast<QFString*>(languages->getObjectAtIndex(i));
            QFFilePath* localized = QFResourceLocation::getLocalizedFolder(folder, language);
            // Localized folders are walked with no languages and count against the same bounds;
            // .lproj folders inside them are skipped too.
            if (localized && localized->isDirectory())
                collect(localized, nullptr, files, depth + 1);
        }
    }
};

} // namespace

QFResourceLocation* QFResourceLocation::getModuleLocation()
{
    if (!gModuleLocation) {
        const std::string folder = QFPlatformGetModuleFolder();
        // Retained here, since createWithModuleFolder answers an autoreleased location.
        gModuleLocation = QFRetain(createWithModuleFolder(QFFilePath::createWithPosixPath(QFString::createWithCString(folder.c_str()))));
        QFTask::getCurrentTask()->addTerminationHandler(&releaseModuleLocation, nullptr);
    }
    return gModuleLocation;
}

QFResourceLocation* QFResourceLocation::createWithModuleFolder(QFFilePath* moduleFolder)
{
    QFResourceLocation* location = QFAutorelease(QFNew<QFResourceLocation>());
    QFAssign(location->_moduleFolder, moduleFolder);
    return location;
}

QFClassDescription* QFResourceLocation::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFResourceLocation", "QFObject", &QFMakeBare<QFResourceLocation> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFResourceLocation::releaseObjects()
{
    // The archive is closed before its reference is dropped.
    if (_archive)
        _archive->close();
    QFRelease(_archive);
    QFRelease(_moduleFolder);
    QFObject::releaseObjects();
}

QFFilePath* QFResourceLocation::getResourceDirectory()
{
    if (!_moduleFolder)
        return nullptr;
    QFFilePath* resources = _moduleFolder->getPathToFileWithName(QFSTR("Resources"));
    // A null path or an existing folder is answered directly. The archive is looked for only when
    // Resources is missing or is not a folder.
    if (!resources || resources->isDirectory())
        return resources;
    // The archive lies beside the module: inside the missing folder it could never be found.
    if (_archiveState == ArchiveState::notTried) {
        // Marked as tried before opening, so a missing or unreadable archive is looked for only
        // once per location.
        _archiveState = ArchiveState::none;
        QFFilePath* packet = _moduleFolder->getPathToFileWithName(QFSTR("Resources.rrr"));
        if (packet && packet->isFile()) {
            _archive = QFRetain(QFFileArchive::createWithFilePath(packet));
            if (_archive)
                _archiveState = ArchiveState::open;
            else
                QFLog("QFResourceLocation: the resource archive %s cannot be opened", packet->getPosixPath()->getCString());
        }
    }
    if (_archiveState == ArchiveState::open && _archive)
        return _archive->getRootPath();
    // Without an open archive, the Resources path is answered even though it is not a folder.
    return resources;
}

QFFilePath* QFResourceLocation::getLocalizedFolder(QFFilePath* resources, QFString* language)
{
    // Language names come from locale lists, which are outside data.
    const char* name = language ? language->getCString() : nullptr;
    // A name that is null, empty, or contains a slash, a backslash or ".." gives null, so a
    // language name cannot point outside the resources folder. For example, "en" gives en.lproj,
    // while "../x" gives null.
    if (!resources || !name || !*name || std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, ".."))
        return nullptr;
    return resources->getPathToFileWithName(QFString::createWithFormat("%@.lproj", language));
}

QFDictionary* QFResourceLocation::collectResourceFiles(QFList* types, QFFilePath* folder, QFList* languages)
{
    QFDictionary* files = QFAutorelease(QFNew<QFDictionary>());
    // Null types, or types that resolve to no list, answer an empty dictionary, never null.
    QFList* fileTypes = types ? QFFileType::getFileTypesForTypesOrExtensions(types) : nullptr;
    if (!folder || !fileTypes)
        return files;
    QFResourceCollection collection { fileTypes };
    collection.collect(folder, languages, files, 0);
    // One log line covers the whole walk, and whatever was collected before the bound is still
    // answered.
    if (collection.boundReached) {
        QFString* where = folder->getPosixPath();
        QFLog("QFResourceLocation: %s nests too deep or holds too many folders; the rest is not collected",
              where ? where->getCString() : "");
    }
    return files;
}
