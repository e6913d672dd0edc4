/*
 * Writes PCM and float WAVE files and, on close, their metadata chunks. `open` maps the caller's
 * sample format to a little-endian WAVE format, checks channels and rate, creates the file and
 * writes a 44-byte header whose RIFF and data sizes are placeholders. `writeSamples` appends
 * converted frames and counts their bytes and frames. `close` patches the data size, appends the
 * extra chunks from the retained properties dictionary and then patches the RIFF size. The helpers
 * in the anonymous namespace build each chunk body in a Content byte buffer from dictionary
 * values, where a missing or wrongly typed value becomes zeros or empty text.
 */
#include "QFAudio/SoundFiles/QFSoundFileWAVEWriter.h"

#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileIO.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Offsets in the header that open writes: the RIFF size follows the 4-byte "RIFF" id, and the data
// size follows RIFF id and size (8), "WAVE" (4), the fmt chunk (8 + 16) and the "data" id (4),
// giving 40.
constexpr int32_t kRiffSizeOffset = 4;
constexpr int32_t kDataSizeOffset = 40;
// The RIFF size with no samples: the 44-byte header less the 8-byte RIFF chunk header; close adds
// the data and extra bytes to it.
constexpr int32_t kRiffSizeAtOpen = 36;

// The sample formats a WAVE file stores, from the codes callers give.
int32_t waveDataFormat(int32_t sampleFormat)
{
    // Native and little-endian codes map to the same little-endian code, and signed or unsigned
    // 8-bit both to unsigned 8-bit; 0 marks a format that open refuses.
    switch (sampleFormat) {
    case QFAudioSampleInt16:
    case QFAudioSampleInt16LittleEndian: return QFAudioSampleInt16LittleEndian;
    case QFAudioSampleInt24:
    case QFAudioSampleInt24LittleEndian: return QFAudioSampleInt24LittleEndian;
    case QFAudioSampleInt32:
    case QFAudioSampleInt32LittleEndian: return QFAudioSampleInt32LittleEndian;
    case QFAudioSampleInt8:
    case QFAudioSampleUInt8: return QFAudioSampleUInt8; // 8-bit WAVE data is unsigned
    case QFAudioSampleFloat32:
    case QFAudioSampleFloat32LittleEndian: return QFAudioSampleFloat32LittleEndian;
    default: return 0;
    }
}

QFObject* valueFor(QFDictionary* dictionary, const char* key)
{
    // A null dictionary gives null, so lookups inside a missing nested dictionary fall through to
    // zero or empty values.
    return dictionary ? dictionary->getObjectForKey(QFString::createWithCString(key)) : nullptr;
}

int32_t intFor(QFDictionary* dictionary, const char* key)
{
    // Anything that is not a QFNumber, including a missing key, reads as 0.
    auto* number = dynamic_cast<QFNumber*>(valueFor(dictionary, key));
    return number ? number->getIntValue() : 0;
}

int64_t int64For(QFDictionary* dictionary, const char* key)
{
    auto* number = dynamic_cast<QFNumber*>(valueFor(dictionary, key));
    return number ? number->getSInt64Value() : 0;
}

// An ASCII text, empty for anything that is not a string.
std::string asciiFor(QFObject* value)
{
    auto* text = dynamic_cast<QFString*>(value);
    if (!text)
        return {};
    int32_t length = 0;
    // The converted bytes are a new allocation freed right after copying; a null result gives an
    // empty text.
    char* bytes = text->newBytesWithEncoding(QFStringEncodingASCII, &length);
    std::string result(bytes ? bytes : "", bytes ? static_cast<size_t>(length) : 0);
    QFFreeMemory(bytes);
    return result;
}

