/*
 * Builds polyphony on the MIDI instrument. It keeps a list of voice objects made by createVoice,
 * and a window of the first getPolyphony voices that take new notes. Its note handlers start,
 * release or steal voices in that window. noteOn moves the voice it starts to the last place of
 * the window, and stealing falls back to the front. prepareForProcessing configures and runs every
 * voice and records the buffer size; processSamples dispatches events, clears the outputs and
 * renders each active voice, directly or through its own buffers.
 */
#include "QFAudio/Instruments/QFPolyMidiInstrument.h"

#include "QFAudio/Formats/QFAudioChannelBuffers.h"
#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

namespace {

// This is both the voice count and, unless getPolyphony is overridden, the polyphony.
constexpr int32_t kDefaultVoiceCount = 32;

} // namespace

QFPolyMidiInstrument::QFPolyMidiInstrument() = default;

QFPolyMidiInstrument::~QFPolyMidiInstrument() = default;

QFClassDescription* QFPolyMidiInstrument::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPolyMidiInstrument", "QFMidiInstrument", &QFMakeBare<QFPolyMidiInstrument> };
    static QFClassSlot slot;
    return slot.describe<QFMidiInstrument>(kRecord, this);
}

void QFPolyMidiInstrument::releaseObjects()
{
    // A voice someone else still holds must not point back to an instrument that is gone.
    const int32_t count = _voices ? _voices->getCount() : 0;
    for (int32_t i = 0; i < count; i++)
        _voiceAtIndex(i)->setInstrument(nullptr);
    // The list is released only after every voice is detached.
    QFRelease(_voices);
    QFMidiInstrument::releaseObjects();
}

// Voices

void QFPolyMidiInstrument::prepareVoices()
{
    createVoices();
}

void QFPolyMidiInstrument::createVoices()
{
    // Voices cannot be replaced while running. The list is swapped in whole, not edited.
    QFAssertOr(!isRunning(), return);
    QFList* voices = QFNew<QFList>();
    const int32_t count = getVoiceCount();
    if (count > 0)
        voices->ensureCapacity(count);
    for (int32_t i = 0; i < count; i++) {
        QFPolyMidiInstrumentVoice* voice = createVoice();
        // A null voice is skipped, so the list can hold fewer than getVoiceCount voices. The base
        // createVoice returns null, which gives an empty list.
        if (!voice)
            continue;
        voices->addObject(voice);
        voice->setInstrument(this);
    }
    // The new list is in place before the old one is released, so _voices never points at a freed
    // list.
    QFList* old = _voices;
    _voices = voices;
    QFRelease(old);
}

int32_t QFPolyMidiInstrument::getVoiceCount()
{
    return kDefaultVoiceCount;
}

int32_t QFPolyMidiInstrument::getPolyphony()
{
    return getVoiceCount();
}

QFPolyMidiInstrumentVoice* QFPolyMidiInstrument::createVoice()
{
    return nullptr;
}

QFPolyMidiInstrumentVoice* QFPolyMidiInstrument::_voiceAtIndex(int32_t index)
{
    return static_cast<QFPolyMidiInstrumentVoice*>(_voices->getObjectAtIndex(index));
}

int32_t QFPolyMidiInstrument::_effectivePolyphony()
{
    const int32_t count = _voices ? _voices->getCount() : 0;
    const int32_t polyphony = getPolyphony();
    // Example: polyphony 40 with 32 voices gives 32, while polyphony 8 gives 8 and only voices 0
    // to 7 take new notes. A negative value gives 0.
    return polyphony < 0 ? 0 : (polyphony > count ? count : polyphony);
}

QFPolyMidiInstrumentVoice* QFPolyMidiInstrument::findFreeVoice()
{
    const int32_t polyphony = _effectivePolyphony();
    for (int32_t i = 0; i < polyphony; i++) {
        QFPolyMidiInstrumentVoice* voice = _voiceAtIndex(i);
        // Free means no key at all. A released voice can still hold a key, as allNotesOff tests
        // both, so it is not free here.
        if (voice->getKey() == QFPolyMidiInstrumentVoice::kNoKey)
            return voice;
    }
    return nullptr;
}

QFPolyMidiInstrumentVoice* QFPolyMidiInstrument::findVoiceToSteal()
{
    const int32_t polyphony = _effectivePolyphony();
    for (int32_t i = 0; i < polyphony; i++) {
        QFPolyMidiInstrumentVoice* voice = _voiceAtIndex(i);
        if (voice->isReleased())
            return voice;
    }
    // With no released voice, the voice at index 0 is taken, the front of the window that noteOn
    // fills from the back.
    return polyphony > 0 ? _voiceAtIndex(0) : nullptr;
}

QFPolyMidiInstrumentVoice* QFPolyMidiInstrument::findLastHeldVoice()
{
    const int32_t polyphony = _effectivePolyphony();
    for (int32_t i = polyphony - 1; i >= 0; i--) {
        QFPolyMidiInstrumentVoice* voice = _voiceAtIndex(i);
        if (voice->isActive() && !voice->isReleased())
            return voice;
    }
    // With no held voice, this falls back to voice 0 of the whole list, even when polyphony is 0.
    return _voices && _voices->getCount() > 0 ? _voiceAtIndex(0) : nullptr;
}

