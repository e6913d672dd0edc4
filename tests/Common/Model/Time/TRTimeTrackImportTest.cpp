// Tempo maps rebuilt from sub-beat entries and imported from time stamps and environments.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRSubBeatEntry.h"
#include "QFAudio/QFPythonCheck.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "TRTimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The values expected of one definition; beats is the number of individual beats, 0 when there are
// none.
struct ExpectedDefinition {
    int32_t numerator;
    int32_t denominator;
    double tempo;
    double start;
    int32_t beats; // individual beats
};

// ASSERT_EQ returns only from this helper. On a count mismatch the per-definition checks are
// skipped, but the calling test goes on. The tolerance is used for the start time and is added to
// 1e-6 for the tempo.
void expectDefinitions(TRTimeTrack* track, const std::vector<ExpectedDefinition>& expected, const std::string& name,
    double tolerance = 1e-9)
{
    QFList* list = track->getBarPositions();
    ASSERT_EQ(list->getCount(), static_cast<int32_t>(expected.size())) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        auto* definition = static_cast<TRBarTimeDefinition*>(list->getObjectAtIndex(static_cast<int32_t>(i)));
        EXPECT_EQ(definition->getNumerator(), expected[i].numerator) << name << " definition " << i;
        EXPECT_EQ(definition->getDenominator(), expected[i].denominator) << name << " definition " << i;
        EXPECT_NEAR(definition->getTempo(), expected[i].tempo, 1e-6 + tolerance) << name << " definition " << i;
        EXPECT_NEAR(definition->getExternalTime(), expected[i].start, tolerance) << name << " definition " << i;
        // An absent beat storage counts as zero beats.
        const int32_t beats = definition->getIndividualBeats() ? definition->getIndividualBeats()->getCount() : 0;
        EXPECT_EQ(beats, expected[i].beats) << name << " definition " << i;
    }
}

// Entries at the given steps (seconds) from the start, 0.25 quarter notes apart.
std::vector<TRSubBeatEntry> entriesWithSteps(double start, const std::vector<double>& steps, int32_t numerator = 4,
    int32_t denominator = 4)
{
    // Each step sets the tempo of the entry before it to 15/step, since 0.25 quarter in step
    // seconds is 15/step per minute: 0.125 gives 120 and 0.1 gives 150. The copy is taken before
    // that assignment, so the last entry keeps the first entry's 120.
    std::vector<TRSubBeatEntry> entries { { start, 0.0, 120.0, numerator, denominator } };
    for (double step : steps) {
        TRSubBeatEntry next = entries.back();
        entries.back().tempo = 15.0 / step;
        next.time += step;
        next.position += 0.25;
        entries.push_back(next);
    }
    return entries;
}

std::vector<double> repeated(double step, int32_t count)
{
    return std::vector<double>(static_cast<size_t>(count), step);
}

// The first list is taken by value so it can be extended and returned.
std::vector<double> joined(std::vector<double> first, const std::vector<double>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

QFAudioTimeStamp* beatStamp(double beat)
{
    auto* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
    stamp->setBeat(beat);
    return stamp;
}

QFAudioTimeStamp* systemStamp(double systemTime)
{
    auto* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
    stamp->setSystemTime(systemTime);
    return stamp;
}

// A stamp of a beat sequence with its own time base.
QFAudioTimeStamp* sequenceStamp(double beat, double songTime, double systemTime)
{
    QFAudioTimeStamp* stamp = beatStamp(beat);
    stamp->setSongTime(songTime);
    stamp->setSystemTime(systemTime);
    return stamp;
}

QFAudioTimeEnvironment* tempoEnvironment(double tempo)
{
    auto* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    environment->setTempo(tempo);
    return environment;
}

QFAudioTimeEnvironment* signatureEnvironment(int32_t numerator, int32_t denominator)
{
    auto* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    environment->setSignature(numerator, denominator);
    return environment;
}

// Keeps the given order, which the imports read as the order of events.
QFList* listOf(std::initializer_list<QFObject*> objects)
{
    QFList* list = QFList::createWithObjects();
    for (QFObject* object : objects)
        list->addObject(object);
    return list;
}

// Copies the entries out of the storage, so later changes to the storage do not change the vector.
std::vector<TRSubBeatEntry> entriesOf(QFStorage* storage)
{
    const std::span<TRSubBeatEntry> entries = TRSubBeatEntriesOf(storage);
    return { entries.begin(), entries.end() };
}

} // namespace

