/*
 * Tests QFSoundFileCache directly and through QFSoundFile and QFSoundFileClient. The tests cover
 * which blocks a request asks for, how a block lays out its channels, what a read does on a miss,
 * and how clients share one cache. They also check how margins in seconds widen requests, that
 * cached reads allocate nothing and do not wait for a stuck fill, and which thread's timer fills
 * the cache. Test files are ramps written by writeTestSoundFile, so testSampleValue gives every
 * expected sample and isRamp can check any copied run. QFTestSoundFileCache exposes one channel of
 * a pinned block.
 */
#include "Platform/Threads/QFPlatformServiceThread.h"
#include "QFAllocationCounter.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileCache.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFTestSoundFormat.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The comments in these cases give 16384 frames per block: 100000 / 16384 is 6, and 40000 − 32768
// is the tail of block 2.
constexpr int32_t kBlock = QFSoundFileCache::kFramesPerBlock;

QFFilePath* pathOf(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

// Reads a block as the cache holds it, frames past the end of the file included.
class QFTestSoundFileCache : public QFSoundFileCache {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTestSoundFileCache", "QFSoundFileCache", &QFMakeBare<QFTestSoundFileCache> };
        static QFClassSlot slot;
        return slot.describe<QFSoundFileCache>(kRecord, this);
    }
    // Returns empty when the block is not held. Channel c fills floats c × kBlock up to (c + 1) ×
    // kBlock of the block, and the slot is unpinned only after the copy.
    std::vector<float> channelOfBlock(int32_t block, int32_t channel)
    {
        int32_t slot;
        const auto* floats = reinterpret_cast<const float*>(pinBlock(block, &slot));
        if (!floats)
            return {};
        std::vector<float> samples(floats + channel * kBlock, floats + (channel + 1) * kBlock);
        unpinBlock(slot);
        return samples;
    }
};

class QFSoundFileCacheTest : public testing::Test {
protected:
    // Resets a static setting, because one test turns synchronous filling on and it would
    // otherwise carry into later tests.
    void TearDown() override { QFSoundFile::setFillsCacheSynchronously(false); }

    QFSoundFile* openRamp(int32_t frames, int32_t channels)
    {
        // Frames and channels are part of the name, so ramps of different sizes get separate files
        // in the scratch folder.
        const std::string path = folder / ("ramp" + std::to_string(frames) + "x" + std::to_string(channels) + ".wav");
        writeTestSoundFile(path, channels, 44100, testRamp(frames, channels));
        QFSoundFile* file = QFSoundFile::createForReading(pathOf(path));
        EXPECT_NE(file, nullptr);
        return file;
    }

    // Compares each sample with testSampleValue exactly, so any stale or shifted block fails the
    // check.
    static bool isRamp(const float* samples, int32_t channel, int32_t start, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i) {
            if (samples[i] != testSampleValue(start + i, channel))
                return false;
        }
        return true;
    }

    QFTestSoundFormats formats;
    QFScratchFolder folder;
};

TEST_F(QFSoundFileCacheTest, ARequestAsksForTheBlocksUpToThatOfTheFirstFrameAfterTheRange)
{
    QFSoundFile* file = openRamp(100000, 1);
    QFSoundFileCache* cache = QFAutorelease(QFNew<QFSoundFileCache>());
    cache->setSoundFile(file);
    EXPECT_EQ(cache->getBlockSize(), kBlock * 4);
    // The file has 100000 / 16384 = 6 whole blocks; adding 2 gives 8 slots.
    EXPECT_EQ(cache->getMaximumSlots(), 100000 / kBlock + 2);
    QFFileCacheRequester* requester = cache->addRequester();
    struct Case {
        int32_t start;
        int32_t count;
        bool accepted;
        int32_t first;
        int32_t last;
    };
    // The last block is that of the frame just past the range. Start 16384 with count 16384 ends
    // before 32768, giving blocks 1 to 2, and start 16383 with count 1 gives blocks 0 to 1. A
    // range past the end is cut at 100000, giving block 6. A zero count at 99999 asks for that
    // frame's block alone.
    const Case cases[] {
        { 16384, 16384, true, 1, 2 },
        { 0, 100, true, 0, 0 },
        { 16383, 1, true, 0, 1 },
        { 90000, 50000, true, 5, 6 }, // cut at the end of the file: 100000 / 16384 is 6
        { 100000, 10, false, 5, 6 },  // at the end: refused, the range before stays
        { 99999, 0, true, 6, 6 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cache->request(requester, 0, c.start, c.count), c.accepted) << c.start;
        EXPECT_EQ(requester->getFirstBlock(), c.first) << c.start;
        EXPECT_EQ(requester->getLastBlock(), c.last) << c.start;
    }
    // cancel resets both bounds to -1.
    cache->cancel(requester);
    EXPECT_EQ(requester->getFirstBlock(), -1);
    EXPECT_EQ(requester->getLastBlock(), -1);
}

