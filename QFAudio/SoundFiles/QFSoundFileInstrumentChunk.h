#pragma once

#include "QFAudio/SoundFiles/QFSoundFileChunk.h"

#include <cstdint>

/**
 * Sampler instrument data: base note, fine tune (cents), key range, velocity range and gain
 * (dB). The export makes instrument chunks from values; the readers make them from a WAVE
 * "inst" or an AIFF "INST" chunk, and the chunk writes itself back in its own layout whatever
 * file it is handed to (byte order of the length field aside), so an instrument read from a
 * WAVE file stays an "inst" chunk.
 *
 * Values are kept as int32 and written truncated to the field's width (a signed byte, the AIFF
 * gain an int16).
 *
 *     QFSoundFileChunk* chunk = QFSoundFileCreateInstrumentChunkWithValues(3, 60, 0, 0, 127, 1, 127, 0);
 */
class QFSoundFileInstrumentChunk : public QFSoundFileChunk {
public:
    QFClassDescription* getClassDescription() override;
    /** "BN:%d FT:%d RN:%d/%d LV:%d HV:%d G:%d". */
    QFString* getObjectDescription() override;
    QFString* getChunkKey() override;
    virtual void initWithValues(int32_t baseNote, int32_t fineTune, int32_t lowNote, int32_t highNote, int32_t lowVelocity,
                                int32_t highVelocity, int32_t gain);

    int32_t getBaseNote() const { return _baseNote; }
    int32_t getFineTune() const { return _fineTune; }
    int32_t getLowNote() const { return _lowNote; }
    int32_t getHighNote() const { return _highNote; }
    int32_t getLowVelocity() const { return _lowVelocity; }
    int32_t getHighVelocity() const { return _highVelocity; }
    int32_t getGain() const { return _gain; }

protected:
    int32_t _baseNote = 0;
    int32_t _fineTune = 0;
    int32_t _lowNote = 0;
    int32_t _highNote = 0;
    int32_t _lowVelocity = 0;
    int32_t _highVelocity = 0;
    int32_t _gain = 0;
};

/** The WAVE "inst" chunk: seven signed bytes (base note, fine tune, gain, low and high note, low
 *  and high velocity), at least 7 when read. Written with a trailing zero byte when its header
 *  starts at an even position, so the chunk always ends on an even one. */
class QFSoundFileWavInstrumentChunk : public QFSoundFileInstrumentChunk {
public:
    QFClassDescription* getClassDescription() override;
    void readFromData(QFData* data) override;
    QFData* createData(int32_t filePosition, int32_t fileFormat) override;
    const char* getChunkID() override;
};

/** The AIFF "INST" chunk: six signed bytes and the big-endian int16 gain, at least 8 when read;
 *  written as 20 bytes, the loops after the gain zero. */
class QFSoundFileAifInstrumentChunk : public QFSoundFileInstrumentChunk {
public:
    QFClassDescription* getClassDescription() override;
    void readFromData(QFData* data) override;
    QFData* createData(int32_t filePosition, int32_t fileFormat) override;
    const char* getChunkID() override;
};
