/*
 * Tests QFNotificationCenter's delivery rules on a fresh, private centre per test, plus two
 * behaviours of QFNotification itself. Listener observers append "tag:name" to the fixture's
 * shared log, and may run onNotification during a delivery or onRelease when they are freed. Those
 * hooks let a test remove or add registrations, damage a sender, or post again in the middle of a
 * delivery. Posts either go out at once with QFPostNow, calling observers from the newest
 * registration to the oldest, or wait in the centre's queue with QFPostWhenIdle until
 * fireQueuedNotifications drains it, optionally coalescing by a mask. Damaged senders and
 * observers, retain counts, null arguments and the per-thread default centre are covered too.
 */
#include "QFFoundation/Notifications/QFNotificationCenter.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** Records what it receives in a shared log, and may act inside its callback. */
class Listener : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFNotificationTestListener", "QFObject", &QFMakeBare<Listener> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void handleNotification(QFNotification* notification) override
    {
        // log is null when a test turns logging off, as the timing test does; senders is recorded
        // in every case.
        if (log)
            log->push_back(tag + ":" + notification->getName()->getCString());
        senders.push_back(notification->getSender());
        // Runs after recording, so the log shows this listener even when its action removes it or
        // damages the sender.
        if (onNotification)
            onNotification(this, notification);
    }
    void releaseObjects() override
    {
        // Runs before the base teardown, while the object is still whole, so the action may start
        // threads and wait on them.
        if (onRelease)
            onRelease();
        QFCountedObject::releaseObjects();
    }
    /** Looks released to QFObjectIsValid while it still lives, until repaired. */
    void damage()
    {
        // The live marker is saved so repair can restore it; every test that damages a listener
        // repairs it before reading its retain count or releasing it.
        _liveMarker = _stateMarker;
        _stateMarker = QFObjectStateReleased;
    }
    void repair() { _stateMarker = _liveMarker; }

    std::string tag;
    std::vector<std::string>* log = nullptr;
    std::vector<QFObject*> senders;
    std::function<void(Listener*, QFNotification*)> onNotification;
    std::function<void()> onRelease;

private:
    // Holds the state marker that damage() overwrote; it is zero until damage is first called.
    uint32_t _liveMarker = 0;
};

class QFNotificationCenterTest : public testing::Test {
protected:
    void SetUp() override
    {
        QFNotification::createWithNameSenderAndUserInfo(QFSTR("ANotification"), nullptr, nullptr)->getClassDescription();
        // A fresh centre per test rather than a default one, so queues and registrations never
        // carry over between tests; TearDown releases it.
        center = QFNew<QFNotificationCenter>();
    }
    void TearDown() override { center->release(); }

    // Autoreleased, since the centre does not retain observers: the pool keeps them alive through
    // the test.
    Listener* listener(const char* tag)
    {
        Listener* made = QFAutorelease(QFNew<Listener>());
        made->tag = tag;
        made->log = &log;
        return made;
    }
    // Autoreleased, so its retain count stays 1 unless something else retains it.
    QFObject* sender() { return QFAutorelease(QFNew<QFObject>()); }

    QFNotificationCenter* center = nullptr;
    std::vector<std::string> log;
};

// One row of the coalescing table: the mask given to each of three idle posts, whether each post
// has its own sender, and how many notifications are left queued.
struct CoalescingCase {
    int32_t mask;
    bool distinctSenders;
    int32_t queued;
};

class QFNotificationCoalescingTest : public QFNotificationCenterTest, public testing::WithParamInterface<CoalescingCase> { };

