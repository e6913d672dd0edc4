/*
 * Checks how QFMidiInstrument routes block events to its handlers, using a subclass that logs each
 * handler call as a text line instead of making sound. The fixture sets a 64-frame buffer and
 * stereo output before run() and stops in TearDown. playBlock clears the log, hands over one event
 * list and returns what processSamples logged. The tests then compare the log against the expected
 * dispatch, offset clamping, note-on mode, parameter order, value records, argument checks and
 * class registration.
 */
#include "QFAudio/Instruments/QFMidiInstrument.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiSystemExclusiveEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QFTestInstrument.h"

namespace FENNIC_TEST_UNIT {

namespace {

/** Writes down every handler call as "handler key-or-data1 @offset". */
class QFRecordingInstrument : public QFMidiInstrument {
public:
    // Registers the subclass under its own name with QFMidiInstrument as base; the function-local
    // static slot keeps one description across calls, and kRecord supplies a factory for a bare
    // instance.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFRecordingInstrument", "QFMidiInstrument", &QFMakeBare<QFRecordingInstrument> };
        static QFClassSlot slot;
        return slot.describe<QFMidiInstrument>(kRecord, this);
    }
    // Three parameters make indices 0 to 2 valid, so a parameter event with index 3 is refused in
    // UpdateSignalsRefusesWhatItCannotStore.
    int32_t getParameterCount() override { return 3; }
    void setParameterValue(float value, int32_t index) override
    {
        // std::to_string prints six decimals, so 0.5f becomes "0.500000" and substr(0, 4) keeps
        // "0.50"; the base call follows so the base class still stores the value.
        calls.push_back("parameter " + std::to_string(index) + " " + std::to_string(value).substr(0, 4));
        QFMidiInstrument::setParameterValue(value, index);
    }

    // These handlers only log and do not call the base, so the tests see the routing alone.
    void handleMidiEvent(QFMidiEvent* event, int32_t offset) override { note("midi", event, offset); }
    void handleSystemExclusive(QFMidiEvent* event, int32_t offset) override { note("sysex", event, offset); }
    void handleSystemMessage(QFMidiEvent* event, int32_t offset) override { note("system", event, offset); }
    void noteOn(QFMidiEvent* event, int32_t offset) override { note("noteOn", event, offset); }
    void noteOff(QFMidiEvent* event, int32_t offset) override { note("noteOff", event, offset); }
    void allNotesOff(QFMidiEvent* event, int32_t offset) override { note("allNotesOff", event, offset); }

    // Public so the fixture and tests can clear and read the log directly.
    std::vector<std::string> calls;

private:
    void note(const char* handler, QFMidiEvent* event, int32_t offset)
    {
        // A null event is logged with -1 in place of data1.
        calls.push_back(std::string(handler) + " " + std::to_string(event ? event->getData1() : -1) + " @" + std::to_string(offset));
    }
};

class QFMidiInstrumentTest : public testing::Test {
protected:
    void SetUp() override
    {
        instrument->setBufferSize(kFrames);
        instrument->setOutputChannelFormat(QFAudioStereo);
        instrument->run();
    }
    void TearDown() override { instrument->stop(); }

    // Passes null input and output buffers, since the recording handlers write no audio; clearing
    // first keeps calls from earlier blocks out of the result.
    std::vector<std::string> playBlock(QFList* events, int32_t frames = kFrames)
    {
        instrument->calls.clear();
        instrument->setBlockEvents(events);
        instrument->processSamples(nullptr, nullptr, frames);
        return instrument->calls;
    }

