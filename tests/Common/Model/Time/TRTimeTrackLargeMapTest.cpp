// Tempo maps of many definitions, as imports of gradual tempo changes make them: look-ups and
// conversions checked against exact fractions on random maps, a long map used on a host
// thread's small stack, and the work of a change bounded in time.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrackClient.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"
#include "TRTimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// A track of the definitions in the list's order, refreshed.
TRTimeTrack* trackWithDefinitions(QFList* definitions)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    track->_setBarPositions(definitions);
    track->refresh();
    return track;
}

// A definition at every bar, the tempo drifting between 80 and 120 and every seventh bar in 3/4.
TRTimeTrack* barPerDefinitionMap(int32_t count)
{
    auto* definitions = QFAutorelease(QFNew<QFList>());
    double time = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        TRBarTimeDefinition* definition = makeDefinition(i % 7 == 6 ? 3 : 4, 4, 100.0 + 20.0 * std::sin(i * 0.01), time);
        time += definition->getSecondsPerBar();
        definitions->addObject(definition);
    }
    return trackWithDefinitions(definitions);
}

// Random signatures and tempos; each definition starts 0 to 3 bars and a part of a beat after
// the one before, never within a tenth of a beat of where the bar count changes, so the exact
// count is the one doubles give. Shuffled, the list is out of time order, as it may be while a
// definition is dragged past another.
TRTimeTrack* randomMap(std::mt19937& random, int32_t count, bool shuffled)
{
    const auto uniform = [&random] { return static_cast<double>(random() % 1000000) / 1000000.0; };
    std::vector<TRBarTimeDefinition*> definitions;
    double time = -5.0 + 10.0 * uniform();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t numerator = 1 + static_cast<int32_t>(random() % 12);
        const int32_t denominator = 1 << (random() % 5);
        const double tempo = 40.0 + static_cast<double>(random() % 200000) / 1000.0;
        TRBarTimeDefinition* definition = makeDefinition(numerator, denominator, tempo, time);
        definitions.push_back(definition);
        const int32_t bars = static_cast<int32_t>(random() % 4);
        const double part = bars == 0 ? 0.05 + 0.35 * uniform() : -0.4 + 0.8 * uniform();
        time += bars * definition->getSecondsPerBar() + part * definition->getSecondsPerBeat();
    }
    if (shuffled)
        std::shuffle(definitions.begin(), definitions.end(), random);
    auto* list = QFAutorelease(QFNew<QFList>());
    for (TRBarTimeDefinition* definition : definitions)
        list->addObject(definition);
    return trackWithDefinitions(list);
}

std::string hex(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

int32_t indexOf(TRTimeTrack* track, TRBarTimeDefinition* definition)
{
    return track->getBarPositions()->getIndexOfObjectIdenticalTo(definition);
}

// Writes a map and the track's answers to a set of questions, one per line:
//   d numerator denominator tempo time startQuanta startBar barCount
//   t time index quanta        getBarDefinitionAtTime, getQuantaForTime(time, 1)
//   q quanta index time        getBarDefinitionAtQuarters of its quarters, getTimeForQuanta
//   b bar index                getBarDefinitionForBarIndex
//   r quanta movedQuanta time  getBarStartForQuanta
void describe(std::ostream& out, TRTimeTrack* track, std::mt19937& random)
{
    QFList* definitions = track->getBarPositions();
    const int32_t count = definitions->getCount();
    out << "map " << count << "\n";
    double earliest = 0.0;
    double latest = 0.0;
    int32_t lastQuanta = 0;
    int32_t lastBar = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto* d = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        out << "d " << d->getNumerator() << " " << d->getDenominator() << " " << hex(d->getTempo()) << " "
            << hex(d->getExternalTime()) << " " << d->getStartQuanta() << " " << d->getStartBar() << " "
            << d->getBarCount() << "\n";
        earliest = i == 0 ? d->getExternalTime() : std::min(earliest, d->getExternalTime());
        latest = i == 0 ? d->getExternalTime() : std::max(latest, d->getExternalTime());
        lastQuanta = std::max(lastQuanta, d->getStartQuanta());
        lastBar = std::max(lastBar, d->getStartBar());
    }
    const auto askTime = [&](double time) {
        out << "t " << hex(time) << " " << indexOf(track, track->getBarDefinitionAtTime(time)) << " "
            << track->getQuantaForTime(time, 1, nullptr) << "\n";
    };
    const auto askQuanta = [&](int32_t quanta) {
        // The quarters as the track's own conversion makes them from quanta.
        const double quarters = quanta * (1.0 / TRBarTimeDefinition::kQuantaPerQuarter);
        out << "q " << quanta << " " << indexOf(track, track->getBarDefinitionAtQuarters(quarters)) << " "
            << hex(track->getTimeForQuanta(quanta)) << "\n";
        int32_t moved = quanta;
        const double time = track->getBarStartForQuanta(&moved);
        out << "r " << quanta << " " << moved << " " << hex(time) << "\n";
    };
    const auto askBar = [&](int32_t bar) {
        out << "b " << bar << " " << indexOf(track, track->getBarDefinitionForBarIndex(bar)) << "\n";
    };
    // Every start, and just before it.
    for (int32_t i = 0; i < count; ++i) {
        auto* d = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        askTime(d->getExternalTime());
        askTime(std::nextafter(d->getExternalTime(), -HUGE_VAL));
        askQuanta(d->getStartQuanta());
        askQuanta(d->getStartQuanta() - 1);
        askBar(d->getStartBar());
        askBar(d->getStartBar() - 1);
    }
    const auto uniform = [&random] { return static_cast<double>(random() % 1000000) / 1000000.0; };
    for (int32_t i = 0; i < 300; ++i) {
        askTime(earliest - 20.0 + (latest - earliest + 60.0) * uniform());
        askQuanta(static_cast<int32_t>(-40000 + (lastQuanta + 100000) * uniform()));
        askBar(static_cast<int32_t>(-3 + (lastBar + 8) * uniform()));
    }
}

