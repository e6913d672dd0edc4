/*
 * Reads the header of a WAVE file into a QFSoundFileWAVEHeader. read() resets the record and runs
 * a one-time Parser, whose walker steps through the form's chunks and hands each to the reader
 * method its id names in a table; ids not in the table go to keepPrivate. The readers either fill
 * header fields directly ("fmt ", "data") or add dictionaries and lists to _chunks under fixed
 * keys, while unlisted chunks land in _private as id and content pairs. Errors go to the chunk
 * reader through refuse, and run checks the reader once the walk ends. Because "fmt " and "data"
 * may come in either order, the sample count is made only once both have been seen.
 */
#include "QFAudio/SoundFiles/QFSoundFileWAVEHeader.h"

#include "QFAudio/SoundFiles/QFSoundFileChunk.h"
#include "QFAudio/SoundFiles/QFSoundFileChunkReader.h"
#include "QFAudio/SoundFiles/QFSoundFileChunkWalker.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The WAVE code of QFSoundFileFormat, passed to the chunk-object factories in readChunkObject.
constexpr int32_t kWAVEFileFormat = 2;
// A "fmt " chunk with 0 channels or more than this many is refused.
constexpr int32_t kMaximumChannels = 255;
// Returned by getSampleFormat for tag and bit-depth pairs that have no sample-format code;
// readFormat refuses PCM and float files that get it.
constexpr int32_t kUnknownSampleFormat = 9999;

// A cue point: id, position, then chunk id, chunk start, block start and sample offset.
constexpr int64_t kCuePointLength = 24;
// The 24-byte cue point minus the id and position already read (8 bytes) leaves 16 bytes that are
// skipped.
constexpr int32_t kCuePointSkipped = 16;
// "smpl": seven header values, loop count, sampler-data size; six values per loop.
constexpr int64_t kSampleHeaderLength = 36;
// Six 4-byte values per loop, read in the order of kSampleLoopKeys.
constexpr int64_t kSampleLoopLength = 24;
// The order must match the file layout, because each key takes the next int read.
constexpr const char* kSampleHeaderKeys[] {
    "manufacturerId", "productId", "samplePeriod", "midiUnityNote", "midiPitchFraction", "smpteFormat", "smpteOffset",
};
constexpr const char* kSampleLoopKeys[] { "cuePointID", "type", "start", "end", "fraction", "playCount" };
// "bext": the fixed part before the coding history.
constexpr int32_t kBroadcastFixedLength = 602;
constexpr int32_t kBroadcastTextFields[] { 256, 32, 32, 10, 8 };
constexpr const char* kBroadcastTextKeys[] { "Description", "Originator", "OriginatorRef", "Date", "Time" };
constexpr int32_t kUMIDLength = 64;
constexpr int32_t kBroadcastReservedLength = 190;
// "ltxt": cue point id, sample length, purpose, country, language, dialect, code page.
constexpr int32_t kLabeledTextFixedLength = 20;
// Purpose (4), country, language, dialect and code page (2 each) are skipped; together with the id
// and length they give the 20 fixed bytes.
constexpr int32_t kLabeledTextCodes = 12;

// Exception names handed to the reader's fail through refuse.
constexpr const char* kNotSupported = "QFSoundFileFormatNotSupportedException";
constexpr const char* kCannotRead = "QFSoundFileCannotReadFileException";

// Chunk ids are four ASCII bytes; the string is the id stored ahead of each private chunk's
// content.
QFString* idString(const QFSoundFileChunkID& id)
{
    return QFString::createWithBytesLengthAndEncoding(id.bytes, 4, QFStringEncodingASCII);
}

QFNumber* intNumber(int32_t value)
{
    return QFNumber::createWithInt(value);
}

QFString* key(const char* text)
{
    return QFString::createWithCString(text);
}

// Limits a 64-bit result to 0..INT32_MAX, so a count too large for the header field becomes
// INT32_MAX and a negative one becomes 0.
int32_t clampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

