// Tempo maps, their definitions, markers and the click's mixer track in binary object
// archives: every version they were written in, and archives that may hold anything.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeMarker.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"
#include "TRTimeTestSupport.h"
#include "WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

class TRTimeTrackArchiveTest : public testing::Test {
protected:
    // Asks a fresh track, its first definition, its click mixer track, a marker, the track's
    // bar-position list and a storage of doubles for their class descriptions. Every class the
    // archives below name has then been asked once before any test decodes.
    void SetUp() override
    {
        QFScopedRelease<TRTimeTrack> track(QFNew<TRTimeTrack>());
        track->getClassDescription();
        track->getFirstDefinition()->getClassDescription();
        track->getClickMixerTrack()->getClassDescription();
        QFScopedRelease<TRTimeMarker> marker(QFNew<TRTimeMarker>());
        marker->getClassDescription();
        track->getBarPositions()->getClassDescription();
        doubles({ 1.0 })->getClassDescription();
    }

    // Keeps the unarchiver in the fixture so failed() can read its error after the decode returns.
    // The field starts null, so failed() needs a decode to have run first.
    QFObject* decode(QFData* data)
    {
        unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        return unarchiver->getRootObjectForData(data);
    }
    // Uses a fresh autoreleased archiver on each call, so no two encodes share archiver state.
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }
    bool failed() { return unarchiver->getError() != nullptr; }

    QFUnarchiver* unarchiver = nullptr;
};

// The defaults give a 4/4 bar at 120 starting at zero with no anchor. The list-place case below
// relies on them through writeDefinition(stream, 1, {}).
struct DefinitionValues {
    int32_t numerator = 4;
    int32_t denominator = 4;
    double tempo = 120.0;
    double time = 0.0;
    double anchor = 0.0;
};

// The values of one definition as the version wrote them, without a track or beats.
void writeDefinition(QFTypedStream* stream, int32_t version, const DefinitionValues& v)
{
    // Each field is written only from the version that added it: a leading int from 3, a 'Y' after
    // the denominator from 5, the anchor from 2, a 'Y' after the values from 3 and a trailing int
    // from 6. DefinitionsOfEveryVersionDecode expects triplets from version 5 and a sequence start
    // from version 3, matching where the two 'Y' chars appear.
    if (version >= 3)
        stream->writeInt(0);
    stream->writeInt(v.numerator);
    stream->writeInt(v.denominator);
    if (version >= 5)
        stream->writeChar('Y');
    // Versions below 4 store floats. The test values 100, 1.5 and 2.5 are exact in float, so
    // decoded values still compare equal. NaN and infinity survive the narrowing, so the refusal
    // cases also hold at version 2.
    const auto writeValue = [&](double value) {
        if (version >= 4)
            stream->writeDouble(value);
        else
            stream->writeFloat(static_cast<float>(value));
    };
    writeValue(v.tempo);
    writeValue(v.time);
    if (version >= 2)
        writeValue(v.anchor);
    if (version >= 3)
        stream->writeChar('Y');
    if (version >= 6)
        stream->writeInt(0);
}

// Builds a one-object archive whose only class entry is TRBarTimeDefinition at the given version,
// with a body written by writeDefinition.
QFData* definitionArchive(int32_t version, const DefinitionValues& values)
{
    return handWrittenArchive({ { "TRBarTimeDefinition", version } }, { 1 },
        [&](QFTypedStream* stream) { writeDefinition(stream, version, values); });
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

} // namespace