TEST_P(QFNotificationCoalescingTest, ThreeIdlePostsOfOneNameLeaveAsManyAsTheMaskKeeps)
{
    const CoalescingCase& c = GetParam();
    Listener* observer = listener("o");
    center->addObserver(observer, QFSTR("ChangeNotification"), nullptr);
    QFObject* same = sender();
    std::vector<QFObject*> senders;
    // Three posts of the same name, each with the row's mask, all queued before any firing.
    for (int32_t i = 0; i < 3; i++) {
        senders.push_back(c.distinctSenders ? sender() : same);
        center->postNotification(QFSTR("ChangeNotification"), senders.back(), nullptr, QFPostWhenIdle, c.mask);
    }
    EXPECT_EQ(center->getQueuedNotificationCount(), c.queued);

    center->fireQueuedNotifications();
    ASSERT_EQ(static_cast<int32_t>(observer->senders.size()), c.queued);
    EXPECT_EQ(observer->senders.back(), senders.back()) << "the newest post survives coalescing";
    EXPECT_FALSE(center->hasQueuedNotifications());
}

// Reading the rows: mask 3 leaves 1 with one sender and 3 with distinct senders; mask 1 leaves 1
// either way; mask 2 with one sender and mask 0 both leave all 3. In every row the last post is
// the one delivered last.
INSTANTIATE_TEST_SUITE_P(Masks, QFNotificationCoalescingTest,
    testing::Values(CoalescingCase { 3, false, 1 }, CoalescingCase { 3, true, 3 }, CoalescingCase { 1, false, 1 },
        CoalescingCase { 1, true, 1 }, CoalescingCase { 2, false, 3 }, CoalescingCase { 0, false, 3 }));

TEST_F(QFNotificationCenterTest, CoalescingKeepsNotificationsOfOtherNames)
{
    center->addObserver(listener("o"), QFSTR("ANotification"), nullptr);
    QFObject* s = sender();
    center->postNotification(QFSTR("ANotification"), s, nullptr, QFPostWhenIdle, 3);
    center->postNotification(QFSTR("BNotification"), s, nullptr, QFPostWhenIdle, 3);
    center->postNotification(QFSTR("ANotification"), s, nullptr, QFPostWhenIdle, 3);
    // The B post between the two A posts survives, and the second A replaces the first, leaving 2;
    // B is queued even though only A is observed, as the centre has at least one registration.
    EXPECT_EQ(center->getQueuedNotificationCount(), 2);
}

TEST_F(QFNotificationCenterTest, ObserversAreCalledFromTheNewestRegistrationToTheOldest)
{
    // Delivery order is the reverse of registration order.
    center->addObserver(listener("first"), QFSTR("ANotification"), nullptr);
    center->addObserver(listener("second"), QFSTR("ANotification"), nullptr);
    center->addObserver(listener("third"), QFSTR("ANotification"), nullptr);
    center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow);
    EXPECT_EQ(log, (std::vector<std::string> { "third:ANotification", "second:ANotification", "first:ANotification" }));
}

TEST_F(QFNotificationCenterTest, ASenderFilterPassesOnlyThatSenderAndTheNameMustMatch)
{
    QFObject* mine = sender();
    center->addObserver(listener("filtered"), QFSTR("ANotification"), mine);
    center->addObserver(listener("any"), QFSTR("ANotification"), nullptr);
    // The first post, from another sender, reaches only "any"; the B post reaches nobody; a newly
    // created string equal to "ANotification" reaches both, newest first, so names are compared by
    // content, not by pointer.
    center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow);
    center->postNotificationWithStyle(QFSTR("BNotification"), mine, nullptr, QFPostNow);
    center->postNotificationWithStyle(QFString::createWithCString("ANotification"), mine, nullptr, QFPostNow);
    EXPECT_EQ(log, (std::vector<std::string> { "any:ANotification", "any:ANotification", "filtered:ANotification" }));
}

TEST_F(QFNotificationCenterTest, AnObserverThatRemovesItselfDuringDeliveryLetsTheOlderObserversBeCalled)
{
    center->addObserver(listener("oldest"), QFSTR("ANotification"), nullptr);
    center->addObserver(listener("older"), QFSTR("ANotification"), nullptr);
    Listener* leaving = listener("leaving");
    // Removing itself during its own call must not stop the walk: the older two still run, and the
    // second post no longer reaches this listener.
    leaving->onNotification = [this](Listener* self, QFNotification*) { center->removeObserver(self, nullptr, nullptr); };
    center->addObserver(leaving, QFSTR("ANotification"), nullptr);

    center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow);
    center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow);
    EXPECT_EQ(log, (std::vector<std::string> { "leaving:ANotification", "older:ANotification", "oldest:ANotification",
                       "older:ANotification", "oldest:ANotification" }));
}

