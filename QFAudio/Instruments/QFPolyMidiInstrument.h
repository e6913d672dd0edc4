#pragma once

#include "QFAudio/Instruments/QFMidiInstrument.h"

#include <cstdint>

class QFList;
class QFPolyMidiInstrumentVoice;

/**
 * A MIDI instrument with a fixed set of voices (32 unless a subclass says otherwise) that it
 * allocates to notes and renders into its outputs.
 *
 * Allocation. The voice list runs from the voice started longest ago (front) to the one
 * started last; only the first `getPolyphony` entries take part. A note on takes the first
 * free voice, else the first released one, else the oldest (which is killed first), moves it
 * to the last place within the polyphony and starts it. A note off releases the most recently
 * started voice of its key; all notes off releases every voice that holds a key and is not
 * released yet. Both see the whole list, also the voices behind the polyphony.
 *
 * Rendering. Each block: the events are dispatched at their frame offsets, the outputs are
 * cleared, and every active voice, in list order, adds its sound: straight into the outputs,
 * or, when the instrument renders voices separately, into its own buffers, which are then
 * added to the outputs. A block longer than the buffer size the instrument was prepared for
 * is silent (its events are still dispatched).
 *
 * Subclasses answer `createVoice` with a new voice of their own class and call `createVoices`
 * once while the instrument is stopped (usually right after making it).
 *
 * Thread: voices are made and prepared off the audio thread, while stopped; a block allocates,
 * frees and locks nothing: allocation only reorders pointers within the voice list.
 *
 *     KSInstrument* instrument = QFNew<KSInstrument>();
 *     instrument->createVoices(); // 32 voices
 *     instrument->setSampleRate(44100.0);
 *     instrument->setBufferSize(512);
 *     instrument->setOutputChannelFormat(QFAudioStereo);
 *     instrument->run(); // prepares and runs every voice
 */
class QFPolyMidiInstrument : public QFMidiInstrument {
public:
    QFPolyMidiInstrument();
    ~QFPolyMidiInstrument() override;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** The processor's preparation, then every voice gets the sample rate, buffer size and
     *  output and input formats, in this order, and runs. */
    void prepareForProcessing() override;
    /** Stops every voice, then the processor's release. */
    void releaseProcessingResources() override;
    /** All notes off at offset 0. */
    void reset() override;
    void processSamples(float** inputs, float** outputs, int32_t frames) override;
    void noteOn(QFMidiEvent* event, int32_t frameOffset) override;
    void noteOff(QFMidiEvent* event, int32_t frameOffset) override;
    void allNotesOff(QFMidiEvent* event, int32_t frameOffset) override;

    /** createVoices. */
    virtual void prepareVoices();
    /** A new list of getVoiceCount voices made by createVoice, each told its instrument; a
     *  voice createVoice does not make is left out. While running raises
     *  "QFAssertionException" with "!isRunning()": the audio thread reads the list. */
    virtual void createVoices();
    virtual int32_t getVoiceCount();
    /** getVoiceCount; only that many entries from the front of the list take part in allocation. */
    virtual int32_t getPolyphony();
    /** None here; a subclass answers a new autoreleased voice of its own class. */
    virtual QFPolyMidiInstrumentVoice* createVoice();
    /** The first voice within the polyphony that holds no key; none when every one does. */
    virtual QFPolyMidiInstrumentVoice* findFreeVoice();
    /** The first released voice within the polyphony, else the first of the list; none without voices. */
    virtual QFPolyMidiInstrumentVoice* findVoiceToSteal();
    /** The last voice within the polyphony that sounds and is not released, else the first of
     *  the list; none without voices. */
    virtual QFPolyMidiInstrumentVoice* findLastHeldVoice();
    /** The most recently started voice of the whole list that holds the key, released or not. */
    virtual QFPolyMidiInstrumentVoice* findVoiceForKey(int8_t key);

    /** Set while stopped: the voices make their buffers when they are prepared. */
    void setRendersVoicesSeparately(bool separately);
    bool rendersVoicesSeparately() const { return _rendersVoicesSeparately; }
    /** The voices in allocation order; read it, never change it. */
    QFList* getVoices() const { return _voices; }

private:
    QFPolyMidiInstrumentVoice* _voiceAtIndex(int32_t index);
    /** getPolyphony within 0 and the number of voices. */
    int32_t _effectivePolyphony();
    void _renderVoiceSeparately(QFPolyMidiInstrumentVoice* voice, float** outputs, int32_t frames);

    QFList* _voices = nullptr;
    bool _rendersVoicesSeparately = false;
    int32_t _preparedFrames = 0; // the buffer size the voices were prepared for
};
