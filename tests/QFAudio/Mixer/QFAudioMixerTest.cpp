// The mixer's tracks and auxes with their undo steps and order, and its archive with its slots.
#include "QFAudio/Mixer/QFAudioMixer.h"

#include "QFAudio/Mixer/QFAudioMixerAux.h"
#include "QFAudio/Mixer/QFAudioMixerInsert.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFClassDescription.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

/** A mixer that owns an undo manager, as the arrangement above it does. */
class QFMixerTestMixer : public QFAudioMixer {
public:
    // Registers this subclass under its own name with QFAudioMixer as superclass, so the test
    // mixer has a class description of its own.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFMixerTestMixer", "QFAudioMixer", &QFMakeBare<QFMixerTestMixer> };
        static QFClassSlot slot;
        return slot.describe<QFAudioMixer>(kRecord, this);
    }
    void initObject() override
    {
        // The base is initialised first, then the manager is made; the mixer owns it until
        // releaseObjects.
        QFAudioMixer::initObject();
        manager = QFNew<QFUndoManager>();
    }
    void releaseObjects() override
    {
        // The manager is released before the base class releases the rest.
        QFRelease(manager);
        QFAudioMixer::releaseObjects();
    }
    // Handing out the owned manager is what lets the mixer's track and aux changes be recorded
    // here and undone by the tests.
    QFUndoManager* getUndoManager() override { return manager; }
    void undo()
    {
        // Closing the open frame first makes every step since the last close into one frame, which
        // undo then reverts together.
        manager->closeFrame();
        manager->undo();
    }

    QFUndoManager* manager = nullptr;
};

class QFAudioMixerTest : public testing::Test {
protected:
    void SetUp() override
    {
        mixer = QFNew<QFMixerTestMixer>();
        for (QFAudioMixerTrack*& track : tracks) {
            QFScopedRelease<QFAudioMixerTrack> made(QFNew<QFAudioMixerTrack>());
            track = made.get();
            // The scoped reference is dropped at the end of each pass, leaving the mixer to keep
            // the track; tracks[] only borrows the pointers.
            mixer->addTrack(track);
        }
        // The three additions are closed into a frame of their own, so a test's undo reverts only
        // what the test did.
        mixer->manager->closeFrame();
    }
    void TearDown() override
    {
        // The recorded steps are dropped before the mixer and its manager are released.
        mixer->manager->removeAllActions();
        QFRelease(mixer);
    }
    QFList* order(std::initializer_list<QFAudioMixerTrack*> list)
    {
        QFList* made = QFList::createWithObjects();
        for (QFAudioMixerTrack* track : list)
            made->addObject(track);
        return made;
    }
    bool orderIs(std::initializer_list<QFAudioMixerTrack*> list)
    {
        // Compares the mixer's track list with the expected order by calling isEqual on the two
        // lists.
        return mixer->getTracks()->isEqual(order(list));
    }

    QFMixerTestMixer* mixer = nullptr;
    QFAudioMixerTrack* tracks[3] {};
};

} // namespace

TEST_F(QFAudioMixerTest, TracksJoinAndLeaveUndoably)
{
    QFAudioMixerTrack* middle = tracks[1];
    EXPECT_EQ(middle->getMixer(), mixer);
    // Removing the middle track leaves two and clears the track's back-link to the mixer.
    mixer->removeTrack(middle);
    EXPECT_EQ(mixer->getTrackCount(), 2);
    EXPECT_EQ(middle->getMixer(), nullptr);
    mixer->undo();
    // Undo puts the track back at index 1, its old place, not at the end.
    EXPECT_TRUE(orderIs({ tracks[0], tracks[1], tracks[2] }));
    EXPECT_EQ(middle->getMixer(), mixer);
}

TEST_F(QFAudioMixerTest, LeadingTracksGoFirstAndTheOthersKeepTheirOrder)
{
    mixer->setLeadingTracks(order({ tracks[2] }));
    // Only tracks[2] leads; tracks[0] and tracks[1] follow in the order they had.
    EXPECT_TRUE(orderIs({ tracks[2], tracks[0], tracks[1] }));
    mixer->undo();
    EXPECT_TRUE(orderIs({ tracks[0], tracks[1], tracks[2] }));
    QFScopedRelease<QFAudioMixerTrack> stranger(QFNew<QFAudioMixerTrack>());
    // The stranger belongs to no mixer, so only tracks[1] is moved to the front, giving tracks[1],
    // tracks[0], tracks[2].
    mixer->setLeadingTracks(order({ stranger.get(), tracks[1] }));
    EXPECT_TRUE(orderIs({ tracks[1], tracks[0], tracks[2] })) << "a track of no mixer is skipped";
}