TEST_F(QFNotificationCenterTest, AnObserverThatRemovesAnOlderOneDuringDeliveryIsNotCalledTwiceAndTheRemovedOneNotAtAll)
{
    Listener* oldest = listener("oldest");
    center->addObserver(oldest, QFSTR("ANotification"), nullptr);
    Listener* removed = listener("removed");
    center->addObserver(removed, QFSTR("ANotification"), nullptr);
    Listener* remover = listener("remover");
    // remover runs first as the newest; it unregisters removed before removed's turn, so the walk
    // skips it and reaches oldest without calling anyone twice.
    remover->onNotification = [&](Listener*, QFNotification*) { center->removeObserver(removed, nullptr, nullptr); };
    center->addObserver(remover, QFSTR("ANotification"), nullptr);

    center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow);
    EXPECT_EQ(log, (std::vector<std::string> { "remover:ANotification", "oldest:ANotification" }));
}

TEST_F(QFNotificationCenterTest, DeliveryTakesTimeLinearInTheRegistrations)
{
    // After each call the walk finds its place again among the registrations; walking back from
    // the newest one to do so made a delivery to 50,000 registrations take many seconds.
    constexpr int32_t kRegistrations = 50000;
    Listener* oldest = listener("oldest");
    oldest->log = nullptr;
    // oldest observes another name and is registered before all the A registrations, so the B post
    // must still find it.
    center->addObserver(oldest, QFSTR("BNotification"), nullptr);
    Listener* many = listener("many");
    many->log = nullptr;
    // The same listener is registered 50,000 times; each registration is called once, so senders
    // ends at 50,000.
    for (int32_t i = 0; i < kRegistrations; i++)
        center->addObserver(many, QFSTR("ANotification"), nullptr);

    const auto start = std::chrono::steady_clock::now();
    center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow);
    center->postNotificationWithStyle(QFSTR("BNotification"), sender(), nullptr, QFPostNow);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(static_cast<int32_t>(many->senders.size()), kRegistrations);
    EXPECT_EQ(oldest->senders.size(), 1u);
    // The two-second bound covers both posts together.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    // One removal with null name and sender clears all 50,000 registrations.
    center->removeObserver(many, nullptr, nullptr);
}

TEST_F(QFNotificationCenterTest, ARegistrationAddedDuringDeliveryWaitsForTheNextNotification)
{
    Listener* late = listener("late");
    Listener* adder = listener("adder");
    // The registration made during delivery is not called for the notification being delivered.
    adder->onNotification = [&](Listener*, QFNotification*) { center->addObserver(late, QFSTR("ANotification"), nullptr); };
    center->addObserver(adder, QFSTR("ANotification"), nullptr);
    center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow);
    EXPECT_EQ(log, (std::vector<std::string> { "adder:ANotification" }));
}

TEST_F(QFNotificationCenterTest, AnIdlePostArrivesOnlyWhenTheQueueIsFired)
{
    center->addObserver(listener("o"), QFSTR("ANotification"), nullptr);
    center->postNotificationWhenIdle(QFSTR("ANotification"), sender());
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(center->hasQueuedNotifications());
    // The description reports how many notifications are still queued, 1 here.
    EXPECT_EQ(std::string(center->getDescription()->getCString()), "NotificationCenter (1 notifications left)");

    center->fireQueuedNotifications();
    EXPECT_EQ(log, (std::vector<std::string> { "o:ANotification" }));
    center->fireQueuedNotifications();
    EXPECT_EQ(log.size(), 1u) << "a fired queue is empty";
}

