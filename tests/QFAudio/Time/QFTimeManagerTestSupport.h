/*
 * Gives the time-manager tests one ordered string log that delegate calls, notifications, sender
 * calls and host-device requests all write into, so a test can compare the exact sequence the
 * manager produced. QFTimeManagerTest owns that log, the manager, the recording delegate, the
 * notification recorder and the host device. SetUp marks the test thread as main and drains queued
 * notifications before it creates anything. TearDown disconnects registered senders, drains again,
 * then detaches and releases everything and restores the thread's main flag. Tests opt in to each
 * recorder with useDelegate, useDevice and recordNotifications, then drive the manager with
 * runBlock and stamps from stampAt or beatStamp.
 */
#pragma once

#include "QFAudio/Devices/QFAudioDevice.h"
#include "QFAudio/MIDI/QFMidiConnection.h"
#include "QFAudio/MIDI/QFMidiSender.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeManagerDelegate.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

/** One shared record of what happened, in order, across delegate, notifications, senders and device. */
using QFEventLog = std::vector<std::string>;

/* Uses %g so logged numbers stay short: 4.0 logs as "4" and 2.5 as "2.5". Expected log strings can
   then be written without trailing zeros, and 32 characters hold any %g rendering of a double. */
inline std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

/** Writes every call it gets into the log; conversions keep the interface's defaults. */
class QFRecordingDelegate final : public QFAudioTimeManagerDelegate {
public:
    /* Keeps only a reference to the log, so the log must outlive the delegate; the fixture
       declares `events` before `delegate` for that reason. */
    explicit QFRecordingDelegate(QFEventLog& log) : _log(log) { }

    void audioTimeManagerWillProcessBlock(QFAudioTimeManager*, int32_t frames) override { _log.push_back("willProcess " + std::to_string(frames)); }
    void audioTimeManagerDidProcessBlock(QFAudioTimeManager*) override { _log.push_back("didProcess"); }
    void audioTimeManagerWillStartPlaying(QFAudioTimeManager*) override { _log.push_back("delegate willStart"); }
    void audioTimeManagerDidStartPlaying(QFAudioTimeManager*) override { _log.push_back("delegate didStart"); }
    void audioTimeManagerWillStopPlaying(QFAudioTimeManager*) override { _log.push_back("delegate willStop"); }
    void audioTimeManagerDidStopPlaying(QFAudioTimeManager*) override { _log.push_back("delegate didStop"); }
    void audioTimeManagerDidChangeCycleRange(QFAudioTimeManager*) override { _log.push_back("delegate cycleRange"); }
    void audioTimeManagerDidChangeCycle(QFAudioTimeManager*) override { _log.push_back("delegate cycle"); }
    void audioTimeManagerDidChangePlayRange(QFAudioTimeManager*) override { _log.push_back("delegate playRange"); }
    /* Answers with the public field below, so a test sets the offset the manager will read. */
    double getTimeCodeOffset() override { return timeCodeOffset; }

    double timeCodeOffset = 0.0;

private:
    QFEventLog& _log;
};

/** Observes the manager's notifications on the calling thread's centre and logs their names. */
class QFNotificationRecorder : public QFObject {
public:
    /* Stores the log before registering, so a notification posted during registration already has
       somewhere to go. */
    void observe(QFEventLog* log)
    {
        _log = log;
        for (const char* name : { "QFAudioTimeManagerWillStartPlayingNotification", "QFAudioTimeManagerDidStartPlayingNotification",
                 "QFAudioTimeManagerWillStopPlayingNotification", "QFAudioTimeManagerDidStopPlayingNotification",
                 "QFAudioTimePlayRangeChangedNotification", "QFAudioTimeCycleChangedNotification" })
            QFNotificationCenter::getDefaultCenter()->addObserver(this, QFString::createWithCString(name), nullptr);
    }
    /* Drops every registration of this observer at once; TearDown calls it before releasing the
       recorder so the centre no longer delivers to it. */
    void stopObserving() { QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr); }
    void handleNotification(QFNotification* notification) override
    {
        /* Notifications that arrive before observe has given a log are dropped rather than
           recorded. */
        if (_log)
            _log->push_back(notification->getName()->getCString());
    }