// One parse of a WAVE file: the header record it fills and the reader over the file.
class Parser {
public:
    // _r is declared before _walker, so it is already constructed when the walker is given it;
    // reordering the fields would break this.
    Parser(QFSoundFileWAVEHeader& header, QFFile* file, const char* name) : _h(header), _r(file), _walker(_r, kQFSoundFileWAVEForm), _name(name) { }

    // True only if the form was read, the reader never failed, and both "fmt " and "data" were
    // seen.
    bool run();

private:
    using Chunk = QFSoundFileChunkHeader;

    void readFormat(const Chunk& chunk);
    void readData(const Chunk& chunk);
    void updateSampleCount();
    void skipPlaylist(const Chunk& chunk);
    void skipWavelist(const Chunk& chunk);
    // Reads nothing, so JUNK-style padding is neither parsed nor kept in _private as unlisted ids
    // are.
    void skip(const Chunk&) { }
    void readCuePoints(const Chunk& chunk);
    void readList(const Chunk& chunk);
    void readAssociatedData(int32_t size);
    void readInstrument(const Chunk& chunk);
    void readSampler(const Chunk& chunk);
    void readRegions(const Chunk& chunk);
    void readBroadcastExtension(const Chunk& chunk);
    void splitCodingHistory(QFData* history, QFDictionary* extension);
    void readTimeAndScale(const Chunk& chunk);
    void readChunkObject(int32_t size, QFSoundFileChunk* (*create)(int32_t, QFData*));
    void keepPrivate(const Chunk& chunk);
    void refuse(const char* exceptionName, const char* reason) { _r.fail(exceptionName, reason); }

    QFSoundFileWAVEHeader& _h;
    QFSoundFileChunkReader _r;
    QFSoundFileChunkWalker _walker;
    const char* _name;
    // Parsed extras keyed by name; the header gets the dictionary only when it holds at least one
    // key.
    QFDictionary* _chunks = nullptr;
    // Alternates id string and content data, two entries per kept chunk.
    QFList* _private = nullptr;
    bool _sawFormat = false;
    bool _sawData = false;
};

bool Parser::run()
{
    _chunks = QFAutorelease(QFNew<QFDictionary>());
    _private = QFAutorelease(QFNew<QFList>());
    // A missing or unreadable RIFF form stops here, before any chunk is looked at.
    if (!_walker.readForm())
        return false;
    // Both "list" and "LIST" go to readList; any id not listed here goes to keepPrivate.
    static constexpr QFSoundFileChunkRow<Parser> kRows[] {
        { "fmt ", &Parser::readFormat },
        { "data", &Parser::readData },
        { "plst", &Parser::skipPlaylist },
        { "wavl", &Parser::skipWavelist },
        { "cue ", &Parser::readCuePoints },
        { "list", &Parser::readList },
        { "LIST", &Parser::readList },
        { "JNUK", &Parser::skip },
        { "PAD ", &Parser::skip },
        { "inst", &Parser::readInstrument },
        { "smpl", &Parser::readSampler },
        { "regn", &Parser::readRegions },
        { "bext", &Parser::readBroadcastExtension },
        { "acid", &Parser::readTimeAndScale },
    };
    _walker.walk<Parser>(this, kRows, &Parser::keepPrivate);
    if (_r.failed())
        return false;
    // A file whose chunks all parsed is still refused when it lacks either of these two.
    if (!_sawFormat || !_sawData) {
        refuse(kCannotRead, "WAVE file without format or data.");
        return false;
    }
    // Empty collections become null, so callers test the header fields rather than counting.
    _h.chunks = _chunks->getKeys()->getCount() > 0 ? _chunks : nullptr;
    _h.privateChunks = _private->getCount() > 0 ? _private : nullptr;
    return true;
}