TEST(TRTimeTrackImport, RebuildsGiveTheMapsOfTheTable)
{
    // Sixteen steps alternating 0.12 and 0.13 s, at tempos 125 and about 115.4. Eight of each add
    // up to 2.0 s, one 4/4 bar at 120, whose 17 individual beats keep the unevenness.
    std::vector<double> uneven;
    for (int32_t i = 0; i < 16; ++i)
        uneven.push_back(i % 2 == 0 ? 0.12 : 0.13);
    // Twenty-nine entries 0.125 s apart. Entry 16 lies at 2.0 s and position 4 quarters, the
    // second bar line, and from there on the numerator is 3.
    std::vector<TRSubBeatEntry> signatureChange = entriesWithSteps(0.0, repeated(0.125, 28));
    for (size_t i = 16; i < signatureChange.size(); ++i)
        signatureChange[i].numerator = 3;
    // Each case lists its entries, the definitions expected, a text the log must contain and a
    // text it must not contain; null skips that check.
    const struct {
        const char* name;
        std::vector<TRSubBeatEntry> entries;
        std::vector<ExpectedDefinition> definitions;
        const char* log;
        const char* notLogged;
    } cases[] {
        { "33 entries 0.125 s apart", entriesWithSteps(0.0, repeated(0.125, 32)), { { 4, 4, 120.0, 0.0, 0 } }, nullptr, "Cannot read" },
        { "a tempo change at the bar line after the 17th entry", entriesWithSteps(0.0, joined(repeated(0.125, 16), repeated(0.1, 16))),
            { { 4, 4, 120.0, 0.0, 0 }, { 4, 4, 150.0, 2.0, 0 } }, nullptr, nullptr },
        { "a bar whose step tempos vary more than the range tolerance", entriesWithSteps(0.0, uneven),
            { { 4, 4, 120.0, 0.0, 17 }, { 4, 4, 15.0 / 0.13, 2.0, 0 } }, nullptr, nullptr },
        { "a single entry at 100", { { 3.0, 0.0, 100.0, 4, 4 } }, { { 4, 4, 100.0, 3.0, 0 } },
            "TRTimeTrack::makeNewBarPositionsFromSubBeatEntries(): Cannot read tempo map.\n"
            "TRTimeTrack::makeNewBarPositionsFromSubBeatEntries(): Taking tempo from first entry.",
            nullptr },
        { "a single entry at 400 keeps the map", { { 3.0, 0.0, 400.0, 4, 4 } }, { { 4, 4, 120.0, 0.0, 0 } },
            "TRTimeTrack::makeNewBarPositionsFromSubBeatEntries(): Cannot read tempo map.", "Taking tempo" },
        { "no entries keep the map", {}, { { 4, 4, 120.0, 0.0, 0 } }, "Cannot read tempo map.", "Taking tempo" },
        { "two entries complete a bar", entriesWithSteps(1.0, { 0.125 }), { { 4, 4, 120.0, 1.0, 0 } }, nullptr, "Cannot read" },
        { "a signature change at a bar line", signatureChange, { { 4, 4, 120.0, 0.0, 0 }, { 3, 4, 120.0, 2.0, 0 } }, nullptr, nullptr },
        { "bars shorter than a sixteenth count one entry", entriesWithSteps(0.0, repeated(0.125, 8), 1, 64),
            { { 1, 64, 120.0, 0.0, 0 } }, nullptr, "Cannot read" },
        { "a denominator beyond a signed byte", entriesWithSteps(0.0, repeated(0.125, 8), 3, 128), { { 3, 128, 120.0, 0.0, 0 } },
            nullptr, "Cannot read" },
    };
    // Each case starts on a fresh track, whose default map is one 4/4 definition at 120 from 0.
    // That default is what the refused cases expect to find kept.
    for (const auto& c : cases) {
        auto* track = QFAutorelease(QFNew<TRTimeTrack>());
        QFStorage* entries = TRCreateSubBeatEntryStorage(c.entries);
        // capturedLog returns what was logged while the lambda ran.
        const std::string log = capturedLog([&] { track->makeNewBarPositionsFromSubBeatEntries(entries, 1.0, 1.0); });
        expectDefinitions(track, c.definitions, c.name);
        if (c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
        }
        if (c.notLogged) {
            EXPECT_EQ(log.find(c.notLogged), std::string::npos) << c.name << ": " << log;
        }
        // The detection state stays 0 only in cases that both log a message and forbid a text,
        // which are the cases that keep the map. Every other case expects 2.
        EXPECT_EQ(track->getDetectionState(), c.log && c.notLogged ? 0 : 2) << c.name;
        // The first definition always starts a new sequence, whether the map was rebuilt or kept.
        EXPECT_TRUE(track->getFirstDefinition()->isNewDefinitionSequenceStart()) << c.name;
    }
}

// The fuzzer's find: a last step so long that the list's continuation leaves the doubles'
// range made a definition at an infinite time, which the setters refuse by raising.
TEST(TRTimeTrackImport, AListContinuedBeyondTheDoublesRangeIsReadWithoutRaising)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    // The third entry's time of 1e308 makes a step so long that continuing the list past it leaves
    // the doubles' finite range.
    const std::vector<TRSubBeatEntry> entries { { 0.0, 0.0, 120.0, 4, 4 }, { 1.0, 0.25, 120.0, 4, 4 }, { 1e308, 0.5, 120.0, 4, 4 } };
    bool raised = false;
    // QFGuard calls the second lambda with any QFException raised in the first, so a raise sets
    // the flag instead of ending the test.
    capturedLog([&] {
        QFGuard([&] { track->makeNewBarPositionsFromSubBeatEntries(TRCreateSubBeatEntryStorage(entries), 1.0, 1.0); },
            [&](QFException*) { raised = true; });
    });
    EXPECT_FALSE(raised);
    // Every definition that was made must start at a finite time.
    for (int32_t i = 0; i < track->getBarPositions()->getCount(); ++i)
        EXPECT_TRUE(std::isfinite(static_cast<TRBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(i))->getExternalTime()));
}

