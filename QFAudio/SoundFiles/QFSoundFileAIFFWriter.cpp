/*
 * Writes an AIFF file, or an AIFC file for 32-bit float, in two passes over its header. open
 * checks the sample format, channel count and rate before creating anything. It then writes the
 * FORM, COMM and SSND headers with a zero frame count and opening sizes. writeSamples appends
 * big-endian frames and counts frames and bytes. close appends any extra chunks at the end, writes
 * the form size, frame count and sound data size at their fixed offsets, and closes the file even
 * after a failed write before it raises.
 */
#include "QFAudio/SoundFiles/QFSoundFileAIFFWriter.h"

#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFileAIFFHeader.h"
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileIO.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// The frame count follows FORM (8), the form type (4), the COMM header (8) and the channel count
// (2), which gives offset 22.
constexpr int32_t kFormSizeOffset = 4;
constexpr int32_t kFramesOffset = 22;
// The opening FORM size counts the form type (4), the COMM chunk (8 + 18) and the SSND header with
// its offset and block size (8 + 8): 4 + 26 + 16 = 46.
constexpr int32_t kFormSizeAtOpen = 46;
constexpr int32_t kCompressionLength = 20; // "fl32" and its 16-byte name
// The SSND size field lies after the frame count (4), bits (2) and rate (10), at 38, plus the SSND
// id (4). For AIFC the 20 compression bytes move it to 62.
constexpr int32_t kSoundDataSizeOffset = 42;

constexpr int32_t kRefused = -1;

// The big-endian formats an AIFF file stores, from the codes callers give.
int32_t aiffDataFormat(int32_t sampleFormat)
{
    // Native and little-endian codes all map to the big-endian storage form. 8-bit keeps its code,
    // since a byte has no order. Any other code is refused.
    switch (sampleFormat) {
    case QFAudioSampleInt16:
    case QFAudioSampleInt16LittleEndian: return QFAudioSampleInt16BigEndian;
    case QFAudioSampleInt24:
    case QFAudioSampleInt24LittleEndian: return QFAudioSampleInt24BigEndian;
    case QFAudioSampleInt32:
    case QFAudioSampleInt32LittleEndian: return QFAudioSampleInt32BigEndian;
    case QFAudioSampleFloat32:
    case QFAudioSampleFloat32LittleEndian: return QFAudioSampleFloat32BigEndian;
    case QFAudioSampleInt8: return QFAudioSampleInt8; // signed 8-bit
    default: return kRefused;
    }
}

} // namespace

QFClassDescription* QFSoundFileAIFFWriter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileAIFFWriter", "QFSoundFileWriter", &QFMakeBare<QFSoundFileAIFFWriter> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileWriter>(kRecord, this);
}

void QFSoundFileAIFFWriter::releaseObjects()
{
    if (_file) {
        // Closing can raise, and the guard turns that into a log line so that release still goes
        // on to free the file and the chunks.
        QFGuard([&] { close(); },
                [](QFException* exception) { QFLog("AIFF writer: %s", exception->getReason() ? exception->getReason()->getCString() : ""); });
        QFRelease(_file);
    }
    QFRelease(_chunks);
    QFSoundFileWriter::releaseObjects();
}