TEST_F(QFSoundFileCacheTest, ABlockHoldsEveryChannelAndTheLastBlockEndsInZeros)
{
    QFSoundFile* file = openRamp(40000, 2);
    QFTestSoundFileCache* cache = QFAutorelease(QFNew<QFTestSoundFileCache>());
    cache->setSoundFile(file);
    // One request covers the whole file, and fillNow loads it on this thread.
    cache->request(cache->addRequester(), 0, 0, 40000);
    cache->fillNow();
    for (int32_t channel : { 0, 1 }) {
        for (int32_t block : { 0, 1 })
            EXPECT_TRUE(isRamp(cache->channelOfBlock(block, channel).data(), channel, block * kBlock, kBlock));
        const std::vector<float> last = cache->channelOfBlock(2, channel);
        ASSERT_EQ(last.size(), static_cast<size_t>(kBlock));
        EXPECT_TRUE(isRamp(last.data(), channel, 2 * kBlock, 7232)) << "40000 - 32768 frames of audio";
        // The 9152 frames after the file's end hold zeros in every channel.
        EXPECT_EQ(std::vector<float>(last.begin() + 7232, last.end()), std::vector<float>(kBlock - 7232, 0.0f));
    }
}

TEST_F(QFSoundFileCacheTest, AReadThatMissesCopiesWhatIsHeldAndTheNextFillReportsTheUnderrun)
{
    QFSoundFile* file = openRamp(3 * kBlock, 1);
    QFSoundFileCache* cache = QFAutorelease(QFNew<QFSoundFileCache>());
    cache->setSoundFile(file);
    QFFileCacheRequester* requester = cache->addRequester();
    // Only block 0 is requested and filled.
    cache->request(requester, 0, 0, 100);
    cache->fillNow();

    std::vector<float> buffer(100, 9.0f);
    // The range crosses into block 1, which is not held. read returns false but still copies the
    // 60 frames from block 0 and leaves the rest of the buffer untouched.
    EXPECT_FALSE(cache->read(buffer.data(), 0, kBlock - 60, 100));
    EXPECT_TRUE(isRamp(buffer.data(), 0, kBlock - 60, 60)) << "the 60 held frames are copied";
    EXPECT_EQ(std::vector<float>(buffer.begin() + 60, buffer.end()), std::vector<float>(40, 9.0f));
    EXPECT_TRUE(cache->hasUnderrun());
    // The next fill logs where the miss started (16384), how many frames were missing (40) and the
    // pending request's blocks. It also clears the underrun flag.
    const std::string log = capturedLog([&] { cache->fillNow(); });
    EXPECT_NE(log.find("QFSoundFileCache: buffer unnderrun at sample index 16384 (40 samples) with pending request from 0 to 0"),
        std::string::npos)
        << log;
    EXPECT_FALSE(cache->hasUnderrun());

    struct Case {
        const char* what;
        int32_t channel;
        int32_t start;
    };
    // Reading at the file's end, before frame 0, or from a channel the mono file lacks all return
    // false.
    for (const Case& c : { Case { "at the end", 0, 3 * kBlock }, Case { "before the start", 0, -1 }, Case { "no such channel", 1, 0 } })
        EXPECT_FALSE(cache->read(buffer.data(), c.channel, c.start, 10)) << c.what;
}