TEST(TRTimeTrackImport, HostSignatureChangesMoveToTheNearestWholeBar)
{
    // A change to 3/4 more than three quarters into a 4/4 bar waits for the next bar line;
    // one exactly three quarters in goes back to the bar's start.
    const struct {
        // changeAt counts quarters and barLineTime counts seconds. At 120, a 4/4 bar is 4 quarters
        // or 2 s. A change at 7.5 is 3.5 quarters into the bar that starts at 4, so it moves to
        // quarter 8, at 4.0 s. A change at 7.0 is exactly 3 quarters in, so it moves back to
        // quarter 4, at 2.0 s.
        double changeAt;
        double barLineTime;
    } cases[] { { 7.5, 4.0 }, { 7.0, 2.0 } };
    for (const auto& c : cases) {
        auto* track = QFAutorelease(QFNew<TRTimeTrack>());
        // Stamps alternate with the environments that take effect at them. The last stamp and
        // tempo at quarter 16 give the map its end.
        track->importTempoMap(1.0, 1.0,
            listOf({ beatStamp(0.0), tempoEnvironment(120.0), signatureEnvironment(4, 4), beatStamp(c.changeAt),
                signatureEnvironment(3, 4), beatStamp(16.0), tempoEnvironment(120.0) }),
            1);
        expectDefinitions(track, { { 4, 4, 120.0, 0.0, 0 }, { 3, 4, 120.0, c.barLineTime, 0 } }, std::to_string(c.changeAt));
    }
}

TEST(TRTimeTrackImport, MapEntriesAreTheSixteenthsOfTheMap)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    // The default map gives two entries one sixteenth apart, 0.125 s at 120. A negative argument
    // gives two as well.
    const std::vector<TRSubBeatEntry> two = entriesOf(track->createSubBeatEntries(0.0));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].time, 0.0);
    EXPECT_EQ(two[1].time, 0.125);
    EXPECT_EQ(two[0].tempo, 120.0);
    EXPECT_TRUE(entriesOf(track->createSubBeatEntries(-2.0)).size() == 2u);

    // The first region is 4 s of 4/4 at 120, two bars and 32 sixteenths. The second is 3/4 at 60,
    // whose sixteenths are 0.25 s each.
    TRTimeTrack* twoRegions = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(3, 4, 60.0, 4.0) });
    const std::vector<TRSubBeatEntry> entries = entriesOf(twoRegions->createSubBeatEntries(10.0));
    ASSERT_EQ(entries.size(), 42u);
    // Entry 31 is the first region's last sixteenth, at 3.875 s. Entry 32 starts the second
    // region, and entry 40, eight sixteenths of 0.25 s later, lies at 6.0 s.
    EXPECT_EQ(entries[32].time, 4.0);
    EXPECT_EQ(entries[32].numerator, 3);
    EXPECT_EQ(entries[31].numerator, 4);
    EXPECT_EQ(entries[31].tempo, 120.0);
    EXPECT_EQ(entries[32].tempo, 60.0);
    EXPECT_EQ(entries[40].time, 6.0);
}

// Random maps of whole bars, each region's tempo and signature apart from its neighbour's,
// come back from their own entries as they were.
TEST(TRTimeTrackImport, RandomMapsComeBackFromTheirEntries)
{
    // A fixed seed, so a failing round repeats.
    std::mt19937 random(20240611);
    for (int32_t round = 0; round < 40; ++round) {
        auto* track = QFAutorelease(QFNew<TRTimeTrack>());
        QFScopedRelease<QFList> definitions(QFList::newWithObjects());
        double time = std::uniform_real_distribution<double>(-3.0, 3.0)(random);
        double tempo = 100.0;
        const int32_t regions = std::uniform_int_distribution<int32_t>(1, 12)(random);
        for (int32_t i = 0; i < regions; ++i) {
            if (i > 0) {
                // At least 5 apart, within 40..300.
                const double change = std::uniform_real_distribution<double>(5.0, 40.0)(random);
                const bool faster = random() % 2 == 0;
                // The change goes up if faster was chosen and the result stays at or below 300, or
                // if slower was chosen but would fall below 40; otherwise it goes down. For
                // example, 290 with faster and 20 gives 270, and 50 with slower and 20 gives 70.
                // Tempos start at 100 and stay within 40 to 300, with neighbours at least 5 apart.
                tempo += (faster ? tempo + change <= 300.0 : tempo - change < 40.0) ? change : -change;
            }
            // A numerator of 1 is possible, which makes bars of a single beat.
            const int32_t numerator = std::uniform_int_distribution<int32_t>(1, 7)(random);
            const int32_t denominator = random() % 3 == 0 ? 8 : 4;
            TRBarTimeDefinition* definition = makeDefinition(numerator, denominator, tempo, time);
            definitions.get()->addObject(definition);
            time += definition->getSecondsPerBar() * std::uniform_int_distribution<int32_t>(1, 4)(random);
        }
        track->_setBarPositions(definitions.get());
        // The expected values are read before the rebuild replaces the definitions.
        std::vector<ExpectedDefinition> expected;
        for (int32_t i = 0; i < regions; ++i) {
            auto* definition = static_cast<TRBarTimeDefinition*>(definitions.get()->getObjectAtIndex(i));
            expected.push_back({ definition->getNumerator(), definition->getDenominator(), definition->getTempo(),
                definition->getExternalTime(), 0 });
        }
        // Rebuilding from the map's own entries must reproduce every definition, with starts
        // within 1e-8 s.
        track->makeNewBarPositionsFromSubBeatEntries(track->createSubBeatEntries(0.0), 1.0, 1.0);
        expectDefinitions(track, expected, "round " + std::to_string(round), 1e-8);
    }
}

