#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFCoder;
class QFData;
class QFDictionary;
class QFFileArchive;
class QFFilePath;
class QFList;
class QFPasteboard;
class QFString;
class TRDetectSoundfileParameters;
class TRSourceWave;
class TRSourceWaveReference;

/**
 * The one place where source waves are opened, shared and closed: every sound file is open at
 * most once, and melodies, wave segments, the clipboard and the soundbanks all get the same
 * TRSourceWave for a path. A wave is read from the sound file's melody-definition (.trd) file
 * (TRSourceWavePool_DetectionFiles.cpp), which the pool also writes. The pool keeps the registry
 * of the file archives that hold soundbank audio, under the identifiers documents store, and
 * resolves the sound-file references of wave segments when a document is read: plain paths
 * that moved, archives that moved, and sound files the user must find or drop
 * (TRSourceWavePool_References.cpp).
 *
 * Paths inside a file archive (QFFileArchiveFilePath) are kept apart from plain paths, one
 * dictionary per registered archive, so the same text inside an archive and on disk names two
 * waves. Alerts and open panels appear only while the pool is interactive; their texts come
 * from the "SourceWave" table.
 *
 * Detection is not part of this build: a sound file without a valid definition file opens
 * nothing, with a log line.
 *
 * Ownership: getDefaultPool answers the pool of the process, kept for its life; it retains
 * the open waves, the registered archives and its lists. Thread: the user-interface thread.
 *
 *     TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
 *     TRSourceWave* wave = pool->openSourceWave(nullptr, nullptr, soundFilePath); // null: not opened
 *     ...
 *     pool->closeSourceWaveIfUnused(wave);
 */
class TRSourceWavePool : public QFObject {
public:
    static TRSourceWavePool* getDefaultPool();
    /** The name of the pool's change notification, posted when idle. */
    static QFString* getDidChangeNotificationName();
    /** While a document or melody is decoded: the path it was saved at and the path it is read
     *  from, which relocate the plain sound-file paths it refers to. Null clears them. */
    static void setDocumentRelocation(QFString* oldDocumentPath, QFString* currentDocumentPath);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    // Open waves.
    QFList* getOpenWaves() const { return _openWaves; }
    QFList* getClipboardWaves() const { return _clipboardWaves; }
    bool isInteractive() const { return _interactive; }
    void setInteractive(bool interactive) { _interactive = interactive; }
    QFList* getDroppedSoundFiles() const { return _droppedSoundFiles; }
    QFList* getDroppedArchives() const { return _droppedArchives; }
    /** The dictionary of the path's waves: its archive's for a path inside a registered file
     *  archive (made when missing), the plain paths' otherwise. */
    QFDictionary* getSourceWaveDictionaryForPath(QFFilePath* path);
    /** The open wave of the path, or null. */
    TRSourceWave* getOpenSourceWave(QFFilePath* path);
    /** The wave of the path: the open one, else read from its definition file. Without a valid
     *  file an interactive pool asks whether to detect the file; with custom parameters it asks
     *  once whether to use them. Null when nothing opens. */
    TRSourceWave* openSourceWave(TRDetectSoundfileParameters* parameters, QFString* fileArchiveIdentifier, QFFilePath* path);
    /** Enters a wave that was read or detected: in the open list and in the path's dictionary
     *  under the path and, when given, under the alias (the path it was saved under). */
    void addSourceWave(TRSourceWave* wave, QFFilePath* path, QFFilePath* alias);
    /** Closes the wave's sound file and drops every entry of it; nothing for a wave not open. */
    void closeSourceWave(TRSourceWave* wave);
    /** Closes the wave when it has no segments and the clipboard does not hold it. */
    void closeSourceWaveIfUnused(TRSourceWave* wave);
    /** The waves of the segments become the ones the clipboard holds; waves held before and
     *  no longer, without segments, are closed. */
    void holdSourceWavesOfSegments(QFList* waveSegments);
    bool holdsSourceWaveForClipboard(TRSourceWave* wave);

    // File archives.
    /** Enters the archive under the identifier (an immutable copy), with an empty dictionary of waves. */
    void registerFileArchive(QFFileArchive* archive, QFString* identifier);
    /** The archive registered under the identifier, else the first whose single identifier
     *  ends in the same last path component (logged as relocated); null when none. */
    QFFileArchive* findFileArchive(QFString* identifier);
    /** For an identifier that nothing is registered under and that ends in ".demo": the first
     *  archive whose single identifier is the identifier without ".demo"; else null. */
    QFFileArchive* findFileArchiveForDemoIdentifier(QFString* identifier);
    /** The single identifier of the archive; null when it is not registered or has several. */
    QFString* getFileArchiveIdentifier(QFFileArchive* archive);
    /** The identifier of the archive that holds the path; null for plain paths. */
    QFString* getFileArchiveIdentifierForPath(QFFilePath* path);

