#pragma once

#include "QFAudio/Devices/QFAudioNullDevice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiEventPacket.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeManagerDelegate.h"
#include "QFAudio/Time/QFAudioTimeManagerRequest.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Threads/QFThread.h"

#include <gtest/gtest.h>

#include <vector>

/** A packet of single-status or three-byte messages due at the time (autoreleased). */
inline QFMidiEventPacket* packetOf(double time, std::initializer_list<uint8_t> statuses)
{
    QFList* events = QFList::createWithObjects();
    for (uint8_t status : statuses)
        events->addObject(QFMidiEvent::createWithStatus(status));
    return QFMidiEventPacket::createWithEvents(events, time);
}

/** A delegate that only moves time code against song time. */
class QFOffsetDelegate final : public QFAudioTimeManagerDelegate {
public:
    double getTimeCodeOffset() override { return offset; }
    double offset = 0.0;
};

/**
 * The receivers and senders work with the shared time manager. Each test finds it stopped and
 * offline, so that requests stay queued to be looked at; the test thread counts as the main
 * thread. Afterwards the requests are carried out and the manager is put back as it was.
 */
class QFSyncTest : public testing::Test {
protected:
    void SetUp() override
    {
        thread = QFThread::getCurrentThread();
        wasMain = thread->isMainThread();
        thread->setMainThread(true);
        shared = QFAudioTimeManager::getDefaultManager();
        reset();
        shared->setSyncMode(QFAudioTimeManagerOffline);
    }
    void TearDown() override
    {
        reset();
        thread->setMainThread(wasMain);
    }

    void reset()
    {
        // Requests left queued are carried out, with beats turned into song times for them.
        shared->setSyncMode(QFAudioTimeManagerStandAlone);
        shared->setDelegate(&_conversions);
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        shared->executeRequests();
        shared->stopPlaying();
        shared->setDelegate(nullptr);
        shared->setTimeEnvironment(nullptr);
        shared->setPlayRange(nullptr, nullptr);
        shared->setCycleRange(nullptr, nullptr);
        shared->setCycleEnabled(0);
        shared->setTimeAdvancePerBlock(0.0);
        shared->setCurrentTimeStamp(nullptr);
        QFAudioDevice::setDefaultDevice(nullptr);
    }

    std::vector<int32_t> queuedKinds()
    {
        std::vector<int32_t> kinds;
        QFList* requests = shared->createQueuedRequests();
        for (int32_t i = 0; i < requests->getCount(); i++)
            kinds.push_back(request(i)->getKind());
        return kinds;
    }
    QFAudioTimeManagerRequest* request(int32_t index)
    {
        return static_cast<QFAudioTimeManagerRequest*>(shared->createQueuedRequests()->getObjectAtIndex(index));
    }
    int32_t queuedCount(int32_t kind)
    {
        int32_t count = 0;
        for (int32_t k : queuedKinds())
            count += k == kind ? 1 : 0;
        return count;
    }

    /** Starts the shared manager from the play range's start (song seconds). */
    void startSharedAt(double songTime)
    {
        shared->setSyncMode(QFAudioTimeManagerStandAlone);
        shared->setPlayRange(QFAudioTimeStamp::createWithSongTime(songTime), nullptr);
        shared->startPlaying(QFAudioTimePlayAsynchronous);
    }

    /** One block of the shared manager as the device runs it. */
    void runSharedBlock(QFAudioTimeStamp* stamp, int32_t frames = 1024)
    {
        shared->setCurrentTimeStamp(stamp);
        shared->beginBlock(frames);
        shared->endBlock();
    }

    QFThread* thread = nullptr;
    bool wasMain = false;
    QFAudioTimeManager* shared = nullptr;

private:
    QFOffsetDelegate _conversions;
};
