/*
 * Reads chunk fields and whole chunk contents from a sound file with one rule for failure: the
 * first short read or bad value raises, and each read method afterwards answers zeros, empty text
 * or null without raising again. readRegions parses a region chunk into a dictionary that holds a
 * "regions" list of region dictionaries. QFSoundFileCreateRegionData writes such a dictionary back
 * in the same 88-byte-per-region layout, so the umid, frame values and name travel both ways.
 */
#include "QFAudio/SoundFiles/QFSoundFileChunkReader.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A region: umid, five int64 frame values and the name field.
constexpr int32_t kUmidLength = 16;
constexpr int32_t kRegionNameField = 32;
constexpr int32_t kRegionNameMaximum = kRegionNameField - 1;
// Each region takes 16 + 5 x 8 + 32 = 88 bytes. The name field holds a length byte and at most 31
// characters.
constexpr int64_t kRegionLength = kUmidLength + 5 * 8 + kRegionNameField;

constexpr const char* kRegionFrameKeys[] { "startFrame", "stopFrame", "syncFrame", "userTimeStamp", "timeStamp" };

int64_t int64ForKey(QFDictionary* dictionary, const char* key, int64_t missing)
{
    auto* number = dynamic_cast<QFNumber*>(dictionary->getObjectForKey(QFString::createWithCString(key)));
    // A value that is absent or not a number gives `missing`.
    return number ? number->getSInt64Value() : missing;
}

} // namespace

bool QFSoundFileChunkID::is(const char* id) const
{
    return std::memcmp(bytes, id, 4) == 0;
}

QFSoundFileChunkReader::QFSoundFileChunkReader(QFFile* file) : _file(file) { }

void QFSoundFileChunkReader::fail(const char* exceptionName, const char* reason)
{
    // Only the first failure raises. When a raise returns, the reader stays failed and later reads
    // answer zeros without raising again.
    if (_failed)
        return;
    _failed = true;
    QFExceptionRaise(QFString::createWithCString(exceptionName), "%s", reason);
}

void QFSoundFileChunkReader::readBytes(void* bytes, int32_t length)
{
    int32_t count = length;
    if (!_failed && (length == 0 || (_file->readBytes(bytes, &count) && count == length)))
        return;
    // A failed or short read leaves the caller's bytes zeroed rather than half filled.
    std::memset(bytes, 0, static_cast<size_t>(length));
    fail("QFSoundFileCannotReadFileException", "Short read.");
}

int8_t QFSoundFileChunkReader::readByte()
{
    int8_t value = 0;
    readBytes(&value, 1);
    return value;
}

int16_t QFSoundFileChunkReader::readShort()
{
    int16_t value = 0;
    if (!_failed && _file->readShort(&value))
        return value;
    fail("QFSoundFileCannotReadFileException", "Short read.");
    return 0;
}

int32_t QFSoundFileChunkReader::readInt()
{
    int32_t value = 0;
    if (!_failed && _file->readInt(&value))
        return value;
    fail("QFSoundFileCannotReadFileException", "Short read.");
    return 0;
}

int64_t QFSoundFileChunkReader::readSInt64()
{
    int64_t value = 0;
    if (!_failed && _file->readSInt64(&value))
        return value;
    fail("QFSoundFileCannotReadFileException", "Short read.");
    return 0;
}

QFData* QFSoundFileChunkReader::readData(int32_t length)
{
    // A negative length or an earlier failure reads nothing and counts as a short read, as does
    // data shorter than asked.
    QFData* data = _failed || length < 0 ? nullptr : _file->readDataOfLength(length);
    if (data && data->getLength() == length)
        return data;
    fail("QFSoundFileCannotReadFileException", "Short read.");
    return nullptr;
}

QFString* QFSoundFileChunkReader::readText(int32_t length)
{
    QFData* data = readData(length);
    if (!data || length == 0)
        return QFString::createWithCString("");
    data->lockBytes();
    const auto* bytes = static_cast<const char*>(data->bytes());
    // The text ends at the first zero byte or at the length: 5 bytes of "ab", 0, 0, 0 give "ab".
    const auto* end = static_cast<const char*>(std::memchr(bytes, 0, static_cast<size_t>(length)));
    QFString* text = QFString::createWithBytesLengthAndEncoding(bytes, end ? static_cast<int32_t>(end - bytes) : length,
                                                                 QFStringEncodingASCII);
    data->unlockBytes();
    return text;
}

int64_t QFSoundFileChunkReader::getPosition()
{
    return _file->getPosition();
}

