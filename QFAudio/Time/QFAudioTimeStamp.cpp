/*
 * Keeps one point in time in up to four forms, each guarded by its own bit in a single atomic
 * validity mask. A setter stores the value and then sets its bit with release order. A has-query
 * reads the mask with acquire, and a getter whose bit is clear reports a failed assertion and
 * answers zero. Every bit starts clear and invalidate clears them again, while setFromTimeStamp
 * copies the values and the bits together.
 */
#include "QFAudio/Time/QFAudioTimeStamp.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

} // namespace

// Only the song time bit is set on the returned stamp.
QFAudioTimeStamp* QFAudioTimeStamp::createWithSongTime(double seconds)
{
    QFAudioTimeStamp* stamp = QFNew<QFAudioTimeStamp>();
    stamp->setSongTime(seconds);
    return QFAutorelease(stamp);
}

QFClassDescription* QFAudioTimeStamp::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioTimeStamp", "QFObject", &QFMakeBare<QFAudioTimeStamp> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFAudioTimeStamp::initObject()
{
    QFObject::initObject();
    invalidate();
}

bool QFAudioTimeStamp::isMutable()
{
    return false;
}

void QFAudioTimeStamp::invalidate()
{
    // Only the masked bits are cleared, and the stored values are left as they are.
    _validity.fetch_and(~kAllValidityBits, std::memory_order_release);
}

void QFAudioTimeStamp::setFromTimeStamp(QFAudioTimeStamp* other)
{
    QFAssertOr(other, return);
    if (other == this)
        return;
    // The bits are read first and stored last, so a reader of this stamp that sees the new bits
    // also sees the copied values; forms the other stamp lacks end up invalid here.
    const uint32_t validity = other->_validity.load(std::memory_order_acquire);
    _systemTime.store(other->_systemTime.load(kRelaxed), kRelaxed);
    _songTime.store(other->_songTime.load(kRelaxed), kRelaxed);
    _samplePosition.store(other->_samplePosition.load(kRelaxed), kRelaxed);
    _beat.store(other->_beat.load(kRelaxed), kRelaxed);
    _validity.store(validity, std::memory_order_release);
}

void QFAudioTimeStamp::setSystemTime(double seconds)
{
    _systemTime.store(seconds, kRelaxed);
    // The bit is set after the value, so a reader that finds the bit reads this value or a newer
    // one.
    _mark(kSystemTime);
}

void QFAudioTimeStamp::setSongTime(double seconds)
{
    _songTime.store(seconds, kRelaxed);
    _mark(kSongTime);
}

void QFAudioTimeStamp::setSamplePosition(int64_t frames)
{
    _samplePosition.store(frames, kRelaxed);
    _mark(kSampleIndex);
}

void QFAudioTimeStamp::setBeat(double beat)
{
    _beat.store(beat, kRelaxed);
    _mark(kBeat);
}

bool QFAudioTimeStamp::hasSystemTime() const
{
    return _has(kSystemTime);
}

bool QFAudioTimeStamp::hasSongTime() const
{
    return _has(kSongTime);
}

bool QFAudioTimeStamp::hasSamplePosition() const
{
    return _has(kSampleIndex);
}

bool QFAudioTimeStamp::hasBeat() const
{
    return _has(kBeat);
}

// The condition texts name the validity bits as the design calls them.
double QFAudioTimeStamp::getSystemTime() const
{
    // Example: on a fresh stamp every getter reports the assertion and answers 0.
    if (!hasSystemTime()) {
        QFAssertionFailed(__LINE__, __FILE__, "_validity.systemTime");
        return 0.0;
    }
    return _systemTime.load(kRelaxed);
}

double QFAudioTimeStamp::getSongTime() const
{
    if (!hasSongTime()) {
        QFAssertionFailed(__LINE__, __FILE__, "_validity.songTime");
        return 0.0;
    }
    return _songTime.load(kRelaxed);
}

int64_t QFAudioTimeStamp::getSamplePosition() const
{
    if (!hasSamplePosition()) {
        QFAssertionFailed(__LINE__, __FILE__, "_validity.sampleIndex");
        return 0;
    }
    return _samplePosition.load(kRelaxed);
}

double QFAudioTimeStamp::getBeat() const
{
    if (!hasBeat()) {
        QFAssertionFailed(__LINE__, __FILE__, "_validity.beat");
        return 0.0;
    }
    return _beat.load(kRelaxed);
}
