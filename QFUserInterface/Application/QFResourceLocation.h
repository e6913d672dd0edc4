#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFDictionary;
class QFFileArchive;
class QFFilePath;
class QFList;
class QFString;

/**
 * Where a module's resources are: the folder "Resources" beside the module when it exists,
 * else the root of the resource archive "Resources.rrr" beside the module, else the (missing)
 * "Resources" path. The archive is looked for and opened at most once per location and stays
 * open; an archive that is refused (damaged, not an archive) leaves the location without one
 * for good, and the missing folder is answered.
 *
 * The class operations collect resource files by type from a folder tree, on disk or inside an
 * archive, with language folders ("<language>.lproj") taking precedence over plain files.
 * Folder trees are outside data: collecting goes no deeper than 16 folders and lists at most
 * 4096 folders, so a link that loops or an archive of endless nesting ends the walk (logged).
 *
 * Ownership: the module's location is made on first use and released by the current task's
 * termination handlers (hosts unload the library); it retains its folder and its archive.
 * User-interface thread only.
 *
 *     QFFilePath* resources = QFResourceLocation::getModuleLocation()->getResourceDirectory();
 *     QFDictionary* images = QFResourceLocation::collectResourceFiles(QFImageFileTypes(), resources, nullptr);
 */
class QFResourceLocation : public QFObject {
public:
    /** The location of the module that holds this code. */
    static QFResourceLocation* getModuleLocation();
    /** A new autoreleased location for a module in the folder. */
    static QFResourceLocation* createWithModuleFolder(QFFilePath* moduleFolder);
    /** The language's folder "<language>.lproj" in the resource folder (it need not exist); null
     *  for a null folder, a null or empty language and one with a path separator or "..". */
    static QFFilePath* getLocalizedFolder(QFFilePath* resources, QFString* language);
    /**
     * The files of the types (file types or extensions) in the folder and its sub-folders, by
     * name without extension: entries in listing order, sub-folders (not language folders) where
     * they stand, later ones replacing earlier ones of the same name. Then the language folders
     * of the languages (QFString elements, may be null), the last language first, each without
     * languages, so the first language's files win. A new autoreleased dictionary; empty
     * without a folder or types.
     */
    static QFDictionary* collectResourceFiles(QFList* types, QFFilePath* folder, QFList* languages);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    QFFilePath* getModuleFolder() { return _moduleFolder; }
    /** Null for a location without a module folder. */
    QFFilePath* getResourceDirectory();
    /** The open resource archive, or null. */
    QFFileArchive* getArchive() { return _archive; }

private:
    enum class ArchiveState : int32_t { notTried, none, open };

    QFFilePath* _moduleFolder = nullptr;
    ArchiveState _archiveState = ArchiveState::notTried;
    QFFileArchive* _archive = nullptr;
};
