/*
 * Keeps a component's connections and a published list of its outgoing destinations, and moves
 * packets and flushes along that list. _addConnection and _removeConnection, reachable by selector
 * name through the method table so undo steps can replay them, change _connections and then
 * rebuild the list. sendPacket and flush only read the latest published list under a read scope.
 * receivePacket forwards by default, so a component that does not override it passes packets
 * straight through.
 */
#include "QFAudio/MIDI/QFMidiComponent.h"

#include "QFAudio/MIDI/QFMidiConnection.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"

namespace {

// Selectors the component answers itself; the undo steps name them as strings.
constexpr QFMethodRow<QFMidiComponent> kMethods[] {
    QF_METHOD(QFMidiComponent, _addConnection),
    QF_METHOD(QFMidiComponent, _removeConnection),
};

} // namespace

QFClassDescription* QFMidiComponent::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiComponent", "QFModelObject", &QFMakeBare<QFMidiComponent> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void QFMidiComponent::initObject()
{
    QFModelObject::initObject();
    _connections = QFNew<QFList>();
    QFList* none = QFNew<QFList>();
    // An empty list is published at once, so readers find a list before any connection exists.
    _destinations.publish(none);
    none->release();
}

void QFMidiComponent::releaseObjects()
{
    QFRelease(_connections);
    _destinations.releaseAll();
    QFModelObject::releaseObjects();
}

intptr_t QFMidiComponent::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Selectors not in the table fall through to the model object.
    if (const QFMethodRow<QFMidiComponent>* row = QFFindMethod<QFMidiComponent>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFMidiComponent::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFMidiComponent>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

void QFMidiComponent::receivePacket(QFMidiEventPacket* packet)
{
    QFAssertOr(packet, return);
    sendPacket(packet);
}

void QFMidiComponent::flush()
{
    QFMidiPublishedList::ReadScope scope(_destinations);
    QFList* destinations = scope.getList();
    const int32_t count = destinations ? destinations->getCount() : 0;
    for (int32_t i = 0; i < count; i++)
        static_cast<QFMidiComponent*>(destinations->getObjectAtIndex(i))->flush();
}

void QFMidiComponent::sendPacket(QFMidiEventPacket* packet)
{
    QFAssertOr(packet, return);
    // The scoped read lets this walk go on over its list while the graph's thread publishes a new
    // one.
    QFMidiPublishedList::ReadScope scope(_destinations);
    QFList* destinations = scope.getList();
    const int32_t count = destinations ? destinations->getCount() : 0;
    for (int32_t i = 0; i < count; i++)
        static_cast<QFMidiComponent*>(destinations->getObjectAtIndex(i))->receivePacket(packet);
}

void QFMidiComponent::_addConnection(QFMidiConnection* connection)
{
    QFAssertOr(connection, return);
    // Recorded before the change, so undoing runs _removeConnection on the same connection.
    registerUndoWithSelector("_removeConnection", "v@", static_cast<QFObject*>(connection));
    _connections->addObject(connection);
    _rebuildDestinations();
}

void QFMidiComponent::_removeConnection(QFMidiConnection* connection)
{
    QFAssertOr(connection, return);
    QFAssertOr(_connections->containsObject(connection), return);
    registerUndoWithSelector("_addConnection", "v@", static_cast<QFObject*>(connection));
    // The list may hold the last reference; the connection must outlive the rebuild.
    QFScopedRelease<QFMidiConnection> keep(QFRetain(connection));
    // Removes by identity, so an equal but distinct connection stays.
    _connections->removeObjectAtIndex(_connections->getIndexOfObjectIdenticalTo(connection));
    _rebuildDestinations();
}

QFList* QFMidiComponent::getConnections()
{
    return _connections;
}

QFList* QFMidiComponent::getDestinations()
{
    return _destinations.getList();
}

QFList* QFMidiComponent::getOutgoingConnections()
{
    QFList* outgoing = QFAutorelease(QFNew<QFList>());
    const int32_t count = _connections->getCount();
    for (int32_t i = 0; i < count; i++) {
        auto* connection = static_cast<QFMidiConnection*>(_connections->getObjectAtIndex(i));
        // Matches the source with isEqual, where the destination rebuild compares it by pointer.
        if (isEqual(connection->getSource()))
            outgoing->addObject(connection);
    }
    return outgoing;
}

void QFMidiComponent::removeAllConnections()
{
    // Each pass removes at least the last connection, through disconnect or directly, so the loop
    // ends with the list empty.
    while (int32_t count = _connections->getCount()) {
        auto* connection = static_cast<QFMidiConnection*>(_connections->getLastObject());
        connection->disconnect();
        // A connection whose ends an undo moved elsewhere does not name this component any more.
        if (_connections->getCount() == count)
            _removeConnection(connection);
    }
}

void QFMidiComponent::_rebuildDestinations()
{
    // A new list each time: readers on other threads may still be walking the former one.
    QFList* destinations = QFNew<QFList>();
    const int32_t count = _connections->getCount();
    for (int32_t i = 0; i < count; i++) {
        auto* connection = static_cast<QFMidiConnection*>(_connections->getObjectAtIndex(i));
        // Only connections leaving this component with a destination set feed sendPacket; incoming
        // ones are kept but not walked. Two connections to one destination list it twice.
        if (connection->getSource() == this && connection->getDestination())
            destinations->addObject(connection->getDestination());
    }
    _destinations.publish(destinations);
    // The published list keeps its own hold, so dropping this method's reference leaves it in use.
    destinations->release();
}
