/*
 * Implements the byte buffer around a movable memory handle. The creators build an autoreleased
 * buffer and fill it through setLength, lockBytes and memcpy. Mutators first bring swapped-out
 * bytes back through the installed swap hook, so that lengths and resizes see the real block, and
 * they keep the handle locked while they copy. File reads gather the content in a separate block
 * before the buffer changes; writes go in place or through a replacement file. Base64 uses APR's
 * codec, and a URL body arrives in pieces that appendPiece gathers into one buffer.
 */
#include "QFFoundation/Values/QFData.h"

#include "Platform/Files/QFPlatformFile.h"
#include "Platform/Files/QFPlatformFileReplacement.h"
#include "Platform/Network/QFPlatformURLLoader.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"

#include <apr_base64.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Atomic, so that setSwapHooks on one thread and the loads in _swapIn and releaseObjects on others
// do not race on the pointers; while they are null, swapping in and forgetting do nothing.
std::atomic<void (*)(QFData*)> gSwapIn { nullptr };
std::atomic<void (*)(QFData*)> gForget { nullptr };

// The longest buffer whose Base64 text, with its terminator, still has a 32-bit length.
constexpr int32_t kLargestBase64Input = (INT32_MAX - 1) / 4 * 3;
// The longest text whose decoder bound is computed without overflow.
constexpr size_t kLargestBase64Text = INT32_MAX - 4;

// The offset of the bytes in the handle's block, or -1 when they lie elsewhere.
int64_t offsetInBlock(QFMemoryHandle* handle, const void* bytes)
{
    if (!handle)
        return -1;
    auto address = reinterpret_cast<uintptr_t>(bytes);
    auto block = reinterpret_cast<uintptr_t>(handle->block);
    // Example: a block at address 1000 of size 16 gives 4 for address 1004, and -1 for 1016, one
    // past the end.
    if (address < block || address >= block + static_cast<uintptr_t>(handle->size))
        return -1;
    return static_cast<int64_t>(address - block);
}

void logOpenFailure(const std::string& name, int error)
{
    QFLog("Could not open file '%s' (Lasterror %d)", name.c_str(), error);
}

void logWriteFailure(int error)
{
    QFLog("WriteFile failed (Lasterror %d)", error);
}

struct URLBody {
    QFData* data = nullptr;
};

// Called once per received piece; false answers that the piece cannot be stored. The first piece
// creates the buffer, so when no byte arrives body.data stays null.
bool appendPiece(const void* bytes, size_t length, void* context)
{
    auto* body = static_cast<URLBody*>(context);
    int32_t have = body->data ? body->data->getLength() : 0;
    // Example: with have = INT32_MAX - 10, a piece of 11 bytes would push the length past
    // INT32_MAX and is refused.
    if (length > static_cast<size_t>(INT32_MAX - have))
        return false; // more than a buffer holds
    auto count = static_cast<int32_t>(length);
    if (!body->data)
        body->data = QFData::createWithBytes(bytes, count);
    else
        body->data->appendBytes(bytes, count);
    return true;
}

} // namespace

QFData* QFData::createWithBytes(const void* bytes, int32_t byteSize)
{
    QFAssertOr(byteSize >= 0, return nullptr);
    // A null pointer is accepted only together with a size of 0.
    if (byteSize > 0)
        QFAssertOr(bytes, return nullptr);
    QFData* data = QFAutorelease(QFNew<QFData>());
    data->setLength(byteSize);
    data->lockBytes();
    // For a size of 0 no handle exists, bytes() answers null and nothing is copied.
    if (void* block = data->bytes())
        std::memcpy(block, bytes, static_cast<size_t>(byteSize));
    data->unlockBytes();
    return data;
}

QFData* QFData::createWithLength(int32_t byteSize)
{
    QFAssertOr(byteSize >= 0, return nullptr);
    QFData* data = QFAutorelease(QFNew<QFData>());
    data->setLength(byteSize);
    data->lockBytes();
    if (void* block = data->bytes())
        std::memset(block, 0, static_cast<size_t>(byteSize));
    data->unlockBytes();
    return data;
}

QFData* QFData::createWithData(QFData* data)
{
    QFData* copy = QFAutorelease(QFNew<QFData>());
    // A null source fails appendData's assertion, which leaves the copy empty.
    copy->appendData(data);
    return copy;
}