TEST_F(TRTimeTrackArchiveTest, ATrackComesBackWithDefinitionsMarkersAndMixerTrack)
{
    TRBarTimeDefinition* second = makeDefinition(6, 8, 90.0, 4.0);
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), second });
    // The second definition gets triplets, individual beats and an anchor through the direct
    // setters, so each non-default field has to survive the round trip.
    second->_setTriplets(true);
    second->_setIndividualBeats(doubles({ 0.0, 0.2, 0.4 }));
    second->_setExternalTimeAnchor(5.5);
    track->_setDetectionState(2);
    auto* marker = QFAutorelease(QFNew<TRTimeMarker>());
    marker->_setStartQuanta(12288);
    marker->_setTitle(QFSTR("Verse"));
    track->insertTimeMarker(marker);
    track->getClickMixerTrack()->setTitle(QFSTR("Click"));
    track->getFirstDefinition()->_setIsNewDefinitionSequenceStart(true);
    track->refresh();

    auto* decoded = dynamic_cast<TRTimeTrack*>(decode(encode(track)));
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->getBarPositions()->getCount(), 2);
    TRBarTimeDefinition* copy = decoded->getLastDefinition();
    // Each decoded definition, and later the marker, must name the decoded track rather than the
    // encoded one.
    EXPECT_EQ(copy->getTimeTrack(), decoded);
    EXPECT_EQ(decoded->getFirstDefinition()->getTimeTrack(), decoded);
    EXPECT_EQ(copy->getNumerator(), 6);
    EXPECT_EQ(copy->getDenominator(), 8);
    EXPECT_TRUE(copy->hasTriplets());
    EXPECT_EQ(copy->getTempo(), 90.0);
    EXPECT_EQ(copy->getExternalTime(), 4.0);
    EXPECT_EQ(copy->getExternalTimeAnchor(), 5.5);
    // After decoding, the previous anchor reads back equal to the stored anchor.
    EXPECT_EQ(copy->getPrevExternalTimeAnchor(), 5.5);
    ASSERT_NE(copy->getIndividualBeats(), nullptr);
    EXPECT_EQ(copy->getIndividualBeats()->getCount(), 3);
    EXPECT_TRUE(decoded->getFirstDefinition()->isNewDefinitionSequenceStart());
    EXPECT_EQ(decoded->getDetectionState(), 2);
    // The first definition spans two 4/4 bars at 120: 24576 quanta ending at 4.0 s. The 4608
    // quanta after that are three 1536-quanta eighths of the 6/8 at 90, each 1/3 s, so the
    // expected time is 5.0.
    EXPECT_EQ(decoded->getTimeForQuanta(24576 + 4608), 5.0);
    ASSERT_EQ(decoded->getTimeMarkers()->getCount(), 1);
    TRTimeMarker* decodedMarker = decoded->getTimeMarkerAtIndex(0);
    EXPECT_EQ(decodedMarker->getTimeTrack(), decoded);
    EXPECT_STREQ(decodedMarker->getTitle()->getCString(), "Verse");
    // 12288 quanta is one 4/4 bar, which lasts 2.0 s at 120.
    EXPECT_EQ(decodedMarker->getStartTime(), 2.0);
    ASSERT_NE(decoded->getMixerTrack(), nullptr);
    EXPECT_STREQ(decoded->getMixerTrack()->getTitle()->getCString(), "Click");
    // The decoded click mixer track keeps its title and stays invisible. Its output is wired to
    // the decoded track's click processor, not the original's.
    EXPECT_TRUE(decoded->getMixerTrack()->isInvisible());
    EXPECT_EQ(decoded->getMixerTrack()->getOutProcessor(), decoded->getClickProcessor());
    EXPECT_EQ(decoded->getClickTable()->getLength(), track->getClickTable()->getLength());
}

