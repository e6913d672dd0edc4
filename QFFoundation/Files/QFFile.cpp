/*
 * Reads and writes through one interface either an operating-system file handle or an in-memory
 * QFData buffer; each operation tests which is open, the buffer first. Opening either kind closes
 * what was open before. A buffer stays locked while open, grows in 16384-byte steps beyond the
 * bytes written, and is cut back to the written length on flush and close. Typed values go through
 * readBytes and writeBytes, swapped when setSwapsBytes is on. System failures are logged with
 * errno and answered as false or null; a failed open of a path raises "QFFileException", which the
 * create functions catch and turn into null.
 */
#include "QFFoundation/Files/QFFile.h"

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both the preferred block size reported to callers and the step by which an open buffer grows.
constexpr int32_t kGrowthStep = 16384;
constexpr int32_t kPreferredBufferSize = 8192;

// Descriptors of the framework's files stay out of child processes.
constexpr int32_t kReadingMode = QFFileModeReading | QFFileModeNotInherited;
constexpr int32_t kWritingMode = QFFileModeWriting | QFFileModeNotInherited;
constexpr int32_t kAppendingMode = QFFileModeAppending | QFFileModeNotInherited;

// Opens a new autoreleased file with the given open method; the file is returned only when that
// method came back without raising.
QFFile* createOpened(QFFilePath* filePath, void (QFFile::*open)(QFFilePath*))
{
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    bool opened = false;
    auto body = [&] {
        (file->*open)(filePath);
        opened = true;
    };
    // The empty handler swallows the exception of a failed open, so opened stays false.
    QFGuard(body, [](QFException*) {});
    return opened ? file : nullptr;
}

} // namespace

QFFile* QFFile::createForReadingAtPath(QFFilePath* filePath)
{
    return createOpened(filePath, &QFFile::openForReading);
}

QFFile* QFFile::createForWritingAtPath(QFFilePath* filePath)
{
    return createOpened(filePath, &QFFile::openForWriting);
}

QFFile* QFFile::createForAppendingAtPath(QFFilePath* filePath)
{
    return createOpened(filePath, &QFFile::openForAppending);
}

int32_t QFFile::getPreferredBlockSize()
{
    return kGrowthStep;
}

int32_t QFFile::getPreferredBufferSize()
{
    return kPreferredBufferSize;
}

QFClassDescription* QFFile::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFile", "QFObject", &QFMakeBare<QFFile> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFFile::releaseObjects()
{
    // Closing first unlocks an open buffer and cuts it to the written length before it is
    // released.
    close();
    QFRelease(_filePath);
    QFRelease(_data);
    QFObject::releaseObjects();
}

// Opening

void QFFile::openForReading(QFFilePath* filePath)
{
    QFAssertOr(filePath, return);
    _open(filePath, kReadingMode);
}

void QFFile::openForWriting(QFFilePath* filePath)
{
    QFAssertOr(filePath != 0, return);
    _open(filePath, kWritingMode);
}

void QFFile::openForAppending(QFFilePath* filePath)
{
    QFAssertOr(filePath != 0, return);
    // Seeks to the end only when the open succeeded.
    if (_open(filePath, kAppendingMode))
        seekToEnd();
}

bool QFFile::_open(QFFilePath* filePath, int32_t mode)
{
    QFString* posixPath = filePath->getPosixPath();
    errno = 0;
    // A place inside an archive is no name on disk: its path opens its own files.
    QFPlatformFileHandle handle = filePath->isOnDisk() ? QFOpenFile(posixPath, mode) : QFPlatformInvalidFileHandle;
    if (!filePath->isOnDisk())
        errno = EINVAL;
    if (handle == QFPlatformInvalidFileHandle) {
        int error = errno;
        std::string name;
        QFGetSystemName(posixPath, &name);
        QFLog("Could not open file '%s' (Lasterror %d)", name.c_str(), error);
        // The exception names only the last path component.
        QFExceptionRaise(QFSTR("QFFileException"), "Cannot open %@.", posixPath ? posixPath->getLastPathComponent() : nullptr);
        return false;
    }
    _adoptHandle(handle, filePath);
    return true;
}

void QFFile::_adoptHandle(QFPlatformFileHandle handle, QFFilePath* filePath)
{
    // Adopting a handle closes what was open and drops any buffer, so the buffer-first tests in
    // the other methods see only the new handle.
    close();
    QFRelease(_data);
    _handle = handle;
    QFAssign(_filePath, filePath);
}

void QFFile::openDataForReading(QFData* data)
{
    QFAssertOr(data, return);
    // For reading, the whole buffer from position 0.
    _openData(data, 0, data->getLength());
}

