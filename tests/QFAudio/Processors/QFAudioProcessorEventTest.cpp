/*
 * Tests for QFAudioProcessorEvent, which carries either a MIDI event or a parameter change
 * together with a frame offset. A fresh event has neither kind and a zero offset, and each
 * accessor for a missing kind raises an assertion. The MIDI event is held by one reference however
 * often it is set, and each setter leaves the other kind in place.
 */
#include "QFAudio/Processors/QFAudioProcessorEvent.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFAudioProcessorEvent, ANewEventIsNeitherKind)
{
    // QFNew makes the event and QFAutorelease hands it to the current pool, so the test never
    // releases it itself.
    QFAudioProcessorEvent* event = QFAutorelease(QFNew<QFAudioProcessorEvent>());
    EXPECT_FALSE(event->isMidiEvent());
    EXPECT_FALSE(event->isParameterEvent());
    EXPECT_EQ(event->getFrameOffset(), 0);
    // raisedExceptionReason runs the lambda and returns the reason of the exception it raised; the
    // test looks for the text of the failed assertion.
    EXPECT_NE(raisedExceptionReason([&] { event->getParameterIndex(); }).find("_parameterIndex != -1"), std::string::npos);
    EXPECT_NE(raisedExceptionReason([&] { event->getParameterValue(); }).find("_parameterIndex != -1"), std::string::npos);
    EXPECT_NE(raisedExceptionReason([&] { event->getMidiEvent(); }).find("_midiEvent"), std::string::npos);
}

TEST(QFAudioProcessorEvent, AParameterChangeKeepsIndexValueAndOffset)
{
    QFAudioProcessorEvent* event = QFAudioProcessorEvent::createWithParameter(3, 0.25f, 17);
    EXPECT_TRUE(event->isParameterEvent());
    EXPECT_FALSE(event->isMidiEvent());
    EXPECT_EQ(event->getParameterIndex(), 3);
    EXPECT_EQ(event->getParameterValue(), 0.25f);
    EXPECT_EQ(event->getFrameOffset(), 17);
}

TEST(QFAudioProcessorEvent, IndexMinusOneIsNoParameter)
{
    // The assertion text shows -1 marks "no parameter", so a parameter change can't be made with
    // it.
    const std::string reason = raisedExceptionReason([] { QFAudioProcessorEvent::createWithParameter(-1, 1.0f, 0); });
    EXPECT_NE(reason.find("parameterIndex != -1"), std::string::npos) << reason;
}

TEST(QFAudioProcessorEvent, AMidiEventIsRetainedOnceHoweverOftenItIsSet)
{
    QFMidiEvent* note = QFMidiEvent::createNoteOn(0, 60, 100);
    // The baseline count is taken before the processor event exists, so each later check counts
    // only the references that event holds.
    const int32_t count = note->getRetainCount();
    QFAudioProcessorEvent* event = QFAudioProcessorEvent::createWithMidiEvent(note, 5);
    EXPECT_EQ(note->getRetainCount(), count + 1);
    // Setting the same MIDI event again must not take a second reference, but it still moves the
    // offset from 5 to 9.
    event->setMidiEvent(note, 9);
    EXPECT_EQ(note->getRetainCount(), count + 1) << "the same event replaces itself";
    EXPECT_EQ(event->getFrameOffset(), 9);
    EXPECT_EQ(event->getMidiEvent(), note);
    EXPECT_FALSE(event->isParameterEvent());

    QFMidiEvent* other = QFMidiEvent::createNoteOff(0, 60, 0);
    // Swapping in another event gives up the reference on note, bringing its count back to the
    // baseline.
    event->setMidiEvent(other, 9);
    EXPECT_EQ(note->getRetainCount(), count);
    // A null MIDI event fails an assertion and leaves the previous event in place, as the next
    // check shows.
    EXPECT_EQ(raisedExceptionName([&] { event->setMidiEvent(nullptr, 0); }), "QFAssertionException");
    EXPECT_EQ(event->getMidiEvent(), other);
}

TEST(QFAudioProcessorEvent, EachSetterFillsOnlyItsOwnKind)
{
    QFAudioProcessorEvent* event = QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, 60, 100), 5);
    // The frame offset is shared by both kinds, so the last setter wins: 5 becomes 7.
    event->setParameter(2, 0.5f, 7);
    EXPECT_TRUE(event->isMidiEvent()) << "the MIDI event stays";
    EXPECT_TRUE(event->isParameterEvent());
    EXPECT_EQ(event->getFrameOffset(), 7);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
