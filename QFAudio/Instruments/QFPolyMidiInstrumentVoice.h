#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>

class QFPolyMidiInstrument;

/**
 * One voice of a polyphonic instrument: an audio processor that knows the key it sounds, its
 * velocity, and the frame offsets in the block at which its note starts and is released.
 * Subclasses render the sound in `processSamples` from the start offset on, fade it from the
 * release offset on, and call `kill` once the sound has ended; the base renders nothing and
 * never ends a note by itself.
 *
 * A voice is free (key 128, inactive), sounding (`startNote`), released (`releaseNote`, still
 * active and still holding its key) and free again after `kill`. Stealing kills it in any
 * state and starts it again at once.
 *
 * Ownership: the instrument retains its voices and each voice points back to it unretained.
 * When the instrument renders voices separately, `prepareForProcessing` makes one buffer of
 * buffer-size samples per output channel, which `getVoiceBuffers` answers while running.
 *
 * Thread: made and prepared while the instrument is stopped; everything else on the audio
 * thread, which allocates nothing here.
 */
class QFPolyMidiInstrumentVoice : public QFAudioProcessor {
public:
    static constexpr uint8_t kNoKey = 128;

    QFPolyMidiInstrumentVoice();
    ~QFPolyMidiInstrumentVoice() override;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** Also makes the voice buffers when the instrument renders voices separately; buffers
     *  still there raise "QFAssertionException" with "_voiceBuffers == 0". */
    void prepareForProcessing() override;
    void releaseProcessingResources() override;
    /** Nothing: subclasses add their sound to the outputs. */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;

    /** Stores key, velocity and start offset; release offset 0, not released, active. */
    virtual void startNote(uint8_t key, int32_t velocity, int32_t frameOffset);
    /** Stores the release velocity and offset; released. The key stays until `kill`. */
    virtual void releaseNote(uint8_t releaseVelocity, int32_t frameOffset);
    /** Free again: not released, inactive, key 128. */
    virtual void kill();
    virtual bool isActive();
    /** getFrequency with 0. */
    virtual double getCurrentFrequency();
    /** Hz of the key in equal temperament (key 69 is 440 Hz); 100.0 while free. The argument
     *  is for subclasses. */
    virtual double getFrequency(double value);

    void setInstrument(QFPolyMidiInstrument* instrument);
    QFPolyMidiInstrument* getInstrument() const { return _instrument; }
    uint8_t getKey() const { return _key; }
    uint8_t getVelocity() const { return _velocity; }
    int32_t getStartFrameOffset() const { return _startFrameOffset; }
    int32_t getReleaseFrameOffset() const { return _releaseFrameOffset; }
    uint8_t getReleaseVelocity() const { return _releaseVelocity; }
    bool isReleased() const { return _released; }
    /** One buffer per output channel while running with separate rendering; else null. */
    float** getVoiceBuffers() const { return _voiceBuffers; }

protected:
    /** For voices that start or end without a note (an audition voice on the editor's thread). */
    void setActive(bool active) { _active.store(active, std::memory_order_release); }
    /** The first block of a note has consumed its start offset. */
    void clearStartFrameOffset() { _startFrameOffset = 0; }

private:
    void _freeVoiceBuffers();

    QFPolyMidiInstrument* _instrument = nullptr; // not retained
    uint8_t _key = kNoKey;
    uint8_t _velocity = 0;
    int32_t _startFrameOffset = 0;
    int32_t _releaseFrameOffset = 0;
    uint8_t _releaseVelocity = 0;
    bool _released = false;
    std::atomic<bool> _active { false };
    float** _voiceBuffers = nullptr;
};
