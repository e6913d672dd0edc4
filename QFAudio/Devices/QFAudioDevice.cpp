/*
 * Keeps the process-wide default device and the bridge-host flag in atomics, and gives the base
 * device neutral behaviour. The constructor sets 44100 Hz and 1024 frames. The queries answer
 * false, and the host, monitoring and configuration calls do nothing until a subclass overrides
 * them.
 */
#include "QFAudio/Devices/QFAudioDevice.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"

#include <atomic>
#include <mutex>

namespace {

constexpr double kInitialSampleRate = 44100.0;
constexpr int32_t kInitialBufferSize = 1024;

std::atomic<QFAudioDevice*> gDefaultDevice { nullptr };
std::atomic<bool> gBridgeHost { false };

} // namespace

QFAudioDevice* QFAudioDevice::getDefaultDevice()
{
    // The acquire load pairs with the release store in setDefaultDevice, so a reader on any thread
    // sees the device as it was when it was stored.
    return gDefaultDevice.load(std::memory_order_acquire);
}

void QFAudioDevice::setDefaultDevice(QFAudioDevice* device)
{
    // Every device that was ever the default, kept for the life of the process.
    static std::mutex mutex;
    static QFList* formerDevices = nullptr;
    // The mutex serialises creating the list and adding to it. The default pointer itself is
    // atomic and needs no lock to read.
    std::lock_guard guard(mutex);
    // A null device only clears the default; nothing is added to the list.
    if (device) {
        if (!formerDevices)
            formerDevices = QFNew<QFList>();
        // The check compares identity, so a device made default twice is kept once.
        if (!formerDevices->containsObjectIdenticalTo(device))
            formerDevices->addObject(device);
    }
    gDefaultDevice.store(device, std::memory_order_release);
}

QFAudioDevice::QFAudioDevice()
{
    // These base-class setters run inside the constructor, before any subclass exists.
    QFAudioProcessor::setSampleRate(kInitialSampleRate);
    QFAudioProcessor::setBufferSize(kInitialBufferSize);
}

QFClassDescription* QFAudioDevice::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioDevice", "QFAudioProcessor", &QFMakeBare<QFAudioDevice> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

bool QFAudioDevice::isNonRealtime()
{
    return false;
}

bool QFAudioDevice::isReadyToProcess()
{
    return false;
}

bool QFAudioDevice::isEndReached()
{
    return false;
}

void QFAudioDevice::requestHostStart()
{
}

void QFAudioDevice::requestHostStop()
{
}

void QFAudioDevice::requestHostLocate(double)
{
}

void QFAudioDevice::requestHostTempo(double)
{
}

void QFAudioDevice::requestHostSignature(int32_t, int32_t)
{
}

void QFAudioDevice::requestHostCycle(double, double, bool)
{
}

bool QFAudioDevice::isBridgeHost()
{
    // Acquire and release order this flag the same way as the default device.
    return gBridgeHost.load(std::memory_order_acquire);
}

void QFAudioDevice::setBridgeHost(bool bridgeHost)
{
    gBridgeHost.store(bridgeHost, std::memory_order_release);
}

void QFAudioDevice::startMonitoringProcessor()
{
}

void QFAudioDevice::stopMonitoringProcessor()
{
}

bool QFAudioDevice::isMonitoringProcessorRunning()
{
    return false;
}

void QFAudioDevice::transferConfiguration(int32_t, int32_t, int32_t)
{
}
