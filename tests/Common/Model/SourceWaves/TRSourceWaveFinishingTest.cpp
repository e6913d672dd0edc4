// Finishing a detection: notes made from separation candidates and typed as silence, the tempo
// from each source the parameters name (a loop chunk of the file among them), the beat found in
// the onsets, switching the separation mode, redetecting the pitch under notes, and the pool
// detecting a sound file that has no definition file yet.
#include "TRSourceWaveTestSupport.h"

#include "../Time/WBBezierTestSupport.h"

#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/QFTestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace FENNIC_TEST_UNIT {

namespace {

/** A stretch of a finishing fixture: seconds of a 441 Hz tone of the amplitude (0: silence). */
struct TRFinishingStretch {
    double seconds;
    double amplitude;
};

/** The fields of a WAVE "acid" loop chunk. */
struct TRFinishingLoop {
    bool oneShot = false;
    int32_t beats = 4;
    int16_t numerator = 4;
    int16_t denominator = 4;
};

class TRDetectionStartCounter : public QFObject {
public:
    void handleNotification(QFNotification*) override { starts++; }
    int32_t starts = 0;
};

class TRSourceWaveFinishingTest : public TRSourceWaveFileTest {
protected:
    /** A 16-bit mono WAVE file of the stretches, with a loop chunk when one is given. */
    std::string finishingFile(const std::string& name, const std::vector<TRFinishingStretch>& stretches, const TRFinishingLoop* loop = nullptr)
    {
        std::vector<int16_t> samples;
        for (const TRFinishingStretch& stretch : stretches) {
            const auto count = static_cast<size_t>(std::lround(stretch.seconds * kRate));
            for (size_t i = 0; i < count; i++)
                samples.push_back(static_cast<int16_t>(
                    std::lround(32767.0 * stretch.amplitude * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / kRate))));
        }
        std::string bytes;
        auto put = [&](uint32_t value, int32_t size) {
            for (int32_t i = 0; i < size; i++)
                bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        };
        bytes += "WAVEfmt ";
        put(16, 4);
        put(1, 2);
        put(1, 2);
        put(44100, 4);
        put(88200, 4);
        put(2, 2);
        put(16, 2);
        if (loop) {
            bytes += "acid";
            put(24, 4);
            put(loop->oneShot ? 1 : 0, 4);
            put(60, 2);
            put(0x8000, 2);
            put(0, 4);
            put(static_cast<uint32_t>(loop->beats), 4);
            put(static_cast<uint16_t>(loop->denominator), 2);
            put(static_cast<uint16_t>(loop->numerator), 2);
            const float tempo = 120.0f;
            uint32_t bits = 0;
            std::memcpy(&bits, &tempo, 4);
            put(bits, 4);
        }
        bytes += "data";
        put(static_cast<uint32_t>(samples.size() * 2), 4);
        for (int16_t sample : samples)
            put(static_cast<uint16_t>(sample), 2);
        const std::string path = folder / name;
        std::ofstream file(path, std::ios::binary);
        file << "RIFF";
        const auto riff = static_cast<uint32_t>(bytes.size());
        for (int32_t i = 0; i < 4; i++)
            file.put(static_cast<char>((riff >> (8 * i)) & 0xff));
        file << bytes;
        return path;
    }

    /** A wave over the file with the fixture's curves (one period of 100 samples, full weight),
     *  no notes, the note-separation mode, peak limit 1 and a silence limit of 0.02. */
    TRSourceWave* finishingWave(const std::string& path, int32_t mode)
    {
        TRSourceWave* wave = detectedWave(pathAt(path), 0);
        wave->setSavesAfterDetection(false);
        wave->getDetectSoundfileParameters()->setNoteSeparationMode(mode);
        wave->getDetectSoundfileParameters()->setSeparationPeakLimit(1.0f);
        wave->getDetectSoundfileParameters()->setSilenceNoteLimit(0.02f);
        return wave;
    }

    /** A candidate with band peaks above every selection's limit. */
    static void addCandidate(QFList* list, double time, float strength, int32_t kind)
    {
        TRRawNoteSeparation* candidate = TRRawNoteSeparation::createWithTimeStrengthAndKind(time, strength, kind);
        candidate->setLowBandPeak(1.0f);
        candidate->setHighBandPeak(1.0f);
        list->addObject(candidate);
    }

