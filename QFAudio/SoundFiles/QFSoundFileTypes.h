#pragma once

#include <cstdint>

class QFFilePath;
class QFFileType;
class QFList;
class QFString;

/** The code of a file format: 1 NeXT/Sun, 2 WAVE, 3 AIFF and AIFC, 4 Sound Designer II. */
using QFSoundFileFormat = int32_t;

/**
 * What the system knows about sound files as files, class-level operations that QFSoundFile
 * inherits: the four sound-file types and the names of the file formats, the lists a user
 * interface offers when a file is to be written, the test whether a path is a sound file the
 * system can read, the names of split-stereo pairs (two mono files "Take.L.wav" and
 * "Take.R.wav", or "-L" and "-R") and new, versioned names within 31 characters.
 *
 * Ownership: the file types and the shared lists are made on first use and kept for the
 * process (read them, never change them); other lists and paths are autoreleased.
 * Thread: any thread but the audio thread.
 *
 *     int32_t channel = -1;
 *     QFFilePath* right = QFSoundFile::getSplitStereoPartner(left, &channel, false); // "Take.R.wav", 0
 */
class QFSoundFileTypes {
public:
    /** The type of the format; null for any other code. */
    static QFFileType* getFileTypeForFormat(QFSoundFileFormat fileFormat);
    /** "SND (NeXT/Sun)", "WAVE", "AIFF", "Sound Designer II" or "Unknown file format". */
    static QFString* getFileFormatName(QFSoundFileFormat fileFormat);
    /** "global.audio.wave": "wave", "wav". */
    static QFFileType* getWAVEFileType();
    /** "global.audio.aiff": "aiff", "aif". */
    static QFFileType* getAIFFFileType();
    /** "global.audio.sd2": "sd2". */
    static QFFileType* getSDIIFileType();
    /** "global.audio.sndau": "snd", "au". */
    static QFFileType* getSNDFileType();
    /**
     * The format a text names, tested in this order and with case: 2 for a text containing
     * "WAV", 3 for "AIF", 1 for "SND" or "AU", 4 for "II" or "2", else 0.
     */
    static QFSoundFileFormat getFileFormatForName(QFString* name);
    /** The shared list of the numbers 1, 2 and 3. */
    static QFList* getWritableFileFormats();
    /** A new list of the sample-format codes (numbers) a format can be written in. */
    static QFList* getSampleFormatsForFileFormat(QFSoundFileFormat fileFormat);
    /** A new list of the sample rates (numbers) offered for a format; null for unknown codes. */
    static QFList* getSampleRatesForFileFormat(QFSoundFileFormat fileFormat);
    /** The shared list of the WAVE, AIFF and NeXT/Sun types, in this order. */
    static QFList* getReadableFileTypes();

    /**
     * Whether a reader accepts the file. Unless the preference "QFSoundFileReadsAllFileTypes"
     * is set, only files of the readable types are tried. Answers are kept per path for the
     * life of the process, except the refusals by type. Never raises.
     */
    static bool isReadableSoundFile(QFFilePath* path);

    /**
     * The other file of a split-stereo pair: for "Take.L.wav" (or "Take-L.wav") the path
     * "Take.R.wav" ("Take-R.wav") in the same folder, and the other way round, whether that file
     * exists or not; null for a name without such an ending. Sets `channelIndex`, when given,
     * to 0 for a left and 1 for a right name.
     *
     * With `makeName` the answer is the name of the pair's file for `*channelIndex` instead:
     * "Bass.wav" gives "Bass.L.wav" for 0 and "Bass.R.wav" for 1 (unchanged for other indexes);
     * a name that already has an ending gives itself. Without an index raises
     * "QFAssertionException" ("channelIndex").
     */
    static QFFilePath* getSplitStereoPartner(QFFilePath* path, int32_t* channelIndex, bool makeName);
    static QFFilePath* getSplitStereoPartnerPath(QFFilePath* path);
    /** The left file when the path is the right file of a pair whose left file exists; else the path. */
    static QFFilePath* getSplitStereoMainPath(QFFilePath* path);

    /**
     * A path beside `path` for a new file named after `name` (else the path's own name) and
     * `suffix`, at most 31 - reservedLength characters long: the base name (cut to fit), then
     * the suffix and ".1" to ".9999" as needed, then the split-stereo ending and the sound-file
     * extension the path had ("Vocals.L.wav", "Vocals.1.L.wav", "Vocals_v.1.L.wav"). "/" and
     * "\" in the name become "_". Without `mustBeNew` the first such path; with it the first at
     * which nothing exists. Null when all are taken or the ending and version leave no room.
     * A reserved length outside 0..31 raises "QFAssertionException".
     */
    static QFFilePath* createVersionedPath(QFFilePath* path, QFString* name, QFString* suffix, int32_t reservedLength, bool mustBeNew);
};
