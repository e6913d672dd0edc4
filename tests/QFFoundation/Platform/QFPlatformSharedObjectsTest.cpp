/*
 * Tests the named objects that processes share: names turned into escaped per-user system names,
 * shared memory, events, mutexes that report an ended owner, and liveness locks that tell whether
 * a holder is alive. The fixture hands out names carrying this process's id and deletes them all
 * in TearDown. Tests that span processes start a QFTestPeer running one of the roles defined here.
 * The peer takes the name from its arguments and reports its progress as lines, which the test
 * reads before it acts.
 */
#include "Platform/IPC/QFPlatformLiveness.h"
#include "Platform/IPC/QFPlatformSharedMemory.h"
#include "Platform/IPC/QFPlatformSharedName.h"
#include "Platform/IPC/QFPlatformSharedSync.h"

#include "QFTestPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names of this test process alone (ctest runs tests side by side), removed afterwards.
class QFPlatformSharedObjectsTest : public testing::Test {
protected:
    QFPlatformSharedName name(const std::string& what)
    {
        // The pid keeps test processes running side by side from meeting on one object. Each name
        // is recorded so that TearDown can delete it even when the test failed.
        QFPlatformSharedName shared("test-" + what + "-" + std::to_string(::getpid()));
        _names.push_back(shared);
        return shared;
    }

    void TearDown() override
    {
        for (const QFPlatformSharedName& shared : _names)
            QFPlatformDeleteSharedObject(shared);
    }

    // The object as the system shows it.
    static bool statOf(const QFPlatformSharedName& shared, struct stat* status)
    {
        // Opened read-only directly through shm_open, so the mode and owner checked are the ones
        // the system reports.
        int descriptor = ::shm_open(shared.getSystemName(), O_RDONLY, 0);
        if (descriptor == -1)
            return false;
        bool found = ::fstat(descriptor, status) == 0;
        ::close(descriptor);
        return found;
    }

private:
    std::vector<QFPlatformSharedName> _names;
};

// Peers for the tests across processes.

QFTestPeerRole gHoldLiveness("hold-liveness", [](const std::vector<std::string>& arguments) {
    // "held" is sent only after acquire succeeds, so the test never checks while the lock is still
    // free.
    QFPlatformLivenessLock lock;
    if (!lock.acquire(QFPlatformSharedName(arguments.at(0))))
        return 1;
    QFTestPeerSay("held");
    ::pause(); // until the test ends the process
    return 0;
});

QFTestPeerRole gLockAndEnd("lock-and-end", [](const std::vector<std::string>& arguments) {
    QFPlatformNamedMutex mutex;
    // "locked" is sent only when the lock succeeds within 1000. The exit that follows leaves the
    // mutex held, for the test to find abandoned.
    if (!mutex.open(QFPlatformSharedName(arguments.at(0))) || !QFPlatformWaitAcquired(mutex->lock(1000)))
        return 1;
    QFTestPeerSay("locked");
    // Ends holding it, without unmapping it: a thread's list of robust mutexes it holds must
    // never lead into memory that is gone.
    std::_Exit(0);
});

QFTestPeerRole gWaitForEvent("wait-for-event", [](const std::vector<std::string>& arguments) {
    QFPlatformNamedEvent event;
    if (!event.open(QFPlatformSharedName(arguments.at(0))))
        return 1;
    // "waiting" is sent after the event is open, so a set the test makes after reading that line
    // has a waiter to reach. The result line tells a wake apart from the 10000 timeout.
    QFTestPeerSay("waiting");
    QFTestPeerSay(event->wait(10000) == QFPlatformWaitResult::signalled ? "set" : "timed out");
    return 0;
});