void QFFile::openDataForWriting(QFData* data)
{
    QFAssertOr(data, return);
    // Length 0: writing replaces the contents, since close and flush cut the buffer to what was
    // written.
    _openData(data, 0, 0);
}

void QFFile::openDataForAppending(QFData* data)
{
    QFAssertOr(data, return);
    // Position and length both start at the end, so writes add to the existing bytes.
    _openData(data, data->getLength(), data->getLength());
}

void QFFile::_openData(QFData* data, int32_t position, int32_t length)
{
    // close before the buffer is replaced; the buffer then stays locked until close.
    close();
    QFAssign(_data, data);
    _data->lockBytes();
    _dataLocked = true;
    _position = position;
    _length = length;
}

// State

bool QFFile::_hasHandle() const
{
    return _handle != QFPlatformInvalidFileHandle;
}

bool QFFile::_isMemoryOpen() const
{
    return _data && _dataLocked;
}

bool QFFile::close()
{
    // The buffer is kept after close, so a second close, flush and getPosition still answer from
    // it; clearing _dataLocked makes the unlock and cut happen only once.
    if (_data) {
        if (_dataLocked) {
            _data->unlockBytes();
            _dataLocked = false;
            _data->setLength(_length);
        }
        return true;
    }
    if (!_hasHandle())
        return true;
    // The handle is cleared before closing, so even a failed close leaves the file closed.
    QFPlatformFileHandle handle = _handle;
    _handle = QFPlatformInvalidFileHandle;
    if (!QFPlatformCloseFile(handle)) {
        QFLog("CloseHandle failed (Lasterror %d)", errno);
        return false;
    }
    return true;
}

QFFilePath* QFFile::getFilePath()
{
    return _filePath;
}

QFPlatformFileHandle QFFile::getHandle()
{
    return _handle;
}

void QFFile::setSwapsBytes(bool swapsBytes)
{
    _swapsBytes = swapsBytes;
}

bool QFFile::isSwappingBytes()
{
    return _swapsBytes;
}

// Raw access

bool QFFile::readBytes(void* bytes, int32_t* length)
{
    QFAssertOr(bytes, return false);
    QFAssertOr(length, return false);
    QFAssertOr(*length >= 0, return false);
    if (_isMemoryOpen()) {
        // The buffer may be shorter than the file's length only if someone cut it behind the
        // file's back; never read beyond either.
        int64_t end = std::min(_length, _data->getLength());
        // Worked: length 10, position 8 and 5 bytes wanted give 2 bytes; at or past the end the
        // read answers false with a length of 0.
        int64_t count = std::min<int64_t>(*length, end - _position);
        if (count <= 0) {
            *length = 0;
            return false;
        }
        std::memcpy(bytes, static_cast<const char*>(_data->bytes()) + _position, static_cast<size_t>(count));
        _position += static_cast<int32_t>(count);
        *length = static_cast<int32_t>(count);
        return true;
    }
    if (!_hasHandle()) {
        *length = 0;
        return false;
    }
    size_t done = 0;
    bool read = QFPlatformReadFile(_handle, bytes, static_cast<size_t>(*length), &done);
    int32_t wanted = *length;
    *length = static_cast<int32_t>(done);
    if (!read) {
        QFLog("ReadFile failed (Lasterror %d)", errno);
        return false;
    }
    // A short read answers false even though *length reports the bytes that did arrive.
    return *length == wanted;
}

bool QFFile::_isInsideData(const void* bytes)
{
    QFMemoryHandle* handle = _data->getMemoryHandle();
    if (!handle)
        return false;
    auto address = reinterpret_cast<uintptr_t>(bytes);
    auto block = reinterpret_cast<uintptr_t>(handle->block);
    // Tests whether bytes lie in the buffer's current memory block, which growing can free.
    return address >= block && address < block + static_cast<uintptr_t>(handle->size);
}

bool QFFile::_ensureCapacity(int64_t end)
{
    if (end <= _data->getLength())
        return true;
    // Worked: an end of 20000 grows the buffer to (20000 / 16384 + 1) * 16384 = 32768 bytes;
    // unlocking around setLength lets the buffer resize, and the final test catches growth that
    // fell short.
    int64_t capacity = std::min<int64_t>((end / kGrowthStep + 1) * kGrowthStep, INT32_MAX);
    _data->unlockBytes();
    _data->setLength(static_cast<int32_t>(capacity));
    _data->lockBytes();
    return end <= _data->getLength();
}