TEST_F(QFSoundFileCacheTest, ClientsShareTheCacheThatComesWithTheFirstAndGoesWithTheLast)
{
    QFSoundFile* file = openRamp(1000, 1);
    const int32_t retained = file->getRetainCount();
    QFSoundFileClient* first = file->createClient();
    QFSoundFileClient* second = file->createClient();
    QFSoundFileCache* cache = file->getCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->isFillingPeriodically());
    EXPECT_EQ(first->getSoundFile(), file);
    // Each client brings two requesters, a first and a second, so two clients give four.
    EXPECT_EQ(cache->getRequesterCount(), 4);
    EXPECT_NE(first->getFirstRequester(), second->getFirstRequester());
    EXPECT_EQ(file->getClients()->getCount(), 2);

    // The cache stays while any client remains. Removing the last one drops it, and all the
    // retains the clients took are released.
    file->removeClient(first);
    EXPECT_EQ(file->getCache(), cache);
    EXPECT_EQ(file->getClients()->getCount(), 1);
    file->removeClient(second);
    EXPECT_EQ(file->getCache(), nullptr);
    EXPECT_EQ(file->getClients()->getCount(), 0);
    EXPECT_EQ(file->getRetainCount(), retained) << "the clients' references are given back";
}

TEST_F(QFSoundFileCacheTest, PrefetchingLoadsTheRangeAndLeavesTheWidenedRangeAskedFor)
{
    QFSoundFile* file = openRamp(10 * kBlock, 1);
    QFSoundFileClient* client = file->createClient();
    // prefetch loads before returning, since the read right after must hit.
    client->prefetch(4 * kBlock + 100, 1000, 0.5, 1.0);
    std::vector<float> buffer(1000);
    EXPECT_TRUE(file->getSamplesOfChannelForRange(buffer.data(), 0, 4 * kBlock + 100, 1000, false));
    EXPECT_TRUE(isRamp(buffer.data(), 0, 4 * kBlock + 100, 1000));
    // 0.5 s behind is 22050 frames, 1 s ahead 44100.
    EXPECT_EQ(client->getFirstRequester()->getFirstBlock(), (4 * kBlock + 100 - 22050) / kBlock);
    EXPECT_EQ(client->getFirstRequester()->getLastBlock(), (4 * kBlock + 1100 + 44100) / kBlock);

    // The play range goes to the second requester. Its 0.5 s ahead is 22050 frames, so the blocks
    // run from 1 to (16384 + 22050) / 16384 = 2.
    client->setPlayRange(kBlock, 5000, 0.0, 0.5);
    int32_t start, length;
    client->getPlayRange(&start, &length);
    EXPECT_EQ(start, kBlock);
    EXPECT_EQ(length, 5000);
    EXPECT_EQ(client->getSecondRequester()->getFirstBlock(), 1);
    EXPECT_EQ(client->getSecondRequester()->getLastBlock(), (kBlock + 22050) / kBlock);
    EXPECT_TRUE(file->getSamplesOfChannelForRange(buffer.data(), 0, kBlock, 1000, false)) << "the loop range was loaded";

    client->setPlayRange(0, 0, 0.0, 0.5);
    EXPECT_EQ(client->getSecondRequester()->getFirstBlock(), 1) << "no length leaves the loop request alone";
    file->requestClientLoopRange(client, 0.0, 0.5);
    EXPECT_EQ(client->getSecondRequester()->getFirstBlock(), -1) << "and the next loop request cancels it";

    client->cancelRequests();
    EXPECT_EQ(client->getFirstRequester()->getFirstBlock(), -1);
    file->removeClient(client);
}

TEST_F(QFSoundFileCacheTest, MarginsWidenARequestWithinTheFile)
{
    QFSoundFile* file = openRamp(10 * kBlock, 1);
    QFSoundFileClient* client = file->createClient();
    struct Case {
        int32_t start;
        int32_t count;
        double behind;
        double ahead;
        int32_t first;
        int32_t last;
    };
    // 1 s behind 5 × 16384 gives (81920 − 44100) / 16384 = 2. Margins that would pass frame 0 or
    // the last frame (163839) are clamped there. The last case starts at the end with no frames
    // and is refused.
    const Case cases[] {
        { 5 * kBlock, 10, 0.0, 0.0, 5, 5 },
        { 5 * kBlock, 10, 1.0, 0.0, (5 * kBlock - 44100) / kBlock, 5 },
        { 100, 10, 1.0, 0.0, 0, 0 },                       // cut at frame 0
        { 9 * kBlock, 10, 0.0, 4.0, 9, (10 * kBlock - 1) / kBlock }, // cut at the last frame
        { 10 * kBlock, 0, 0.0, 0.0, 9, 9 },                // nothing left: the request before stays
    };
    for (const Case& c : cases) {
        file->requestRangeWithMargins(client, c.start, c.count, c.behind, c.ahead);
        EXPECT_EQ(client->getFirstRequester()->getFirstBlock(), c.first) << c.start << " " << c.behind << " " << c.ahead;
        EXPECT_EQ(client->getFirstRequester()->getLastBlock(), c.last) << c.start << " " << c.behind << " " << c.ahead;
    }
    file->removeClient(client);
}

