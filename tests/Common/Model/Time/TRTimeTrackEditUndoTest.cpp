// Every tempo edit and import, on random maps, undone and redone through the arrangement's undo
// manager, gives back every definition as it was.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "TRTimeTestSupport.h"
#include "WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Holds the definition's pointer as well as its values, so the defaulted == also fails when undo
// brings back equal values in a different object than the one that was there before.
struct DefinitionState {
    TRBarTimeDefinition* identity;
    int32_t numerator;
    int32_t denominator;
    bool triplets;
    double tempo;
    double time;
    double anchor;
    double previousTime;
    double previousAnchor;
    bool sequenceStart;
    std::vector<double> beats;

    bool operator==(const DefinitionState&) const = default;
};

// The defaulted == compares the definitions in order and then the detection state, so an edit that
// changes only the detection state must also undo it.
struct MapState {
    std::vector<DefinitionState> definitions;
    int32_t detectionState;

    bool operator==(const MapState&) const = default;
};

// Reads every definition in list order. An absent beat storage and an empty one both give an empty
// vector, so the snapshot cannot tell them apart.
MapState stateOf(TRTimeTrack* track)
{
    MapState state { {}, track->getDetectionState() };
    QFList* list = track->getBarPositions();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* d = static_cast<TRBarTimeDefinition*>(list->getObjectAtIndex(i));
        std::vector<double> beats;
        if (QFStorage* storage = d->getIndividualBeats()) {
            // Reads the storage bytes as getCount() doubles and copies them, so the snapshot does
            // not follow later changes to the storage.
            const auto* values = static_cast<const double*>(storage->getBytes());
            beats.assign(values, values + storage->getCount());
        }
        state.definitions.push_back({ d, d->getNumerator(), d->getDenominator(), d->hasTriplets(), d->getTempo(), d->getExternalTime(),
            d->getExternalTimeAnchor(), d->getPrevExternalTime(), d->getPrevExternalTimeAnchor(), d->isNewDefinitionSequenceStart(), beats });
    }
    return state;
}

std::string describe(const MapState& state)
{
    std::string text = "state " + std::to_string(state.detectionState) + ":";
    for (const DefinitionState& d : state.definitions)
        text += " " + std::to_string(d.numerator) + "/" + std::to_string(d.denominator) + "@" + std::to_string(d.time) + "="
            + std::to_string(d.tempo) + (d.beats.empty() ? "" : "+beats");
    return text;
}

