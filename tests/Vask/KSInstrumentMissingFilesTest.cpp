/*
 * Checks that a program chunk whose phrase needs a sound file that has since gone is refused by
 * setParameterState, while the instrument keeps the refused chunk's bytes to give back to the host
 * until a program change. The helpers write a one-second tone as a WAV file, build a program whose
 * key 60 plays a segment of it, and take that program's chunk before closing the wave in the
 * default pool. The test then deletes the file and its side file and loads the chunk into a fresh
 * instrument.
 */
#include "Vask/KSInstrument.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "Vask/KSProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "KSFileTestSupport.h"
#include "KSTestSupport.h"

namespace FENNIC_TEST_UNIT {
namespace {

constexpr int32_t kMissingRate = 44100;

/** A mono 16-bit tone of one second. */
void writeMissingTestTone(const std::string& path)
{
    // One second at 44100 Hz; 441 Hz gives exactly 100 periods, at an amplitude of 8000.
    std::vector<int16_t> samples(kMissingRate);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / kMissingRate)));
    // These helpers copy a value's bytes in the host's own order into the header.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    // The header is 44 bytes: with 88200 data bytes the RIFF size is 36 + 88200 = 88236; it
    // describes PCM format 1, one channel, 88200 bytes per second, 2-byte frames and 16 bits.
    const std::string header = "RIFF" + u32(36 + dataBytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(kMissingRate)
        + u32(kMissingRate * 2) + u16(2) + u16(16) + "data" + u32(dataBytes);
    FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT in a void helper only returns from the helper, so the caller checks the chunk
    // afterwards.
    ASSERT_NE(file, nullptr);
    std::fwrite(header.data(), 1, header.size(), file);
    std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file);
    std::fclose(file);
}

/** The chunk of a program whose key 60 plays a segment of the sound file at `path`, written while
 *  the file exists; afterwards nothing of the process holds the file's wave any more. */
std::vector<uint8_t> chunkOfPhraseOverFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    QFAutoreleasePoolScope pool;
    QFFilePath* filePath = QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSoundFile(QFSoundFile::createForReading(filePath));
    wave->setSoundFilePath(filePath);
    wave->setDetected(true);
    // The wave is marked detected and its frame curves are allocated before the notes are added.
    wave->allocateFrameCurves();
    for (int32_t i = 0; i < 2; i++) {
        // The notes start 0.1 s and 0.5 s into the tone; the other times passed are 0.05 s and
        // 0.35 s after each start.
        const double start = 0.1 + 0.4 * i;
        TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start + 0.05, start + 0.35);
        wave->addNote(note);
        note->release();
    }
    // The wave is entered in the default pool under its file path and closed there again once the
    // chunk is taken.
    TRSourceWavePool::getDefaultPool()->addSourceWave(wave, filePath, nullptr);
    {
        auto* phrase = QFAutorelease(QFNew<TRArrangement>());
        phrase->createUndoManager();
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        segment->initWithSourceWave(wave, nullptr, nullptr);
        // The segment starts 0.1 s into the phrase's first track.
        segment->placeInMelody(phrase->appendNewTrack()->getMelody(), nullptr, 0.1);
        auto* program = QFAutorelease(QFNew<KSProgram>());
        program->setName(QFSTR("Needs a file"));
        program->setArrangementForKey(phrase, 60);
        auto* writer = QFAutorelease(QFNew<KSInstrument>());
        writer->setProgram(program);
        // The chunk is copied out as bytes while the file still exists.
        bytes = KSBytesOf(writer->getParameterState());
    }
    TRSourceWavePool::getDefaultPool()->closeSourceWave(wave);
    return bytes;
}

} // namespace

TEST(KSInstrumentMissingFiles, AChunkNeedingAMissingFileIsRefusedButKeptUntilTheProgramChanges)
{
    // The classes are registered before any chunk is read.
    KSInstrument::registerClasses();
    KSScratchFolder folder;
    const std::string soundFile = folder / "phrase.wav";
    writeMissingTestTone(soundFile);
    const std::vector<uint8_t> chunk = chunkOfPhraseOverFile(soundFile);
    ASSERT_FALSE(chunk.empty());
    // Both the sound file and its ".trd" side file are deleted, so the wave can be found neither
    // in memory nor on disk.
    std::remove(soundFile.c_str());
    std::remove((soundFile + ".trd").c_str());

    QFAutoreleasePoolScope pool;
    auto* instrument = QFAutorelease(QFNew<KSInstrument>());
    instrument->createVoices();
    KSProgram* playing = instrument->getProgram();
    // The chunk is refused, and the log says the chunk is kept and names the missing file.
    const std::string log = capturedLog([&] { instrument->setParameterState(KSDataOf(chunk)); });
    EXPECT_NE(log.find("is kept"), std::string::npos) << log;
    EXPECT_NE(log.find("Missing soundfile " + soundFile), std::string::npos) << "the log names the file: " << log;
    EXPECT_EQ(instrument->getProgram(), playing) << "the current program keeps playing";
    EXPECT_EQ(KSBytesOf(instrument->getParameterState()), chunk) << "the host saves the song's chunk unchanged";

    // Neither a hostile chunk nor the same chunk again lose it.
    capturedLog([&] { instrument->setParameterState(KSDataOf({ 1, 2, 3 })); });
    // A chunk of three bytes is refused too and does not replace the kept one.
    EXPECT_EQ(KSBytesOf(instrument->getParameterState()), chunk);
    capturedLog([&] { instrument->setParameterState(KSDataOf(chunk)); });
    EXPECT_EQ(KSBytesOf(instrument->getParameterState()), chunk);

    auto* other = QFAutorelease(QFNew<KSProgram>());
    other->setName(QFSTR("Chosen"));
    // A program change is the only step shown that drops the kept chunk.
    instrument->setProgram(other);
    const std::vector<uint8_t> after = KSBytesOf(instrument->getParameterState());
    EXPECT_NE(after, chunk) << "a program change drops the kept chunk";
    auto* reader = QFAutorelease(QFNew<KSInstrument>());
    // A second instrument reads the new state, which shows it holds the chosen program.
    reader->setParameterState(KSDataOf(after));
    EXPECT_STREQ(reader->getProgram()->getName()->getCString(), "Chosen");
}

} // namespace FENNIC_TEST_UNIT