TEST_F(TRTimeTrackArchiveTest, AVersionTwoTrackSkipsItsFlagAndNamesItselfInItsDefinitions)
{
    // A hand-written version 2 track, a version 3 list and two version 2 definitions whose bodies
    // carry no track; both definitions must still come back naming the track.
    QFData* data = handWrittenArchive({ { "TRTimeTrack", 2 }, { "QFList", 3 }, { "TRBarTimeDefinition", 2 } }, { 1, 2, 3, 3 },
        [](QFTypedStream* stream) {
            stream->writeInt(2);
            stream->writeChar('Y');
            stream->writeChar('N');
            stream->writeChar('N');
            stream->writeInt(2);
            stream->writeInt(3);
            stream->writeInt(4);
            writeDefinition(stream, 2, { 4, 4, 120.0, 0.0, 0.0 });
            writeDefinition(stream, 2, { 3, 4, 60.0, 4.0, 4.0 });
        });
    auto* track = dynamic_cast<TRTimeTrack*>(decode(data));
    ASSERT_NE(track, nullptr) << (failed() ? "coding error" : "");
    ASSERT_EQ(track->getBarPositions()->getCount(), 2);
    EXPECT_EQ(track->getFirstDefinition()->getTimeTrack(), track);
    EXPECT_EQ(track->getLastDefinition()->getTimeTrack(), track);
    // The second definition starts after two 4/4 bars. 9216 quanta are three one-second 3/4 beats
    // at 60, so the time is 4.0 + 3.0 = 7.0.
    EXPECT_EQ(track->getLastDefinition()->getStartBar(), 2);
    EXPECT_EQ(track->getTimeForQuanta(24576 + 9216), 7.0);
    // Fields a version 2 track lacks read as defaults: detection state 0, no mixer track, no
    // markers. The click table still holds the seven header doubles plus eleven beat pairs.
    EXPECT_EQ(track->getDetectionState(), 0);
    EXPECT_EQ(track->getMixerTrack(), nullptr);
    EXPECT_EQ(track->getTimeMarkers()->getCount(), 0);
    EXPECT_EQ(track->getClickTable()->getLength(), 56 + 16 * 11);
}

TEST_F(TRTimeTrackArchiveTest, DefinitionsOfEveryVersionDecode)
{
    // Versions 1 to 6 cover both the float and the double layouts, with and without each later
    // field.
    for (int32_t version = 1; version <= 6; ++version) {
        auto* definition = dynamic_cast<TRBarTimeDefinition*>(decode(definitionArchive(version, { 3, 8, 100.0, 1.5, 2.5 })));
        ASSERT_NE(definition, nullptr) << version;
        EXPECT_EQ(definition->getNumerator(), 3) << version;
        EXPECT_EQ(definition->getDenominator(), 8) << version;
        EXPECT_EQ(definition->getTempo(), 100.0) << version;
        EXPECT_EQ(definition->getExternalTime(), 1.5) << version;
        // Version 1 writes no anchor, so the anchor reads 0.
        EXPECT_EQ(definition->getExternalTimeAnchor(), version >= 2 ? 2.5 : 0.0) << version;
        EXPECT_EQ(definition->getPrevExternalTime(), 1.5) << version;
        EXPECT_EQ(definition->hasTriplets(), version >= 5) << version;
        EXPECT_EQ(definition->isNewDefinitionSequenceStart(), version >= 3) << version;
        // 0.3 s per beat follows from a tempo counted in quarters: 60 / 100 = 0.6 s per quarter,
        // halved for an eighth.
        EXPECT_EQ(definition->getSecondsPerBeat(), 0.3) << version;
    }
}

TEST_F(TRTimeTrackArchiveTest, DefinitionsWithImpossibleValuesAreRefused)
{
    // Each case breaks one rule: a numerator of 0 or below, a denominator of 3, 0 or below, a
    // tempo that is 0, negative or not finite, a NaN start time, or an infinite anchor.
    const DefinitionValues cases[] {
        { 0, 4, 120.0, 0.0, 0.0 },
        { -3, 4, 120.0, 0.0, 0.0 },
        { 4, 3, 120.0, 0.0, 0.0 },
        { 4, 0, 120.0, 0.0, 0.0 },
        { 4, -4, 120.0, 0.0, 0.0 },
        { 4, 4, 0.0, 0.0, 0.0 },
        { 4, 4, -60.0, 0.0, 0.0 },
        { 4, 4, kNaN, 0.0, 0.0 },
        { 4, 4, kInfinity, 0.0, 0.0 },
        { 4, 4, 120.0, kNaN, 0.0 },
        { 4, 4, 120.0, 0.0, -kInfinity },
    };
    for (const DefinitionValues& c : cases) {
        // Versions 2, 4 and 6 exercise the float layout, the double layout and the newest layout.
        for (int32_t version : { 2, 4, 6 }) {
            EXPECT_EQ(decode(definitionArchive(version, c)), nullptr) << c.numerator << "/" << c.denominator << " " << c.tempo;
            // failed() checks that the unarchiver recorded an error, rather than the decode merely
            // returning null.
            EXPECT_TRUE(failed());
        }
    }
    // Denominators of 256 and more stay allowed.
    EXPECT_NE(decode(definitionArchive(6, { 4, 1024, 120.0, 0.0, 0.0 })), nullptr);
}