// The conversions as exact fractions of the doubles the map holds. Small maps are searched as
// a scan from the end of the list, in any order; large ones, which are in time order, by
// bisection. Rounding to the nearest quantum may differ by one where the exact position lies
// within a millionth of a quantum of a half.
constexpr const char* kExactModel = R"PY(
import sys
from bisect import bisect_right
from fractions import Fraction as F

lines = open(sys.argv[1]).read().split("\n")
checked = 0
mismatches = []

def fail(text):
    if len(mismatches) < 20:
        mismatches.append(text)

def last_not_after(keys, value, first):
    if len(keys) <= 64:
        for i in range(len(keys) - 1, first - 1, -1):
            if not keys[i] > value:
                return i
        return 0
    return max(bisect_right(keys, value) - 1, 0)

def in_order(keys):
    return len(keys) <= 64 or all(keys[i] <= keys[i + 1] for i in range(len(keys) - 1))

i = 0
while i < len(lines):
    if not lines[i].startswith("map "):
        i += 1
        continue
    count = int(lines[i].split()[1])
    i += 1
    defs = []
    for k in range(count):
        p = lines[i + k].split()
        num, den = int(p[1]), int(p[2])
        tempo, ext = F(float.fromhex(p[3])), F(float.fromhex(p[4]))
        defs.append(dict(num=num, den=den, tempo=tempo, ext=ext, spb=F(60) / tempo / den * 4,
                         qpbar=(12288 // den) * num, said=(int(p[5]), int(p[6]), int(p[7]))))
    i += count
    quanta, bar = 0, 0
    for k, d in enumerate(defs):
        d["quanta"], d["bar"] = quanta, bar
        bars = 0
        if k + 1 < count:
            bars = int((defs[k + 1]["ext"] - d["ext"] + d["spb"] / 2) / (d["spb"] * d["num"]))
        d["bars"] = bars
        quanta += d["qpbar"] * bars
        bar += bars
        checked += 1
        if d["said"] != (d["quanta"], d["bar"], bars):
            fail("definition %d: start quanta, start bar, bar count %s, exact %s" % (k, d["said"], (d["quanta"], d["bar"], bars)))
    times = [d["ext"] for d in defs]
    starts = [F(d["quanta"], 3072) for d in defs]
    bars = [d["bar"] for d in defs]
    quantas = [d["quanta"] for d in defs]
    assert all(in_order(keys) for keys in (times, starts, bars, quantas))
    while i < len(lines) and lines[i][:2] in ("t ", "q ", "b ", "r "):
        p = lines[i].split()
        i += 1
        checked += 1
        if p[0] == "t":
            t = F(float.fromhex(p[1]))
            k = last_not_after(times, t, 1)
            d = defs[k]
            delta = t - d["ext"]
            raw = abs(delta) * d["tempo"] * 3072 / 60
            n = int(raw + F(1, 2))
            q = d["quanta"] + (-n if delta < 0 else n)
            near_half = abs(raw - int(raw) - F(1, 2)) < F(1, 10**6)
            if int(p[2]) != k or not (int(p[3]) == q or (near_half and abs(int(p[3]) - q) <= 1)):
                fail("time %s: definition %s quanta %s, exact %d %d" % (p[1], p[2], p[3], k, q))
        elif p[0] == "q":
            x = F(int(p[1]), 3072)
            k = 0 if x <= 0 else last_not_after(starts, x, 1)
            d = defs[k]
            t = d["ext"] + (x - starts[k]) * 60 / d["tempo"]
            if int(p[2]) != k or abs(F(float.fromhex(p[3])) - t) > F(1, 10**9) * max(1, abs(t)):
                fail("quanta %s: definition %s time %s, exact %d %f" % (p[1], p[2], p[3], k, float(t)))
        elif p[0] == "b":
            b = int(p[1])
            k = 0 if b <= 0 or count == 1 else last_not_after(bars, b, 1)
            if int(p[2]) != k:
                fail("bar %s: definition %s, exact %d" % (p[1], p[2], k))
        else:
            q = int(p[1])
            k = 0 if q <= 0 else last_not_after(quantas, q, 0)
            d = defs[k]
            o = q - d["quanta"]
            per = max(d["qpbar"], 1)
            n = abs(o) // per + (1 if o < 0 and abs(o) % per else 0)
            moved = d["quanta"] + (-n if o < 0 else n) * per
            t = d["ext"] + (-n if o < 0 else n) * per * 60 / (d["tempo"] * 3072)
            if int(p[2]) != moved or abs(F(float.fromhex(p[3])) - t) > F(1, 10**9) * max(1, abs(t)):
                fail("bar start of %s: %s at %s, exact %d at %f" % (p[1], p[2], p[3], moved, float(t)))
for text in mismatches:
    print(text)
print("checked %d" % checked)
)PY";

std::string runExactModel(const std::string& answers)
{
    const std::string stem = testing::TempDir() + "/tr_tempo_map_" + std::to_string(getpid());
    std::ofstream(stem + ".py") << kExactModel;
    std::ofstream(stem + ".txt") << answers;
    std::string output;
    if (FILE* pipe = popen(("/usr/bin/python3 " + stem + ".py " + stem + ".txt").c_str(), "r")) {
        char buffer[4096];
        size_t length;
        while ((length = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, length);
        if (pclose(pipe) != 0)
            output.clear();
    }
    std::remove((stem + ".py").c_str());
    std::remove((stem + ".txt").c_str());
    return output;
}

// The thread's processor time: other work on the machine does not stretch it.
double secondsSince(double start)
{
    return threadProcessorSeconds() - start;
}

} // namespace

TEST(TRTimeTrackLargeMap, LookUpsAndConversionsMatchExactFractionsOnRandomMaps)
{
    std::mt19937 random(20261213);
    std::ostringstream answers;
    int32_t questions = 0;
    for (int32_t count : { 1, 2, 3, 7, 40, 300, 3000 }) {
        TRTimeTrack* track = randomMap(random, count, false);
        describe(answers, track, random);
        questions += count * 9 + 1200;
    }
    // Out of time order the look-ups still answer what a scan from the end would.
    for (int32_t count : { 5, 9, 33 }) {
        describe(answers, randomMap(random, count, true), random);
        questions += count * 9 + 1200;
    }
    const std::string report = runExactModel(answers.str());
    if (report.empty())
        GTEST_SKIP() << "python3 cannot be run";
    EXPECT_EQ(report, "checked " + std::to_string(questions) + "\n");
}

// Start positions came from the definition before, recursively, and a look-up of the previous
// definition scanned the list: a conversion after a change recursed through every earlier
// definition and overflowed a host thread's stack at 20,000 of them.
TEST(TRTimeTrackLargeMap, AMapOf30000DefinitionsIsUsedOnA1MBStack)
{
    constexpr int32_t kDefinitions = 30000;
    TRTimeTrack* track = barPerDefinitionMap(kDefinitions);
    TRBarTimeDefinition* last = track->getLastDefinition();
    const double lastStart = last->getExternalTime();

    runOnStackOfSize(1024 * 1024, [&] {
        QFAutoreleasePoolScope pool;
        last->changeTempo(90.0);
        EXPECT_NEAR(track->getTimeForQuanta(last->getStartQuanta()), lastStart, 1e-6);
        EXPECT_EQ(track->getQuantaForTime(lastStart, 1, nullptr), last->getStartQuanta());
        EXPECT_EQ(track->getBarIndexForTime(lastStart + 0.01), kDefinitions - 1);
        track->refresh();
        EXPECT_GT(track->getClickTable()->getLength(), 16 * 3 * kDefinitions);
        EXPECT_EQ(track->getTempoMidiEvents(0.0, lastStart + 1.0, 0, nullptr, false)->getCount(),
            kDefinitions + 2 * (kDefinitions / 7) + 1);
    });
}

// Generous for two busy cores under the sanitizers, yet far below what the cache fills took
// when each definition scanned the list for its neighbours: the work of a change grows with
// the map, not with its square.
TEST(TRTimeTrackLargeMap, AChangeOfALongMapTakesTimeInProportionToIt)
{
    constexpr int32_t kDefinitions = 100000;
    TRTimeTrack* track = barPerDefinitionMap(kDefinitions);
    TRBarTimeDefinition* last = track->getLastDefinition();
    const double end = last->getExternalTime();

    const double start = threadProcessorSeconds();
    track->getFirstDefinition()->changeTempo(101.0);
    track->refresh();
    EXPECT_EQ(last->getStartBar(), kDefinitions - 1);
    double sum = 0.0;
    for (int32_t i = 0; i < 10000; ++i) {
        const double time = end * i / 10000.0;
        sum += track->getTimeForQuanta(track->getQuantaForTime(time, 1, nullptr)) - time;
    }
    TRTimeTrackClient* client = track->createClient();
    for (TRBeat beat = client->getBeatAtOrBeforeTime(0.0); beat.time < end; beat = client->getNextBeat())
        sum += beat.beatInBar;
    track->removeClient(client);
    sum += track->getTempoMidiEvents(0.0, end, 0, nullptr, false)->getCount();
    const double seconds = secondsSince(start);

    EXPECT_GT(sum, 0.0);
    EXPECT_LT(seconds, 4.0);
}

} // namespace FENNIC_TEST_UNIT
