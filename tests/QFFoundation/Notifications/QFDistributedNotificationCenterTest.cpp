/*
 * Tests that a post to the distributed centre is not delivered at once but queued in the default
 * centre of each thread that already has one, and that the main thread is woken through a hook
 * only when a worker posts a valid notification. The fixture marks the test thread as main,
 * installs recordWakeUp as the wake-up hook so each wake-up request lands in gWakeUps, and
 * registers a Receiver on the distributed centre for "PipeNotification". Each test posts, checks
 * gWakeUps and the default centre's queue, then fires that queue on the main thread to see who
 * received what, on which thread. TearDown undoes SetUp in reverse order.
 */
#include "QFFoundation/Notifications/QFDistributedNotificationCenter.h"

#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// One call to the wake-up hook, with its three arguments kept exactly as they were passed so tests
// can compare them.
struct WakeUp {
    uint32_t message;
    uintptr_t firstParameter;
    intptr_t secondParameter;
};

// Shared by every test and cleared in SetUp; tests read it only after joining the threads that
// posted.
std::vector<WakeUp> gWakeUps;

// Installed as the main-thread wake-up hook in SetUp; it only records the call, so nothing is
// really woken and the main thread's queue holds posts until a test fires it.
void recordWakeUp(uint32_t message, uintptr_t firstParameter, intptr_t secondParameter)
{
    gWakeUps.push_back({ message, firstParameter, secondParameter });
}

// Observer that records, for each delivery, the thread it ran on and the sender, so a test can
// tell where a queued post was delivered and from whom.
class Receiver : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFDistributedNotificationTestReceiver", "QFObject", &QFMakeBare<Receiver> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void handleNotification(QFNotification* notification) override
    {
        // Both vectors grow together, so threads[i] and senders[i] describe the same delivery.
        threads.push_back(std::this_thread::get_id());
        senders.push_back(notification->getSender());
    }
    std::vector<std::thread::id> threads;
    std::vector<QFObject*> senders;
};

class QFDistributedNotificationCenterTest : public testing::Test {
protected:
    void SetUp() override
    {
        QFNotification::createWithNameSenderAndUserInfo(QFSTR("ANotification"), nullptr, nullptr)->getClassDescription();
        thread = QFThread::getCurrentThread();
        wasMain = thread->isMainThread();
        // The test thread must count as the main thread, because the tests check that posts made
        // here wake nobody while posts from workers do; wasMain lets TearDown put the flag back.
        thread->setMainThread(true);
        gWakeUps.clear();
        QFSetMainThreadWakeUpHook(&recordWakeUp);
        // Autoreleased, so the fixture keeps no reference of its own.
        receiver = QFAutorelease(QFNew<Receiver>());
        distributed = QFNotificationCenter::getDistributedCenter();
        // Registered on the distributed centre, yet its deliveries arrive only when this thread
        // fires its default centre's queue.
        distributed->addObserver(receiver, QFSTR("PipeNotification"), nullptr);
    }
    void TearDown() override
    {
        // Unregister, drain whatever a test left queued, then remove the hook and restore the main
        // flag.
        distributed->removeObserver(receiver, nullptr, nullptr);
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        QFSetMainThreadWakeUpHook(nullptr);
        thread->setMainThread(wasMain);
    }

    QFThread* thread = nullptr;
    bool wasMain = false;
    Receiver* receiver = nullptr;
    QFNotificationCenter* distributed = nullptr;
};

TEST_F(QFDistributedNotificationCenterTest, APostFromAWorkerIsQueuedForTheMainThreadDeliveredThereAndWakesItOnce)
{
    QFObject* sender = QFAutorelease(QFNew<QFObject>());
    std::thread([&] {
        // The worker needs its own pool for objects autoreleased while it posts.
        QFAutoreleasePoolScope pool;
        QFNotificationCenter::getDistributedCenter()->postNotificationWhenIdle(QFSTR("PipeNotification"), sender);
    }).join();

    EXPECT_TRUE(receiver->senders.empty()) << "nothing arrives before the main thread fires its queue";
    EXPECT_TRUE(QFNotificationCenter::getDefaultCenter()->hasQueuedNotifications());
    // Exactly one wake-up request for a single post from a worker.
    ASSERT_EQ(gWakeUps.size(), 1u);
    // The hook's arguments are pinned to exact values; only the upper 16 bits of the first
    // parameter are compared, so its low bits are not checked.
    EXPECT_EQ(gWakeUps[0].message, 0x111u);
    EXPECT_EQ(gWakeUps[0].firstParameter >> 16, 1032u);
    EXPECT_EQ(gWakeUps[0].secondParameter, 0);

    // Firing here is what delivers, so the recorded thread must be this one and not the worker
    // that posted.
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    ASSERT_EQ(receiver->senders.size(), 1u);
    EXPECT_EQ(receiver->senders[0], sender);
    EXPECT_EQ(receiver->threads[0], std::this_thread::get_id());
}

TEST_F(QFDistributedNotificationCenterTest, APostFromTheMainThreadQueuesButWakesNobody)
{
    QFObject* sender = QFAutorelease(QFNew<QFObject>());
    // Posted on the main thread itself: it is queued, but no wake-up is requested.
    distributed->postNotificationWhenIdle(QFSTR("PipeNotification"), sender);
    EXPECT_TRUE(gWakeUps.empty());
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(receiver->senders.size(), 1u);
}

