/*
 * Defines a small test-only sound format so that the sound-file registry can be exercised without
 * real codecs. A file is a 20-byte header, made of the magic "QFTS" followed by channels, sample
 * rate, sample format and frame count as 32-bit integers, and then interleaved samples: 16-bit for
 * sample format 64 and floats otherwise. QFTestSoundFormats installs the reader and writer classes
 * in its constructor and clears the table in its destructor, so the format is registered only
 * while that object lives. writeTestSoundFile produces the same layout directly, and testRamp
 * gives predictable sample values to check against.
 */
#include "QFTestSoundFormat.h"

#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

// The header is 4 bytes of magic plus four 4-byte integers, so samples start at byte 20. The
// writer's frame count sits at offset 16.
constexpr int32_t kHeaderSize = 20;

QFSoundFileFormatClasses kTestFormats[] {
    { kTestFileFormat, &QFMakeBare<QFTestSoundFileReader>, &QFMakeBare<QFTestSoundFileWriter> },
};

// The other format is listed first and has a reader but no writer.
QFSoundFileFormatClasses kTestFormatsWithOther[] {
    { kTestOtherFileFormat, &QFMakeBare<QFTestOtherSoundFileReader>, nullptr },
    { kTestFileFormat, &QFMakeBare<QFTestSoundFileReader>, &QFMakeBare<QFTestSoundFileWriter> },
};

// Appends the value as four bytes, least significant first.
void putInt(std::vector<uint8_t>& bytes, int32_t value)
{
    for (int32_t i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

} // namespace

QFClassDescription* QFTestSoundFileReader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFTestSoundFileReader", "QFSoundFileReader", &QFMakeBare<QFTestSoundFileReader> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileReader>(kRecord, this);
}

void QFTestSoundFileReader::initObject()
{
    QFSoundFileReader::initObject();
    allocateReadBuffer(8192);
    _chunks = QFNew<QFDictionary>();
    // The dictionary is given one string entry so that chunk queries on a test file return
    // something.
    _chunks->setObjectForKey(QFSTR("test chunks"), QFSTR("chunks"));
}

void QFTestSoundFileReader::releaseObjects()
{
    if (_file)
        _file->close();
    QFRelease(_file);
    QFRelease(_chunks);
    QFSoundFileReader::releaseObjects();
}

// The magic "QFTX" is reported as a damaged file, and any other magic except "QFTS" is reported as
// unsupported. _file is set only after the whole header has been read.
void QFTestSoundFileReader::open(QFFilePath* filePath)
{
    QFFile* file = filePath ? QFFile::createForReadingAtPath(filePath) : nullptr;
    if (!file)
        QFExceptionRaise(QFSTR("QFSoundFileCannotReadFileException"), "Cannot open the file.");
    file->setSwapsBytes(false);
    char magic[4] = {};
    int32_t length = 4;
    if (!file->readBytes(magic, &length) || length != 4 || std::memcmp(magic, "QFTX", 4) == 0)
        QFExceptionRaise(QFSTR("QFSoundFileCannotReadFileException"), "Damaged file.");
    if (std::memcmp(magic, "QFTS", 4) != 0)
        QFExceptionRaiseWithName(QFSTR("QFSoundFileFormatNotSupportedException"));
    if (!file->readInt(&_channels) || !file->readInt(&_sampleRate) || !file->readInt(&_sampleFormat) || !file->readInt(&_frames))
        QFExceptionRaise(QFSTR("QFSoundFileCannotReadFileException"), "Short header.");
    QFAssign(_file, file);
}

void QFTestSoundFileReader::close()
{
    if (_file)
        _file->close();
}

// readCount goes up before any hold. While holdReads is set, the reader spins and raises readHeld,
// which lets a test detect that a read is parked. When failReads is set, every non-null channel is
// filled with count values of 0.75 and the read then raises.
void QFTestSoundFileReader::readSamples(float* const* channels, int32_t start, int32_t count)
{
    readCount++;
    while (holdReads.load()) {
        readHeld.store(true);
        std::this_thread::yield();
    }
    readInterleavedSamples(channels, start, count, _sampleFormat, _channels, kHeaderSize, _file);
    if (failReads.load()) {
        for (int32_t c = 0; c < _channels; ++c) {
            if (channels[c])
                std::fill(channels[c], channels[c] + count, 0.75f);
        }
        QFExceptionRaise(QFSTR("QFSoundFileCannotReadFileException"), "The disk went away.");
    }
}

QFClassDescription* QFTestOtherSoundFileReader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFTestOtherSoundFileReader", "QFTestSoundFileReader",
        &QFMakeBare<QFTestOtherSoundFileReader> };
    static QFClassSlot slot;
    return slot.describe<QFTestSoundFileReader>(kRecord, this);
}