    static constexpr int32_t kFrames = 64;
    QFRecordingInstrument* instrument = QFAutorelease(QFNew<QFRecordingInstrument>());
};

TEST_F(QFMidiInstrumentTest, EachEventReachesTheHandlerOfItsKindAtItsOffset)
{
    QFMidiSystemExclusiveEvent* exclusive = QFAutorelease(QFNew<QFMidiSystemExclusiveEvent>());
    const uint8_t bytes[] { 0xF0, 0x7E, 0x01, 0xF7 };
    exclusive->setData(bytes, sizeof bytes);
    // A velocity-0 note on goes to noteOff; controller 123 goes to allNotesOff even on channel 6;
    // other controllers, program change (0xC0) and pitch bend (0xE0) go to handleMidiEvent; the
    // exclusive event goes to handleSystemExclusive; 0xF8 and 0xF2 go to handleSystemMessage.
    QFList* events = QFList::createWithObjects(
        noteOnAt(60, 100, 0),
        noteOnAt(61, 0, 1), // velocity 0 is a note off
        noteOffAt(62, 40, 2),
        midiAt(0xB5, 123, 0, 3), // all notes off on channel 6
        midiAt(0xB0, 64, 127, 4), // sustain goes to the plain handler
        midiAt(0xC0, 7, 0, 5),
        midiAt(0xE0, 0, 64, 6),
        QFAudioProcessorEvent::createWithMidiEvent(exclusive, 7),
        midiAt(0xF8, 0, 0, 8),
        midiAt(0xF2, 1, 2, 9),
        QFAudioProcessorEvent::createWithParameter(2, 0.5f, 10));
    // The parameter change has offset 10, but its line has no offset because setParameterValue
    // takes none; it still comes last, in list order.
    const std::vector<std::string> expected {
        "noteOn 60 @0", "noteOff 61 @1", "noteOff 62 @2", "allNotesOff 123 @3", "midi 64 @4", "midi 7 @5",
        "midi 0 @6", "sysex 247 @7", "system 0 @8", "system 1 @9", "parameter 2 0.50",
    };
    EXPECT_EQ(playBlock(events), expected);
}

TEST_F(QFMidiInstrumentTest, OffsetsOutsideTheBlockAreHandedOverInsideIt)
{
    // A negative offset starts the block; one past a short block's end lands on its last frame;
    // one at the buffer size is not this block's at all.
    QFList* events = QFList::createWithObjects(noteOnAt(60, 100, -5), noteOnAt(61, 100, 40), noteOnAt(62, 100, kFrames));
    // With a 32-frame block, offset -5 becomes 0 and offset 40 becomes 31, the last frame; offset
    // 64 equals the buffer size and is not handed out.
    EXPECT_EQ(playBlock(events, 32), (std::vector<std::string> { "noteOn 60 @0", "noteOn 61 @31" }));
}

TEST_F(QFMidiInstrumentTest, NoteOnModeOneEndsEveryNoteFirstAtTheSameOffset)
{
    // In mode 1 the note on event itself is passed to allNotesOff, which is why that line shows
    // key 60; the velocity-0 note at 9 is a note off and gets no all-notes-off first.
    instrument->setNoteOnMode(1);
    EXPECT_EQ(playBlock(QFList::createWithObjects(noteOnAt(60, 100, 3), noteOnAt(64, 0, 9))),
        (std::vector<std::string> { "allNotesOff 60 @3", "noteOn 60 @3", "noteOff 64 @9" }));
    instrument->setNoteOnMode(2);
    // Mode 2 routes the note on plainly, with no all-notes-off.
    EXPECT_EQ(playBlock(QFList::createWithObjects(noteOnAt(60, 100, 3))), (std::vector<std::string> { "noteOn 60 @3" }));
}

TEST_F(QFMidiInstrumentTest, ParameterChangesAppliedAtTheBlockStartAreNotHandedOutAgain)
{
    instrument->calls.clear();
    instrument->setBlockEvents(QFList::createWithObjects(noteOnAt(60, 100, 0), QFAudioProcessorEvent::createWithParameter(1, 0.25f, 9)));
    // deliverPendingEvents applies the parameter change before the block; processSamples then does
    // not call setParameterValue again, so the parameter line appears once and before the note.
    instrument->deliverPendingEvents();
    instrument->processSamples(nullptr, nullptr, kFrames);
    EXPECT_EQ(instrument->calls, (std::vector<std::string> { "parameter 1 0.25", "noteOn 60 @0" }));
}

TEST(QFMidiInstrument, ValueRecordsKeepTheLastValueOfEachSource)
{
    QFRecordingInstrument* instrument = QFAutorelease(QFNew<QFRecordingInstrument>());
    // Parameter 2 has a record and parameter 3 has none, matching the three parameters; controller
    // 256 has none either.
    EXPECT_EQ(instrument->getValueRecordCount(), 3 + 256 + 3);
    const QFMidiInstrumentValueRecord* volume = instrument->getValueRecord(QFMidiInstrumentValueController, 7);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->index, 7);
    EXPECT_EQ(volume->valueCount, 1);
    EXPECT_EQ(volume->value, 0.0f);

