/*
 * Keeps one process-wide registry of the senders that have at least one connection. The connection
 * overrides catch the change from none to one and back. The registration hooks then change a
 * locked list of record and publish a fresh copy of it. The audio thread reads only that copy,
 * through QFMidiSenderRegistryScope, so it never takes the lock. The time-manager hooks are empty
 * defaults.
 */
#include "QFAudio/MIDI/QFMidiSender.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Threads/QFLock.h"

#include <mutex>

namespace {

/** The process's one registry: the list of record, changed under the lock, and its published
 *  copy, which the time manager walks without one. Made on first use and never released. */
struct SenderRegistry {
    QFLock* lock = QFNew<QFLock>();
    QFList* senders = QFNew<QFList>();
    QFMidiPublishedList published;
};

SenderRegistry& registry()
{
    // Made with new and never deleted, so the registry, its lock and its lists outlive every
    // sender and every static destructor. C++ guarantees it is built once, even on a first call
    // from several threads.
    static SenderRegistry* instance = new SenderRegistry;
    return *instance;
}

// Under the registry lock.
void publishRegistry(SenderRegistry& registry)
{
    // A new copy each time, because a list may never change once published. publish retains the
    // copy, so this release drops only this function's own reference.
    QFList* copy = QFNew<QFList>();
    copy->addObjectsFromList(registry.senders);
    registry.published.publish(copy);
    copy->release();
}

} // namespace

QFClassDescription* QFMidiSender::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiSender", "QFMidiComponent", &QFMakeBare<QFMidiSender> };
    static QFClassSlot slot;
    return slot.describe<QFMidiComponent>(kRecord, this);
}

void QFMidiSender::_addConnection(QFMidiConnection* connection)
{
    const int32_t before = getConnections()->getCount();
    QFMidiComponent::_addConnection(connection);
    // Compares the counts around the base call, so a connection that leaves the count unchanged
    // does not trigger registration.
    if (before == 0 && getConnections()->getCount() == 1)
        didAddFirstConnection();
}

void QFMidiSender::_removeConnection(QFMidiConnection* connection)
{
    const int32_t before = getConnections()->getCount();
    QFMidiComponent::_removeConnection(connection);
    if (before > 0 && getConnections()->getCount() == 0)
        didRemoveLastConnection();
}

void QFMidiSender::timeManagerWillProcessBlock(QFAudioTimeManager*, int32_t)
{
}

void QFMidiSender::timeManagerDidProcessBlock(QFAudioTimeManager*)
{
}

void QFMidiSender::timeManagerWillStartPlaying(QFAudioTimeManager*)
{
}

void QFMidiSender::timeManagerDidStartPlaying(QFAudioTimeManager*)
{
}

void QFMidiSender::timeManagerWillStopPlaying(QFAudioTimeManager*)
{
}

void QFMidiSender::timeManagerDidStopPlaying(QFAudioTimeManager*)
{
}

void QFMidiSender::didAddFirstConnection()
{
    SenderRegistry& shared = registry();
    QFLockScope scope(shared.lock);
    // Guards against a second registration if the count reached one again without passing through
    // removal.
    if (shared.senders->containsObjectIdenticalTo(this))
        return;
    shared.senders->addObject(this);
    publishRegistry(shared);
}

void QFMidiSender::didRemoveLastConnection()
{
    SenderRegistry& shared = registry();
    QFLockScope scope(shared.lock);
    const int32_t index = shared.senders->getIndexOfObjectIdenticalTo(this);
    if (index < 0)
        return;
    // The published copy still holds the sender until the walks that may see it are over.
    shared.senders->removeObjectAtIndex(index);
    publishRegistry(shared);
}

QFList* QFMidiSenderGetRegisteredSenders()
{
    return registry().published.getList();
}

QFMidiSenderRegistryScope::QFMidiSenderRegistryScope()
    : _scope(registry().published)
{
}
