/*
 * Keeps the note state of one voice (key, velocity, start and release offsets, released and active
 * flags), which the instrument sets through startNote, releaseNote and kill. It also manages the
 * voice's own channel buffers for separate rendering. They are made in prepareForProcessing only
 * when the instrument renders voices separately. They are freed on releaseProcessingResources, in
 * releaseObjects and in the destructor.
 */
#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"

#include "QFAudio/Formats/QFAudioChannelBuffers.h"
#include "QFAudio/Instruments/QFPolyMidiInstrument.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

#include <cmath>

namespace {

// The frequency of key 0 in equal temperament with key 69 at 440 Hz.
constexpr double kFrequencyOfKeyZero = 8.1757989;
// Answered by getFrequency while the key is kNoKey, so a free voice still gives a positive
// frequency.
constexpr double kFrequencyOfFreeVoice = 100.0;

} // namespace

QFPolyMidiInstrumentVoice::QFPolyMidiInstrumentVoice() = default;

QFPolyMidiInstrumentVoice::~QFPolyMidiInstrumentVoice()
{
    _freeVoiceBuffers();
}

QFClassDescription* QFPolyMidiInstrumentVoice::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPolyMidiInstrumentVoice", "QFAudioProcessor", &QFMakeBare<QFPolyMidiInstrumentVoice> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

void QFPolyMidiInstrumentVoice::releaseObjects()
{
    _freeVoiceBuffers();
    QFAudioProcessor::releaseObjects();
}

void QFPolyMidiInstrumentVoice::prepareForProcessing()
{
    QFAudioProcessor::prepareForProcessing();
    if (!_instrument || !_instrument->rendersVoicesSeparately())
        return;
    // A voice prepared again without releaseProcessingResources in between keeps its old buffers,
    // and the assertion returns before allocating.
    QFAssertOr(_voiceBuffers == 0, return);
    // Sized from the buffer size and output format that the instrument hands each voice before
    // preparing it.
    _voiceBuffers = QFAudioAllocateChannelBuffers(getBufferSize(), getOutputChannelFormat());
}

void QFPolyMidiInstrumentVoice::releaseProcessingResources()
{
    QFAudioProcessor::releaseProcessingResources();
    _freeVoiceBuffers();
}

void QFPolyMidiInstrumentVoice::_freeVoiceBuffers()
{
    QFAudioFreeChannelBuffers(_voiceBuffers);
    // Nulling the pointer lets the destructor, releaseObjects and releaseProcessingResources each
    // call this in any order without handing the same buffers over twice.
    _voiceBuffers = nullptr;
}

void QFPolyMidiInstrumentVoice::processSamples(float**, float**, int32_t)
{
}

void QFPolyMidiInstrumentVoice::startNote(uint8_t key, int32_t velocity, int32_t frameOffset)
{
    _key = key;
    _startFrameOffset = frameOffset;
    _velocity = static_cast<uint8_t>(velocity);
    // Resetting the release state means a voice restarted while released no longer counts as
    // released.
    _releaseFrameOffset = 0;
    _released = false;
    _active = true;
}

void QFPolyMidiInstrumentVoice::releaseNote(uint8_t releaseVelocity, int32_t frameOffset)
{
    _releaseVelocity = releaseVelocity;
    _releaseFrameOffset = frameOffset;
    // The voice stays active while its release sounds, until a subclass calls kill.
    _released = true;
}

void QFPolyMidiInstrumentVoice::kill()
{
    _released = false;
    _active = false;
    _key = kNoKey;
}

bool QFPolyMidiInstrumentVoice::isActive()
{
    return _active;
}

double QFPolyMidiInstrumentVoice::getCurrentFrequency()
{
    return getFrequency(0.0);
}

double QFPolyMidiInstrumentVoice::getFrequency(double)
{
    if (_key == kNoKey)
        return kFrequencyOfFreeVoice;
    // Each key adds 100 cents of a 1200-cent octave: key 60 gives 8.1757989 × 2^5 ≈ 261.63 Hz.
    return kFrequencyOfKeyZero * std::pow(2.0, _key * 100.0 / 1200.0);
}

void QFPolyMidiInstrumentVoice::setInstrument(QFPolyMidiInstrument* instrument)
{
    _instrument = instrument;
}
