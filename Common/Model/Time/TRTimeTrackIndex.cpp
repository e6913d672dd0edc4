#include "Common/Model/Time/TRTimeTrackIndex.h"

#include <algorithm>

void TRTimeTrackIndex::resize(int32_t count)
{
    _count = count;
    for (std::vector<double>& keys : _keys) {
        if (static_cast<int32_t>(keys.size()) < count)
            keys.resize(static_cast<std::size_t>(count));
    }
}

void TRTimeTrackIndex::setKeys(int32_t place, double time, double quarters, int32_t bar, int32_t quanta)
{
    _keys[static_cast<std::size_t>(Key::time)][place] = time;
    _keys[static_cast<std::size_t>(Key::quarters)][place] = quarters;
    _keys[static_cast<std::size_t>(Key::bar)][place] = bar;
    _keys[static_cast<std::size_t>(Key::quanta)][place] = quanta;
}

void TRTimeTrackIndex::finish()
{
    for (std::vector<double>& keys : _keys) {
        for (int32_t place = _count - 2; place >= 0; --place)
            keys[place] = std::min(keys[place], keys[place + 1]);
    }
}

int32_t TRTimeTrackIndex::findLastNotAfter(Key key, double value) const
{
    const std::vector<double>& keys = _keys[static_cast<std::size_t>(key)];
    // The first place whose minimum is after the value; a value that is not a number is
    // before none, so the search ends past the last place.
    const auto after = std::upper_bound(keys.begin(), keys.begin() + _count, value);
    const auto place = static_cast<int32_t>(after - keys.begin());
    return place > 0 ? place - 1 : 0;
}