QFPolyMidiInstrumentVoice* QFPolyMidiInstrument::findVoiceForKey(int8_t key)
{
    if (key < 0 || !_voices)
        return nullptr;
    // Searches every voice, not just the window, from the back. With several voices on one key,
    // the one nearest the end wins.
    for (int32_t i = _voices->getCount() - 1; i >= 0; i--) {
        QFPolyMidiInstrumentVoice* voice = _voiceAtIndex(i);
        if (voice->getKey() == key)
            return voice;
    }
    return nullptr;
}

void QFPolyMidiInstrument::setRendersVoicesSeparately(bool separately)
{
    _rendersVoicesSeparately = separately;
}

// Notes

void QFPolyMidiInstrument::noteOn(QFMidiEvent* event, int32_t frameOffset)
{
    const int32_t polyphony = _effectivePolyphony();
    // With no voices or a polyphony of 0, the note is dropped.
    if (polyphony == 0)
        return;
    QFPolyMidiInstrumentVoice* voice = findFreeVoice();
    if (!voice) {
        voice = findVoiceToSteal();
        if (!voice)
            return;
        // A stolen voice is cut off with kill before it is reused for the new note.
        voice->kill();
    }
    // Placing the voice at the window's end keeps it away from index 0, the fallback that
    // findVoiceToSteal takes.
    _voices->moveObjectToIndex(voice, polyphony - 1);
    voice->startNote(event->getKey(), event->getVelocity(), frameOffset);
}

void QFPolyMidiInstrument::noteOff(QFMidiEvent* event, int32_t frameOffset)
{
    // The key is cast to int8_t, and findVoiceForKey refuses negative keys. Only one voice is
    // released per note off, with the event's second data byte.
    if (QFPolyMidiInstrumentVoice* voice = findVoiceForKey(static_cast<int8_t>(event->getKey())))
        voice->releaseNote(event->getData2(), frameOffset);
}

void QFPolyMidiInstrument::allNotesOff(QFMidiEvent*, int32_t frameOffset)
{
    // The event is ignored, so reset can pass null. Voices outside the window are released too.
    const int32_t count = _voices ? _voices->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        QFPolyMidiInstrumentVoice* voice = _voiceAtIndex(i);
        // Released voices are skipped so none is released twice, and each held voice is released
        // with 0.
        if (voice->getKey() != QFPolyMidiInstrumentVoice::kNoKey && !voice->isReleased())
            voice->releaseNote(0, frameOffset);
    }
}

// Processing

void QFPolyMidiInstrument::prepareForProcessing()
{
    QFMidiInstrument::prepareForProcessing();
    // This is the block size processSamples checks each block against.
    _preparedFrames = getBufferSize();
    const int32_t count = _voices ? _voices->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        QFPolyMidiInstrumentVoice* voice = _voiceAtIndex(i);
        voice->setSampleRate(getSampleRate());
        voice->setBufferSize(getBufferSize());
        voice->setOutputChannelFormat(getOutputChannelFormat());
        voice->setInputChannelFormat(getInputChannelFormat());
        // Each voice gets the instrument's sample rate, buffer size and channel formats before
        // run.
        voice->run();
    }
}

void QFPolyMidiInstrument::releaseProcessingResources()
{
    const int32_t count = _voices ? _voices->getCount() : 0;
    for (int32_t i = 0; i < count; i++)
        _voiceAtIndex(i)->stop();
    // With 0 prepared frames, processSamples only clears the outputs until the next preparation.
    _preparedFrames = 0;
    QFMidiInstrument::releaseProcessingResources();
}

void QFPolyMidiInstrument::reset()
{
    allNotesOff(nullptr, 0);
}

void QFPolyMidiInstrument::processSamples(float** inputs, float** outputs, int32_t frames)
{
    // Events are dispatched before the running and output checks, so note state keeps up even in
    // blocks that render nothing.
    dispatchBlockEvents(frames);
    if (!isRunning() || !outputs || frames <= 0)
        return;
    // Cleared before any voice runs; separately rendered voices add onto these outputs.
    QFAudioClearChannels(outputs, frames, getOutputChannelFormat());
    // Voices and their buffers were sized for the announced buffer size; a longer block would
    // run past them.
    if (frames > _preparedFrames)
        return;
    const int32_t count = _voices ? _voices->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        QFPolyMidiInstrumentVoice* voice = _voiceAtIndex(i);
        if (!voice->isActive())
            continue;
        if (_rendersVoicesSeparately)
            _renderVoiceSeparately(voice, outputs, frames);
        else
            voice->processSamples(inputs, outputs, frames);
    }
}

void QFPolyMidiInstrument::_renderVoiceSeparately(QFPolyMidiInstrumentVoice* voice, float** outputs, int32_t frames)
{
    float** buffers = voice->getVoiceBuffers();
    if (!buffers)
        return; // switched to separate rendering after the voices were prepared
    const QFAudioChannelFormat format = getOutputChannelFormat();
    // The voice renders into its own cleared buffers, used as both input and output, and is then
    // summed into the instrument's outputs.
    QFAudioClearChannels(buffers, frames, format);
    voice->processSamples(buffers, buffers, frames);
    const int32_t channels = QFAudioGetChannelCount(format);
    for (int32_t channel = 0; channel < channels; channel++) {
        float* output = outputs[channel];
        const float* source = buffers[channel];
        // A null output channel is skipped, and the other channels get the voice added sample by
        // sample.
        if (!output)
            continue;
        for (int32_t i = 0; i < frames; i++)
            output[i] += source[i];
    }
}