bool QFFile::writeBytes(const void* bytes, int32_t length)
{
    QFAssertOr(length >= 0, return false);
    if (length == 0)
        return true;
    QFAssertOr(bytes != 0, return false);
    if (_isMemoryOpen()) {
        // Positions are int32, so a write ending past INT32_MAX fails without writing.
        int64_t end = static_cast<int64_t>(_position) + length;
        if (end > INT32_MAX)
            return false;
        // Bytes of the buffer itself would be freed under us when it grows: copy them first.
        std::vector<char> own;
        if (end > _data->getLength() && _isInsideData(bytes)) {
            own.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + length);
            bytes = own.data();
        }
        if (!_ensureCapacity(end))
            return false;
        char* block = static_cast<char*>(_data->bytes());
        // After a seek past the end the gap is zero-filled: length 10 and position 14 zero bytes
        // 10 to 13.
        if (_position > _length)
            std::memset(block + _length, 0, static_cast<size_t>(_position - _length));
        std::memmove(block + _position, bytes, static_cast<size_t>(length)); // may overlap the source
        _position = static_cast<int32_t>(end);
        _length = std::max(_length, _position);
        return true;
    }
    if (!_hasHandle())
        return false;
    size_t done = 0;
    if (!QFPlatformWriteFile(_handle, bytes, static_cast<size_t>(length), &done)) {
        QFLog("WriteFile failed (Lasterror %d)", errno);
        return false;
    }
    // A partial write answers false.
    return done == static_cast<size_t>(length);
}

bool QFFile::flush()
{
    if (_data) {
        // After close the buffer is its owner's again: nothing of the file is left to flush.
        if (_dataLocked) {
            _data->unlockBytes();
            // The buffer is cut to the written length and locked again, so writing continues where
            // it was.
            _data->setLength(_length);
            _data->lockBytes();
        }
        return true;
    }
    QFAssertOr(_hasHandle(), return false);
    if (!QFPlatformFlushFile(_handle)) {
        QFLog("FlushFileBuffers failed (Lasterror %d)", errno);
        return false;
    }
    return true;
}

// Positioning

int64_t QFFile::_seekSystem(int64_t offset, QFPlatformSeekOrigin origin)
{
    int64_t position = QFPlatformSeekFile(_handle, offset, origin);
    if (position < 0) {
        QFLog("SetFilePointer failed (Lasterror %d)", errno);
        return -1;
    }
    return position;
}

int64_t QFFile::_getSystemPosition()
{
    return _seekSystem(0, QFPlatformSeekOrigin::current);
}

namespace {

// Positions are 32-bit; one that does not fit is a failure, not a wrapped number.
int32_t positionOrFailure(int64_t position)
{
    if (position > INT32_MAX) {
        QFLog("SetFilePointer failed (Lasterror %d)", EOVERFLOW);
        // Too large or failed (-1 from _seekSystem) both answer 0, after logging.
        return 0;
    }
    return position < 0 ? 0 : static_cast<int32_t>(position);
}

} // namespace

int32_t QFFile::getPosition()
{
    if (_data)
        return _position;
    QFAssertOr(_hasHandle(), return 0);
    return positionOrFailure(_getSystemPosition());
}

int32_t QFFile::seekToEnd()
{
    if (_data) {
        _position = _length;
        return _position;
    }
    QFAssertOr(_hasHandle(), return 0);
    return positionOrFailure(_seekSystem(0, QFPlatformSeekOrigin::end));
}

void QFFile::setPosition(int32_t offset)
{
    QFAssertOr(offset >= 0, return);
    if (_data) {
        _position = offset;
        return;
    }
    QFAssertOr(_hasHandle(), return);
    // Seeks only when not already there.
    if (_getSystemPosition() != offset)
        _seekSystem(offset, QFPlatformSeekOrigin::start);
}

// Typed values

template <class T>
bool QFFile::_readValue(T* value, void (*swap)(void*))
{
    T copy;
    int32_t count = sizeof(T);
    // Reading into a local copy leaves *value untouched on a short or failed read.
    if (!readBytes(&copy, &count) || count != static_cast<int32_t>(sizeof(T)))
        return false;
    // A null swap function, as for char, never swaps.
    if (swap && _swapsBytes)
        swap(&copy);
    *value = copy;
    return true;
}

template <class T>
bool QFFile::_writeValue(T value, void (*swap)(void*))
{
    // value is a copy, so swapping it never touches the caller's variable.
    if (swap && _swapsBytes)
        swap(&value);
    return writeBytes(&value, sizeof(T));
}

bool QFFile::readInt(int32_t* i)
{
    QFAssertOr(i != 0, return false);
    return _readValue(i, &QFSwapBytes32);
}

bool QFFile::writeInt(int32_t i)
{
    return _writeValue(i, &QFSwapBytes32);
}