TEST_F(QFNotificationCenterTest, ANotificationQueuedByAnObserverDuringAFiringIsDeliveredInTheSameFiring)
{
    Listener* observer = listener("o");
    QFObject* s = sender();
    // Posting B to the queue from inside the A delivery: the same firing picks it up, so the queue
    // is empty afterwards and no further firing is needed.
    observer->onNotification = [&](Listener*, QFNotification* n) {
        if (n->getName()->isEqual(QFSTR("ANotification")))
            center->postNotificationWhenIdle(QFSTR("BNotification"), s);
    };
    center->addObserver(observer, QFSTR("ANotification"), nullptr);
    center->addObserver(observer, QFSTR("BNotification"), nullptr);
    center->postNotificationWhenIdle(QFSTR("ANotification"), s);
    center->fireQueuedNotifications();
    EXPECT_EQ(log, (std::vector<std::string> { "o:ANotification", "o:BNotification" }));
    EXPECT_FALSE(center->hasQueuedNotifications());
}

TEST_F(QFNotificationCenterTest, PostingWithoutAnyRegistrationDropsTheNotification)
{
    // With no registration at all the post is dropped rather than queued, so an observer added
    // later never sees it.
    center->postNotificationWhenIdle(QFSTR("ANotification"), sender());
    EXPECT_FALSE(center->hasQueuedNotifications());
    center->addObserver(listener("o"), QFSTR("ANotification"), nullptr);
    center->fireQueuedNotifications();
    EXPECT_TRUE(log.empty());
}

TEST_F(QFNotificationCenterTest, ObserversAreNotRetainedAndRemovalReleasesNothingOfThem)
{
    Listener* observer = listener("o");
    QFObject* s = sender();
    // Baseline taken after autorelease; adding and removing registrations leave it unchanged, and
    // the sender filter s is not retained either, staying at 1.
    int32_t before = observer->getRetainCount();
    center->addObserver(observer, QFSTR("ANotification"), s);
    center->addObserver(observer, QFSTR("BNotification"), nullptr);
    EXPECT_EQ(observer->getRetainCount(), before);
    EXPECT_EQ(s->getRetainCount(), 1);

    center->removeObserver(observer, nullptr, nullptr);
    EXPECT_EQ(observer->getRetainCount(), before);
    center->postNotificationWithStyle(QFSTR("ANotification"), s, nullptr, QFPostNow);
    EXPECT_TRUE(log.empty());
}

TEST_F(QFNotificationCenterTest, RemovalByNameAndSenderTakesOnlyTheMatchingRegistrations)
{
    Listener* observer = listener("o");
    QFObject* s = sender();
    center->addObserver(observer, QFSTR("ANotification"), s);
    center->addObserver(observer, QFSTR("ANotification"), nullptr);
    center->addObserver(observer, QFSTR("BNotification"), nullptr);

    // Removal matches name and sender: only the s-filtered registration goes, and the unfiltered
    // one with the same name still delivers.
    center->removeObserver(observer, QFSTR("ANotification"), s);
    center->postNotificationWithStyle(QFSTR("ANotification"), s, nullptr, QFPostNow);
    EXPECT_EQ(log.size(), 1u) << "the unfiltered registration of the name stays";

    // Takes the remaining A registration; B stays, so the A post reaches nobody and only the B
    // post is logged.
    center->removeObserver(observer, QFSTR("ANotification"), nullptr);
    center->postNotificationWithStyle(QFSTR("ANotification"), s, nullptr, QFPostNow);
    center->postNotificationWithStyle(QFSTR("BNotification"), s, nullptr, QFPostNow);
    EXPECT_EQ(log, (std::vector<std::string> { "o:ANotification", "o:BNotification" }));
}

