/*
 * Parses an AIFF or AIFC file's header chunks into a QFSoundFileAIFFHeader, and converts sample
 * rates to and from the 80-bit extended numbers those files store. A chunk walker reads the FORM
 * and hands each chunk to the Parser method listed for its ID, or to keepPrivate for unlisted IDs.
 * The handlers read through one shared chunk reader; a refusal records the failure there, and the
 * walk and the parse stop on it. Once the walk ends, the parser requires both a common chunk and a
 * sound data chunk and trims the frame count to the bytes the file actually holds.
 */
#include "QFAudio/SoundFiles/QFSoundFileAIFFHeader.h"

#include "QFAudio/SoundFiles/QFSoundFileChunk.h"
#include "QFAudio/SoundFiles/QFSoundFileChunkReader.h"
#include "QFAudio/SoundFiles/QFSoundFileChunkWalker.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {

// Passed to the chunk factories for instrument and time-and-scale chunks.
constexpr int32_t kAIFFFileFormat = 3;
constexpr int32_t kMaximumChannels = 255;
constexpr int32_t kLowestRate = 11000;
constexpr int32_t kHighestRate = 192000;
constexpr int32_t kUnknownSampleFormat = 9999;
// Extended numbers from 2 to 2^30: exponent bytes 0x40 0x00 to 0x40 0x1C.
constexpr uint8_t kExtendedSignAndExponentHigh = 0x40;
constexpr uint8_t kExtendedLargestExponentLow = 28;
constexpr int32_t kCompressionNameLength = 16;

// The text chunks and their keys in "chunks".
constexpr const char* kTextChunks[][2] { { "NAME", "name" }, { "AUTH", "author" }, { "(c) ", "copyright" }, { "ANNO", "annotation" } };

constexpr const char* kNotSupported = "QFSoundFileFormatNotSupportedException";
constexpr const char* kCannotRead = "QFSoundFileCannotReadFileException";

// Holds the state of one parse. _chunks collects recognised metadata by key, and _private collects
// unlisted chunks by their four-character ID.
class Parser {
public:
    // _walker is built on _r, which works because _r is declared before _walker and is therefore
    // constructed first.
    Parser(QFSoundFileAIFFHeader& header, QFFile* file, const char* name) : _h(header), _r(file), _walker(_r, kQFSoundFileAIFFForm), _name(name) { }

    bool run();

private:
    using Chunk = QFSoundFileChunkHeader;

    void readCommon(const Chunk& chunk);
    void readSoundData(const Chunk& chunk);
    void limitFrames();
    void readText(const Chunk& chunk);
    void readMIDI(const Chunk& chunk);
    void readApplication(const Chunk& chunk);
    void readInstrument(const Chunk& chunk);
    void readTimeAndScale(const Chunk& chunk);
    void readChunkObject(int32_t size, QFSoundFileChunk* (*create)(int32_t, QFData*));
    void readMarkers(const Chunk& chunk);
    void readComments(const Chunk& chunk);
    void readRegions(const Chunk& chunk);
    void keepPrivate(const Chunk& chunk);
    void refuse(const char* exceptionName, const char* reason) { _r.fail(exceptionName, reason); }

    QFSoundFileAIFFHeader& _h;
    QFSoundFileChunkReader _r;
    QFSoundFileChunkWalker _walker;
    const char* _name;
    QFDictionary* _chunks = nullptr;
    QFDictionary* _private = nullptr;
    bool _isAIFC = false;
    bool _sawCommon = false;
    bool _sawSoundData = false;
};

// Both dictionaries are autoreleased and handed to the header only when non-empty, so a file
// without metadata yields null rather than an empty dictionary.
bool Parser::run()
{
    _chunks = QFAutorelease(QFNew<QFDictionary>());
    _private = QFAutorelease(QFNew<QFDictionary>());
    if (!_walker.readForm())
        return false;
    _isAIFC = _walker.getFormType().is("AIFC");
    static constexpr QFSoundFileChunkRow<Parser> kRows[] {
        { "COMM", &Parser::readCommon },
        { "SSND", &Parser::readSoundData },
        { "NAME", &Parser::readText },
        { "AUTH", &Parser::readText },
        { "(c) ", &Parser::readText },
        { "ANNO", &Parser::readText },
        { "MIDI", &Parser::readMIDI },
        { ".mid", &Parser::readMIDI },
        { "APPL", &Parser::readApplication },
        { "INST", &Parser::readInstrument },
        { "MARK", &Parser::readMarkers },
        { "COMT", &Parser::readComments },
        { "regn", &Parser::readRegions },
        { "basc", &Parser::readTimeAndScale },
    };
    _walker.walk<Parser>(this, kRows, &Parser::keepPrivate);
    if (_r.failed())
        return false;
    // Only a common chunk that passed all its checks sets _sawCommon, so a refused common chunk is
    // caught here as well as by the failure check above.
    if (!_sawCommon || !_sawSoundData) {
        refuse(kCannotRead, "AIFF file without common or sound data chunk.");
        return false;
    }
    limitFrames();
    _h.chunks = _chunks->getKeys()->getCount() > 0 ? _chunks : nullptr;
    _h.privateChunks = _private->getKeys()->getCount() > 0 ? _private : nullptr;
    return true;
}