void QFSoundFileAIFFWriter::open(QFFilePath* filePath, int32_t, int32_t channelFormat, double sampleRate, int32_t sampleFormat,
                                 QFDictionary* chunks)
{
    QFAssertOr(!_file, return);
    const int32_t dataFormat = aiffDataFormat(sampleFormat);
    const int32_t channels = QFSoundFileWritableChannelCount(channelFormat);
    uint8_t rate[kQFExtendedLength];
    // All three checks run before the file is created, so a refusal leaves no file behind. The
    // rate must convert to a whole extended number.
    if (dataFormat == kRefused || channels == 0 || !QFSoundFileRateToExtended(QFSoundFileIntegerRate(sampleRate), rate)) {
        QFSoundFileRaiseNotSupported("AIFF sample format, channel format or rate");
        return;
    }
    _dataSampleFormat = dataFormat;
    _channels = static_cast<int16_t>(channels);
    _framesWritten = 0;
    _dataBytes = 0;
    const bool isFloat = _dataSampleFormat == QFAudioSampleFloat32BigEndian;
    _file = QFSoundFileCreateForWriting(filePath, true);
    if (!_file)
        return;
    // The frame count is written as 0 for close to patch. The COMM size grows by the 20
    // compression bytes for AIFC, 38 instead of 18.
    bool written = QFSoundFileWriteChunkHeader(_file, "FORM", kFormSizeAtOpen) && _file->writeBytes(isFloat ? "AIFC" : "AIFF", 4)
        && QFSoundFileWriteChunkHeader(_file, "COMM", isFloat ? 38 : 18) && _file->writeShort(_channels) && _file->writeInt(0)
        && _file->writeShort(static_cast<int16_t>(QFAudioGetBitsPerSample(_dataSampleFormat))) && _file->writeBytes(rate, kQFExtendedLength);
    if (isFloat)
        written = written && _file->writeBytes("fl3232-bit Floating ", kCompressionLength);
    // SSND starts with a size of 8, for its offset and block size, both 0. close replaces the size
    // once the sample bytes are known.
    written = written && QFSoundFileWriteChunkHeader(_file, "SSND", 8) && _file->writeInt(0) && _file->writeInt(0);
    if (!written) {
        QFSoundFileRaiseWriteFailure("the AIFF header");
        return;
    }
    // The properties are kept only after the header was written, so that close can append their
    // chunks.
    QFAssign(_chunks, chunks);
}

void QFSoundFileAIFFWriter::writeSamples(const float* const* channels, int32_t frames)
{
    QFAssertOr(_file, return);
    // The frame writer adds the sample bytes to the 64-bit total through the pointer. close
    // narrows that total to the size fields.
    QFSoundFileWriteFrames(_file, channels, frames, _channels, _dataSampleFormat, &_dataBytes);
    _framesWritten += frames;
}

void QFSoundFileAIFFWriter::close()
{
    if (!_file)
        return;
    QFFile* file = _file;
    // Clearing _file first makes a second call to close return at once.
    _file = nullptr;
    const bool isFloat = _dataSampleFormat == QFAudioSampleFloat32BigEndian;
    const auto dataSize = static_cast<int32_t>(_dataBytes);
    bool written = true;
    int32_t extra = 0;
    if (_chunks) {
        // Chunks start on even positions; the pad byte belongs to the form, not to the sound data.
        QFGuard(
            [&] {
                // The samples end where the file ends. A raise from any chunk write is caught and
                // only marks the close as failed, which then skips writing the sizes.
                file->seekToEnd();
                extra += QFSoundFileWritePadByte(file);
                extra += _writeExtraChunks(file);
            },
            [&](QFException*) { written = false; });
    }
    // For AIFC the 20 compression bytes count in the form size and shift the SSND size field.
    // Example: 1000 stereo 16-bit frames make 4000 data bytes, a FORM size of 46 + 4000 = 4046 and
    // an SSND size of 4008.
    const int32_t compression = isFloat ? kCompressionLength : 0;
    written = written && QFSoundFileWriteIntAt(file, kFormSizeOffset, kFormSizeAtOpen + compression + dataSize + extra)
        && QFSoundFileWriteIntAt(file, kFramesOffset, _framesWritten) && QFSoundFileWriteIntAt(file, kSoundDataSizeOffset + compression, dataSize + 8);
    // The file is closed even when a write failed, and a failed close also counts as a failure.
    written = file->close() && written;
    file->release();
    if (!written)
        QFSoundFileRaiseWriteFailure("the AIFF sizes and chunks");
}

int32_t QFSoundFileAIFFWriter::_writeExtraChunks(QFFile* file)
{
    // Only the "chunks" entry of the properties is written. A missing entry, or one that is not a
    // dictionary, adds nothing.
    auto* chunks = dynamic_cast<QFDictionary*>(_chunks->getObjectForKey(QFSTR("chunks")));
    if (!chunks)
        return 0;
    int32_t bytes = QFSoundFileWriteChunkObjects(file, chunks, QFSoundFileFormatAIFF);
    // An odd chunk object leaves the next chunk one byte off; keep regions on an even position.
    bytes += QFSoundFileWritePadByte(file);
    // The frames written go with the region list to the region chunk writer. The answer counts
    // every byte added after the sample data.
    return bytes + QFSoundFileWriteRegionChunk(file, dynamic_cast<QFDictionary*>(chunks->getObjectForKey(QFSTR("regionList"))), _framesWritten);
}