void Parser::readFormat(const Chunk&)
{
    // The reads follow the "fmt " layout: tag, channels, rate, average bytes per second, block
    // align, bits per sample.
    _h.formatTag = _r.readShort();
    _h.channels = _r.readShort();
    _h.sampleRate = _r.readInt();
    _h.averageBytesPerSecond = _r.readInt();
    _h.blockAlign = _r.readShort();
    _h.bitsPerSample = _r.readShort();
    // On a short chunk nothing is checked or marked; run sees the failure.
    if (_r.failed())
        return;
    // This bound also keeps the channel divisor in updateSampleCount from being zero.
    if (_h.channels < 1 || _h.channels > kMaximumChannels) {
        refuse(kNotSupported, "WAVE file with no or too many channels.");
        return;
    }
    // Marked before the tag checks; a refusal below still fails the whole read in run.
    _sawFormat = true;
    switch (_h.formatTag) {
    case QFSoundFileWAVEPCM:
    case QFSoundFileWAVEFloat:
        // 12-bit, 20-bit or 64-bit samples would open and read as silence.
        if (_h.getSampleFormat() == kUnknownSampleFormat) {
            refuse(kNotSupported, "WAVE sample size not supported.");
            return;
        }
        // Rounds bits up to whole bytes: 24 bits give (24 + 7) / 8 = 3.
        _h.bytesPerSample = (_h.bitsPerSample + 7) / 8;
        updateSampleCount();
        break;
    case QFSoundFileWAVEMicrosoftADPCM: {
        QFMicrosoftADPCMFormat& adpcm = _h.microsoftADPCM;
        _r.readShort(); // extra size
        adpcm.samplesPerBlock = _r.readShort();
        adpcm.coefficientCount = _r.readShort();
        if (_r.failed())
            return;
        // The count is checked against the maximum before the loop below uses it as an index into
        // coefficients.
        if ((_h.channels != 1 && _h.channels != 2) || adpcm.coefficientCount < kQFMicrosoftADPCMMinimumCoefficients
            || adpcm.coefficientCount > kQFMicrosoftADPCMMaximumCoefficients) {
            refuse(kNotSupported, "Microsoft ADPCM layout not supported.");
            return;
        }
        for (int32_t i = 0; i < adpcm.coefficientCount; i++) {
            adpcm.coefficients[i][0] = _r.readShort();
            adpcm.coefficients[i][1] = _r.readShort();
        }
        // Copied only after the coefficients are read, so the consistency check sees the whole
        // layout.
        adpcm.channels = _h.channels;
        adpcm.blockSize = _h.blockAlign;
        // Zero sends updateSampleCount to the block branch.
        _h.bytesPerSample = 0;
        if (!_r.failed() && !QFMicrosoftADPCMIsConsistent(adpcm))
            refuse(kNotSupported, "Microsoft ADPCM blocks do not hold their frames.");
        updateSampleCount();
        break;
    }
    case QFSoundFileWAVEIMAADPCM:
        _r.readShort(); // extra size
        // Only the samples per block is read from the extra bytes; the block size comes from
        // blockAlign.
        _h.imaSamplesPerBlock = _r.readShort();
        _h.imaBlockSize = _h.blockAlign;
        _h.bytesPerSample = 0;
        if (_r.failed())
            return;
        if (!QFIMAADPCMIsConsistent(_h.channels, _h.imaSamplesPerBlock, _h.imaBlockSize))
            refuse(kNotSupported, "IMA ADPCM blocks do not hold their frames.");
        updateSampleCount();
        break;
    // Any other tag is logged with its number and refused.
    default:
        QFLog("Wave format %i not supported", _h.formatTag);
        refuse(kNotSupported, "Wave format not supported.");
        break;
    }
}

