/*
 * The device without hardware. Its constructor fixes stereo output and no input, and it reports
 * non-real-time processing, so whatever drives it sets the pace.
 */
#include "QFAudio/Devices/QFAudioNullDevice.h"

#include "QFFoundation/Objects/QFClassDescription.h"

QFAudioNullDevice::QFAudioNullDevice()
{
    QFAudioProcessor::setOutputChannelFormat(QFAudioStereo);
    QFAudioProcessor::setInputChannelFormat(QFAudioNoChannels);
}

QFClassDescription* QFAudioNullDevice::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioNullDevice", "QFAudioDevice", &QFMakeBare<QFAudioNullDevice> };
    static QFClassSlot slot;
    return slot.describe<QFAudioDevice>(kRecord, this);
}

bool QFAudioNullDevice::isNonRealtime()
{
    return true;
}
