/*
 * Tests QFAudioTimeEnvironment, which keeps tempo, cycle, signature and playing values alongside
 * validity flags. Setters set a value's flag, and invalidate clears the flags checked here without
 * erasing the values. What a reader returns while its flag is clear differs from value to value.
 */
#include "QFAudio/Time/QFAudioTimeEnvironment.h"

#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Each test gets a fresh autoreleased environment, so no value or flag carries over from one test
// to the next.
class QFAudioTimeEnvironmentTest : public testing::Test {
protected:
    QFAudioTimeEnvironment* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
};

TEST_F(QFAudioTimeEnvironmentTest, TheTempoIsReadOnlyWhenValid)
{
    EXPECT_FALSE(environment->hasTempo());
    // getTempo asserts its validity flag instead of returning a stale or zero tempo, and the
    // assertion's reason names the flag it checked.
    EXPECT_EQ(raisedExceptionName([&] { environment->getTempo(); }), "QFAssertionException");
    EXPECT_NE(raisedExceptionReason([&] { environment->getTempo(); }).find("_flags.tempoIsValid"), std::string::npos);

    environment->setTempo(128.5);
    EXPECT_TRUE(environment->hasTempo());
    EXPECT_EQ(environment->getTempo(), 128.5);
}

TEST_F(QFAudioTimeEnvironmentTest, InvalidateKeepsTheLastCycleOnValue)
{
    environment->setCycle(4.0, 12.0, true);
    environment->setTempo(90.0);
    environment->setSignature(7, 8);
    environment->setIsPlaying(1);

    environment->invalidate();

    EXPECT_FALSE(environment->hasCycle());
    EXPECT_FALSE(environment->hasTempo());
    EXPECT_FALSE(environment->hasSignature());
    EXPECT_FALSE(environment->hasIsPlaying());
    // Unlike getTempo, isCycleActive goes on reading the kept value after invalidate.
    EXPECT_TRUE(environment->isCycleActive()) << "a block without cycle information keeps the last state";

    environment->setCycle(0.0, 4.0, false);
    EXPECT_TRUE(environment->hasCycle());
    EXPECT_FALSE(environment->isCycleActive());
    EXPECT_EQ(environment->getCycleStart(), 0.0);
    EXPECT_EQ(environment->getCycleEnd(), 4.0);
}

TEST_F(QFAudioTimeEnvironmentTest, TheSignatureIsWrittenOutEvenWhenNotValid)
{
    int32_t numerator = -1;
    int32_t denominator = -1;
    // getSignature writes both outputs even when no signature is valid: zeros for a new
    // environment, and the last values set after invalidate.
    environment->getSignature(&numerator, &denominator);
    EXPECT_EQ(numerator, 0);
    EXPECT_EQ(denominator, 0);

    environment->setSignature(3, 4);
    environment->invalidate();
    environment->getSignature(&numerator, &denominator);
    EXPECT_EQ(numerator, 3);
    EXPECT_EQ(denominator, 4);
}

TEST_F(QFAudioTimeEnvironmentTest, PlayingIsAValueWithItsOwnFlag)
{
    environment->setIsPlaying(0);
    EXPECT_TRUE(environment->hasIsPlaying());
    EXPECT_EQ(environment->getIsPlaying(), 0);
    environment->setIsPlaying(1);
    EXPECT_EQ(environment->getIsPlaying(), 1);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
