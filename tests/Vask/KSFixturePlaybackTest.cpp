// The fixture soundbank played by the instrument itself, with the soundbank registered as the
// editor's registry registers it: the program of the fixture maker plays its phrase on key 60 at
// the pitch and tempo of the mapping, through both routines.
#include "Vask/KSInstrument.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Platform/Threads/QFPlatformServiceThread.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "Vask/KSAuxVoice.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KSTestSupport.h"
#include "vst/KSFixtureAnalysis.h"

namespace FENNIC_TEST_UNIT {
namespace {

constexpr int32_t kFixtureBlock = 256;
constexpr int32_t kFixtureNoteFrame = 2205; // 50 ms of silence first, so the onset finder sees the first pluck

/** `seconds` of the first output channel, in host-sized blocks, the note on 50 ms in; with
 *  `realTimeShare`, no faster than that many times real time, as a host's audio thread. */
std::vector<float> renderFixtureNote(KSInstrument* instrument, double seconds = 3.0, double realTimeShare = 0.0)
{
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::vector<float>> channels(2, std::vector<float>(kFixtureBlock));
    float* outputs[2] = { channels[0].data(), channels[1].data() };
    QFList* none = QFAutorelease(QFNew<QFList>());
    std::vector<float> rendered;
    for (int32_t start = 0; start < seconds * kFixtureRate; start += kFixtureBlock) {
        if (realTimeShare > 0.0)
            std::this_thread::sleep_until(began + std::chrono::duration<double>(start / (realTimeShare * kFixtureRate)));
        QFAutoreleasePoolScope pool;
        QFList* events = none;
        if (kFixtureNoteFrame >= start && kFixtureNoteFrame < start + kFixtureBlock)
            events = QFList::createWithObjects(
                QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, 60, 100), kFixtureNoteFrame - start));
        instrument->setBlockEvents(events);
        instrument->deliverPendingEvents();
        instrument->processSamples(nullptr, outputs, kFixtureBlock);
        instrument->setBlockEvents(none);
        rendered.insert(rendered.end(), channels[0].begin(), channels[0].end());
    }
    return rendered;
}

/** For each case the fixture maker's program for it, taken by an instrument while the soundbank
 *  is registered, plays a note; what aubio finds in each. Empty when the maker is not built. */
std::vector<KSFixtureFindings> playFixtureCases(const QFScratchFolder& folder, const std::vector<KSFixtureCase>& cases)
{
    std::vector<KSFixtureFindings> findings;
    const std::string maker = KSFixtureTool("fennic-make-fixture");
    if (maker.empty())
        return findings;
    KSInstrument::registerClasses();
    for (const KSFixtureCase& c : cases) {
        SCOPED_TRACE(c.name());
        const std::string identifier = "org.fennic.fixture.playback" + std::to_string(c.routine);
        const std::string bank = folder / "Fixture.fennic";
        const std::string program = folder / "Fixture.fenp";
        int status = 0;
        KSFixtureRun(maker + " " + bank + " " + program + c.arguments() + " --identifier " + identifier, &status);
        EXPECT_EQ(status, 0);

        QFAutoreleasePoolScope pool;
        QFFileArchive* archive = QFFileArchive::createWithFilePath(QFFilePath::createWithPosixPath(QFString::createWithCString(bank.c_str())));
        EXPECT_NE(archive, nullptr);
        if (!archive)
            return {};
        TRSourceWavePool::getDefaultPool()->registerFileArchive(archive, QFString::createWithCString(identifier.c_str()));
        auto* instrument = QFAutorelease(QFNew<KSInstrument>());
        instrument->createVoices();
        instrument->setSampleRate(kFixtureRate);
        instrument->setBufferSize(kFixtureBlock);
        instrument->setOutputChannelFormat(QFAudioStereo);
        instrument->setParameterState(KSDataOf(KSFixtureBytes(program)));
        EXPECT_NE(instrument->getProgram()->getKeyMapping(60), nullptr) << "the program was taken";
        instrument->run();
        const std::vector<float> rendered = renderFixtureNote(instrument);
        instrument->stop();
        EXPECT_TRUE(std::all_of(rendered.begin(), rendered.begin() + kFixtureNoteFrame, [](float s) { return s == 0.0f; }))
            << "nothing before the note";
        findings.push_back(KSFixtureMeasure(folder, rendered, kFixtureNoteFrame, c));
    }
    return findings;
}

} // namespace

TEST(KSFixturePlayback, TheFixtureProgramPlaysItsPhraseAtThePitchAndTempoOfItsMapping)
{
    QFScratchFolder folder;
    const std::vector<KSFixtureCase> cases = KSFixtureCases();
    const std::vector<KSFixtureFindings> findings = playFixtureCases(folder, cases);
    if (findings.empty() && !HasFailure())
        GTEST_SKIP() << "fennic-make-fixture is not built in FENNIC_BUILD_DIR/tools";
    KSFixtureExpectPitchAndTempo(cases, findings);
}

