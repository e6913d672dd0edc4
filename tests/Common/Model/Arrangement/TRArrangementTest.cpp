// The arrangement's defaults, its undoable track list and play-parameter setters.
#include "Common/Model/Arrangement/TRArrangement.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "TRArrangementTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Alert hook that appends each alert's message text, or an empty string for a null text, to the
// std::vector passed as context, so a test can count alerts and read them.
int32_t arrangementTestCountAlert(QFString*, QFString* text, QFString*, QFString*, QFString*, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(text ? text->getCString() : "");
    return 0;
}

std::string arrangementTestTrackName(TRArrangement* arrangement, int32_t index)
{
    return arrangement->getTrackAtIndex(index)->getName()->getCString();
}

class TRArrangementTest : public testing::Test {
protected:
    void SetUp() override { arrangement = makeArrangementWithUndo(); }
    // Only releases the arrangement. Unlike the other fixtures, this teardown detaches no play
    // data and runs no queued recomputations.
    void TearDown() override { QFRelease(arrangement); }

    TRArrangement* arrangement = nullptr;
};

} // namespace

TEST_F(TRArrangementTest, ANewArrangementHoldsTheDefaults)
{
    EXPECT_EQ(arrangement->getTrackCount(), 0);
    EXPECT_EQ(arrangement->getExistingMixer(), nullptr);
    ASSERT_NE(arrangement->getToneScale(), nullptr);
    EXPECT_EQ(arrangement->getToneScale()->getNotesPerOctave(), 12);
    // The tone scale and the time track both point back to the arrangement, and the time track's
    // click processor shares the arrangement's play parameters.
    EXPECT_EQ(arrangement->getToneScale()->getSuperobject(), arrangement);
    ASSERT_NE(arrangement->getTimeTrack(), nullptr);
    EXPECT_EQ(arrangement->getTimeTrack()->getArrangement(), arrangement);
    EXPECT_EQ(arrangement->getTimeTrack()->getClickProcessor()->getPlayParams(), arrangement->getPlayParams());
    EXPECT_EQ(arrangement->getPlayTempo(), 1.0);
    EXPECT_EQ(arrangement->getPitch(), 1.0f);
    EXPECT_EQ(arrangement->getFormant(), 1.0f);
    EXPECT_EQ(arrangement->getPortamentoTime(), 0.03f);
    for (const std::atomic<float>& value : arrangement->getPlayParams()->testValues)
        EXPECT_EQ(value.load(), 1.0f);
    EXPECT_TRUE(arrangement->isMusicalPlayRange());
    EXPECT_TRUE(arrangement->getLoopState()) << "without settings a new arrangement cycles";
    QFList* subobjects = arrangement->getSubobjects();
    // The arrangement has exactly two subobjects: the time track first, then the tone scale.
    ASSERT_EQ(subobjects->getCount(), 2);
    EXPECT_EQ(subobjects->getObjectAtIndex(0), arrangement->getTimeTrack());
    EXPECT_EQ(subobjects->getObjectAtIndex(1), arrangement->getToneScale());
}

// Where the settings live is process-wide and set once.
TEST(TRArrangementCycleInOwnProcess, TheCycleStateOfANewArrangementFollowsTheSetting)
{
    QFScratchFolder folder;
    // Points the process-wide preferences at a file in a scratch folder, so that the key written
    // below stays within this test.
    QFPreferences::setFilePath(QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "engine.plist").c_str())));
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    ASSERT_NE(preferences, nullptr);
    QFScopedRelease<TRArrangement> unset(QFNew<TRArrangement>());
    // Before the key is set, a new arrangement cycles.
    EXPECT_TRUE(unset->getLoopState());
    for (bool cycle : { false, true }) {
        // Writes the key before each arrangement is constructed, because the arrangement's loop
        // state is expected to follow the value stored when it is made.
        preferences->setObjectForKey(QFNumber::createWithBool(cycle), QFSTR("NewArrangementCycleActive"));
        QFScopedRelease<TRArrangement> made(QFNew<TRArrangement>());
        EXPECT_EQ(made->getLoopState(), cycle);
    }
}

