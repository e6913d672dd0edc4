#pragma once

#include "QFAudio/MIDI/QFMidiComponent.h"
#include "QFAudio/MIDI/QFMidiPublishedList.h"

#include <cstdint>

class QFAudioTimeManager;

/**
 * A component that produces MIDI in step with the shared time manager: while it has at least
 * one connection it is registered, and the manager calls every registered sender, from the
 * last registered to the first, around each block and at every start and stop. The calls do
 * nothing here; the clock and time-code senders and the engine's melody sender fill them in.
 *
 * Threads: connections (and so the registration) change on the graph's thread. The block calls
 * come on the audio thread, which walks the registry as a published list
 * (QFMidiSenderRegistryScope), so a sender is called only while it is registered or during the
 * one walk that was under way when it left; the start and stop calls come on the manager's
 * own thread. A sender's block calls take no lock, allocate nothing and write no log.
 */
class QFMidiSender : public QFMidiComponent {
public:
    QFClassDescription* getClassDescription() override;
    /** After the base: didAddFirstConnection when this was the first connection. */
    void _addConnection(QFMidiConnection* connection) override;
    /** After the base: didRemoveLastConnection when none is left. */
    void _removeConnection(QFMidiConnection* connection) override;

    /** Audio thread, from beginBlock. */
    virtual void timeManagerWillProcessBlock(QFAudioTimeManager* manager, int32_t frames);
    /** Audio thread, from endBlock. */
    virtual void timeManagerDidProcessBlock(QFAudioTimeManager* manager);
    virtual void timeManagerWillStartPlaying(QFAudioTimeManager* manager);
    virtual void timeManagerDidStartPlaying(QFAudioTimeManager* manager);
    virtual void timeManagerWillStopPlaying(QFAudioTimeManager* manager);
    virtual void timeManagerDidStopPlaying(QFAudioTimeManager* manager);
    /** Adds the sender to the registry (once) under the registry lock. */
    virtual void didAddFirstConnection();
    /** Takes the sender out of the registry under the registry lock; it is let go once no
     *  walk can still reach it. */
    virtual void didRemoveLastConnection();
};

/**
 * The registered senders, oldest first, as the published list of the moment: never changed,
 * replaced at every registration. Without a QFMidiSenderRegistryScope it stays valid only on
 * the graph's thread until the next registration.
 */
QFList* QFMidiSenderGetRegisteredSenders();

/** Reads the registry for the scope's length on any thread, the audio thread included: no
 *  lock, no allocation, and the senders in it stay alive until the scope ends. */
class QFMidiSenderRegistryScope {
public:
    QFMidiSenderRegistryScope();
    QFMidiSenderRegistryScope(const QFMidiSenderRegistryScope&) = delete;
    QFMidiSenderRegistryScope& operator=(const QFMidiSenderRegistryScope&) = delete;

    /** The registered senders, oldest first; null before the first registration. */
    QFList* getSenders() const { return _scope.getList(); }

private:
    QFMidiPublishedList::ReadScope _scope;
};