TEST_F(QFAudioMixerTest, AuxesGiveEveryTrackASendAndTypesAndSoloAreFound)
{
    QFScopedRelease<QFAudioMixerAux> aux(QFNew<QFAudioMixerAux>());
    mixer->addAux(aux.get());
    EXPECT_EQ(aux->getMixer(), mixer);
    // A new aux starts at a gain of 0.5.
    EXPECT_EQ(aux->getGain(), 0.5f);
    for (QFAudioMixerTrack* track : tracks)
        EXPECT_EQ(track->getAuxSends()->getCount(), 1);
    // One undo removes the aux and every send it added to the three tracks.
    mixer->undo();
    EXPECT_EQ(mixer->getAuxCount(), 0);
    for (QFAudioMixerTrack* track : tracks)
        EXPECT_EQ(track->getAuxSends()->getCount(), 0);

    // Only tracks[1] gets the instrument type, so the search below must find exactly it.
    tracks[1]->setType(QFAudioMixerTrack::kInstrumentTrack);
    QFList* instruments = mixer->getTracksOfType(QFAudioMixerTrack::kInstrumentTrack);
    ASSERT_EQ(instruments->getCount(), 1);
    EXPECT_EQ(instruments->getObjectAtIndex(0), tracks[1]);
    EXPECT_FALSE(mixer->hasSoloTrack());
    tracks[2]->setIsSolo(true);
    EXPECT_TRUE(mixer->hasSoloTrack());
}

TEST_F(QFAudioMixerTest, APunchRangeNeedsOneStampOrTwoApart)
{
    EXPECT_FALSE(mixer->hasPunchRange());
    mixer->setPunchInTimeStamp(QFAudioTimeStamp::createWithSongTime(1.0));
    EXPECT_TRUE(mixer->hasPunchRange());
    // 1.05 is only 0.05 after the punch-in, which counts as no range; 2.0, a second after, does
    // count. The limit between the two is not pinned here.
    mixer->setPunchOutTimeStamp(QFAudioTimeStamp::createWithSongTime(1.05));
    EXPECT_FALSE(mixer->hasPunchRange());
    mixer->setPunchOutTimeStamp(QFAudioTimeStamp::createWithSongTime(2.0));
    EXPECT_TRUE(mixer->hasPunchRange());
}

TEST_F(QFAudioMixerTest, AnArchivedMixerKeepsItsTracksAuxesAndSlots)
{
    // A plain mixer, not the fixture's, is archived.
    QFScopedRelease<QFAudioMixer> plain(QFNew<QFAudioMixer>());
    QFScopedRelease<QFAudioMixerTrack> track(QFNew<QFAudioMixerTrack>());
    plain->addTrack(track.get());
    QFScopedRelease<QFAudioMixerInsert> insert(QFNew<QFAudioMixerInsert>());
    insert->setIsBypassing(true);
    track->getInserts()->addObject(insert.get());
    QFScopedRelease<QFAudioMixerEqualizer> equalizer(QFNew<QFAudioMixerEqualizer>());
    track->getEqualizers()->addObject(equalizer.get());
    QFScopedRelease<QFAudioMixerAux> aux(QFNew<QFAudioMixerAux>());
    aux->setGainFloatValue(0.25f);
    plain->addAux(aux.get());
    // The copy must rebuild what the archive does not hold as plain values: each track's and aux's
    // back-link to the new mixer, and the track's one aux send.
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(plain.get());
    QFUnarchiver* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    auto* copy = dynamic_cast<QFAudioMixer*>(unarchiver->getRootObjectForData(data));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getTrackCount(), 1);
    auto* copiedTrack = static_cast<QFAudioMixerTrack*>(copy->getTracks()->getObjectAtIndex(0));
    EXPECT_EQ(copiedTrack->getMixer(), copy);
    ASSERT_EQ(copiedTrack->getInserts()->getCount(), 1);
    EXPECT_TRUE(static_cast<QFAudioMixerInsert*>(copiedTrack->getInserts()->getObjectAtIndex(0))->isBypassing());
    EXPECT_NE(dynamic_cast<QFAudioMixerEqualizer*>(copiedTrack->getEqualizers()->getObjectAtIndex(0)), nullptr);
    ASSERT_EQ(copy->getAuxCount(), 1);
    EXPECT_EQ(copy->getAuxAtIndex(0)->getGain(), 0.25f);
    EXPECT_EQ(copy->getAuxAtIndex(0)->getMixer(), copy);
    EXPECT_EQ(copiedTrack->getAuxSends()->getCount(), 1);
}

TEST_F(QFAudioMixerTest, AMixerListingATrackTwiceIsRefused)
{
    QFScopedRelease<QFAudioMixer> plain(QFNew<QFAudioMixer>());
    QFScopedRelease<QFAudioMixerTrack> track(QFNew<QFAudioMixerTrack>());
    // The track is added properly once, then appended a second time straight into the list, so the
    // archive lists it twice.
    plain->addTrack(track.get());
    plain->getTracks()->addObject(track.get());
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(plain.get());
    // The second entry is taken out again after archiving, so the plain mixer is released with the
    // track listed only once.
    plain->getTracks()->removeLastObject();
    QFUnarchiver* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    // Decoding the doubled list yields no root, and the unarchiver keeps an error.
    EXPECT_EQ(unarchiver->getRootObjectForData(data), nullptr);
    EXPECT_NE(unarchiver->getError(), nullptr);
}

} // namespace FENNIC_TEST_UNIT