    struct NoteShape {
        double start;
        double end;
        int32_t type;
    };

    static std::vector<NoteShape> shapesOf(TRSourceWave* wave)
    {
        std::vector<NoteShape> shapes;
        for (int32_t i = 0; i < wave->getNotes()->getCount(); i++) {
            auto* note = static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(i));
            shapes.push_back({ note->getStartInSourceWave(), note->getEndInSourceWave(), note->getNoteType() });
        }
        return shapes;
    }

    /** The notes have the starts and types given (within 3 ms: starts snap to zero crossings),
     *  the last ending at the duration. */
    static void expectShapes(TRSourceWave* wave, const std::vector<std::pair<double, int32_t>>& expected, const std::string& label)
    {
        const std::vector<NoteShape> shapes = shapesOf(wave);
        ASSERT_EQ(shapes.size(), expected.size()) << label;
        for (size_t i = 0; i < shapes.size(); i++) {
            EXPECT_NEAR(shapes[i].start, expected[i].first, 0.003) << label << " note " << i;
            EXPECT_EQ(shapes[i].type, expected[i].second) << label << " note " << i;
        }
        EXPECT_DOUBLE_EQ(shapes.back().end, wave->getDuration()) << label;
    }

    static double firstTempo(TRSourceWave* wave) { return wave->getTimeTrack()->getFirstDefinition()->getTempo(); }
};

constexpr int32_t kSound = 0;
constexpr int32_t kSilence = TRMelodyNote::kSilenceNote;
constexpr int32_t kLowBand = TRRawNoteSeparation::kLowBandOnset;

} // namespace

TEST_F(TRSourceWaveFinishingTest, NotesStartAtZeroAndAtTheCandidatesAfterTheFirstTenthOfASecond)
{
    const std::string path = finishingFile("tone.wav", { { 2.0, 0.5 } });
    struct Case {
        const char* label;
        std::vector<double> candidates;
        std::vector<std::pair<double, int32_t>> notes;
    };
    const std::vector<Case> cases {
        { "none", {}, { { 0.0, kSound } } },
        { "first at 0.08 s", { 0.08, 1.0 }, { { 0.0, kSound }, { 1.0, kSound } } },
        { "first at 0.12 s", { 0.12, 1.0 }, { { 0.0, kSound }, { 0.12, kSound }, { 1.0, kSound } } },
    };
    for (const Case& c : cases) {
        TRSourceWave* wave = finishingWave(path, TRDetectSoundfileParameters::kPercussiveSeparation);
        for (double time : c.candidates)
            addCandidate(wave->getPercussiveSeparations(), time, 5.0f, kLowBand | TRRawNoteSeparation::kHighBandOnset);
        wave->makeNotesFromSeparations();
        expectShapes(wave, c.notes, c.label);
        closeAllWaves();
    }
}

TEST_F(TRSourceWaveFinishingTest, NotesWithoutSoundBecomeSilenceAtTheStartOrWhenLongAndSilenceInsideANoteIsCutOut)
{
    struct Case {
        const char* label;
        std::vector<TRFinishingStretch> stretches;
        std::vector<double> candidates;
        std::vector<std::pair<double, int32_t>> notes;
    };
    const std::vector<Case> cases {
        // Silence at the start and 0.45 s at the end are silence notes (the smoothed level rises
        // and falls some 0.05 s around the tone).
        { "around a tone", { { 0.6, 0.0 }, { 1.0, 0.5 }, { 0.5, 0.0 } }, { 0.55, 1.65 }, { { 0.0, kSilence }, { 0.55, kSound }, { 1.65, kSilence } } },
        // 0.1 s in the middle is too short for a silence note.
        { "short gap", { { 0.5, 0.5 }, { 0.1, 0.0 }, { 0.5, 0.5 } }, { 0.5, 0.6 }, { { 0.0, kSound }, { 0.5, kSound }, { 0.6, kSound } } },
        // A note across 0.5 s of silence gets a silence note there and a note where the tone is
        // back, where the smoothed level says (0.05 s late and early).
        { "inside", { { 0.5, 0.5 }, { 0.5, 0.0 }, { 0.5, 0.5 } }, {}, { { 0.0, kSound }, { 0.55, kSilence }, { 0.95, kSound } } },
        // A note of 0.05 s between two silences joins them into one.
        { "between silences", { { 0.5, 0.0 }, { 0.05, 0.5 }, { 0.5, 0.0 } }, { 0.5, 0.55 }, { { 0.0, kSilence } } },
    };
    for (const Case& c : cases) {
        TRSourceWave* wave = finishingWave(finishingFile(std::string(c.label) + ".wav", c.stretches), TRDetectSoundfileParameters::kPercussiveSeparation);
        for (double time : c.candidates)
            addCandidate(wave->getPercussiveSeparations(), time, 5.0f, kLowBand | TRRawNoteSeparation::kHighBandOnset);
        wave->makeNotesFromSeparations();
        expectShapes(wave, c.notes, c.label);
        closeAllWaves();
    }
}

