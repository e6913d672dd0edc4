#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Model/QFUndoStackFrame.h"
#include "QFFoundation/Notifications/QFDistributedNotificationCenter.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Delivery of a notification shows in the record as this mark.
constexpr int32_t kDelivered = -1;

std::vector<int32_t> gEvents;

void recordActivity(QFRunLoopObserver*, int32_t activity)
{
    gEvents.push_back(activity);
}

class Receiver : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFApplicationRunLoopTestReceiver", "QFObject", &QFMakeBare<Receiver> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void handleNotification(QFNotification*) override
    {
        gEvents.push_back(kDelivered);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id> threads;
};

class QFApplicationRunLoopTest : public testing::Test {
protected:
    void SetUp() override
    {
        thread = QFThread::getCurrentThread();
        wasMain = thread->isMainThread();
        thread->setMainThread(true);
        QFApplicationSetUpRunLoop();
        center = QFNotificationCenter::getDefaultCenter();
        center->fireQueuedNotifications();
        // A wake-up left over from an earlier test is used up here.
        QFApplicationRunOnce(0.0);
        receiver = QFAutorelease(QFNew<Receiver>());
        for (int32_t activity = 0; activity < kQFRunLoopActivityCount; activity++) {
            QFRunLoopObserver* observer = QFNew<QFRunLoopObserver>();
            observer->setActivities(activity);
            observer->setCallback(&recordActivity);
            observer->addToRunLoop();
            observers.push_back(observer);
        }
        gEvents.clear();
    }
    void TearDown() override
    {
        for (QFRunLoopObserver* observer : observers) {
            observer->removeFromRunLoop();
            QFRelease(observer);
        }
        center->removeObserver(receiver, nullptr, nullptr);
        QFNotificationCenter::getDistributedCenter()->removeObserver(receiver, nullptr, nullptr);
        thread->setMainThread(wasMain);
    }

    QFThread* thread = nullptr;
    bool wasMain = false;
    QFNotificationCenter* center = nullptr;
    Receiver* receiver = nullptr;
    std::vector<QFRunLoopObserver*> observers;
};

TEST_F(QFApplicationRunLoopTest, APassWithNothingQueuedFiresTheActivitiesInOrderSkippingTwoAndThree)
{
    QFApplicationRunIdle();
    EXPECT_EQ(gEvents, (std::vector<int32_t> { 0, 1, 4, 5, 6, 7, 8, 9 }));
}

TEST_F(QFApplicationRunLoopTest, APassDeliversQueuedNotificationsBetweenActivitiesTwoAndThree)
{
    center->addObserver(receiver, QFSTR("RunLoopTestNotification"), nullptr);
    center->postNotificationWhenIdle(QFSTR("RunLoopTestNotification"), receiver);
    EXPECT_TRUE(gEvents.empty());

    QFApplicationRunIdle();
    EXPECT_EQ(gEvents, (std::vector<int32_t> { 0, 1, 2, kDelivered, 3, 4, 5, 6, 7, 8, 9 }));
    EXPECT_FALSE(center->hasQueuedNotifications());

    gEvents.clear();
    QFApplicationRunIdle();
    EXPECT_EQ(gEvents, (std::vector<int32_t> { 0, 1, 4, 5, 6, 7, 8, 9 }));
}

TEST_F(QFApplicationRunLoopTest, APassClosesTheCurrentUndoFrame)
{
    QFUndoManager* manager = QFAutorelease(QFNew<QFUndoManager>());
    QFUndoManager::setCurrentUndoManager(manager);
    manager->disableUndoRegistration();

    QFApplicationRunIdle();
    EXPECT_FALSE(manager->isUndoRegistrationDisabled());

    // What one event registers is one step.
    QFObject* target = QFAutorelease(QFNew<QFObject>());
    manager->registerUndoWithTarget(target, "initObject", "v");
    manager->registerUndoWithTarget(target, "initObject", "v");
    QFApplicationRunIdle();
    ASSERT_TRUE(manager->canUndo());
    EXPECT_EQ(manager->getTopUndoFrame()->getInvocationCount(), 2);
    manager->registerUndoWithTarget(target, "initObject", "v");
    QFApplicationRunIdle();
    EXPECT_EQ(manager->getTopUndoFrame()->getInvocationCount(), 1);
    QFUndoManager::setCurrentUndoManager(nullptr);
}

TEST_F(QFApplicationRunLoopTest, AWaitWithNothingToHandleAnswersFalseWhenTheTimeRunsOut)
{
    const double start = QFGetTime();
    EXPECT_FALSE(QFApplicationRunOnce(0.05));
    EXPECT_GE(QFGetTime() - start, 0.05);
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(QFApplicationRunLoopTest, AWakeUpFromAnotherThreadEndsTheWaitAtOnceAndRunsThePass)
{
    const double start = QFGetTime();
    std::thread poster([] {
        // Most likely the main loop is waiting by now; handled either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QFGetMainThreadWakeUpHook()(kQFNotificationWakeUpMessage, kQFNotificationWakeUpFirstParameter, 0);
    });
    const bool handled = QFApplicationRunOnce(60.0);
    poster.join();

    EXPECT_TRUE(handled);
    EXPECT_LT(QFGetTime() - start, 30.0);
    EXPECT_EQ(gEvents, (std::vector<int32_t> { 0, 1, 4, 5, 6, 7, 8, 9 }));
}

TEST_F(QFApplicationRunLoopTest, ANotificationPostedOnAnotherThreadIsDeliveredOnTheMainThreadByTheWokenLoop)
{
    QFNotificationCenter* distributed = QFNotificationCenter::getDistributedCenter();
    distributed->addObserver(receiver, QFSTR("RunLoopCrossThreadNotification"), nullptr);

    std::thread([&] { distributed->postNotificationWhenIdle(QFSTR("RunLoopCrossThreadNotification"), receiver); }).join();
    EXPECT_TRUE(receiver->threads.empty());

    EXPECT_TRUE(QFApplicationRunOnce(60.0));
    ASSERT_EQ(receiver->threads.size(), 1u);
    EXPECT_EQ(receiver->threads[0], std::this_thread::get_id());
    EXPECT_EQ(gEvents, (std::vector<int32_t> { 0, 1, 2, kDelivered, 3, 4, 5, 6, 7, 8, 9 }));
}

TEST_F(QFApplicationRunLoopTest, RunUntilStopsAsSoonAsItsConditionHoldsAndOtherwiseAtTheTimeLimit)
{
    int32_t asked = 0;
    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return ++asked == 1; }));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFApplicationRunUntil(0.02, [] { return false; }));
}

} // namespace
