/*
 * Writes and reads tagged values: each value is a tag byte and a big-endian payload, put either
 * into a growing, locked QFData buffer at _position or straight into a QFFile at the file's own
 * offset. Each init method retains its new target before releaseObjects drops the old one, so
 * passing the stream's current buffer or file again keeps it alive. Texts and byte blocks go
 * through _writeCounted on the way out and _readBlockLength then _readBlockBytes on the way in,
 * and both store their length as an ordinary 'i' value through writeInt and readInt. In data mode,
 * _reserve leaves spare room that only finishWriting trims off.
 */
#include "QFFoundation/Archiving/QFTypedStream.h"

#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int32_t kGrowth = 1024;          // a value's least growth step
constexpr int32_t kBlockGrowth = 1040;     // a text's or block's: the step plus its tag and length
constexpr int32_t kBlockSlack = 16;        // room a text or block wants beyond its bytes
// One tag byte plus the four bytes of an int32_t.
constexpr int32_t kLengthValueSize = 5;    // the 'i' value before a text or block
// QFData lengths are int32_t, so no buffer can grow beyond 2147483647 bytes.
constexpr int64_t kLargestBuffer = std::numeric_limits<int32_t>::max();

// Payloads are big-endian whatever the host.
void toBigEndian(unsigned char* bytes, int32_t size)
{
    // Reversing the bytes converts either way, so reads reuse it: on a little-endian host the int
    // 1, held in memory as 01 00 00 00, is written as 00 00 00 01.
    if constexpr (std::endian::native == std::endian::little) {
        for (int32_t i = 0, j = size - 1; i < j; i++, j--)
            std::swap(bytes[i], bytes[j]);
    }
}

} // namespace

QFClassDescription* QFTypedStream::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFTypedStream", "QFObject", &QFMakeBare<QFTypedStream> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFTypedStream::releaseObjects()
{
    // The unlock balances the lockBytes done by the data init methods; file-mode streams hold no
    // buffer.
    if (_data) {
        _data->unlockBytes();
        QFRelease(_data);
    }
    QFRelease(_file);
    QFObject::releaseObjects();
}

// Setting up

QFTypedStream* QFTypedStream::initForWritingWithData(QFData* data)
{
    // The retain comes before releaseObjects, so handing the stream its own buffer does not free
    // it.
    QFData* buffer = data ? QFRetain(data) : QFNew<QFData>();
    releaseObjects();
    _data = buffer;
    // The 1024 bytes are spare room, not content; _position alone marks how much has been written.
    _data->setLength(kGrowth);
    _data->lockBytes();
    _position = 0;
    return this;
}

QFTypedStream* QFTypedStream::initForWritingWithFile(QFFile* file)
{
    if (!file)
        return nullptr;
    file->retain();
    releaseObjects();
    _file = file;
    _position = 0;
    // Writing rewinds the file, while reading (initForReadingWithFile) starts at the file's
    // current offset.
    _file->setPosition(0);
    return this;
}

QFTypedStream* QFTypedStream::initForReadingWithData(QFData* data)
{
    QFAssertOr(data, return nullptr);
    data->retain();
    releaseObjects();
    _data = data;
    _data->lockBytes();
    _position = 0;
    return this;
}

QFTypedStream* QFTypedStream::initForReadingWithFile(QFFile* file)
{
    if (!file)
        return nullptr;
    file->retain();
    releaseObjects();
    _file = file;
    _position = 0;
    return this;
}

void QFTypedStream::finishWriting()
{
    if (!_data)
        return;
    _data->unlockBytes();
    // After one writeInt, _position is 5, so a 1024-byte buffer is cut to 5 bytes.
    _data->setLength(_position);
    _data->lockBytes();
}

void QFTypedStream::setPosition(int32_t position)
{
    QFAssertOr(_data, return);
    QFAssertOr(position >= 0, return);
    // An offset past the end is accepted; reads then fail their bounds checks, and
    // getRemainingLength gives 0.
    _position = position;
}

int64_t QFTypedStream::getRemainingLength()
{
    if (_data)
        return std::max<int64_t>(0, int64_t(_data->getLength()) - _position);
    if (!_file)
        return 0;
    // The file's length is found by seeking to its end, and the position is restored afterwards.
    const int32_t position = _file->getPosition();
    const int32_t end = _file->seekToEnd();
    _file->setPosition(position);
    return std::max<int64_t>(0, int64_t(end) - position);
}

bool QFTypedStream::_hasTarget()
{
    QFAssertOr(_data || _file, return false);
    return true;
}

unsigned char* QFTypedStream::_bytes()
{
    return static_cast<unsigned char*>(_data->bytes());
}