TEST_F(QFNotificationCenterTest, ARegistrationAddedTwiceIsCalledTwice)
{
    Listener* observer = listener("o");
    center->addObserver(observer, QFSTR("ANotification"), nullptr);
    center->addObserver(observer, QFSTR("ANotification"), nullptr);
    center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow);
    // Duplicates are not merged: two identical registrations mean two calls.
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(QFNotificationCenterTest, NullNameOrSenderAndTheObsoleteStyleLogAndPostNothing)
{
    center->addObserver(listener("o"), QFSTR("ANotification"), nullptr);
    EXPECT_EQ(capturedLog([&] { center->postNotificationWhenIdle(nullptr, sender()); }),
        "QFNotificationCenter: Cannot post notification with notificationName == 0\n");
    EXPECT_EQ(capturedLog([&] { center->postNotificationWhenIdle(QFSTR("ANotification"), nullptr); }),
        "QFNotificationCenter: Cannot post notification with sender == 0\n");
    // QFPostASAP is not accepted by an ordinary centre: it only logs.
    EXPECT_EQ(capturedLog([&] { center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostASAP); }),
        "postNotification(..., QFPostASAP) is obsolete. Use QFNotificationCenter::getDistributedCenter()\n");
    EXPECT_FALSE(center->hasQueuedNotifications());
    EXPECT_TRUE(log.empty());
}

TEST_F(QFNotificationCenterTest, TheDeprecatedIdleCallLogsAndFiresTheQueue)
{
    center->addObserver(listener("o"), QFSTR("ANotification"), nullptr);
    center->postNotificationWhenIdle(QFSTR("ANotification"), sender());
    // The deprecated call still works: it logs and then fires the queue.
    EXPECT_EQ(capturedLog([&] { center->applicationDidBecomeIdle(); }),
        "QFNotificationCenter::applicationDidBecomeIdle() is deprecated. Use fireQueuedNotifications()\n");
    EXPECT_EQ(log, (std::vector<std::string> { "o:ANotification" }));
    EXPECT_FALSE(center->hasQueuedNotifications());
}

struct DamagedSenderCase {
    // Used as the suffix of the generated test name.
    const char* path;
    bool queued; // damaged while waiting in the queue, else already when posted at once
};

class QFNotificationDamagedSenderTest : public QFNotificationCenterTest, public testing::WithParamInterface<DamagedSenderCase> { };

