// The fixture soundbank played by the instrument itself, with the soundbank registered as the
// editor's registry registers it: the program of the fixture maker plays its phrase on key 60 at
// the pitch and tempo of the mapping, through both routines.
#include "Vask/KSInstrument.h"

#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "Vask/KSAuxVoice.h"
#include "Vask/KSProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KSTestSupport.h"
#include "vst/KSFixtureAnalysis.h"

namespace FENNIC_TEST_UNIT {
namespace {

constexpr int32_t kFixtureBlock = 256;
constexpr int32_t kFixtureNoteFrame = 100;

/** Three seconds of the first output channel, in host-sized blocks, the note on at frame 100. */
std::vector<float> renderFixtureNote(KSInstrument* instrument)
{
    std::vector<std::vector<float>> channels(2, std::vector<float>(kFixtureBlock));
    float* outputs[2] = { channels[0].data(), channels[1].data() };
    QFList* none = QFAutorelease(QFNew<QFList>());
    std::vector<float> rendered;
    for (int32_t start = 0; start < 3 * kFixtureRate; start += kFixtureBlock) {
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

} // namespace FENNIC_TEST_UNIT
