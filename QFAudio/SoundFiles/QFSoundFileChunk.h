#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFData;
class QFFile;

/**
 * One piece of a sound file's metadata that the system interprets rather than keeping as raw
 * bytes: loop data (tempo-free beats, metre, key) and sampler instrument data. The WAVE and
 * AIFF readers make chunk objects from their chunks and keep them in the sound file's "chunks"
 * dictionary under getChunkKey; the writers ask every chunk object found there to write itself.
 * The subclasses declare their fields as attributes, so key-value coding and keyed archives
 * read, store and restore them by name.
 *
 * The first chunk made registers all seven chunk classes, so an archive that names one of them
 * can be read even before this process met that class.
 *
 * Ownership: the Create functions answer autoreleased chunks. Thread: any, one at a time per
 * chunk. readFromData raises "QFSoundFileCannotReadFileException" without data and
 * "QFSoundFileFormatNotSupportedException" for data of the wrong size; the Create functions
 * turn both into a null answer. The base's getChunkKey and readFromData, and writeToFile for a
 * file format other than WAVE (2) or AIFF (3), raise "QFNotImplementedException".
 *
 *     QFSoundFileChunk* chunk = QFSoundFileCreateInstrumentChunkWithValues(2, 60, 0, 0, 127, 1, 127, 0);
 *     int32_t written = chunk ? chunk->writeToFile(file, 2) : 0; // header and content
 */
class QFSoundFileChunk : public QFObject {
public:
    /** Registers the chunk classes with the class registry; later calls do nothing. */
    static void registerClasses();

    QFClassDescription* getClassDescription() override;
    void initObject() override;

    /** The key in a sound file's "chunks" dictionary. */
    virtual QFString* getChunkKey();
    /** Fills the fields from the chunk's content. */
    virtual void readFromData(QFData* data);
    /** The content to write for a chunk whose header starts at the file position; null when the
     *  chunk writes nothing. */
    virtual QFData* createData(int32_t filePosition, int32_t fileFormat);
    /** The four characters of the chunk's id; null when the chunk is never written. */
    virtual const char* getChunkID();

    /** Writes the header (id, then the length in the file's byte order) and the content at the
     *  file's position, without a pad byte; answers the bytes written, 0 when the chunk writes
     *  nothing. A failed write raises "QFSoundFileCannotWriteFileException". */
    int32_t writeToFile(QFFile* file, int32_t fileFormat);
};

/** A loop chunk read from the data: an "acid" chunk for WAVE (2), a "basc" chunk for AIFF (3);
 *  null for another format or data the chunk refuses. Autoreleased. */
QFSoundFileChunk* QFSoundFileCreateTimeAndScaleChunk(int32_t fileFormat, QFData* data);
/** An instrument chunk read from the data: "inst" for WAVE (2), "INST" for AIFF (3); null as above. */
QFSoundFileChunk* QFSoundFileCreateInstrumentChunk(int32_t fileFormat, QFData* data);
/** An instrument chunk of the file format's kind with the values; null for another format. */
QFSoundFileChunk* QFSoundFileCreateInstrumentChunkWithValues(int32_t fileFormat, int32_t baseNote, int32_t fineTune, int32_t lowNote,
                                                             int32_t highNote, int32_t lowVelocity, int32_t highVelocity, int32_t gain);