TEST_F(QFDistributedNotificationCenterTest, PostingNowIsRefusedWithALogLine)
{
    QFObject* sender = QFAutorelease(QFNew<QFObject>());
    // QFPostNow is refused outright by the distributed centre: only a log line, with nothing
    // queued and nothing delivered.
    EXPECT_EQ(capturedLog([&] { distributed->postNotificationWithStyle(QFSTR("PipeNotification"), sender, nullptr, QFPostNow); }),
        "QFDistributedNotificationCenter::postNotification(..., QFPostNow) is not supported. Use QFPostWhenIdle.\n");
    EXPECT_FALSE(QFNotificationCenter::getDefaultCenter()->hasQueuedNotifications());
    EXPECT_TRUE(receiver->senders.empty());
}

TEST_F(QFDistributedNotificationCenterTest, WithoutAWakeUpHookAWorkersPostStillQueuesAndLogs)
{
    // With no hook, the worker's post cannot request a wake-up and logs that, yet the notification
    // still reaches the main thread's queue.
    QFSetMainThreadWakeUpHook(nullptr);
    QFObject* sender = QFAutorelease(QFNew<QFObject>());
    std::string logged;
    std::thread([&] {
        QFAutoreleasePoolScope pool;
        // The log is captured inside the worker, where the post and its log line happen.
        logged = capturedLog([&] { QFNotificationCenter::getDistributedCenter()->postNotificationWhenIdle(QFSTR("PipeNotification"), sender); });
    }).join();
    EXPECT_EQ(logged, "Cannot create notification event.\n");
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(receiver->senders.size(), 1u);
}

TEST_F(QFDistributedNotificationCenterTest, APostIsQueuedInTheCentreOfEveryThreadThatHasOneAndMakesNoCentreElsewhere)
{
    QFObject* sender = QFAutorelease(QFNew<QFObject>());
    // Handshakes: listening and waiting tell the main thread that both helpers are ready, and the
    // shared future posted lets both go on once the post has been made.
    std::promise<void> listening;
    std::promise<void> waiting;
    std::shared_future<void> posted;
    std::promise<void> post;
    posted = post.get_future().share();

    std::vector<QFObject*> workerSenders;
    bool workerQueuedBeforeFiring = false;
    std::thread worker([&] {
        QFAutoreleasePoolScope pool;
        Receiver* workerReceiver = QFNew<Receiver>();
        // The worker registers on the distributed centre before signalling, so its thread has a
        // centre with a queue by the time the main thread posts.
        QFNotificationCenter::getDistributedCenter()->addObserver(workerReceiver, QFSTR("PipeNotification"), nullptr);
        listening.set_value();
        posted.wait();
        QFNotificationCenter* own = QFNotificationCenter::getDefaultCenter();
        // True only if the post waits in this thread's own queue and was not delivered directly by
        // the posting thread.
        workerQueuedBeforeFiring = own->hasQueuedNotifications() && workerReceiver->senders.empty();
        own->fireQueuedNotifications();
        workerSenders = workerReceiver->senders;
        QFNotificationCenter::getDistributedCenter()->removeObserver(workerReceiver, nullptr, nullptr);
        // Created with QFNew and not autoreleased, so the worker drops its own reference after
        // unregistering.
        workerReceiver->release();
    });
    bool bystanderGotACentre = true;
    std::thread bystander([&] {
        QFThread* own = QFThread::getCurrentThread(); // in the thread map, but without a centre
        waiting.set_value();
        posted.wait();
        // Read after the post: posting must not have made a centre for a thread that had none.
        bystanderGotACentre = own->getExistingNotificationCenter() != nullptr;
    });
    listening.get_future().wait();
    waiting.get_future().wait();

    // Posted while both helpers are blocked on posted, so the worker's queue is filled before it
    // looks at it.
    distributed->postNotificationWhenIdle(QFSTR("PipeNotification"), sender);
    post.set_value();
    worker.join();
    bystander.join();

    EXPECT_TRUE(workerQueuedBeforeFiring) << "the worker's centre got it in its queue";
    EXPECT_EQ(workerSenders, std::vector<QFObject*> { sender });
    EXPECT_FALSE(bystanderGotACentre);
    EXPECT_TRUE(gWakeUps.empty()) << "posted from the main thread";
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(receiver->senders, std::vector<QFObject*> { sender });
}

TEST_F(QFDistributedNotificationCenterTest, ANullNameOrSenderIsLoggedOnceAndWakesNobody)
{
    QFObject* sender = QFAutorelease(QFNew<QFObject>());
    // Invalid posts from a worker are rejected before queuing, so there is neither a wake-up nor a
    // queued notification.
    std::thread worker([&] {
        QFAutoreleasePoolScope pool;
        QFNotificationCenter* distributedCenter = QFNotificationCenter::getDistributedCenter();
        EXPECT_EQ(capturedLog([&] { distributedCenter->postNotificationWhenIdle(nullptr, sender); }),
            "QFNotificationCenter: Cannot post notification with notificationName == 0\n");
        EXPECT_EQ(capturedLog([&] { distributedCenter->postNotificationWhenIdle(QFSTR("PipeNotification"), nullptr); }),
            "QFNotificationCenter: Cannot post notification with sender == 0\n");
    });
    worker.join();
    EXPECT_TRUE(gWakeUps.empty());
    EXPECT_FALSE(QFNotificationCenter::getDefaultCenter()->hasQueuedNotifications());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
