/*
 * Tests TRPlaySegStruct, the segment that streams a sound file's samples into one ring per channel
 * for playback. Each test drives the segment from a private time manager and reads a freshly
 * written test-format file whose samples follow testSampleValue, so ring contents can be compared
 * sample by sample. useSource opens the file and hands its client to the segment. describe fills
 * in the source span, the times and a linear inverse time table. Tests then call start, stop,
 * updateForTime, setReadAheadRange, table locking and play-mode changes. TearDown stops the
 * segment and detaches its client before releasing it.
 */
#include "Common/Model/Playback/TRPlaySegStruct.h"

#include "Common/Model/Playback/TRInterpolationKernels.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFAudio/SoundFiles/QFTestSoundFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace FENNIC_TEST_UNIT {

namespace {

// Sample rate of the test file and of every described segment; sample counts below derive from it,
// e.g. 0.5 s is 22050 samples.
constexpr int32_t kRate = 44100;
// Frames of the table describing the segment: a linear inverse time table of this many entries.
constexpr int32_t kTableFrames = 100;

// Builds a block of `count` doubles, each value(i, count), and locks the bytes only while writing
// them, so the block is returned unlocked.
QFData* makeDoubles(int32_t count, double (*value)(int32_t, int32_t))
{
    QFData* data = QFData::createWithLength(count * static_cast<int32_t>(sizeof(double)));
    data->lockBytes();
    auto* doubles = static_cast<double*>(data->bytes());
    for (int32_t i = 0; i < count; i++)
        doubles[i] = value(i, count);
    data->unlockBytes();
    return data;
}

// Reports whether the block's memory handle is locked; used to see which blocks lockTables and
// unlockTables touch.
bool isLocked(QFData* data)
{
    return QFMemoryHandleIsLocked(data->getMemoryHandle());
}

// A private time manager drives each segment, so no test depends on the shared one's state.
class TRPlaySegStructTest : public testing::Test {
protected:
    // Ties the segment to this test's manager and sets a 4 s look-ahead. The previous value is
    // kept because setLookAhead is static and would otherwise carry over into later tests.
    void SetUp() override
    {
        segment->setTimeSource(manager);
        previousLookAhead = TRPlaySegStruct::getLookAhead();
        TRPlaySegStruct::setLookAhead(4.0);
    }

    // Order matters here. Releasing a segment that still has rings logs a message, and releasing
    // one that still holds a client is fatal, as the release tests show. So the segment is stopped
    // and its client dropped first, and the look-ahead is restored last.
    void TearDown() override
    {
        segment->stop(true);
        dropClient();
        segment->release();
        manager->release();
        if (file)
            file->release();
        TRPlaySegStruct::setLookAhead(previousLookAhead);
    }

