#pragma once

#include "QFAudio/SoundFiles/QFSoundFileChunk.h"

#include <cstdint>

/**
 * The loop data of a loop-library file: whether it loops or is a one-shot, its metre, its
 * length in beats (0 for a one-shot) and its key as root note - 48 with a tonal gender (0 when
 * no key is given). The application reads it to set a tempo. A loop chunk is read, kept and
 * archived, never written into a sound file: the subclasses read the WAVE "acid" and the AIFF
 * "basc" layouts.
 *
 *     auto* loop = static_cast<QFSoundFileTimeAndScaleChunk*>(QFSoundFileCreateTimeAndScaleChunk(2, acid));
 *     if (loop && loop->isLoop()) setBeats(loop->getBeats());
 */
class QFSoundFileTimeAndScaleChunk : public QFSoundFileChunk {
public:
    QFClassDescription* getClassDescription() override;
    /** "Key:%d Gen:%d Sig:%d/%d Beats:%d Loop:%s". */
    QFString* getObjectDescription() override;
    QFString* getChunkKey() override;
    /** Sets the fields; the tonal gender becomes 0. */
    virtual void initWithValues(int32_t tonalKey, int32_t numerator, int32_t denominator, int32_t beats, bool isLoop);

    bool isLoop() const { return _isLoop; }
    int32_t getNumerator() const { return _numerator; }
    int32_t getDenominator() const { return _denominator; }
    int32_t getBeats() const { return _beats; }
    int32_t getTonalKey() const { return _tonalKey; }
    int32_t getTonalGender() const { return _tonalGender; }

protected:
    /** The tonal key of a root note: root - 48 when a gender is known and a root given, else 0. */
    static int32_t _tonalKeyForRoot(int32_t rootNote, int32_t tonalGender);

    bool _isLoop = false;
    int32_t _numerator = 0;
    int32_t _denominator = 0;
    int32_t _beats = 0;
    int32_t _tonalKey = 0;
    int32_t _tonalGender = 0;
};

/** The WAVE "acid" chunk: exactly 24 little-endian bytes. */
class QFSoundFileAcidTimeAndScaleChunk : public QFSoundFileTimeAndScaleChunk {
public:
    QFClassDescription* getClassDescription() override;
    void readFromData(QFData* data) override;
};

/** The AIFF "basc" chunk of Apple Loops: exactly 84 big-endian bytes. */
class QFSoundFileAppleLoopTimeAndScaleChunk : public QFSoundFileTimeAndScaleChunk {
public:
    QFClassDescription* getClassDescription() override;
    void readFromData(QFData* data) override;
};
