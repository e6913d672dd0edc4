#pragma once

#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFAudio/SoundFiles/QFSoundFileWriter.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class QFFile;

// A small sound-file format of the tests' own, so the sound-file layer can be tested without
// the real formats: "QFTS", channels (int32), sample rate (int32), sample format (int32, 64 or
// 68), frames (int32), then interleaved little-endian samples. Files beginning "QFTX" are
// damaged ones: their reader raises "QFSoundFileCannotReadFileException".

constexpr int32_t kTestFileFormat = 2;      // the factories treat it as the WAVE code
constexpr int32_t kTestOtherFileFormat = 3; // a second format that accepts "QFTS" files too

class QFTestSoundFileReader : public QFSoundFileReader {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    void open(QFFilePath* filePath) override;
    void close() override;
    int32_t getFileFormat() override { return _fileFormat; }
    int32_t getSampleFormat() override { return _sampleFormat; }
    int32_t getChannelFormat() override { return _channels; }
    double getSampleRate() override { return _sampleRate; }
    int32_t getSampleCount() override { return _frames; }
    QFDictionary* getChunks() override { return _chunks; }
    void readSamples(float* const* channels, int32_t start, int32_t count) override;

    /** Every reader's readSamples calls so far, over all instances. */
    static inline std::atomic<int32_t> readCount { 0 };
    /** While set, readSamples waits (a file that hangs); readHeld tells that one waits. */
    static inline std::atomic<bool> holdReads { false };
    static inline std::atomic<bool> readHeld { false };
    /** While set, readSamples raises "QFSoundFileCannotReadFileException" after writing garbage. */
    static inline std::atomic<bool> failReads { false };

protected:
    int32_t _fileFormat = kTestFileFormat;

private:
    QFFile* _file = nullptr;
    QFDictionary* _chunks = nullptr;
    int32_t _channels = 0;
    int32_t _sampleRate = 0;
    int32_t _sampleFormat = 0;
    int32_t _frames = 0;
};

/** The same format under another code, tried before the first. */
class QFTestOtherSoundFileReader : public QFTestSoundFileReader {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
};

class QFTestSoundFileWriter : public QFSoundFileWriter {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    void open(QFFilePath* filePath, int32_t fileFormat, int32_t channelFormat, double sampleRate, int32_t sampleFormat,
        QFDictionary* chunks) override;
    void close() override;
    void writeSamples(const float* const* channels, int32_t frames) override;

    QFDictionary* getChunks() const { return _chunks; }
    int32_t getFramesWritten() const { return _frames; }

private:
    QFFile* _file = nullptr;
    QFDictionary* _chunks = nullptr;
    int32_t _channels = 0;
    int32_t _sampleFormat = 0;
    int32_t _frames = 0;
};

/** Installs the test formats as the factories' table (only the test format, or the other one
 *  first as well) for the life of the object. */
class QFTestSoundFormats {
public:
    explicit QFTestSoundFormats(bool withOtherFormat = false);
    ~QFTestSoundFormats();
    QFTestSoundFormats(const QFTestSoundFormats&) = delete;
    QFTestSoundFormats& operator=(const QFTestSoundFormats&) = delete;
};

/** Writes a test-format file of interleaved samples (frames x channels values). */
void writeTestSoundFile(const std::string& path, int32_t channels, int32_t sampleRate, const std::vector<float>& interleaved,
    int32_t sampleFormat = 68, const char* magic = "QFTS");

/** A ramp that tells frames and channels apart: frame f of channel c is ((f % 20000) + c * 0.25) / 32768. */
float testSampleValue(int32_t frame, int32_t channel);
std::vector<float> testRamp(int32_t frames, int32_t channels);