bool QFFile::readShort(int16_t* s)
{
    QFAssertOr(s != 0, return false);
    return _readValue(s, &QFSwapBytes16);
}

bool QFFile::writeShort(int16_t s)
{
    return _writeValue(s, &QFSwapBytes16);
}

bool QFFile::readFloat(float* f)
{
    QFAssertOr(f != 0, return false);
    return _readValue(f, &QFSwapBytes32);
}

bool QFFile::writeFloat(float f)
{
    return _writeValue(f, &QFSwapBytes32);
}

bool QFFile::readDouble(double* f)
{
    QFAssertOr(f != 0, return false);
    return _readValue(f, &QFSwapBytes64);
}

bool QFFile::writeDouble(double f)
{
    return _writeValue(f, &QFSwapBytes64);
}

bool QFFile::readSInt64(int64_t* s)
{
    QFAssertOr(s != 0, return false);
    return _readValue(s, &QFSwapBytes64);
}

bool QFFile::writeSInt64(int64_t s)
{
    return _writeValue(s, &QFSwapBytes64);
}

bool QFFile::readChar(char* c)
{
    QFAssertOr(c != 0, return false);
    return _readValue(c, nullptr);
}

bool QFFile::writeChar(char c)
{
    return _writeValue(c, nullptr);
}

// Buffers

int64_t QFFile::_getBytesLeft()
{
    if (_isMemoryOpen())
        return std::max<int64_t>(0, static_cast<int64_t>(_length) - _position);
    // -1 means the count is unknown: nothing open, or a failed seek or size query.
    if (!_hasHandle())
        return -1;
    int64_t size = 0;
    int64_t position = QFPlatformSeekFile(_handle, 0, QFPlatformSeekOrigin::current);
    if (position < 0 || !QFPlatformGetFileSize(_handle, &size))
        return -1;
    return std::max<int64_t>(0, size - position);
}

QFData* QFFile::readDataOfLength(int32_t length)
{
    QFAssertOr(length >= 0, return nullptr);
    QFData* data = QFAutorelease(QFNew<QFData>());
    if (length == 0)
        return data;
    // A length from a damaged header must not make a buffer larger than what is there to read.
    int64_t left = _getBytesLeft();
    if (left < 0 && !_hasHandle())
        return nullptr; // closed
    // Worked: a 100-byte file at position 90 asked for 50 bytes reads 10; with a handle that short
    // count then answers null, while a buffer returns the 10 bytes.
    int32_t wanted = left < 0 ? length : static_cast<int32_t>(std::min<int64_t>(length, left));
    // Nothing left to read answers null, not an empty data.
    if (wanted == 0)
        return nullptr;
    data->setLength(wanted);
    data->lockBytes();
    int32_t count = wanted;
    bool read = data->bytes() && readBytes(data->bytes(), &count);
    data->unlockBytes();
    // Only a handle requires the full length; a buffer may answer fewer bytes.
    if (!read || (_hasHandle() && count < length))
        return nullptr;
    // Cuts the data to the bytes actually read.
    data->setLength(count);
    return data;
}

QFData* QFFile::readDataToEnd()
{
    if (_data)
        return readDataOfLength(std::max(0, _length - _position));
    if (!_hasHandle()) {
        int64_t left = _getBytesLeft();
        if (left >= 0)
            return readDataOfLength(static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX)));
    }
    QFAssertOr(_hasHandle(), return nullptr);
    // The end is found by seeking there and the old position is restored before reading.
    int64_t position = _getSystemPosition();
    int64_t end = position < 0 ? -1 : _seekSystem(0, QFPlatformSeekOrigin::end);
    if (end < 0 || _seekSystem(position, QFPlatformSeekOrigin::start) < 0)
        return nullptr;
    // Files with more than INT32_MAX bytes left cannot fit in one data and are refused.
    if (end - position > INT32_MAX) {
        QFLog("ReadFile failed (Lasterror %d)", EFBIG);
        return nullptr;
    }
    return readDataOfLength(static_cast<int32_t>(std::max<int64_t>(0, end - position)));
}

bool QFFile::writeData(QFData* data)
{
    QFAssertOr(data != 0, return false);
    int32_t length = data->getLength();
    if (length == 0)
        return true;
    // The open buffer of this file holds the file's bytes and, behind them, room to grow; it is
    // already locked, and a second lock would stop it growing.
    if (data == _data && _isMemoryOpen())
        return writeBytes(data->bytes(), _length);
    // Locked so the bytes stay in place during the write, unlocked again afterwards.
    data->lockBytes();
    bool written = writeBytes(data->bytes(), length);
    data->unlockBytes();
    return written;
}