TEST_F(TRTimeTrackArchiveTest, PlacesHoldingOtherClassesAreRefused)
{
    // A marker where a definition belongs.
    QFData* markerAsDefinition = handWrittenArchive(
        { { "TRTimeTrack", 2 }, { "QFList", 3 }, { "TRTimeMarker", 1 } }, { 1, 2, 3 }, [](QFTypedStream* stream) {
            stream->writeInt(2);
            stream->writeChar('N');
            stream->writeChar('N');
            stream->writeChar('N');
            stream->writeInt(1);
            stream->writeInt(3);
            stream->writeInt(0);
            stream->writeDouble(0.0);
            stream->writeDouble(0.0);
            stream->writeInt(0);
            stream->writeInt(0);
            stream->writeInt(1);
            stream->writeInt(0);
        });
    EXPECT_EQ(decode(markerAsDefinition), nullptr);
    EXPECT_TRUE(failed());

    // A track without definitions.
    QFData* empty = handWrittenArchive({ { "TRTimeTrack", 2 }, { "QFList", 3 } }, { 1, 2 }, [](QFTypedStream* stream) {
        stream->writeInt(2);
        stream->writeChar('N');
        stream->writeChar('N');
        stream->writeChar('N');
        stream->writeInt(0);
    });
    // A track needs at least one definition, so a track with an empty list fails the decode.
    EXPECT_EQ(decode(empty), nullptr);
    EXPECT_TRUE(failed());

    // A definition where the list belongs.
    QFData* definitionAsList = handWrittenArchive({ { "TRTimeTrack", 2 }, { "TRBarTimeDefinition", 1 } }, { 1, 2 }, [](QFTypedStream* stream) {
        stream->writeInt(2);
        stream->writeChar('N');
        // A default version 1 definition sits where the track expects its list.
        writeDefinition(stream, 1, {});
    });
    EXPECT_EQ(decode(definitionAsList), nullptr);
    EXPECT_TRUE(failed());
}

// Definitions find their neighbours by their place in the list; a list holding one twice made
// every walk along the map (a MIDI export, the beat table) run on until memory ran out.
TEST_F(TRTimeTrackArchiveTest, ATrackHoldingADefinitionTwiceIsRefused)
{
    TRBarTimeDefinition* first = makeDefinition(4, 4, 120.0, 0.0);
    TRTimeTrack* track = makeTrack({ first, makeDefinition(3, 4, 90.0, 4.0) });
    // Appends the first definition again, so the encoded list reads first, second, first.
    track->getBarPositions()->addObject(first);
    QFData* archive = encode(track);
    // Index 2 is the repeat. Removing it after encoding restores the live track, so only the
    // archive carries the duplicate.
    track->getBarPositions()->removeObjectAtIndex(2);

    EXPECT_EQ(decode(archive), nullptr);
    EXPECT_TRUE(failed());
}

// Each archive holds its own track with the one definition: the second track that wakes finds
// it named by the first. Walks from it would have run along the other track's map.
TEST_F(TRTimeTrackArchiveTest, ADefinitionHeldByTwoTracksIsRefused)
{
    TRBarTimeDefinition* shared = makeDefinition(3, 4, 90.0, 4.0);
    TRTimeTrack* first = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), shared });
    TRTimeTrack* second = makeTrack({ makeDefinition(4, 4, 100.0, 0.0) });
    second->getBarPositions()->addObject(shared);
    // Both tracks go under one list root so a single decode wakes both. The shared definition is
    // then taken out of the second live track, leaving only the archive shared.
    QFData* archive = encode(QFList::createWithObjects(first, second));
    second->getBarPositions()->removeObjectIdenticalTo(shared);

    EXPECT_EQ(decode(archive), nullptr);
    EXPECT_TRUE(failed());
}