// Little-endian content of one chunk.
class Content {
public:
    void u8(uint32_t value) { _bytes.push_back(static_cast<uint8_t>(value)); }
    void u16(uint32_t value)
    {
        u8(value);
        u8(value >> 8);
    }
    // Each wider writer calls the narrower one low half first, so u32(0x11223344) appends 44 33 22
    // 11.
    void u32(uint32_t value)
    {
        u16(value);
        u16(value >> 16);
    }
    void u64(uint64_t value)
    {
        u32(static_cast<uint32_t>(value));
        u32(static_cast<uint32_t>(value >> 32));
    }
    void text(const std::string& value) { _bytes.insert(_bytes.end(), value.begin(), value.end()); }
    // Cut at the field's length and filled with zeros to it.
    void field(const std::string& value, size_t length)
    {
        text(value.substr(0, length));
        // Example: "abcdef" in a 4-byte field gives "abcd" and no zeros; "ab" gives "ab" and two
        // zeros.
        zeros(length - std::min(value.size(), length));
    }
    void data(QFObject* value, size_t length)
    {
        std::string bytes;
        if (auto* data = dynamic_cast<QFData*>(value)) {
            // The bytes are read only between lockBytes and unlockBytes and copied out before
            // unlocking; a value that is not QFData gives no bytes.
            data->lockBytes();
            if (data->getLength() > 0)
                bytes.assign(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
            data->unlockBytes();
        }
        // Length 0 writes the bytes at their own length, for variable trailing data; any other
        // length makes a fixed-width field.
        if (length == 0)
            text(bytes);
        else
            field(bytes, length);
    }
    void zeros(size_t count) { _bytes.insert(_bytes.end(), count, 0); }
    void append(const Content& other) { _bytes.insert(_bytes.end(), other._bytes.begin(), other._bytes.end()); }
    const uint8_t* bytes() const { return _bytes.data(); }
    int32_t length() const { return static_cast<int32_t>(_bytes.size()); }

private:
    std::vector<uint8_t> _bytes;
};

// The key orders fix the word order of the chunk bodies: 7 sampler header words, 6 words per loop,
// and five broadcast texts whose widths pair index for index with their keys.
constexpr const char* kSampleHeaderKeys[] {
    "manufacturerId", "productId", "samplePeriod", "midiUnityNote", "midiPitchFraction", "smpteFormat", "smpteOffset",
};
constexpr const char* kSampleLoopKeys[] { "cuePointID", "type", "start", "end", "fraction", "playCount" };
constexpr size_t kBroadcastTextFields[] { 256, 32, 32, 10, 8 };
constexpr const char* kBroadcastTextKeys[] { "Description", "Originator", "OriginatorRef", "Date", "Time" };

Content samplerContent(QFDictionary* sample)
{
    Content content;
    // Layout: 7 header words (28 bytes), the loop count, the sampler-data length, 24 bytes per
    // loop, then the sampler data itself; 2 loops and no data give 36 + 48 = 84 bytes.
    for (const char* key : kSampleHeaderKeys)
        content.u32(static_cast<uint32_t>(intFor(sample, key)));
    auto* loops = dynamic_cast<QFList*>(valueFor(sample, "loops"));
    auto* samplerData = dynamic_cast<QFData*>(valueFor(sample, "samplerData"));
    const int32_t loopCount = loops ? loops->getCount() : 0;
    content.u32(static_cast<uint32_t>(loopCount));
    content.u32(static_cast<uint32_t>(samplerData ? samplerData->getLength() : 0));
    for (int32_t i = 0; i < loopCount; i++) {
        // A loop that is not a dictionary still takes 24 zero bytes, so the written loop count
        // matches the loops written.
        auto* loop = dynamic_cast<QFDictionary*>(loops->getObjectAtIndex(i));
        for (const char* key : kSampleLoopKeys)
            content.u32(static_cast<uint32_t>(intFor(loop, key)));
    }
    content.data(samplerData, 0);
    return content;
}

Content broadcastContent(QFDictionary* extension)
{
    Content content;
    // The fixed part is 338 bytes of text, 8 of TimeRef, 2 of Version, 64 of UMID and 190
    // reserved, 602 bytes before the coding history.
    for (size_t i = 0; i < std::size(kBroadcastTextFields); i++)
        content.field(asciiFor(valueFor(extension, kBroadcastTextKeys[i])), kBroadcastTextFields[i]);
    content.u64(static_cast<uint64_t>(int64For(extension, "TimeRef")));
    content.u16(static_cast<uint32_t>(intFor(extension, "Version")));
    content.data(valueFor(extension, "UMID"), 64);
    content.data(valueFor(extension, "Reserved"), 190);
    // The coding history is a list of lines, each a list of fields: lines are joined by CR LF and
    // fields by commas, with no line break after the last line.
    if (auto* lines = dynamic_cast<QFList*>(valueFor(extension, "CodingHistory"))) {
        for (int32_t l = 0; l < lines->getCount(); l++) {
            if (l > 0)
                content.text("\r\n");
            auto* fields = dynamic_cast<QFList*>(lines->getObjectAtIndex(l));
            for (int32_t f = 0; fields && f < fields->getCount(); f++) {
                if (f > 0)
                    content.text(",");
                content.text(asciiFor(fields->getObjectAtIndex(f)));
            }
        }
    }
    return content;
}

Content cueContent(QFList* cuePoints)
{
    Content content;
    // Each cue point takes 24 bytes: its ID, its position and 16 zero bytes for the remaining
    // fields, so 3 points give 4 + 72 = 76 bytes.
    content.u32(static_cast<uint32_t>(cuePoints->getCount()));
    for (int32_t i = 0; i < cuePoints->getCount(); i++) {
        auto* point = dynamic_cast<QFDictionary*>(cuePoints->getObjectAtIndex(i));
        content.u32(static_cast<uint32_t>(intFor(point, "cuePointID")));
        content.u32(static_cast<uint32_t>(intFor(point, "cuePointPosition")));
        content.zeros(16);
    }
    return content;
}

// The text and its zero byte, with one more zero when that leaves the length odd.
void appendLabelText(Content& content, const std::string& text)
{
    content.text(text);
    content.u8(0);
    // Example: "ab" becomes "ab" and two zeros, "abc" becomes "abc" and one, so every label's
    // length is even.
    if (text.size() % 2 == 0)
        content.u8(0);
}

Content associatedDataContent(QFList* dataList)
{
    Content content;
    // The LIST body begins with its list type; each entry then becomes one subchunk whose id and
    // length are written here by hand.
    content.text("adtl");
    for (int32_t i = 0; i < dataList->getCount(); i++) {
        auto* entry = dynamic_cast<QFDictionary*>(dataList->getObjectAtIndex(i));
        if (!entry)
            continue;
        const int32_t cuePointID = intFor(entry, "cuePointID");
        // An entry with a sampleLength becomes a labeled-text subchunk even when it also has a
        // label or note; otherwise a label wins over a note, and an entry with neither is left
        // out.
        if (valueFor(entry, "sampleLength")) {
            // A labeled text without text has none in the file either, so it reads back without one.
            Content text;
            if (valueFor(entry, "labeledText"))
                appendLabelText(text, asciiFor(valueFor(entry, "labeledText")));
            content.text("ltxt");
            // 20 covers the cue ID, the sample length and the 12 zero bytes of fixed fields that
            // come before the text.
            content.u32(static_cast<uint32_t>(text.length() + 20));
            content.u32(static_cast<uint32_t>(cuePointID));
            content.u32(static_cast<uint32_t>(intFor(entry, "sampleLength")));
            content.zeros(12);
            content.append(text);
        } else {
            const char* key = valueFor(entry, "label") ? "label" : valueFor(entry, "note") ? "note" : nullptr;
            if (!key)
                continue;
            Content text;
            appendLabelText(text, asciiFor(valueFor(entry, key)));
            content.text(std::strcmp(key, "label") == 0 ? "labl" : "note");
            // 4 covers the cue ID: the label "abc" gives 4 + 4 = 8.
            content.u32(static_cast<uint32_t>(text.length() + 4));
            content.u32(static_cast<uint32_t>(cuePointID));
            content.append(text);
        }
    }
    return content;
}

} // namespace

