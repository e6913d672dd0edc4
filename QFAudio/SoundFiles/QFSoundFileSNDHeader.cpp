#include "QFAudio/SoundFiles/QFSoundFileSNDHeader.h"

#include "QFAudio/SoundFiles/QFSoundFileChunkReader.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kMaximumChannels = 255;
constexpr int32_t kOpenEndedSize = -1; // 0xFFFFFFFF
constexpr int32_t kUnknownSampleFormat = 9999;

} // namespace

bool QFSoundFileSNDHeader::read(QFFile* file, const char* name)
{
    *this = QFSoundFileSNDHeader();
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
    if (encoding != QFSoundFileSNDLinear8 && encoding != QFSoundFileSNDLinear16) {
        reader.fail("QFSoundFileFormatNotSupportedException", "NeXT/Sun encoding not supported.");
        return false;
    }
    if (channels < 1 || channels > kMaximumChannels || dataOffset < kQFSoundFileSNDHeaderLength - 4) {
        reader.fail("QFSoundFileFormatNotSupportedException", "NeXT/Sun header out of range.");
        return false;
    }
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
    switch (encoding) {
    case QFSoundFileSNDLinear8: return 67;
    case QFSoundFileSNDLinear16: return 0;
    case QFSoundFileSNDLinear24: return 1;
    case QFSoundFileSNDLinear32: return 2;
    default: return kUnknownSampleFormat;
    }
}

int32_t QFSoundFileSNDHeader::getSampleCount() const
{
    if (encoding < 2 || channels < 1)
        return 0;
    return dataSize / (encoding - 1) / channels;
}
