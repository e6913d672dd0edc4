// The tempo of a duration and of a beat period, the tuning offset of detected notes and the
// key they fit, with the scale that the key gives.
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

struct TRKeyTestNote {
    float cents;
    float quality = 1.0f;
    double duration = 1.0;
};

/** The notes of a new autoreleased detected wave whose notes have tonal meaning, one after the
 *  other, each with its pitch, quality and length. */
QFList* keyTestNotes(const std::vector<TRKeyTestNote>& entries)
{
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setDetected(true);
    double start = 0.0;
    for (const TRKeyTestNote& entry : entries) {
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(entry.cents, start, start, start + entry.duration));
        note->_setPitchQuality(entry.quality);
        wave->addNote(note.get());
        start += entry.duration;
    }
    return wave->getNotes();
}

std::vector<bool> usedScaleSteps(WBToneScale* scale)
{
    std::vector<bool> used;
    for (int32_t i = 0; i < 12; i++)
        used.push_back(scale->isScaleStepUsed(i));
    return used;
}

const std::vector<bool> kMajorSteps { true, false, true, false, true, true, false, true, false, true, false, true };
const std::vector<bool> kMinorSteps { true, false, true, true, false, true, false, true, true, false, true, false };

} // namespace

TEST(TRSourceWaveTempo, TheTempoOfADurationHalvesItIntoABeatOfAtMostThreeQuartersOfASecond)
{
    struct Case {
        int32_t samples;
        float tempo;
    };
    // 0.5 s is below a beat, 2.0 s and 4.0 s halve to 0.5 s, 3.0 s to 0.75 s, 1.2 s to 0.6 s.
    for (const Case c : { Case { 22050, 120.0f }, Case { 88200, 120.0f }, Case { 132300, 80.0f }, Case { 176400, 120.0f },
                          Case { 52920, 100.0f }, Case { 0, 120.0f }, Case { 33075, 80.0f } }) {
        QFScopedRelease<TRSourceWave> wave(QFNew<TRSourceWave>());
        wave->setSampleCountAndRate(c.samples, 44100.0);
        EXPECT_NEAR(wave->getTempoFromDuration(), c.tempo, 1e-3f) << c.samples;
    }
}

