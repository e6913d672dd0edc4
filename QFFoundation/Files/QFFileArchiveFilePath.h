#pragma once

#include "QFFoundation/Files/QFFilePath.h"

#include <cstdint>
#include <type_traits>

class QFData;
class QFFileArchive;

/**
 * A place inside a QFFileArchive, answering every operation of QFFilePath from the archive's
 * entry table, so code that loads files works alike on loose files and on archive content.
 *
 * A path names an entry (resolved) or only a text (unresolved: nothing exists there now).
 * Every operation looks again first, so an entry made later, by this path's own file or by
 * another path, is found; a path whose entry was deleted or moved elsewhere by another path
 * finds it again by its text or becomes unresolved. Files written through
 * createFileForWriting or createFileForAppending are stored when they are closed; in a
 * read-only archive they are refused when made ("Archive is readonly"), like every other write.
 * Names are compared exactly; extensions without regard to ASCII case.
 *
 * Ownership: made by the archive (getRootPath, getFilePathForPosixPath) and by other paths,
 * all autoreleased; a path retains its archive. Thread: every operation holds the archive's
 * lock. While the archive is closed the queries answer false, 0 or null. The archive's
 * exceptions pass out of createFileForReading and createFileForAppending.
 *
 *     QFFilePath* path = archive->getFilePathForPosixPath(QFSTR("/Images/logo.qbf"));
 *     QFFile* file = path->createFileForWriting(); // null in a read-only archive
 *     file->writeData(bytes);
 *     file->close(); // stored now: path->isFile() answers true
 */
class QFFileArchiveFilePath : public QFFilePath {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** Resolved paths: the same entry of the same archive; otherwise the same text in the same archive. */
    bool isEqual(QFObject* other) override;
    uintptr_t getHash() override;

    QFFileArchive* getFileArchive();

    /** Archive paths are made by their archive: logs and answers null. */
    QFFilePath* initWithPosixPath(QFString* posixPath) override;
    /** Archive paths have no archived form: logs. */
    void initWithFilePathDictionary(QFDictionary* dictionary) override;
    /** Archive paths have no archived form: logs and answers null. */
    QFDictionary* getFilePathDictionary() override;
    /** Resolved: the entry's names from the root ("/" for the root); unresolved: the text. */
    QFString* getPosixPath() override;
    bool isFile() override;
    /** The root and folders. */
    bool isDirectory() override;
    int32_t getFileSize() override;
    int32_t getDirectorySize() override;
    /** The entries in the folder, in the archive's order; empty for an unresolved path. */
    QFList* getDirectoryContent() override;
    /** Null for the root. */
    QFFilePath* getDirectory() override;
    /** The root. */
    QFFilePath* getTopDirectory() override;
    /** Null unless this path is a folder. */
    QFFilePath* getPathToFileWithNameAndType(QFString* name, QFString* type) override;
    QFFilePath* getPathToFileWithName(QFString* name) override;
    /** A file: freed, and the path keeps its text unresolved. Unresolved: true. */
    bool deleteFile() override;
    /** The folder and everything in it; the path keeps its text unresolved. */
    bool deleteDirectory() override;
    bool deleteDirectoryContent() override;
    /** Makes every missing folder of the text. */
    bool createDirectory() override;
    bool createDirectoryPath() override;
    /** Archives have no recycle bin: false. */
    bool moveToRecycler() override;
    /** Copies, then deletes this one; the path then names the target when that lies in the same
     *  archive, and keeps its own text otherwise. */
    bool moveToPath(QFFilePath* target) override;
    bool copyToPath(QFFilePath* target) override;
    QFFilePath* findFileNextTo(QFFilePath* other) override;
    QFFilePath* findFileWithNameAndType(QFString* name, QFString* type) override;
    /** Only this folder's own entries, not those below. */
    QFList* findFilesOfType(QFFileType* fileType) override;
    /** Reads in place in a read-only archive without a delegate; otherwise a copy of the data. */
    QFFile* createFileForReading() override;
    QFFile* createFileForWriting() override;
    QFFile* createFileForAppending() override;
    int32_t getMaximumFileSize() override;
    bool isOnDisk() override;
    /** The entry's stored time; null for the root and for unresolved paths. */
    QFDate* getModificationDate() override;
    /** Entries keep one time: the modification date. */
    QFDate* getCreationDate() override;
    /** Entries carry no owner, group or rights: null. */
    QFDictionary* getFileAttributes() override;
    /** False: nothing to apply them to. */
    bool setFileAttributes(QFDictionary* attributes) override;

protected:
    QFFilePath* _createPathForPosixPath(QFString* posixPath) override;

private:
    friend class QFFileArchive;
    friend class QFFileArchiveFile;

    static QFFileArchiveFilePath* _createWithEntry(QFFileArchive* fileArchive, uint32_t number);
    static QFFileArchiveFilePath* _createWithPosixPath(QFFileArchive* fileArchive, QFString* posixPath);
    enum class Access { reading, writing };

    /** Looks again where needed; true when the path names an entry. The lock must be held. */
    bool _resolveAgain();
    bool _isArchiveOpen();
    /** Runs the operation under the archive's lock while the archive is open and, for writing,
     *  accepts writes (a read-only archive logs); otherwise answers `refused`. */
    template <class Operation>
    std::invoke_result_t<Operation> _whileOpen(Access access, std::type_identity_t<std::invoke_result_t<Operation>> refused,
                                               Operation operation);
    /** As _whileOpen, and only while the path names an entry. */
    template <class Operation>
    std::invoke_result_t<Operation> _whileResolved(Access access,
                                                   std::type_identity_t<std::invoke_result_t<Operation>> refused,
                                                   Operation operation);
    /** Removes the entry with the archive's operation; the path keeps its text unresolved. */
    bool _deleteEntry(bool (QFFileArchive::*remove)(uint32_t number));
    void _resolveTo(uint32_t number);
    void _becomeUnresolved(QFString* posixPath);
    /** Logs and answers true for a read-only archive. */
    bool _refusesWriting();
    /** A memory file that stores its bytes here when closed; null where no file can be written. */
    QFFile* _createFileForStoring(bool appending);
    /** Stores the bytes as this path's file; false when the archive refused them. */
    bool _storeData(QFData* data);

    QFFileArchive* _fileArchive = nullptr;
    uint32_t _entryNumber = 0;
    QFString* _posixPath = nullptr;         // the text while unresolved
    QFString* _resolvedPosixPath = nullptr; // the entry's text when it was last found
    uint64_t _tableVersion = 0;
};
