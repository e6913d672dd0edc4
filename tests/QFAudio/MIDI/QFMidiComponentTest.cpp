/*
 * Checks how QFMidiComponent objects form a graph through QFMidiConnection.
 * QFMidiConnection::connect registers a connection with both ends, but only the source lists it as
 * outgoing and sends packets and flushes along it. The fixture makes three autoreleased
 * QFPacketCollector objects, whose received, flushes and keepsBytes members the tests read and
 * set, and TearDown removes every connection they still hold. Other tests cover null arguments
 * raising assertions, disconnecting restoring retain counts, undo and redo of connecting by
 * selector name, and rewiring while a second thread sends.
 */
#include "QFAudio/MIDI/QFMidiComponent.h"

#include "QFAudio/MIDI/QFMidiConnection.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiEventPacket.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QFMidiTestComponents.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Builds a packet holding one note on (channel 0, key 60, velocity 100), which a collector records
// as the bytes "90 3c 64" together with the given time.
QFMidiEventPacket* noteOnPacket(double time)
{
    return QFMidiEventPacket::createWithEvent(QFMidiEvent::createNoteOn(0, 60, 100), time);
}

class QFMidiComponentTest : public testing::Test {
protected:
    // A connection raises its source's retain count while it exists, so every connection left
    // between a, b and c is removed here. Components made inside a test and linked to these remove
    // their own connections.
    void TearDown() override
    {
        // The casts give the braced list the single element type QFMidiComponent*, which it needs
        // to form an initializer_list.
        for (QFMidiComponent* component : { static_cast<QFMidiComponent*>(a), static_cast<QFMidiComponent*>(b), static_cast<QFMidiComponent*>(c) })
            component->removeAllConnections();
    }

    // Each collector is handed straight to autorelease, and the fixture never releases it itself.
    QFPacketCollector* a = QFAutorelease(QFNew<QFPacketCollector>());
    QFPacketCollector* b = QFAutorelease(QFNew<QFPacketCollector>());
    QFPacketCollector* c = QFAutorelease(QFNew<QFPacketCollector>());
};

// The connection appears in getConnections of both ends, while getDestinations and
// getOutgoingConnections list it only at its source.
TEST_F(QFMidiComponentTest, AConnectionIsAnOutgoingEdgeOfItsSourceOnly)
{
    QFMidiConnection* connection = QFMidiConnection::connect(a, b);
    EXPECT_EQ(connection->getSource(), a);
    EXPECT_EQ(connection->getDestination(), b);

    EXPECT_EQ(a->getConnections()->getCount(), 1);
    ASSERT_EQ(a->getDestinations()->getCount(), 1);
    EXPECT_EQ(a->getDestinations()->getObjectAtIndex(0), b);
    EXPECT_EQ(a->getOutgoingConnections()->getCount(), 1);

    EXPECT_EQ(b->getConnections()->getCount(), 1);
    EXPECT_EQ(b->getDestinations()->getCount(), 0);
    EXPECT_EQ(b->getOutgoingConnections()->getCount(), 0);
}

// A plain component passes each packet, with its time unchanged, to each destination, and passes
// flush to each of them once. A collector keeps what it gets, so a, which sits behind b, receives
// nothing.
TEST_F(QFMidiComponentTest, PacketsFlowAlongTheConnectionsInOrder)
{
    QFMidiComponent* plain = QFAutorelease(QFNew<QFMidiComponent>());
    QFMidiConnection::connect(plain, b);
    QFMidiConnection::connect(plain, c);
    QFMidiConnection::connect(b, a); // b keeps what it gets and passes nothing on

    plain->receivePacket(noteOnPacket(1.5)); // a plain component forwards
    ASSERT_EQ(b->received.size(), 1u);
    ASSERT_EQ(c->received.size(), 1u);
    EXPECT_EQ(b->received[0].bytes, "90 3c 64");
    EXPECT_EQ(c->received[0].time, 1.5);
    EXPECT_EQ(a->received.size(), 0u);

    plain->flush();
    EXPECT_EQ(b->flushes, 1);
    EXPECT_EQ(c->flushes, 1);
    // plain is not among the components TearDown cleans, so its connections are removed here.
    plain->removeAllConnections();
}

// Each null argument raises an assertion whose reason names that argument, and a is left without
// connections.
TEST_F(QFMidiComponentTest, MissingArgumentsAreAssertionsThatChangeNothing)
{
    QFMidiComponent* plain = QFAutorelease(QFNew<QFMidiComponent>());
    EXPECT_NE(raisedExceptionReason([&] { plain->sendPacket(nullptr); }).find("packet"), std::string::npos);
    EXPECT_NE(raisedExceptionReason([&] { plain->receivePacket(nullptr); }).find("packet"), std::string::npos);
    EXPECT_NE(raisedExceptionReason([&] { a->_addConnection(nullptr); }).find("connection"), std::string::npos);
    EXPECT_NE(raisedExceptionReason([&] { QFMidiConnection::connect(a, nullptr); }).find("destination"), std::string::npos);
    EXPECT_EQ(a->getConnections()->getCount(), 0);

    QFMidiConnection* elsewhere = QFMidiConnection::connect(b, c);
    // Removing a connection the component does not hold raises with the containment condition as
    // its reason. Both a and the connection's real ends are left as they were.
    EXPECT_NE(raisedExceptionReason([&] { a->_removeConnection(elsewhere); }).find("_connections->containsObject(connection)"),
        std::string::npos);
    EXPECT_EQ(a->getConnections()->getCount(), 0);
    EXPECT_EQ(b->getConnections()->getCount(), 1);
}