void QFTestOtherSoundFileReader::initObject()
{
    QFTestSoundFileReader::initObject();
    // Parses the same layout as the base reader but reports kTestOtherFileFormat.
    _fileFormat = kTestOtherFileFormat;
}

QFClassDescription* QFTestSoundFileWriter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFTestSoundFileWriter", "QFSoundFileWriter", &QFMakeBare<QFTestSoundFileWriter> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileWriter>(kRecord, this);
}

void QFTestSoundFileWriter::releaseObjects()
{
    // Closing here writes the final frame count into the header when the writer is released while
    // still open.
    if (_file)
        close();
    QFRelease(_chunks);
    QFSoundFileWriter::releaseObjects();
}

void QFTestSoundFileWriter::open(QFFilePath* filePath, int32_t, int32_t channelFormat, double sampleRate, int32_t sampleFormat,
    QFDictionary* chunks)
{
    QFFile* file = QFFile::createForWritingAtPath(filePath);
    if (!file)
        QFExceptionRaise(QFSTR("QFSoundFileCannotOpenFileException"), "Cannot create the file.");
    file->setSwapsBytes(false);
    // Only the low byte of channelFormat is used, so 0x102 gives 2 channels. The frame count is
    // written as 0 until close.
    _channels = channelFormat & 0xFF;
    _sampleFormat = sampleFormat;
    file->writeBytes("QFTS", 4);
    file->writeInt(_channels);
    file->writeInt(static_cast<int32_t>(sampleRate));
    file->writeInt(sampleFormat);
    file->writeInt(0);
    QFAssign(_file, file);
    QFAssign(_chunks, chunks);
}

void QFTestSoundFileWriter::close()
{
    if (!_file)
        return;
    // Overwrites the placeholder at offset 16 with the total frames. _file is then released, so a
    // second close returns at once.
    _file->setPosition(16);
    _file->writeInt(_frames);
    _file->close();
    QFRelease(_file);
}

void QFTestSoundFileWriter::writeSamples(const float* const* channels, int32_t frames)
{
    // Seeking to the end makes each call append after earlier samples. For format 64 the value is
    // scaled by 32768 and truncated, so 0.5 becomes 16384.
    _file->seekToEnd();
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t c = 0; c < _channels; ++c) {
            const float v = channels[c][f];
            if (_sampleFormat == 64)
                _file->writeShort(static_cast<int16_t>(static_cast<int32_t>(v * 32768.0f)));
            else
                _file->writeFloat(v);
        }
    }
    _frames += frames;
}

QFTestSoundFormats::QFTestSoundFormats(bool withOtherFormat)
{
    if (withOtherFormat)
        QFSoundFileSetFormatClasses(kTestFormatsWithOther);
    else
        QFSoundFileSetFormatClasses(kTestFormats);
}

QFTestSoundFormats::~QFTestSoundFormats()
{
    // An empty table removes the test formats again when the scope ends.
    QFSoundFileSetFormatClasses({});
}

void writeTestSoundFile(const std::string& path, int32_t channels, int32_t sampleRate, const std::vector<float>& interleaved,
    int32_t sampleFormat, const char* magic)
{
    std::vector<uint8_t> bytes(magic, magic + 4);
    putInt(bytes, channels);
    putInt(bytes, sampleRate);
    putInt(bytes, sampleFormat);
    // The frame count is the interleaved length divided by channels, and 0 when the channel count
    // is not positive.
    putInt(bytes, channels > 0 ? static_cast<int32_t>(interleaved.size()) / channels : 0);
    for (float v : interleaved) {
        if (sampleFormat == 64) {
            // Unlike the writer, this rounds. The value is stored as two bytes, low byte first.
            const auto s = static_cast<int16_t>(std::lround(v * 32768.0f));
            bytes.push_back(static_cast<uint8_t>(s));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        } else {
            uint32_t u;
            // The float's bit pattern is copied unchanged and stored least significant byte first.
            std::memcpy(&u, &v, 4);
            putInt(bytes, static_cast<int32_t>(u));
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The value repeats every 20000 frames, and each channel adds a quarter step. For example, frame 3
// on channel 1 gives 3.25 / 32768, and frame 20003 gives the same.
float testSampleValue(int32_t frame, int32_t channel)
{
    return (static_cast<float>(frame % 20000) + static_cast<float>(channel) * 0.25f) / 32768.0f;
}

// Returns the samples interleaved, all channels of frame 0 first.
std::vector<float> testRamp(int32_t frames, int32_t channels)
{
    std::vector<float> samples;
    samples.reserve(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c)
            samples.push_back(testSampleValue(f, c));
    return samples;
}