QFClassDescription* QFSoundFileWAVEWriter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileWAVEWriter", "QFSoundFileWriter", &QFMakeBare<QFSoundFileWAVEWriter> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileWriter>(kRecord, this);
}

void QFSoundFileWAVEWriter::releaseObjects()
{
    if (_file) {
        // Releasing an open writer still completes its header; the guard turns a raise from close
        // into a log line, so release logs rather than raises.
        QFGuard([&] { close(); }, [](QFException* exception) { QFLog("WAVE writer: %s", exception->getReason() ? exception->getReason()->getCString() : ""); });
        QFRelease(_file);
    }
    QFRelease(_chunks);
    QFSoundFileWriter::releaseObjects();
}

void QFSoundFileWAVEWriter::open(QFFilePath* filePath, int32_t, int32_t channelFormat, double sampleRate, int32_t sampleFormat,
                                 QFDictionary* chunks)
{
    QFAssertOr(!_file, return);
    _dataSampleFormat = waveDataFormat(sampleFormat);
    const int32_t channels = QFSoundFileWritableChannelCount(channelFormat);
    _sampleRate = QFSoundFileIntegerRate(sampleRate);
    // Checked before the file is created, so a refused request creates no file.
    if (_dataSampleFormat == 0 || channels == 0 || _sampleRate == 0) {
        QFSoundFileRaiseNotSupported("WAVE sample format, channel format or rate");
        return;
    }
    _channels = static_cast<int16_t>(channels);
    _bytesPerSample = QFAudioGetBytesPerSample(_dataSampleFormat);
    _bitsPerSample = static_cast<int16_t>(QFAudioGetBitsPerSample(_dataSampleFormat));
    // Tag 3 is IEEE float and 1 is integer PCM, the values of QFSoundFileWAVEFloat and
    // QFSoundFileWAVEPCM.
    _formatTag = _dataSampleFormat == QFAudioSampleFloat32LittleEndian ? 3 : 1;
    _framesWritten = 0;
    _dataBytes = 0;
    _file = QFSoundFileCreateForWriting(filePath, false);
    if (!_file)
        return;
    const int32_t frameBytes = _channels * _bytesPerSample;
    // The header: RIFF size placeholder 36, a 16-byte fmt chunk with average bytes per second rate
    // × frame bytes (44100 × 4 = 176400 for 16-bit stereo) and block align of one frame, and a
    // data chunk of size 0 that close patches.
    const bool written = QFSoundFileWriteChunkHeader(_file, "RIFF", kRiffSizeAtOpen) && _file->writeBytes("WAVE", 4)
        && QFSoundFileWriteChunkHeader(_file, "fmt ", 16) && _file->writeShort(_formatTag) && _file->writeShort(_channels)
        && _file->writeInt(_sampleRate) && _file->writeInt(static_cast<int32_t>(static_cast<uint32_t>(_sampleRate) * static_cast<uint32_t>(frameBytes)))
        && _file->writeShort(static_cast<int16_t>(frameBytes)) && _file->writeShort(_bitsPerSample) && QFSoundFileWriteChunkHeader(_file, "data", 0);
    if (!written) {
        QFSoundFileRaiseWriteFailure("the WAVE header");
        return;
    }
    // The properties dictionary is retained only once the header is written; close reads its
    // chunks.
    QFAssign(_chunks, chunks);
}