QFData* QFData::createWithContentsOfFile(QFFilePath* filePath)
{
    if (!filePath)
        return nullptr;
    QFData* data = QFAutorelease(QFNew<QFData>());
    // readFromFile answers null on failure, and the autoreleased buffer is then left to its pool.
    return data->readFromFile(filePath);
}

QFData* QFData::createWithBase64String(QFString* string)
{
    QFAssertOr(string, return nullptr);
    const char* text = string->getCString();
    // Keeps the decoder's length bound clear of overflow.
    QFAssertOr(std::strlen(text) <= kLargestBase64Text, return nullptr);
    int32_t bound = apr_base64_decode_len(text);
    // At least one byte, so that plain.data() is a real pointer even when the bound is 0.
    std::vector<unsigned char> plain(bound > 0 ? static_cast<size_t>(bound) : 1);
    int32_t count = apr_base64_decode_binary(plain.data(), text);
    // The decoder writes at most its bound; a count beyond it would read past the bytes.
    QFAssertOr(count >= 0 && static_cast<size_t>(count) <= plain.size(), return nullptr);
    return createWithBytes(plain.data(), count);
}

QFData* QFData::createWithContentsOfURL(QFString* url, QFString* agentName)
{
    if (!url)
        return nullptr;
    std::string urlText, agent;
    QFGetSystemName(url, &urlText);
    // Without an agent name the loader gets an empty string.
    if (agentName)
        QFGetSystemName(agentName, &agent);
    URLBody body;
    int32_t error = 0;
    switch (QFPlatformLoadURL(urlText.c_str(), agent.c_str(), &appendPiece, &body, &error)) {
    case QFPlatformURLResult::loaded:
        // Null when the transfer succeeded but no piece arrived.
        return body.data;
    case QFPlatformURLResult::sessionFailed:
        QFLog("InternetOpen fails (LastError %d)", error);
        return nullptr;
    case QFPlatformURLResult::requestFailed:
        QFLog("InternetOpenUrl fails (LastError %d) for %s", error, urlText.c_str());
        return nullptr;
    }
    // Reached only for a result value that the switch does not list.
    return nullptr;
}

void QFData::setSwapHooks(QFDataSwapHooks hooks)
{
    gSwapIn.store(hooks.swapIn);
    gForget.store(hooks.forget);
}

QFClassDescription* QFData::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFData", "QFObject", &QFMakeBare<QFData> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFData::releaseObjects()
{
    // The swap file drops its record of this buffer before the handle is freed.
    if (auto forget = gForget.load())
        forget(this);
    if (_memoryHandle) {
        QFMemoryFree(_memoryHandle);
        _memoryHandle = nullptr;
    }
    QFObject::releaseObjects();
}

bool QFData::isMutable()
{
    return _mutable;
}

void QFData::_swapIn()
{
    // The swap file may ask the buffer about itself while it reads the bytes back.
    if (!_swappedOut || _swappingIn)
        return;
    if (auto swapIn = gSwapIn.load()) {
        _swappingIn = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; } // also when the swap file raises
        } done { _swappingIn };
        swapIn(this);
    }
}

void QFData::setLength(int32_t length)
{
    QFAssertOr(length >= 0, return);
    if (!_memoryHandle) {
        // The first non-zero length allocates the handle; a length of 0 on an empty buffer keeps
        // it handle-less.
        if (length != 0)
            _memoryHandle = QFAllocateMemoryWithSize(length);
        return;
    }
    // Callers detect this refusal through _resize, which compares the length afterwards.
    if (QFMemoryIsLocked(_memoryHandle)) {
        QFFatalError("QFData: Cannot change size while beeing locked.");
        return;
    }
    // A resize keeps the content, so the bytes must be home first.
    _swapIn();
    if (length == 0) {
        QFMemoryFree(_memoryHandle);
        _memoryHandle = nullptr;
        return;
    }
    QFMemorySetSize(_memoryHandle, length);
}

void QFData::makeImmutable()
{
    _mutable = false;
}

bool QFData::_resize(int32_t length)
{
    setLength(length);
    // Example: on a locked 8-byte buffer, _resize(16) leaves the length at 8 and answers false.
    return getLength() == length;
}

int32_t QFData::getLength()
{
    // A swapped-out block is only a stub: its size is not the length.
    _swapIn();
    return _memoryHandle ? _memoryHandle->size : 0;
}

void* QFData::bytes()
{
    if (!_memoryHandle) {
        QFLog("QFData::bytes(). Data object doesn't have alloced memory yet.");
        return nullptr;
    }
    return _memoryHandle->block;
}

