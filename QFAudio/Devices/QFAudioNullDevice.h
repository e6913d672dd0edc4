#pragma once

#include "QFAudio/Devices/QFAudioDevice.h"

/**
 * The device without hardware, clocked by whoever drives it, so processing runs as fast as it
 * is driven: non-real-time. Made with 44100 Hz, 1024 frames, stereo output and no input.
 */
class QFAudioNullDevice : public QFAudioDevice {
public:
    QFAudioNullDevice();

    QFClassDescription* getClassDescription() override;
    /** True. */
    bool isNonRealtime() override;
};