// Draws from the half-open range [low, high).
double uniform(std::mt19937& random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

// Draws from the closed range [low, high], both ends included.
int32_t between(std::mt19937& random, int32_t low, int32_t high)
{
    return std::uniform_int_distribution<int32_t>(low, high)(random);
}

// A map of whole bars with random signatures and tempos (a lone definition in a quarter of
// them); half the definitions have individual beats, long and short sixteenths in turn.
void fillRandomMap(TRTimeTrack* track, std::mt19937& random)
{
    // Releases the new list when the scope ends, after it has been passed to _setBarPositions.
    QFScopedRelease<QFList> definitions(QFList::newWithObjects());
    // A start anywhere in [-2, 2) seconds, so maps may begin before zero.
    double time = uniform(random, -2.0, 2.0);
    // One map in four has a single region; the rest have 2 to 7.
    const int32_t regions = random() % 4 == 0 ? 1 : between(random, 2, 7);
    for (int32_t i = 0; i < regions; ++i) {
        const int32_t numerator = between(random, 2, 7);
        // The denominator is 8 one time in three, otherwise 4; the tempo is 50 to 200.
        TRBarTimeDefinition* definition = makeDefinition(numerator, random() % 3 == 0 ? 8 : 4, uniform(random, 50.0, 200.0), time);
        if (random() % 2 == 0) {
            // Integer division, but the result is always even: numerator*4 for a denominator of 4,
            // numerator*2 for one of 8. For example, 5/8 gives 10 and 3/4 gives 12.
            const int32_t sixteenths = numerator * 16 / definition->getDenominator();
            const double sixteenth = definition->getSecondsPerBar() / sixteenths;
            std::vector<double> beats { 0.0 };
            // Steps alternate 1.2 and 0.8 of a sixteenth, and each pair adds up to two sixteenths,
            // so the last beat falls on the bar's end. At 4/4 and 120 the beats are 0, 0.15, 0.25,
            // 0.4, … 2.0, which makes 17 values.
            for (int32_t k = 0; k < sixteenths; ++k)
                beats.push_back(beats.back() + sixteenth * (k % 2 == 0 ? 1.2 : 0.8));
            definition->_setIndividualBeats(doubles(beats));
        }
        definitions.get()->addObject(definition);
        // The next region starts 1 to 4 whole bars later, so every region holds whole bars.
        time += definition->getSecondsPerBar() * between(random, 1, 4);
    }
    track->_setBarPositions(definitions.get());
    // A random detection state of 0, 1 or 2, so its undo is checked as well.
    track->_setDetectionState(between(random, 0, 2));
    track->refresh();
}

// Needs at least one definition, which fillRandomMap always provides.
TRBarTimeDefinition* anyDefinition(TRTimeTrack* track, std::mt19937& random)
{
    QFList* list = track->getBarPositions();
    return static_cast<TRBarTimeDefinition*>(list->getObjectAtIndex(between(random, 0, list->getCount() - 1)));
}

double anyTime(TRTimeTrack* track, std::mt19937& random)
{
    // The range runs from one second before the first definition to four seconds after the last
    // one starts, so edits also reach times outside the map.
    return uniform(random, track->getFirstDefinition()->getExternalTime() - 1.0, track->getLastDefinition()->getExternalTime() + 4.0);
}

// A time near a definition's start or one of its beats, as the ruler's drags grab them.
double nearBeat(TRTimeTrack* track, std::mt19937& random)
{
    // The offset of up to 50 ms means edits get times slightly off the beat, not exactly on it.
    return track->getNearestBeatTime(anyTime(track, random)) + uniform(random, -0.05, 0.05);
}

QFList* hostTempoMap(std::mt19937& random)
{
    // Six stamp and environment pairs in beat order. Each environment takes effect at the stamp
    // before it.
    QFList* objects = QFList::createWithObjects();
    double beat = 0.0;
    for (int32_t i = 0; i < 6; ++i) {
        auto* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
        stamp->setBeat(beat);
        objects->addObject(stamp);
        auto* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
        environment->setTempo(uniform(random, 60.0, 180.0));
        // One environment in three also carries a signature of 2/4 to 6/4.
        if (random() % 3 == 0)
            environment->setSignature(between(random, 2, 6), 4);
        objects->addObject(environment);
        // Steps of 0.5 to 8 quarters, in half-quarter units.
        beat += between(random, 1, 16) * 0.5;
    }
    return objects;
}

using Edit = std::function<void(TRTimeTrack*, std::mt19937&)>;

// The name appears only in failure messages.
struct NamedEdit {
    const char* name;
    Edit edit;
};

// Built once, on the first call, and shared by every round. Each lambda draws its own arguments
// from the given generator, so the order of edits decides which maps and arguments each one sees.
const std::vector<NamedEdit>& edits()
{
    static const std::vector<NamedEdit> kEdits {
        { "moveBeatToTime", [](TRTimeTrack* t, std::mt19937& r) {
             const double from = nearBeat(t, r);
             t->moveBeatToTime(r() % 2 == 0, from, from + uniform(r, -1.0, 1.0));
         } },
        { "moveTempoChangeToTime", [](TRTimeTrack* t, std::mt19937& r) {
             const double from = anyDefinition(t, r)->getExternalTime() + uniform(r, -0.05, 0.05);
             t->moveTempoChangeToTime(r() % 2 == 0, from, from + uniform(r, -1.0, 1.0));
         } },
        { "toggleTempoChangeAtTime", [](TRTimeTrack* t, std::mt19937& r) {
             // A bar line near a random time, off by up to 50 ms.
             t->toggleTempoChangeAtTime(r() % 2 == 0, t->getNearestBarTime(anyTime(t, r)) + uniform(r, -0.05, 0.05));
         } },
        { "setTempoOfBarDefinition",
            [](TRTimeTrack* t, std::mt19937& r) { t->setTempoOfBarDefinition(anyDefinition(t, r), uniform(r, 40.0, 240.0), r() % 2 == 0); } },
        { "setSignatureOfDefinition",
            [](TRTimeTrack* t, std::mt19937& r) { t->setSignatureOfDefinition(anyDefinition(t, r), between(r, 1, 7), r() % 2 ? 4 : 8); } },
        { "setNumeratorOfDefinition", [](TRTimeTrack* t, std::mt19937& r) { t->setNumeratorOfDefinition(anyDefinition(t, r), between(r, 1, 7)); } },
        { "clearIndividualBeatsOfDefinition", [](TRTimeTrack* t, std::mt19937& r) { t->clearIndividualBeatsOfDefinition(anyDefinition(t, r)); } },
        { "clearIndividualBeatsFromDefinition",
            [](TRTimeTrack* t, std::mt19937& r) { t->clearIndividualBeatsFromDefinition(anyDefinition(t, r)); } },
        { "extendTempoOfDefinition", [](TRTimeTrack* t, std::mt19937& r) { t->extendTempoOfDefinition(anyDefinition(t, r)); } },
        { "extendSignatureOfDefinition", [](TRTimeTrack* t, std::mt19937& r) { t->extendSignatureOfDefinition(anyDefinition(t, r)); } },
        { "doubleTempo", [](TRTimeTrack* t, std::mt19937&) { t->doubleTempo(); } },
        { "halveTempo", [](TRTimeTrack* t, std::mt19937&) { t->halveTempo(); } },
        { "fitTempoToTimeRange", [](TRTimeTrack* t, std::mt19937& r) {
             const double start = anyTime(t, r);
             // One range in three is only 0.05 s long; the others are 0.5 to 6 s.
             t->fitTempoToTimeRange(uniform(r, 0.5, 2.0), start, start + (r() % 3 == 0 ? 0.05 : uniform(r, 0.5, 6.0)));
         } },
        { "makeTempoConstant", [](TRTimeTrack* t, std::mt19937&) { t->makeTempoConstant(); } },
        { "setConstantTempoFromBarDuration", [](TRTimeTrack* t, std::mt19937& r) {
             t->setConstantTempoFromBarDuration(anyTime(t, r), uniform(r, 0.5, 4.0), anyTime(t, r));
         } },
        { "setConstantTempoFromLoopDuration",
            [](TRTimeTrack* t, std::mt19937& r) { t->setConstantTempoFromLoopDuration(anyTime(t, r), uniform(r, 0.5, 20.0)); } },
        { "smoothTempoMap", [](TRTimeTrack* t, std::mt19937&) { t->smoothTempoMap(); } },
        { "moveTempoMapBy", [](TRTimeTrack* t, std::mt19937& r) { t->moveTempoMapBy(uniform(r, -5.0, 5.0)); } },
        { "moveTempoMapStartTo", [](TRTimeTrack* t, std::mt19937& r) { t->moveTempoMapStartTo(uniform(r, -5.0, 5.0)); } },
        { "moveFirstDefinitionNearTime", [](TRTimeTrack* t, std::mt19937& r) { t->moveFirstDefinitionNearTime(uniform(r, -30.0, 30.0)); } },
        { "shiftTempoMapByQuanta", [](TRTimeTrack* t, std::mt19937& r) {
             const int32_t choice = between(r, 0, 2);
             // Minus one, one, or a large shift, each with a chance of one third.
             t->shiftTempoMapByQuanta(choice == 0 ? -1 : choice == 1 ? 1 : between(r, -20000, 20000));
         } },
        { "makeNewBarPositionsFromSubBeatEntries", [](TRTimeTrack* t, std::mt19937& r) {
             // Rebuilds the map from the track's own sub-beat entries.
             t->makeNewBarPositionsFromSubBeatEntries(t->createSubBeatEntries(uniform(r, 0.0, 40.0)), 1.0, 1.0);
         } },
        { "importTempoMap", [](TRTimeTrack* t, std::mt19937& r) { t->importTempoMap(1.0, 1.0, hostTempoMap(r), 1); } },
        { "applyDetectedDefinition", [](TRTimeTrack* t, std::mt19937& r) {
             t->applyDetectedDefinition(uniform(r, -10.0, 10.0), makeDefinition(between(r, 2, 6), 4, uniform(r, 60.0, 180.0), uniform(r, -1.0, 1.0)));
         } },
    };
    return kEdits;
}

} // namespace