TEST_F(QFSoundFileCacheTest, AWindowMissesUntilAFillHasLoadedWhatItAskedFor)
{
    QFSoundFile* file = openRamp(4 * kBlock, 2);
    QFSoundFileClient* client = file->createClient();
    std::unique_ptr<QFAudioIndexFifo, void (*)(QFAudioIndexFifo*)> window(QFAudioIndexFifoCreate(1024), &QFAudioIndexFifoFree);
    // On a miss the window is left empty (startFrame -1) and the range is requested instead, from
    // block 2 onward.
    EXPECT_FALSE(client->fillWindow(window.get(), 1, 2 * kBlock, 512, 0.0, 0.1));
    EXPECT_EQ(window->startFrame, -1);
    EXPECT_EQ(client->getFirstRequester()->getFirstBlock(), 2) << "the miss asked for the range after it";
    file->fillCacheNow();
    EXPECT_TRUE(client->fillWindow(window.get(), 1, 2 * kBlock, 512, 0.0, 0.1));
    // The window is circular: frame f lives at f & mask. Every frame in its capacity must match
    // channel 1 of the ramp.
    for (int32_t f = window->startFrame; f < window->startFrame + window->capacity; ++f)
        ASSERT_EQ(window->buffer[f & window->mask], testSampleValue(f, 1)) << f;

    // Empties the window so the next call must load frame 0 again.
    window->startFrame = -1;
    QFSoundFile::setFillsCacheSynchronously(true);
    EXPECT_FALSE(client->fillWindow(window.get(), 0, 0, 512, 0.1, 0.1)) << "nothing had asked for frame 0 yet";
    EXPECT_TRUE(client->fillWindow(window.get(), 0, 0, 512, 0.1, 0.1)) << "an offline export fills before it reads";
    file->removeClient(client);
}

TEST_F(QFSoundFileCacheTest, TheCachedReadPathAllocatesNothing)
{
    QFSoundFile* file = openRamp(4 * kBlock, 2);
    QFSoundFileClient* client = file->createClient();
    std::unique_ptr<QFAudioIndexFifo, void (*)(QFAudioIndexFifo*)> window(QFAudioIndexFifoCreate(1024), &QFAudioIndexFifoFree);
    // Loads all 4 blocks with no margins, so every read below can hit.
    client->prefetch(0, 4 * kBlock, 0.0, 0.0);
    std::vector<float> buffer(2 * kBlock);
    QFAllocationCounter counter;
    bool read = true;
    // Reads step by 700 frames and span kBlock + 5 frames, so most of them cross a block boundary.
    for (int32_t start = 0; start < 3 * kBlock; start += 700) {
        read = read && client->getSoundFile()->getCache()->read(buffer.data(), 1, start, kBlock + 5);
        read = read && file->getSamplesOfChannelForRange(buffer.data(), 0, start - 10, 300, false);
        read = read && client->fillWindow(window.get(), 1, start, 600, 0.0, 0.0);
    }
    // This range lies past the 4-block file. Its result is ignored; it only has to allocate
    // nothing too.
    file->getSamplesOfChannelForRange(buffer.data(), 0, 5 * kBlock, 10, false); // a miss
    // The counter is stopped before the EXPECT macros run, so gtest's own allocations are not
    // counted.
    counter.stop();
    EXPECT_TRUE(read);
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
    file->removeClient(client);
}