void QFData::lockBytes()
{
    if (!_memoryHandle)
        return;
    // Swapping in happens before the lock, because a locked block must hold the real bytes.
    _swapIn();
    QFMemoryLock(_memoryHandle);
}

void QFData::unlockBytes()
{
    if (!_memoryHandle)
        return;
    // An unbalanced unlock would let the swap file move bytes that someone still points at.
    QFAssertOr(QFMemoryIsLocked(_memoryHandle), return);
    QFMemoryUnlock(_memoryHandle);
}

void QFData::setBytes(const void* bytes, int32_t byteSize)
{
    QFAssertOr(byteSize >= 0, return);
    if (byteSize == 0)
        return;
    QFAssertOr(bytes, return);
    _swapIn();
    // Bytes of this buffer would move or shrink away under the resize: copy them first.
    std::vector<char> own;
    // When the source lies inside this buffer, it is first copied into own, because the resize may
    // move or shrink the block under it.
    if (offsetInBlock(_memoryHandle, bytes) >= 0) {
        own.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + byteSize);
        bytes = own.data();
    }
    if (!_resize(byteSize))
        return;
    lockBytes();
    std::memcpy(_memoryHandle->block, bytes, static_cast<size_t>(byteSize));
    unlockBytes();
}

void QFData::appendBytes(const void* someBytes, int32_t length)
{
    QFAssertOr(someBytes, return);
    QFAssertOr(length >= 0, return);
    _swapIn();
    int32_t oldLength = getLength();
    // Example: with oldLength = INT32_MAX - 2, appending 3 bytes is refused before any change.
    QFAssertOr(length <= INT32_MAX - oldLength, return);
    if (length == 0)
        return;
    // Bytes of this buffer keep their offset when the block grows, not their address.
    int64_t offset = offsetInBlock(_memoryHandle, someBytes);
    if (!_resize(oldLength + length))
        return;
    lockBytes();
    char* block = static_cast<char*>(_memoryHandle->block);
    const void* source = offset >= 0 ? block + offset : someBytes;
    std::memcpy(block + oldLength, source, static_cast<size_t>(length));
    unlockBytes();
}

void QFData::appendData(QFData* data)
{
    QFAssertOr(data, return);
    // Locking brings the other's bytes home, so its length is the true one.
    data->lockBytes();
    int32_t otherLength = data->getLength();
    data->unlockBytes();
    _swapIn();
    int32_t oldLength = getLength();
    QFAssertOr(otherLength <= INT32_MAX - oldLength, return);
    if (otherLength == 0 || !_resize(oldLength + otherLength))
        return;
    data->lockBytes();
    lockBytes();
    // Appending a buffer to itself also works: the source is read from the resized block, and the
    // ranges [0, old) and [old, 2 × old) do not overlap.
    std::memcpy(static_cast<char*>(_memoryHandle->block) + oldLength, data->_memoryHandle->block, static_cast<size_t>(otherLength));
    unlockBytes();
    data->unlockBytes();
}

QFData* QFData::readFromFile(QFFilePath* filePath)
{
    std::string name;
    if (!filePath)
        return nullptr;
    if (!filePath->isOnDisk())
        return _readFromFileOfPath(filePath);
    if (!QFGetSystemName(filePath->getPosixPath(), &name)) {
        logOpenFailure(name, errno);
        return nullptr;
    }
    QFPlatformFileHandle file = QFPlatformOpenFile(name.c_str(), QFFileModeReading | QFFileModeNotInherited);
    if (file == QFPlatformInvalidFileHandle) {
        logOpenFailure(name, errno);
        return nullptr;
    }
    // Read into a block of its own, so a failed read leaves the content as it was.
    int64_t size = 0;
    bool ok = QFPlatformGetFileSize(file, &size);
    // A size above INT32_MAX cannot become a buffer length, so it fails with EFBIG.
    if (ok && size > INT32_MAX) {
        errno = EFBIG;
        ok = false;
    }
    std::vector<char> content;
    if (ok) {
        content.resize(static_cast<size_t>(size));
        size_t done = 0;
        ok = QFPlatformReadFile(file, content.data(), content.size(), &done);
        if (ok && done != content.size()) {
            errno = EIO; // the file shrank while it was read
            ok = false;
        }
    }
    // Saved before closing, since the close may overwrite errno.
    int error = errno;
    QFPlatformCloseFile(file);
    if (!ok) {
        QFLog("ReadFile failed (Lasterror %d)", error);
        return nullptr;
    }
    auto length = static_cast<int32_t>(content.size());
    // The buffer changes only after a full read, so every earlier failure leaves its content as it
    // was.
    if (!_resize(length))
        return nullptr;
    if (length > 0) {
        lockBytes();
        std::memcpy(_memoryHandle->block, content.data(), content.size());
        unlockBytes();
    }
    return this;
}