// Whichever of "fmt " and "data" comes second makes the count.
void Parser::updateSampleCount()
{
    // Called from both readFormat and readData; only the second of the two computes anything.
    if (!_sawData || !_sawFormat)
        return;
    // PCM: 96000 data bytes in 2 channels of 3 bytes give 16000 frames. Blocks: 4096 bytes with
    // 1024-byte blocks of 1017 frames give 4096 * 1017 / 1024 = 4068, computed in 64 bits and then
    // clamped.
    if (_h.bytesPerSample > 0)
        _h.sampleCount = _h.dataSize / _h.channels / _h.bytesPerSample;
    else if (_h.isBlockFormat() && _h.getBlockSize() > 0)
        _h.sampleCount = clampToInt32(static_cast<int64_t>(_h.dataSize) * _h.getFramesPerBlock() / _h.getBlockSize());
}

void Parser::readData(const Chunk& chunk)
{
    const int32_t size = chunk.size;
    _sawData = true;
    // The chunk's start is taken as the offset of the samples in the file.
    _h.dataOffset = static_cast<int32_t>(chunk.start);
    // A negative size from seekToEnd counts as 0.
    const int64_t fileSize = std::max<int64_t>(_r.getFile()->seekToEnd(), 0);
    // The bytes really present after the offset, bounded by both the form end and the file end,
    // and never below 0.
    const int64_t available = std::max<int64_t>(std::min(_walker.getFormEnd(), fileSize) - _h.dataOffset, 0);
    int64_t dataSize = size;
    // A truncated file is read, not refused: a chunk claiming 1000000 bytes with 400000 left gets
    // a dataSize of 400000 and a log line.
    if (dataSize > available) {
        QFLog("Wave: File '%s' seems to be damaged. dataSize only %d expected %d ", _name, static_cast<int32_t>(available), size);
        dataSize = available;
    }
    // dataSize is at most the chunk's own 32-bit size here, so the cast keeps its value.
    _h.dataSize = static_cast<int32_t>(dataSize);
    updateSampleCount();
}

// Logged only; the chunk is neither parsed nor kept.
void Parser::skipPlaylist(const Chunk&)
{
    QFLog("Wave playlists not supported");
}

void Parser::skipWavelist(const Chunk&)
{
    QFLog("Wave wavelists not supported");
}

void Parser::readCuePoints(const Chunk& chunk)
{
    const int32_t count = _r.readInt();
    if (_r.failed())
        return;
    // Three cue points need 4 + 3 * 24 = 76 bytes; the product is formed in 64 bits, and negative
    // counts are refused too.
    if (static_cast<int64_t>(count) * kCuePointLength + 4 > chunk.size || count < 0) {
        refuse(kCannotRead, "Cue chunk too small for its count.");
        return;
    }
    QFList* cuePoints = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < count && !_r.failed(); i++) {
        const int32_t cuePointID = _r.readInt();
        const int32_t position = _r.readInt();
        // Skips chunk id, chunk start, block start and sample offset.
        _r.readData(kCuePointSkipped);
        cuePoints->addObject(QFDictionary::createWithObjectsAndKeys(intNumber(cuePointID), QFSTR("cuePointID"), intNumber(position),
                                                                    QFSTR("cuePointPosition")));
    }
    // A second "cue " chunk replaces the first one's list.
    _chunks->setObjectForKey(cuePoints, QFSTR("cuePoints"));
}

void Parser::readList(const Chunk& chunk)
{
    char type[4];
    int32_t count = 4;
    // The type is read straight from the file, so a short read is caught here and not by the
    // reader's failed flag.
    if (!_r.getFile()->readBytes(type, &count) || count != 4) {
        refuse(kNotSupported, "Unreadable list type.");
        return;
    }
    // Only associated-data lists are parsed; every other list type is stored raw.
    if (std::memcmp(type, "adtl", 4) == 0) {
        readAssociatedData(chunk.size);
        return;
    }
    // Kept whole, type included, under the id "LIST".
    _r.setPosition(chunk.start);
    Chunk list = chunk;
    std::memcpy(list.id.bytes, "LIST", 4);
    keepPrivate(list);
}