    QFList* events = QFList::createWithObjects(
        midiAt(0xB3, 7, 100, 0), midiAt(0xB0, 7, 90, 5), // the later value stays
        midiAt(0xA0, 60, 33, 0),
        midiAt(0xE0, 0x00, 0x60, 0),
        midiAt(0x90, 60, 100, 0), // changes nothing
        QFAudioProcessorEvent::createWithParameter(2, 0.75f, 0));
    // The instrument is passed as its own signal.
    instrument->updateSignals(instrument, events);
    EXPECT_EQ(instrument->getValueRecord(QFMidiInstrumentValueController, 7)->value, 90.0f);
    EXPECT_EQ(instrument->getValueRecord(QFMidiInstrumentValueAftertouch, 0)->value, 33.0f);
    EXPECT_EQ(instrument->getValueRecord(QFMidiInstrumentValuePitchBend, 0)->value, 0.5f);
    EXPECT_EQ(instrument->getValueRecord(QFMidiInstrumentValueParameter, 2)->value, 0.75f);
    // No event above touches the general record, so it stays 0.
    EXPECT_EQ(instrument->getValueRecord(QFMidiInstrumentValueGeneral, 0)->value, 0.0f);
    EXPECT_EQ(instrument->getValueRecord(QFMidiInstrumentValueParameter, 3), nullptr);
    EXPECT_EQ(instrument->getValueRecord(QFMidiInstrumentValueController, 256), nullptr);
}

TEST(QFMidiInstrument, UpdateSignalsRefusesWhatItCannotStore)
{
    QFRecordingInstrument* instrument = QFAutorelease(QFNew<QFRecordingInstrument>());
    QFList* empty = QFList::createWithObjects();
    // raisedExceptionReason returns the text of the raised exception; each check looks only for a
    // substring naming the refused argument or condition.
    EXPECT_NE(raisedExceptionReason([&] { instrument->updateSignals(nullptr, empty); }).find("signal"), std::string::npos);
    EXPECT_NE(raisedExceptionReason([&] { instrument->updateSignals(instrument, nullptr); }).find("audioProcesorEvents"), std::string::npos);
    QFList* beyond = QFList::createWithObjects(QFAudioProcessorEvent::createWithParameter(3, 1.0f, 0));
    EXPECT_NE(raisedExceptionReason([&] { instrument->updateSignals(instrument, beyond); }).find("event->getParameterIndex() < getParameterCount()"),
        std::string::npos);
}

// Each description names its class and base, and the lookup by name returns that same description
// object; the voice's base is QFAudioProcessor, not QFMidiInstrument.
TEST(QFMidiInstrument, ClassesAreRegisteredUnderTheirNames)
{
    struct Case {
        QFObject* object;
        const char* name;
        const char* base;
    };
    const Case cases[] {
        { QFAutorelease(QFNew<QFMidiInstrument>()), "QFMidiInstrument", "QFAudioProcessor" },
        { QFAutorelease(QFNew<QFPolyMidiInstrument>()), "QFPolyMidiInstrument", "QFMidiInstrument" },
        { QFAutorelease(QFNew<QFPolyMidiInstrumentVoice>()), "QFPolyMidiInstrumentVoice", "QFAudioProcessor" },
    };
    for (const Case& c : cases) {
        QFClassDescription* description = c.object->getClassDescription();
        EXPECT_STREQ(description->getClassname()->getCString(), c.name);
        EXPECT_STREQ(description->getSuperClassname()->getCString(), c.base);
        EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFString::createWithCString(c.name)), description);
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
