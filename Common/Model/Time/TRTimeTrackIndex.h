#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/**
 * The search keys of a time track's definitions, so that a look-up takes a binary search
 * instead of a scan of the list. For each place in the list a key holds the least value
 * (external time, start quarters, start bar, start quanta) from that place to the end of the
 * list. These minima never fall from one place to the next, and the last place whose minimum
 * is not after a value is the last place whose own value is not after it: the search answers
 * what a scan from the end of the list answers, whatever the order of the list.
 *
 * Filled by the track in one pass after a change of its map; a search allocates nothing.
 * Not a framework object: the track owns it and deletes it with itself.
 */
class TRTimeTrackIndex {
public:
    enum class Key { time, quarters, bar, quanta, count };

    /** Makes room for the keys of so many definitions; keeps the storage when it shrinks. */
    void resize(int32_t count);
    int32_t getCount() const { return _count; }
    void setKeys(int32_t place, double time, double quarters, int32_t bar, int32_t quanta);
    /** Turns the values set into the minima from each place on; call once all are set. */
    void finish();
    /** The last place whose value is not after the value, or 0 when there is none; a value
     *  that is not a number finds the last place, as the scan does. */
    int32_t findLastNotAfter(Key key, double value) const;

private:
    int32_t _count = 0;
    std::array<std::vector<double>, static_cast<std::size_t>(Key::count)> _keys;
};