TEST_P(QFNotificationDamagedSenderTest, ADamagedSenderStopsTheDeliveryAndItsNotificationReleasesNothing)
{
    center->addObserver(listener("older"), QFSTR("ANotification"), nullptr);
    center->addObserver(listener("newer"), QFSTR("ANotification"), nullptr);
    // Not autoreleased: the test holds one reference and the notification another, and the test
    // releases both itself at the end.
    Listener* damaged = QFNew<Listener>();
    QFDictionary* info = QFNew<QFDictionary>();

    std::string logged;
    if (GetParam().queued) {
        // Queued path: the sender is whole when posted and damaged only while waiting, so the
        // check happens when the queue fires.
        center->postNotificationWithUserInfo(QFSTR("ANotification"), damaged, info);
        damaged->damage();
        logged = capturedLog([&] { center->fireQueuedNotifications(); });
    } else {
        damaged->damage();
        logged = capturedLog([&] { center->postNotificationWithStyle(QFSTR("ANotification"), damaged, info, QFPostNow); });
    }
    // Repaired before any retain count is read, so the checks below run on an object that looks
    // live.
    damaged->repair();

    EXPECT_TRUE(log.empty()) << "no observer is called";
    EXPECT_NE(logged.find("The sender of a notification is damaged, so we skip sending the notification.\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Notification is refering to a damaged sender. Skipping release...\n"), std::string::npos) << logged;
    EXPECT_EQ(damaged->getRetainCount(), 2) << "the notification's reference stays";
    EXPECT_EQ(info->getRetainCount(), 2);
    // Two releases each: the test's own reference and the one the notification kept when it
    // skipped releasing.
    for (QFObject* kept : { static_cast<QFObject*>(damaged), static_cast<QFObject*>(info) }) {
        kept->release();
        kept->release();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, QFNotificationDamagedSenderTest,
    testing::Values(DamagedSenderCase { "now", false }, DamagedSenderCase { "queued", true }),
    [](const testing::TestParamInfo<DamagedSenderCase>& info) { return std::string(info.param.path); });

TEST_F(QFNotificationCenterTest, ASenderDamagedByAnObserverStopsTheDeliveryBeforeTheOlderObservers)
{
    Listener* damaged = QFNew<Listener>();
    center->addObserver(listener("older"), QFSTR("ANotification"), nullptr);
    // Registrations of another name sit around breaking, so the walk passes entries that do not
    // match.
    center->addObserver(listener("other name"), QFSTR("BNotification"), nullptr);
    Listener* breaking = listener("breaking");
    // breaking damages the sender during its own call; delivery stops before the next observer, so
    // older is never called.
    breaking->onNotification = [&](Listener*, QFNotification*) { damaged->damage(); };
    center->addObserver(breaking, QFSTR("ANotification"), nullptr);
    center->addObserver(listener("unrelated"), QFSTR("BNotification"), nullptr);

    const std::string logged = capturedLog([&] { center->postNotificationWithStyle(QFSTR("ANotification"), damaged, nullptr, QFPostNow); });
    damaged->repair();
    EXPECT_EQ(log, (std::vector<std::string> { "breaking:ANotification" }));
    EXPECT_NE(logged.find("The sender of a notification is damaged, so we skip sending the notification.\n"), std::string::npos) << logged;
    EXPECT_EQ(damaged->getRetainCount(), 2) << "the notification, let go while its sender looked damaged, keeps its reference";
    damaged->release();
    damaged->release();
}

TEST_F(QFNotificationCenterTest, AReleasedObserverLosesEveryRegistrationAtTheNextDeliveryAndTheOthersAreStillCalled)
{
    center->addObserver(listener("oldest"), QFSTR("ANotification"), nullptr);
    Listener* gone = listener("gone");
    center->addObserver(gone, QFSTR("ANotification"), nullptr);
    center->addObserver(gone, QFSTR("BNotification"), nullptr);
    center->addObserver(listener("newest"), QFSTR("ANotification"), nullptr);

    // gone looks released during the post: the centre drops all of its registrations, B included,
    // still calls the others, and logs no "skip" line as it would for a damaged sender.
    gone->damage();
    std::string logged = capturedLog([&] { center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow); });
    gone->repair();
    EXPECT_EQ(logged.find("skip"), std::string::npos) << logged;

    // The B post reaches nobody, which shows gone's B registration went too.
    center->postNotificationWithStyle(QFSTR("BNotification"), sender(), nullptr, QFPostNow);
    center->postNotificationWithStyle(QFSTR("ANotification"), sender(), nullptr, QFPostNow);
    EXPECT_EQ(log, (std::vector<std::string> { "newest:ANotification", "oldest:ANotification", "newest:ANotification",
                       "oldest:ANotification" }));
}

// Chooses how the queue lets go of the only reference to the sender: through a coalescing post
// that replaces it, or through the firing that delivered it.
struct LastReleaseCase {
    const char* path;
    bool coalesced; // let go by a coalescing post, else by the firing that delivered it
};

class QFNotificationLastReleaseTest : public QFNotificationCenterTest, public testing::WithParamInterface<LastReleaseCase> { };

TEST_P(QFNotificationLastReleaseTest, TheLastReleaseOfAQueuedNotificationRunsWithoutHoldingTheQueue)
{
    center->addObserver(listener("o"), QFSTR("ANotification"), nullptr);
    // Its onRelease starts a thread that asks the centre for its queue length and waits up to two
    // seconds for it; if the queue were still held during the release, that thread could not
    // finish and queueWasFree would stay false.
    Listener* departing = QFNew<Listener>();
    // Another thread that posts here (the distributed centre) must get the queue meanwhile.
    std::thread other;
    bool queueWasFree = false;
    departing->onRelease = [&] {
        // Shared, so the promise outlives this lambda even if the wait times out and the thread
        // finishes later.
        auto reached = std::make_shared<std::promise<void>>();
        other = std::thread([this, reached] {
            center->getQueuedNotificationCount();
            reached->set_value();
        });
        queueWasFree = reached->get_future().wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    };
    center->postNotificationWhenIdle(QFSTR("ANotification"), departing);
    departing->release(); // the queued notification holds the last reference

    // A coalescing post of the same name from another sender replaces the queued one; firing
    // instead delivers it and then drops it. Either path must release departing.
    if (GetParam().coalesced)
        center->postNotification(QFSTR("ANotification"), sender(), nullptr, QFPostWhenIdle, QFNotificationCoalesceByName);
    else
        center->fireQueuedNotifications();
    ASSERT_TRUE(other.joinable()) << "the sender was released";
    other.join();
    EXPECT_TRUE(queueWasFree);
}