TEST(TRTimeTrackImport, SmoothingRepairsOneDisplacedTime)
{
    // Twenty entries 0.125 s apart, with entry 10 moved 20 ms late.
    std::vector<TRSubBeatEntry> entries = entriesWithSteps(0.0, repeated(0.125, 19));
    entries[10].time += 0.02;
    QFStorage* storage = TRCreateSubBeatEntryStorage(entries);
    // Works in place on the storage. Afterwards every entry must be back at 0.125 × index, with
    // tempo 120.
    TRTimeTrack::smoothSubBeatEntries(storage);
    const std::vector<TRSubBeatEntry> smoothed = entriesOf(storage);
    for (size_t i = 0; i < smoothed.size(); ++i) {
        EXPECT_NEAR(smoothed[i].time, 0.125 * static_cast<double>(i), 1e-12) << i;
        EXPECT_NEAR(smoothed[i].tempo, 120.0, 1e-9) << i;
    }
}

TEST(TRTimeTrackImport, ResamplingPutsEntriesOnEverySixteenth)
{
    // Entries a quarter note apart from 0.1, at 120: sixteenths from 0.25 to one past the last.
    const std::vector<TRSubBeatEntry> entries { { 0.0, 0.1, 120.0, 4, 4 }, { 0.5, 1.1, 120.0, 4, 4 }, { 1.0, 2.1, 60.0, 3, 4 } };
    // From position 0.1 to 1.1, one quarter takes 0.5 s, which is 120. After the last entry the
    // time follows its tempo of 60, one second per quarter. So position 0.25 maps to 0.15 × 0.5 =
    // 0.075 s, and 2.25 maps to 1.0 + 0.15 = 1.15 s.
    const std::vector<TRSubBeatEntry> sixteenths = entriesOf(TRTimeTrack::resampleToSixteenths(TRCreateSubBeatEntryStorage(entries)));
    ASSERT_EQ(sixteenths.size(), 9u);
    for (size_t i = 0; i < sixteenths.size(); ++i) {
        const double position = 0.25 * static_cast<double>(i + 1);
        EXPECT_DOUBLE_EQ(sixteenths[i].position, position);
        const double expected = position <= 2.1 ? (position - 0.1) * 0.5 : 1.0 + (position - 2.1);
        EXPECT_NEAR(sixteenths[i].time, expected, 1e-12) << i;
    }
    EXPECT_NEAR(sixteenths[0].tempo, 120.0, 1e-9);
    // The last sixteenth, past the last entry, takes that entry's signature of 3/4.
    EXPECT_EQ(sixteenths.back().numerator, 3);
    // A first entry off the sixteenths with nothing after it gives none.
    EXPECT_EQ(TRTimeTrack::resampleToSixteenths(TRCreateSubBeatEntryStorage(std::vector<TRSubBeatEntry> { { 0.0, 0.1, 120.0, 4, 4 } })),
        nullptr);
}

TEST(TRTimeTrackImport, MergingSignaturesExtendsTheTargetByItsLastStep)
{
    // The source has six 3/8 entries. The target has three 4/4 entries from 2.0 s, with steps of
    // 0.1 and 0.2.
    QFStorage* source = TRCreateSubBeatEntryStorage(entriesWithSteps(0.0, repeated(0.125, 5), 3, 8));
    QFStorage* target = TRCreateSubBeatEntryStorage(entriesWithSteps(2.0, { 0.1, 0.2 }));
    TRTimeTrack::mergeSignatures(source, target);
    const std::vector<TRSubBeatEntry> merged = entriesOf(target);
    // The target is extended to the source's six entries by repeating its last step of 0.2 s: 2.3,
    // then 2.5, 2.7 and 2.9 s. Positions go on in 0.25 steps up to 1.25. Every entry takes the
    // source's 3/8.
    ASSERT_EQ(merged.size(), 6u);
    EXPECT_NEAR(merged[5].time, 2.9, 1e-12);
    EXPECT_EQ(merged[5].position, 1.25);
    for (const TRSubBeatEntry& entry : merged) {
        EXPECT_EQ(entry.numerator, 3);
        EXPECT_EQ(entry.denominator, 8);
    }
}