TEST_F(TRSourceWaveFinishingTest, InTheMelodicModeAWeakPlainOnsetBetweenNotesOfOnePitchIsNoNoteOfItsOwn)
{
    const std::string path = finishingFile("legato.wav", { { 2.0, 0.5 } });
    struct Case {
        float strength;
        size_t notes;
    };
    // The fixture's pitch is the same everywhere, well within the 70 cents of a peak limit of 1.
    for (const Case c : { Case { 0.3f, 1 }, Case { 0.5f, 2 } }) {
        TRSourceWave* wave = finishingWave(path, TRDetectSoundfileParameters::kMelodicSeparation);
        addCandidate(wave->getMelodicSeparations(), 1.0, c.strength, kLowBand);
        wave->makeNotesFromSeparations();
        EXPECT_EQ(shapesOf(wave).size(), c.notes) << c.strength;
        closeAllWaves();
    }
}

TEST_F(TRSourceWaveFinishingTest, TheTempoComesFromTheSourceTheParametersName)
{
    using P = TRDetectSoundfileParameters;
    const std::string path = finishingFile("four.wav", { { 4.0, 0.5 } });
    struct Case {
        const char* label;
        int32_t mode;
        double userTempo;
        double tempo;
    };
    // 4.0 s halve to 0.5 s beats: 120; a user tempo outside 15 to 960 falls back to that.
    for (const Case c : { Case { "detected", P::kDetectedTempo, 0.0, 120.0 }, Case { "user", P::kUserDefinedTempo, 100.0, 100.0 },
                          Case { "user too fast", P::kUserDefinedTempo, 2000.0, 120.0 }, Case { "user nan", P::kUserDefinedTempo, NAN, 120.0 },
                          Case { "from name", P::kTempoFromFileName, 0.0, 120.0 } }) {
        TRSourceWave* wave = finishingWave(path, P::kWholeFileAsOneNote);
        wave->getDetectSoundfileParameters()->setTempoDefinitionMode(c.mode);
        wave->getDetectSoundfileParameters()->setUserDefinedTempo(c.userTempo);
        wave->finishDetection();
        expectShapes(wave, { { 0.0, kSound } }, c.label);
        EXPECT_NEAR(firstTempo(wave), c.tempo, 1e-6) << c.label;
        closeAllWaves();
    }

    // A tempo map in the parameters is taken whole, then moved to the time offset.
    TRSourceWave* wave = finishingWave(path, P::kWholeFileAsOneNote);
    QFScopedRelease<TRTimeTrack> map(QFNew<TRTimeTrack>());
    map->setTempoOfBarDefinition(map->getFirstDefinition(), 140.0, false);
    wave->getDetectSoundfileParameters()->setTempoMap(map.get());
    wave->getDetectSoundfileParameters()->setTimeOffset(true, 1.5);
    wave->finishDetection();
    EXPECT_NEAR(firstTempo(wave), 140.0, 1e-9);
    EXPECT_NEAR(wave->getTimeTrack()->getFirstDefinition()->getExternalTime(), 1.5, 1e-9);

    // A map detected or edited before survives.
    wave->getDetectSoundfileParameters()->setTempoMap(nullptr);
    wave->getDetectSoundfileParameters()->setTempoDefinitionMode(P::kDetectedTempo);
    wave->getTimeTrack()->setTempoOfBarDefinition(wave->getTimeTrack()->getFirstDefinition(), 90.0, false);
    wave->finishDetection();
    EXPECT_NEAR(firstTempo(wave), 90.0, 1e-9);
}

