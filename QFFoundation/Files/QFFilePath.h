#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>
#include <string>

class QFDate;
class QFDictionary;
class QFFile;
class QFFileType;
class QFList;
class QFString;

/**
 * A location on disk: every file name the system stores, shows or opens passes through it.
 * The path is kept as a POSIX string with "/" separators ("\" is read as "/" wherever a path
 * is made from text) and crosses to the system only at a system call, as UTF-8 made from the
 * full text, so names outside Windows-1252 reach the disk intact. Its archived form is a
 * dictionary with the single key "posixPath".
 *
 * The path remembers what it found on disk: once something exists at the path, isFile and
 * isDirectory keep their first answer until the path itself deletes or creates something
 * there; while nothing exists they ask again each time.
 *
 * The operations are virtual so that the paths inside a file archive can answer them too.
 *
 * Ownership: `create...` and the answers of operations are autoreleased. Thread: no lock;
 * one thread at a time per path. File-system failures are logged with the system's error
 * code and answered with false, 0 or null; nothing raises except the assertions
 * ("QFAssertionException") for a missing argument or a path without a string where the
 * operation needs one. A path longer than the system takes is refused like any other
 * failure, never cut.
 *
 *     QFFilePath* folder = QFFilePath::getApplicationDataDirectory();
 *     QFFilePath* bank = folder->getPathToFileWithNameAndType(QFSTR("Strings"), QFSTR("fenb"));
 *     if (!bank->isFile())
 *         bank->getDirectory()->createDirectoryPath();
 */
class QFFilePath : public QFObject {
public:
    /** A new path for the text; null for null. */
    static QFFilePath* createWithPosixPath(QFString* posixPath);
    /** The user's temporary folder, private to the user; its string ends with "/". */
    static QFFilePath* getTemporaryDirectory();
    /** The user's documents folder. */
    static QFFilePath* getHomeDirectory();
    static QFFilePath* getApplicationDataDirectory();
    /** The mount points of the volumes whose kind bit is in the mask (QFVolumeKind...; 0 for
     *  all; QFVolumeMaskSkipLeadingRemovable skips removable volumes before the first fixed one). */
    static QFList* getVolumePaths(uint32_t mask);
    /** The name without "/", "\" and ":"; the string itself when it holds none of them. */
    static QFString* removePathSeparators(QFString* name);
    /** Makes every missing folder of the text ("\" read as "/"). False when something on the
     *  way is a file, a folder cannot be made, or no enclosing folder exists at all. */
    static bool createDirectoriesForString(QFString* path);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** "Path to <last component>". */
    QFString* getObjectDescription() override;
    /** Another path of the same class with the same string; a path without one equals no other. */
    bool isEqual(QFObject* other) override;
    /** The string's hash, so that equal paths find each other in hashed containers. */
    uintptr_t getHash() override;
    /** By name: getPosixPath (the one announced by respondsToSelector), getFileExtension,
     *  getLastPathComponent, getLastPathComponentWithoutExtension, getFileType, getDirectory,
     *  getFilePathDictionary, getFileSize, isFile and setFilePathDictionary. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;

    /** Takes a copy of the text with "\" turned into "/". */
    virtual QFFilePath* initWithPosixPath(QFString* posixPath);
    /** The archived form: a dictionary whose "posixPath" gives the string when first asked for. */
    virtual void initWithFilePathDictionary(QFDictionary* dictionary);
    virtual void setFilePathDictionary(QFDictionary* dictionary);
    /** The archived form, made on the first call and kept until the string changes. */
    virtual QFDictionary* getFilePathDictionary();
    /** Null for a path that has no string. */
    virtual QFString* getPosixPath();
    /** The compact form other classes embed: a version (3) and the 8-bit string with its
     *  terminator as a byte block. */
    virtual void decodePathWithCoder(QFCoder* coder);
    virtual void encodePathWithCoder(QFCoder* coder);
    /** Positional coders: the archived form's dictionary (class version 1). */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Keyed coders: the string under "posixPath"; a path without one raises "QFCodingException". */
    void decodeValuesWithCoder(QFCoder* coder) override;
    void encodeValuesWithCoder(QFCoder* coder) override;
    /** Every path is archived as a "QFFilePath", a path on the disk when read back. */
    QFClassDescription* getClassDescriptionForCoding() override;