TEST_F(QFPlatformSharedObjectsTest, NamesEscapeEveryByteThatIsNotPlainSoAnyNameIsValidAndNoTwoMeet)
{
    // Every system name starts with the user id, and bytes outside the plain set become % and two
    // hex digits. Escaping "%" itself keeps names apart: "a/" gives "a%2F", while "a%2F" gives
    // "a%252F".
    const std::string prefix = "/fennic-" + std::to_string(::geteuid()) + "-";
    struct Case {
        std::string name;
        std::string systemName;
    } cases[] = {
        { "MFport-1.a_b", "MFport-1.a_b" },
        { "a/b c", "a%2Fb%20c" },
        { std::string("\x01\0\0\0_MAPP", 9), "%01%00%00%00_MAPP" },
        { "100%", "100%25" },
        { "a%2F", "a%252F" },
        { "\xC3\xA9", "%C3%A9" },
    };
    for (const Case& c : cases) {
        QFPlatformSharedName shared(c.name);
        ASSERT_TRUE(shared.isValid()) << c.systemName;
        EXPECT_EQ(shared.getSystemName(), prefix + c.systemName);
    }
    errno = 0;
    // Each "/" grows to three characters, so 200 of them make 600 after the prefix, and the name
    // is refused with ENAMETOOLONG.
    QFPlatformSharedName tooLong(std::string(200, '/'));
    EXPECT_FALSE(tooLong.isValid());
    EXPECT_EQ(errno, ENAMETOOLONG);
    QFPlatformSharedMemory memory;
    EXPECT_FALSE(memory.create(tooLong, 16)) << "an invalid name makes nothing";
}

TEST_F(QFPlatformSharedObjectsTest, MemoryIsMadeZeroedAndPrivateAndSharedByEveryoneWhoOpensIt)
{
    QFPlatformSharedName shared = name("memory");
    QFPlatformSharedMemory made, opened;
    ASSERT_TRUE(made.create(shared, 100));
    ASSERT_EQ(made.getSize(), 100u);
    auto* bytes = static_cast<unsigned char*>(made.getAddress());
    // A new object reads as all zeros. Below, its mode must be 0600, with this user as its owner.
    EXPECT_EQ(std::count(bytes, bytes + 100, 0), 100);

    struct stat status;
    ASSERT_TRUE(statOf(shared, &status));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());

    ASSERT_TRUE(opened.open(shared, 100));
    EXPECT_EQ(opened.getSize(), 100u);
    std::memcpy(bytes, "shared", 6);
    EXPECT_EQ(std::memcmp(opened.getAddress(), "shared", 6), 0);

    errno = 0;
    QFPlatformSharedMemory tooSmall;
    // The size given to open is a minimum. Asking for 101 bytes of a 100-byte object fails with
    // EMSGSIZE and leaves the object closed, while opening below with 1 reports the real size, 50.
    EXPECT_FALSE(tooSmall.open(shared, 101));
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_FALSE(tooSmall.isOpen());

    // A new maker replaces what is there; who had the old one open keeps it.
    QFPlatformSharedMemory remade;
    // Creating again makes a new, zeroed 50-byte object under the name, and the older mapping
    // still reads "shared".
    ASSERT_TRUE(remade.create(shared, 50));
    EXPECT_EQ(std::memcmp(opened.getAddress(), "shared", 6), 0);
    QFPlatformSharedMemory reopened;
    ASSERT_TRUE(reopened.open(shared, 1));
    EXPECT_EQ(reopened.getSize(), 50u);
    EXPECT_EQ(static_cast<unsigned char*>(reopened.getAddress())[0], 0);
}

TEST_F(QFPlatformSharedObjectsTest, OpeningRefusesMissingObjectsAndObjectsOthersCouldReachOrPlant)
{
    QFPlatformSharedName shared = name("guarded");
    QFPlatformSharedMemory memory;
    errno = 0;
    EXPECT_FALSE(memory.open(shared, 1));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(QFPlatformSharedObjectExists(shared));

    ASSERT_TRUE(memory.create(shared, 8));
    EXPECT_TRUE(QFPlatformSharedObjectExists(shared));
    // A second descriptor changes the object's mode and, when running as root, its owner, without
    // going through the wrapper.
    int descriptor = ::shm_open(shared.getSystemName(), O_RDWR, 0);
    ASSERT_NE(descriptor, -1);
    ASSERT_EQ(::fchmod(descriptor, 0644), 0);
    QFPlatformSharedMemory other;
    errno = 0;
    EXPECT_FALSE(other.open(shared, 1)) << "readable by others";
    EXPECT_EQ(errno, EACCES);
    ASSERT_EQ(::fchmod(descriptor, 0600), 0);
    // Changing the owner needs root, so this case runs only then. An object owned by another user
    // is refused on open and reported as missing by QFPlatformSharedObjectExists.
    if (::geteuid() == 0) {
        ASSERT_EQ(::fchown(descriptor, 65534, 65534), 0);
        errno = 0;
        EXPECT_FALSE(other.open(shared, 1)) << "another user's object";
        EXPECT_EQ(errno, EACCES);
        EXPECT_FALSE(QFPlatformSharedObjectExists(shared));
    }
    ::close(descriptor);
}

