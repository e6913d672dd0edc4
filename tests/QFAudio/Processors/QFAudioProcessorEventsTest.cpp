/*
 * Tests for how an audio processor merges events posted from any thread with the block event list
 * a driver sets. The driver calls setBlockEvents, then deliverPendingEvents, then
 * getNextBlockEvent until it returns null. Posted events come first in posting order, parameter
 * changes are applied at delivery instead of being handed out, and MIDI events stop at the first
 * one whose offset reaches the buffer size. Further tests cover a busy pending lock, posting from
 * other threads, and a block path that allocates nothing.
 */
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFInterruptLevel.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Threads/QFLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "QFAllocationCounter.h"
#include "QFTestProcessor.h"

namespace FENNIC_TEST_UNIT {

namespace {

// The key is the note's identity in handedOutKeys; channel 0 and velocity 100 are fixed.
QFAudioProcessorEvent* noteAt(int32_t key, int32_t frameOffset)
{
    return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, key, 100), frameOffset);
}

QFAudioProcessorEvent* changeAt(int32_t index, float value, int32_t frameOffset)
{
    return QFAudioProcessorEvent::createWithParameter(index, value, frameOffset);
}

class QFAudioProcessorEventsTest : public testing::Test {
protected:
    // Buffer size kFrames is the cutoff the block-end tests measure against.
    void SetUp() override
    {
        processor->setBufferSize(kFrames);
        processor->setInputChannelFormat(QFAudioStereo);
        processor->setOutputChannelFormat(QFAudioStereo);
        processor->run();
    }
    void TearDown() override { processor->stop(); }

    /** The keys of the MIDI events the block hands out, in order. */
    std::vector<int32_t> handedOutKeys()
    {
        std::vector<int32_t> keys;
        // getNextBlockEvent hands out events until it returns null. Every event must carry a MIDI
        // event here, since getMidiEvent asserts on a pure parameter event.
        while (QFAudioProcessorEvent* event = processor->getNextBlockEvent())
            keys.push_back(event->getMidiEvent()->getKey());
        return keys;
    }

    /** One block start as the driver makes it. */
    void startBlock(QFList* events)
    {
        // Parameter changes are not applied by setBlockEvents alone, so the order of these two
        // calls matters.
        processor->setBlockEvents(events);
        processor->deliverPendingEvents();
    }

    static constexpr int32_t kFrames = 128;
    QFTestProcessor* processor = QFAutorelease(QFNew<QFTestProcessor>());
};

TEST_F(QFAudioProcessorEventsTest, PostedEventsComeFirstInTheOrderPosted)
{
    // The offsets 0, 90 and 5 are out of order on purpose: posted events come out in posting
    // order, not sorted by offset.
    processor->postEvent(noteAt(61, 0));
    processor->postEvent(noteAt(62, 90));
    processor->postEvent(noteAt(63, 5));
    startBlock(QFList::createWithObjects(noteAt(70, 0), noteAt(71, 40)));
    EXPECT_EQ(handedOutKeys(), (std::vector<int32_t> { 61, 62, 63, 70, 71 }));

    startBlock(QFList::createWithObjects(noteAt(72, 0)));
    EXPECT_EQ(handedOutKeys(), (std::vector<int32_t> { 72 })) << "posted events are handed out in one block only";
}

TEST_F(QFAudioProcessorEventsTest, AnEventAtTheBufferSizeStopsTheBlock)
{
    // Key 62 sits exactly at offset 128 and stops the block. Key 63 at offset 3 comes after it in
    // the list, so it is never reached: the list is read in order, not filtered.
    startBlock(QFList::createWithObjects(noteAt(60, 0), noteAt(61, kFrames - 1), noteAt(62, kFrames), noteAt(63, 3)));
    EXPECT_EQ(handedOutKeys(), (std::vector<int32_t> { 60, 61 }));
    EXPECT_EQ(processor->getNextBlockEvent(), nullptr) << "the read position stays before it";

    // A list whose first event lies past the buffer hands out nothing, and so does a null list.
    processor->setBlockEvents(QFList::createWithObjects(noteAt(64, kFrames + 500)));
    EXPECT_EQ(processor->getNextBlockEvent(), nullptr);
    processor->setBlockEvents(nullptr);
    EXPECT_EQ(processor->getNextBlockEvent(), nullptr);
}

