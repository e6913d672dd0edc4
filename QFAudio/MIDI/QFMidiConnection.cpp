/*
 * Links two MIDI components with an undoable edge. connect builds an autoreleased connection, sets
 * both ends through the undo-recording setters and then adds the connection to each component.
 * disconnect reverses those steps one end at a time. The two setters are listed in the method
 * table, so the selectors "_setSource" and "_setDestination" that the undo steps record can be
 * performed by name through invokeSelectorWithArguments. The source serves as the superobject, and
 * the destination takes that role once the source is cleared.
 */
#include "QFAudio/MIDI/QFMidiConnection.h"

#include "QFAudio/MIDI/QFMidiComponent.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"

namespace {

// The selectors that invokeSelectorWithArguments performs and respondsToSelector announces, ahead
// of those of QFModelObject.
constexpr QFMethodRow<QFMidiConnection> kMethods[] {
    QF_METHOD(QFMidiConnection, _setSource),
    QF_METHOD(QFMidiConnection, _setDestination),
};

} // namespace

QFMidiConnection* QFMidiConnection::connect(QFMidiComponent* source, QFMidiComponent* destination)
{
    QFAssertOr(source, return nullptr);
    QFAssertOr(destination, return nullptr);
    QFMidiConnection* connection = QFAutorelease(QFNew<QFMidiConnection>());
    // Both ends are set before either _addConnection call, so each component receives a connection
    // that already names both of its ends.
    connection->_setSource(source);
    connection->_setDestination(destination);
    source->_addConnection(connection);
    destination->_addConnection(connection);
    return connection;
}

QFClassDescription* QFMidiConnection::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiConnection", "QFModelObject", &QFMakeBare<QFMidiConnection> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void QFMidiConnection::releaseObjects()
{
    QFRelease(_source);
    QFRelease(_destination);
    QFModelObject::releaseObjects();
}

intptr_t QFMidiConnection::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Only the two setters are handled here; any other selector goes to QFModelObject.
    if (const QFMethodRow<QFMidiConnection>* row = QFFindMethod<QFMidiConnection>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFMidiConnection::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFMidiConnection>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool QFMidiConnection::hasSuperobject()
{
    return getSuperobject() != nullptr;
}

QFModelObject* QFMidiConnection::getSuperobject()
{
    // Prefers the source. After disconnect clears the source, the destination still answers until
    // it is cleared too, and then the answer is null.
    return _source ? static_cast<QFModelObject*>(_source) : _destination;
}

void QFMidiConnection::disconnect()
{
    // The ends may hold the last references; the connection must see its own steps through.
    retain();
    if (QFMidiComponent* source = _source) {
        source->_removeConnection(this);
        // Cleared only after the component has removed it, so the undo step records the end the
        // connection actually had.
        _setSource(nullptr);
    }
    if (QFMidiComponent* destination = _destination) {
        destination->_removeConnection(this);
        _setDestination(nullptr);
    }
    autorelease();
}

void QFMidiConnection::_setSource(QFMidiComponent* source)
{
    // The former end is recorded first, even when it is null or unchanged, so undoing performs
    // _setSource with it and restores the old end.
    registerUndoWithSelector("_setSource", "v@", static_cast<QFObject*>(_source));
    QFAssign(_source, source);
}

void QFMidiConnection::_setDestination(QFMidiComponent* destination)
{
    registerUndoWithSelector("_setDestination", "v@", static_cast<QFObject*>(_destination));
    QFAssign(_destination, destination);
}
