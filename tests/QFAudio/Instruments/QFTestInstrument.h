#pragma once

#include "QFAudio/Instruments/QFPolyMidiInstrument.h"
#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"

#include <cstdint>

/**
 * A voice that adds velocity / 128 to every output channel from its start offset on and ends
 * at its release offset, where it kills itself: a note whose sound shows exactly where it was
 * started and released. It counts its calls in plain fields, so the audio path allocates nothing.
 */
class QFTestVoice : public QFPolyMidiInstrumentVoice {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTestVoice", "QFPolyMidiInstrumentVoice", &QFMakeBare<QFTestVoice> };
        static QFClassSlot slot;
        return slot.describe<QFPolyMidiInstrumentVoice>(kRecord, this);
    }

    void startNote(uint8_t key, int32_t velocity, int32_t frameOffset) override
    {
        QFPolyMidiInstrumentVoice::startNote(key, velocity, frameOffset);
        starts++;
        _fromFrame = frameOffset;
    }

    void releaseNote(uint8_t releaseVelocity, int32_t frameOffset) override
    {
        QFPolyMidiInstrumentVoice::releaseNote(releaseVelocity, frameOffset);
        releases++;
    }

    void kill() override
    {
        QFPolyMidiInstrumentVoice::kill();
        kills++;
    }

    void processSamples(float**, float** outputs, int32_t frames) override
    {
        renders++;
        const float level = static_cast<float>(getVelocity()) / 128.0f;
        const int32_t until = isReleased() ? getReleaseFrameOffset() : frames;
        for (int32_t channel = 0; channel < getOutputChannelCount(); channel++) {
            for (int32_t i = _fromFrame; i < until; i++)
                outputs[channel][i] += level;
        }
        _fromFrame = 0;
        if (isReleased())
            kill();
    }

    int32_t starts = 0;
    int32_t releases = 0;
    int32_t kills = 0;
    int32_t renders = 0;

private:
    int32_t _fromFrame = 0;
};

/** A polyphonic instrument of test voices, with as many voices and as much polyphony as a test asks. */
class QFTestInstrument : public QFPolyMidiInstrument {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTestInstrument", "QFPolyMidiInstrument", &QFMakeBare<QFTestInstrument> };
        static QFClassSlot slot;
        return slot.describe<QFPolyMidiInstrument>(kRecord, this);
    }

    int32_t getVoiceCount() override { return voiceCount; }
    int32_t getPolyphony() override { return polyphony > 0 ? polyphony : voiceCount; }
    QFPolyMidiInstrumentVoice* createVoice() override { return QFAutorelease(QFNew<QFTestVoice>()); }

    QFTestVoice* voiceAt(int32_t index) { return static_cast<QFTestVoice*>(getVoices()->getObjectAtIndex(index)); }

    int32_t voiceCount = 32;
    int32_t polyphony = 0; // 0: as many as there are voices
};

inline QFAudioProcessorEvent* noteOnAt(int32_t key, int32_t velocity, int32_t frameOffset, int32_t channel = 0)
{
    return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(channel, key, velocity), frameOffset);
}

inline QFAudioProcessorEvent* noteOffAt(int32_t key, int32_t velocity, int32_t frameOffset)
{
    return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOff(0, key, velocity), frameOffset);
}

inline QFAudioProcessorEvent* midiAt(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset)
{
    return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createWithBytes(status, data1, data2), frameOffset);
}
