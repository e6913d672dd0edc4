#pragma once

#include <cstdint>

class QFAudioProcessorEvent;

/**
 * The ring of preallocated host MIDI events between the host's event call and the next audio
 * block. Every entry is a processor event with its own MIDI event, made once and rewritten in
 * place, so storing a host event allocates nothing. The indexes only grow (wrapping with their
 * unsigned type); an index's slot is the index modulo the capacity.
 *
 * When more events arrive than the ring holds before a block takes them, the newest ones win:
 * the block receives the last `capacity` events, in arrival order, each once.
 *
 * Ownership: the cache owns its entries and releases them in its destructor. Thread: written
 * and read on the host's audio thread only, without a lock.
 *
 *     cache.initWithCapacity(1024);
 *     cache.addMidiEvent(0x90, 60, 100, 12);       // processEvents
 *     int32_t n = cache.takeEvents(events, 1024);  // the next block
 */
class QFAudioProcessorEventCache {
public:
    QFAudioProcessorEventCache() = default;
    virtual ~QFAudioProcessorEventCache();
    QFAudioProcessorEventCache(const QFAudioProcessorEventCache&) = delete;
    QFAudioProcessorEventCache& operator=(const QFAudioProcessorEventCache&) = delete;

    /** Makes the entries once; the cache stays not ready when they cannot all be made. */
    void initWithCapacity(uint32_t capacity);
    bool isReady() const { return _ready != 0; }
    uint32_t getCapacity() const { return _capacity; }

    /** Rewrites the next entry with the message (status kind and channel from the status byte,
     *  data bytes cut to 7 bits) at the frame offset. Nothing while not ready. */
    void addMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset);
    /** Hands out the waiting entries (not retained), oldest first, at most the newest
     *  `capacity` of them and no more than `maximum`, and marks them read. */
    int32_t takeEvents(QFAudioProcessorEvent** events, int32_t maximum);
    /** The number of entries waiting, at most the capacity. */
    uint32_t getWaitingCount() const;

private:
    uint32_t _capacity = 0;
    uint32_t _writeIndex = 0;
    uint32_t _readIndex = 0;
    int32_t _ready = 0;
    QFAudioProcessorEvent** _entries = nullptr;
};