void Parser::readAssociatedData(int32_t size)
{
    // Reusing an existing list lets several adtl lists collect into one "dataList".
    auto* dataList = dynamic_cast<QFList*>(_chunks->getObjectForKey(QFSTR("dataList")));
    if (!dataList) {
        dataList = QFAutorelease(QFNew<QFList>());
        _chunks->setObjectForKey(dataList, QFSTR("dataList"));
    }
    // consumed starts at 4 for the list type already read, and is compared with the chunk's size.
    for (int64_t consumed = 4; consumed < size && !_r.failed();) {
        char subID[4];
        _r.readBytes(subID, 4);
        const int32_t subSize = _r.readInt();
        consumed += 8;
        if (_r.failed())
            return;
        QFDictionary* entry = QFAutorelease(QFNew<QFDictionary>());
        int32_t fixedLength = 0;
        if (std::memcmp(subID, "labl", 4) == 0 || std::memcmp(subID, "note", 4) == 0) {
            entry->setObjectForKey(intNumber(_r.readInt()), QFSTR("cuePointID"));
            fixedLength = 4;
        } else if (std::memcmp(subID, "ltxt", 4) == 0) {
            entry->setObjectForKey(intNumber(_r.readInt()), QFSTR("cuePointID"));
            entry->setObjectForKey(intNumber(_r.readInt()), QFSTR("sampleLength"));
            _r.readData(kLabeledTextCodes);
            fixedLength = kLabeledTextFixedLength;
        } else {
            // A sub-chunk other than "labl", "note" or "ltxt" fails the whole file.
            refuse(kCannotRead, "Unknown associated-data chunk.");
            return;
        }
        consumed += fixedLength;
        // A "labl" with subSize 9 has 9 - 4 = 5 text bytes, then one pad byte, since 9 is odd.
        const int64_t textSize = static_cast<int64_t>(subSize) - fixedLength;
        if (textSize < 0) {
            refuse(kCannotRead, "Associated-data chunk too small.");
            return;
        }
        QFString* text = nullptr;
        if (textSize > 0) {
            // The text ends with its zero byte.
            text = _r.readText(static_cast<int32_t>(textSize));
            consumed += textSize;
        }
        if (std::memcmp(subID, "ltxt", 4) == 0) {
            if (text)
                entry->setObjectForKey(text, QFSTR("labeledText"));
        } else {
            // "labl" and "note" always get a string, empty when there is no text, under "label" or
            // "note".
            entry->setObjectForKey(text ? text : QFSTR(""), QFString::createWithCString(std::memcmp(subID, "labl", 4) == 0 ? "label" : "note"));
        }
        // Sub-chunks are padded to an even length; skipping the pad keeps the next id aligned.
        if (subSize % 2 != 0) {
            _r.readByte();
            consumed += 1;
        }
        dataList->addObject(entry);
    }
}

void Parser::readSampler(const Chunk& chunk)
{
    QFDictionary* sample = QFAutorelease(QFNew<QFDictionary>());
    for (const char* name : kSampleHeaderKeys)
        sample->setObjectForKey(intNumber(_r.readInt()), key(name));
    const int32_t loopCount = _r.readInt();
    const int32_t samplerDataSize = _r.readInt();
    if (_r.failed())
        return;
    // Both counts are proven by the chunk's bytes before anything is made for them; a chunk
    // that cannot hold them is left out, as a loop chunk that cannot be read is.
    const int64_t loopBytes = static_cast<int64_t>(loopCount) * kSampleLoopLength;
    // Two loops and no sampler data need 36 + 48 = 84 bytes. A chunk that is too small is left out
    // silently, not refused, so the file still opens without "sample".
    if (loopCount < 0 || samplerDataSize < 0 || kSampleHeaderLength + loopBytes + samplerDataSize > chunk.size)
        return;
    if (loopCount != 0) {
        QFList* loops = QFAutorelease(QFNew<QFList>());
        for (int32_t i = 0; i < loopCount && !_r.failed(); i++) {
            QFDictionary* loop = QFAutorelease(QFNew<QFDictionary>());
            for (const char* name : kSampleLoopKeys)
                loop->setObjectForKey(intNumber(_r.readInt()), key(name));
            loops->addObject(loop);
        }
        sample->setObjectForKey(loops, QFSTR("loops"));
    }
    // Sampler data is read only after the count has been proven to fit.
    if (samplerDataSize != 0) {
        if (QFData* samplerData = _r.readData(samplerDataSize))
            sample->setObjectForKey(samplerData, QFSTR("samplerData"));
    }
    _chunks->setObjectForKey(sample, QFSTR("sample"));
}

