/*
 * Tests QFRunLoopObserver against the run loop's observer lists, driven by hand through
 * QFRunLoopNotifyObservers. SetUp installs QFRunLoopAddObserver and QFRunLoopRemoveObserver as
 * hooks, so addToRunLoop registers with that run loop, and TearDown removes and releases each
 * observer the fixture still holds before clearing the hooks. Each observer's callback,
 * recordFiring, looks up the observer's name, appends "name:activity" to fired and then runs any
 * onFire action for that name. That action lets a test add or remove observers while a firing is
 * under way. Delegates record into the same list, so fired also shows whether the delegate or the
 * callback ran first.
 */
#include "QFFoundation/Notifications/QFRunLoopObserver.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFRunLoopObserverHooks.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// What fired, in order, as "name:activity".
std::vector<std::string> fired;
// Filled by makeObserver; recordFiring and the test delegate read names from here.
std::map<QFRunLoopObserver*, std::string> observerNames;
// Run by the callback of the named observer after it recorded its firing.
std::map<std::string, std::function<void()>> onFire;

// Callback of every fixture observer. The action is looked up only after recording, so an action
// sees its own observer's entry already in fired.
void recordFiring(QFRunLoopObserver* observer, int32_t activity)
{
    const std::string name = observerNames[observer];
    fired.push_back(name + ":" + std::to_string(activity));
    auto action = onFire.find(name);
    if (action != onFire.end())
        action->second();
}

// Delegate that records "delegate of name:activity", so tests can see it is told before the
// callback runs.
class QFRunLoopObserverTestDelegate : public QFCountedObject, public QFRunLoopObserverDelegate {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFRunLoopObserverTestDelegate", "QFObject",
                                                 &QFMakeBare<QFRunLoopObserverTestDelegate> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void runLoopObserverDidFire(QFRunLoopObserver* observer, int32_t activity) override
    {
        fired.push_back("delegate of " + observerNames[observer] + ":" + std::to_string(activity));
    }
};

// Implements the interface without overriding it: the base answer applies.
class QFRunLoopObserverSilentDelegate : public QFCountedObject, public QFRunLoopObserverDelegate {
};

// Not a framework object, so the observer has nothing to retain.
class QFRunLoopObserverForeignDelegate : public QFRunLoopObserverDelegate {
};

class QFRunLoopObserverTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Globals are shared by every test, so each one starts from empty lists.
        fired.clear();
        observerNames.clear();
        onFire.clear();
        // Sends addToRunLoop and removeFromRunLoop to the run loop's own list, which
        // QFRunLoopNotifyObservers walks.
        QFRunLoopObserverSetHooks(&QFRunLoopAddObserver, &QFRunLoopRemoveObserver);
    }
    void TearDown() override
    {
        // Registered observers are removed first, so the run loop drops its reference, and then
        // the fixture's reference goes; observers given to letGo are no longer in made.
        for (QFRunLoopObserver* observer : made) {
            if (observer->isRegistered())
                observer->removeFromRunLoop();
            observer->release();
        }
        // Cleared only after the removals above, which go through these hooks.
        QFRunLoopObserverSetHooks(nullptr, nullptr);
        onFire.clear();
    }

    /** Kept by the fixture and released after the test. */
    QFRunLoopObserver* makeObserver(const std::string& name, int32_t activity)
    {
        auto* observer = QFNew<QFRunLoopObserver>();
        observer->setActivities(activity);
        observer->setCallback(&recordFiring);
        // The name is the key that recordFiring, onFire and the test delegate use.
        observerNames[observer] = name;
        made.push_back(observer);
        return observer;
    }
    /** Drops the fixture's reference early, so only the run loop keeps the observer. */
    void letGo(QFRunLoopObserver* observer)
    {
        // Precondition: the observer came from makeObserver and is still in made.
        made.erase(std::find(made.begin(), made.end(), observer));
        observer->release();
    }

    std::vector<QFRunLoopObserver*> made;
};

using Names = std::vector<std::string>;

