/*
 * Tests the parameter side of audio processors: the base class's default answers, value texts
 * chosen by parameter type, and change observers. An observer is a storage that
 * addParameterObserver fills with one zero byte per observed parameter. setParameterValue and
 * notifyParameterObservers then write a flag byte at that parameter's index into every registered
 * observer, and the editor clears the flags it has handled. The last test races an audio thread
 * that notifies without pause against a thread adding and removing observers.
 */
#include "QFAudio/Processors/QFAudioProcessor.h"

#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "QFTestProcessor.h"

namespace FENNIC_TEST_UNIT {

namespace {

/** A processor that observes two change channels beyond its parameters, as an instrument
 *  reports program and key changes. */
class QFChannelProcessor : public QFTestProcessor {
public:
    // Two more than the four parameters, so an observer gets six bytes. QFTestProcessor's
    // setParameterValue returns early for index 4 and up, so the last two bytes are reached only
    // through notifyParameterObservers.
    int32_t getObservedParameterCount() override { return kParameterCount + 2; }
};

// Reads each element as one char and widens it to int, so flags compare against plain vectors;
// with the one-byte element size checked below, this gives each parameter's flag in index order.
std::vector<int> bytesOf(QFStorage* observer)
{
    std::vector<int> bytes;
    for (int32_t i = 0; i < observer->getCount(); i++)
        bytes.push_back(*static_cast<char*>(observer->getElementAtIndex(i)));
    return bytes;
}

class QFAudioProcessorParametersTest : public testing::Test {
protected:
    // Autoreleased, so the test's pool lets each observer go; while it is added, the processor
    // holds its own reference, as the removal test measures by retain count.
    QFStorage* newObserver() { return QFAutorelease(QFNew<QFStorage>()); }

