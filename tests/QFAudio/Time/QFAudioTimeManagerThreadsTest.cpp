/*
 * Tests the time manager across threads: a play range change made while a block is in flight,
 * range and environment changes racing a running block loop, a change made on the block's own
 * thread, the nested renderer bracket that waitForBlockEnd waits on, and that the block path
 * allocates nothing. Threads coordinate through atomic flags that waitFor spins on. Where a test
 * must show that something has not happened, it sleeps briefly and then checks.
 */
#include "QFAudio/Time/QFAudioTimeManager.h"

#include "QFAudio/MIDI/QFMidiConnection.h"
#include "QFAudio/MIDI/QFMidiSender.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "QFAllocationCounter.h"
#include "QFTimeManagerTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Spins and yields until another thread sets the flag; it serves as a one-shot gate between test
// threads.
void waitFor(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

class QFAudioTimeManagerThreadsTest : public QFTimeManagerTest {
};

// A change from another thread publishes at once but lets the former range go only after the
// block in flight: that block reads the range it began with to its end.
TEST_F(QFAudioTimeManagerThreadsTest, AChangeWaitsForTheBlockInFlightWhichKeepsItsRange)
{
    // Both stamps get an extra retain, so their counts can still be read after the manager lets
    // go.
    QFAudioTimeStamp* oldStart = QFRetain(stampAt(1.0));
    QFAudioTimeStamp* newStart = QFRetain(stampAt(2.0));
    manager->setPlayRange(oldStart, nullptr);
    const int32_t held = oldStart->getRetainCount();

    // inBlock tells the main thread the block has begun, endBlock lets the audio thread finish it,
    // and changing marks that the editor has started.
    std::atomic<bool> inBlock { false }, changing { false }, endBlock { false };
    QFAudioTimeStamp* seenLate = nullptr;
    std::thread audio([&] {
        manager->setCurrentTimeStamp(nullptr);
        manager->beginBlock(64);
        inBlock.store(true);
        waitFor(endBlock);
        // Read inside the block after the editor has already swapped in newStart.
        seenLate = manager->getPlayRangeStart();
        manager->endBlock();
    });
    waitFor(inBlock);

    std::atomic<bool> changed { false };
    std::thread editor([&] {
        changing.store(true);
        manager->setPlayRange(newStart, nullptr);
        changed.store(true);
    });
    waitFor(changing);
    // An unfinished call can only be shown by waiting: 30 ms gives setPlayRange ample time to
    // return if it were not waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(changed.load()) << "the change waits for the block";
    EXPECT_EQ(manager->getPlayRangeStart(), newStart) << "other threads see the new range at once";
    EXPECT_EQ(oldStart->getRetainCount(), held) << "the block's range is still held";
    endBlock.store(true);
    audio.join();
    editor.join();

    EXPECT_EQ(seenLate, oldStart) << "the block read the range it began with";
    EXPECT_EQ(oldStart->getRetainCount(), held - 1) << "let go once the block ended";
    oldStart->release();
    newStart->release();
}

// Run under ThreadSanitizer as well: a thread changing the play range and the environment
// while blocks run never lets a block see the start of one range with the end of another,
// a range change in the middle of the block, or a stamp that was let go.
TEST_F(QFAudioTimeManagerThreadsTest, BlocksNeverSeeATornOrFreedRangeWhileAnotherThreadChangesIt)
{
    constexpr double kLength = 10.0;
    manager->setPlayRange(stampAt(0.0), stampAt(kLength));
    manager->setPlaying(true); // endBlock reads the range end too
    QFAudioTimeEnvironment* environments[2] = { QFNew<QFAudioTimeEnvironment>(), QFNew<QFAudioTimeEnvironment>() };
    environments[0]->setTempo(90.0);
    environments[1]->setTempo(150.0);

    std::atomic<bool> done { false };
    std::atomic<int32_t> blocks { 0 }, torn { 0 };
    // Blocks keep running until the editor is done and at least 100 blocks have run, so checks
    // happen even if the editor finishes quickly.
    std::thread audio([&] {
        QFAudioTimeStamp* stamp = QFNew<QFAudioTimeStamp>();
        stamp->setSongTime(5.0);
        while (!done.load() || blocks.load() < 100) {
            manager->setCurrentTimeStamp(stamp);
            manager->beginBlock(64);
            QFAudioTimeStamp* start = manager->getPlayRangeStart();
            QFAudioTimeStamp* end = manager->getPlayRangeEnd();
            QFAudioTimeEnvironment* environment = manager->getTimeEnvironment();
            // Until the first environment is set, at the eighth change, there is none, and the
            // tempo is taken as 90 so that the check passes.
            const double tempo = environment ? environment->getTempo() : 90.0;
            // Within a block the start and end must come from the same change, exactly 10 seconds
            // apart, and the tempo must be one of the two that were set.
            if (!start || !end || end->getSongTime() - start->getSongTime() != kLength || (tempo != 90.0 && tempo != 150.0))
                torn.fetch_add(1);
            // Yielding gives the editor a chance to change things mid-block; afterwards the same
            // three pointers must still be returned.
            std::this_thread::yield();
            if (manager->getPlayRangeStart() != start || manager->getPlayRangeEnd() != end || manager->getTimeEnvironment() != environment)
                torn.fetch_add(1);
            manager->endBlock();
            blocks.fetch_add(1);
        }
        stamp->release();
    });
    for (int32_t i = 1; i <= 1500; i++) {
        // Drains each iteration's stamps, so old ranges are released while blocks are still
        // running.
        QFAutoreleasePoolScope pool;
        const double start = i;
        // Iteration i installs the range from i to i + 10. Every eighth iteration also switches
        // the environment: i = 8 picks tempo 150, i = 16 picks 90, and so on in turn.
        manager->changePlayRange(stampAt(start), stampAt(start + kLength));
        if (i % 8 == 0)
            manager->setTimeEnvironment(environments[(i / 8) % 2]);
    }
    done.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(manager->getPlayRangeStart()->getSongTime(), 1500.0);
    manager->setTimeEnvironment(nullptr);
    environments[0]->release();
    environments[1]->release();
}

TEST_F(QFAudioTimeManagerThreadsTest, AChangeOnTheBlocksOwnThreadSeesItselfWithoutWaiting)
{
    QFAudioTimeStamp* first = QFRetain(stampAt(1.0));
    manager->setPlayRange(first, nullptr);
    const int32_t held = first->getRetainCount();
    // Opens a block on this same thread.
    manager->setCurrentTimeStamp(nullptr);
    manager->beginBlock(64);
    QFAudioTimeStamp* second = stampAt(2.0);
    manager->setPlayRange(second, nullptr); // waiting for its own block would never end
    EXPECT_EQ(manager->getPlayRangeStart(), second);
    // Returns at once, because the block belongs to the calling thread.
    manager->waitForBlockEnd();
    manager->endBlock();
    EXPECT_EQ(first->getRetainCount(), held) << "kept: the block might still have held it";
    manager->setPlayRange(nullptr, nullptr);
    EXPECT_EQ(first->getRetainCount(), held - 1) << "let go by the next change that could wait";
    first->release();
}

// A private manager has no device block: the renderers' bracket is what a stop waits for. The
// bracket nests (a voice's renderer inside an instrument's), only the outermost close ends it,
// and the renderer's own thread never waits for itself.
TEST_F(QFAudioTimeManagerThreadsTest, WaitingForTheBlockEndWaitsForTheOutermostRenderersBracket)
{
    // The audio thread opens two nested brackets and checks that waiting on its own thread
    // returns. It then closes the inner and outer brackets only as the main thread allows each
    // one.
    std::atomic<bool> opened { false }, innerClosed { false }, close { false }, closeInner { false };
    std::atomic<bool> waitedOnOwnThread { false };
    std::thread audio([&] {
        manager->beginRendering();
        manager->beginRendering();
        manager->waitForBlockEnd();
        waitedOnOwnThread.store(true);
        opened.store(true);
        waitFor(closeInner);
        manager->endRendering();
        innerClosed.store(true);
        waitFor(close);
        manager->endRendering();
    });
    waitFor(opened);
    EXPECT_TRUE(waitedOnOwnThread.load());
    EXPECT_TRUE(manager->isRendering());
    std::atomic<bool> waited { false };
    std::thread editor([&] {
        manager->waitForBlockEnd();
        waited.store(true);
    });
    closeInner.store(true);
    waitFor(innerClosed);
    // After the inner close the editor must still be waiting; the sleep gives it time to finish if
    // it were not.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(waited.load()) << "the outer bracket is still open";
    close.store(true);
    editor.join();
    audio.join();
    EXPECT_TRUE(waited.load());
    EXPECT_FALSE(manager->isRendering());
}

TEST_F(QFAudioTimeManagerThreadsTest, TheBlockPathAllocatesNothing)
{
    // The fixture's delegate records events; this one overrides nothing, so any allocation counted
    // comes from the manager's own block path.
    class QuietDelegate final : public QFAudioTimeManagerDelegate {
    } quiet;
    manager->setDelegate(&quiet);
    useDevice();
    QFMidiSender* sender = QFAutorelease(QFNew<QFMidiSender>());
    // A connected sender puts the sender path on the block route as well.
    QFMidiConnection::connect(sender, QFAutorelease(QFNew<QFMidiComponent>()));
    manager->setPlayRange(stampAt(0.0), stampAt(100.0));
    manager->startPlaying(QFAudioTimePlayAsynchronous);
    // Created before counting starts; the loop only updates its song time.
    QFAudioTimeStamp* stamp = stampAt(0.0, 10.0, 0.0);
    {
        QFAllocationCounter counter;
        for (int32_t i = 0; i < 16; i++) {
            // Song times from 0 to 0.15 stay well inside the range end of 100, so no end handling
            // is triggered.
            stamp->setSongTime(i * 0.01);
            runBlock(stamp);
        }
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
        EXPECT_EQ(counter.getFrees(), 0);
    }
    manager->stopPlaying();
    sender->removeAllConnections();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