// Objects from outside that are not numbers, or tempos and signatures that are not usable,
// are skipped: the map is that of the usable objects alone.
TEST(TRTimeTrackImport, UnusableStampsAndEnvironmentsAreSkipped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    auto* clean = QFAutorelease(QFNew<TRTimeTrack>());
    // A clean map at 100 from beat 0, changing to 140 at beat 8, ending at beat 16.
    clean->importTempoMap(1.0, 1.0, listOf({ beatStamp(0.0), tempoEnvironment(100.0), beatStamp(8.0), tempoEnvironment(140.0), beatStamp(16.0) }), 1);
    auto* noisy = QFAutorelease(QFNew<TRTimeTrack>());
    // The same events as the clean map, mixed with NaN, infinite and huge beats, tempos that are
    // zero, negative or infinite, and signatures with a zero or negative part.
    noisy->importTempoMap(1.0, 1.0,
        listOf({ beatStamp(0.0), tempoEnvironment(100.0), beatStamp(nan), tempoEnvironment(infinity), beatStamp(infinity),
            tempoEnvironment(0.0), signatureEnvironment(0, 4), beatStamp(8.0), tempoEnvironment(-140.0), tempoEnvironment(140.0),
            signatureEnvironment(4, -2), beatStamp(1e300), beatStamp(16.0) }),
        1);
    ASSERT_EQ(clean->getBarPositions()->getCount(), 2);
    ASSERT_EQ(noisy->getBarPositions()->getCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        auto* a = static_cast<TRBarTimeDefinition*>(clean->getBarPositions()->getObjectAtIndex(i));
        auto* b = static_cast<TRBarTimeDefinition*>(noisy->getBarPositions()->getObjectAtIndex(i));
        // Exact equality: the objects skipped must not change even the rounding of the usable
        // ones.
        EXPECT_EQ(a->getTempo(), b->getTempo());
        EXPECT_EQ(a->getExternalTime(), b->getExternalTime());
        EXPECT_EQ(a->getNumerator(), b->getNumerator());
    }
    // Eight quarters at 100 per minute take 8 × 0.6 = 4.8 s.
    EXPECT_NEAR(clean->getTimeForQuarters(8.0), 4.8, 1e-12);
}

TEST(TRTimeTrackImport, UnusableInputLeavesTheMapAsItIs)
{
    // A two-region map that every case below must leave as it is. The cases run in turn on the
    // same track, so a case that changed it would also fail the cases after it.
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(3, 4, 90.0, 4.0) });
    QFList* tooFew = QFList::createWithObjects();
    // Forty-seven system stamps 20 ms apart, used as a clock of kind 0.
    for (int32_t i = 0; i < 47; ++i)
        tooFew->addObject(systemStamp(i * 0.02));
    const struct {
        const char* name;
        QFList* objects;
        int32_t kind;
    } cases[] {
        { "no list", nullptr, 1 },
        { "an empty list", QFList::createWithObjects(), 1 },
        { "an unknown kind", listOf({ beatStamp(0.0), tempoEnvironment(90.0), beatStamp(4.0) }), 5 },
        { "a clock of 47 ticks", tooFew, 0 },
        { "a beat recording of a few beats", listOf({ beatStamp(1.0), beatStamp(2.0) }), 2 },
        { "a beat sequence of one stamp", listOf({ sequenceStamp(1.0, 0.0, 0.0) }), 3 },
        { "a beat sequence whose beats do not advance", listOf({ sequenceStamp(1.0, 0.0, 0.0), sequenceStamp(1.0, 1.0, 1.0) }), 4 },
        { "a beat sequence whose beats go back", listOf({ sequenceStamp(1.0, 0.0, 0.0), sequenceStamp(0.5, 1.0, 1.0) }), 3 },
    };
    for (const auto& c : cases) {
        // Each case must keep the two definitions and the last tempo of 90, and leave the
        // detection state at 0.
        track->importTempoMap(1.0, 1.0, c.objects, c.kind);
        ASSERT_EQ(track->getBarPositions()->getCount(), 2) << c.name;
        EXPECT_EQ(track->getLastDefinition()->getTempo(), 90.0) << c.name;
        EXPECT_EQ(track->getDetectionState(), 0) << c.name;
    }
}

