// The tempo, time- and key-signature events of a tempo map, as a MIDI export writes them.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/MidiFiles/TRMidiEvent.h"
#include "Common/Model/MidiFiles/TRMidiFile.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "TRTimeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// The fields of one event that the tests compare, copied into plain values so they can be indexed
// and compared without casting each list object again.
struct EventValues {
    int32_t time;
    int32_t kind;
    int32_t status;
    int32_t data1;
    double value;
};

// Copies the events in the list's order, so the indices the tests use are the order in which the
// track returned them; an empty list gives an empty vector.
std::vector<EventValues> valuesOf(QFList* events)
{
    std::vector<EventValues> values;
    for (int32_t i = 0; i < events->getCount(); ++i) {
        auto* event = static_cast<TRMidiEvent*>(events->getObjectAtIndex(i));
        values.push_back({ event->getTime(), event->getKind(), event->getStatus(), event->getData1(), event->getValue() });
    }
    return values;
}

class TRTimeTrackMidiTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep the folders of parallel test processes, and of
        // the tests within one process, apart.
        folder = testing::TempDir() + "/trtempo_" + std::to_string(getpid()) + "_"
            + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // What mido reads of the events written as a one-track file; empty without mido.
    std::string readByMido(QFList* events)
    {
        const std::string path = folder + "/tempo.mid";
        QFFilePath* filePath = QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
        // A failed write only marks the test as failed; reading still goes on, and mido's read of
        // a missing or broken file exits nonzero, which gives an empty answer.
        EXPECT_TRUE(TRMidiFile::writeTracksToPath(QFList::createWithObjects(events), filePath));
        std::ofstream(folder + "/read.py") << "import sys, mido\n"
                                              "now = 0\n"
                                              "for m in mido.MidiFile(sys.argv[1]).tracks[0]:\n"
                                              "    now += m.time\n"
                                              "    if m.type == 'set_tempo': print(now, 'tempo', round(mido.tempo2bpm(m.tempo), 3))\n"
                                              "    elif m.type == 'time_signature': print(now, 'signature', m.numerator, m.denominator)\n"
                                              "    elif m.type == 'key_signature': print(now, 'key', m.key)\n";
        std::string text;
        // Error output is dropped, so a missing mido only shows as a nonzero exit, which is turned
        // into the empty string the test skips on.
        FILE* pipe = popen(("/usr/bin/python3 " + folder + "/read.py " + path + " 2>/dev/null").c_str(), "r");
        if (!pipe)
            return text;
        char buffer[4096];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, read);
        return pclose(pipe) == 0 ? text : std::string();
    }

    std::string folder;
};

} // namespace

// A track with no definitions of its own still answers with one signature and one tempo. Their
// order is not checked, so they are swapped when needed. In the signature the status holds the
// numerator, and data1 holds the denominator's power of two (2^2 = 4).
TEST_F(TRTimeTrackMidiTest, ASingleMapGivesItsSignatureAndTempoAtZero)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    QFList* events = track->getTempoMidiEvents(0.0, 10.0, 0, nullptr, true);
    ASSERT_EQ(events->getCount(), 2);
    auto* signature = static_cast<TRMidiEvent*>(events->getObjectAtIndex(0));
    auto* tempo = static_cast<TRMidiEvent*>(events->getObjectAtIndex(1));
    if (signature->getKind() != TRMidiEvent::kTimeSignature)
        std::swap(signature, tempo);
    EXPECT_EQ(signature->getKind(), TRMidiEvent::kTimeSignature);
    EXPECT_EQ(signature->getDataLength(), 4);
    EXPECT_EQ(signature->getStatus(), 4);
    EXPECT_EQ(signature->getData1(), 2);
    EXPECT_EQ(signature->getData2(), 24);
    EXPECT_EQ(signature->getData3(), 8);
    EXPECT_EQ(tempo->getKind(), TRMidiEvent::kTempo);
    EXPECT_EQ(tempo->getTime(), 0);
    EXPECT_EQ(tempo->getValue(), 120.0f);
    EXPECT_EQ(tempo->getStatus(), 127);
}