bool QFTypedStream::_reserve(int64_t size, int64_t slack)
{
    const int64_t length = _data->getLength();
    // Greater-or-equal: a value that would end exactly at the end still grows the buffer.
    if (_position + size + slack < length)
        return true;
    // A nonzero slack marks the text or block path, which grows by the larger step.
    const int64_t needed = _position + size + (slack ? kBlockGrowth : kGrowth);
    if (needed > kLargestBuffer)
        return false;
    // At least doubled, so the bytes are copied a bounded number of times however long the
    // stream gets; finishWriting cuts the spare room off again.
    const int64_t grown = std::min(std::max(needed, 2 * length), kLargestBuffer);
    _data->unlockBytes();
    _data->setLength(static_cast<int32_t>(grown));
    _data->lockBytes();
    // Fails when setLength did not reach the requested length.
    return _data->getLength() == grown;
}

// Writing

bool QFTypedStream::_writeTagged(char tag, const void* payload, int32_t size)
{
    if (!_hasTarget())
        return false;
    // Room for the tag and the widest payload, an 8-byte double.
    unsigned char value[9];
    value[0] = static_cast<unsigned char>(tag);
    std::memcpy(value + 1, payload, static_cast<size_t>(size));
    toBigEndian(value + 1, size);
    // In file mode, the tag and payload go out in one write and no buffer is touched.
    if (_file)
        return _file->writeBytes(value, size + 1);
    if (!_reserve(size + 1, 0))
        return false;
    std::memcpy(_bytes() + _position, value, static_cast<size_t>(size) + 1);
    _position += size + 1;
    return true;
}

bool QFTypedStream::writeInt(int32_t value)
{
    return _writeTagged('i', &value, sizeof value);
}

bool QFTypedStream::writeFloat(float value)
{
    return _writeTagged('f', &value, sizeof value);
}

bool QFTypedStream::writeDouble(double value)
{
    return _writeTagged('d', &value, sizeof value);
}

bool QFTypedStream::writeChar(char value)
{
    return _writeTagged('c', &value, sizeof value);
}

bool QFTypedStream::writeString(QFString* string)
{
    QFAssertOr(string, return false);
    const int32_t length = string->getLength();
    const char* text = string->getCString();
    QFAssertOr(text || length == 0, return false);
    return _writeCounted('*', text, length);
}

bool QFTypedStream::writeBytes(const void* bytes, int32_t length)
{
    QFAssertOr(length >= 0, return false);
    QFAssertOr(bytes || length == 0, return false);
    return _writeCounted('b', bytes, length);
}

bool QFTypedStream::_writeCounted(char tag, const void* bytes, int32_t length)
{
    if (!_hasTarget())
        return false;
    if (_file)
        return _file->writeBytes(&tag, 1) && writeInt(length) && (length == 0 || _file->writeBytes(bytes, length));
    // The 16 bytes of slack cover the tag and the 5-byte length value, so the writeInt below stays
    // inside the room reserved here; _bytes is fetched again after it.
    if (!_reserve(length, kBlockSlack))
        return false;
    _bytes()[_position++] = static_cast<unsigned char>(tag);
    if (!writeInt(length))
        return false;
    if (length > 0)
        std::memcpy(_bytes() + _position, bytes, static_cast<size_t>(length));
    _position += length;
    return true;
}

// Reading

char QFTypedStream::_peekTag(int64_t size)
{
    // 0 means no tag, since no value's tag is a zero byte.
    if (_position < 0 || _position + size > _data->getLength())
        return 0;
    return static_cast<char>(_bytes()[_position]);
}

bool QFTypedStream::_readTagged(char tag, void* payload, int32_t size, const char* name)
{
    QFAssertOr(payload, return false);
    if (!_hasTarget())
        return false;
    unsigned char value[9];
    if (_file) {
        int32_t count = 1;
        // The tag is read and checked before the payload, so a wrong tag consumes only one byte of
        // the file.
        if (!_file->readBytes(value, &count) || count != 1)
            return false;
        if (static_cast<char>(value[0]) != tag) {
            if (name)
                QFLog("QFTypedStream inconsistency: %s expected.", name);
            return false;
        }
        count = size;
        if (!_file->readBytes(value + 1, &count) || count != size)
            return false;
    } else {
        // The whole value must lie inside the buffer, else the read fails without a word.
        if (_position < 0 || _position + 1 + size > _data->getLength())
            return false;
        std::memcpy(value, _bytes() + _position, static_cast<size_t>(size) + 1);
        if (static_cast<char>(value[0]) != tag) {
            if (name)
                QFLog("QFTypedStream inconsistency: %s expected, %c read.", name, static_cast<char>(value[0]));
            return false;
        }
        _position += size + 1;
    }
    // Back from stream order to host order.
    toBigEndian(value + 1, size);
    std::memcpy(payload, value + 1, static_cast<size_t>(size));
    return true;
}