// More sixteenths than a day's at the fastest tempo is no song: such a map is refused at once
// instead of being rebuilt for minutes.
TEST(TRTimeTrackImport, ImportsBeyondTheEntryCapYieldNone)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    // This is the processor time of the thread, so the three imports together must take under 2 s
    // of computation.
    const double start = threadProcessorSeconds();
    // Stamps out to quarter 2e6 at 100 per minute span 1.2e6 s.
    track->importTempoMap(1.0, 1.0, listOf({ beatStamp(0.0), tempoEnvironment(100.0), beatStamp(2e6), tempoEnvironment(140.0) }), 1);
    // A beat sequence of kind 3 whose beat goes from 0 to 1e9 while its song time goes from 0 to
    // 1.
    QFList* sequence = listOf({ beatStamp(0.0), beatStamp(1e9) });
    for (int32_t i = 0; i < 2; ++i)
        static_cast<QFAudioTimeStamp*>(sequence->getObjectAtIndex(i))->setSongTime(i);
    track->importTempoMap(1.0, 1.0, sequence, 3);
    // A sequence with its own time base a billion seconds before the map, which the map's
    // beats would continue up to the map's start.
    track->importTempoMap(1.0, 1.0,
        listOf({ sequenceStamp(0.0, -1e9, 0.0), sequenceStamp(1.0, -1e9, 0.5), sequenceStamp(2.0, -1e9, 1.0) }), 4);
    EXPECT_LT(threadProcessorSeconds() - start, 2.0);
    EXPECT_EQ(track->getDetectionState(), 0);
    // The default map's 120 is kept after all three imports.
    EXPECT_EQ(track->getFirstDefinition()->getTempo(), 120.0);
    // Under the cap the same map is taken.
    track->importTempoMap(1.0, 1.0, listOf({ beatStamp(0.0), tempoEnvironment(100.0), beatStamp(2e5), tempoEnvironment(140.0) }), 1);
    EXPECT_EQ(track->getDetectionState(), 2);
    EXPECT_NEAR(track->getTimeForQuarters(2e5), 2e5 * 0.6, 1e-6);
}

// A host's tempo map written as a Standard MIDI File by mido: after a kind-1 import every
// beat lies where mido's tick-to-second conversion puts it.
TEST(TRTimeTrackImport, HostTempoMapsPutEveryBeatWhereMidoDoes)
{
    // The script's output is the event count, then four numbers per event (quarter, 0 for tempo or
    // 1 for signature, then the tempo or the numerator and denominator), then the count of beat
    // times and the times themselves. An empty result means Python or mido could not be used.
    const std::vector<double> numbers = pythonNumbers(R"(
import mido, os, random, tempfile
rng = random.Random(5)
tpb = 480
events = [(0, mido.MetaMessage('time_signature', numerator=4, denominator=4)),
          (8 * tpb, mido.MetaMessage('time_signature', numerator=3, denominator=4)),
          (20 * tpb, mido.MetaMessage('time_signature', numerator=4, denominator=4))]
tick = 0
for i in range(14):
    events.append((tick, mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(rng.uniform(60.0, 180.0)))))
    tick += rng.randint(200, 2400)
events.sort(key=lambda e: e[0])
track = mido.MidiTrack()
last = 0
for at, message in events:
    track.append(message.copy(time=at - last))
    last = at
song = mido.MidiFile(ticks_per_beat=tpb)
song.tracks.append(track)
path = os.path.join(tempfile.mkdtemp(), 'map.mid')
song.save(path)
now = 0
changes = []
listed = []
for message in mido.MidiFile(path).tracks[0]:
    now += message.time
    if message.type == 'set_tempo':
        changes.append((now, message.tempo))
        listed += [now / tpb, 0, mido.tempo2bpm(message.tempo), 0]
    elif message.type == 'time_signature':
        listed += [now / tpb, 1, message.numerator, message.denominator]
beats = tick // tpb + 4
times = []
for beat in range(beats + 1):
    end = beat * tpb
    seconds = 0.0
    for i, (at, tempo) in enumerate(changes):
        until = changes[i + 1][0] if i + 1 < len(changes) else end
        if at >= end:
            break
        seconds += mido.tick2second(min(until, end) - at, tpb, tempo)
    times.append(seconds)
out = [len(listed) // 4] + listed + [len(times)] + times
)",
        {});
    if (numbers.empty())
        GTEST_SKIP() << "python3 with mido is not available";
    QFList* objects = QFList::createWithObjects();
    size_t at = 0;
    // Walks the numbers in the layout the script writes, keeping at as the read position.
    const auto events = static_cast<size_t>(numbers[at++]);
    for (size_t i = 0; i < events; ++i, at += 4) {
        objects->addObject(beatStamp(numbers[at]));
        // A 0 marks a tempo in the third slot; any other value marks a signature in the third and
        // fourth slots.
        if (numbers[at + 1] == 0.0) {
            objects->addObject(tempoEnvironment(numbers[at + 2]));
        } else {
            objects->addObject(signatureEnvironment(static_cast<int32_t>(numbers[at + 2]), static_cast<int32_t>(numbers[at + 3])));
        }
    }
    const auto beats = static_cast<size_t>(numbers[at++]);
    // The numbers must be used up exactly, or the layout was read wrongly.
    ASSERT_EQ(numbers.size(), at + beats);
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    track->importTempoMap(1.0, 1.0, objects, 1);
    EXPECT_EQ(track->getDetectionState(), 2);
    for (size_t beat = 0; beat < beats; ++beat)
        EXPECT_NEAR(track->getTimeForQuarters(static_cast<double>(beat)), numbers[at + beat], 0.001) << "beat " << beat;
    // The signatures follow the file's, bar line for bar line.
    EXPECT_EQ(track->getBarDefinitionAtQuarters(8.5)->getNumerator(), 3);
    EXPECT_EQ(track->getBarDefinitionAtQuarters(19.5)->getNumerator(), 3);
    EXPECT_EQ(track->getBarDefinitionAtQuarters(20.5)->getNumerator(), 4);
}

