/*
 * Parses and checks the NeXT/Sun header. read resets every field, reads the magic and six
 * big-endian integers, and refuses what the readers cannot decode. It then trims the data size to
 * what the file holds. getSampleFormat and getSampleCount derive from the stored encoding, channel
 * count and size, so they are only meaningful after a read that returned true.
 */
#include "QFAudio/SoundFiles/QFSoundFileSNDHeader.h"

#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFileChunkReader.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kMaximumChannels = 255;
constexpr int32_t kOpenEndedSize = -1; // 0xFFFFFFFF
// Returned by sampleFormatOf for an encoding missing from the table; both read and getSampleCount
// test for it.
constexpr int32_t kUnknownSampleFormat = 9999;

struct Encoding {
    int32_t encoding;
    int32_t sampleFormat;
};

// Every encoding the writer makes reads back as it was written.
constexpr Encoding kEncodings[] {
    { QFSoundFileSNDLinear8, QFAudioSampleInt8 },           { QFSoundFileSNDLinear16, QFAudioSampleInt16BigEndian },
    { QFSoundFileSNDLinear24, QFAudioSampleInt24BigEndian }, { QFSoundFileSNDLinear32, QFAudioSampleInt32BigEndian },
    { QFSoundFileSNDFloat, QFAudioSampleFloat32BigEndian },
};

int32_t sampleFormatOf(int32_t encoding)
{
    for (const Encoding& row : kEncodings) {
        if (row.encoding == encoding)
            return row.sampleFormat;
    }
    return kUnknownSampleFormat;
}

} // namespace

bool QFSoundFileSNDHeader::read(QFFile* file, const char* name)
{
    *this = QFSoundFileSNDHeader();
    // The size is taken first and the file is then rewound to 0, so reading starts at the magic; a
    // negative result from seekToEnd counts as an empty file.
    const int64_t fileSize = std::max<int32_t>(file->seekToEnd(), 0);
    file->setPosition(0);
    file->setSwapsBytes(true);
    char magic[4];
    int32_t count = 4;
    if (!file->readBytes(magic, &count) || count != 4 || std::memcmp(magic, ".snd", 4) != 0) {
        QFSoundFileChunkReader(file).fail("QFSoundFileFormatNotSupportedException", "Not a NeXT/Sun file.");
        return false;
    }
    QFSoundFileChunkReader reader(file);
    dataOffset = reader.readInt();
    dataSize = reader.readInt();
    encoding = reader.readInt();
    sampleRate = reader.readInt();
    channels = reader.readInt();
    information = reader.readInt();
    if (reader.failed())
        return false;
    if (sampleFormatOf(encoding) == kUnknownSampleFormat) {
        reader.fail("QFSoundFileFormatNotSupportedException", "NeXT/Sun encoding not supported.");
        return false;
    }
    // The data may start right after the six integers, so 24 (the 28-byte length minus the
    // four-byte information field) is the lowest offset accepted.
    if (channels < 1 || channels > kMaximumChannels || dataOffset < kQFSoundFileSNDHeaderLength - 4) {
        reader.fail("QFSoundFileFormatNotSupportedException", "NeXT/Sun header out of range.");
        return false;
    }
    // Worked example: a 1000-byte file with offset 28 and a stated size of 2000 logs and keeps
    // 972; the open-ended size would also become 972.
    const int64_t available = std::max<int64_t>(fileSize - dataOffset, 0);
    if (dataSize == kOpenEndedSize)
        dataSize = static_cast<int32_t>(available);
    else if (dataSize < 0 || fileSize < static_cast<int64_t>(dataOffset) + dataSize) {
        QFLog("SND: File '%s' seems to be damaged. dataSize only %d expected %d ", name ? name : "", static_cast<int32_t>(fileSize - dataOffset),
              dataSize);
        dataSize = static_cast<int32_t>(available);
    }
    return true;
}

int32_t QFSoundFileSNDHeader::getSampleFormat() const
{
    return sampleFormatOf(encoding);
}

int32_t QFSoundFileSNDHeader::getSampleCount() const
{
    const int32_t sampleFormat = getSampleFormat();
    if (sampleFormat == kUnknownSampleFormat || channels < 1)
        return 0;
    // Frames, not bytes: 972 bytes of 16-bit stereo at 2 bytes per sample give 972 / 2 / 2 = 243.
    return dataSize / QFAudioGetBytesPerSample(sampleFormat) / channels;
}