// What an edit stores must open again: decoding refuses tempos and times that are not finite
// numbers, so the edits refuse them before anything changes.
TEST_F(TRTimeTrackArchiveTest, EditsRefuseValuesTheArchiveCouldNotHold)
{
    const struct {
        const char* what;
        double anchor;
        std::function<void(TRBarTimeDefinition*)> edit;
        bool alsoInATrack; // else the edit is refused only for a lone definition
    } cases[] {
        { "changeTempo(NaN)", 6.0, [](TRBarTimeDefinition* d) { d->changeTempo(kNaN); }, true },
        { "changeTempo(+inf)", 6.0, [](TRBarTimeDefinition* d) { d->changeTempo(kInfinity); }, true },
        { "changeTempo(-inf)", 6.0, [](TRBarTimeDefinition* d) { d->changeTempo(-kInfinity); }, true },
        // A lone definition keeps its anchor: this one would start beyond the finite range.
        { "changeTempo far from the anchor", 1e308, [](TRBarTimeDefinition* d) { d->changeTempo(15.0); }, false },
        { "setSignatureTempoAndTime(NaN tempo)", 6.0, [](TRBarTimeDefinition* d) { d->setSignatureTempoAndTime(8, kNaN, 1.0, 6); }, true },
        { "setSignatureTempoAndTime(NaN time)", 6.0, [](TRBarTimeDefinition* d) { d->setSignatureTempoAndTime(8, 90.0, kNaN, 6); }, true },
        { "setSignatureTempoAndTime(inf time)", 6.0, [](TRBarTimeDefinition* d) { d->setSignatureTempoAndTime(8, 90.0, kInfinity, 6); }, true },
        { "moveBy(NaN)", 6.0, [](TRBarTimeDefinition* d) { d->moveBy(kNaN, true); }, true },
        { "setStartTime(-inf)", 6.0, [](TRBarTimeDefinition* d) { d->setStartTime(-kInfinity); }, true },
        { "_setTempo(0)", 6.0, [](TRBarTimeDefinition* d) { d->_setTempo(0.0); }, true },
        { "_setTempo(NaN)", 6.0, [](TRBarTimeDefinition* d) { d->_setTempo(kNaN); }, true },
        { "_setExternalTime(inf)", 6.0, [](TRBarTimeDefinition* d) { d->_setExternalTime(kInfinity); }, true },
        { "_setExternalTimeAnchor(NaN)", 6.0, [](TRBarTimeDefinition* d) { d->_setExternalTimeAnchor(kNaN); }, true },
        { "_setIndividualBeats(NaN)", 6.0, [](TRBarTimeDefinition* d) { d->_setIndividualBeats(doubles({ 0.0, kNaN })); }, true },
    };
    // Each edit runs on a lone definition and, where alsoInATrack is set, on the same definition
    // placed after a 3/4 at 60 that starts at 0.
    for (const auto& c : cases) {
        for (bool alone : { true, false }) {
            if (!alone && !c.alsoInATrack)
                continue;
            // Starts at 4.0 at 120 with the case's anchor, so the checks below know every value
            // the refused edit must leave untouched.
            TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 4.0);
            definition->_setExternalTimeAnchor(c.anchor);
            TRTimeTrack* track = alone ? makeTrack({ definition })
                                       : makeTrack({ makeDefinition(3, 4, 60.0, 0.0), definition });
            // The track's answer for 9.0 s is recorded before the edit and compared after it,
            // showing the map did not move.
            const int32_t quanta = track->getQuantaForTime(9.0, 1, nullptr);
            EXPECT_EQ(raisedExceptionName([&] { c.edit(definition); }), "QFAssertionException") << c.what;
            EXPECT_EQ(definition->getTempo(), 120.0) << c.what;
            EXPECT_EQ(definition->getNumerator(), 4) << c.what;
            EXPECT_EQ(definition->getDenominator(), 4) << c.what;
            EXPECT_EQ(definition->getExternalTime(), 4.0) << c.what;
            EXPECT_EQ(definition->getExternalTimeAnchor(), c.anchor) << c.what;
            EXPECT_EQ(definition->getPrevExternalTime(), 4.0) << c.what;
            // Individual beats stay unset, so even the list holding a NaN was not stored.
            EXPECT_EQ(definition->getIndividualBeats(), nullptr) << c.what;
            EXPECT_EQ(track->getQuantaForTime(9.0, 1, nullptr), quanta) << c.what;
            // The untouched track must still encode and decode.
            EXPECT_NE(decode(encode(track)), nullptr) << c.what;
        }
    }
}