private:
    QFEventLog* _log = nullptr;
};

/** A sender that logs the time manager's calls under its name (the block calls only when asked). */
class QFLoggingSender : public QFMidiSender {
public:
    /* Block calls pass `true` so that `logsBlocks` can silence them, while the start and stop
       calls below are logged whenever a log is set. */
    void timeManagerWillProcessBlock(QFAudioTimeManager*, int32_t) override { log("willProcess", true); }
    void timeManagerDidProcessBlock(QFAudioTimeManager*) override { log("didProcess", true); }
    void timeManagerWillStartPlaying(QFAudioTimeManager*) override { log("willStart", false); }
    void timeManagerDidStartPlaying(QFAudioTimeManager*) override { log("didStart", false); }
    void timeManagerWillStopPlaying(QFAudioTimeManager*) override { log("willStop", false); }
    void timeManagerDidStopPlaying(QFAudioTimeManager*) override { log("didStop", false); }

    /* Prefix of each logged line, e.g. "A willStart" for a sender named "A". */
    std::string name;
    QFEventLog* events = nullptr;
    bool logsBlocks = true;

private:
    /* Logs only when a log is attached; with `logsBlocks` false, per-block calls are skipped so a
       run of many blocks leaves only the transport calls in the log. */
    void log(const char* call, bool blockCall)
    {
        if (events && (logsBlocks || !blockCall))
            events->push_back(name + " " + call);
    }
};