TEST_F(QFAudioProcessorEventsTest, ParameterChangesApplyAtTheBlockStartAndTheLaterOneStays)
{
    // Parameter 0 gets 0.2 at offset 50, then 0.7 at offset 0; the later posted value, 0.7, is the
    // one that stays.
    processor->postEvent(changeAt(0, 0.2f, 50));
    processor->postEvent(changeAt(0, 0.7f, 0));
    processor->postEvent(noteAt(60, 10));
    // The change of parameter 3 at offset kFrames + 10 is still applied, unlike a note past the
    // buffer end.
    QFList* block = QFList::createWithObjects(changeAt(3, -0.5f, 100), noteAt(61, 20), changeAt(3, 0.25f, kFrames + 10));

    processor->setBlockEvents(block);
    // 1.0 is the processor's value for parameter 0 before any change is delivered.
    EXPECT_EQ(processor->getParameterValue(0), 1.0f) << "nothing before the block starts";
    processor->deliverPendingEvents();

    EXPECT_EQ(processor->getParameterValue(0), 0.7f) << "of two changes of one parameter the later stays";
    EXPECT_EQ(processor->getParameterValue(3), 0.25f) << "whatever the frame offset";
    // The recorded order is posted changes first, then block changes: 0.2, 0.7, -0.5, 0.25.
    ASSERT_EQ(processor->changeCount.load(), 4);
    EXPECT_EQ(processor->changes[0].value, 0.2f);
    EXPECT_EQ(processor->changes[1].value, 0.7f);
    EXPECT_EQ(processor->changes[2].value, -0.5f);
    EXPECT_EQ(processor->changes[3].value, 0.25f);
    EXPECT_EQ(handedOutKeys(), (std::vector<int32_t> { 60, 61 })) << "applied changes are not handed out";

    processor->deliverPendingEvents();
    EXPECT_EQ(processor->changeCount.load(), 4) << "a second delivery in one block applies nothing twice";
}

TEST_F(QFAudioProcessorEventsTest, ChangesOfParametersTheProcessorLacksAreSkipped)
{
    // kParameterCount is one past the last valid index. Together with -7 and 99, these leave only
    // index 1 to reach the processor.
    processor->postEvent(changeAt(QFTestProcessor::kParameterCount, 0.5f, 0));
    processor->postEvent(changeAt(-7, 0.5f, 0));
    processor->postEvent(changeAt(1, 1.0f, 0));
    startBlock(QFList::createWithObjects(changeAt(99, 0.5f, 0)));
    ASSERT_EQ(processor->changeCount.load(), 1);
    EXPECT_EQ(processor->changes[0].index, 1);
}

TEST_F(QFAudioProcessorEventsTest, WithoutBlockListChangesApplyAndNotesAreDropped)
{
    processor->postEvent(noteAt(60, 0));
    processor->postEvent(changeAt(2, 2.0f, 0));
    // With no block list, the posted change is applied, but the posted note has nowhere to go and
    // is dropped for good.
    startBlock(nullptr);
    EXPECT_EQ(processor->getParameterValue(2), 2.0f);

    startBlock(QFList::createWithObjects(noteAt(61, 0)));
    EXPECT_EQ(handedOutKeys(), (std::vector<int32_t> { 61 })) << "the note posted before was dropped";
}

TEST_F(QFAudioProcessorEventsTest, AParameterEventOfAnUndeliveredBlockIsHandedOut)
{
    // Without deliverPendingEvents, the change is not applied, so getNextBlockEvent hands it out
    // like any other event.
    processor->setBlockEvents(QFList::createWithObjects(changeAt(1, 1.0f, 0), noteAt(60, 1)));
    QFAudioProcessorEvent* first = processor->getNextBlockEvent();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isParameterEvent()) << "nobody applied it, so the driver gets it";
}

// An event whose last release holds its thread until told to go on. A poster frees the events
// of ended blocks while it holds the pending lock, so such an event keeps that lock busy.
class QFHoldingEvent : public QFAudioProcessorEvent {
public:
    // The release spins until mayGo is set, keeping whichever thread frees this event inside
    // releaseObjects.
    void releaseObjects() override
    {
        entered = true;
        while (!mayGo.load())
            std::this_thread::yield();
        QFAudioProcessorEvent::releaseObjects();
    }
    // These are static because the poster thread reaches the event only through the processor.
    static inline std::atomic<bool> entered { false };
    static inline std::atomic<bool> mayGo { false };
};