    /** The registered type of the extension, else a new "Unknown" type (QFFileType). */
    virtual QFFileType* getFileType();
    virtual QFString* getFileExtension();
    virtual QFString* getLastPathComponent();
    virtual QFString* getLastPathComponentWithoutExtension();
    /** Something other than a folder exists at the path. */
    virtual bool isFile();
    virtual bool isDirectory();
    /** The size of the file; 0 when it cannot be read, INT32_MAX for a file larger than that. */
    virtual int32_t getFileSize();
    /** The sum of the sizes of the files below the folder, INT32_MAX at most. Linked folders
     *  are not entered: what they hold lies elsewhere, maybe around this folder. */
    virtual int32_t getDirectorySize();
    /** The file's creation time (its last-write time where the file system records none) and
     *  its last-write time; null, logged, when the file cannot be opened or asked. */
    virtual QFDate* getCreationDate();
    virtual QFDate* getModificationDate();
    /** This file system keeps no creation time to set: logged, false. */
    virtual bool setCreationDate(QFDate* date);
    /** Sets the last-access and last-write times, making an empty file where there is none. */
    virtual bool setModificationDate(QFDate* date);
    /** This file system keeps no type codes: always the empty string. */
    virtual QFString* getPlatformTypeCode();
    /** This file system keeps no type codes: nothing is stored. */
    virtual void setPlatformTypeCode(QFString* typeCode);
    /** A new list of the paths in the folder, sorted (ASCII letters without case); null when the
     *  path is not a folder, empty when it cannot be listed. Names the path form cannot carry
     *  (not UTF-8, or holding "\") are logged and left out. */
    virtual QFList* getDirectoryContent();
    /** The enclosing folder, known to be a folder without asking the system; null for the root
     *  "/" and for a string without "/". */
    virtual QFFilePath* getDirectory();
    /** The outermost enclosing folder (the root for an absolute path); the path itself when it has none. */
    virtual QFFilePath* getTopDirectory();
    /** The string, "/", the name and ".type" unless the type is null or empty or the name
     *  already ends with it (ASCII letters without case); null for a path without a string. */
    virtual QFFilePath* getPathToFileWithNameAndType(QFString* name, QFString* type);
    /** The name appended as a component; null for a path without a string. */
    virtual QFFilePath* getPathToFileWithName(QFString* name);
    /** The text taken below this path ("/" first: on its own), with "." dropped and each ".."
     *  removing the piece before it; null when a ".." has nothing to remove. */
    virtual QFFilePath* getPathByResolvingRelativePath(QFString* relativePath);
    virtual bool deleteFile();
    /** Removes the folder, which must be empty. */
    virtual bool deleteDirectory();
    /** Deletes everything in the folder, the folder stays. Links inside are removed, never
     *  followed. */
    virtual bool deleteDirectoryContent();
    /** Makes the one folder; no log. */
    virtual bool createDirectory();
    /** Makes the folder and every missing folder around it. */
    virtual bool createDirectoryPath();
    /** Moves the file or folder into the desktop trash. */
    virtual bool moveToRecycler();
    /** The path of the name in this folder, the type's default extension appended unless the
     *  name already carries one of the type's extensions (ASCII letters without case). */
    virtual QFFilePath* getPathToFileWithNameForFileType(QFString* name, QFFileType* fileType);
    /** Moves into the target folder, or to the target, which must not exist; on success the
     *  path takes the new string. A target of another kind (inside an archive) gets a copy,
     *  then this file or folder is deleted and the path keeps its string. */
    virtual bool moveToPath(QFFilePath* target);
    /** Copies the file into the target folder, or over the target file, replacing it only once
     *  the copy is complete. Folders are not copied, except into a target of another kind
     *  (inside an archive), which gets the folder with everything in it. */
    virtual bool copyToPath(QFFilePath* target);
    /** The path of this path's name in the other path's folder when something exists there;
     *  null for a path whose last component is empty, "." or "..". */
    virtual QFFilePath* findFileNextTo(QFFilePath* other);
    /** The file in this folder whose name without extension is the name and whose extension is
     *  the type (ASCII letters without case; a name that already ends with ".type" counts
     *  without it); with no type, a file without extension. Null when there is none. */
    virtual QFFilePath* findFileWithNameAndType(QFString* name, QFString* type);
    /** A new list of the paths in this folder and the folders below it whose type equals the
     *  given one (QFObject::isEqual of the type); empty for a path that is no folder. */
    virtual QFList* findFilesOfType(QFFileType* fileType);
    /** The creators of QFFile for this path: null when the file cannot be opened. */
    virtual QFFile* createFileForReading();
    virtual QFFile* createFileForWriting();
    virtual QFFile* createFileForAppending();
    virtual int32_t getMaximumFileSize();
    /** The last component; "/" for the root. */
    virtual QFString* getDisplayName();
    /** The path names a place the system's file calls reach; paths inside an archive do not. */
    virtual bool isOnDisk();
    /** A new dictionary of the file's attributes (QFFilePath_Attributes.cpp: the hidden flag,
     *  owner, group and rights); empty when the file cannot be examined, null for a path
     *  without a string. */
    virtual QFDictionary* getFileAttributes();
    /** Applies the attributes of the dictionary; every key may be missing. True once all are
     *  applied; false, with the file unchanged, when one cannot be. */
    virtual bool setFileAttributes(QFDictionary* attributes);

    /** A name beside this path not yet taken by a file or folder when `mustBeFree` (else the
     *  first candidate): "N.E~", then "N.E~1" to "N.E~9999", each cut to `maximumLength`
     *  characters keeping its extension when that is above 0; null when all are taken. */
    QFFilePath* getUnusedBackupPath(int32_t maximumLength, bool mustBeFree);

protected:
    /** A path of this path's kind for the text: a disk path here, an archive path in an archive. */
    virtual QFFilePath* _createPathForPosixPath(QFString* posixPath);
    /** Copies by reading and writing through the paths' files, for targets of another kind:
     *  a file into a folder target or onto the target, a folder with its content into a
     *  folder target. */
    bool _copyAcross(QFFilePath* target);
    /** _copyAcross, then deletes this file or folder. */
    bool _moveAcross(QFFilePath* target);
    /** The name and type rule of findFileWithNameAndType for one entry's name. */
    static bool _isFileNameForNameAndType(QFString* fileName, QFString* name, QFString* type);

private:
    /** The string as the system's name; false (errno set) for a path without a string. */
    bool _getSystemName(std::string* name);
    /** A new path for a system name, or null when the framework's path form cannot carry the name. */
    static QFFilePath* _createWithSystemName(const std::string& name);
    void _setPosixPath(QFString* posixPath);
    void _resetCaches();
    QFFilePath* _getDestinationInFolder(QFFilePath* target);
    void _addDirectorySize(int64_t* sum);
    /** The path itself is a symbolic link. */
    bool _isLink();

    QFDictionary* _filePathDictionary = nullptr;
    QFString* _posixPath = nullptr;
    // -1 not known, 0 no, 1 yes.
    int8_t _directoryCache = -1;
    int8_t _fileCache = -1;
};