void Parser::readRegions(const Chunk& chunk)
{
    // Parsing is left to the reader; the result is stored only if the reader did not fail.
    QFDictionary* regions = _r.readRegions(chunk.size);
    if (!_r.failed())
        _chunks->setObjectForKey(regions, QFSTR("regionList"));
}

void Parser::readBroadcastExtension(const Chunk& chunk)
{
    const int32_t size = chunk.size;
    QFDictionary* extension = QFAutorelease(QFNew<QFDictionary>());
    // The five fixed-width text fields, in file order.
    for (size_t i = 0; i < std::size(kBroadcastTextFields); i++)
        extension->setObjectForKey(_r.readText(kBroadcastTextFields[i]), key(kBroadcastTextKeys[i]));
    extension->setObjectForKey(QFNumber::createWithSInt64(_r.readSInt64()), QFSTR("TimeRef"));
    extension->setObjectForKey(intNumber(_r.readShort()), QFSTR("Version"));
    if (QFData* umid = _r.readData(kUMIDLength))
        extension->setObjectForKey(umid, QFSTR("UMID"));
    if (QFData* reserved = _r.readData(kBroadcastReservedLength))
        extension->setObjectForKey(reserved, QFSTR("Reserved"));
    // When the fixed part is incomplete, the extension is not stored at all.
    if (_r.failed())
        return;
    _chunks->setObjectForKey(extension, QFSTR("Broadcast Audio Extension"));
    // The bytes past the fixed part are the coding history: a 700-byte chunk leaves 98.
    if (size > kBroadcastFixedLength) {
        if (QFData* history = _r.readData(size - kBroadcastFixedLength))
            splitCodingHistory(history, extension);
    }
}

// Lines end with CR LF, fields with ","; empty fields are dropped. The text ends at its first
// zero byte, where writers pad the chunk.
void Parser::splitCodingHistory(QFData* history, QFDictionary* extension)
{
    // The raw bytes are used only between lockBytes and unlockBytes.
    history->lockBytes();
    const auto* text = static_cast<const char*>(history->bytes());
    const int32_t length = history->getLength();
    // Text past the first zero byte is padding and is ignored.
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(length)));
    const int32_t end = zero ? static_cast<int32_t>(zero - text) : length;
    QFList* lines = nullptr;
    QFList* line = nullptr;
    bool malformed = false;
    int32_t fieldStart = 0;
    // i == end is handled like a delimiter, so the last field is kept.
    for (int32_t i = 0; i <= end && !malformed; i++) {
        const bool atEnd = i == end;
        if (!atEnd && text[i] != ',' && text[i] != '\r')
            continue;
        // Empty fields are dropped: "A,,B" gives the fields A and B.
        if (i > fieldStart) {
            // Lines and the "CodingHistory" key are made only when a non-empty field appears, so a
            // blank history adds no key.
            if (!line) {
                line = QFAutorelease(QFNew<QFList>());
                if (!lines) {
                    lines = QFAutorelease(QFNew<QFList>());
                    extension->setObjectForKey(lines, QFSTR("CodingHistory"));
                }
                lines->addObject(line);
            }
            line->addObject(QFString::createWithBytesLengthAndEncoding(text + fieldStart, i - fieldStart, QFStringEncodingASCII));
        }
        fieldStart = i + 1;
        // A CR must be followed by LF: "A\r\nB" gives two lines, while a CR at the end or before
        // another byte marks the history malformed.
        if (!atEnd && text[i] == '\r') {
            if (i + 1 >= end || text[i + 1] != '\n') {
                malformed = true;
                break;
            }
            // The next field starts a new line.
            line = nullptr;
            i++;
            fieldStart = i + 1;
        }
    }
    history->unlockBytes();
    // Fields split before the error stay in the extension, but the refusal fails the read.
    if (malformed)
        refuse(kCannotRead, "Coding history line without its line feed.");
}

