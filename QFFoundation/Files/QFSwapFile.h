#pragma once

#include "QFFoundation/Files/QFFile.h"

#include <cstdint>

class QFData;
class QFFilePath;
class QFStorage;
class QFString;

/**
 * A page-out store for large data buffers. A registered buffer that nobody has locked can be
 * written to the swap file and its memory shrunk to a stub; when the buffer is locked again (or
 * asked for its length) it reads its bytes back by itself. Buffers take the first gap of the
 * file that holds them, else go to its end; a gap opens when a buffer is read back, and the
 * file is never compacted. A buffer that goes away is forgotten.
 *
 * The file holds no header: plain regions at the offsets the swap file keeps. It is made anew,
 * exclusively, without following a link and with mode 0600, in the user's private temporary
 * folder ("Dorvell VM.DRVM" for the default swap file), since it holds what the buffers held;
 * and its name is removed as soon as it is open. It is used through its descriptor alone, so
 * no copy of the buffers stays behind once the swap file is released or the process ends,
 * however it ends. getFilePath answers where it was made.
 *
 * Ownership: buffers are registered, not retained; a released swap file reads every buffer it
 * holds back first. Thread: one process-wide lock guards the registries, so a buffer may go
 * away on any thread; swapping itself runs at idle time on the thread that owns the buffers.
 * Inconsistencies (unregistered or locked buffers, an unreadable region) are fatal errors; a
 * buffer whose bytes cannot be written stays in memory, so nothing is lost.
 *
 *     QFSwapFile* swap = QFSwapFile::getDefaultSwapFile();
 *     swap->registerData(samples);
 *     swap->swapOutData(samples);   // samples' memory is now a stub
 *     samples->lockBytes();         // read back
 */
class QFSwapFile : public QFFile {
public:
    /** The process-wide swap file, made on first use and never released; without a temporary
     *  folder, the fatal error "Cannot create swap file." and null. */
    static QFSwapFile* getDefaultSwapFile();
    /** "Dorvell VM.DRVM" in the temporary folder; null without one. */
    static QFFilePath* getDefaultSwapFilePath();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** Makes the file anew in the user's temporary folder under the name (one path component),
     *  keeps it open for reading and writing and removes the name; false when it cannot be made. */
    bool openEmptyFileNamed(QFString* name);

    /** Lets the buffer take part in swapping; answers its index. */
    int32_t registerData(QFData* data);
    /** Forgets the buffer, reading its bytes back first when they are in the file; answers the
     *  index it had, or -1. */
    int32_t unregisterData(QFData* data);
    /** Writes the buffer's bytes to the file and shrinks its memory; nothing for a buffer whose
     *  bytes are in the file already or that has none. */
    void swapOutData(QFData* data);
    /** Reads the buffer's bytes back; its region becomes free. */
    void swapInData(QFData* data);
    /** swapInData, logged. What a locked buffer runs. */
    void swapIn(QFData* data);
    /** The idle pass: from a process-wide cursor, visits registered buffers and writes out those
     *  neither locked nor empty, while swapping is needed (QFSwappingIsNeeded); logs a summary
     *  when it wrote something. */
    void swapOut();
    /** The bytes of buffers now in the file. */
    int64_t getSwappedByteCount();

private:
    struct Record;
    Record* _findRecord(QFData* data, int32_t* index);
    /** The first gap of at least `length` bytes, else the end; -1 past what the file can address. */
    int64_t _findPlace(int32_t length);
    void _forget(QFData* data);
    static int32_t _compareOffsets(void* first, void* second, void* context);
    static void _swapInHook(QFData* data);
    static void _forgetHook(QFData* data);

    QFStorage* _registry = nullptr;      // Record*, owned
    QFStorage* _placedRegions = nullptr; // Record* of the registry whose bytes are in the file
    bool _sorted = true;
    int64_t _swappedBytes = 0;
};

/** Whether memory is short enough to swap: the memory-low test of the autorelease pools. */
bool QFSwappingIsNeeded();
