/*
 * A fixed ring of preallocated MIDI events. initWithCapacity fills every slot once, addMidiEvent
 * rewrites the slot at the write index without allocating, and takeEvents hands out slot pointers
 * from the read index on. Both indexes run freely as unsigned counters and slots are chosen modulo
 * the capacity. Nothing is stored or taken until _ready is set at the end of a complete fill.
 */
#include "vst/QFAudioProcessorEventCache.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <new>

QFAudioProcessorEventCache::~QFAudioProcessorEventCache()
{
    if (!_entries)
        return;
    for (uint32_t i = 0; i < _capacity; i++)
        QFRelease(_entries[i]);
    delete[] _entries;
}

void QFAudioProcessorEventCache::initWithCapacity(uint32_t capacity)
{
    // The slot of an index must not jump when the unsigned index wraps.
    QFAssertOr(_entries == nullptr && capacity > 0 && (capacity & (capacity - 1)) == 0, return);
    // Value-initialised, so slots not yet filled stay null.
    _entries = new (std::nothrow) QFAudioProcessorEvent*[capacity]();
    if (!_entries)
        return;
    _capacity = capacity;
    // If an allocation throws, the handler swallows it and _ready stays 0, leaving the cache
    // inert.
    QFGuard(
        [&] {
            for (uint32_t i = 0; i < _capacity; i++) {
                QFMidiEvent* midi = QFNew<QFMidiEvent>();
                QFAudioProcessorEvent* entry = QFNew<QFAudioProcessorEvent>();
                entry->setMidiEvent(midi, 0);
                _entries[i] = entry;
                QFRelease(midi);
            }
            _ready = 1;
        },
        [](QFException*) {});
}

void QFAudioProcessorEventCache::addMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset)
{
    if (!_ready)
        return;
    QFAudioProcessorEvent* entry = _entries[_writeIndex % _capacity];
    QFMidiEvent* midi = entry->getMidiEvent();
    // The status is split into its type and channel nibbles and the data bytes are cut to 7 bits:
    // 0x93 gives type 0x90 on channel 3.
    midi->setMessage(status & 0xF0, status & 0x0F, data1 & 0x7F, data2 & 0x7F);
    entry->setMidiEvent(midi, frameOffset);
    _writeIndex++;
}

uint32_t QFAudioProcessorEventCache::getWaitingCount() const
{
    // Unsigned subtraction stays right across wraparound. The cap counts only unlost events: write
    // 10, read 2, capacity 4 gives 4.
    return std::min(_writeIndex - _readIndex, _capacity);
}

int32_t QFAudioProcessorEventCache::takeEvents(QFAudioProcessorEvent** events, int32_t maximum)
{
    if (!_ready || maximum <= 0)
        return 0;
    // Entries older than the newest `capacity` were overwritten: skip their indexes.
    if (_writeIndex - _readIndex > _capacity)
        _readIndex = _writeIndex - _capacity;
    int32_t count = 0;
    // At most maximum pointers are copied. The rest wait for the next call.
    while (_readIndex != _writeIndex && count < maximum)
        events[count++] = _entries[_readIndex++ % _capacity];
    return count;
}