TEST_F(TRSourceWaveFinishingTest, ALoopChunkGivesTempoAndSignatureAndAOneShotRunsTheBeatDetection)
{
    struct Case {
        const char* label;
        TRFinishingLoop loop;
        double tempo;
        int32_t numerator;
        int32_t denominator;
        bool zeroToSound;
        const char* logged;
    };
    const std::vector<Case> cases {
        { "loop", { false, 4, 3, 4 }, 120.0, 3, 4, false, "ACID FILE" },
        { "eight beats", { false, 8, 6, 8 }, 240.0, 6, 8, false, "ACID FILE" },
        // A signature the time track cannot hold is left out, with a line in the log.
        { "odd signature", { false, 4, 3, 3 }, 120.0, 4, 4, false, "The loop's signature 3/3 is not used." },
        { "huge numerator", { false, 4, 30000, 4 }, 120.0, 4, 4, false, "is not used" },
        // More beats than the time track's fastest tempo holds: the setter's limit.
        { "too many beats", { false, 100000, 4, 4 }, 960.0, 4, 4, false, "ACID FILE" },
        { "one shot", { true, 4, 4, 4 }, 120.0, 4, 4, true, "ACID FILE" },
    };
    for (const Case& c : cases) {
        const std::string path = finishingFile(std::string(c.label) + ".wav", { { 2.0, 0.5 } }, &c.loop);
        TRSourceWave* wave = finishingWave(path, TRDetectSoundfileParameters::kWholeFileAsOneNote);
        const std::string log = capturedLog([&] { wave->finishDetection(); });
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.label << ": " << log;
        TRBarTimeDefinition* first = wave->getTimeTrack()->getFirstDefinition();
        EXPECT_NEAR(first->getTempo(), c.tempo, 1e-6) << c.label;
        EXPECT_EQ(first->getNumerator(), c.numerator) << c.label;
        EXPECT_EQ(first->getDenominator(), c.denominator) << c.label;
        EXPECT_EQ(wave->getDetectSoundfileParameters()->shouldSetTempoZeroToSoundZero(), c.zeroToSound) << c.label;
        closeAllWaves();
    }
}

TEST_F(TRSourceWaveFinishingTest, WithoutOnsetsTheBeatDetectionLeavesTheTimeTrackAsItIs)
{
    TRSourceWave* wave = finishingWave(finishingFile("plain.wav", { { 2.0, 0.5 } }), TRDetectSoundfileParameters::kWholeFileAsOneNote);
    wave->detectTempoAndBeats();
    EXPECT_EQ(wave->getTimeTrack()->getDetectionState(), 0);
    EXPECT_NEAR(firstTempo(wave), 120.0, 1e-9);
    EXPECT_NEAR(wave->getTimeTrack()->getFirstDefinition()->getExternalTime(), 0.0, 1e-9);
}

TEST_F(TRSourceWaveFinishingTest, OnsetsEveryHalfSecondGiveOneHundredTwentyOnTheFirstOnset)
{
    struct Case {
        double period;
        double first;
        double duration;
        double tempo;
    };
    // Twelve seconds are no loop of a whole number of beats at 100; 4 s at 120 are.
    for (const Case c : { Case { 0.5, 0.0, 4.0, 120.0 }, Case { 0.6, 0.2, 12.1, 100.0 }, Case { 0.4, 0.1, 12.1, 150.0 } }) {
        TRSourceWave* wave = finishingWave(finishingFile("beats.wav", { { c.duration, 0.5 } }), TRDetectSoundfileParameters::kPercussiveSeparation);
        for (double t = c.first; t < c.duration; t += c.period)
            addCandidate(wave->getPercussiveSeparations(), t, 3.0f, kLowBand | TRRawNoteSeparation::kHighBandOnset);
        wave->detectTempoAndBeats();
        TRBarTimeDefinition* first = wave->getTimeTrack()->getFirstDefinition();
        EXPECT_EQ(wave->getTimeTrack()->getDetectionState(), 1) << c.period;
        EXPECT_NEAR(first->getTempo(), c.tempo, c.tempo * 0.02) << c.period;
        EXPECT_EQ(first->getNumerator(), 4);
        // The beats fall on the onsets.
        const double beat = 60.0 / first->getTempo();
        const double offset = std::remainder(first->getExternalTime() - c.first, beat);
        EXPECT_LT(std::fabs(offset), 0.03) << c.period << " starts at " << first->getExternalTime();
        closeAllWaves();
    }
}