// The fields are read in file order: channels, frames, bits per sample, then the 10-byte extended
// sample rate. The rate is kept raw and converted on demand by getSampleRate. The checks accept 1
// to 255 channels, 8, 16, 24 or 32 bits, and rates of 11000 to 192000 whose extended form
// converts.
void Parser::readCommon(const Chunk&)
{
    _h.channels = _r.readShort();
    _h.frames = _r.readInt();
    _h.bitsPerSample = _r.readShort();
    _r.readBytes(_h.sampleRate, kQFExtendedLength);
    if (_r.failed())
        return;
    int32_t rate = 0;
    if (_h.channels < 1 || _h.channels > kMaximumChannels)
        refuse(kNotSupported, "AIFF file with no or too many channels.");
    else if (_h.frames < 0)
        refuse(kNotSupported, "AIFF file with a negative frame count.");
    else if (_h.bitsPerSample != 8 && _h.bitsPerSample != 16 && _h.bitsPerSample != 24 && _h.bitsPerSample != 32)
        refuse(kNotSupported, "AIFF sample size not supported.");
    else if (!QFSoundFileExtendedToRate(_h.sampleRate, &rate) || rate < kLowestRate || rate > kHighestRate)
        refuse(kNotSupported, "AIFF sample rate not supported.");
    if (_r.failed())
        return;
    // AIFC adds a four-character compression type and a 16-byte name. fl32 means float, sowt and
    // 23ni mean little-endian integers, the other four listed types mean big-endian integers, and
    // any other type is refused.
    if (_isAIFC) {
        QFSoundFileChunkID compression;
        _r.readBytes(compression.bytes, 4);
        _r.readData(kCompressionNameLength);
        if (_r.failed())
            return;
        if (compression.is("fl32") || compression.is("FL32"))
            _h.isFloat = true;
        else if (compression.is("sowt") || compression.is("23ni"))
            _h.isLittleEndian = true;
        else if (!compression.is("NONE") && !compression.is("twos") && !compression.is("in24") && !compression.is("in32")) {
            refuse(kNotSupported, "AIFC compression not supported.");
            return;
        }
    }
    _sawCommon = true;
}

// The stored offset counts from just after the offset and block size fields. For example, with
// those fields at bytes 100 to 107 and an offset of 0, samples start at 108.
void Parser::readSoundData(const Chunk&)
{
    const int32_t offset = _r.readInt();
    _r.readInt(); // block size
    if (_r.failed())
        return;
    const int64_t dataOffset = _r.getPosition() + static_cast<int64_t>(offset);
    if (offset < 0 || dataOffset > std::numeric_limits<int32_t>::max()) {
        refuse(kCannotRead, "Sound data offset outside the file.");
        return;
    }
    _h.dataOffset = static_cast<int32_t>(dataOffset);
    _sawSoundData = true;
}

// Checked once both chunks are known, in whichever order they came.
void Parser::limitFrames()
{
    // A negative result from seekToEnd counts as an empty file. The end used is the earlier of the
    // FORM's end and the file's end, so a truncated file limits the frames too.
    const int64_t fileLength = std::max<int64_t>(_r.getFile()->seekToEnd(), 0);
    const int64_t endUsed = std::min(_walker.getFormEnd(), fileLength);
    const int64_t available = std::max<int64_t>(endUsed - _h.dataOffset, 0);
    // This is at least 1, because readCommon accepted only channels of 1 or more and 8 to 32 bits.
    // For example, 16-bit stereo gives 4 bytes, so 1000 available bytes keep 250 frames of a
    // claimed 300.
    const int64_t frameBytes = static_cast<int64_t>(_h.channels) * (_h.isFloat ? 4 : _h.bitsPerSample / 8);
    if (available < frameBytes * _h.frames) {
        const int32_t fitting = static_cast<int32_t>(available / frameBytes);
        QFLog("File %s does not store %i samples. Limiting number of samples to file's size: %i. (%i-%i)", _name, _h.frames, fitting,
              _h.dataOffset, static_cast<int32_t>(endUsed));
        _h.frames = fitting;
    }
}