TEST_F(TRArrangementTest, AppendingTracksNamesThemByCountAndGivesThemMixerTracks)
{
    for (int32_t i = 0; i < 3; i++)
        arrangement->appendNewTrack();
    ASSERT_EQ(arrangement->getTrackCount(), 3);
    QFAudioMixer* mixer = arrangement->getExistingMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->getSuperobject(), arrangement);
    // Appending tracks creates the mixer, which belongs to the arrangement and has one aux.
    EXPECT_EQ(mixer->getAuxCount(), 1);
    for (int32_t i = 0; i < 3; i++) {
        TRTrack* track = arrangement->getTrackAtIndex(i);
        // Appended tracks are named by their count: the third is "Track 3".
        EXPECT_EQ(arrangementTestTrackName(arrangement, i), "Track " + std::to_string(i + 1));
        EXPECT_TRUE(track->getMelody()->isMelodyNameInitial());
        EXPECT_EQ(track->getArrangement(), arrangement);
        EXPECT_EQ(track->getProcessor()->getPlayParams(), arrangement->getPlayParams());
        EXPECT_TRUE(mixer->getTracks()->containsObjectIdenticalTo(track->getExistingMixerTrack()));
        EXPECT_EQ(track->getExistingMixerTrack()->getOutProcessor(), track->getProcessor());
        EXPECT_EQ(arrangement->getTrackForMixerTrack(track->getExistingMixerTrack()), track);
    }
    // An index past the last track, or a null mixer track, gives a null track.
    EXPECT_EQ(arrangement->getTrackAtIndex(3), nullptr);
    EXPECT_EQ(arrangement->getTrackForMixerTrack(nullptr), nullptr);
}

TEST_F(TRArrangementTest, InsertingMoreThanSixteenTracksAlertsOnceAndInsertsSixteen)
{
    std::vector<std::string> alerts;
    QFApplication::setAlertPanelHook(&arrangementTestCountAlert, &alerts);
    // An application is created only when none exists. Otherwise the pointer stays null and the
    // existing application is used.
    QFApplication* application = QFApplication::getApplication() ? nullptr : QFNew<QFApplication>();
    // Asks for 20 tracks. The count is capped at 16 and one alert says so.
    arrangement->insertNewTracks(3, nullptr, 20);
    QFRelease(application);
    QFApplication::setAlertPanelHook(nullptr, nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "16 Tracks will be inserted.");
    ASSERT_EQ(arrangement->getTrackCount(), 16);
    for (int32_t i = 0; i < 16; i++)
        EXPECT_EQ(arrangementTestTrackName(arrangement, i), "Track " + std::to_string(i + 1));
    // A count of 0 inserts nothing.
    arrangement->insertNewTracks(3, nullptr, 0);
    EXPECT_EQ(arrangement->getTrackCount(), 16);
}

TEST_F(TRArrangementTest, TracksInsertedBeforeATrackAreNamedNewTrack)
{
    arrangement->appendNewTrack();
    TRTrack* second = arrangement->appendNewTrack();
    // Tracks inserted before an existing track are named "New Track" with a running number, and
    // the earlier "Track 1" keeps its name.
    arrangement->insertNewTracks(1, second, 2);
    ASSERT_EQ(arrangement->getTrackCount(), 4);
    EXPECT_EQ(arrangementTestTrackName(arrangement, 0), "Track 1");
    EXPECT_EQ(arrangementTestTrackName(arrangement, 1), "New Track 1");
    EXPECT_EQ(arrangementTestTrackName(arrangement, 2), "New Track 2");
    EXPECT_EQ(arrangement->getTrackAtIndex(3), second);
    // The mixer plays the click first, then the tracks in their order.
    QFList* mixerTracks = arrangement->getExistingMixer()->getTracks();
    // Five entries: the time track's click mixer track, then one mixer track for each of the four
    // tracks.
    ASSERT_EQ(mixerTracks->getCount(), 5);
    EXPECT_EQ(mixerTracks->getObjectAtIndex(0), arrangement->getTimeTrack()->getClickMixerTrack());
    for (int32_t i = 0; i < 4; i++)
        EXPECT_EQ(mixerTracks->getObjectAtIndex(i + 1), arrangement->getTrackAtIndex(i)->getExistingMixerTrack());
}

TEST_F(TRArrangementTest, UndoingAnInsertionAndItsRemovalRestoresBacklinkAndParameterPointer)
{
    arrangement->appendNewTrack();
    arrangement->appendNewTrack();
    arrangement->getUndoManager()->closeFrame();
    QFScopedRelease<TRTrack> track(QFNew<TRTrack>());
    // Places a track made outside the arrangement between the two appended tracks. That links it
    // to the arrangement and to the arrangement's play parameters.
    arrangement->_insertTrackAtIndex(track.get(), 1);
    EXPECT_EQ(track->getArrangement(), arrangement);
    EXPECT_EQ(track->getProcessor()->getPlayParams(), arrangement->getPlayParams());

    // Undoing the insertion unlinks the track: its arrangement is null and its processor loses the
    // play-parameter pointer.
    undoArrangementStep(arrangement);
    EXPECT_EQ(arrangement->getTrackCount(), 2);
    EXPECT_EQ(track->getArrangement(), nullptr);
    EXPECT_EQ(track->getProcessor()->getPlayParams(), nullptr);

    arrangement->getUndoManager()->redo();
    ASSERT_EQ(arrangement->getTrackAtIndex(1), track.get());
    EXPECT_EQ(track->getArrangement(), arrangement);

    // Removing the track also clears the parameter pointer, and undoing the removal restores both
    // links at index 1.
    arrangement->_removeTrack(track.get());
    EXPECT_EQ(track->getProcessor()->getPlayParams(), nullptr);
    undoArrangementStep(arrangement);
    ASSERT_EQ(arrangement->getTrackAtIndex(1), track.get());
    EXPECT_EQ(track->getArrangement(), arrangement);
    EXPECT_EQ(track->getProcessor()->getPlayParams(), arrangement->getPlayParams());
}