TEST(TRSourceWaveTempo, ABeatPeriodIsHalvedOrDoubledIntoItsRangeBeforeItGivesTheTempo)
{
    struct Case {
        double frames;
        double tempo;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 60 frames double to 240 (0.544 s); 441 frames are a second, halved to 0.5 s.
    for (const Case c : { Case { 60.0, 110.25 }, Case { 441.0, 120.0 }, Case { 330.75, 80.0 }, Case { 165.375, 160.0 }, Case { 0.0, 0.0 },
                          Case { -20.0, 0.0 }, Case { nan, 0.0 }, Case { std::numeric_limits<double>::infinity(), 0.0 } })
        EXPECT_NEAR(TRSourceWave::getTempoForBeatPeriod(c.frames, 441.0), c.tempo, 1e-9) << c.frames;
    EXPECT_EQ(TRSourceWave::getTempoForBeatPeriod(60.0, 0.0), 0.0);
}

TEST(TRSourceWaveTuning, TheOffsetIsWhereTheNotesGatherOnTheHundredCentGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<TRKeyTestNote> notes;
        int32_t offset;
    };
    const std::vector<Case> cases {
        { { { 4410.0f }, { 4410.0f } }, 10 },
        { { { 4480.0f }, { 6780.0f } }, -20 },
        { { { 4450.0f } }, 50 },
        { { { 4451.0f } }, -49 },
        { { { -90.0f } }, 10 },       // below 0 the remainder is still taken upwards
        { { { 6010.0f }, { 6010.0f }, { 6060.0f, 1.0f, 16.0 } }, -40 }, // one long note outweighs two short ones
        // Notes without a usable centre or weight add nothing.
        { { { nan }, { 4410.0f } }, 10 },
        { { { infinity }, { 4420.0f, nan }, { 4430.0f, -1.0f }, { 4440.0f, infinity }, { 4405.0f } }, 5 },
        { {}, 0 },
        { { { 4420.0f, 0.0f } }, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRSourceWave::detectTuningOffset(keyTestNotes(c.notes)), c.offset) << c.notes.size();
    EXPECT_EQ(TRSourceWave::detectTuningOffset(nullptr), 0);
}

TEST(TRSourceWaveTuning, SilenceAndNoiseNotesAreLeftOut)
{
    QFList* notes = keyTestNotes({ { 4430.0f, 1.0f, 9.0 }, { 4410.0f } });
    static_cast<TRMelodyNote*>(notes->getObjectAtIndex(0))->_setNoteType(TRMelodyNote::kNoiseNote);
    EXPECT_EQ(TRSourceWave::detectTuningOffset(notes), 10);
    static_cast<TRMelodyNote*>(notes->getObjectAtIndex(1))->_setNoteType(TRMelodyNote::kSilenceNote);
    EXPECT_EQ(TRSourceWave::detectTuningOffset(notes), 0);
}

TEST(TRSourceWaveKey, TheKeyIsTheFirstOnTheCircleOfFifthsThatHoldsTheNotesAndTheirTonic)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<TRKeyTestNote> notes;
        int32_t base;
        bool minor;
    };
    const std::vector<Case> cases {
        // C, G and F all hold C E G; C comes first.
        { "C E G", { { 6000.0f }, { 6400.0f }, { 6700.0f } }, 0, false },
        // More weight on A and E than on C: the relative minor.
        { "A C E", { { 5700.0f, 1.0f, 4.0 }, { 6000.0f }, { 6400.0f, 1.0f, 4.0 } }, 9, true },
        { "D major", { { 6200.0f, 1.0f, 9.0 }, { 6400.0f }, { 6600.0f }, { 6700.0f }, { 6900.0f }, { 7100.0f }, { 7300.0f } }, 2, false },
        // G major holds every note, but its tonic is not among them: C is chosen, then its relative minor.
        { "no G", { { 6200.0f, 1.0f, 9.0 }, { 6400.0f }, { 6600.0f }, { 6900.0f }, { 7100.0f }, { 7200.0f } }, 9, true },
        // An octave lower or higher is the same step.
        { "low F", { { 1700.0f, 1.0f, 9.0 }, { 2100.0f }, { 2400.0f }, { 2200.0f }, { 1600.0f } }, 5, false },
        // Without usable notes the key stays C major.
        { "none", {}, 0, false },
        { "unusable", { { nan }, { 6700.0f, 0.0f }, { 6700.0f, nan } }, 0, false },
    };
    for (const Case& c : cases) {
        WBToneScale* scale = TRSourceWave::detectKey(keyTestNotes(c.notes), nullptr);
        ASSERT_NE(scale, nullptr) << c.name;
        EXPECT_EQ(scale->getNotesPerOctave(), 12) << c.name;
        EXPECT_EQ(scale->getKeyBaseNote(), c.base) << c.name;
        EXPECT_EQ(usedScaleSteps(scale), c.minor ? kMinorSteps : kMajorSteps) << c.name;
        // The key's used steps are the pattern from the key base.
        for (int32_t i = 0; i < 12; i++)
            EXPECT_EQ(scale->isKeyStepUsed((c.base + i) % 12), scale->isScaleStepUsed(i)) << c.name << " step " << i;
    }
}

TEST(TRSourceWaveKey, AGivenScaleLendsItsStepsAndTuningAndGetsTheMajorPattern)
{
    QFScopedRelease<WBToneScale> given(QFNew<WBToneScale>());
    given->setNotesPerOctave(12);
    given->_setTuningOffset(30.0f);
    given->_setScaleUsedNotesAtIndex(true, 1);
    // Notes 30 cents sharp fit the given scale's steps.
    WBToneScale* scale = TRSourceWave::detectKey(keyTestNotes({ { 6230.0f, 1.0f, 4.0 }, { 6630.0f }, { 6930.0f } }), given.get());
    EXPECT_EQ(scale->getKeyBaseNote(), 2);
    EXPECT_FLOAT_EQ(scale->getTuningOffset(), 30.0f);
    EXPECT_EQ(usedScaleSteps(scale), kMajorSteps);
    EXPECT_NE(scale, given.get());
}

TEST(TRSourceWaveKey, FindingTheScaleAssignsTheNotesAndKeepsOrDropsTheTuning)
{
    for (const bool keepTuning : { true, false }) {
        QFList* notes = keyTestNotes({ { 5720.0f, 1.0f, 4.0 }, { 6020.0f }, { 6420.0f, 1.0f, 4.0 } });
        WBToneScale* scale = TRSourceWave::findToneScaleForNotes(notes, nullptr, keepTuning, 20.0f);
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->getKeyBaseNote(), 9) << keepTuning;
        EXPECT_EQ(usedScaleSteps(scale), kMinorSteps) << keepTuning;
        EXPECT_FLOAT_EQ(scale->getTuningOffset(), keepTuning ? 20.0f : 0.0f);
        // A, C and E in both cases: untuned, the notes keep their steps by their corrections.
        const int32_t steps[] { 57, 60, 64 };
        for (int32_t i = 0; i < 3; i++) {
            auto* note = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(i));
            EXPECT_EQ(note->getStep(0, scale), steps[i]) << keepTuning << " note " << i;
        }
    }
}

} // namespace FENNIC_TEST_UNIT
