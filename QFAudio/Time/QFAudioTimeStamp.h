#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <atomic>
#include <cstdint>

/**
 * One point in time, given in up to four forms at once: the system clock (seconds of QFGetTime),
 * the song time (seconds from the start of the song), the sample position (frames from the start
 * of the song) and the beat (quarter notes from the start of the song). Each form has its own
 * validity bit; a getter of a form whose bit is clear raises "QFAssertionException" with the
 * condition "_validity.systemTime", "_validity.songTime", "_validity.sampleIndex" or
 * "_validity.beat" and answers 0.
 *
 * Thread: the driver writes a block's stamp on the audio thread while other threads may read it
 * (a position display). Every field is atomic; a value is stored before its bit is set (release)
 * and read after the bit (acquire), so a reader that sees a bit also sees that form's value or a
 * newer one, never a torn one. A stamp is not archived.
 *
 *     QFAudioTimeStamp* stamp = QFAudioTimeStamp::createWithSongTime(1.5); // autoreleased
 *     if (stamp->hasSongTime())
 *         seconds = stamp->getSongTime();
 */
class QFAudioTimeStamp : public QFObject {
public:
    /** A new autoreleased stamp holding only the song time. */
    static QFAudioTimeStamp* createWithSongTime(double seconds);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    /** False: a stamp is a value its holders share. */
    bool isMutable() override;

    /** Clears every validity bit (bits 0 to 4); the values stay but count for nothing. */
    void invalidate();
    /** Copies every form and the validity bits of the other stamp. */
    void setFromTimeStamp(QFAudioTimeStamp* other);

    void setSystemTime(double seconds);
    void setSongTime(double seconds);
    void setSamplePosition(int64_t frames);
    void setBeat(double beat);

    bool hasSystemTime() const;
    bool hasSongTime() const;
    bool hasSamplePosition() const;
    bool hasBeat() const;

    double getSystemTime() const;
    double getSongTime() const;
    int64_t getSamplePosition() const;
    double getBeat() const;

private:
    enum ValidityBit : uint32_t {
        kSystemTime = 1u << 0,
        kSongTime = 1u << 1,
        kSampleIndex = 1u << 2,
        kBeat = 1u << 3,
        kReserved = 1u << 4, // cleared with the others, set by nothing here
    };
    static constexpr uint32_t kAllValidityBits = kSystemTime | kSongTime | kSampleIndex | kBeat | kReserved;

    bool _has(uint32_t bit) const { return (_validity.load(std::memory_order_acquire) & bit) != 0; }
    void _mark(uint32_t bit) { _validity.fetch_or(bit, std::memory_order_release); }

    std::atomic<double> _systemTime { 0.0 };
    std::atomic<double> _songTime { 0.0 };
    std::atomic<int64_t> _samplePosition { 0 };
    std::atomic<double> _beat { 0.0 };
    std::atomic<uint32_t> _validity { 0 };
};