TEST_F(TRTimeTrackArchiveTest, AVersionZeroMarkerHasNoTrackUntilItIsInserted)
{
    QFData* data = handWrittenArchive({ { "TRTimeMarker", 0 }, { "QFString", 1 } }, { 1 }, [](QFTypedStream* stream) {
        stream->writeInt(0);
        stream->writeDouble(1.0);
        stream->writeDouble(2.0);
        stream->writeInt(3072);
        stream->writeInt(6144);
        stream->writeInt(1);
    });
    auto* marker = dynamic_cast<TRTimeMarker*>(decode(data));
    ASSERT_NE(marker, nullptr);
    // A decoded marker names no track and keeps its start in quanta.
    EXPECT_EQ(marker->getTimeTrack(), nullptr);
    EXPECT_EQ(marker->getStartQuanta(), 3072);
    EXPECT_EQ(marker->getBase(), TRTimeMarkerBaseQuanta);
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    // Insertion links the marker and turns its quanta into times on the default 4/4 at 120 map.
    // 3072 quanta, one quarter, is 0.5 s, and 6144 is 1.0 s.
    track->insertTimeMarker(marker);
    EXPECT_EQ(marker->getTimeTrack(), track);
    EXPECT_EQ(marker->getStartTime(), 0.5);
    EXPECT_EQ(marker->getEndTime(), 1.0);
}

TEST_F(TRTimeTrackArchiveTest, AMarkerWithAnUnknownBaseIsRefused)
{
    QFData* data = handWrittenArchive({ { "TRTimeMarker", 1 } }, { 1 }, [](QFTypedStream* stream) {
        stream->writeInt(0);
        stream->writeDouble(1.0);
        stream->writeDouble(2.0);
        stream->writeInt(3072);
        stream->writeInt(6144);
        // The base field here is 7, which the decode refuses.
        stream->writeInt(7);
        stream->writeInt(0);
    });
    EXPECT_EQ(decode(data), nullptr);
    EXPECT_TRUE(failed());
}

TEST_F(TRTimeTrackArchiveTest, MixerTracksKeepTheirFieldsAndRefuseUnknownFormats)
{
    auto* mixerTrack = QFAutorelease(QFNew<QFAudioMixerTrack>());
    mixerTrack->setGainFloatValue(0.5f);
    mixerTrack->setChannelFormat(QFAudioStereo);
    mixerTrack->setIsInvisible(true);
    mixerTrack->setTitle(QFSTR("Drums"));
    auto* decoded = dynamic_cast<QFAudioMixerTrack*>(decode(encode(mixerTrack)));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getGain(), 0.5f);
    EXPECT_EQ(decoded->getChannelFormat(), QFAudioStereo);
    EXPECT_TRUE(decoded->isInvisible());
    // Routing to the main out and processing were never set on the encoded track, yet both hold
    // after decoding.
    EXPECT_TRUE(decoded->isRoutedToMainOut());
    EXPECT_STREQ(decoded->getTitle()->getCString(), "Drums");
    EXPECT_TRUE(decoded->isProcessing());

    // Version 1: items up to the channel format, which is 3 here.
    QFData* data = handWrittenArchive({ { "QFAudioMixerTrack", 1 } }, { 1 }, [](QFTypedStream* stream) {
        for (int32_t value : { 0, 0, 2 })
            stream->writeInt(value);
        stream->writeChar('N');
        stream->writeChar('N');
        stream->writeInt(0);
        stream->writeInt(0);
        stream->writeFloat(0.0f);
        stream->writeFloat(0.0f);
        stream->writeFloat(1.0f);
        stream->writeChar('N');
        stream->writeInt(0);
        stream->writeChar('N');
        stream->writeInt(3);
    });
    EXPECT_EQ(decode(data), nullptr);
    EXPECT_TRUE(failed());
}

} // namespace FENNIC_TEST_UNIT
