/*
 * Writes NeXT/Sun files in three steps that must come in order. open checks the format, creates
 * the file and writes a header with a zero data size. writeSamples appends converted big-endian
 * frames and totals their bytes in _dataBytes. close patches that total into the header at byte 8,
 * then closes and releases the file. releaseObjects runs close under a guard, so a failed close
 * during release is logged instead of raised.
 */
#include "QFAudio/SoundFiles/QFSoundFileSNDWriter.h"

#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFileIO.h"
#include "QFAudio/SoundFiles/QFSoundFileSNDHeader.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// The data size is the third header field, after the four-byte magic and the four-byte data
// offset.
constexpr int32_t kDataSizeOffset = 8;

struct Layout {
    int32_t dataSampleFormat;
    int32_t encoding;
};

// The big-endian data and its encoding, from the codes callers give. Float data carries the
// float encoding: an integer encoding over float bits would read back as noise.
bool layoutFor(int32_t sampleFormat, Layout* layout)
{
    // Native and little-endian codes map to the same big-endian layout; for example,
    // QFAudioSampleInt16LittleEndian is written as 16-bit big-endian with encoding 3. Any code not
    // listed, big-endian codes included, is refused.
    switch (sampleFormat) {
    case QFAudioSampleInt8: *layout = { QFAudioSampleInt8, QFSoundFileSNDLinear8 }; return true;
    case QFAudioSampleInt16:
    case QFAudioSampleInt16LittleEndian: *layout = { QFAudioSampleInt16BigEndian, QFSoundFileSNDLinear16 }; return true;
    case QFAudioSampleInt24:
    case QFAudioSampleInt24LittleEndian: *layout = { QFAudioSampleInt24BigEndian, QFSoundFileSNDLinear24 }; return true;
    case QFAudioSampleInt32:
    case QFAudioSampleInt32LittleEndian: *layout = { QFAudioSampleInt32BigEndian, QFSoundFileSNDLinear32 }; return true;
    case QFAudioSampleFloat32:
    case QFAudioSampleFloat32LittleEndian: *layout = { QFAudioSampleFloat32BigEndian, QFSoundFileSNDFloat }; return true;
    default: return false;
    }
}

} // namespace

QFClassDescription* QFSoundFileSNDWriter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileSNDWriter", "QFSoundFileWriter", &QFMakeBare<QFSoundFileSNDWriter> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileWriter>(kRecord, this);
}

void QFSoundFileSNDWriter::releaseObjects()
{
    if (_file) {
        QFGuard([&] { close(); },
                [](QFException* exception) { QFLog("SND writer: %s", exception->getReason() ? exception->getReason()->getCString() : ""); });
        QFRelease(_file);
    }
    QFSoundFileWriter::releaseObjects();
}

void QFSoundFileSNDWriter::open(QFFilePath* filePath, int32_t, int32_t channelFormat, double sampleRate, int32_t sampleFormat, QFDictionary*)
{
    QFAssertOr(!_file, return);
    Layout layout {};
    _channels = QFSoundFileWritableChannelCount(channelFormat);
    _sampleRate = QFSoundFileIntegerRate(sampleRate);
    // Either helper answers 0 for what it cannot write, which refuses the open here before any
    // file is made.
    if (!layoutFor(sampleFormat, &layout) || _channels == 0 || _sampleRate == 0) {
        QFSoundFileRaiseNotSupported("NeXT/Sun sample format, channel format or rate");
        return;
    }
    _dataSampleFormat = layout.dataSampleFormat;
    _encoding = layout.encoding;
    _framesWritten = 0;
    _dataBytes = 0;
    _file = QFSoundFileCreateForWriting(filePath, true);
    if (!_file)
        return;
    // 4 + 5 × 4 + 4 = 28 bytes, matching the data offset written second; close fills in the zero
    // data size.
    const bool written = _file->writeBytes(".snd", 4) && _file->writeInt(kQFSoundFileSNDHeaderLength) && _file->writeInt(0)
        && _file->writeInt(_encoding) && _file->writeInt(_sampleRate) && _file->writeInt(_channels) && _file->writeBytes("    ", 4);
    if (!written)
        QFSoundFileRaiseWriteFailure("the NeXT/Sun header");
}

void QFSoundFileSNDWriter::writeSamples(const float* const* channels, int32_t frames)
{
    QFAssertOr(_file, return);
    QFSoundFileWriteFrames(_file, channels, frames, _channels, _dataSampleFormat, &_dataBytes);
    _framesWritten += frames;
}

void QFSoundFileSNDWriter::close()
{
    if (!_file)
        return;
    QFFile* file = _file;
    // _file is cleared before anything can raise, so a second close or the release path finds no
    // file and does nothing more.
    _file = nullptr;
    bool written = QFSoundFileWriteIntAt(file, kDataSizeOffset, static_cast<int32_t>(_dataBytes));
    // The file is closed even when patching the size failed, and only then is the failure raised.
    written = file->close() && written;
    file->release();
    if (!written)
        QFSoundFileRaiseWriteFailure("the NeXT/Sun data size");
}