TEST(TRTimeTrackEditUndo, EveryEditIsUndoneAndRedoneWhole)
{
    // The track records its edits only through an arrangement that has an undo manager. One
    // arrangement is shared by all rounds.
    auto* document = QFAutorelease(QFNew<TRArrangement>());
    document->createUndoManager();
    QFUndoManager* manager = document->getUndoManager();
    // A fixed seed, so a failing round repeats.
    std::mt19937 random(77);
    for (const NamedEdit& edit : edits()) {
        // Some rounds are refused; the others must change the map, or the test shows nothing.
        int32_t changedRounds = 0;
        for (int32_t round = 0; round < 12; ++round) {
            auto* track = QFAutorelease(QFNew<TRTimeTrack>());
            fillRandomMap(track, random);
            // The map is filled before the track is attached, and the stack is cleared after. This
            // way the single undo below can only go back to the state captured in before.
            track->_setArrangement(document);
            manager->removeAllActions();
            const MapState before = stateOf(track);
            edit.edit(track, random);
            // Closing the frame groups all actions the edit recorded into one step, so one undo
            // must reverse the whole edit.
            manager->closeFrame();
            const MapState after = stateOf(track);
            // A round whose edit was refused leaves the map as it was; such a round still checks
            // undo and redo, but does not count as a change.
            changedRounds += after == before ? 0 : 1;
            // Comparing the undone state with before also compares pointers, so undo must restore
            // the same definition objects.
            manager->undo();
            const MapState undone = stateOf(track);
            EXPECT_TRUE(undone == before) << edit.name << " round " << round << "\n before " << describe(before) << "\n undone "
                                          << describe(undone);
            manager->redo();
            const MapState redone = stateOf(track);
            EXPECT_TRUE(redone == after) << edit.name << " round " << round << "\n after  " << describe(after) << "\n redone "
                                         << describe(redone);
            // Clears the stack and detaches the track, so the next round starts with an empty
            // stack and a fresh track.
            manager->removeAllActions();
            track->_setArrangement(nullptr);
        }
        // Each edit must change the map in at least one of its 12 rounds.
        EXPECT_GT(changedRounds, 0) << edit.name;
    }
}

} // namespace FENNIC_TEST_UNIT
