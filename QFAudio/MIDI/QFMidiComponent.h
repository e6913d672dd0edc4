#pragma once

#include "QFAudio/MIDI/QFMidiPublishedList.h"
#include "QFFoundation/Model/QFModelObject.h"

class QFList;
class QFMidiConnection;
class QFMidiEventPacket;

/**
 * A node of the MIDI graph: it receives packets and passes them on along its outgoing
 * connections. Ports, the input queue of the user interface, the clock and time-code receivers
 * and senders are components. The base forwards what it receives; subclasses override
 * `receivePacket` to consume packets and call `sendPacket` to produce them.
 *
 * Ownership: the component retains every connection it takes part in (as source or as
 * destination) and a connection retains both its ends, so the two keep each other alive until
 * the connection is disconnected; `removeAllConnections` breaks every such cycle of a component.
 *
 * Threads: connections change on the thread that owns the graph (undoable model operations).
 * Packets travel on the thread that sends them (a port's input thread, the audio thread for the
 * senders); `sendPacket` reads the destinations as a published list, so it takes no lock,
 * allocates nothing and never sees a destination that a rewiring has let go.
 *
 *     QFMidiConnection::connect(clockSender, outputPort);
 *     ...
 *     clockSender->removeAllConnections();
 */
class QFMidiComponent : public QFModelObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Performs "_addConnection" and "_removeConnection" with one QFMidiConnection. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;

    /** Passes the packet on (sendPacket). A missing packet raises "QFAssertionException". */
    virtual void receivePacket(QFMidiEventPacket* packet);
    /** flush on every destination, in connection order; an output port writes its queue out. */
    virtual void flush();
    /** receivePacket on every destination, in connection order. A missing packet raises
     *  "QFAssertionException". */
    virtual void sendPacket(QFMidiEventPacket* packet);
    /** Records the undo step "_removeConnection", keeps the connection and rebuilds the
     *  destinations. A missing connection raises "QFAssertionException". */
    virtual void _addConnection(QFMidiConnection* connection);
    /** Records the undo step "_addConnection", lets the connection go and rebuilds the
     *  destinations. Raises "QFAssertionException" ("connection",
     *  "_connections->containsObject(connection)") and changes nothing otherwise. */
    virtual void _removeConnection(QFMidiConnection* connection);

    /** Every connection the component takes part in, in the order they were added. */
    QFList* getConnections();
    /** The destinations of the outgoing connections, in connection order. The list is replaced
     *  at every change of the connections and never changed, so a caller may keep reading it
     *  on the graph's thread until the next change. */
    QFList* getDestinations();
    /** A new autoreleased list of the connections whose source is this component. */
    QFList* getOutgoingConnections();
    /** Disconnects the connections one by one, the last first. */
    void removeAllConnections();

private:
    void _rebuildDestinations();

    QFList* _connections = nullptr;
    QFMidiPublishedList _destinations;
};