TEST_F(QFSoundFileCacheTest, CachedReadsGoOnWhileAFillIsStuckInTheFileUnderTheReadingLock)
{
    QFSoundFile* file = openRamp(4 * kBlock, 1);
    QFSoundFileClient* client = file->createClient();
    // Only block 0 is loaded. The wider request leaves blocks 1 and 2 for the fill below.
    client->prefetch(0, 100, 0.0, 0.0);
    file->requestRange(client, 0, 2 * kBlock); // block 1 and 2 are still to come
    // holdReads keeps the test reader waiting inside a read until it is cleared, and readHeld
    // signals that a read has reached that point.
    QFTestSoundFileReader::readHeld = false;
    QFTestSoundFileReader::holdReads = true;
    std::thread filler([&] {
        QFAutoreleasePoolScope pool;
        file->fillCacheNow();
    });
    while (!QFTestSoundFileReader::readHeld)
        std::this_thread::yield();
    EXPECT_FALSE(QFSoundFile::getReadingLock()->tryLock()) << "the fill holds the reading lock";

    std::atomic<bool> done { false };
    std::vector<float> held(100), missing(100, 9.0f);
    bool heldRead = false, missingRead = true;
    std::thread audio([&] {
        heldRead = file->getSamplesOfChannelForRange(held.data(), 0, 0, 100, false);
        missingRead = file->getSamplesOfChannelForRange(missing.data(), 0, 2 * kBlock, 100, false);
        done = true;
    });
    // The wait is bounded, so an audio thread stuck behind the fill shows up as a failure and not
    // a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Sampled before holdReads is cleared, so true means both reads finished while the fill was
    // still stuck.
    const bool finishedWhileStuck = done.load();
    QFTestSoundFileReader::holdReads = false;
    audio.join();
    filler.join();
    EXPECT_TRUE(finishedWhileStuck) << "the audio thread waited for the fill";
    EXPECT_TRUE(heldRead);
    EXPECT_TRUE(isRamp(held.data(), 0, 0, 100));
    // Block 2 was still loading, so the read misses. Unlike cache->read, this call writes silence
    // over the whole buffer.
    EXPECT_FALSE(missingRead);
    EXPECT_EQ(missing, std::vector<float>(100, 0.0f)) << "a miss leaves silence";
    file->removeClient(client);
}

TEST_F(QFSoundFileCacheTest, AReaderNeverSeesABlockRefilledUnderIt)
{
    // Eight blocks and a cache of ten slots: moving a two-block request around makes the fill
    // reuse slots all the time, also ones an audio thread is copying from.
    QFSoundFile* file = openRamp(8 * kBlock, 2);
    QFSoundFileCache* cache = QFAutorelease(QFNew<QFSoundFileCache>());
    cache->setSoundFile(file);
    QFFileCacheRequester* requester = cache->addRequester();
    std::atomic<bool> stop { false };
    std::atomic<int32_t> hits { 0 };
    std::atomic<int32_t> wrong { 0 };
    std::thread audio([&] {
        // Fixed seeds make the read and fill sequences the same on every run.
        std::minstd_rand random(7);
        std::vector<float> buffer(3 * kBlock);
        while (!stop) {
            const int32_t channel = static_cast<int32_t>(random() % 2);
            // Starts lie below 7 blocks, and counts run up to 2 blocks, so the 3-block buffer is
            // big enough.
            const int32_t start = static_cast<int32_t>(random() % (7 * kBlock));
            const int32_t count = 1 + static_cast<int32_t>(random() % (2 * kBlock));
            if (cache->read(buffer.data(), channel, start, count)) {
                hits++;
                // Only frames inside the 8-block file are compared, because the ramp ends there.
                if (!isRamp(buffer.data(), channel, start, std::min(count, 8 * kBlock - start)))
                    wrong++;
            }
        }
    });
    std::minstd_rand random(11);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int32_t fills = 0;
    // Runs at least 1.5 s and until 100 reads have hit, so the check has data even on a slow
    // machine.
    while (std::chrono::steady_clock::now() < end || hits < 100) {
        const int32_t first = static_cast<int32_t>(random() % 7);
        // Moves a two-block request to a new random place before each fill, which forces slots to
        // be reused.
        requester->setBlocks(first, first + 1);
        cache->fillNow();
        fills++;
    }
    stop = true;
    audio.join();
    EXPECT_GT(fills, 10);
    EXPECT_LT(cache->getAllocatedSlots(), cache->getMaximumSlots()) << "slots were reused";
    EXPECT_EQ(wrong, 0) << "of " << hits << " reads that answered true";
}

