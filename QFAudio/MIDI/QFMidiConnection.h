#pragma once

#include "QFFoundation/Model/QFModelObject.h"

class QFMidiComponent;

/**
 * An edge of the MIDI graph from a source component to a destination component. Connecting and
 * disconnecting are undoable: each step records its inverse with the undo manager of the
 * graph's model root (nothing is recorded without one). A connection belongs to its source
 * (to its destination while it has no source), so its own steps reach the same undo manager.
 *
 * Ownership: retains both ends, and both ends retain it, until `disconnect`.
 * Thread: the thread that owns the graph.
 *
 *     QFMidiConnection* connection = QFMidiConnection::connect(receiverPort, clockReceiver);
 *     ...
 *     connection->disconnect();
 */
class QFMidiConnection : public QFModelObject {
public:
    /** A new autoreleased connection with both ends set, added to the source and then to the
     *  destination. A missing end raises "QFAssertionException" and connects nothing. */
    static QFMidiConnection* connect(QFMidiComponent* source, QFMidiComponent* destination);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** Performs "_setSource" and "_setDestination" with one QFMidiComponent. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    /** The source, else the destination. */
    QFModelObject* getSuperobject() override;

    /** Removes the connection from its source and clears the source, then the same for the
     *  destination; the connection lives at least until the current pool drains. */
    void disconnect();
    /** Record the undo step "_setSource" or "_setDestination" with the former end (also when
     *  it does not change), then keep the new end (retained). */
    void _setSource(QFMidiComponent* source);
    void _setDestination(QFMidiComponent* destination);

    QFMidiComponent* getSource() { return _source; }
    QFMidiComponent* getDestination() { return _destination; }

private:
    QFMidiComponent* _source = nullptr;
    QFMidiComponent* _destination = nullptr;
};