TEST_F(QFRunLoopObserverTest, ObserversFireForTheirOwnActivityOnlyNewestRegistrationFirst)
{
    // a, b and c share activity 4 and other uses 5; nothing observes 0, so notifying it records
    // nothing.
    makeObserver("a", 4)->addToRunLoop();
    makeObserver("other", 5)->addToRunLoop();
    makeObserver("b", 4)->addToRunLoop();
    makeObserver("c", 4)->addToRunLoop();

    // Newest registration first: c, then b, then a; other is not called for 4.
    QFRunLoopNotifyObservers(4);
    EXPECT_EQ(fired, (Names { "c:4", "b:4", "a:4" }));

    fired.clear();
    QFRunLoopNotifyObservers(5);
    QFRunLoopNotifyObservers(0);
    EXPECT_EQ(fired, (Names { "other:5" }));
}

TEST_F(QFRunLoopObserverTest, TheTenActivitiesOfOnePassReachTheirObserversInPassOrder)
{
    // Registration order is shuffled with a fixed seed, so the firing order can only come from
    // notifying activities 0 to 9 in turn.
    std::vector<int32_t> activities { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    std::mt19937 random(172);
    std::shuffle(activities.begin(), activities.end(), random);
    for (int32_t activity : activities)
        makeObserver("observer" + std::to_string(activity), activity)->addToRunLoop();

    for (int32_t activity = 0; activity < kQFRunLoopActivityCount; activity++)
        QFRunLoopNotifyObservers(activity);

    Names expected;
    for (int32_t activity = 0; activity < kQFRunLoopActivityCount; activity++)
        expected.push_back("observer" + std::to_string(activity) + ":" + std::to_string(activity));
    EXPECT_EQ(fired, expected);
}

TEST_F(QFRunLoopObserverTest, TheRunLoopRetainsARegisteredObserverAndRemovingReleasesIt)
{
    QFRunLoopObserver* observer = makeObserver("a", 2);
    EXPECT_EQ(observer->getRetainCount(), 1);

    // Registering adds one reference, 1 to 2, and removal takes it back.
    EXPECT_TRUE(observer->addToRunLoop());
    EXPECT_TRUE(observer->isRegistered());
    EXPECT_EQ(observer->getRetainCount(), 2);

    observer->removeFromRunLoop();
    EXPECT_FALSE(observer->isRegistered());
    EXPECT_EQ(observer->getRetainCount(), 1);
    QFRunLoopNotifyObservers(2);
    EXPECT_TRUE(fired.empty());
}

TEST_F(QFRunLoopObserverTest, AnObserverOnlyTheRunLoopKeepsLivesUntilRemovedThenFreesItsDelegate)
{
    QFRunLoopObserver* observer = makeObserver("a", 6);
    auto* delegate = QFNew<QFRunLoopObserverTestDelegate>();
    observer->setDelegate(delegate);
    delegate->release();
    observer->addToRunLoop();
    // After letGo only the run loop keeps the observer, and the observer keeps the delegate;
    // liveCount 1 is that delegate.
    letGo(observer);

    QFRunLoopNotifyObservers(6);
    EXPECT_EQ(fired, (Names { "delegate of a:6", "a:6" }));
    EXPECT_EQ(QFCountedObject::liveCount, 1);

    // Removal drops the observer's last reference, which frees it and its delegate, so liveCount
    // reaches 0.
    observer->removeFromRunLoop();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRunLoopObserverTest, AnObserverThatRemovesItselfWhileFiringFinishesItsTurnAndTheOthersStillFire)
{
    makeObserver("a", 4)->addToRunLoop();
    QFRunLoopObserver* leaving = makeObserver("leaving", 4);
    leaving->addToRunLoop();
    makeObserver("c", 4)->addToRunLoop();
    // Only the run loop holds it, so removing would free it in the middle of its own firing.
    letGo(leaving);
    onFire["leaving"] = [leaving] {
        // Removed during its own call: isRegistered reads 0 at once, yet the object stays usable
        // until its turn ends, and a still fires after it.
        leaving->removeFromRunLoop();
        fired.push_back("leaving still there: " + std::to_string(leaving->isRegistered()));
    };

    QFRunLoopNotifyObservers(4);
    EXPECT_EQ(fired, (Names { "c:4", "leaving:4", "leaving still there: 0", "a:4" }));

    fired.clear();
    QFRunLoopNotifyObservers(4);
    EXPECT_EQ(fired, (Names { "c:4", "a:4" }));
}

TEST_F(QFRunLoopObserverTest, AnObserverRemovedByAnotherBeforeItsTurnIsSkipped)
{
    QFRunLoopObserver* first = makeObserver("first", 3);
    first->addToRunLoop();
    makeObserver("second", 3)->addToRunLoop();
    letGo(first);
    // second is newer and fires first; it removes first before first's turn, so first is skipped
    // and, with only the run loop holding it, freed.
    onFire["second"] = [first] { first->removeFromRunLoop(); };

    QFRunLoopNotifyObservers(3);
    EXPECT_EQ(fired, (Names { "second:3" }));
}

TEST_F(QFRunLoopObserverTest, AnObserverAddedWhileFiringWaitsForTheNextFiring)
{
    makeObserver("adder", 1)->addToRunLoop();
    QFRunLoopObserver* late = makeObserver("late", 1);
    // late is added during the firing and is not called until the next notify, where, as the
    // newest registration, it comes before adder.
    onFire["adder"] = [late] { late->addToRunLoop(); };

    QFRunLoopNotifyObservers(1);
    EXPECT_EQ(fired, (Names { "adder:1" }));

    fired.clear();
    onFire.clear();
    QFRunLoopNotifyObservers(1);
    EXPECT_EQ(fired, (Names { "late:1", "adder:1" }));
}

TEST_F(QFRunLoopObserverTest, WithoutHooksAddingLeavesTheObserverUnregisteredAndIsNoError)
{
    // Clears the hooks SetUp installed: adding returns false, retains nothing and neither logs nor
    // throws.
    QFRunLoopObserverSetHooks(nullptr, nullptr);
    QFRunLoopObserver* observer = makeObserver("a", 0);

    bool added = true;
    std::string log = capturedLog([&] {
        EXPECT_EQ(raisedExceptionName([&] { added = observer->addToRunLoop(); }), "");
        EXPECT_EQ(raisedExceptionName([&] { observer->removeFromRunLoop(); }), "");
    });
    EXPECT_FALSE(added);
    EXPECT_FALSE(observer->isRegistered());
    EXPECT_EQ(observer->getRetainCount(), 1);
    EXPECT_EQ(log, "");

    QFRunLoopNotifyObservers(0);
    EXPECT_TRUE(fired.empty());
}

TEST_F(QFRunLoopObserverTest, TheInstalledHooksAreCalledWithTheObserver)
{
    static std::vector<std::string> calls;
    calls.clear();
    // Custom hooks receive the observer itself; isRegistered still follows add and remove even
    // though these hooks store nothing.
    QFRunLoopObserverSetHooks([](QFRunLoopObserver* o) { calls.push_back("add " + observerNames[o]); },
                              [](QFRunLoopObserver* o) { calls.push_back("remove " + observerNames[o]); });
    QFRunLoopObserver* observer = makeObserver("a", 7);

    EXPECT_TRUE(observer->addToRunLoop());
    EXPECT_TRUE(observer->isRegistered());
    observer->removeFromRunLoop();
    EXPECT_FALSE(observer->isRegistered());
    EXPECT_EQ(calls, (Names { "add a", "remove a" }));
}

TEST_F(QFRunLoopObserverTest, AddingARegisteredObserverAgainKeepsOneRegistration)
{
    QFRunLoopObserver* observer = makeObserver("a", 8);
    EXPECT_TRUE(observer->addToRunLoop());
    // The second add also returns true but makes no second registration or reference: the count
    // stays 2 and activity 8 fires once.
    EXPECT_TRUE(observer->addToRunLoop());
    EXPECT_EQ(observer->getRetainCount(), 2);

    QFRunLoopNotifyObservers(8);
    EXPECT_EQ(fired, (Names { "a:8" }));

    observer->removeFromRunLoop();
    EXPECT_EQ(observer->getRetainCount(), 1);
    fired.clear();
    QFRunLoopNotifyObservers(8);
    EXPECT_TRUE(fired.empty());
}

TEST_F(QFRunLoopObserverTest, RemovingAnObserverThatWasNeverAddedChangesNothing)
{
    makeObserver("registered", 9)->addToRunLoop();
    QFRunLoopObserver* stranger = makeObserver("stranger", 9);

    // Removing an observer that was never added neither throws nor releases it.
    EXPECT_EQ(raisedExceptionName([&] { stranger->removeFromRunLoop(); }), "");
    EXPECT_EQ(stranger->getRetainCount(), 1);
    QFRunLoopNotifyObservers(9);
    EXPECT_EQ(fired, (Names { "registered:9" }));
}

TEST_F(QFRunLoopObserverTest, ChangingTheActivityOfARegisteredObserverFailsItsAssertionAndKeepsIt)
{
    QFRunLoopObserver* observer = makeObserver("a", 4);
    observer->addToRunLoop();

    // The assertion reason contains the failed condition's text; the activity stays 4 until the
    // observer is removed, and then it can change.
    const std::string reason = raisedExceptionReason([&] { observer->setActivities(5); });
    EXPECT_NE(reason.find("!isRegistered()"), std::string::npos) << reason;
    EXPECT_EQ(observer->getActivities(), 4);

    observer->removeFromRunLoop();
    observer->setActivities(5);
    EXPECT_EQ(observer->getActivities(), 5);
}

TEST_F(QFRunLoopObserverTest, AnActivityOutsideZeroToNineFailsItsAssertionAndChangesNothing)
{
    QFRunLoopObserver* observer = makeObserver("a", 3);
    // Values below and above the valid range 0 to 9, checked for both setActivities and
    // QFRunLoopNotifyObservers.
    for (int32_t activity : { -1, 10, 1000 }) {
        SCOPED_TRACE(activity);
        EXPECT_EQ(raisedExceptionName([&] { observer->setActivities(activity); }), "QFAssertionException");
        EXPECT_EQ(observer->getActivities(), 3);
        EXPECT_EQ(raisedExceptionName([&] { QFRunLoopNotifyObservers(activity); }), "QFAssertionException");
    }
    EXPECT_TRUE(fired.empty());
}

TEST_F(QFRunLoopObserverTest, FireTellsTheDelegateBeforeCallingTheCallback)
{
    QFRunLoopObserver* observer = makeObserver("a", 0);
    auto* delegate = QFNew<QFRunLoopObserverTestDelegate>();
    observer->setDelegate(delegate);
    delegate->release();

    // Delegate first, then callback; a null callback leaves only the delegate; with neither set,
    // fire records nothing.
    observer->fire(2);
    EXPECT_EQ(fired, (Names { "delegate of a:2", "a:2" }));

    fired.clear();
    observer->setCallback(nullptr);
    observer->fire(3);
    EXPECT_EQ(fired, (Names { "delegate of a:3" }));

    fired.clear();
    observer->setDelegate(nullptr);
    observer->fire(3);
    EXPECT_TRUE(fired.empty());
}

TEST_F(QFRunLoopObserverTest, ADelegateThatKeepsTheBaseOperationIsToldNothingAndTheCallbackStillRuns)
{
    QFRunLoopObserver* observer = makeObserver("a", 0);
    auto* delegate = QFNew<QFRunLoopObserverSilentDelegate>();
    observer->setDelegate(delegate);
    delegate->release();

    // The inherited runLoopObserverDidFire adds nothing to fired, and the callback still runs.
    observer->fire(1);
    EXPECT_EQ(fired, (Names { "a:1" }));
}

TEST_F(QFRunLoopObserverTest, SettingTheSameDelegateAgainKeepsItRetainedOnceAndNullDropsIt)
{
    QFRunLoopObserver* observer = makeObserver("a", 0);
    auto* delegate = QFNew<QFRunLoopObserverTestDelegate>();

    observer->setDelegate(delegate);
    // The observer retains its delegate, 1 to 2, and setting the same one again does not retain it
    // a second time.
    EXPECT_EQ(delegate->getRetainCount(), 2);
    observer->setDelegate(delegate);
    EXPECT_EQ(delegate->getRetainCount(), 2);

    delegate->release();
    // After the test's release the observer holds the only reference, so clearing the delegate
    // frees it.
    EXPECT_EQ(QFCountedObject::liveCount, 1);
    observer->setDelegate(nullptr);
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRunLoopObserverTest, ANewDelegateReplacesAndReleasesTheOldOne)
{
    QFRunLoopObserver* observer = makeObserver("a", 0);
    auto* first = QFNew<QFRunLoopObserverTestDelegate>();
    auto* second = QFNew<QFRunLoopObserverSilentDelegate>();
    observer->setDelegate(first);
    first->release();
    // Replacing the delegate frees the first one, so only the silent second is live, and it adds
    // nothing to fired.
    observer->setDelegate(second);
    second->release();

    EXPECT_EQ(QFCountedObject::liveCount, 1);
    observer->fire(0);
    EXPECT_EQ(fired, (Names { "a:0" }));
}

TEST_F(QFRunLoopObserverTest, ADelegateThatIsNoFrameworkObjectFailsItsAssertionAndKeepsTheOldDelegate)
{
    QFRunLoopObserver* observer = makeObserver("a", 0);
    auto* delegate = QFNew<QFRunLoopObserverTestDelegate>();
    observer->setDelegate(delegate);
    delegate->release();
    // Lives on the stack and is no framework object, so setDelegate asserts and the earlier
    // delegate stays in place.
    QFRunLoopObserverForeignDelegate foreign;

    EXPECT_EQ(raisedExceptionName([&] { observer->setDelegate(&foreign); }), "QFAssertionException");
    observer->fire(0);
    EXPECT_EQ(fired, (Names { "delegate of a:0", "a:0" }));
}

TEST_F(QFRunLoopObserverTest, ADelegateDroppedWhileBeingToldLivesUntilItsCallReturns)
{
    class DroppingDelegate : public QFCountedObject, public QFRunLoopObserverDelegate {
    public:
        void runLoopObserverDidFire(QFRunLoopObserver* observer, int32_t) override
        {
            // Dropping itself from inside its own call: liveCount still reads 1 afterwards, so the
            // observer keeps it alive until the call returns, and the callback still runs after
            // it.
            observer->setDelegate(nullptr);
            fired.push_back("still alive: " + std::to_string(liveCount));
        }
    };
    QFRunLoopObserver* observer = makeObserver("a", 0);
    auto* delegate = QFNew<DroppingDelegate>();
    observer->setDelegate(delegate);
    delegate->release();

    observer->fire(0);
    EXPECT_EQ(fired, (Names { "still alive: 1", "a:0" }));
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFRunLoopObserverTest, TheUserInfoIsMadeOnceAndReleasedWithTheObserver)
{
    auto* observer = QFNew<QFRunLoopObserver>();
    // Made on first access, empty, and the same dictionary on later calls.
    QFDictionary* info = observer->getUserInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getKeys()->getCount(), 0);
    EXPECT_EQ(observer->getUserInfo(), info);

    auto* control = QFNew<QFRunLoopObserverSilentDelegate>();
    // The dictionary retains control; releasing the observer frees the dictionary, which frees
    // control, so liveCount drops from 1 to 0.
    info->setObjectForKey(control, QFSTR("control"));
    control->release();
    EXPECT_EQ(QFCountedObject::liveCount, 1);

    observer->release();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