TEST_F(TRSourceWaveFinishingTest, SwitchingTheSeparationModeSetsItsPresetAndMakesTheNotesAgain)
{
    using P = TRDetectSoundfileParameters;
    const std::string path = finishingFile("switch.wav", { { 2.0, 0.5 } });
    struct Case {
        int32_t mode;
        int32_t stored;
        int32_t fourierSize;
        int32_t tonal;
    };
    for (const Case c : { Case { 1, 1, 2048, P::kNo }, Case { 2, 2, 4096, P::kNo }, Case { 7, 2, 4096, P::kNo }, Case { 0, 0, 0, P::kYes } }) {
        TRSourceWave* wave = finishingWave(path, P::kPercussiveSeparation);
        addCandidate(wave->getPercussiveSeparations(), 1.0, 5.0f, kLowBand | TRRawNoteSeparation::kHighBandOnset);
        addCandidate(wave->getMelodicSeparations(), 1.0, 5.0f, TRRawNoteSeparation::kNoteRegionStart);
        wave->setNoteSeparationMode(c.mode);
        EXPECT_EQ(wave->getDetectSoundfileParameters()->getNoteSeparationMode(), c.stored) << c.mode;
        EXPECT_EQ(wave->getDetectSoundfileParameters()->notesHaveTonalMeaning(), c.tonal) << c.mode;
        if (c.fourierSize > 0)
            EXPECT_EQ(wave->getPlayAlgorithmParams()->getFourierSize(), c.fourierSize) << c.mode;
        else
            EXPECT_EQ(wave->getPlayAlgorithmParams()->getPlayRoutineIndex(), TRPlayAlgorithmParams::createMelodicPreset()->getPlayRoutineIndex());
        EXPECT_EQ(wave->getNotes()->getCount(), 2) << c.mode;
        EXPECT_EQ(wave->getToneScale()->getDefinitionState(), 1) << c.mode;
        EXPECT_TRUE(TRSourceWavePool::getDefaultPool()->getDetectionFilePath(pathAt(path))->isFile()) << c.mode;
        closeAllWaves();
    }
}