bool QFTypedStream::readInt(int32_t* value)
{
    // No name is passed, so a wrong tag before an int fails without a log line.
    return _readTagged('i', value, sizeof *value, nullptr);
}

bool QFTypedStream::readFloat(float* value)
{
    return _readTagged('f', value, sizeof *value, "Float");
}

bool QFTypedStream::readDouble(double* value)
{
    return _readTagged('d', value, sizeof *value, "Double");
}

bool QFTypedStream::readChar(char* value)
{
    return _readTagged('c', value, sizeof *value, "Char");
}

bool QFTypedStream::_readBlockLength(char tag, int32_t* length)
{
    if (!_hasTarget())
        return false;
    char found = 0;
    if (_file) {
        int32_t count = 1;
        if (!_file->readBytes(&found, &count) || count != 1)
            return false;
    } else {
        // Requires the tag and the whole 'i' length value that follows it to be in the buffer.
        found = _peekTag(1 + kLengthValueSize);
        if (!found)
            return false;
        _position++;
    }
    if (found != tag) {
        if (tag == '*')
            QFLog("QFTypedStream inconsistency: String expected.");
        return false;
    }
    // A stored length is believed only as far as the stream holds that many bytes.
    return readInt(length) && *length >= 0 && *length <= getRemainingLength();
}

bool QFTypedStream::_readBlockBytes(void* bytes, int32_t length)
{
    if (length == 0)
        return true;
    // In file mode the count returned by the file is the only check that the bytes were there.
    if (_file) {
        int32_t count = length;
        return _file->readBytes(bytes, &count) && count == length;
    }
    // There is no bounds check here, because callers have already compared the length with
    // getRemainingLength.
    std::memcpy(bytes, _bytes() + _position, static_cast<size_t>(length));
    _position += length;
    return true;
}

bool QFTypedStream::readString(QFString* string)
{
    QFAssertOr(string, return false);
    int32_t length = 0;
    if (!_readBlockLength('*', &length))
        return false;
    // The extra byte is for the terminating zero.
    char* text = static_cast<char*>(QFAllocateMemory(static_cast<size_t>(length) + 1));
    if (!text)
        return false;
    const bool read = _readBlockBytes(text, length);
    // After a failed read the text is made empty, and the string is left unchanged.
    text[read ? length : 0] = 0;
    // The text ends at its first zero byte, as a C text does.
    if (read)
        string->setCStringWithLength(text, static_cast<int32_t>(std::strlen(text)));
    QFFreeMemory(text);
    return read;
}

bool QFTypedStream::readBytes(void* bytes, int32_t length)
{
    QFAssertOr(length >= 0, return false);
    QFAssertOr(bytes || length == 0, return false);
    if (!_hasTarget())
        return false;
    int32_t stored = 0;
    // This start offset is restored only when the block is shorter than it claims; the other
    // failures leave the position where they stopped.
    const int32_t start = _position;
    if (_data) {
        // The stored length is compared before the bytes are asked for.
        if (_peekTag(1 + kLengthValueSize) != 'b')
            return false;
        _position++;
        if (!readInt(&stored))
            return false;
        // For example, a stored block of 8 read into a 4-byte buffer fails here with a log line,
        // before any byte is copied.
        if (stored != length) {
            QFLog("QFTypedStream inconsistency: Bytes of length %i expected.", length);
            return false;
        }
        if (stored > getRemainingLength()) {
            _position = start;
            return false;
        }
        return _readBlockBytes(bytes, length);
    }
    char found = 0;
    int32_t count = 1;
    // The file path reads the tag and length in one go and does not compare the length with the
    // bytes that remain.
    if (!_file->readBytes(&found, &count) || count != 1 || found != 'b' || !readInt(&stored))
        return false;
    if (stored != length) {
        QFLog("QFTypedStream inconsistency: Bytes of length %i expected.", length);
        return false;
    }
    return _readBlockBytes(bytes, length);
}

void* QFTypedStream::readBytesWithLength(int32_t* length)
{
    QFAssertOr(length, return nullptr);
    *length = -1;
    int32_t stored = 0;
    // The stored length must be non-negative and no larger than what remains, so the allocation
    // below is bounded by the stream's size.
    if (!_readBlockLength('b', &stored))
        return nullptr;
    // An empty block is a block, not null.
    void* bytes = QFAllocateMemory(stored > 0 ? static_cast<size_t>(stored) : 1);
    if (!bytes)
        return nullptr;
    if (!_readBlockBytes(bytes, stored)) {
        QFFreeMemory(bytes);
        return nullptr;
    }
    *length = stored;
    return bytes;
}
