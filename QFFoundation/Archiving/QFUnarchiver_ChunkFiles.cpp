/*
 * Finds and reads keyed chunks in files that begin with a four-byte magic number. _seekChunkForKey
 * checks the magic and the key, then walks the chunk headers from offset 4, skipping each chunk's
 * bytes, until the key matches or a header cannot be read. The string, number and data readers
 * share _readChunk, which opens the file, seeks, runs a reader lambda and turns every raise into a
 * logged null. readObjectForKeyFromFile instead reads the file whole and hands the chunk's bytes
 * to decodeRootObjectFromStream.
 */
#include "QFFoundation/Archiving/QFUnarchiver.h"

#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <cstring>

// Chunk files: the magic "QFOA", then chunks of a four-letter key, a big-endian length and
// that many bytes, up to the end of the file.

namespace {

constexpr int32_t kMagic = 0x51464F41; // "QFOA"

/** The file at the path open for reading, on disk or inside a file archive; null when it cannot be opened. */
QFFile* openForReading(QFFilePath* filePath)
{
    QFFile* file = nullptr;
    if (filePath)
        QFGuard([&] { file = filePath->createFileForReading(); }, [](QFException*) {});
    return file;
}

bool readMagic(QFFile* file)
{
    int32_t magic = 0;
    file->setPosition(0);
    return file->readInt(&magic) && magic == kMagic;
}

} // namespace

int32_t QFUnarchiver::_seekChunkForKey(QFString* key, QFFile* file)
{
    int32_t magic = 0;
    file->setPosition(0);
    if (!file->readInt(&magic))
        QFExceptionRaise(QFSTR("QFCodingException"), "Cannot read magic.");
    if (magic != kMagic)
        QFExceptionRaise(QFSTR("QFUnsupportedFileFormatException"), "Unsupported file format: 'QFOA' missing");
    if (!key || key->getLength() != 4)
        QFExceptionRaise(QFSTR("QFCodingException"), "Archive chunk keys have to be 4 chars long.");
    // The answer of seekToEnd serves as the file's length; the position then goes back to 4, just
    // past the magic.
    const int32_t end = file->seekToEnd();
    file->setPosition(4);
    for (;;) {
        char found[4];
        int32_t count = 4;
        int32_t length = 0;
        if (!file->readBytes(found, &count) || count != 4 || !file->readInt(&length))
            return -1;
        const int32_t position = file->getPosition();
        // A length beyond the file ends the search like a short read: the key is not there.
        if (length < 0 || length > end - position)
            return -1;
        if (std::memcmp(found, key->getCString(), 4) == 0)
            return length;
        file->setPosition(position + length);
    }
}

template <class Read>
QFObject* QFUnarchiver::_readChunk(QFString* key, QFFilePath* filePath, Read read)
{
    QFFile* file = openForReading(filePath);
    if (!file)
        return nullptr;
    QFObject* result = nullptr;
    QFGuard(
        [&] {
            const int32_t length = _seekChunkForKey(key, file);
            if (length < 0)
                QFExceptionRaise(QFSTR("QFArchiveTagNotFoundException"), "No chunk %@ in %@.", key, filePath);
            // The reader starts at the chunk's first byte and gets its length. A null answer
            // becomes a raise, so a missing key and a bad read are both logged the same way.
            result = read(file, length);
            if (!result)
                QFExceptionRaise(QFSTR("QFCodingException"), "Cannot read chunk %@ of %@.", key, filePath);
        },
        [&](QFException* exception) {
            exception->log();
            result = nullptr;
        });
    // Closed after the guard, on both the success and the failure path.
    file->close();
    return result;
}

QFString* QFUnarchiver::readStringForKeyFromFile(QFString* key, QFFilePath* filePath)
{
    return static_cast<QFString*>(_readChunk(key, filePath, [](QFFile* file, int32_t length) -> QFObject* {
        QFData* bytes = file->readDataOfLength(length);
        if (!bytes || bytes->getLength() != length)
            return nullptr;
        bytes->lockBytes();
        QFString* string = QFString::createWithBytesAndLength(bytes->bytes(), length);
        bytes->unlockBytes();
        return string;
    }));
}

QFNumber* QFUnarchiver::readNumberForKeyFromFile(QFString* key, QFFilePath* filePath)
{
    return static_cast<QFNumber*>(_readChunk(key, filePath, [](QFFile* file, int32_t length) -> QFObject* {
        int32_t value = 0;
        // Chunks shorter than four bytes are refused; only the first four bytes are read.
        if (length < 4 || !file->readInt(&value))
            return nullptr;
        return QFNumber::createWithInt(value);
    }));
}

QFData* QFUnarchiver::readDataForKeyFromFile(QFString* key, QFFilePath* filePath)
{
    return static_cast<QFData*>(_readChunk(key, filePath, [](QFFile* file, int32_t length) -> QFObject* {
        QFData* bytes = file->readDataOfLength(length);
        return bytes && bytes->getLength() == length ? bytes : nullptr;
    }));
}

bool QFUnarchiver::fileHasChunkForKey(QFString* key, QFFilePath* filePath)
{
    QFFile* file = openForReading(filePath);
    if (!file)
        return false;
    bool found = false;
    // Any raise (bad magic, a key that is not four letters, a read error) counts as no chunk.
    QFGuard([&] { found = _seekChunkForKey(key, file) >= 0; }, [&](QFException*) { found = false; });
    file->close();
    return found;
}

QFObject* QFUnarchiver::readObjectForKeyFromFile(QFString* key, QFFilePath* filePath)
{
    QFData* contents = QFData::createWithContentsOfFile(filePath);
    if (!contents)
        return nullptr;
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForReading(contents);
    QFObject* root = nullptr;
    QFGuard(
        [&] {
            const int32_t length = _seekChunkForKey(key, file);
            if (length < 0)
                QFExceptionRaise(QFSTR("QFArchiveTagNotFoundException"), "No chunk %@ in %@.", key, filePath);
            // The graph is read from the chunk's own bytes, so it cannot reach into the next one.
            QFData* chunk = file->readDataOfLength(length);
            if (!chunk || chunk->getLength() != length)
                QFExceptionRaise(QFSTR("QFCodingException"), "Cannot open stream");
            // Closed as soon as the chunk is copied out, before the decode.
            file->close();
            QFTypedStream* stream = QFNew<QFTypedStream>();
            QFScopedRelease<QFTypedStream> keep(stream);
            stream->initForReadingWithData(chunk);
            root = decodeRootObjectFromStream(stream);
        },
        [&](QFException* exception) {
            file->close();
            // Only a missing key is logged and answered as null; every other raise passes on to
            // the caller after the file is closed.
            if (!exception->hasName("QFArchiveTagNotFoundException"))
                exception->raise();
            exception->log();
        });
    return root;
}

bool QFUnarchiver::isArchiveFile(QFFilePath* filePath)
{
    QFFile* file = openForReading(filePath);
    if (!file)
        return false;
    const bool found = readMagic(file);
    file->close();
    return found;
}

bool QFUnarchiver::isObjectStreamFile(QFFilePath* filePath)
{
    QFFile* file = openForReading(filePath);
    if (!file)
        return false;
    // Five bytes cover the prefix test; a shorter file gives shorter data, which
    // isObjectStreamData rejects.
    QFData* start = file->readDataOfLength(5);
    file->close();
    return start && isObjectStreamData(start);
}