// Looks up the JSON-style key for this chunk's ID in kTextChunks; only the four IDs in that table
// are dispatched here. The text is decoded as ASCII, and empty chunks are skipped.
void Parser::readText(const Chunk& chunk)
{
    if (chunk.size == 0)
        return;
    const auto* text = std::find_if(std::begin(kTextChunks), std::end(kTextChunks), [&](const auto& row) { return chunk.id.is(row[0]); });
    if (QFData* content = _r.readData(chunk.size))
        _chunks->setObjectForKey(QFString::createWithDataAndEncoding(content, QFStringEncodingASCII), QFString::createWithCString((*text)[1]));
}

// Both MIDI chunk IDs are stored under the same key, "midi".
void Parser::readMIDI(const Chunk& chunk)
{
    if (QFData* content = chunk.size != 0 ? _r.readData(chunk.size) : nullptr)
        _chunks->setObjectForKey(content, QFSTR("midi"));
}

// The four-byte signature is stored as "creator". Any bytes after it are stored as "data".
void Parser::readApplication(const Chunk& chunk)
{
    const int32_t size = chunk.size;
    QFSoundFileChunkID signature;
    _r.readBytes(signature.bytes, 4);
    if (_r.failed())
        return;
    QFDictionary* application = QFDictionary::createWithObjectsAndKeys(
        QFString::createWithBytesLengthAndEncoding(signature.bytes, 4, QFStringEncodingASCII), QFSTR("creator"));
    if (size > 4) {
        if (QFData* rest = _r.readData(size - 4))
            application->setObjectForKey(rest, QFSTR("data"));
    }
    _chunks->setObjectForKey(application, QFSTR("APPL"));
}

void Parser::readInstrument(const Chunk& chunk)
{
    readChunkObject(chunk.size, &QFSoundFileCreateInstrumentChunk);
}

void Parser::readTimeAndScale(const Chunk& chunk)
{
    readChunkObject(chunk.size, &QFSoundFileCreateTimeAndScaleChunk);
}

// A chunk the factory does not accept (a null result) is dropped. Otherwise it is stored under the
// key the chunk object itself reports.
void Parser::readChunkObject(int32_t size, QFSoundFileChunk* (*create)(int32_t, QFData*))
{
    if (size == 0)
        return;
    QFData* content = _r.readData(size);
    if (!content)
        return;
    if (QFSoundFileChunk* chunk = create(kAIFFFileFormat, content))
        _chunks->setObjectForKey(chunk, chunk->getChunkKey());
}

// The count is a signed 16-bit value, so a negative count yields an empty marker list. Each marker
// is an ID, a position and a length-prefixed name. A marker whose name reads as empty keeps no
// "markerName".
void Parser::readMarkers(const Chunk&)
{
    const int16_t count = _r.readShort();
    QFList* markers = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < count && !_r.failed(); i++) {
        const int16_t markerID = _r.readShort();
        const int32_t position = _r.readInt();
        const auto nameLength = static_cast<uint8_t>(_r.readByte());
        QFDictionary* marker = QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(markerID), QFSTR("markerID"),
                                                                      QFNumber::createWithInt(position), QFSTR("markerPosition"));
        if (nameLength != 0) {
            QFString* name = _r.readText(nameLength);
            if (name->getLength() > 0)
                marker->setObjectForKey(name, QFSTR("markerName"));
        }
        // The length byte and the name fill an even number of bytes.
        if (nameLength % 2 == 0)
            _r.readByte();
        markers->addObject(marker);
    }
    if (_r.failed())
        return;
    _chunks->setObjectForKey(markers, QFSTR("markers"));
}

// Each comment is a time stamp, a marker ID, a 16-bit length and the text, padded to an even
// length. A zero length ends the loop and drops the whole list.
void Parser::readComments(const Chunk& chunk)
{
    const int32_t size = chunk.size;
    const int16_t count = _r.readShort();
    QFList* comments = QFAutorelease(QFNew<QFList>());
    bool complete = true;
    for (int32_t i = 0; i < count && !_r.failed(); i++) {
        _r.readInt(); // time stamp
        const int16_t markerID = _r.readShort();
        int32_t length = _r.readShort();
        // The check "size > 10" holds because 10 bytes have already been read: the 2-byte count,
        // the 4-byte time stamp, the 2-byte marker ID and the 2-byte length. A length byte is
        // accepted only if it fits in what is left.
        if (length == 0 && i == 0 && count == 1 && size > 10) {
            // Some writers store the text with a length byte of its own.
            const auto lengthByte = static_cast<uint8_t>(_r.readByte());
            if (lengthByte < size - 10)
                length = lengthByte;
        }
        if (length == 0) {
            complete = false;
            break;
        }
        if (length < 0) {
            refuse(kCannotRead, "Comment of negative length.");
            return;
        }
        QFString* text = _r.readText(length);
        if (length % 2 != 0)
            _r.readByte();
        QFDictionary* comment = QFAutorelease(QFNew<QFDictionary>());
        if (markerID != 0)
            comment->setObjectForKey(QFNumber::createWithInt(markerID), QFSTR("markerID"));
        if (text->getLength() > 0)
            comment->setObjectForKey(text, QFSTR("text"));
        comments->addObject(comment);
    }
    if (_r.failed())
        return;
    if (complete)
        _chunks->setObjectForKey(comments, QFSTR("comments"));
}