void QFSoundFileChunkReader::setPosition(int64_t position)
{
    // Positions are clamped to 0 through INT32_MAX because the file takes an int32 position.
    _file->setPosition(static_cast<int32_t>(std::clamp<int64_t>(position, 0, std::numeric_limits<int32_t>::max())));
}

QFDictionary* QFSoundFileChunkReader::readRegions(int32_t chunkSize)
{
    QFDictionary* regionList = QFAutorelease(QFNew<QFDictionary>());
    const int32_t count = readInt();
    if (_failed)
        return regionList;
    // A count is proven by the bytes of the chunk that hold its regions.
    if (count < 0 || count > (static_cast<int64_t>(chunkSize) - 4) / kRegionLength) {
        fail("QFSoundFileCannotReadFileException", "Region count past the chunk.");
        return regionList;
    }
    QFList* regions = nullptr;
    for (int32_t i = 0; i < count && !_failed; i++) {
        // The "regions" list exists only for a count of at least 1. A zero count answers an empty
        // dictionary.
        if (!regions) {
            regions = QFAutorelease(QFNew<QFList>());
            regionList->setObjectForKey(regions, QFSTR("regions"));
        }
        QFDictionary* region = QFAutorelease(QFNew<QFDictionary>());
        if (QFData* umid = readData(kUmidLength))
            region->setObjectForKey(umid, QFSTR("DigiDesign umid"));
        // The frame values are read in the order of kRegionFrameKeys, which is their order in the
        // chunk.
        for (const char* key : kRegionFrameKeys)
            region->setObjectForKey(QFNumber::createWithSInt64(readSInt64()), QFString::createWithCString(key));
        // The length byte is read unsigned, so 128 to 255 also exceed 31 and are refused.
        const auto nameLength = static_cast<uint8_t>(readByte());
        if (nameLength > kRegionNameMaximum) {
            fail("QFSoundFileCannotReadFileException", "Region name past its field.");
            break;
        }
        QFString* name = readText(nameLength);
        // The bytes after the name, up to the end of its 31-byte field, are read and dropped so
        // the next region starts in place. A 5-character name skips 26 bytes.
        readData(kRegionNameMaximum - nameLength);
        if (name->getLength() > 0)
            region->setObjectForKey(name, QFSTR("name"));
        regions->addObject(region);
    }
    return regionList;
}

QFData* QFSoundFileCreateRegionData(QFDictionary* regionList, int32_t frames, bool bigEndian)
{
    if (!regionList)
        return nullptr;
    QFData* data = QFAutorelease(QFNew<QFData>());
    auto* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForWriting(data);
    file->setSwapsBytes(bigEndian);
    auto* regions = dynamic_cast<QFList*>(regionList->getObjectForKey(QFSTR("regions")));
    const int32_t count = regions ? regions->getCount() : 0;
    file->writeInt(count);
    for (int32_t i = 0; i < count; i++) {
        auto* region = dynamic_cast<QFDictionary*>(regions->getObjectAtIndex(i));
        // An entry that is not a dictionary is written as an empty one, so each listed region
        // takes its 88 bytes and the count written stays true.
        if (!region)
            region = QFAutorelease(QFNew<QFDictionary>());
        char umid[kUmidLength] {};
        if (auto* given = dynamic_cast<QFData*>(region->getObjectForKey(QFSTR("DigiDesign umid")))) {
            given->lockBytes();
            // A umid shorter than 16 bytes is zero-padded, and a longer one is cut to 16.
            if (given->getLength() > 0)
                std::memcpy(umid, given->bytes(), static_cast<size_t>(std::min(given->getLength(), kUmidLength)));
            given->unlockBytes();
        }
        file->writeBytes(umid, kUmidLength);
        for (const char* key : kRegionFrameKeys)
            file->writeSInt64(int64ForKey(region, key, std::strcmp(key, "stopFrame") == 0 ? frames : 0));
        char name[kRegionNameField] {};
        if (auto* text = dynamic_cast<QFString*>(region->getObjectForKey(QFSTR("name")))) {
            int32_t length = 0;
            char* bytes = text->newBytesWithEncoding(QFStringEncodingASCII, &length);
            // Names longer than 31 ASCII bytes are cut. The length byte and then the text fill the
            // 32-byte field, and the rest stays zero.
            length = std::min(length, kRegionNameMaximum);
            name[0] = static_cast<char>(length);
            if (bytes)
                std::memcpy(name + 1, bytes, static_cast<size_t>(length));
            QFFreeMemory(bytes);
        }
        file->writeBytes(name, kRegionNameField);
    }
    // Closing the memory file completes the data. For 2 regions it holds 4 + 2 x 88 = 180 bytes.
    file->close();
    return data;
}