TEST_F(QFPlatformSharedObjectsTest, AnEventLetsOneWaitThroughPerSetAndTimesOutOnTheMonotonicClock)
{
    QFPlatformSharedName shared = name("event");
    QFPlatformNamedEvent event, other;
    ASSERT_TRUE(event.create(shared));
    ASSERT_TRUE(other.open(shared));

    auto start = Clock::now();
    EXPECT_EQ(other->wait(150), QFPlatformWaitResult::timedOut);
    EXPECT_GE(secondsSince(start), 0.15);
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_EQ(other->wait(0), QFPlatformWaitResult::timedOut);

    event->set();
    event->set();
    // Two sets with no waiter do not add up: one wait passes, and the next one times out at once.
    EXPECT_EQ(other->wait(0), QFPlatformWaitResult::signalled) << "a set with no waiter stays";
    EXPECT_EQ(other->wait(0), QFPlatformWaitResult::timedOut) << "and lets one wait through";

    event->set();
    // reset clears a pending set, so the zero-length wait times out.
    event->reset();
    EXPECT_EQ(other->wait(0), QFPlatformWaitResult::timedOut);

    std::atomic<bool> woken { false };
    std::thread waiter([&] { woken = other->wait(10000) == QFPlatformWaitResult::signalled; });
    // The short sleep gives the thread time to start waiting, so the set wakes a waiter rather
    // than being left pending. The thread must finish well inside its 10000 timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    start = Clock::now();
    event->set();
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(secondsSince(start), 2.0);
}

TEST_F(QFPlatformSharedObjectsTest, AnEventSetInOneProcessWakesAWaiterInAnother)
{
    QFPlatformSharedName shared = name("event-across");
    QFPlatformNamedEvent event;
    ASSERT_TRUE(event.create(shared));
    // The peer has another pid, so it is handed the full name that name() built here instead of
    // making its own.
    QFTestPeer peer("wait-for-event", { std::string("test-event-across-") + std::to_string(::getpid()) });
    ASSERT_EQ(peer.readLine(20), "waiting");
    event->set();
    EXPECT_EQ(peer.readLine(20), "set");
    EXPECT_EQ(peer.wait(20), 0);
}

TEST_F(QFPlatformSharedObjectsTest, AMutexIsOneThreadsAtATimeAndNotRecursive)
{
    QFPlatformSharedName shared = name("mutex");
    QFPlatformNamedMutex mutex, other;
    ASSERT_TRUE(mutex.create(shared));
    ASSERT_TRUE(other.open(shared));
    ASSERT_EQ(mutex->lock(0), QFPlatformWaitResult::signalled);
    // A second lock by the thread that already holds the mutex fails instead of counting up.
    EXPECT_EQ(mutex->lock(0), QFPlatformWaitResult::failed) << "the owner locking again";

    QFPlatformWaitResult result = QFPlatformWaitResult::failed;
    double waited = 0;
    std::thread locker([&] {
        auto start = Clock::now();
        // The other handle, on another thread, must wait the full 100 and then time out, because
        // the first thread still holds the mutex.
        result = other->lock(100);
        waited = secondsSince(start);
    });
    locker.join();
    EXPECT_EQ(result, QFPlatformWaitResult::timedOut);
    EXPECT_GE(waited, 0.1);

    std::thread unlocker([&] { EXPECT_FALSE(other->unlock()) << "only the owner unlocks"; });
    unlocker.join();
    EXPECT_TRUE(mutex->unlock());
    std::thread taker([&] {
        result = other->lock(1000);
        other->unlock();
    });
    taker.join();
    EXPECT_EQ(result, QFPlatformWaitResult::signalled);
}

TEST_F(QFPlatformSharedObjectsTest, AMutexWhoseOwnerEndedIsTakenOverAsAbandoned)
{
    QFPlatformSharedName shared = name("abandoned");
    QFPlatformNamedMutex mutex;
    ASSERT_TRUE(mutex.create(shared));

    // The thread ends still holding the mutex, so the next lock takes it over and answers
    // abandoned instead of signalled.
    std::thread owner([&] { ASSERT_EQ(mutex->lock(0), QFPlatformWaitResult::signalled); });
    owner.join();
    EXPECT_EQ(mutex->lock(1000), QFPlatformWaitResult::abandoned) << "its owner thread ended";
    EXPECT_TRUE(mutex->unlock());

    QFTestPeer peer("lock-and-end", { std::string("test-abandoned-") + std::to_string(::getpid()) });
    ASSERT_EQ(peer.readLine(20), "locked");
    // Waiting for the peer to exit first ensures the mutex's owner is gone before the lock is
    // tried.
    ASSERT_EQ(peer.wait(20), 0);
    EXPECT_EQ(mutex->lock(1000), QFPlatformWaitResult::abandoned) << "its owner process ended";
    EXPECT_TRUE(mutex->unlock());
    EXPECT_EQ(mutex->lock(0), QFPlatformWaitResult::signalled) << "usable again";
    EXPECT_TRUE(mutex->unlock());
}

