#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

/**
 * A small plain value that one thread writes and any thread reads, neither ever waiting for
 * the other: a receiver's position (written on the MIDI input thread) that the audio thread
 * asks for every block. Two slots take turns: the writer fills the slot nobody is told about,
 * then makes it the current one; each slot carries a sequence number that is odd while it is
 * written, so a reader that raced a second write into its slot notices and reads again, and
 * a reader answers only what is still published, so successive reads never go back.
 *
 * One writing thread at a time (the caller serialises writers). Not a framework object.
 *
 *     struct Position { double time; double seconds; };
 *     QFAudioSharedValue<Position> position;
 *     position.store({ now, seconds });     // MIDI input thread
 *     Position p = position.load();         // audio thread
 */
template <class T>
class QFAudioSharedValue {
    static_assert(std::is_trivially_copyable_v<T>, "a shared value is copied word by word");

public:
    QFAudioSharedValue() { store(T {}); }
    explicit QFAudioSharedValue(const T& value) { store(value); }
    QFAudioSharedValue(const QFAudioSharedValue&) = delete;
    QFAudioSharedValue& operator=(const QFAudioSharedValue&) = delete;

    void store(const T& value)
    {
        uint64_t words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        const uint32_t next = 1u - _current.load(std::memory_order_relaxed);
        Slot& slot = _slots[next];
        const uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
        slot.sequence.store(sequence + 1, std::memory_order_relaxed);
        // Each word is released: a reader that sees any new word also sees the odd number.
        for (size_t i = 0; i < kWords; i++)
            slot.words[i].store(words[i], std::memory_order_release);
        slot.sequence.store(sequence + 2, std::memory_order_release);
        _current.store(next, std::memory_order_release);
    }

    T load() const
    {
        uint64_t words[kWords];
        for (;;) {
            const uint32_t index = _current.load(std::memory_order_acquire);
            const Slot& slot = _slots[index];
            const uint32_t before = slot.sequence.load(std::memory_order_acquire);
            if (before & 1u)
                continue; // the writer came round to this slot again; the other one is whole
            for (size_t i = 0; i < kWords; i++)
                words[i] = slot.words[i].load(std::memory_order_acquire);
            if (slot.sequence.load(std::memory_order_relaxed) != before)
                continue;
            // A reader that took the slot's number before two flips may have read a value newer
            // than the one now published; answering it would let the next read go back.
            if (_current.load(std::memory_order_acquire) == index)
                break;
        }
        T value;
        std::memcpy(&value, words, sizeof(T));
        return value;
    }

private:
    static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

    struct Slot {
        std::atomic<uint32_t> sequence { 0 };
        std::atomic<uint64_t> words[kWords] {};
    };

    Slot _slots[2];
    std::atomic<uint32_t> _current { 0 };
};
