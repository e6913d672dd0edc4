#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

/**
 * The processor at the root of an audio graph that a driver clocks: it exchanges the channel
 * buffers with the hardware (or a host, or nothing at all) and runs its chain once per driver
 * block. Here it holds what the audio core asks of a device so far: whether processing runs in
 * real time, its buffer size and its sample rate (44100 Hz and 1024 frames when made), the
 * process-wide default device, whether it met the end of what it plays, and the transport
 * requests that a device following a host application passes on to that host. The base has no
 * host: its requests do nothing; the host-synced devices override them.
 *
 * Thread: the default device is set on the user-interface thread and read from any thread,
 * the audio thread included. The host requests come on the time manager's thread.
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
    /** Whether the device met the end of what it plays; false here. Read on the audio thread. */
    virtual bool isEndReached();

    // Transport requests to the host application that drives the transport.
    virtual void requestHostStart();
    virtual void requestHostStop();
    virtual void requestHostLocate(double beat);
    virtual void requestHostTempo(double beatsPerMinute);
    virtual void requestHostSignature(int32_t numerator, int32_t denominator);
    virtual void requestHostCycle(double startBeat, double endBeat, bool on);

    /** Whether this process hosts a bridge or VST-pipe device; off until set. */
    static bool isBridgeHost();
    static void setBridgeHost(bool bridgeHost);
    // The monitoring processor of a bridge device and the bridge host's track configuration.
    virtual void startMonitoringProcessor();
    virtual void stopMonitoringProcessor();
    virtual bool isMonitoringProcessorRunning();
    virtual void transferConfiguration(int32_t first, int32_t second, int32_t third);
};
