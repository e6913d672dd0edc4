#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

/**
 * The processor at the root of an audio graph that a driver clocks: it exchanges the channel
 * buffers with the hardware (or a host, or nothing at all) and runs its chain once per driver
 * block. Here it holds what the audio core asks of a device so far: whether processing runs in
 * real time, its buffer size and its sample rate (44100 Hz and 1024 frames when made), and the
 * process-wide default device.
 *
 * Thread: the default device is set on the user-interface thread and read from any thread,
 * the audio thread included.
 */
class QFAudioDevice : public QFAudioProcessor {
public:
    /** The process-wide device; null while none is chosen. */
    static QFAudioDevice* getDefaultDevice();
    /**
     * Makes the device the default (retained). A device once default stays alive for the life
     * of the process, so a thread that just read the old default may go on using it.
     */
    static void setDefaultDevice(QFAudioDevice* device);

    QFAudioDevice();

    QFClassDescription* getClassDescription() override;
    /** False: a device driven by hardware processes in real time. */
    bool isNonRealtime() override;
    /** False: a device is the end of the chain and never processes on another's behalf. */
    bool isReadyToProcess() override;
};