// A MIDI clock of 24 ticks per quarter note, each tick jittered by numpy's normal noise of half
// a millisecond, comes back at its tempo within 0.1 %.
TEST(TRTimeTrackImport, AJitteredClockGivesItsTempo)
{
    const double tempo = 123.4;
    // 24 × 32 = 768 ticks, 32 quarter notes starting at 5.0 s.
    const std::vector<double> ticks = pythonNumbers("rng = np.random.default_rng(11)\n"
                                                    "tick = 60.0 / 123.4 / 24\n"
                                                    "out = 5.0 + np.arange(24 * 32) * tick + rng.normal(0.0, 0.0005, 24 * 32)\n",
        {});
    if (ticks.empty())
        GTEST_SKIP() << "python3 with numpy is not available";
    QFList* objects = QFList::createWithObjects();
    for (double time : ticks) {
        QFAudioTimeStamp* stamp = systemStamp(time);
        // Only the first tick carries a beat, 0; the rest are times alone.
        if (objects->getCount() == 0)
            stamp->setBeat(0.0);
        objects->addObject(stamp);
    }
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    track->importTempoMap(1.0, 5.0, objects, 0);
    EXPECT_EQ(track->getDetectionState(), 2);
    // The map starts at 0 although the first tick is at 5.0 s, which is the value also passed as
    // the second argument.
    EXPECT_NEAR(track->getFirstDefinition()->getExternalTime(), 0.0, 1e-12);
    // The recording's span at its tempo, and every region's tempo within it.
    const double span = track->getTimeForQuarters(31.0) - track->getTimeForQuarters(1.0);
    EXPECT_NEAR(30.0 * 60.0 / span, tempo, tempo * 0.001);
    QFList* definitions = track->getBarPositions();
    for (int32_t i = 0; i < definitions->getCount(); ++i) {
        auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        EXPECT_NEAR(definition->getTempo(), tempo, tempo * 0.001) << "definition " << i;
    }
}

TEST(TRTimeTrackImport, ARecordingOfBeatsReplacesADefaultMapWithItsTempoAndSignature)
{
    QFList* objects = QFList::createWithObjects();
    // The signature environment comes before the stamps and applies to the whole recording.
    objects->addObject(signatureEnvironment(3, 4));
    for (int32_t beat = 0; beat <= 80; ++beat) {
        // Eighty-one beats 0.6 s apart, which is 100 per minute, starting at 100 s. The expected
        // times below start the map's beat 0 at 0 s.
        QFAudioTimeStamp* stamp = systemStamp(100.0 + beat * 0.6);
        stamp->setBeat(beat);
        objects->addObject(stamp);
    }
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    track->importTempoMap(1.0, 1.0, objects, 2);
    EXPECT_EQ(track->getDetectionState(), 2);
    for (double quarters : { 0.0, 7.0, 20.0, 60.0 })
        EXPECT_NEAR(track->getTimeForQuarters(quarters), quarters * 0.6, 0.001) << quarters;
    QFList* definitions = track->getBarPositions();
    for (int32_t i = 0; i < definitions->getCount(); ++i) {
        auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        EXPECT_EQ(definition->getNumerator(), 3) << i;
        EXPECT_NEAR(definition->getTempo(), 100.0, 0.01) << i;
    }
}

TEST(TRTimeTrackImport, ARecordingOfBeatsIsSplicedIntoAnImportedMap)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    // The imported map runs at 120, 0.5 s per quarter, up to quarter 200.
    track->importTempoMap(1.0, 1.0, listOf({ beatStamp(0.0), tempoEnvironment(120.0), beatStamp(200.0) }), 1);
    ASSERT_EQ(track->getDetectionState(), 2);
    // Beats 40 to 120 played at 100 from where the map has beat 40.
    QFList* objects = QFList::createWithObjects();
    for (int32_t beat = 40; beat <= 120; ++beat) {
        QFAudioTimeStamp* stamp = systemStamp(beat * 0.6);
        stamp->setBeat(beat);
        objects->addObject(stamp);
    }
    track->importTempoMap(1.0, 1.0, objects, 2);
    // Before the recording the map is as it was; in it, the recording's tempo.
    EXPECT_NEAR(track->getTimeForQuarters(30.0), 15.0, 0.001);
    EXPECT_NEAR(track->getTempoAtTime(track->getTimeForQuarters(80.0)), 100.0, 0.05);
    // Forty quarters at 100 take 40 × 0.6 = 24 s.
    EXPECT_NEAR(track->getTimeForQuarters(100.0) - track->getTimeForQuarters(60.0), 24.0, 0.01);
    // After it, the map's own tempo again.
    EXPECT_NEAR(track->getTempoAtTime(track->getTimeForQuarters(150.0)), 120.0, 0.05);
}

