/*
 * Sizes a bar in sixteenth entries, and moves sub-beat entry lists in and out of a QFStorage that
 * holds them by value. The storage's element size is set to the record's size so that reading can
 * check a storage before viewing its bytes as entries.
 */
#include "Common/Model/Time/TRSubBeatEntry.h"

#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>

int32_t TRSubBeatEntriesPerBar(int32_t numerator, int32_t denominator)
{
    // A signature with a non-positive part counts one entry per bar.
    if (numerator < 1 || denominator < 1)
        return 1;
    // For 4/4, 4 x 4 / 4 x 4 gives 16; for 6/8 it gives 12; for 1/32 it gives 0.5, which truncates
    // to 0 and is raised to 1. The 0.001 keeps a product that lands just under a whole number from
    // losing an entry.
    const double perBar = std::trunc(static_cast<double>(numerator) * 4.0 / denominator * 4.0 + 0.001);
    return static_cast<int32_t>(std::clamp(perBar, 1.0, static_cast<double>(kTRMaximumSubBeatEntries) + 1.0));
}

QFStorage* TRCreateSubBeatEntryStorage(std::span<const TRSubBeatEntry> entries)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    storage->setRefersToElements(false);
    storage->setElementSize(static_cast<int32_t>(sizeof(TRSubBeatEntry)));
    // The lists the time track makes stay within the cap; so does what it stores.
    QFAssertOr(entries.size() <= static_cast<size_t>(kTRMaximumSubBeatEntries), return storage);
    const auto count = static_cast<int32_t>(entries.size());
    if (count > 0) {
        storage->setCount(count);
        std::memcpy(storage->getBytes(), entries.data(), static_cast<size_t>(count) * sizeof(TRSubBeatEntry));
    }
    return storage;
}

std::span<TRSubBeatEntry> TRSubBeatEntriesOf(QFStorage* storage)
{
    // Only a by-value storage of exactly this record size with at least one element is viewed as
    // entries; the span points at the storage's own bytes.
    if (!storage || storage->isReferringToElements() || storage->getElementSize() != static_cast<int32_t>(sizeof(TRSubBeatEntry))
        || storage->getCount() == 0)
        return {};
    return { static_cast<TRSubBeatEntry*>(storage->getBytes()), static_cast<size_t>(storage->getCount()) };
}