INSTANTIATE_TEST_SUITE_P(Paths, QFNotificationLastReleaseTest,
    testing::Values(LastReleaseCase { "fired", false }, LastReleaseCase { "coalesced", true }),
    [](const testing::TestParamInfo<LastReleaseCase>& info) { return std::string(info.param.path); });

TEST_F(QFNotificationCenterTest, ANullObserverOrNameRaisesAnAssertion)
{
    // A null observer or name when adding, and a null observer when removing, raise instead of
    // logging.
    EXPECT_EQ(raisedExceptionName([&] { center->addObserver(nullptr, QFSTR("ANotification"), nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { center->addObserver(listener("o"), nullptr, nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { center->removeObserver(nullptr, nullptr, nullptr); }), "QFAssertionException");
}

TEST_F(QFNotificationCenterTest, TheDefaultCenterIsTheCurrentThreadsOwnAndStaysTheSame)
{
    QFNotificationCenter* first = QFNotificationCenter::getDefaultCenter();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QFNotificationCenter::getDefaultCenter(), first);
    QFNotificationCenter* other = nullptr;
    // A new thread gets a different default centre: each thread has its own.
    std::thread([&] { other = QFNotificationCenter::getDefaultCenter(); }).join();
    EXPECT_NE(other, first);
}

TEST(QFNotificationTest, TheDescriptionNamesAMissingSenderAndUserInfo)
{
    QFNotification* notification = QFNotification::createWithNameSenderAndUserInfo(QFSTR("ChangeNotification"), nullptr, nullptr);
    EXPECT_EQ(std::string(notification->getObjectDescription()->getCString()),
        "ChangeNotification from anyone with no special information");
    char address[32];
    // Formatted from the full pointer value as 0x followed by lowercase hex, so a description
    // built from only the low 32 bits would not match on a 64-bit build.
    std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(notification)));
    EXPECT_EQ(std::string(notification->getDescription()->getCString()), std::string(address) + " ChangeNotification")
        << "the whole address, not its low half";
}

TEST(QFNotificationTest, TheNameAndSenderSettersHandThePreviousValueToThePoolAndTheUserInfoSetterKeepsOneReference)
{
    // Everything made with QFNew here is released by hand at the end; the pool scope below only
    // catches what the setters autorelease.
    QFNotification* notification = QFNew<QFNotification>();
    QFObject* first = QFNew<QFObject>();
    QFObject* second = QFNew<QFObject>();
    QFDictionary* info = QFNew<QFDictionary>();
    notification->setSender(first);
    notification->setUserInfo(info);
    {
        QFAutoreleasePoolScope pool;
        // The old sender goes to the pool instead of being released at once, so first stays at 2
        // until the scope ends and then drops to 1.
        notification->setSender(second);
        EXPECT_EQ(first->getRetainCount(), 2) << "a caller still reading the old sender keeps it until the pool drains";
        notification->setUserInfo(info);
        EXPECT_EQ(info->getRetainCount(), 2) << "the same user info again changes nothing";
    }
    EXPECT_EQ(first->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 2);

    // Clearing the user info releases it at once, not through a pool.
    notification->setUserInfo(nullptr);
    EXPECT_EQ(info->getRetainCount(), 1) << "another user info lets the previous one go at once";
    // Releasing the notification lets go of its sender, so second drops back to 1.
    notification->release();
    EXPECT_EQ(second->getRetainCount(), 1);
    first->release();
    second->release();
    info->release();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