    QFTestProcessor* processor = QFAutorelease(QFNew<QFTestProcessor>());
};

TEST_F(QFAudioProcessorParametersTest, TheBaseHasNoParametersAndPlainAnswers)
{
    // The base class answers for an index it does not have rather than failing: zero value and
    // minimum, maximum one, empty name and unit, continuous and automatable, no value names, and
    // text with two decimals.
    QFAudioProcessor* base = QFAutorelease(QFNew<QFAudioProcessor>());
    EXPECT_EQ(base->getParameterCount(), 0);
    EXPECT_EQ(base->getParameterValue(0), 0.0f);
    EXPECT_EQ(base->getParameterMinimum(0), 0.0f);
    EXPECT_EQ(base->getParameterMaximum(0), 1.0f);
    EXPECT_EQ(base->getParameterName(0)->getLength(), 0);
    EXPECT_EQ(base->getParameterUnit(0)->getLength(), 0);
    EXPECT_TRUE(base->isParameterAutomatable(0));
    EXPECT_EQ(base->getParameterType(0), QFAudioParameterContinuous);
    EXPECT_EQ(base->getParameterValueNames(0), nullptr);
    EXPECT_EQ(std::string(base->getParameterText(0)->getCString()), "0.00");
}

TEST_F(QFAudioProcessorParametersTest, ValueTextsFollowTheParameterType)
{
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // Parameters 0 and 3 are continuous and print two decimals. Parameter 1 is boolean, so any
    // non-zero value, negative included, reads Yes. Parameter 2 is indexed over Soft, Medium and
    // Hard, and its value is truncated toward zero to pick a name: 2.7 gives index 2, Hard, and
    // -0.5 gives 0, Soft. -1, 3, NaN and 1e30 fall outside the names and give empty text.
    const Case cases[] {
        { 0, 0.5f, "0.50" },
        { 0, 1.0f / 3.0f, "0.33" },
        { 3, -0.75f, "-0.75" },
        { 1, 0.0f, "No" },
        { 1, 0.001f, "Yes" },
        { 1, -1.0f, "Yes" },
        { 2, 0.0f, "Soft" },
        { 2, 2.7f, "Hard" },   // truncated: the third name
        { 2, 3.0f, "" },       // past the last name
        { 2, -0.5f, "Soft" },  // truncated toward zero
        { 2, -1.0f, "" },
        { 2, std::nanf(""), "" },
        { 2, 1e30f, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(processor->getParameterValueText(c.index, c.value)->getCString()), c.text) << c.index << " " << c.value;

    // getParameterText formats the stored value by the same type rules, so 2.0 in the mode gives
    // the third name.
    processor->setParameterValue(2.0f, 2);
    EXPECT_EQ(std::string(processor->getParameterText(2)->getCString()), "Hard");
    // Only the pan overrides the minimum; the text for -0.75 above depends on the type alone.
    EXPECT_EQ(processor->getParameterMinimum(3), -1.0f);
}

TEST_F(QFAudioProcessorParametersTest, ObserversGetOneChangeByteperObservedParameter)
{
    QFStorage* observer = newObserver();
    // Only this observer has the flag set; the other, left at its default, still receives the same
    // bytes below.
    observer->setRefersToElements(true);
    QFStorage* other = newObserver();
    processor->addParameterObserver(observer);
    processor->addParameterObserver(other);
    // Adding sizes the observer to the observed count, four here, with every byte cleared.
    EXPECT_EQ(bytesOf(observer), (std::vector<int> { 0, 0, 0, 0 }));
    EXPECT_EQ(observer->getElementSize(), 1);

    // Each change sets the byte at its index to one in every observer, so indices 1 and 3 read
    // one.
    processor->setParameterValue(0.5f, 1);
    processor->setParameterValue(0.5f, 3);
    EXPECT_EQ(bytesOf(observer), (std::vector<int> { 0, 1, 0, 1 }));
    EXPECT_EQ(bytesOf(other), (std::vector<int> { 0, 1, 0, 1 }));

    *static_cast<char*>(observer->getElementAtIndex(1)) = 0; // the editor handled it
    // The given byte is written as is, so passing zero clears index 3 the way the editor cleared
    // index 1 by hand.
    processor->notifyParameterObservers(3, 0);
    EXPECT_EQ(bytesOf(observer), (std::vector<int> { 0, 0, 0, 0 }));
    // Index 4 is one past the four bytes and -1 lies before them; neither is written.
    processor->notifyParameterObservers(4, 1);
    processor->notifyParameterObservers(-1, 1);
    EXPECT_EQ(bytesOf(observer), (std::vector<int> { 0, 0, 0, 0 })) << "indices outside the observer are skipped";
}

TEST_F(QFAudioProcessorParametersTest, ExtraChangeChannelsAreObservedToo)
{
    // Six observed channels, so a notification at index 5, the last extra channel, lands in the
    // sixth byte.
    QFChannelProcessor* instrument = QFAutorelease(QFNew<QFChannelProcessor>());
    QFStorage* observer = newObserver();
    instrument->addParameterObserver(observer);
    instrument->notifyParameterObservers(5, 1);
    EXPECT_EQ(bytesOf(observer), (std::vector<int> { 0, 0, 0, 0, 0, 1 }));
}

TEST_F(QFAudioProcessorParametersTest, RemovingAnObserverStopsItsNotificationsAndReleasesIt)
{
    QFStorage* first = newObserver();
    QFStorage* second = newObserver();
    QFStorage* stranger = newObserver();
    processor->addParameterObserver(first);
    processor->addParameterObserver(second);
    processor->addParameterObserver(first); // already observing: nothing changes
    // Taken after both adds of first; a single removal must then lower it by exactly one.
    const int32_t count = first->getRetainCount();

    // Removing an observer that was never added, or null, leaves both real observers registered,
    // as the next notifications show.
    processor->removeParameterObserver(stranger);
    processor->removeParameterObserver(nullptr);
    processor->setParameterValue(1.0f, 0);
    EXPECT_EQ(bytesOf(first)[0], 1);
    EXPECT_EQ(bytesOf(second)[0], 1);

    // Removal releases the processor's reference, and later changes to parameter 2 reach only
    // second.
    processor->removeParameterObserver(first);
    EXPECT_EQ(first->getRetainCount(), count - 1);
    processor->setParameterValue(1.0f, 2);
    EXPECT_EQ(bytesOf(first)[2], 0);
    EXPECT_EQ(bytesOf(second)[2], 1);
    // A second removal of first does nothing; once second goes too, no observer remains, and byte
    // 1 of second stays zero.
    processor->removeParameterObserver(first);
    processor->removeParameterObserver(second);
    processor->setParameterValue(1.0f, 1);
    EXPECT_EQ(bytesOf(second)[1], 0);
}

// The audio thread changes parameters without pause while the editor adds, removes and lets
// go of observers: no notification ever writes into a released observer (the address
// sanitizer watches), and an observer that stays sees every parameter change.
TEST_F(QFAudioProcessorParametersTest, ObserversComeAndGoWhileTheAudioThreadNotifies)
{
    // steady stays registered throughout, so once the audio thread has covered all four indices,
    // every byte must read one.
    QFStorage* steady = newObserver();
    processor->addParameterObserver(steady);
    std::atomic<bool> running { true };
    std::atomic<int64_t> passes { 0 };
    // Cycles through indices 0 to 3, writing one, as fast as it can until running is cleared.
    std::thread audio([&] {
        int32_t index = 0;
        while (running.load()) {
            processor->notifyParameterObservers(index, 1);
            index = (index + 1) % QFTestProcessor::kParameterCount;
            passes++;
        }
    });
    // Waits for the first notification so the rounds below really overlap the audio thread.
    while (passes.load() == 0)
        std::this_thread::yield();
    for (int32_t round = 0; round < 2000; round++) {
        QFAutoreleasePoolScope pool;
        // Created without autorelease and released by hand right after removal, so each storage
        // goes away within its round while the audio thread may still be notifying.
        QFStorage* passing = QFNew<QFStorage>();
        processor->addParameterObserver(passing);
        // Every third round, a second observer comes and goes while passing is registered, so
        // removal also happens with more than one new entry in place.
        if (round % 3 == 0) {
            QFStorage* another = QFNew<QFStorage>();
            processor->addParameterObserver(another);
            processor->removeParameterObserver(another);
            another->release();
        }
        processor->removeParameterObserver(passing);
        passing->release();
    }
    const int64_t seen = passes.load();
    // Waits two more full cycles over the four indices after the last round, so every index of
    // steady has been notified again before the thread stops.
    while (passes.load() < seen + 2 * QFTestProcessor::kParameterCount)
        std::this_thread::yield();
    running = false;
    audio.join();
    EXPECT_EQ(bytesOf(steady), (std::vector<int> { 1, 1, 1, 1 }));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