void QFSoundFileWAVEWriter::writeSamples(const float* const* channels, int32_t frames)
{
    QFAssertOr(_file, return);
    // _dataBytes gathers the bytes written so close can patch the data size, and _framesWritten is
    // passed to the region chunk.
    QFSoundFileWriteFrames(_file, channels, frames, _channels, _dataSampleFormat, &_dataBytes);
    _framesWritten += frames;
}

void QFSoundFileWAVEWriter::close()
{
    if (!_file)
        return;
    // The file is closed whatever fails; the failure is raised afterwards.
    QFFile* file = _file;
    _file = nullptr;
    const auto dataSize = static_cast<int32_t>(_dataBytes);
    // The data size is patched at its fixed offset before anything is appended after the samples.
    bool written = QFSoundFileWriteIntAt(file, kDataSizeOffset, dataSize);
    int32_t extra = 0;
    if (written && _chunks) {
        QFGuard(
            [&] {
                // The chunks go at the file's end, after a pad byte when the data length is odd;
                // the returned byte counts go into the RIFF size.
                file->seekToEnd();
                extra += QFSoundFileWritePadByte(file);
                extra += _writeExtraChunks(file, _chunks);
            },
            [&](QFException*) { written = false; });
    }
    // Example: 1000 stereo 16-bit frames give 4000 data bytes, so the RIFF size is 36 + 4000 + the
    // extra bytes.
    written = written && QFSoundFileWriteIntAt(file, kRiffSizeOffset, kRiffSizeAtOpen + dataSize + extra);
    // close runs even after a failed write, and a failed close also counts as a failure.
    written = file->close() && written;
    file->release();
    if (!written)
        QFSoundFileRaiseWriteFailure("the WAVE sizes and chunks");
}

int32_t QFSoundFileWAVEWriter::_writeExtraChunks(QFFile* file, QFDictionary* properties)
{
    // Only the properties' "chunks" entry is written; when it is not a dictionary, nothing is
    // appended.
    auto* chunks = dynamic_cast<QFDictionary*>(properties->getObjectForKey(QFSTR("chunks")));
    if (!chunks)
        return 0;
    // Order: chunk objects, region, sampler, broadcast, cue, then LIST; every helper's byte count
    // adds to the total that close puts into the RIFF size.
    int32_t bytes = QFSoundFileWriteChunkObjects(file, chunks, QFSoundFileFormatWAVE);
    auto write = [&](const char* chunkID, const Content& content) { bytes += QFSoundFileWriteChunk(file, chunkID, content.bytes(), content.length()); };
    bytes += QFSoundFileWriteRegionChunk(file, dynamic_cast<QFDictionary*>(valueFor(chunks, "regionList")), _framesWritten);
    if (auto* sample = dynamic_cast<QFDictionary*>(valueFor(chunks, "sample")))
        write("smpl", samplerContent(sample));
    if (auto* extension = dynamic_cast<QFDictionary*>(valueFor(chunks, "Broadcast Audio Extension")))
        write("bext", broadcastContent(extension));
    if (auto* cuePoints = dynamic_cast<QFList*>(valueFor(chunks, "cuePoints")))
        write("cue ", cueContent(cuePoints));
    if (auto* dataList = dynamic_cast<QFList*>(valueFor(chunks, "dataList")))
        write("LIST", associatedDataContent(dataList));
    return bytes;
}
