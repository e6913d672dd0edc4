/*
 * Tests QFPipe's two ways of reading. readData can read on demand, at most 256 bytes per call, or
 * a reader thread can collect arrivals for readData and announce them with
 * QFPipeReceivedDataNotification. The fixture registers a Receiver with the distributed center and
 * installs a wake-up hook that does nothing, so announcements queued on the default center reach
 * it only when a test fires the queue. Closing the write end gives end of file, which ends the
 * reader thread. The release tests keep a duplicate of the write descriptor, so only releasing the
 * pipe can end a waiting reader.
 */
#include "QFFoundation/Threads/QFPipe.h"

#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFDistributedNotificationCenter.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

std::string text(QFData* data)
{
    // Null data, meaning nothing was read, gives an empty string, so results can be appended
    // without checks.
    return data ? std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength())) : std::string();
}

void writeAll(QFPipe* pipe, const std::string& bytes)
{
    size_t done = 0;
    // write may accept only part of the bytes, so the loop resumes at the rest; ASSERT_GT stops at
    // an error or a zero count.
    while (done < bytes.size()) {
        ssize_t count = write(pipe->getWriteDescriptor(), bytes.data() + done, bytes.size() - done);
        ASSERT_GT(count, 0);
        done += static_cast<size_t>(count);
    }
}

bool waitFor(const std::function<bool()>& condition)
{
    // Polls every 2 ms for up to 20 seconds and answers whether the condition came true in time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QFThread::sleepForSeconds(0.002);
    }
    return true;
}

class Receiver : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFPipeTestReceiver", "QFObject", &QFMakeBare<Receiver> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Records each sender so a test can check that the announcement came from its own pipe.
    void handleNotification(QFNotification* notification) override { senders.push_back(notification->getSender()); }
    std::vector<QFObject*> senders;
};

// Posts from the reader thread wake the main thread; here the tests fire the queue themselves.
void ignoreWakeUp(uint32_t, uintptr_t, intptr_t)
{
}

class QFPipeTest : public testing::Test {
protected:
    void SetUp() override
    {
        QFSetMainThreadWakeUpHook(&ignoreWakeUp);
        receiver = QFAutorelease(QFNew<Receiver>());
        QFNotificationCenter::getDistributedCenter()->addObserver(receiver, QFSTR("QFPipeReceivedDataNotification"), nullptr);
    }
    void TearDown() override
    {
        // Delivers anything still queued while the receiver is still registered, before it is
        // removed.
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        QFNotificationCenter::getDistributedCenter()->removeObserver(receiver, nullptr, nullptr);
        QFSetMainThreadWakeUpHook(nullptr);
    }

    Receiver* receiver = nullptr;
};

TEST_F(QFPipeTest, ReadingOnDemandAnswersWhatWasWrittenThenNullAtEndOfFileWithoutALog)
{
    QFPipe* pipe = QFAutorelease(QFNew<QFPipe>());
    ASSERT_GE(pipe->getReadDescriptor(), 0);
    // The five bytes fit in one read, and closing the write end makes the next read see end of
    // file.
    writeAll(pipe, "hello");
    pipe->closeWriteEnd();

    std::string log = capturedLog([&] {
        EXPECT_EQ(text(pipe->readData()), "hello");
        EXPECT_EQ(pipe->readData(), nullptr);
    });
    EXPECT_EQ(log, "");
}

TEST_F(QFPipeTest, ReadingOnDemandTakesAtMost256BytesAtATime)
{
    QFPipe* pipe = QFAutorelease(QFNew<QFPipe>());
    writeAll(pipe, std::string(600, 'x'));
    // The 600 bytes come out as 256, 256 and the remaining 88.
    EXPECT_EQ(pipe->readData()->getLength(), 256);
    EXPECT_EQ(pipe->readData()->getLength(), 256);
    EXPECT_EQ(pipe->readData()->getLength(), 88);
}