TEST_F(TRArrangementTest, RemovingTracksKeepsOneAndClearsTheMarkedTrack)
{
    TRTrack* first = arrangement->appendNewTrack();
    arrangement->removeTrack(first);
    // Removing the only track is refused, so one track always remains.
    EXPECT_EQ(arrangement->getTrackCount(), 1) << "the last track stays";
    TRTrack* second = arrangement->appendNewTrack();
    arrangement->setMarkedTrack(second);
    ASSERT_EQ(arrangement->getMarkedTrack(), second);
    QFAudioMixerTrack* mixerTrack = second->getExistingMixerTrack();
    arrangement->removeTrack(second);
    EXPECT_EQ(arrangement->getTrackCount(), 1);
    // Removing the marked track clears the mark and takes its mixer track out of the mixer.
    EXPECT_EQ(arrangement->getMarkedTrack(), nullptr);
    EXPECT_FALSE(arrangement->getExistingMixer()->getTracks()->containsObjectIdenticalTo(mixerTrack));
}

TEST_F(TRArrangementTest, MovingATrackReordersTracksAndMixerAndUndoes)
{
    TRTrack* a = arrangement->appendNewTrack();
    TRTrack* b = arrangement->appendNewTrack();
    TRTrack* c = arrangement->appendNewTrack();
    arrangement->getUndoManager()->closeFrame();
    arrangement->moveTrackToIndex(c, 0);
    EXPECT_EQ(arrangement->getTrackAtIndex(0), c);
    // The mixer list shows the move at index 1, because index 0 holds the click track.
    EXPECT_EQ(arrangement->getExistingMixer()->getTracks()->getObjectAtIndex(1), c->getExistingMixerTrack());
    undoArrangementStep(arrangement);
    EXPECT_EQ(arrangement->getTrackAtIndex(0), a);
    EXPECT_EQ(arrangement->getTrackAtIndex(1), b);
    EXPECT_EQ(arrangement->getTrackAtIndex(2), c);
}

TEST_F(TRArrangementTest, APitchDragRecordsOneStepAndPortamentoOnePerCall)
{
    QFUndoManager* manager = arrangement->getUndoManager();
    manager->closeFrame();
    for (float pitch : { 1.1f, 1.2f, 1.3f })
        arrangement->_setArrPitch(pitch);
    // Three pitch changes in one frame merge into a single recorded invocation that holds the last
    // value of 1.3, and one undo returns the pitch to 1.
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 1);
    EXPECT_EQ(arrangement->getPlayParams()->getPitchFactor(), 1.3f);
    undoArrangementStep(arrangement);
    EXPECT_EQ(arrangement->getPitch(), 1.0f);

    for (float seconds : { 0.1f, 0.2f })
        arrangement->_setArrPortamentoTime(seconds);
    // Portamento changes are not merged: two calls record two invocations, and undoing the frame
    // returns the value to 0.03.
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 2);
    undoArrangementStep(arrangement);
    EXPECT_EQ(arrangement->getPortamentoTime(), 0.03f);
}

TEST_F(TRArrangementTest, OffsetsCountAsActiveBeyondAHundredthOfAPerCent)
{
    struct Case {
        double tempo;
        bool active;
    };
    // An offset counts as active when it is more than 0.0001 away from 1: 1.00005 is 0.00005 away
    // and inactive, while 0.9998 is 0.0002 away and active.
    for (const Case& c : { Case { 1.0, false }, Case { 1.00005, false }, Case { 0.9998, true }, Case { 1.001, true }, Case { 2.0, true } }) {
        arrangement->_setArrPlayTempo(c.tempo);
        arrangement->_setArrPitch(static_cast<float>(c.tempo));
        arrangement->_setArrFormant(static_cast<float>(c.tempo));
        EXPECT_EQ(arrangement->isTempoOffsetActive(), c.active) << c.tempo;
        EXPECT_EQ(arrangement->isPitchOffsetActive(), c.active) << c.tempo;
        EXPECT_EQ(arrangement->isFormantOffsetActive(), c.active) << c.tempo;
    }
}

} // namespace FENNIC_TEST_UNIT
