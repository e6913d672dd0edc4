// The track's play chain: its order, its undo steps, which structures the mixer state lets play,
// detaching, and a reader walking it while the user-interface thread edits it.
#include "Common/Model/Arrangement/TRTrack.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "TRArrangementTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Each test starts from an arrangement with an undo manager, the track from appendNewTrack, the
// track `other`, and a melody whose segments a, b and c start at 0, 2 and 4 seconds and last one
// second each.
class TRTrackPlayChainTest : public testing::Test {
protected:
    void SetUp() override
    {
        arrangement = makeArrangementWithUndo();
        track = arrangement->appendNewTrack();
        melody = makeMelodyWithSegments({ 0.0, 2.0, 4.0 });
        a = segmentOf(melody, 0);
        b = segmentOf(melody, 1);
        c = segmentOf(melody, 2);
        // The tests go on using `other` after this holder drops its reference at the end of SetUp,
        // so they rely on the reference the arrangement takes in _addTrack.
        QFScopedRelease<TRTrack> held(QFNew<TRTrack>());
        other = held.get();
        arrangement->_addTrack(other);
        // Closing the frame ends the set-up edits' undo frame, so the undo steps a test takes
        // start in a frame of their own.
        arrangement->getUndoManager()->closeFrame();
    }
    void TearDown() override
    {
        // The arrangement is detached before it is released; a test that has already detached is
        // covered too, since a second detach leaves the chains empty.
        arrangement->detachPlayData();
        QFRelease(arrangement);
    }
    /** A track of the arrangement holding the segments' melody, with an empty chain. */
    TRTrack* chainTrack()
    {
        QFScopedRelease<TRTrack> made(QFNew<TRTrack>());
        arrangement->_addTrack(made.get());
        made->_setMelody(melody);
        // Closing the frame here keeps the added track out of the undo step that a test later
        // closes and undoes.
        arrangement->getUndoManager()->closeFrame();
        return made.get();
    }
    // Maps segments to their play structures in the given order, for comparison with chainOf,
    // which lists the chain from its head.
    std::vector<TRPlaySegStruct*> structures(std::initializer_list<TRWaveSegment*> segments)
    {
        std::vector<TRPlaySegStruct*> list;
        for (TRWaveSegment* segment : segments)
            list.push_back(segment->getPlaySegStruct());
        return list;
    }

    TRArrangement* arrangement = nullptr;
    TRTrack* track = nullptr;
    TRTrack* other = nullptr;
    TRTestMelody* melody = nullptr;
    TRWaveSegment* a = nullptr;
    TRWaveSegment* b = nullptr;
    TRWaveSegment* c = nullptr;
};

} // namespace

TEST_F(TRTrackPlayChainTest, NewStructuresGoDirectlyAfterTheHead)
{
    // An empty chain takes a as its head; b then goes after a, and c also goes after a, ahead of
    // b, which gives a, c, b. Adding b again keeps that order, so a linked structure is not added
    // a second time.
    TRTrack* t = chainTrack();
    for (TRWaveSegment* segment : { a, b, c })
        t->_addWaveSegmentToPlayChain(segment);
    EXPECT_EQ(chainOf(t), structures({ a, c, b }));
    EXPECT_EQ(t->getProcessor()->getPlayChainHead(), a->getPlaySegStruct());
    t->_addWaveSegmentToPlayChain(b);
    EXPECT_EQ(chainOf(t), structures({ a, c, b })) << "a structure is in the chain once";
}

TEST_F(TRTrackPlayChainTest, RemovingTheHeadMakesItsSuccessorTheHead)
{
    TRTrack* t = chainTrack();
    for (TRWaveSegment* segment : { a, b, c })
        t->_addWaveSegmentToPlayChain(segment);
    // Removing the head a leaves c, b with c as the head. a's own link still points at c, so a
    // reader standing on a at the time of removal can still walk on to the rest of the chain.
    t->_removeWaveSegmentFromPlayChain(a);
    EXPECT_EQ(chainOf(t), structures({ c, b }));
    EXPECT_EQ(t->getProcessor()->getPlayChainHead(), c->getPlaySegStruct());
    EXPECT_EQ(a->getPlaySegStruct()->next.load(), c->getPlaySegStruct()) << "a removed structure keeps its link";
    t->_removeWaveSegmentFromPlayChain(b);
    EXPECT_EQ(chainOf(t), structures({ c }));
}

