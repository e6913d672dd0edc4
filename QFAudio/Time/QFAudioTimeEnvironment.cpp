/*
 * Holds a block's tempo, cycle, signature and playing state in separate atomics, each paired with
 * a bit in one flag word. Setters store their values relaxed and then set the bit with a release;
 * getters read the flags with an acquire before their relaxed value loads. A reader that sees a
 * bit therefore also sees the values stored before it.
 */
#include "QFAudio/Time/QFAudioTimeEnvironment.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

} // namespace

QFClassDescription* QFAudioTimeEnvironment::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioTimeEnvironment", "QFObject", &QFMakeBare<QFAudioTimeEnvironment> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFAudioTimeEnvironment::initObject()
{
    QFObject::initObject();
    // After the base initialisation the validity bits are cleared, so a fresh environment reports
    // no tempo, cycle, signature or playing state until a setter runs.
    invalidate();
}

void QFAudioTimeEnvironment::invalidate()
{
    // Only the four validity bits are masked out; the cycle-on bit and every stored value stay as
    // they were.
    _flags.fetch_and(~kValidityFlags, std::memory_order_release);
}

void QFAudioTimeEnvironment::setTempo(double beatsPerMinute)
{
    _tempo.store(beatsPerMinute, kRelaxed);
    _flags.fetch_or(kTempoIsValid, std::memory_order_release);
}

bool QFAudioTimeEnvironment::hasTempo() const
{
    return _has(kTempoIsValid);
}

double QFAudioTimeEnvironment::getTempo() const
{
    // Without the tempo bit the assertion is raised first, and 0 is answered in place of the
    // stored value.
    if (!hasTempo()) {
        QFAssertionFailed(__LINE__, __FILE__, "_flags.tempoIsValid");
        return 0.0;
    }
    return _tempo.load(kRelaxed);
}

void QFAudioTimeEnvironment::setCycle(double startBeat, double endBeat, bool active)
{
    _cycleStart.store(startBeat, kRelaxed);
    _cycleEnd.store(endBeat, kRelaxed);
    uint32_t flags = _flags.load(kRelaxed);
    uint32_t updated;
    // A compare-and-swap loop, so bits that other setters change at the same time are not lost.
    // The valid bit is set and the on bit replaced by active: flags 0b00110 with active false
    // become 0b00010.
    do {
        updated = (flags | kCycleIsValid) & ~kCycleIsActive;
        if (active)
            updated |= kCycleIsActive;
    } while (!_flags.compare_exchange_weak(flags, updated, std::memory_order_release, kRelaxed));
}

bool QFAudioTimeEnvironment::hasCycle() const
{
    return _has(kCycleIsValid);
}

double QFAudioTimeEnvironment::getCycleStart() const
{
    // The result of this acquire load is discarded; it pairs with the release in setCycle, so a
    // reader that saw the cycle bit reads bounds at least that new.
    _flags.load(std::memory_order_acquire);
    return _cycleStart.load(kRelaxed);
}

double QFAudioTimeEnvironment::getCycleEnd() const
{
    _flags.load(std::memory_order_acquire);
    return _cycleEnd.load(kRelaxed);
}

bool QFAudioTimeEnvironment::isCycleActive() const
{
    return _has(kCycleIsActive);
}

void QFAudioTimeEnvironment::setSignature(int32_t numerator, int32_t denominator)
{
    _signatureNumerator.store(numerator, kRelaxed);
    _signatureDenominator.store(denominator, kRelaxed);
    _flags.fetch_or(kSignatureIsValid, std::memory_order_release);
}

bool QFAudioTimeEnvironment::hasSignature() const
{
    return _has(kSignatureIsValid);
}

void QFAudioTimeEnvironment::getSignature(int32_t* numerator, int32_t* denominator) const
{
    _flags.load(std::memory_order_acquire);
    if (numerator)
        *numerator = _signatureNumerator.load(kRelaxed);
    if (denominator)
        *denominator = _signatureDenominator.load(kRelaxed);
}

void QFAudioTimeEnvironment::setIsPlaying(int32_t playing)
{
    _playing.store(playing, kRelaxed);
    _flags.fetch_or(kPlayingIsValid, std::memory_order_release);
}

bool QFAudioTimeEnvironment::hasIsPlaying() const
{
    return _has(kPlayingIsValid);
}

int32_t QFAudioTimeEnvironment::getIsPlaying() const
{
    _flags.load(std::memory_order_acquire);
    return _playing.load(kRelaxed);
}