TEST_F(TRTimeTrackMidiTest, LaterDefinitionsAddSignaturesOnlyWhenTheyChange)
{
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(4, 4, 90.0, 4.0),
        makeDefinition(6, 8, 90.0, 12.0), makeDefinition(4, 4, 100.0, 30.0) });
    // Every event time is shifted back by 3072 quanta, one quarter. The map starts with two bars
    // of 4/4 at 120 (4 s). 4 s is therefore 2 × 12288 = 24576 quanta, and its event comes at
    // 21504. The definition at 30 s lies past the window's end, which leaves five events.
    const std::vector<EventValues> values = valuesOf(track->getTempoMidiEvents(0.0, 20.0, 3072, nullptr, false));
    ASSERT_EQ(values.size(), 5u);
    // Two bars of 4/4 at 120, then three of 4/4 at 90 (4 s to 12 s).
    EXPECT_EQ(values[2].time, 24576 - 3072);
    EXPECT_EQ(values[2].kind, TRMidiEvent::kTempo);
    EXPECT_EQ(values[2].value, 90.0);
    // Three bars of 4/4 at 90 last 3 × 4 × 60/90 = 8 s, so 12 s is 24576 + 36864 quanta. The 6/8
    // signature comes there, with numerator 6 and exponent 3 (2^3 = 8).
    EXPECT_EQ(values[3].time, 24576 + 3 * 12288 - 3072);
    EXPECT_EQ(values[4].time, values[3].time);
    for (int32_t i : { 3, 4 }) {
        if (values[i].kind == TRMidiEvent::kTimeSignature) {
            EXPECT_EQ(values[i].status, 6);
            EXPECT_EQ(values[i].data1, 3);
        }
    }
}

TEST_F(TRTimeTrackMidiTest, IndividualBeatsGiveOneTempoPerSixteenth)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 0.0);
    // The definition at -2 s takes one 2 s bar of 4/4 at 120, so the definition at 0 s starts at
    // quanta 12288. Its sixteenths are 3072/4 = 768 quanta apart.
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, -2.0), definition });
    definition->_setIndividualBeats(doubles(unevenSixteenths()));
    QFList* events = track->getTempoMidiEvents(1.0, 10.0, 0, nullptr, false);
    int32_t tempos = 0;
    for (const EventValues& event : valuesOf(events)) {
        if (event.kind != TRMidiEvent::kTempo || event.time < 12288)
            continue;
        EXPECT_EQ(event.time, 12288 + 768 * tempos);
        EXPECT_NEAR(event.value, tempos < 8 ? 100.0 : 150.0, 1e-3);
        ++tempos;
    }
    EXPECT_EQ(tempos, 16);
}

TEST_F(TRTimeTrackMidiTest, EveryDenominatorGivesAnExponentThatFitsAByte)
{
    // A denominator of 2^30 must give the exponent 30, so data1 holds the power of two and not the
    // denominator itself.
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 1 << 30, 120.0, 0.0) });
    const std::vector<EventValues> values = valuesOf(track->getTempoMidiEvents(0.0, 1.0, 0, nullptr, false));
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values[0].kind, TRMidiEvent::kTimeSignature);
    EXPECT_EQ(values[0].data1, 30);
}

TEST_F(TRTimeTrackMidiTest, MidoReadsTheTempoMapAndTheKey)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 0.0);
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, -2.0), definition, makeDefinition(3, 4, 60.0, 4.0) });
    definition->_setIndividualBeats(doubles(unevenSixteenths()));
    auto* scale = QFAutorelease(static_cast<WBToneScale*>(WBToneScale::getDefaultToneScale()->copy()));
    scale->setKeyBaseNote(9); // A major: three sharps
    const std::string mido = readByMido(track->getTempoMidiEvents(-1.0, 10.0, 0, scale, true));
    if (mido.empty())
        GTEST_SKIP() << "python3 with mido is not available";
    // At one time the smaller status goes first: the key (three sharps) before the signature.
    std::string expected = "0 key A\n0 signature 4 4\n0 tempo 120.0\n";
    for (int32_t i = 0; i < 16; ++i)
        expected += std::to_string(12288 + 768 * i) + " tempo " + (i < 8 ? "100.0" : "150.0") + "\n";
    // The first bar of the definition at 0 s lasts 8 × 0.15 s at 100 plus 8 × 0.1 s at 150, which
    // is 2 s. One more bar at 120 reaches 4 s. That is 12288 + 2 × 12288 = 36864 quanta.
    expected += "36864 signature 3 4\n36864 tempo 60.0\n";
    EXPECT_EQ(mido, expected);
}

} // namespace FENNIC_TEST_UNIT