// The counts are taken before connecting. Once disconnect has cleared both ends and the pool scope
// has drained the autoreleased connection, both components must be back at exactly these counts.
TEST_F(QFMidiComponentTest, DisconnectingBreaksTheRetainCycle)
{
    const int32_t aCount = a->getRetainCount();
    const int32_t bCount = b->getRetainCount();
    {
        QFAutoreleasePoolScope pool;
        QFMidiConnection* connection = QFMidiConnection::connect(a, b);
        EXPECT_GT(a->getRetainCount(), aCount);
        connection->disconnect();
        EXPECT_EQ(connection->getSource(), nullptr);
        EXPECT_EQ(connection->getDestination(), nullptr);
    }
    EXPECT_EQ(a->getConnections()->getCount(), 0);
    EXPECT_EQ(a->getDestinations()->getCount(), 0);
    EXPECT_EQ(b->getConnections()->getCount(), 0);
    EXPECT_EQ(a->getRetainCount(), aCount);
    EXPECT_EQ(b->getRetainCount(), bCount);
}

// b is the destination of two connections and the source of one. Removing b's connections also
// takes each of them out of a and c.
TEST_F(QFMidiComponentTest, RemovingAllConnectionsTakesIncomingAndOutgoingOnes)
{
    QFMidiConnection::connect(a, b);
    QFMidiConnection::connect(c, b);
    QFMidiConnection::connect(b, a);
    b->removeAllConnections();
    EXPECT_EQ(b->getConnections()->getCount(), 0);
    EXPECT_EQ(a->getConnections()->getCount(), 0);
    EXPECT_EQ(c->getConnections()->getCount(), 0);
    EXPECT_EQ(c->getDestinations()->getCount(), 0);
}

// Both components share one QFMidiUndoRoot. The undo manager calls _addConnection and
// _removeConnection by name, so the components must respond to those selectors. closeFrame ends a
// step, so each undo reverses exactly one connect or one removeAllConnections.
TEST_F(QFMidiComponentTest, ConnectingIsUndoneAndRedoneByName)
{
    QFMidiUndoRoot* root = QFAutorelease(QFNew<QFMidiUndoRoot>());
    QFRootedComponent* source = QFAutorelease(QFNew<QFRootedComponent>());
    QFRootedComponent* destination = QFAutorelease(QFNew<QFRootedComponent>());
    source->root = root;
    destination->root = root;
    EXPECT_TRUE(source->respondsToSelector("_addConnection"));
    EXPECT_TRUE(source->respondsToSelector("_removeConnection"));

    QFUndoManager* undo = root->getUndoManager();
    QFMidiConnection::connect(source, destination);
    undo->closeFrame();
    undo->undo();
    EXPECT_EQ(source->getConnections()->getCount(), 0);
    EXPECT_EQ(source->getDestinations()->getCount(), 0);
    EXPECT_EQ(destination->getConnections()->getCount(), 0);

    undo->redo();
    ASSERT_EQ(source->getDestinations()->getCount(), 1);
    EXPECT_EQ(source->getDestinations()->getObjectAtIndex(0), destination);
    EXPECT_EQ(destination->getConnections()->getCount(), 1);

    source->removeAllConnections();
    undo->closeFrame();
    undo->undo();
    EXPECT_EQ(source->getDestinations()->getCount(), 1) << "a disconnection is undone as well";
    // The connection restored by the last undo is removed again and the recorded actions are
    // dropped, so nothing from this test stays in the undo manager.
    source->removeAllConnections();
    undo->removeAllActions();
}

// A thread that sends while the graph is rewired never reaches a destination that was let go:
// the destinations it walks stay alive until it has left them.
TEST_F(QFMidiComponentTest, RewiringWhileAnotherThreadSendsIsSafe)
{
    a->keepsBytes = false;
    std::atomic<bool> done { false };
    std::atomic<int32_t> sent { 0 };
    // The packet is retained so it outlives the autorelease pools of the rewiring rounds. It is
    // released only after the sender has joined.
    QFMidiEventPacket* packet = QFRetain(noteOnPacket(0.0));
    std::thread sender([&] {
        while (!done.load()) {
            a->sendPacket(packet);
            sent.fetch_add(1);
        }
    });
    // The rewiring starts only once the sender runs, so that the two overlap on a busy machine.
    while (sent.load() == 0)
        std::this_thread::yield();
    // Each round has its own pool, so its target can be freed while the sender may still be
    // walking a's destinations. Running 300 rounds gives the two threads many chances to overlap.
    for (int32_t round = 0; round < 300; round++) {
        QFAutoreleasePoolScope pool;
        QFPacketCollector* target = QFAutorelease(QFNew<QFPacketCollector>());
        target->keepsBytes = false;
        // One connection is let go through disconnect and another through removeAllConnections, so
        // both ways of dropping a destination race with the sender.
        QFMidiConnection::connect(a, target)->disconnect();
        QFMidiConnection::connect(a, target);
        a->removeAllConnections();
    }
    // The sender is stopped and joined before the packet is released, since it uses the packet
    // until then.
    done.store(true);
    sender.join();
    packet->release();
    EXPECT_EQ(a->getDestinations()->getCount(), 0);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
