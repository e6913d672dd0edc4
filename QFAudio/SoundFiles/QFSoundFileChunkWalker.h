#pragma once

#include "QFAudio/SoundFiles/QFSoundFileChunkReader.h"

#include <algorithm>
#include <cstdint>
#include <span>

/**
 * What the walk needs to know of a chunked sound-file format: the id and types of its form, its
 * byte order, the chunk ids its files are known to hold (which tell a header from one a byte off)
 * and the one id whose chunk may reach past the form (the sample data, which damaged files cut).
 */
struct QFSoundFileChunkForm {
    const char* formID;
    std::span<const char* const> formTypes;
    bool bigEndian;
    std::span<const char* const> knownIDs;
    const char* toleratedID;
    /** The walk ends when no more than this many bytes of the form are left. */
    int32_t ignoredTail;
    /** The reasons of the refusals of another form and of another form type. */
    const char* notForm;
    const char* notFormType;
};

/** RIFF WAVE: little-endian, form type "WAVE". */
extern const QFSoundFileChunkForm kQFSoundFileWAVEForm;
/** IFF AIFF and AIFC: big-endian, form types "AIFF" and "AIFC". */
extern const QFSoundFileChunkForm kQFSoundFileAIFFForm;

/** One chunk met by the walk: its id, its size and the file position of its content. */
struct QFSoundFileChunkHeader {
    QFSoundFileChunkID id;
    int32_t size = 0;
    int64_t start = 0;

    int64_t getEnd() const { return start + size; }
};

/** A row of a parser's table: a chunk id and the parser's member that reads such chunks. */
template <class Parser>
struct QFSoundFileChunkRow {
    const char* id;
    void (Parser::*read)(const QFSoundFileChunkHeader& chunk);
};

/**
 * The one walk over the chunks of WAVE and AIFF files. `readForm` reads the form header; each
 * `next` then finds the next chunk header where the previous chunk ends, however much of it its
 * reader read, and leaves the file at the chunk's content.
 *
 * The pad byte after an odd-sized chunk is skipped when it is there (a zero byte). When it is
 * missing, or is not zero, the header is guessed: read where the chunk ends, and one byte later
 * when the id read is none of the known ids and either the four bytes after its first byte are
 * one, or the size is not positive, or the chunk would reach past the form. After even-sized
 * chunks nothing is guessed. The walk ends at the end of the form or of the file, at a negative
 * size, at a chunk that reaches past the form (unless it has the tolerated id) and when the
 * reader has failed.
 *
 * Plain helper on the stack of one parse, over the parse's reader. Thread: the parser's.
 */
class QFSoundFileChunkWalker {
public:
    QFSoundFileChunkWalker(QFSoundFileChunkReader& reader, const QFSoundFileChunkForm& form);

    /**
     * Sets the file's byte order and reads the form id, size and type from the file's start.
     * Another form id or type raises "QFSoundFileFormatNotSupportedException", a short header
     * "QFSoundFileCannotReadFileException"; false when such a raise returns.
     */
    bool readForm();
    const QFSoundFileChunkID& getFormType() const { return _formType; }
    /** The bytes after the form's size field, as the form says. */
    int64_t getFormSize() const { return _formSize; }
    /** The end of the form: its size field's end plus the form size. */
    int64_t getFormEnd() const { return _formSize + 8; }

    /** The next chunk, with the file at its content; false when the walk is over. */
    bool next(QFSoundFileChunkHeader* chunk);

    /** Every chunk to the end of the walk, each read by the parser's member for its id in the
     *  rows, or by `other`. */
    template <class Parser>
    void walk(Parser* parser, std::span<const QFSoundFileChunkRow<Parser>> rows, void (Parser::*other)(const QFSoundFileChunkHeader&))
    {
        QFSoundFileChunkHeader chunk;
        while (next(&chunk)) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const QFSoundFileChunkRow<Parser>& r) { return chunk.id.is(r.id); });
            (parser->*(row != rows.end() ? row->read : other))(chunk);
        }
    }

private:
    bool _readHeader(QFSoundFileChunkHeader* chunk);

    QFSoundFileChunkReader& _reader;
    const QFSoundFileChunkForm& _form;
    QFSoundFileChunkID _formType {};
    int64_t _formSize = 0;
    /** Where the next header is looked for. */
    int64_t _position = 0;
    bool _afterOddChunk = false;
};
