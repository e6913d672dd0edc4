#pragma once

#include <atomic>
#include <cstdint>

class QFList;

/**
 * A list that its writer replaces as a whole and any thread, the audio thread included, reads
 * without a lock: the MIDI graph's destinations and the sender registry. A published list is
 * never changed again; readers enter a read scope, load the list and use it; a replaced list
 * is released once no reader that may have loaded it is left.
 *
 * Writers are one thread at a time (the caller serialises them). A writer that is itself inside
 * a read scope (a packet handler that rewires the graph) cannot wait for the readers: the
 * replaced list is then kept and released by a later publish or by `releaseAll`.
 *
 * Not a framework object: it lives inside the object that owns it.
 */
class QFMidiPublishedList {
public:
    QFMidiPublishedList() = default;
    ~QFMidiPublishedList();
    QFMidiPublishedList(const QFMidiPublishedList&) = delete;
    QFMidiPublishedList& operator=(const QFMidiPublishedList&) = delete;

    /** Reads the published list for the scope's length; never waits, allocates or frees. */
    class ReadScope {
    public:
        explicit ReadScope(const QFMidiPublishedList& list);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

        /** The published list; null while none is. */
        QFList* getList() const { return _list; }

    private:
        const QFMidiPublishedList& _owner;
        QFList* _list;
    };

    /** Publishes the list (retained; nobody may change it from now on) and lets the former one
     *  go once no reader can still see it. Never on the audio thread. */
    void publish(QFList* list);
    /** The published list, without a read scope: for the writer's own thread. */
    QFList* getList() const { return _list.load(std::memory_order_acquire); }
    /** Releases the published list and everything kept for later; readers must be gone. */
    void releaseAll();

private:
    void _releaseKept();

    std::atomic<QFList*> _list { nullptr };
    mutable std::atomic<int32_t> _readers { 0 };
    QFList* _kept = nullptr; // replaced lists that a writer inside a read scope could not wait for
};