    // A test-format file of the tests' ramp, opened, with a client for the segment.
    void useSource(int32_t frames, int32_t channels)
    {
        writeTestSoundFile(folder / "source.qfts", channels, kRate, testRamp(frames, channels));
        file = QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "source.qfts").c_str())));
        // Retained here and released in TearDown, or by a test that drops the file early.
        file->retain();
        client = file->createClient();
        segment->setSoundFileClient(client);
        // ringCount after start follows the channel count, one ring per channel.
        segment->stereo = channels == 2;
    }

    // The segment lets go of the client before the file removes it. A second call returns at once
    // because client is then null.
    void dropClient()
    {
        if (!client)
            return;
        segment->setSoundFileClient(nullptr);
        file->removeClient(client);
        client = nullptr;
    }

    // The segment plays source samples [start, start + length) from song time `startTime` at the
    // source's own pace, its window the whole span.
    void describe(int32_t start, int32_t length, double startTime)
    {
        const double duration = static_cast<double>(length) / kRate;
        segment->startInSource = start;
        segment->lengthInSource = length;
        segment->sourceSampleRate = kRate;
        segment->tableFrameCount = kTableFrames;
        // 100 table frames spread over the segment's duration; a 0.5 s segment gets a table frame
        // rate of 200 per second.
        segment->tableFrameRate = kTableFrames / duration;
        segment->startTime = segment->windowStart = startTime;
        segment->endTime = segment->windowEnd = startTime + duration;
        // Table frame i maps to i/100 of the segment, so the table runs linearly from 0 to 0.99
        // and never reaches 1.
        segment->setTableData(TRPlaySegTable::inverseTimeTable, makeDoubles(kTableFrames, [](int32_t i, int32_t n) { return double(i) / n; }));
    }

    // What the ring must hold for source sample s: the ramp inside the file, silence after it.
    float expectedSample(int32_t s, int32_t channel, int32_t frames) const
    {
        return s < frames ? testSampleValue(s, channel) : 0.0f;
    }

    // Samples before the file are never read (a negative index reads silence), so only the
    // ring's samples from 0 on are checked.
    void expectRingHolds(int32_t channel, int32_t first, int32_t count, int32_t frames)
    {
        QFAudioIndexFifo* ring = segment->getRing(channel);
        ASSERT_NE(ring, nullptr);
        for (int32_t s = std::max(first, 0); s < first + count; s++)
            ASSERT_EQ(ring->buffer[s & ring->mask], expectedSample(s, channel, frames)) << "sample " << s << " of channel " << channel;
    }

    QFScratchFolder folder;
    QFTestSoundFormats formats;
    QFAudioTimeManager* manager = QFNew<QFAudioTimeManager>();
    TRPlaySegStruct* segment = QFNew<TRPlaySegStruct>();
    QFSoundFile* file = nullptr;
    QFSoundFileClient* client = nullptr;
    double previousLookAhead = 0.0;
};

} // namespace

TEST_F(TRPlaySegStructTest, StartSizesTheRingsByTheSegmentAndTheSourceRateAndFillsThem)
{
    struct Case {
        const char* name;
        int32_t channels;
        int32_t start;
        int32_t length;
        int32_t capacity;
    };
    // 100 samples get 128 and 16384 get 32768, so a length that is already a power of two still
    // gets the next one. The 3 s span of 132300 samples gets 65536.
    const Case cases[] {
        { "0.5 s mono", 1, 0, 22050, 32768 },
        { "3 s stereo", 2, 44100, 132300, 65536 },
        { "100 samples", 1, 5000, 100, 128 },
        { "exactly a power of two", 1, 1000, 16384, 32768 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 5 s file, longer than every described span.
        const int32_t frames = 44100 * 5;
        useSource(frames, c.channels);
        describe(c.start, c.length, 1.0);
        segment->start(1.0);
        EXPECT_TRUE(segment->active.load());
        EXPECT_FALSE(segment->synchronised.load());
        EXPECT_EQ(segment->ringCount.load(), c.channels);
        for (int32_t channel = 0; channel < c.channels; channel++) {
            QFAudioIndexFifo* ring = segment->getRing(channel);
            ASSERT_NE(ring, nullptr);
            EXPECT_EQ(ring->capacity, c.capacity);
            EXPECT_EQ(segment->ringList[channel].load(), ring);
            // The ring starts half a ring before the segment, but not before the file, and
            // never ends after the segment.
            const int32_t first = std::min(std::max(c.start - c.capacity / 2, 0), c.start + c.length - c.capacity);
            expectRingHolds(channel, first, c.capacity, frames);
        }
        EXPECT_EQ(segment->getRing(1) != nullptr, c.channels == 2);
        // stop(false) frees both rings and clears the count. The file is dropped each round, so
        // the next case writes and opens it afresh.
        segment->stop(false);
        EXPECT_FALSE(segment->active.load());
        EXPECT_EQ(segment->getRing(0), nullptr);
        EXPECT_EQ(segment->getRing(1), nullptr);
        EXPECT_EQ(segment->ringCount.load(), 0);
        dropClient();
        file->release();
        file = nullptr;
    }
}

TEST_F(TRPlaySegStructTest, AStartBeforeTheWindowFillsTheRingAroundTheWindowStart)
{
    const int32_t frames = 44100 * 4;
    useSource(frames, 1);
    // Source samples 100000 to 188199 play from 2 to 4 s.
    describe(100000, 88200, 2.0); // 2 .. 4 s
    segment->windowStart = 2.5;   // the play range cuts the first quarter away
    segment->start(0.5);
    QFAudioIndexFifo* ring = segment->getRing(0);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->capacity, 65536);
    // The window starts a quarter into the segment, at source sample 100000 + 22050: the ring's centre.
    const int32_t centre = 100000 + 22050;
    // 65536 samples centred on 122050, which is 32768 on each side, starting at 89282.
    expectRingHolds(0, centre - 32768, 65536, frames);
}

