/*
 * Walks the chunks of a RIFF WAVE or IFF AIFF file over a chunk reader. readForm checks the form
 * header and records where the first chunk header lies. Each next call seeks to the recorded
 * position, reads one header and moves that position to the chunk's end. The two form tables
 * supply the form id and types, the byte order, the known chunk ids and the one id allowed to run
 * past the form. readForm must run before next, and a failed reader ends the walk.
 */
#include "QFAudio/SoundFiles/QFSoundFileChunkWalker.h"

#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kWAVETypes[] { "WAVE" };
constexpr const char* kWAVEKnownIDs[] {
    "fmt ", "bext", "data", "minf", "regn", "ovwf", "elm1", "umid", "PAD ", "inst", "LIST",
    "cue ", "smpl", "plst", "wavl", "LGWV", "SyLp", "acid", "strc", "anal", "\xB5\x4C\xD0\x2E",
};

constexpr const char* kAIFFTypes[] { "AIFF", "AIFC" };
constexpr const char* kAIFFKnownIDs[] {
    "COMM", "bext", "SSND", "minf", "regn", "ovwf", "elm1", "umid", "INST", "NAME", "AUTH", "(c) ",
    "ANNO", ".mid", "MIDI", "MARK", "COMT", "JUNK", "CHST", "basc", "trns", "FVER", "cate",
};

// A chunk header is a four-byte id followed by a four-byte size.
constexpr int32_t kChunkHeaderLength = 8;

// Compares exactly four bytes, so ids are not read as zero-terminated strings and `bytes` must
// hold at least four.
bool isOneOf(const char* bytes, std::span<const char* const> ids)
{
    return std::any_of(ids.begin(), ids.end(), [bytes](const char* id) { return std::memcmp(bytes, id, 4) == 0; });
}

} // namespace

// With an ignoredTail of 9, the WAVE walk stops once 9 or fewer bytes of the form remain; AIFF
// walks to the form's end.
const QFSoundFileChunkForm kQFSoundFileWAVEForm { "RIFF", kWAVETypes, false, kWAVEKnownIDs, "data", 9, "Not a RIFF file.", "Not a WAVE file." };
const QFSoundFileChunkForm kQFSoundFileAIFFForm { "FORM", kAIFFTypes, true, kAIFFKnownIDs, "SSND", 0, "Not an IFF file.", "Not an AIFF file." };

QFSoundFileChunkWalker::QFSoundFileChunkWalker(QFSoundFileChunkReader& reader, const QFSoundFileChunkForm& form) : _reader(reader), _form(form) { }

bool QFSoundFileChunkWalker::readForm()
{
    // The byte order is set first because the form size below is read through readInt, which
    // follows the file's swap setting.
    _reader.getFile()->setSwapsBytes(_form.bigEndian);
    QFSoundFileChunkID id;
    _reader.readBytes(id.bytes, 4);
    if (_reader.failed())
        return false;
    if (!id.is(_form.formID)) {
        _reader.fail("QFSoundFileFormatNotSupportedException", _form.notForm);
        return false;
    }
    _formSize = _reader.readInt();
    _reader.readBytes(_formType.bytes, 4);
    if (_reader.failed())
        return false;
    if (!isOneOf(_formType.bytes, _form.formTypes)) {
        _reader.fail("QFSoundFileFormatNotSupportedException", _form.notFormType);
        return false;
    }
    // The first chunk header follows the 12-byte form header directly.
    _position = _reader.getPosition();
    _afterOddChunk = false;
    return true;
}

bool QFSoundFileChunkWalker::next(QFSoundFileChunkHeader* chunk)
{
    // Example: a form size of 100 gives a form end of 108, so a WAVE walk stops once _position
    // reaches 99.
    if (_reader.failed() || _position >= getFormEnd() - _form.ignoredTail)
        return false;
    // Seeking to the stored position means a chunk reader that read part of its chunk, or read
    // past it, does not shift the walk.
    _reader.setPosition(_position);
    if (!_readHeader(chunk))
        return false;
    // The end excludes any pad byte; the next header read accounts for it through _afterOddChunk.
    _position = chunk->getEnd();
    _afterOddChunk = chunk->size % 2 != 0;
    return true;
}

bool QFSoundFileChunkWalker::_readHeader(QFSoundFileChunkHeader* chunk)
{
    QFFile* file = _reader.getFile();
    // The ninth slot takes the extra byte that is read when the header turns out to start one byte
    // later.
    char header[kChunkHeaderLength + 1];
    int32_t count = kChunkHeaderLength;
    // A short read at the end of the file ends the walk without marking the reader failed.
    if (!file->readBytes(header, &count) || count != kChunkHeaderLength)
        return false;
    const bool swaps = file->isSwappingBytes();
    auto sizeAt = [&](const char* bytes) {
        int32_t size = 0;
        std::memcpy(&size, bytes, 4);
        if (swaps)
            QFSwapBytes32(&size);
        return size;
    };
    int32_t size = sizeAt(header + 4);
    bool oneByteLater = false;
    // Example: a 3-byte chunk whose content starts at 12 ends at 15. A zero at 15 is taken as the
    // pad byte, so the id is read from 16 and the content starts at 24.
    if (_afterOddChunk) {
        // A zero byte is the pad byte; anything else may be the first byte of the next header.
        const bool padded = header[0] == 0;
        oneByteLater = padded
            || (!isOneOf(header, _form.knownIDs)
                && (isOneOf(header + 1, _form.knownIDs) || size <= 0 || _position + kChunkHeaderLength + size > getFormEnd()));
    }
    // When shifted, header bytes 1 to 8 form the real header, and the one byte read here completes
    // its size field.
    if (oneByteLater) {
        count = 1;
        if (!file->readBytes(header + kChunkHeaderLength, &count) || count != 1)
            return false;
        size = sizeAt(header + 5);
    }
    std::memcpy(chunk->id.bytes, header + (oneByteLater ? 1 : 0), 4);
    chunk->size = size;
    chunk->start = _position + kChunkHeaderLength + (oneByteLater ? 1 : 0);
    // The chunk's fields are already filled when a negative size ends the walk.
    if (size < 0)
        return false;
    // A chunk that runs past the form is returned only when it has the tolerated id, so a cut
    // sample-data chunk still reaches its parser.
    return chunk->getEnd() <= getFormEnd() || chunk->id.is(_form.toleratedID);
}
