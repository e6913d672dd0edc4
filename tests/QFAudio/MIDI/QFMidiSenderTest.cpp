/*
 * Checks that a sender appears in the shared sender registry while it has at least one connection,
 * either outgoing or incoming, and appears there only once. Each change to the registry publishes
 * a new list and leaves any list already handed out unchanged. A QFMidiSenderRegistryScope holds
 * the list it was given. Removing a sender on another thread blocks until that scope ends, while
 * removing it on the thread that holds the scope does not block. Every test shares fixture
 * objects, and TearDown drops the fixture sender's connections after each test.
 */
#include "QFAudio/MIDI/QFMidiSender.h"

#include "QFAudio/MIDI/QFMidiConnection.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "QFMidiTestComponents.h"

namespace FENNIC_TEST_UNIT {

namespace {

// A null registry list counts as no registration at all.
bool isRegistered(QFMidiSender* sender)
{
    QFList* senders = QFMidiSenderGetRegisteredSenders();
    return senders && senders->containsObjectIdenticalTo(sender);
}

// Counts identical entries one by one, so a sender listed twice shows up as 2, which
// containsObjectIdenticalTo cannot reveal.
int32_t registeredCount(QFMidiSender* sender)
{
    QFList* senders = QFMidiSenderGetRegisteredSenders();
    int32_t count = 0;
    for (int32_t i = 0; senders && i < senders->getCount(); i++)
        count += senders->getObjectAtIndex(i) == sender ? 1 : 0;
    return count;
}

class QFMidiSenderTest : public testing::Test {
protected:
    // Without this the fixture sender would stay in the registry after a test ends, because the
    // registry keeps a reference to it.
    void TearDown() override { sender->removeAllConnections(); }

    QFMidiSender* sender = QFAutorelease(QFNew<QFMidiSender>());
    QFPacketCollector* port = QFAutorelease(QFNew<QFPacketCollector>());
    QFPacketCollector* otherPort = QFAutorelease(QFNew<QFPacketCollector>());
};

TEST_F(QFMidiSenderTest, ASenderIsRegisteredWhileItHasConnections)
{
    EXPECT_FALSE(isRegistered(sender));
    QFMidiConnection* first = QFMidiConnection::connect(sender, port);
    EXPECT_EQ(registeredCount(sender), 1);
    QFMidiConnection::connect(sender, otherPort);
    EXPECT_EQ(registeredCount(sender), 1) << "a second connection does not register it twice";

    // One connection is still left, so the sender stays registered until its last connection goes.
    first->disconnect();
    EXPECT_TRUE(isRegistered(sender));
    sender->removeAllConnections();
    EXPECT_FALSE(isRegistered(sender));
}

TEST_F(QFMidiSenderTest, AnIncomingConnectionRegistersItToo)
{
    QFMidiConnection::connect(port, sender);
    EXPECT_TRUE(isRegistered(sender));
}

TEST_F(QFMidiSenderTest, APublishedRegistryNeverChanges)
{
    QFMidiConnection::connect(sender, port);
    // The retain keeps this list alive after the registry replaces it, so the test can still read
    // it.
    QFList* before = QFRetain(QFMidiSenderGetRegisteredSenders());
    const int32_t count = before->getCount();
    sender->removeAllConnections();
    EXPECT_EQ(before->getCount(), count);
    EXPECT_TRUE(before->containsObjectIdenticalTo(sender));
    // Removal published a different list instead of editing the one already handed out.
    EXPECT_NE(QFMidiSenderGetRegisteredSenders(), before);
    before->release();
}

// The audio thread may be walking the registry while the last connection goes: the sender must
// stay alive until that walk is over.
TEST_F(QFMidiSenderTest, ASenderThatLeavesOutlivesTheWalkThatSawIt)
{
    // The sender is not autoreleased, so the test owns its reference and can compare retain counts
    // before releasing it at the end.
    QFMidiSender* leaving = QFNew<QFMidiSender>();
    QFMidiConnection::connect(leaving, port);
    // Taken while connected, so this count includes the registry's reference.
    const int32_t alone = leaving->getRetainCount();

    std::atomic<bool> walking { false };
    std::atomic<bool> endWalk { false };
    std::thread audio([&] {
        // Holds the list that is current when the walk starts, until the lambda returns.
        QFMidiSenderRegistryScope scope;
        walking.store(true);
        while (!endWalk.load())
            std::this_thread::yield();
        // Still reachable: the walk holds the list it started with.
        EXPECT_TRUE(scope.getSenders()->containsObjectIdenticalTo(leaving));
    });
    while (!walking.load())
        std::this_thread::yield();

    std::atomic<bool> removed { false };
    std::thread editor([&] {
        // The editor thread gets its own pool for anything autoreleased during removal.
        QFAutoreleasePoolScope pool;
        leaving->removeAllConnections();
        removed.store(true);
    });
    // The pause gives an editor that did not wait time to finish, so false here shows it is
    // blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(removed.load()) << "the change waits for the walk";
    endWalk.store(true);
    audio.join();
    editor.join();
    EXPECT_TRUE(removed.load());
    EXPECT_FALSE(isRegistered(leaving));
    // Once the walk ended, the registry dropped its reference and the count fell below the
    // connected value.
    EXPECT_LT(leaving->getRetainCount(), alone) << "the registry let it go";
    leaving->release();
}

TEST_F(QFMidiSenderTest, LeavingTheRegistryFromInsideAWalkDoesNotWaitForItself)
{
    QFMidiConnection::connect(sender, port);
    QFMidiSenderRegistryScope scope;
    sender->removeAllConnections(); // would wait for its own walk forever if it waited
    EXPECT_FALSE(isRegistered(sender));
    // The scope still holds the list taken before removal.
    EXPECT_TRUE(scope.getSenders()->containsObjectIdenticalTo(sender));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