void Parser::readInstrument(const Chunk& chunk)
{
    readChunkObject(chunk.size, &QFSoundFileCreateInstrumentChunk);
}

void Parser::readTimeAndScale(const Chunk& chunk)
{
    readChunkObject(chunk.size, &QFSoundFileCreateTimeAndScaleChunk);
}

// A zero size passes null content to the factory; when the factory returns null, nothing is
// stored, and otherwise the chunk object supplies its own key.
void Parser::readChunkObject(int32_t size, QFSoundFileChunk* (*create)(int32_t, QFData*))
{
    QFData* content = size != 0 ? _r.readData(size) : nullptr;
    if (_r.failed())
        return;
    if (QFSoundFileChunk* chunk = create(kWAVEFileFormat, content))
        _chunks->setObjectForKey(chunk, chunk->getChunkKey());
}

void Parser::keepPrivate(const Chunk& chunk)
{
    // Empty chunks are not kept.
    if (chunk.size <= 0)
        return;
    // The id and content are added together, only when the content was read, so the list stays in
    // pairs.
    if (QFData* content = _r.readData(chunk.size)) {
        _private->addObject(idString(chunk.id));
        _private->addObject(content);
    }
}

} // namespace

bool QFSoundFileWAVEHeader::read(QFFile* file, const char* name)
{
    *this = QFSoundFileWAVEHeader();
    // A null name becomes empty; the name is used only in log messages.
    return Parser(*this, file, name ? name : "").run();
}

// Only 8, 16, 24 and 32-bit PCM and 32-bit float have codes among uncompressed tags; the two ADPCM
// tags each have one fixed code, whatever their bit depth.
int32_t QFSoundFileWAVEHeader::getSampleFormat() const
{
    switch (formatTag) {
    case QFSoundFileWAVEPCM:
        switch (bitsPerSample) {
        case 8: return 69;
        case 16: return 16;
        case 24: return 17;
        case 32: return 18;
        default: return kUnknownSampleFormat;
        }
    case QFSoundFileWAVEMicrosoftADPCM: return 73;
    case QFSoundFileWAVEFloat: return bitsPerSample == 32 ? 19 : kUnknownSampleFormat;
    case QFSoundFileWAVEIMAADPCM: return 72;
    default: return kUnknownSampleFormat;
    }
}

bool QFSoundFileWAVEHeader::isBlockFormat() const
{
    return formatTag == QFSoundFileWAVEMicrosoftADPCM || formatTag == QFSoundFileWAVEIMAADPCM;
}

// Any tag other than Microsoft ADPCM gets the IMA field, so callers test isBlockFormat first, as
// updateSampleCount does.
int32_t QFSoundFileWAVEHeader::getFramesPerBlock() const
{
    return formatTag == QFSoundFileWAVEMicrosoftADPCM ? microsoftADPCM.samplesPerBlock : imaSamplesPerBlock;
}

// Like getFramesPerBlock, it answers the IMA field for every tag other than Microsoft ADPCM.
int32_t QFSoundFileWAVEHeader::getBlockSize() const
{
    return formatTag == QFSoundFileWAVEMicrosoftADPCM ? microsoftADPCM.blockSize : imaBlockSize;
}