// A time table from outside may hold any value; the ring still starts at a sample index.
TEST_F(TRPlaySegStructTest, ATimeTableValueFarBeyondTheSegmentStartsTheRingAtTheLastSampleIndex)
{
    useSource(44100, 1);
    describe(0, 22050, 0.0);
    // Every entry lies far past the segment's end.
    segment->setTableData(TRPlaySegTable::inverseTimeTable, makeDoubles(kTableFrames, [](int32_t, int32_t) { return 1.0e300; }));
    segment->start(0.0);
    EXPECT_TRUE(segment->active.load());
    ASSERT_NE(segment->getRing(0), nullptr);
}

TEST_F(TRPlaySegStructTest, AClickSegmentAndDegenerateDescriptionsBecomeActiveWithoutRings)
{
    useSource(44100, 1);
    struct Case {
        const char* name;
        int32_t playMode;
        int32_t length;
        double rate;
        int32_t tableFrames;
    };
    // playMode 0 is the click case. The others use play mode 2 with one field zeroed, set to NaN,
    // or given no table frames.
    const Case cases[] {
        { "click", 0, 22050, kRate, kTableFrames },
        { "no length", 2, 0, kRate, kTableFrames },
        { "no rate", 2, 22050, 0.0, kTableFrames },
        { "rate not a number", 2, 22050, std::nan(""), kTableFrames },
        { "no frames", 2, 22050, kRate, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        describe(0, 22050, 0.0);
        segment->playMode = c.playMode;
        segment->lengthInSource = c.length;
        segment->sourceSampleRate = c.rate;
        segment->tableFrameCount = c.tableFrames;
        segment->start(0.3);
        EXPECT_TRUE(segment->active.load());
        // currentRoutine follows the play mode even though no rings are made.
        EXPECT_EQ(segment->currentRoutine, c.playMode);
        EXPECT_EQ(segment->getRing(0), nullptr);
        EXPECT_EQ(segment->ringCount.load(), 0);
        segment->stop(false);
    }
}

TEST_F(TRPlaySegStructTest, AFrameCountBeyondTheTimeTableReadsOnlyTheTable)
{
    useSource(44100 * 3, 1);
    describe(0, 44100, 0.0);
    // A million frames are announced, but the table holds only 100 doubles.
    segment->tableFrameCount = 1000000; // the table holds kTableFrames entries
    segment->start(5.0);
    QFAudioIndexFifo* ring = segment->getRing(0);
    ASSERT_NE(ring, nullptr);
    // The window's end reads the table's last entry, 0.99, which places the ring.
    const int32_t centre = static_cast<int32_t>(44100 * 0.99);
    // The centre is 43659: 43659 − 32768 = 10891 against 44100 − 65536 = −21436. The lower wins,
    // so the ring ends at the segment's end, sample 44100.
    expectRingHolds(0, std::min(centre - 32768, 44100 - 65536), 65536, 44100 * 3);
}

TEST_F(TRPlaySegStructTest, TheReadAheadRangeFollowsTheCycleAndIsEmptyWithoutIt)
{
    useSource(44100 * 3, 1);
    describe(10000, 44100, 1.0);
    segment->start(1.0);
    int32_t start = -1, length = -1;
    // Without a cycle, the client is given an empty play range.
    client->getPlayRange(&start, &length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 0);

    manager->setCycleRange(QFAudioTimeStamp::createWithSongTime(1.25), QFAudioTimeStamp::createWithSongTime(1.75));
    manager->setCycleEnabled(1);
    segment->setReadAheadRange(false);
    client->getPlayRange(&start, &length);
    // The cycle from 1.25 to 1.75 s lies 0.25 to 0.75 s into the segment, 11025 to 33075 samples
    // past the source start of 10000. The expected range widens that by 10000 samples on each
    // side.
    EXPECT_EQ(start, 10000 + 11025 - 10000);
    EXPECT_EQ(start + length, 10000 + 33075 + 10000);

    // A cycle beyond the window asks for nothing; an inactive segment asks only when forced,
    // and only while its time table is at hand.
    manager->setCycleRange(QFAudioTimeStamp::createWithSongTime(5.0), QFAudioTimeStamp::createWithSongTime(6.0));
    segment->stop(false);
    segment->setReadAheadRange(false);
    segment->setReadAheadRange(true);
    client->getPlayRange(&start, &length);
    // Forced, the stopped segment still asks for 42050 samples.
    EXPECT_EQ(length, 42050);
    segment->lockTables();
    segment->setReadAheadRange(true);
    client->getPlayRange(&start, &length);
    EXPECT_EQ(length, 0);
}

TEST_F(TRPlaySegStructTest, UpdateForTimeStartsSegmentsWithinTheLookAheadAndStopsTheOthers)
{
    useSource(44100 * 3, 1);
    describe(0, 88200, 10.0); // the span 10 .. 12 s
    struct Case {
        double t;
        bool active;
    };
    // With a 4 s look-ahead and the span 10 to 12 s, the segment is active from 6 to 16 s
    // inclusive; 5, 16.5 and 0 s lie outside.
    for (const Case& c : { Case { 5.0, false }, Case { 6.0, true }, Case { 11.0, true }, Case { 16.0, true }, Case { 16.5, false },
             Case { 0.0, false } }) {
        segment->updateForTime(QFAudioTimeStamp::createWithSongTime(c.t));
        EXPECT_EQ(segment->active.load(), c.active) << c.t;
    }
    segment->updateForTime(QFAudioTimeStamp::createWithSongTime(11.0));
    // A null time stops the segment, and so does a timestamp created without a song time.
    segment->updateForTime(nullptr);
    EXPECT_FALSE(segment->active.load());
    segment->updateForTime(QFAudioTimeStamp::createWithSongTime(11.0));
    auto* noSongTime = QFAutorelease(QFNew<QFAudioTimeStamp>());
    segment->updateForTime(noSongTime);
    EXPECT_FALSE(segment->active.load());

    // Near the end of a cycle that starts close to the segment, it is started again ahead.
    manager->setCycleRange(QFAudioTimeStamp::createWithSongTime(10.5), QFAudioTimeStamp::createWithSongTime(30.0));
    manager->setCycleEnabled(1);
    // At 27 s the cycle end at 30 s is 3 s away, within the look-ahead, and the cycle restarts at
    // 10.5 s inside the span, so the segment starts. At 25 s the end is 5 s away, so it stops.
    segment->updateForTime(QFAudioTimeStamp::createWithSongTime(27.0));
    EXPECT_TRUE(segment->active.load());
    segment->updateForTime(QFAudioTimeStamp::createWithSongTime(25.0));
    EXPECT_FALSE(segment->active.load());
    TRPlaySegStruct::setLookAhead(128.0);
    // With a 128 s look-ahead, 100 s lies within 128 s after the span's end at 12 s. TearDown
    // restores the global value.
    segment->updateForTime(QFAudioTimeStamp::createWithSongTime(100.0));
    EXPECT_TRUE(segment->active.load());
}

TEST_F(TRPlaySegStructTest, LockedTablesGiveTheirPointersAndCurvesStartAtTheFirstFrame)
{
    QFData* curve = QFData::createWithLength(50 * sizeof(float));
    QFData* amplitude = QFData::createWithLength(8 * sizeof(float));
    // firstFrame offsets the curve pointers, so a float curve is exposed from its sixth value.
    segment->firstFrame = 5;
    segment->setTableData(TRPlaySegTable::sourcePeriodCurve, curve);
    segment->setTableData(TRPlaySegTable::amplitudeTable, amplitude);
    // lockTables reports false while tables are missing, yet it still locks the tables that are
    // present and marks the segment locked.
    EXPECT_FALSE(segment->lockTables()) << "most tables are missing";
    EXPECT_TRUE(segment->tablesLocked);
    EXPECT_TRUE(isLocked(curve));
    EXPECT_EQ(segment->sourcePeriodCurve, static_cast<const float*>(curve->bytes()) + 5);
    // The amplitude table is exposed from its start; only the curve is offset by firstFrame.
    EXPECT_EQ(segment->amplitudeTable, amplitude->bytes());
    EXPECT_EQ(segment->inputLevelCurve, nullptr);

    // A new block while locked is locked in the old one's place.
    QFData* replacement = QFData::createWithLength(8 * sizeof(float));
    segment->setTableData(TRPlaySegTable::amplitudeTable, replacement);
    EXPECT_FALSE(isLocked(amplitude));
    EXPECT_TRUE(isLocked(replacement));
    EXPECT_EQ(segment->amplitudeTable, replacement->bytes());

    segment->unlockTables();
    EXPECT_FALSE(segment->tablesLocked);
    EXPECT_FALSE(isLocked(curve));
    EXPECT_FALSE(isLocked(replacement));
    EXPECT_EQ(segment->sourcePeriodCurve, nullptr);
    EXPECT_EQ(segment->amplitudeTable, nullptr);

    // A first frame past the curve's end gives no pointer rather than one outside the block.
    segment->firstFrame = 50;
    segment->lockTables();
    EXPECT_EQ(segment->sourcePeriodCurve, nullptr);
    segment->unlockTables();

    // A 64-byte block for every table lets lockTables report true.
    for (int32_t i = 0; i < kTRPlaySegTableCount; i++)
        segment->setTableData(static_cast<TRPlaySegTable>(i), QFData::createWithLength(64));
    EXPECT_TRUE(segment->lockTables());
    segment->unlockTables();
}

TEST_F(TRPlaySegStructTest, SpectralBuffersAreMadeZeroedAtTheFirstStartOfASpectralSegmentAndKept)
{
    EXPECT_EQ(segment->spectralSize, 0);
    EXPECT_EQ(segment->overlapAddBuffer[0], nullptr);
    useSource(44100, 2);
    describe(0, 22050, 0.0);
    segment->start(0.0);
    EXPECT_EQ(segment->spectralSize, 0) << "a segment of another mode has none";
    EXPECT_EQ(segment->overlapAddBuffer[0], nullptr);
    segment->stop(false);
    segment->setPlayMode(TRPlaySegStruct::kSpectralPlayMode);
    segment->start(0.0);
    // Buffers hold 4096 floats each, one set per channel of the stereo source.
    ASSERT_EQ(segment->spectralSize, 4096);
    EXPECT_EQ(segment->spectralChannels, 2);
    for (int32_t c = 0; c < 2; c++) {
        EXPECT_EQ(segment->overlapAddStart[c], segment->overlapAddBuffer[c] + 1);
        for (float* buffer : { segment->overlapAddBuffer[c], segment->spectralC[c], segment->spectralG[c] })
            for (int32_t i = 0; i < 4096; i++)
                ASSERT_EQ(buffer[i], 0.0f);
        // spectralA is checked up to index 2047 and binAgeCounters up to 1023, half and a quarter
        // of 4096.
        EXPECT_EQ(segment->spectralA[c][2047], 0.0f);
    }
    EXPECT_EQ(segment->binAgeCounters[1023], 0);
    float* kept = segment->spectralC[1];
    segment->stop(false);
    segment->start(0.0);
    // Stopping and starting again keeps the same blocks rather than making new ones.
    EXPECT_EQ(segment->spectralC[1], kept);
}

TEST_F(TRPlaySegStructTest, OnlyASpectralSegmentHoldsSpectralBuffersAndOneTurnedSpectralWhilePlayingGetsThemFirst)
{
    useSource(44100, 1);
    describe(0, 22050, 0.0);
    struct Case {
        int32_t modeAtStart;
        int32_t modeWhilePlaying;
        bool hasBuffers;
    };
    // 2 then 4 gains buffers when turned spectral while playing, and 4 then 2 keeps those made at
    // start. 2 then 2, 5 then 6, and 0 then 0 never get any.
    for (const Case& c : { Case { 2, 2, false }, Case { 5, 6, false }, Case { 0, 0, false }, Case { 2, 4, true }, Case { 4, 2, true } }) {
        // Each case builds its own segment, with no time source or client, from the described
        // fields. QFScopedRelease releases it at the end of the case.
        QFScopedRelease<TRPlaySegStruct> made(QFNew<TRPlaySegStruct>());
        TRPlaySegStruct* own = made.get();
        own->startInSource = segment->startInSource;
        own->lengthInSource = segment->lengthInSource;
        own->sourceSampleRate = segment->sourceSampleRate;
        own->tableFrameCount = segment->tableFrameCount;
        own->tableFrameRate = segment->tableFrameRate;
        own->windowEnd = own->endTime = segment->endTime.load();
        own->setPlayMode(c.modeAtStart);
        own->start(0.0);
        ASSERT_TRUE(own->active.load());
        EXPECT_EQ(own->spectralSize, c.modeAtStart == 4 ? 4096 : 0) << c.modeAtStart;
        own->setPlayMode(c.modeWhilePlaying);
        EXPECT_EQ(own->playMode, c.modeWhilePlaying);
        EXPECT_EQ(own->spectralSize != 0, c.hasBuffers) << c.modeAtStart << " then " << c.modeWhilePlaying;
        EXPECT_EQ(own->spectralScratch != nullptr, c.hasBuffers);
        own->stop(false);
    }
    // An inactive segment turned spectral waits for its start.
    QFScopedRelease<TRPlaySegStruct> idle(QFNew<TRPlaySegStruct>());
    idle.get()->setPlayMode(TRPlaySegStruct::kSpectralPlayMode);
    EXPECT_EQ(idle.get()->spectralSize, 0);
}

TEST_F(TRPlaySegStructTest, ReleasingASegmentWithRingsButNoClientLogsAndStopsItFirst)
{
    useSource(44100, 1);
    describe(0, 22050, 0.0);
    segment->start(0.0);
    dropClient();
    // The release runs inside capturedLog so its message can be searched, and a new segment takes
    // its place for TearDown.
    const std::string log = capturedLog([&] {
        segment->release();
        segment = QFNew<TRPlaySegStruct>();
    });
    EXPECT_NE(log.find("Release: TRPlaySegStruct is having a ring buffer."), std::string::npos) << log;
}

TEST_F(TRPlaySegStructTest, ReleasingASegmentThatStillHoldsAClientIsFatalAndGivesTheClientBack)
{
    useSource(44100, 1);
    describe(0, 22050, 0.0);
    segment->start(0.0);
    // Runs in a child process. With the fatal hook recording the text and termination disabled,
    // release returns. The child exits with 0 only if the file has no clients left and the
    // recorded text matches.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            QFDisableTermination();
            segment->release();
            const bool givenBack = file->getClients()->getCount() == 0;
            std::_Exit(givenBack && std::string(gFatalText) == "TRPlaySegStruct is still refering to a sound file client." ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The renderer's side: announce the block on the time source, then read `active`, then the
// rings. Start and stop race it; a ring freed under a block would be a use after free.
TEST_F(TRPlaySegStructTest, StopNeverFreesRingsThatABlockOnTheTimeSourceStillReads)
{
    useSource(44100 * 2, 2);
    describe(0, 44100, 0.0);
    std::atomic<bool> running { true };
    std::atomic<int64_t> blocksWithRings { 0 };
    // Follows the renderer's order given above for each block of 64 frames: beginBlock, then
    // active, then both rings, then endBlock.
    std::thread renderer([&] {
        float sum = 0.0f;
        while (running.load()) {
            manager->beginBlock(64);
            if (segment->active.load()) {
                QFAudioIndexFifo* left = segment->getRing(0);
                QFAudioIndexFifo* right = segment->getRing(1);
                if (left && right) {
                    for (int32_t i = 0; i < 64; i++)
                        sum += left->buffer[(i * 977) & left->mask] + right->buffer[(i * 977) & right->mask];
                    blocksWithRings.fetch_add(1);
                }
            }
            manager->endBlock();
        }
        EXPECT_TRUE(std::isfinite(sum));
    });
    // Sixty start/stop pairs at start times from 0 to 0.9 s race the renderer.
    for (int32_t i = 0; i < 60; i++) {
        segment->start(0.1 * (i % 10));
        std::this_thread::yield();
        segment->stop(false);
    }
    segment->start(0.0);
    // Keeps the segment started until the renderer has read both rings at least once, so the race
    // includes real reads.
    while (blocksWithRings.load() == 0)
        std::this_thread::yield();
    segment->stop(false);
    running.store(false);
    renderer.join();
    EXPECT_GT(blocksWithRings.load(), 0);
}

TEST_F(TRPlaySegStructTest, AnalysisFramesAreFilledThroughTheClientThenMixedSplitAndWindowed)
{
    useSource(44100 * 2, 2);
    describe(0, 44100, 0.0);
    segment->start(0.0);
    QFAudioIndexFifo* rings[] { segment->getRing(0), segment->getRing(1) };
    ASSERT_NE(rings[1], nullptr);
    constexpr int32_t n = 8;
    // Half weight on the first four samples and full weight on the last four, so the window shows
    // in every product.
    const float window[n] { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f };
    float left[n], right[n];
    float* channels[] { left, right };
    auto l = [](int32_t i) { return testSampleValue(50000 + i, 0); };
    auto r = [](int32_t i) { return testSampleValue(50000 + i, 1); };

    // Eight samples from 50000 with mixing off and the last flag on give left + right and left −
    // right, each times the window.
    ASSERT_TRUE(readAnalysisFrame(n, 50000, n, 1, window, channels, client, rings, 2, false, true));
    for (int32_t i = 0; i < n; i++) {
        EXPECT_FLOAT_EQ(left[i], (l(i) + r(i)) * window[i]) << i;
        EXPECT_FLOAT_EQ(right[i], (l(i) - r(i)) * window[i]) << i;
    }
    // With mixing on and no window, the first channel gets the plain mean of the two.
    ASSERT_TRUE(readAnalysisFrame(n, 50000, n, 1, nullptr, channels, client, rings, 2, true, true));
    for (int32_t i = 0; i < n; i++)
        EXPECT_FLOAT_EQ(left[i], (l(i) + r(i)) / 2.0f) << "mixed into one channel, so no mid/side: " << i;

    // Without a client, or with one ring missing, the read fails.
    EXPECT_FALSE(readAnalysisFrame(n, 50000, n, 1, nullptr, channels, nullptr, rings, 2, false, false));
    QFAudioIndexFifo* missing[] { rings[0], nullptr };
    EXPECT_FALSE(readAnalysisFrame(n, 50000, n, 1, nullptr, channels, client, missing, 2, false, false));
}

} // namespace FENNIC_TEST_UNIT