// The fixture's plucks lie 10 ms after their beats: a mapping's quantize ratio of 1 puts them on
// the beats, and 0 gives them back their own timing.
TEST(KSFixturePlayback, AMappingQuantizesItsPhraseWithItsRatio)
{
    const std::string maker = KSFixtureTool("fennic-make-fixture");
    if (maker.empty())
        GTEST_SKIP() << "fennic-make-fixture is not built in FENNIC_BUILD_DIR/tools";
    QFScratchFolder folder;
    const std::string identifier = "org.fennic.fixture.quantize";
    const std::string bank = folder / "Quantize.fennic";
    const std::string program = folder / "Quantize.fenp";
    int status = 0;
    KSFixtureRun(maker + " " + bank + " " + program + " --identifier " + identifier, &status);
    ASSERT_EQ(status, 0);

    QFAutoreleasePoolScope pool;
    KSInstrument::registerClasses();
    QFFileArchive* archive = QFFileArchive::createWithFilePath(QFFilePath::createWithPosixPath(QFString::createWithCString(bank.c_str())));
    ASSERT_NE(archive, nullptr);
    TRSourceWavePool::getDefaultPool()->registerFileArchive(archive, QFString::createWithCString(identifier.c_str()));
    auto* instrument = QFAutorelease(QFNew<KSInstrument>());
    instrument->setParameterState(KSDataOf(KSFixtureBytes(program)));
    KSKeyMapping* mapping = instrument->getProgram()->getKeyMapping(60);
    ASSERT_NE(mapping, nullptr);
    QFList* notes = static_cast<TRTrack*>(mapping->getArrangement()->getTracks()->getObjectAtIndex(0))->getMelody()->getMelodyNotes();
    ASSERT_EQ(notes->getCount(), 4);
    auto startsAfterBeats = [&](double offset) {
        for (int32_t i = 0; i < notes->getCount(); i++)
            EXPECT_NEAR(static_cast<TRMelodyNote*>(notes->getObjectAtIndex(i))->getTimeHandleStart(), i * kFixtureNoteSpacing + offset, 1e-6)
                << "note " << i;
    };
    startsAfterBeats(0.01);
    mapping->setQuantizeRatio(1.0f);
    mapping->applyQuantizeRatio();
    startsAfterBeats(0.0);
    mapping->setQuantizeRatio(0.0f);
    mapping->applyQuantizeRatio();
    startsAfterBeats(0.01);
}

// A host takes the chunk on a thread that turns no loop of ours and plays the key for longer than
// the phrase's start is prefetched: the service thread's loop keeps loading the phrase ahead of
// the play position, and no half second of the ten falls silent.
TEST(KSFixturePlayback, ALongPhraseKeepsSoundingPastItsPrefetchedStart)
{
    const std::string maker = KSFixtureTool("fennic-make-fixture");
    if (maker.empty())
        GTEST_SKIP() << "fennic-make-fixture is not built in FENNIC_BUILD_DIR/tools";
    constexpr int32_t kNotes = 20;
    QFScratchFolder folder;
    const std::string identifier = "org.fennic.fixture.long";
    const std::string bank = folder / "Long.fennic";
    const std::string program = folder / "Long.fenp";
    int status = 0;
    KSFixtureRun(maker + " " + bank + " " + program + " --routine 4 --notes " + std::to_string(kNotes) + " --identifier " + identifier,
        &status);
    ASSERT_EQ(status, 0);

    auto turn = [](double seconds) {
        QFGuard(
            [&] {
                QFAutoreleasePoolScope pool;
                QFApplicationRunOnce(seconds);
            },
            [](QFException*) {});
    };
    ASSERT_TRUE(QFPlatformServiceThreadStart(turn));
    std::vector<float> rendered;
    {
        QFAutoreleasePoolScope pool;
        KSInstrument::registerClasses();
        QFFileArchive* archive = QFFileArchive::createWithFilePath(QFFilePath::createWithPosixPath(QFString::createWithCString(bank.c_str())));
        ASSERT_NE(archive, nullptr);
        TRSourceWavePool::getDefaultPool()->registerFileArchive(archive, QFString::createWithCString(identifier.c_str()));
        auto* instrument = QFAutorelease(QFNew<KSInstrument>());
        instrument->createVoices();
        instrument->setSampleRate(kFixtureRate);
        instrument->setBufferSize(kFixtureBlock);
        instrument->setOutputChannelFormat(QFAudioStereo);
        instrument->setParameterState(KSDataOf(KSFixtureBytes(program)));
        ASSERT_NE(instrument->getProgram()->getKeyMapping(60), nullptr);
        instrument->run();
        rendered = renderFixtureNote(instrument, kNotes * kFixtureNoteSpacing + 0.5, 4.0);
        instrument->stop();
    }
    EXPECT_TRUE(QFPlatformServiceThreadStop());

    const auto window = static_cast<size_t>(kFixtureNoteSpacing * kFixtureRate);
    float loudest = 0.0f;
    for (float s : rendered)
        loudest = std::max(loudest, std::fabs(s));
    ASSERT_GT(loudest, 0.01f);
    for (int32_t k = 0; k < kNotes; k++) {
        const auto from = rendered.begin() + static_cast<std::ptrdiff_t>(kFixtureNoteFrame + k * window);
        float peak = 0.0f;
        for (auto it = from; it != from + static_cast<std::ptrdiff_t>(window); ++it)
            peak = std::max(peak, std::fabs(*it));
        EXPECT_GT(peak, 0.2f * loudest) << "the pluck at " << k * kFixtureNoteSpacing << " s sounds";
    }
}

} // namespace FENNIC_TEST_UNIT