QFData* QFData::_readFromFileOfPath(QFFilePath* filePath)
{
    QFFile* file = filePath->createFileForReading();
    QFData* content = file ? file->readDataToEnd() : nullptr;
    // The file is closed even when reading it failed.
    if (file)
        file->close();
    if (!content)
        return nullptr;
    int32_t length = content->getLength();
    if (!_resize(length))
        return nullptr;
    if (length > 0) {
        lockBytes();
        content->lockBytes();
        std::memcpy(_memoryHandle->block, content->bytes(), static_cast<size_t>(length));
        content->unlockBytes();
        unlockBytes();
    }
    return this;
}

bool QFData::writeToFileAtomically(QFFilePath* filePath, bool atomically)
{
    QFAssertOr(filePath != 0, return false);
    if (!filePath->isOnDisk()) {
        // Written through the file its path opens, which stores the bytes whole when closed; a
        // file written only in part is dropped, not closed.
        QFFile* file = filePath->createFileForWriting();
        return file && file->writeData(this) && file->close();
    }
    std::string name;
    if (!QFGetSystemName(filePath->getPosixPath(), &name)) {
        logOpenFailure(name, errno);
        return false;
    }
    int32_t length = getLength();
    // Writes the whole content in one call; errno is kept across unlockBytes, so the caller logs
    // the write's own error. An empty buffer writes nothing and succeeds.
    auto writeAll = [&](QFPlatformFileHandle file) {
        if (length == 0)
            return true;
        size_t done = 0;
        lockBytes();
        bool written = QFPlatformWriteFile(file, _memoryHandle->block, static_cast<size_t>(length), &done);
        int error = errno;
        unlockBytes();
        errno = error;
        return written;
    };

    if (atomically) {
        QFPlatformFileReplacement replacement;
        if (!replacement.begin(name.c_str())) {
            logOpenFailure(name, errno);
            return false;
        }
        if (!writeAll(replacement.getHandle())) {
            int error = errno;
            // The temporary file is dropped on a write failure, so the target stays untouched.
            replacement.abandon();
            logWriteFailure(error);
            return false;
        }
        if (!replacement.commit()) {
            QFLog("Could not replace file '%s' (Lasterror %d)", name.c_str(), errno);
            return false;
        }
        return true;
    }

    QFPlatformFileHandle file = QFPlatformOpenFile(name.c_str(), QFFileModeWriting | QFFileModeNotInherited);
    if (file == QFPlatformInvalidFileHandle) {
        logOpenFailure(name, errno);
        return false;
    }
    bool written = writeAll(file);
    int error = errno;
    // A failing close counts only when the write itself succeeded, so the first error is the one
    // logged.
    if (!QFPlatformCloseFile(file) && written) {
        written = false;
        error = errno;
    }
    if (!written)
        logWriteFailure(error);
    return written;
}

bool QFData::writeToFile(QFFilePath* filePath)
{
    return writeToFileAtomically(filePath, false);
}

QFString* QFData::getBase64String()
{
    int32_t length = getLength();
    QFAssertOr(length <= kLargestBase64Input, return nullptr);
    // The encoded length includes the terminator, and the zero fill makes an empty buffer encode
    // to "".
    std::vector<char> text(static_cast<size_t>(apr_base64_encode_len(length)), '\0');
    if (length > 0) {
        lockBytes();
        apr_base64_encode_binary(text.data(), static_cast<const unsigned char*>(_memoryHandle->block), length);
        unlockBytes();
    }
    return QFString::createWithBytesAndLength(text.data(), static_cast<int32_t>(std::strlen(text.data())));
}

void QFData::setByteSwapElementSize(int32_t kind)
{
    // Only stored here; it decides how the bytes are ordered when archived.
    _byteSwapElementKind = kind;
}

QFMemoryHandle* QFData::getMemoryHandle()
{
    return _memoryHandle;
}

void QFData::enableSwapping()
{
    // Sets only the flag; the swap file calls this after it has written the bytes out.
    _swappedOut = true;
}

void QFData::disableSwapping()
{
    // Clearing the flag stops _swapIn from calling the hook again.
    _swappedOut = false;
}
