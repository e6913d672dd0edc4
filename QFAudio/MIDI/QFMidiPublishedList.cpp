#include "QFAudio/MIDI/QFMidiPublishedList.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Threads/QFThread.h"

namespace {

// Read scopes this thread is inside, of any published list: a writer inside one cannot wait
// for the readers to leave, since it is one of them.
thread_local int32_t tReadDepth = 0;

} // namespace

QFMidiPublishedList::ReadScope::ReadScope(const QFMidiPublishedList& list)
    : _owner(list)
{
    tReadDepth++;
    // Entering before loading: a writer that swaps after this load sees the reader count.
    _owner._readers.fetch_add(1, std::memory_order_seq_cst);
    _list = _owner._list.load(std::memory_order_seq_cst);
}

QFMidiPublishedList::ReadScope::~ReadScope()
{
    _owner._readers.fetch_sub(1, std::memory_order_release);
    tReadDepth--;
}

QFMidiPublishedList::~QFMidiPublishedList()
{
    releaseAll();
}

void QFMidiPublishedList::publish(QFList* list)
{
    QFList* old = _list.exchange(QFRetain(list), std::memory_order_seq_cst);
    if (!old)
        return;
    if (tReadDepth > 0) {
        if (!_kept)
            _kept = QFNew<QFList>();
        _kept->addObject(old);
        old->release();
        return;
    }
    // A reader that loaded the old list entered before the swap; once the count is seen at 0
    // after it, every such reader has left, and later ones load the new list.
    while (_readers.load(std::memory_order_seq_cst) != 0)
        QFThread::yield();
    old->release();
    _releaseKept();
}

void QFMidiPublishedList::releaseAll()
{
    if (QFList* old = _list.exchange(nullptr, std::memory_order_acq_rel))
        old->release();
    _releaseKept();
}

void QFMidiPublishedList::_releaseKept()
{
    QFRelease(_kept);
}