TEST_F(QFAudioProcessorEventsTest, ABusyLockLeavesThePostedEventsForALaterBlockWithoutWaiting)
{
    // It is built with new and init, not QFNew, so the test holds exactly one reference and can
    // release it at once.
    QFHoldingEvent* holding = new QFHoldingEvent;
    holding->init();
    holding->setMidiEvent(QFMidiEvent::createNoteOn(0, 50, 100), 0);
    processor->postEvent(holding);
    holding->release(); // the processor holds the only reference now
    startBlock(QFList::createWithObjects(noteAt(1, 0)));
    EXPECT_EQ(handedOutKeys(), (std::vector<int32_t> { 50, 1 }));
    // Once this block starts, the holding event is retired and freed by the next postEvent.
    startBlock(QFList::createWithObjects(noteAt(2, 0))); // the holding event retires

    std::thread poster([&] {
        QFAutoreleasePoolScope pool;
        processor->postEvent(noteAt(60, 0)); // frees the retired event under the lock
    });
    // Waits until the poster is blocked inside releaseObjects while holding the pending lock.
    while (!QFHoldingEvent::entered.load())
        std::this_thread::yield();

    // deliverPendingEvents must skip a busy lock, so this block start has to finish well under the
    // 0.5 s bound.
    const double start = QFGetTime();
    startBlock(QFList::createWithObjects(noteAt(3, 0)));
    EXPECT_EQ(handedOutKeys(), (std::vector<int32_t> { 3 })) << "the posted note waits";
    EXPECT_LT(QFGetTime() - start, 0.5) << "the block start did not wait for the lock";

    // Letting the poster finish completes its post, so note 60 comes first in the next block.
    QFHoldingEvent::mayGo = true;
    poster.join();
    startBlock(QFList::createWithObjects(noteAt(4, 0)));
    EXPECT_EQ(handedOutKeys(), (std::vector<int32_t> { 60, 4 }));
}

TEST_F(QFAudioProcessorEventsTest, AChangePostedFromAnotherThreadAppliesAtTheNextBlockStart)
{
    startBlock(QFList::createWithObjects(noteAt(1, 0)));
    std::thread editor([&] {
        QFAutoreleasePoolScope pool;
        processor->postEvent(changeAt(0, 0.125f, 0));
    });
    editor.join();
    // The change was posted after this block had started, so it waits for the next delivery.
    EXPECT_EQ(processor->getParameterValue(0), 1.0f) << "not within the block that is running";
    startBlock(QFList::createWithObjects(noteAt(2, 0)));
    EXPECT_EQ(processor->getParameterValue(0), 0.125f);
}

// A poster thread and the audio thread at full speed: every posted note is handed out exactly
// once, in the order posted, and every posted event is freed off the audio thread.
TEST_F(QFAudioProcessorEventsTest, EventsPostedWhileBlocksRunAreHandedOutOnceInOrder)
{
    // n is split as in the MIDI encoding: for n = 300, data1 = 300 & 0x7F = 44 and data2 = 300 >>
    // 7 = 2, and 44 | (2 << 7) = 300 again. 16000 stays below 2^14 = 16384.
    constexpr int32_t kEvents = 16000; // numbered in the 14 bits of two data bytes
    std::atomic<bool> posting { true };
    std::thread poster([&] {
        for (int32_t n = 0; n < kEvents; n++) {
            QFAutoreleasePoolScope pool;
            processor->postEvent(QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createWithBytes(0x90, static_cast<uint8_t>(n & 0x7F), static_cast<uint8_t>((n >> 7) & 0x7F)), 0));
        }
        posting = false;
    });
    // The block list is empty and reused, so only posted events are handed out.
    QFList* block = QFAutorelease(QFNew<QFList>());
    std::vector<int32_t> received;
    received.reserve(kEvents);
    bool lastRound = false;
    while (!lastRound) {
        // posting is read before the block starts, so a round that saw posting done still delivers
        // everything posted up to then.
        lastRound = !posting.load();
        startBlock(block);
        while (QFAudioProcessorEvent* event = processor->getNextBlockEvent()) {
            QFMidiEvent* midi = event->getMidiEvent();
            received.push_back(midi->getData1() | (midi->getData2() << 7));
        }
    }
    poster.join();
    // One more block after join picks up anything a block start left behind when it found the lock
    // busy.
    startBlock(block);
    while (QFAudioProcessorEvent* event = processor->getNextBlockEvent())
        received.push_back(event->getMidiEvent()->getData1() | (event->getMidiEvent()->getData2() << 7));
    ASSERT_EQ(received.size(), static_cast<size_t>(kEvents));
    for (int32_t n = 0; n < kEvents; n++)
        ASSERT_EQ(received[static_cast<size_t>(n)], n);
}