TEST(TRTimeTrackImport, ABeatSequenceSetsTheTempoOfItsBeats)
{
    QFList* objects = QFList::createWithObjects();
    for (int32_t beat = 0; beat < 16; ++beat) {
        QFAudioTimeStamp* stamp = beatStamp(beat);
        // The song time of each beat is at 90 per minute, 2/3 s per beat.
        stamp->setSongTime(beat * 60.0 / 90.0);
        objects->addObject(stamp);
    }
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    track->importTempoMap(1.0, 1.0, objects, 3);
    EXPECT_EQ(track->getDetectionState(), 2);
    EXPECT_NEAR(track->getFirstDefinition()->getTempo(), 90.0, 1e-6);
    // Fourteen quarters at 90 take 14 × 60 / 90 ≈ 9.33 s.
    EXPECT_NEAR(track->getTimeForQuarters(14.0), 14.0 * 60.0 / 90.0, 1e-9);
}

TEST(TRTimeTrackImport, ABeatSequenceFarFromALaterMapIsInvalid)
{
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(4, 4, 120.0, 30.0) });
    // Beats at 60 per minute: beat 8 lies at 8 s, where the map has it at 4 s.
    QFList* objects = QFList::createWithObjects();
    for (int32_t beat = 0; beat <= 8; ++beat) {
        QFAudioTimeStamp* stamp = beatStamp(beat);
        stamp->setSongTime(beat);
        objects->addObject(stamp);
    }
    // The sequence is refused with a log line, and the two-definition map stays.
    const std::string log = capturedLog([&] { track->importTempoMap(1.0, 1.0, objects, 3); });
    EXPECT_NE(log.find("*** invalid beat sequence! ***"), std::string::npos) << log;
    EXPECT_EQ(track->getDetectionState(), 0);
    EXPECT_EQ(track->getBarPositions()->getCount(), 2);
}

TEST(TRTimeTrackImport, ABeatSequenceWithItsOwnTimeBaseStartsAtItsHostBeat)
{
    // Host beats 4 to 19 at 100 per minute by the system clock; before them the map's beats.
    QFList* objects = QFList::createWithObjects();
    // Sixteen host beats by the system clock, 0.6 s apart, all with the same song time of 2.0.
    for (int32_t beat = 4; beat < 20; ++beat) {
        QFAudioTimeStamp* stamp = beatStamp(beat);
        stamp->setSystemTime(50.0 + (beat - 4) * 0.6);
        stamp->setSongTime(2.0);
        objects->addObject(stamp);
    }
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    track->importTempoMap(1.0, 1.0, objects, 4);
    EXPECT_EQ(track->getDetectionState(), 2);
    // The stamps of the map's first beats went into the given list.
    ASSERT_EQ(objects->getCount(), 20);
    EXPECT_EQ(static_cast<QFAudioTimeStamp*>(objects->getObjectAtIndex(0))->getBeat(), 0.0);
    EXPECT_NEAR(static_cast<QFAudioTimeStamp*>(objects->getObjectAtIndex(5))->getSongTime(), 2.6, 1e-12);
    // Before beat 4 the map runs at 120, so quarter 2 lies at 1.0 s and beat 4 at 2.0 s. Quarter
    // 19 then lies 15 beats of 0.6 s after that.
    EXPECT_NEAR(track->getTimeForQuarters(2.0), 1.0, 1e-9);
    EXPECT_NEAR(track->getTimeForQuarters(19.0), 2.0 + 15 * 0.6, 1e-9);
    EXPECT_NEAR(track->getTempoAtTime(track->getTimeForQuarters(10.0)), 100.0, 1e-6);
}

TEST(TRTimeTrackImport, ADetectedDefinitionMovesNearTheTimeByWholeBars)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    // A 3/4 bar at 100 lasts 1.8 s. Starts of 0.3 + k × 1.8 near 10 are 9.3 (0.7 away) and 11.1
    // (1.1 away), so 9.3 is taken.
    TRBarTimeDefinition* detected = makeDefinition(3, 4, 100.0, 0.3);
    track->applyDetectedDefinition(10.0, detected);
    TRBarTimeDefinition* first = track->getFirstDefinition();
    EXPECT_EQ(first->getNumerator(), 3);
    EXPECT_EQ(first->getTempo(), 100.0);
    EXPECT_NEAR(first->getExternalTime(), 9.3, 1e-9);
    // The anchor and the previous anchor are set to the new start.
    EXPECT_EQ(first->getExternalTimeAnchor(), first->getExternalTime());
    EXPECT_EQ(first->getPrevExternalTimeAnchor(), first->getExternalTime());
    EXPECT_TRUE(first->isNewDefinitionSequenceStart());
    // Applying a detected definition gives detection state 1, where the imports above give 2.
    EXPECT_EQ(track->getDetectionState(), 1);

    TRTimeTrack* several = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(4, 4, 90.0, 4.0) });
    // A map of more than one definition is not replaced: its tempo of 120 and detection state of 0
    // stay.
    several->applyDetectedDefinition(10.0, detected);
    EXPECT_EQ(several->getFirstDefinition()->getTempo(), 120.0);
    EXPECT_EQ(several->getDetectionState(), 0);
    // A null definition leaves the earlier result at 9.3 as it was.
    track->applyDetectedDefinition(3.0, nullptr);
    EXPECT_NEAR(track->getFirstDefinition()->getExternalTime(), 9.3, 1e-9);
}

} // namespace FENNIC_TEST_UNIT