// The loop the cache's timer fires from: the headless loop of the thread that made the cache.
void serviceTurn(double seconds)
{
    // The empty handler stops an exception in one loop turn from going further than this call.
    QFGuard(
        [&] {
            QFAutoreleasePoolScope pool;
            QFApplicationRunOnce(seconds);
        },
        [](QFException*) {});
}

// Carries the file into the service thread and the made client back out, through
// QFPlatformServiceThreadPerform's void* argument.
struct ClientMaking {
    QFSoundFile* file;
    QFSoundFileClient* client;
};

TEST_F(QFSoundFileCacheTest, TheTimerOfTheThreadThatMadeTheCacheFillsIt)
{
    QFSoundFile* file = openRamp(4 * kBlock, 1);
    std::vector<float> buffer(100);
    // True only once the last block, which holds frames 3 × kBlock onward, is in the cache.
    auto loaded = [&] { return file->getSamplesOfChannelForRange(buffer.data(), 0, 3 * kBlock, 100, false); };

    // On the main thread, from its loop.
    QFSoundFileClient* client = file->createClient();
    // The first client makes a new cache on the main thread, and a request alone loads nothing
    // yet.
    file->requestRange(client, 3 * kBlock, 100);
    EXPECT_FALSE(loaded());
    // Turns the main loop for up to 5 s until the cache's timer has filled the range.
    EXPECT_TRUE(QFApplicationRunUntil(5.0, loaded)) << "the main loop filled the cache";
    file->removeClient(client);

    // On a second thread that turns the headless loop, as the plug-in's service thread does.
    ASSERT_TRUE(QFPlatformServiceThreadStart(&serviceTurn));
    ClientMaking making { file, nullptr };
    // The previous client's removal dropped its cache, so this client makes a new one on the
    // service thread.
    ASSERT_TRUE(QFPlatformServiceThreadPerform(
        [](void* argument) {
            auto* m = static_cast<ClientMaking*>(argument);
            m->client = m->file->createClient();
        },
        &making));
    file->requestRange(making.client, 3 * kBlock, 100);
    EXPECT_FALSE(loaded());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The main thread only sleeps here and runs no loop, so any fill has to come from the service
    // thread.
    while (!loaded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(loaded()) << "the service thread filled the cache while the main thread ran no loop";
    // Dropped from here, while the service thread's timer may be firing: the stop waits for it.
    file->removeClient(making.client);
    EXPECT_EQ(file->getCache(), nullptr);
    EXPECT_TRUE(QFPlatformServiceThreadStop());
}

// A host calls the plug-in on threads that turn no loop of ours: a cache made there is filled
// by the service thread's loop, and a cache dropped at once leaves no timer behind.
TEST_F(QFSoundFileCacheTest, CachesMadeOnAThreadWithoutALoopAreFilledByTheServiceThread)
{
    QFSoundFile* file = openRamp(4 * kBlock, 1);
    std::vector<float> buffer(100);
    auto loaded = [&] { return file->getSamplesOfChannelForRange(buffer.data(), 0, 3 * kBlock, 100, false); };
    ASSERT_TRUE(QFPlatformServiceThreadStart(&serviceTurn));

    // Made and dropped at once, many times: the posted schedules find their caches gone.
    std::thread([&] {
        // Each pass makes and drops a client at once, so the cache is created and destroyed 50
        // times.
        for (int32_t i = 0; i < 50; ++i) {
            QFAutoreleasePoolScope pool;
            file->removeClient(file->createClient());
        }
    }).join();
    // No cache is left once the last client is gone.
    EXPECT_EQ(file->getCache(), nullptr);

    QFSoundFileClient* client = nullptr;
    // The client and its request are made on a thread that runs no loop and has ended before the
    // wait starts.
    std::thread([&] {
        QFAutoreleasePoolScope pool;
        client = file->createClient();
        file->requestRange(client, 3 * kBlock, 100);
    }).join();
    EXPECT_FALSE(loaded());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!loaded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(loaded()) << "the service thread filled a cache made on a thread without a loop";
    // Removing the last client before stopping the service thread leaves no cache whose timer
    // could still fire.
    file->removeClient(client);
    EXPECT_TRUE(QFPlatformServiceThreadStop());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