TEST_F(TRTrackPlayChainTest, RemovingAStructureNotInTheChainReportsNoChange)
{
    TRTrack* t = chainTrack();
    t->_addWaveSegmentToPlayChain(a);
    QFScopedRelease<TRKindRecorder> recorder(QFNew<TRKindRecorder>());
    t->addObserver(recorder.get());
    // b was never added, so removing it sends no notification; removing a, which is linked, sends
    // exactly one playChainDidChangeKind.
    t->_removeWaveSegmentFromPlayChain(b);
    EXPECT_TRUE(recorder->names.empty());
    t->_removeWaveSegmentFromPlayChain(a);
    EXPECT_EQ(recorder->names, std::vector<std::string> { "playChainDidChangeKind" });
    t->removeObserver(recorder.get());
}

TEST_F(TRTrackPlayChainTest, UndoingAnAdditionRemovesAndUndoingARemovalAddsAfterTheHead)
{
    TRTrack* t = chainTrack();
    for (TRWaveSegment* segment : { a, b, c })
        t->_addWaveSegmentToPlayChain(segment);
    // Traced: the chain is a, c, b; removing b and undoing puts b back after the head a, which
    // gives a, b, c. Then a is removed, leaving b, c; a is added again after the head b, and
    // undoing that removes it, back to b, c.
    arrangement->getUndoManager()->closeFrame();
    t->_removeWaveSegmentFromPlayChain(b);
    undoArrangementStep(arrangement);
    EXPECT_EQ(chainOf(t), structures({ a, b, c })) << "back after the head, not at its old place";
    t->_removeWaveSegmentFromPlayChain(a);
    arrangement->getUndoManager()->closeFrame();
    t->_addWaveSegmentToPlayChain(a);
    undoArrangementStep(arrangement);
    EXPECT_EQ(chainOf(t), structures({ b, c }));
}

TEST_F(TRTrackPlayChainTest, TheMixerStateDecidesWhichStructuresPlay)
{
    TRTrack* t = chainTrack();
    t->addAllWaveSegmentsToPlayChain();
    arrangement->createMixer();
    arrangement->getExistingMixer()->addTrack(t->getMixerTrack());
    arrangement->getExistingMixer()->addTrack(other->getMixerTrack());
    // Every structure spans 0 to 1 second and the time stamp is 0.5, so timing alone would let all
    // three play and only the mixer flags decide.
    for (TRPlaySegStruct* s : chainOf(t)) {
        s->startTime = 0.0;
        s->endTime = 1.0;
    }
    QFAudioTimeStamp* now = QFAudioTimeStamp::createWithSongTime(0.5);
    // True when every structure's active flag equals the wanted value; after
    // addAllWaveSegmentsToPlayChain the chain holds all three structures.
    auto allActive = [&](bool active) {
        for (TRPlaySegStruct* s : chainOf(t)) {
            if (s->active.load() != active)
                return false;
        }
        return true;
    };
    struct Case {
        const char* name;
        bool muted;
        bool excluded;
        bool otherSolo;
        bool recording;
        bool plays;
    };
    const Case cases[] {
        { "open", false, false, false, false, true },
        { "muted", true, false, false, false, false },
        { "muted while recording", true, false, false, true, true },
        { "excluded", false, true, false, false, false },
        { "another track solo", false, false, true, false, false },
        { "another solo while recording", false, false, true, true, true },
    };
    QFAudioMixerTrack* mixerTrack = t->getMixerTrack();
    QFAudioMixerTrack* otherMixerTrack = other->getMixerTrack();
    // Each case sets all four flags, so nothing carries over from the case before. In these cases,
    // recording makes the track play despite a mute or another track's solo, while exclusion alone
    // stops it.
    for (const Case& c : cases) {
        mixerTrack->setIsMuted(c.muted);
        mixerTrack->setIsExcluded(c.excluded);
        otherMixerTrack->setIsSolo(c.otherSolo);
        mixerTrack->setIsRecording(c.recording);
        arrangement->updatePlaySegmentsForTime(now);
        EXPECT_TRUE(allActive(c.plays)) << c.name;
    }
    // Solo is cleared first, so the last check turns only on the missing time stamp.
    otherMixerTrack->setIsSolo(false);
    arrangement->updatePlaySegmentsForTime(nullptr);
    EXPECT_TRUE(allActive(false)) << "no time stamp stops every structure";
}