    // Melody-definition files (TRSourceWavePool_DetectionFiles.cpp).
    /** The sound file's path with ".trd" appended, inside the same registered archive for an
     *  archive path; null for a path without an enclosing folder. Autoreleased. */
    QFFilePath* getDetectionFilePath(QFFilePath* soundFilePath);
    bool isPlainFilePath(QFFilePath* path);
    /** The wave has an open sound file with a path whose definition file lies on disk. */
    bool isDetectionFileWritable(TRSourceWave* wave);
    /** Writes the wave's definition file: a temporary file beside it, renamed over it once
     *  complete. False, the old file untouched, when it cannot be written. */
    bool writeDetectionFile(TRSourceWave* wave);
    /** The wave the definition file holds for the sound file, verified and in the pool; null
     *  when it cannot be read. A newer file that the application refuses raises
     *  "TRUserCancelException". */
    TRSourceWave* readDetectionFile(QFFilePath* detectionFilePath, QFFilePath* soundFilePath);
    /** The detected and needs-checking flags of the sound file's definition: 0 when known
     *  (detected false and needs-checking true without a definition file), 1 when the sound
     *  file is missing or its wave could not be opened. */
    int32_t readDetectionInfo(QFFilePath* soundFilePath, bool* detected, bool* needsChecking);
    /** The MIDI file of the sound file's notes (autoreleased), and the time of MIDI position 0
     *  when asked; null when the wave does not open or has nothing to write. */
    QFData* createMidiFileData(QFFilePath* soundFilePath, double* originTime);
    /** Brings the definition file up to date: opens the wave, writes the file when it can, and
     *  closes the wave when unused. */
    bool rewriteDetectionFile(QFFilePath* soundFilePath);
    /** Opens (which detects) the sound file when its definition says it is not detected. */
    void detectIfUndetected(QFFilePath* soundFilePath, TRDetectSoundfileParameters* parameters);
    /** The readable sound file beside a definition file whose name is the definition's
     *  without its last extension; null when there is none. */
    QFFilePath* findSoundFileForDetectionFile(QFFilePath* detectionFilePath);

    // References of wave segments (TRSourceWavePool_References.cpp).
    /** The wave's POSIX path and archive identifier as two objects. */
    void encodeSourceWaveReference(TRSourceWave* wave, QFCoder* coder);
    /** Reads the reference that a wave segment of the coder's version wrote (autoreleased); null
     *  with the coder's error set when its path cannot be read. Its objects hold their values
     *  once the whole archive is read: resolve it then. */
    TRSourceWaveReference* decodeSourceWaveReference(QFCoder* coder);
    /** The wave the reference names. Null with the coder's error set when it cannot be resolved,
     *  or with `dropNotes` set when the user chose to drop the notes of a missing file. */
    TRSourceWave* resolveSourceWaveReference(TRSourceWaveReference* reference, QFCoder* coder, bool* dropNotes);

    // Pasteboard.
    void writeSoundFilePathToPasteboard(QFFilePath* path, QFPasteboard* pasteboard);
    /** Autoreleased; null when the pasteboard holds no path. */
    QFFilePath* readSoundFilePathFromPasteboard(QFPasteboard* pasteboard);

private:
    /** The path's archive when it lies inside a registered one; null otherwise. */
    QFFileArchive* _getRegisteredArchiveForPath(QFFilePath* path);
    /** Closes and forgets the waves added to the open list since `count`: a read that failed
     *  must not leave what it opened. */
    void _closeWavesAddedSince(int32_t count);
    /** Asks the alert of the "SourceWave" table; -1 while not interactive. */
    int32_t _ask(const char* title, QFString* text, const char* first, const char* second, const char* third);

    // References.
    TRSourceWave* _resolveOldReference(TRSourceWaveReference* reference, QFCoder* coder);
    TRSourceWave* _decodeArchiveReference(QFCoder* coder, QFString* posixPath, QFString* identifier, bool* dropNotes);
    TRSourceWave* _decodePlainReference(QFCoder* coder, QFString* posixPath, bool* dropNotes);
    QFString* _relocateForDocument(QFString* posixPath);
    /** A file for the missing path found by the folder rules and the relocation prefixes; null when none. */
    QFFilePath* _searchMissingFile(QFString* missingPath);
    void _setRelocationPrefixes(QFString* chosenPath, QFString* missingPath);
    /** Answers the coder's error: the text, also added to the user info's "MissingFiles" list, and
     *  the user-info flag that the user cancelled. */
    void _failMissing(QFCoder* coder, QFString* text, bool userCanceled);
    void _addToUserInfoList(QFCoder* coder, const char* key, QFObject* object);

    QFList* _openWaves = nullptr;
    QFList* _clipboardWaves = nullptr;
    QFDictionary* _wavesByPath = nullptr;
    QFDictionary* _archivesByIdentifier = nullptr;
    QFDictionary* _wavesByArchive = nullptr;
    bool _interactive = true;
    QFList* _droppedSoundFiles = nullptr;
    QFList* _droppedArchives = nullptr;
    QFDictionary* _pathSubstitutions = nullptr;
    QFString* _oldRelocationPrefix = nullptr;
    QFString* _newRelocationPrefix = nullptr;
};
