#pragma once

#include <cstdint>

class QFFile;

/** NeXT/Sun encodings the system knows. */
enum QFSoundFileSNDEncoding : int32_t {
    QFSoundFileSNDLinear8 = 2,
    QFSoundFileSNDLinear16 = 3,
    QFSoundFileSNDLinear24 = 4,
    QFSoundFileSNDLinear32 = 5,
    QFSoundFileSNDFloat = 6,
};

/** The NeXT/Sun header: six big-endian int32 values after ".snd", then the information field. */
inline constexpr int32_t kQFSoundFileSNDHeaderLength = 28;

/**
 * What a NeXT/Sun file's header says, read from a file opened for reading by `read`
 * (big-endian). The encodings the writer makes are readable: 8, 16, 24 and 32-bit linear and
 * 32-bit float.
 *
 * Refused with "QFSoundFileFormatNotSupportedException": a file that is not NeXT/Sun, another
 * encoding, no or more than 255 channels, a data offset inside the header; with
 * "QFSoundFileCannotReadFileException": a header cut short. A data size past the end of the
 * file is cut with a log line; the open-ended size 0xFFFFFFFF means "to the end of the file".
 * False when such a raise returns (no handler frame).
 */
struct QFSoundFileSNDHeader {
    int32_t dataOffset = 0;
    int32_t dataSize = 0;
    int32_t encoding = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t information = 0;

    /** `name` appears in the log line (the path's POSIX form). */
    bool read(QFFile* file, const char* name);

    int32_t getSampleFormat() const;
    int32_t getSampleCount() const;
};