TEST_F(TRSourceWaveFinishingTest, RedetectionWritesOnlyInsideTheCurvesAndItsUndoCoversWhatItWrote)
{
    QFScopedRelease<WBTestDocument> document(QFNew<WBTestDocument>());
    TRTirandelApplication::setCurrentArrangement(document.get());
    TRSourceWave* wave = finishingWave(finishingFile("redetect.wav", { { 1.0, 0.5 } }), TRDetectSoundfileParameters::kPercussiveSeparation);
    addCandidate(wave->getPercussiveSeparations(), 0.5, 5.0f, kLowBand | TRRawNoteSeparation::kHighBandOnset);
    wave->makeNotesFromSeparations();
    ASSERT_EQ(wave->getNotes()->getCount(), 2);
    EXPECT_EQ(wave->redetectPitchOfNotes(nullptr, false, false, false), 0);
    EXPECT_EQ(wave->redetectPitchOfNotes(QFAutorelease(QFNew<QFList>()), false, false, false), 0);
    const std::vector<float> before = floatsOf(wave->getPeriodCurve());

    // The second note's pitch, 50 cents above the tone, fixed over its frames; it ends beyond
    // the file, and still only the curves' frames are written.
    auto* note = static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(1));
    note->_setOrigPitchCenter(static_cast<float>(1731.234049 * std::log(441.0 * 0.122312206)) + 50.0f);
    note->_setEndInSourceWave(3.0);
    QFList* second = QFAutorelease(QFNew<QFList>());
    second->addObject(note);
    EXPECT_EQ(wave->redetectPitchOfNotes(second, false, false, true), 3);
    std::vector<float> periods = floatsOf(wave->getPeriodCurve());
    const std::vector<float> weights = floatsOf(wave->getPitchWeightCurve());
    ASSERT_EQ(periods.size(), 442u);
    EXPECT_EQ(periods[200], before[200]) << "before the note";
    EXPECT_NEAR(periods[300], 100.0 / std::pow(2.0, 50.0 / 1200.0), 0.01);
    EXPECT_FLOAT_EQ(weights[300], 0.5f);
    EXPECT_NEAR(periods[441], 100.0 / std::pow(2.0, 50.0 / 1200.0), 0.01);

    document->getUndoManager()->closeFrame();
    document->getUndoManager()->undo();
    EXPECT_EQ(floatsOf(wave->getPeriodCurve()), before);

    // Tracking again over the tone finds its period of 100 samples.
    EXPECT_EQ(wave->redetectPitchOfNotes(wave->getNotes(), false, false, false), 3);
    periods = floatsOf(wave->getPeriodCurve());
    EXPECT_NEAR(periods[100], 100.0f, 1.0f);
    EXPECT_NEAR(periods[300], 100.0f, 1.0f);
    document->getUndoManager()->removeAllActions();
    TRTirandelApplication::setCurrentArrangement(nullptr);
}

TEST_F(TRSourceWaveFinishingTest, ThePoolDetectsAFileWithoutDefinitionOnceAndWritesItsNotesAsMidi)
{
    const std::string path = finishingFile("melody.wav", { { 0.3, 0.0 }, { 0.6, 0.5 }, { 0.4, 0.0 }, { 0.6, 0.5 }, { 0.3, 0.0 } });
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    auto* counter = QFAutorelease(QFNew<TRDetectionStartCounter>());
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    center->addObserver(counter, QFSTR("QFSourceWaveWillStartDetectionNotification"), nullptr);
    TRSourceWave* wave = pool->openSourceWave(nullptr, nullptr, pathAt(path));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(counter->starts, 1);
    EXPECT_TRUE(wave->isDetected());
    EXPECT_EQ(wave->getArchiveVersion(), TRSourceWave::kArchiveVersion);
    ASSERT_TRUE(pool->getDetectionFilePath(pathAt(path))->isFile());
    int32_t sounding = 0;
    for (const NoteShape& shape : shapesOf(wave))
        sounding += shape.type == kSound ? 1 : 0;
    EXPECT_GE(sounding, 2);
    EXPECT_EQ(shapesOf(wave).front().type, kSilence);

    // Reading it again takes the definition file.
    closeAllWaves();
    TRSourceWave* again = pool->openSourceWave(nullptr, nullptr, pathAt(path));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(counter->starts, 1) << "no second detection";
    EXPECT_EQ(again->getNotes()->getCount(), static_cast<int32_t>(shapesOf(wave).size()));
    center->removeObserver(counter, nullptr, nullptr);

    // mido reads the score track of the file's MIDI chunk: a note for each sounding note.
    const std::string script = R"(
import io, struct, sys
data = open(sys.argv[1], 'rb').read()
pos, chunks = 4, {}
while pos < len(data):
    (n,) = struct.unpack('>i', data[pos + 4:pos + 8])
    chunks[data[pos:pos + 4].decode('ascii')] = data[pos + 8:pos + 8 + n]
    pos += 8 + n
import mido
midi = mido.MidiFile(file=io.BytesIO(chunks['MIDI']))
print('notes', sum(1 for m in midi.tracks[1] if m.type == 'note_on' and m.velocity > 0))
)";
    const std::string output = pythonOutput(script, folder.path(), { path + ".trd" });
    EXPECT_NE(output.find("notes " + std::to_string(sounding) + "\n"), std::string::npos) << output;
}

} // namespace FENNIC_TEST_UNIT