/** A device that logs the host requests the manager passes on. */
class QFHostDevice : public QFAudioDevice {
public:
    void requestHostStart() override { log("host start"); }
    /* Logs first, then runs the test's hook, so anything the hook records lands after "host stop". */
    void requestHostStop() override
    {
        log("host stop");
        if (onHostStop)
            onHostStop();
    }
    /* A locate to beat 8.0 logs as "host locate 8" through numberText. */
    void requestHostLocate(double beat) override { log("host locate " + numberText(beat)); }
    void requestHostTempo(double tempo) override { log("host tempo " + numberText(tempo)); }
    void requestHostSignature(int32_t numerator, int32_t denominator) override
    {
        log("host signature " + std::to_string(numerator) + "/" + std::to_string(denominator));
    }
    /* Logs both beats and the switch, e.g. "host cycle 4 8 on". */
    void requestHostCycle(double startBeat, double endBeat, bool on) override
    {
        log("host cycle " + numberText(startBeat) + " " + numberText(endBeat) + (on ? " on" : " off"));
    }
    /* Keeps `monitoring` in step with the requests, so isMonitoringProcessorRunning reports what
       the manager last asked for. */
    void startMonitoringProcessor() override
    {
        log("monitor start");
        monitoring = true;
    }
    void stopMonitoringProcessor() override
    {
        log("monitor stop");
        monitoring = false;
    }
    bool isMonitoringProcessorRunning() override { return monitoring; }
    void transferConfiguration(int32_t a, int32_t b, int32_t c) override
    {
        log("transfer " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    /* The base setter runs before the log line, so the device keeps its normal rate behaviour and
       the log only reports the rate. */
    void setSampleRate(double rate) override
    {
        QFAudioDevice::setSampleRate(rate);
        log("device rate " + numberText(rate));
    }
    bool isEndReached() override { return endReached; }

    QFEventLog* events = nullptr;
    /* Optional action run inside requestHostStop; empty by default. */
    std::function<void()> onHostStop;
    bool monitoring = false;
    /* Set by a test to control what isEndReached reports to the manager. */
    bool endReached = false;

private:
    void log(const std::string& text)
    {
        if (events)
            events->push_back(text);
    }
};

/**
 * A private manager with a logging delegate, notification recorder and host device at hand.
 * The test thread counts as the main thread, so that requests posted through the distributed
 * centre queue here without a wake-up, and `runIdle` delivers them as an idle pass would.
 */
class QFTimeManagerTest : public testing::Test {
protected:
    /* Marking the thread as main comes first, so the distributed centre fetched next queues its
       requests on this thread; runIdle then delivers whatever is already queued, and the log
       starts clean before the manager exists. */
    void SetUp() override
    {
        thread = QFThread::getCurrentThread();
        wasMain = thread->isMainThread();
        thread->setMainThread(true);
        /* Called only for its effect on this thread; the returned centre is not kept. */
        QFNotificationCenter::getDistributedCenter();
        runIdle();
        manager = QFNew<QFAudioTimeManager>();
        device = QFNew<QFHostDevice>();
        device->events = &events;
        recorder = QFNew<QFNotificationRecorder>();
    }
    /* Senders are disconnected and the queue drained while the manager and recorder still exist.
       The recorder then stops observing, and the class-wide bridge-host setting is reset so it
       cannot leak into the next test. */
    void TearDown() override
    {
        for (QFMidiSender* sender : senders)
            sender->removeAllConnections();
        runIdle();
        recorder->stopObserving();
        QFRelease(recorder);
        QFAudioDevice::setBridgeHost(false);
        /* The delegate is a fixture member, so it is detached before the manager is released. */
        manager->setDelegate(nullptr);
        QFRelease(manager);
        QFRelease(device);
        /* Restores the main-thread flag saved in SetUp, so the test thread's state is as it was
           before the test. */
        thread->setMainThread(wasMain);
    }

    void runIdle() { QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications(); }
    void useDelegate() { manager->setDelegate(&delegate); }
    void useDevice() { manager->setDevice(device); }
    void recordNotifications() { recorder->observe(&events); }

    /** A sender connected to a port, so that it is registered; disconnect before it goes. */
    QFLoggingSender* registeredSender(const std::string& name)
    {
        /* Stays alive only through the autorelease pool and its connection. It is also kept in
           `senders` so TearDown can disconnect it. */
        QFLoggingSender* sender = QFAutorelease(QFNew<QFLoggingSender>());
        sender->name = name;
        sender->events = &events;
        QFMidiConnection::connect(sender, QFAutorelease(QFNew<QFMidiComponent>()));
        senders.push_back(sender);
        return sender;
    }

    /** One device block: the stamp, then beginBlock and endBlock. */
    void runBlock(QFAudioTimeStamp* stamp, int32_t frames = 64)
    {
        /* The stamp must be set before beginBlock so that the block is processed at that time;
           `frames` defaults to 64. */
        manager->setCurrentTimeStamp(stamp);
        manager->beginBlock(frames);
        manager->endBlock();
    }

    QFThread* thread = nullptr;
    bool wasMain = false;
    QFEventLog events;
    /* Constructed after `events`, which it holds by reference. */
    QFRecordingDelegate delegate { events };
    QFAudioTimeManager* manager = nullptr;
    QFHostDevice* device = nullptr;
    QFNotificationRecorder* recorder = nullptr;
    /* Raw, unretained pointers used only to disconnect the senders in TearDown. */
    std::vector<QFMidiSender*> senders;
};

/** A stamp with the song time, and the system time and beat when given (autoreleased). */
inline QFAudioTimeStamp* stampAt(double songTime, double systemTime = -1.0, double beat = -1.0)
{
    /* Negative system time or beat means "not given", so the -1 defaults skip those setters while
       0.0 is still applied. */
    QFAudioTimeStamp* stamp = QFAudioTimeStamp::createWithSongTime(songTime);
    if (systemTime >= 0.0)
        stamp->setSystemTime(systemTime);
    if (beat >= 0.0)
        stamp->setBeat(beat);
    return stamp;
}

/* A bare stamp with only the beat set, e.g. beatStamp(4.0); every other value is whatever a new
   stamp holds. */
inline QFAudioTimeStamp* beatStamp(double beat)
{
    QFAudioTimeStamp* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
    stamp->setBeat(beat);
    return stamp;
}