TEST_F(QFPlatformSharedObjectsTest, OpeningANamedObjectBeforeItsMakerMarkedItReadyIsRefused)
{
    QFPlatformSharedName shared = name("unready");
    QFPlatformSharedMemory halfMade;
    ASSERT_TRUE(halfMade.create(shared, 256)); // the size of a named object, never marked ready
    QFPlatformNamedEvent event;
    errno = 0;
    // An object that was never marked ready is refused with EAGAIN, and the event stays closed.
    EXPECT_FALSE(event.open(shared));
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(event.isOpen());
}

TEST_F(QFPlatformSharedObjectsTest, OneHolderAtATimeAndTheNameGoesWithTheHolder)
{
    QFPlatformSharedName shared = name("alive");
    EXPECT_FALSE(QFPlatformLivenessProbe::isHeld(shared));
    QFPlatformLivenessLock first, second;
    ASSERT_TRUE(first.acquire(shared));
    errno = 0;
    // Only one holder is allowed at a time, so a second acquire fails with EBUSY while the first
    // lock is held.
    EXPECT_FALSE(second.acquire(shared)) << "also within one process";
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(QFPlatformLivenessProbe::isHeld(shared));

    QFPlatformLivenessProbe probe;
    ASSERT_TRUE(probe.attach(shared));
    EXPECT_TRUE(probe.isHolderAlive());

    first.release();
    EXPECT_FALSE(probe.isHolderAlive());
    EXPECT_FALSE(QFPlatformLivenessProbe::isHeld(shared));
    EXPECT_FALSE(QFPlatformSharedObjectExists(shared)) << "the name is removed with the lock";

    ASSERT_TRUE(second.acquire(shared));
    // A probe stays tied to the holder it attached to, so the old probe answers false after a new
    // acquire. Only a probe attached afterwards sees the new holder.
    EXPECT_FALSE(probe.isHolderAlive()) << "a new holder is not the one the probe found";
    QFPlatformLivenessProbe newProbe;
    ASSERT_TRUE(newProbe.attach(shared));
    EXPECT_TRUE(newProbe.isHolderAlive());
}

TEST_F(QFPlatformSharedObjectsTest, AHolderThatIsKilledHoldsNothingAndItsNameCanBeTakenOver)
{
    QFPlatformSharedName shared = name("killed");
    QFTestPeer peer("hold-liveness", { std::string("test-killed-") + std::to_string(::getpid()) });
    ASSERT_EQ(peer.readLine(20), "held");
    EXPECT_TRUE(QFPlatformLivenessProbe::isHeld(shared));
    QFPlatformLivenessLock lock;
    // While the peer holds the name, acquiring here fails, and the probe attaches to the peer as
    // the holder.
    EXPECT_FALSE(lock.acquire(shared));
    QFPlatformLivenessProbe probe;
    ASSERT_TRUE(probe.attach(shared));

    peer.kill(SIGKILL);
    int status = peer.wait(20);
    ASSERT_TRUE(WIFSIGNALED(status));
    // After SIGKILL the lock counts as free and the probe sees its holder gone, although the
    // leftover object still exists under the name.
    EXPECT_FALSE(QFPlatformLivenessProbe::isHeld(shared));
    EXPECT_FALSE(probe.isHolderAlive());
    EXPECT_TRUE(QFPlatformSharedObjectExists(shared)) << "a killed holder could not remove its name";

    // Acquiring over the leftover object works, and release then removes the name.
    ASSERT_TRUE(lock.acquire(shared)) << "what the killed holder left is taken over";
    EXPECT_FALSE(probe.isHolderAlive()) << "the probe still watches the killed holder";
    lock.release();
    EXPECT_FALSE(QFPlatformSharedObjectExists(shared));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
