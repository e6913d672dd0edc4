#pragma once

#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFData;
class QFFilePath;
class QFString;

/** What the swap file does for data buffers. `swapIn` reads a swapped-out buffer's bytes back
 *  into its handle and calls disableSwapping; `forget` drops a buffer that is going away. */
struct QFDataSwapHooks {
    void (*swapIn)(QFData* data);
    void (*forget)(QFData* data);
};

/**
 * The framework's byte buffer: file contents, archives, compressed blocks, Base64 payloads
 * and downloaded bodies. The bytes live in a movable memory handle with a lock count; a
 * caller keeps the buffer locked while it holds a pointer into the bytes, because an unlocked
 * buffer may be swapped out by the swap file, which shrinks its block and reads the bytes back
 * on the next lock. The length is the handle's size; a buffer has no handle until its first
 * non-zero length.
 *
 * Ownership: `create...` answers autoreleased buffers. Thread: no lock of its own; one thread
 * at a time per buffer. Resizing a locked buffer is the fatal error "QFData: Cannot change
 * size while beeing locked." and changes nothing; null or negative arguments raise
 * "QFAssertionException" and change nothing. Files are named by their QFFilePath, URLs by
 * their text; file and URL failures are logged with the system's error code and answered with
 * null or false.
 *
 *     QFData* data = QFData::createWithBase64String(QFSTR("AAEC")); // autoreleased, 3 bytes
 *     data->lockBytes();
 *     const auto* bytes = static_cast<const uint8_t*>(data->bytes());
 *     data->unlockBytes();
 */
class QFData : public QFObject {
public:
    static QFData* createWithBytes(const void* bytes, int32_t byteSize);
    /** That many zero bytes. */
    static QFData* createWithLength(int32_t byteSize);
    static QFData* createWithData(QFData* data);
    /** The whole file at the path; null for a null path or a failed read. */
    static QFData* createWithContentsOfFile(QFFilePath* filePath);
    /** The bytes the Base64 text decodes to; decoding stops at the first character outside the
     *  Base64 alphabet, so only the text before it counts. */
    static QFData* createWithBase64String(QFString* string);
    /** The body fetched from the URL (http, https, ftp or file) with the agent name; null when
     *  the URL cannot be fetched, the transfer breaks off or no byte arrives. */
    static QFData* createWithContentsOfURL(QFString* url, QFString* agentName);
    /** Installed once by the swap file. */
    static void setSwapHooks(QFDataSwapHooks hooks);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    bool isMutable() override;
    /** The byte-swapping kind, then the bytes (their elements big-endian for a kind other
     *  than 0), one form for every coder. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** New bytes are not cleared. A length of 0 gives the handle back (the buffer is empty again);
     *  a negative length is an assertion failure. */
    virtual void setLength(int32_t length);
    virtual void makeImmutable();

    /** The true length also while the bytes are swapped out: they are read back first. */
    int32_t getLength();
    /** The block; valid only while the buffer is locked. Without a handle: logged, null. */
    void* bytes();
    /** Reads a swapped-out buffer back first. */
    void lockBytes();
    /** An unlock without a lock is an assertion failure. */
    void unlockBytes();
    /** A length of 0 does nothing (the old content stays). The bytes may lie inside the buffer. */
    void setBytes(const void* bytes, int32_t byteSize);
    /** The bytes may lie inside the buffer. */
    void appendBytes(const void* someBytes, int32_t length);
    void appendData(QFData* data);
    /** Replaces the content with the whole file; this buffer, or null (content unchanged) for a
     *  null path, a file that cannot be opened or read, or one too large for a buffer. */
    QFData* readFromFile(QFFilePath* filePath);
    /** Atomically: a temporary file beside the target is written, flushed to the device and
     *  renamed over the target, so the target keeps its old content when anything fails.
     *  Otherwise the file is written in place. True once every byte is written. */
    bool writeToFileAtomically(QFFilePath* filePath, bool atomically);
    bool writeToFile(QFFilePath* filePath);
    /** A new string with the bytes in Base64: standard alphabet, "=" padding, no line breaks. */
    QFString* getBase64String();
    /** How the bytes are ordered when archived: 0, as they are, or a QFSwapKind, whose
     *  elements are stored big-endian. */
    void setByteSwapElementSize(int32_t kind);
    QFMemoryHandle* getMemoryHandle();
    /** Marks the bytes as written out by the swap file. */
    void enableSwapping();
    /** Marks the bytes as read back by the swap file. */
    void disableSwapping();

private:
    void _swapIn();
    /** readFromFile for a place the system's file calls cannot reach (inside an archive): read
     *  through the file the path opens. */
    QFData* _readFromFileOfPath(QFFilePath* filePath);
    /** setLength, answering whether the length is now `length`. */
    bool _resize(int32_t length);

    QFMemoryHandle* _memoryHandle = nullptr;
    int32_t _byteSwapElementKind = 0;
    bool _swappedOut = false;
    bool _swappingIn = false;
    bool _mutable = true;
};
