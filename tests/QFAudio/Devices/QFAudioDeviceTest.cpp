/*
 * Checks the audio device classes. The null device must be non-realtime, start at 44100 Hz with
 * 1024 frames, stereo output and no inputs, not be ready to process, and carry its own name and
 * class ancestry. A plain device must be realtime. The static default device must hold a retain on
 * whatever it is given and keep holding it after it is cleared.
 */
#include "QFAudio/Devices/QFAudioNullDevice.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

class QFAudioDeviceTest : public testing::Test {
protected:
    // Clears the static default after each test, so the next test starts with none.
    void TearDown() override { QFAudioDevice::setDefaultDevice(nullptr); }
};

TEST_F(QFAudioDeviceTest, TheNullDeviceIsNonRealtimeWithItsOwnConfiguration)
{
    // Autoreleased, so the test holds no reference of its own to release.
    QFAudioNullDevice* device = QFAutorelease(QFNew<QFAudioNullDevice>());
    EXPECT_TRUE(device->isNonRealtime());
    EXPECT_EQ(device->getSampleRate(), 44100.0);
    EXPECT_EQ(device->getBufferSize(), 1024);
    EXPECT_EQ(device->getOutputChannelFormat(), QFAudioStereo);
    EXPECT_EQ(device->getInputChannelCount(), 0);
    EXPECT_FALSE(device->isReadyToProcess());
    EXPECT_EQ(std::string(device->getName()->getCString()), "QFAudioNullDevice");
    EXPECT_TRUE(device->isKindOfClassWithName(QFSTR("QFAudioDevice")));
    EXPECT_TRUE(device->isKindOfClassWithName(QFSTR("QFAudioProcessor")));

    // Setters on the null device replace the defaults read above.
    device->setSampleRate(11025.0);
    device->setBufferSize(512);
    EXPECT_EQ(device->getSampleRate(), 11025.0);
    EXPECT_EQ(device->getBufferSize(), 512);
}

TEST_F(QFAudioDeviceTest, AHardwareDeviceProcessesInRealTime)
{
    QFAudioDevice* device = QFAutorelease(QFNew<QFAudioDevice>());
    EXPECT_FALSE(device->isNonRealtime());
    EXPECT_EQ(device->getSampleRate(), 44100.0);
    EXPECT_EQ(device->getBufferSize(), 1024);
}

TEST_F(QFAudioDeviceTest, TheDefaultDeviceIsKeptAliveOnceChosen)
{
    EXPECT_EQ(QFAudioDevice::getDefaultDevice(), nullptr);
    QFAudioNullDevice* device = QFNew<QFAudioNullDevice>();
    QFAudioDevice::setDefaultDevice(device);
    EXPECT_EQ(QFAudioDevice::getDefaultDevice(), device);
    // This count includes the reference taken by setDefaultDevice as well as the one from QFNew.
    const int32_t count = device->getRetainCount();
    device->release(); // the caller's reference goes; the device stays
    EXPECT_EQ(device->getRetainCount(), count - 1);
    // Clearing the default does not release the former device: its count stays at count - 1, so
    // the call on it below still reaches a live object.
    QFAudioDevice::setDefaultDevice(nullptr);
    EXPECT_EQ(device->getRetainCount(), count - 1) << "a former default lives on for late readers";
    EXPECT_TRUE(device->isNonRealtime());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