void Parser::readRegions(const Chunk& chunk)
{
    QFDictionary* regions = _r.readRegions(chunk.size);
    if (!_r.failed())
        _chunks->setObjectForKey(regions, QFSTR("regionList"));
}

// Unlisted chunks are kept as raw data under their four-character ID; empty ones are skipped.
void Parser::keepPrivate(const Chunk& chunk)
{
    if (chunk.size == 0)
        return;
    if (QFData* content = _r.readData(chunk.size))
        _private->setObjectForKey(content, QFString::createWithBytesLengthAndEncoding(chunk.id.bytes, 4, QFStringEncodingASCII));
}

} // namespace

// Only positive numbers from 2 to 2^30 are accepted, with an exponent byte of 0 to 28 above 0x40.
// The top 32 mantissa bits are shifted down to the integer part, and any fraction is dropped. For
// example, the bytes 0x40 0x0E 0xAC 0x44 decode as 0xAC440000 >> 16 = 44100.
bool QFSoundFileExtendedToRate(const uint8_t (&extended)[kQFExtendedLength], int32_t* rate)
{
    if (extended[0] != kExtendedSignAndExponentHigh || extended[1] > kExtendedLargestExponentLow)
        return false;
    const uint32_t mantissa = static_cast<uint32_t>(extended[2]) << 24 | static_cast<uint32_t>(extended[3]) << 16
        | static_cast<uint32_t>(extended[4]) << 8 | extended[5];
    *rate = static_cast<int32_t>(mantissa >> (30 - extended[1]));
    return true;
}

// The rate is normalised so its highest set bit becomes the mantissa's top bit; the lower mantissa
// bytes stay 0. For example, 44100 has highest bit 15, so the exponent byte is 14 and the mantissa
// is 0xAC440000. Out-of-range rates leave all ten bytes 0.
bool QFSoundFileRateToExtended(int32_t rate, uint8_t (&extended)[kQFExtendedLength])
{
    std::fill(std::begin(extended), std::end(extended), 0);
    if (rate < 2 || rate >= (1 << 30))
        return false;
    const auto value = static_cast<uint32_t>(rate);
    const int32_t highestBit = 31 - std::countl_zero(value);
    const uint32_t mantissa = value << (31 - highestBit);
    extended[0] = kExtendedSignAndExponentHigh;
    extended[1] = static_cast<uint8_t>(highestBit - 1);
    for (int32_t i = 0; i < 4; i++)
        extended[2 + i] = static_cast<uint8_t>(mantissa >> (24 - 8 * i));
    return true;
}

// Resetting the header first means no field from an earlier read survives a failed one. A null
// name is replaced by an empty string for the log message in limitFrames.
bool QFSoundFileAIFFHeader::read(QFFile* file, const char* name)
{
    *this = QFSoundFileAIFFHeader();
    return Parser(*this, file, name ? name : "").run();
}

// Float data is always treated as 32-bit. 8-bit data gives the same code whichever endianness the
// compression type set. A size outside 8, 16, 24 and 32 gives kUnknownSampleFormat.
int32_t QFSoundFileAIFFHeader::getSampleFormat() const
{
    if (isFloat)
        return isLittleEndian ? 19 : 3;
    switch (bitsPerSample) {
    case 8: return 67;
    case 16: return isLittleEndian ? 16 : 0;
    case 24: return isLittleEndian ? 17 : 1;
    case 32: return isLittleEndian ? 18 : 2;
    default: return kUnknownSampleFormat;
    }
}

// Returns 0 when the stored extended number is outside the range QFSoundFileExtendedToRate
// accepts.
int32_t QFSoundFileAIFFHeader::getSampleRate() const
{
    int32_t rate = 0;
    return QFSoundFileExtendedToRate(sampleRate, &rate) ? rate : 0;
}
