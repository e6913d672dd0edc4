/*
 * Tests the time stamp's four forms, system time, song time, sample position and beat, each
 * guarded by its own validity bit. Reading a form whose bit is clear raises an assertion that
 * names that bit, invalidate clears all bits, and copying takes values and bits together. A final
 * test writes sample positions on one thread while another copies the stamp, and checks that every
 * set bit comes with a value that was actually written.
 */
#include "QFAudio/Time/QFAudioTimeStamp.h"

#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace FENNIC_TEST_UNIT {

namespace {

class QFAudioTimeStampTest : public testing::Test {
protected:
    // Autoreleased, so each test starts with a fresh empty stamp and needs no cleanup.
    QFAudioTimeStamp* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
};

TEST_F(QFAudioTimeStampTest, ANewStampHoldsNoForm)
{
    EXPECT_FALSE(stamp->hasSystemTime());
    EXPECT_FALSE(stamp->hasSongTime());
    EXPECT_FALSE(stamp->hasSamplePosition());
    EXPECT_FALSE(stamp->hasBeat());
    EXPECT_FALSE(stamp->isMutable());
}

TEST_F(QFAudioTimeStampTest, EachFormHasItsOwnValidityBit)
{
    stamp->setBeat(8.5);
    EXPECT_TRUE(stamp->hasBeat());
    EXPECT_FALSE(stamp->hasSongTime());
    stamp->setSamplePosition(int64_t(1) << 40); // beyond 32 bits: songs of days at high rates
    stamp->setSystemTime(12.25);
    stamp->setSongTime(3.0);

    EXPECT_EQ(stamp->getBeat(), 8.5);
    EXPECT_EQ(stamp->getSamplePosition(), int64_t(1) << 40);
    EXPECT_EQ(stamp->getSystemTime(), 12.25);
    EXPECT_EQ(stamp->getSongTime(), 3.0);
}

TEST_F(QFAudioTimeStampTest, ReadingAFormWithoutItsBitRaisesWithTheBitsName)
{
    struct Case {
        const char* condition;
        std::function<void(QFAudioTimeStamp*)> read;
    };
    // Each row pairs a reader with the condition text its assertion must contain; the sample
    // position's bit is named sampleIndex.
    const Case cases[] {
        { "_validity.systemTime", [](QFAudioTimeStamp* s) { s->getSystemTime(); } },
        { "_validity.songTime", [](QFAudioTimeStamp* s) { s->getSongTime(); } },
        { "_validity.sampleIndex", [](QFAudioTimeStamp* s) { s->getSamplePosition(); } },
        { "_validity.beat", [](QFAudioTimeStamp* s) { s->getBeat(); } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raisedExceptionName([&] { c.read(stamp); }), "QFAssertionException") << c.condition;
        EXPECT_NE(raisedExceptionReason([&] { c.read(stamp); }).find(c.condition), std::string::npos) << c.condition;
    }
}

TEST_F(QFAudioTimeStampTest, InvalidateClearsEveryBit)
{
    stamp->setSystemTime(1.0);
    stamp->setSongTime(2.0);
    stamp->setSamplePosition(3);
    stamp->setBeat(4.0);
    // After invalidate, reading any form raises again, just as for a new stamp.
    stamp->invalidate();
    EXPECT_FALSE(stamp->hasSystemTime() || stamp->hasSongTime() || stamp->hasSamplePosition() || stamp->hasBeat());
    EXPECT_EQ(raisedExceptionName([&] { stamp->getBeat(); }), "QFAssertionException");
}

TEST_F(QFAudioTimeStampTest, CopyingTakesTheValuesAndTheirBits)
{
    QFAudioTimeStamp* other = QFAudioTimeStamp::createWithSongTime(7.5);
    other->setBeat(15.0);
    stamp->setSystemTime(99.0);

    // The target's system time, set before the copy, is dropped because the source lacks that bit.
    stamp->setFromTimeStamp(other);

    EXPECT_EQ(stamp->getSongTime(), 7.5);
    EXPECT_EQ(stamp->getBeat(), 15.0);
    EXPECT_FALSE(stamp->hasSystemTime()) << "the bits are copied too, not merged";
    EXPECT_FALSE(stamp->hasSamplePosition());
}

TEST_F(QFAudioTimeStampTest, CreateWithSongTimeHoldsOnlyTheSongTime)
{
    QFAudioTimeStamp* made = QFAudioTimeStamp::createWithSongTime(-2.0);
    EXPECT_EQ(made->getSongTime(), -2.0);
    EXPECT_FALSE(made->hasSystemTime() || made->hasSamplePosition() || made->hasBeat());
}

// A block's stamp is written on the audio thread while a display reads it: a reader that sees
// a form's bit sees a value that was written for it, never a torn or stale-before-set one.
TEST_F(QFAudioTimeStampTest, AReaderOnAnotherThreadSeesOnlyValuesThatWereSet)
{
    std::atomic<bool> done { false };
    std::atomic<int64_t> badReads { 0 };
    std::thread reader([&] {
        // A reader takes a copy, so that the bit it tests and the value it reads belong together.
        QFAudioTimeStamp* copy = QFNew<QFAudioTimeStamp>();
        while (!done.load()) {
            copy->setFromTimeStamp(stamp);
            if (copy->hasSamplePosition()) {
                const int64_t position = copy->getSamplePosition();
                // Every value written is block times 512 for blocks 1 to 20000, so a position that
                // is not positive or not a multiple of 512 was never written.
                if (position <= 0 || position % 512 != 0)
                    badReads++;
            }
        }
        copy->release();
    });
    for (int64_t block = 1; block <= 20000; block++) {
        // Between invalidate and the next set the bit is clear, so the reader may see no position
        // and skip that round.
        stamp->invalidate();
        stamp->setSamplePosition(block * 512);
    }
    done = true;
    reader.join();
    EXPECT_EQ(badReads.load(), 0);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