TEST_F(TRTrackPlayChainTest, DetachingEmptiesTheChainsAndDropsTheUndoManagerOnce)
{
    TRTrack* t = chainTrack();
    t->addAllWaveSegmentsToPlayChain();
    ASSERT_EQ(chainOf(t).size(), 3u);
    arrangement->detachPlayData();
    EXPECT_TRUE(chainOf(t).empty());
    EXPECT_EQ(t->getProcessor()->getPlayChainHead(), nullptr);
    EXPECT_EQ(arrangement->getUndoManager(), nullptr);
    // The three tracks are the one from appendNewTrack, `other`, and the one chainTrack added.
    EXPECT_EQ(arrangement->getTrackCount(), 3) << "the model stays";
    // A second detach runs on chains and an undo manager that are already gone and still leaves
    // the chains empty.
    arrangement->detachPlayData();
    EXPECT_TRUE(chainOf(t).empty());
}

TEST_F(TRTrackPlayChainTest, AReaderWalksACompleteChainWhileItIsEdited)
{
    TRTrack* t = chainTrack();
    TRTirandelProcessor* processor = t->getProcessor();
    const std::vector<TRPlaySegStruct*> members = structures({ a, b, c });
    std::atomic<bool> stop { false };
    std::atomic<int64_t> walks { 0 };
    std::atomic<int64_t> strays { 0 };
    std::atomic<int64_t> endless { 0 };
    // The reader walks the processor's chain as a playing thread would. A structure other than a,
    // b or c counts as a stray, and a walk of more than 1000 steps counts as endless, which a loop
    // in the links would cause. The reader also reads the play parameters while the pitch changes.
    std::thread reader([&] {
        while (!stop.load(std::memory_order_acquire)) {
            int32_t steps = 0;
            for (TRPlaySegStruct* s = processor->getPlayChainHead(); s; s = s->next.load(std::memory_order_acquire)) {
                if (std::find(members.begin(), members.end(), s) == members.end())
                    strays++;
                if (++steps > 1000) {
                    endless++;
                    break;
                }
            }
            if (const TRArrangementPlayParams* params = processor->getPlayParams())
                (void)params->getPitchFactor();
            walks++;
        }
    });
    // The edits race a reader that is already walking, however late a loaded machine starts it.
    while (walks.load() == 0)
        std::this_thread::yield();
    // Rounds cycle through a, b and c while alternating add and remove: add a, remove b, add c,
    // remove a, add b, remove c, then again. Adding a linked structure or removing an unlinked one
    // leaves the chain as it is. Each round also changes the pitch and closes an undo frame.
    for (int32_t round = 0; round < 2000; round++) {
        TRWaveSegment* segment = round % 3 == 0 ? a : round % 3 == 1 ? b : c;
        if (round % 2 == 0)
            t->_addWaveSegmentToPlayChain(segment);
        else
            t->_removeWaveSegmentFromPlayChain(segment);
        arrangement->_setArrPitch(1.0f + static_cast<float>(round % 7) * 0.1f);
        arrangement->getUndoManager()->closeFrame();
    }
    // The release store pairs with the reader's acquire load, and join makes the counters final
    // before they are checked.
    stop.store(true, std::memory_order_release);
    reader.join();
    EXPECT_GT(walks.load(), 0);
    EXPECT_EQ(strays.load(), 0);
    EXPECT_EQ(endless.load(), 0);
}

} // namespace FENNIC_TEST_UNIT
