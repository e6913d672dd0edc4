#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFFileArchive;
class QFFilePath;
class QFFileType;
class QFList;
class QFString;

/**
 * The instrument's record of one soundbank: a file archive of phrases ("Fennic Soundbank",
 * extension "fennic") with an "Info.plist" naming it ("identifier", "title", "color") and an
 * optional "agreement.txt". The record keeps the file's path and opens the archive on demand;
 * opening reads the Info.plist once, and a soundbank whose Info.plist is missing, unreadable or
 * lacks a value falls back to its path as identifier and its file name as title. A record
 * without identifier after an opening attempt cannot be loaded (the file is missing or no
 * archive).
 *
 * Keyed archives and key-value coding see "identifier", "sourceFilePosixPath" (both strings) and
 * "rootFilePath" (a QFFilePath); title, archive and colour come back from the file.
 *
 * A soundbank comes from anyone: Info.plist values of another type than a string count as
 * missing (the colour is kept as given), and the Info.plist and agreement text are read only up
 * to kMaximumTextFileSize bytes.
 *
 * Ownership: retains its values and the open archive. Thread: the user-interface thread.
 *
 *     KSSoundbank* bank = KSSoundbank::createWithFilePath(path); // null, the user told, when not loadable
 *     QFString* agreement = bank ? bank->getAgreementText() : nullptr;
 */
class KSSoundbank : public QFObject {
public:
    static constexpr int32_t kMaximumTextFileSize = 1 << 20;

    KSSoundbank();
    ~KSSoundbank() override;

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** "Fennic Soundbank", "org.fennic.soundbank", extension "fennic". Made once, kept. */
    static QFFileType* getFileType();
    /** A new autoreleased soundbank for the file, its archive opened; null for a null path or
     *  another extension than "fennic", and null after an alert ("The soundbank '%@' is not
     *  loadable !", or a log line where there is no application) when it cannot be loaded. */
    static KSSoundbank* createWithFilePath(QFFilePath* filePath);
    /** The soundbanks whose agreement the user accepted in this process; made on first use,
     *  let go when the framework shuts down. */
    static QFList* getAcceptedSoundbanks();

    QFString* getTitle() const { return _title; }
    void setTitle(QFString* title);
    QFString* getIdentifier() const { return _identifier; }
    /** Kept as an immutable copy. */
    void setIdentifier(QFString* identifier);
    QFString* getSourceFilePosixPath() const { return _sourceFilePosixPath; }
    /** Closes the open archive; the next getFileArchive opens the new file. */
    void setSourceFilePosixPath(QFString* posixPath);
    QFFilePath* getRootFilePath() const { return _rootFilePath; }
    void setRootFilePath(QFFilePath* rootFilePath);
    /** The "color" of the Info.plist, as given; null when none. */
    QFObject* getColor() const { return _color; }

    /** The archive, opened on first use (identifier, title and colour read then); null when the
     *  file is missing or no archive. */
    QFFileArchive* getFileArchive();
    /** The archive's "agreement.txt"; null without archive or agreement. */
    QFString* getAgreementText();
    /** "invalidTextColor" for "sourceFilePosixPath" when the flag is clear and the archive cannot
     *  be opened; null otherwise. */
    QFString* getTextColorNameForKey(QFString* key, bool flag) override;

private:
    /** Opens the archive at the path; false, with the archive dropped, when that raises. */
    bool _openArchive(QFFilePath* path);
    /** Identifier, title and colour from the archive's Info.plist. */
    void _readInfo(QFFilePath* path);

    QFString* _title = nullptr;
    QFString* _identifier = nullptr;
    QFString* _sourceFilePosixPath = nullptr;
    QFFilePath* _rootFilePath = nullptr;
    QFFileArchive* _fileArchive = nullptr;
    QFObject* _color = nullptr;
};
