/*
 * Implements the request object. A static class record lets the object system make a bare request
 * by name. The setters hold the stamps and the external time source through QFAssign.
 * releaseObjects drops those references before the base class does its own cleanup.
 */
#include "QFAudio/Time/QFAudioTimeManagerRequest.h"

#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFClassDescription* QFAudioTimeManagerRequest::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioTimeManagerRequest", "QFObject", &QFMakeBare<QFAudioTimeManagerRequest> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

// Only the five object fields hold references; the numeric fields need no release.
void QFAudioTimeManagerRequest::releaseObjects()
{
    QFRelease(_playRangeStart);
    QFRelease(_playRangeEnd);
    QFRelease(_cycleStart);
    QFRelease(_cycleEnd);
    QFRelease(_externalTimeSource);
    QFObject::releaseObjects();
}

void QFAudioTimeManagerRequest::setPlayRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end)
{
    QFAssign(_playRangeStart, start);
    QFAssign(_playRangeEnd, end);
}

void QFAudioTimeManagerRequest::setCycleRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end)
{
    QFAssign(_cycleStart, start);
    QFAssign(_cycleEnd, end);
}

void QFAudioTimeManagerRequest::setExternalTimeSource(QFObject* source)
{
    QFAssign(_externalTimeSource, source);
}

void QFAudioTimeManagerRequest::setDeviceArguments(int32_t first, int32_t second, int32_t third)
{
    _deviceArguments[0] = first;
    _deviceArguments[1] = second;
    _deviceArguments[2] = third;
}

int32_t QFAudioTimeManagerRequest::getDeviceArgument(int32_t index) const
{
    // An index outside 0 to 2 trips the assertion and yields 0, instead of reading past the three
    // stored arguments.
    QFAssertOr(index >= 0 && index < 3, return 0);
    return _deviceArguments[index];
}

void QFAudioTimeManagerRequest::setSignature(int32_t numerator, int32_t denominator)
{
    _signatureNumerator = numerator;
    _signatureDenominator = denominator;
}
