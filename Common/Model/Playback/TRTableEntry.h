#pragma once

#include <atomic>
#include <cstdint>

// The per-frame tables are rewritten in place while the renderer may read them: each entry is
// read and written whole (relaxed atomics), so a block sees an old or a new value, never a torn
// one. On the machines we build for these are plain loads and stores.

template <typename T>
inline T TRLoadTableEntry(const T* table, int64_t index)
{
    return std::atomic_ref<T>(const_cast<T&>(table[index])).load(std::memory_order_relaxed);
}

template <typename T>
inline void TRStoreTableEntry(T* table, int64_t index, T value)
{
    std::atomic_ref<T>(table[index]).store(value, std::memory_order_relaxed);
}

/** A table pointer the renderer takes: published whole, with what it points at. */
template <typename T>
inline const T* TRLoadTablePointer(const T* const& pointer)
{
    return std::atomic_ref<const T*>(const_cast<const T*&>(pointer)).load(std::memory_order_acquire);
}

template <typename T>
inline void TRStoreTablePointer(const T*& pointer, const T* value)
{
    std::atomic_ref<const T*>(pointer).store(value, std::memory_order_release);
}