TEST_F(QFPipeTest, TheReaderThreadDeliversEachByteExactlyOnceAcrossCalls)
{
    QFPipe* pipe = QFAutorelease(QFNew<QFPipe>());
    QFThread* reader = pipe->startReaderThread(false);
    ASSERT_NE(reader, nullptr);
    // With nothing written, readData answers null at once instead of blocking.
    EXPECT_EQ(pipe->readData(), nullptr) << "nothing has arrived yet";

    std::string sent;
    for (int i = 0; i < 20000; i++)
        sent += static_cast<char>('a' + i % 26);
    std::string received;
    // Reads interleave with the writes, so some calls find part of a chunk and some none.
    for (size_t at = 0; at < sent.size(); at += 997) {
        // 997 does not divide 20000, so the last of the 21 chunks holds only 60 bytes.
        writeAll(pipe, sent.substr(at, 997));
        received += text(pipe->readData());
    }
    pipe->closeWriteEnd();
    ASSERT_TRUE(waitFor([&] { return !reader->isRunning(); })) << "end of file ends the reader";
    // Once the reader has stopped it has collected every byte, so one last read gathers whatever
    // the loop missed.
    received += text(pipe->readData());
    EXPECT_EQ(received, sent);
    EXPECT_EQ(pipe->readData(), nullptr);
}

TEST_F(QFPipeTest, ArrivalsAreAnnouncedToTheObserversOfTheThreadsThatListen)
{
    QFPipe* pipe = QFAutorelease(QFNew<QFPipe>());
    QFThread* reader = pipe->startReaderThread(true);
    writeAll(pipe, "ping");
    // The reader thread's announcement waits in the default center's queue until the test fires
    // it.
    ASSERT_TRUE(waitFor([&] { return QFNotificationCenter::getDefaultCenter()->hasQueuedNotifications(); }));
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    ASSERT_FALSE(receiver->senders.empty());
    EXPECT_EQ(receiver->senders[0], pipe);
    EXPECT_EQ(text(pipe->readData()), "ping");

    pipe->closeWriteEnd();
    EXPECT_TRUE(waitFor([&] { return !reader->isRunning(); }));
}

// The writer never closes its end: releasing the pipe must still end its thread, by waking it.
TEST_F(QFPipeTest, ReleasingThePipeEndsAReaderThatStillWaits)
{
    QFPipe* pipe = QFNew<QFPipe>();
    // The duplicate keeps the write side open, so the reader sees no end of file and keeps
    // waiting.
    int keptWriter = dup(pipe->getWriteDescriptor());
    // Retained so isRunning can still be polled after the pipe is gone.
    QFThread* reader = QFRetain(pipe->startReaderThread(true));
    writeAll(pipe, "partial");
    ASSERT_TRUE(waitFor([&] { return QFNotificationCenter::getDefaultCenter()->hasQueuedNotifications(); }));

    pipe->release();
    // The queued announcement holds the pipe; delivering it lets the pipe go for good.
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_TRUE(waitFor([&] { return !reader->isRunning(); }));
    reader->release();
    // Closed only after the reader has ended, so end of file cannot be what stopped it.
    close(keptWriter);
}

// Writes race the pipe's release on the reader thread: an announcement either holds the pipe
// or finds it gone, never revives it (the sanitizers see a use after free otherwise).
TEST_F(QFPipeTest, AnnouncementsRacingTheReleaseNeverReviveThePipe)
{
    for (int round = 0; round < 200; round++) {
        QFPipe* pipe = QFNew<QFPipe>();
        int keptWriter = dup(pipe->getWriteDescriptor());
        QFThread* reader = QFRetain(pipe->startReaderThread(true));
        ASSERT_EQ(write(keptWriter, "x", 1), 1);
        // Yielding on odd rounds shifts the release against the reader's announcement, varying the
        // interleaving.
        if (round % 2)
            QFThread::yield();
        pipe->release();
        // An announcement queued before the release holds the pipe until it is delivered.
        ASSERT_TRUE(waitFor([&] {
            // Firing on every poll delivers announcements queued at any moment until the reader
            // ends.
            QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
            return !reader->isRunning();
        }));
        // Delivers an announcement posted just before the reader stopped.
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        reader->release();
        close(keptWriter);
    }
}

TEST_F(QFPipeTest, ASecondReaderThreadIsRefused)
{
    QFPipe* pipe = QFAutorelease(QFNew<QFPipe>());
    ASSERT_NE(pipe->startReaderThread(false), nullptr);
    // The second start raises instead of starting another thread.
    EXPECT_EQ(raisedExceptionName([&] { pipe->startReaderThread(false); }), "QFAssertionException");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