TEST(QFAllocationCounter, SeesAllocationsAndFreesOfItsThreadOnly)
{
    std::thread other; // made before counting: starting a thread allocates on its own
    // The counter counts allocations and frees made on this thread between its construction and
    // stop.
    QFAllocationCounter counter;
    // The vector object, its buffer of 100 ints, and the malloc make at least 3 allocations and 3
    // frees. Starting the thread may add more, hence the lower bounds.
    auto* block = new std::vector<int>(100);
    delete block;
    void* raw = std::malloc(16);
    std::free(raw);
    other = std::thread([] {
        for (int32_t i = 0; i < 1000; i++)
            delete new int(i);
    });
    other.join();
    counter.stop();
    EXPECT_GE(counter.getAllocations(), 3);
    EXPECT_GE(counter.getFrees(), 3);
    // The other thread's 1000 allocations would push the count far past 500 if they were counted.
    EXPECT_LT(counter.getAllocations(), 500) << "the other thread's are not counted";
}

// The audio path of a block with posted notes and parameter changes, observers watching, a
// time stamp and environment set: nothing is allocated or freed.
TEST_F(QFAudioProcessorEventsTest, AProcessedBlockAllocatesAndFreesNothing)
{
    // Registering an observer puts parameter notification into the measured path. The final check
    // expects a byte value of 1 at element 3 after parameter 3 changed.
    QFStorage* observer = QFAutorelease(QFNew<QFStorage>());
    processor->addParameterObserver(observer);
    QFAudioTimeStamp* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
    QFAudioTimeEnvironment* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    // Each block reuses these host events: two notes plus one change. That gives 1 posted note + 2
    // host notes = 3 events handed out per block, or 12 over four blocks.
    QFList* hostEvents = QFList::createWithObjects(noteAt(70, 3), changeAt(1, 1.0f, 9), noteAt(71, 64));
    float left[kFrames] = {};
    float right[kFrames] = {};
    float* outputs[2] = { left, right };
    float inLeft[kFrames] = {};
    float inRight[kFrames] = {};
    float* inputs[2] = { inLeft, inRight };

    int32_t handedOut = 0;
    for (int32_t block = 0; block < 4; block++) {
        processor->postEvent(noteAt(60 + block, block));
        // The last block posts 0.1 * 3 for parameter 0, which the check after the loop expects.
        processor->postEvent(changeAt(0, 0.1f * static_cast<float>(block), 0));
        processor->postEvent(changeAt(3, -0.5f, 7));

        // The counter starts after the posts, so only the block path below is measured.
        QFAllocationCounter counter;
        QFEnterInterruptLevel();
        // The stamp and environment are invalidated and refilled in place each block rather than
        // replaced.
        stamp->invalidate();
        stamp->setSamplePosition(block * kFrames);
        stamp->setSongTime(block * kFrames / 48000.0);
        environment->invalidate();
        environment->setTempo(120.0);
        processor->setTimeStamp(stamp);
        processor->setTimeEnvironment(environment);
        processor->setBlockEvents(hostEvents);
        processor->deliverPendingEvents();
        while (processor->getNextBlockEvent())
            handedOut++;
        // Both the processing and the pull steps run inside the measured section with preallocated
        // buffers.
        processor->processSamples(inputs, outputs, kFrames);
        processor->pullSamples(outputs, kFrames);
        QFLeaveInterruptLevel();
        counter.stop();

        EXPECT_EQ(counter.getAllocations(), 0) << "block " << block;
        EXPECT_EQ(counter.getFrees(), 0) << "block " << block;
    }
    EXPECT_EQ(handedOut, 4 * 3);
    EXPECT_EQ(processor->getParameterValue(0), 0.3f);
    EXPECT_EQ(*static_cast<char*>(observer->getElementAtIndex(3)), 1);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
