/*
 * Counts heap allocations and frees made on the current thread while a QFAllocationCounter is
 * active, so a test can check that a path allocates nothing. Under an address or thread sanitizer,
 * it installs the sanitizer's malloc and free hooks once. Otherwise it replaces the C allocation
 * functions with versions that count and then forward to the C library's own entry points. Each
 * counter notes the thread's totals at construction and raises the thread's counting depth; stop
 * lowers the depth and stores the differences.
 */
#include "QFAllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <mutex>

namespace {

// Constant-initialised plain values: reading them needs no initialisation and no allocation,
// so the allocator itself may touch them.
thread_local int32_t tCountingDepth = 0;
thread_local int64_t tAllocations = 0;
thread_local int64_t tFrees = 0;

// Counts only while a counter on this thread is active, so allocations elsewhere cost one
// comparison.
void noteAllocation()
{
    if (tCountingDepth > 0)
        tAllocations++;
}

void noteFree()
{
    if (tCountingDepth > 0)
        tFrees++;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// A sanitizer owns the C allocator; it tells installed hooks about every block it hands out
// or takes back, whichever function was called.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));

namespace {

void mallocHook(const volatile void*, size_t)
{
    noteAllocation();
}

void freeHook(const volatile void* block)
{
    if (block)
        noteFree();
}

void installHooks()
{
    static std::once_flag once;
    std::call_once(once, [] { __sanitizer_install_malloc_and_free_hooks(&mallocHook, &freeHook); });
}

} // namespace

#else

// The C library's own functions, which these replacements forward to.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

void installHooks()
{
}

bool isPowerOfTwo(size_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

extern "C" {

void* malloc(size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc(size);
}

void free(void* block) noexcept
{
    if (block)
        noteFree();
    __libc_free(block);
}

void* calloc(size_t count, size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc(count, size);
}

// A realloc counts as one allocation, plus one free when it is given an existing block, even if
// that block only grows in place.
void* realloc(void* block, size_t size) noexcept
{
    noteAllocation();
    if (block)
        noteFree();
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) noexcept
{
    // The alignment must be a power of two and a multiple of the pointer size, such as 16 on a
    // 64-bit target; the check runs before counting, so a rejected call counts nothing.
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    noteAllocation();
    void* block = __libc_memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *result = block;
    return 0;
}

} // extern "C"

#endif

QFAllocationCounter::QFAllocationCounter()
{
    installHooks();
    _allocationsAtStart = tAllocations;
    _freesAtStart = tFrees;
    tCountingDepth++;
}

QFAllocationCounter::~QFAllocationCounter()
{
    stop();
}

void QFAllocationCounter::stop()
{
    // A non-negative total means stop already ran, so the destructor after an explicit stop does
    // not lower the depth twice.
    if (_allocations >= 0)
        return;
    tCountingDepth--;
    _allocations = tAllocations - _allocationsAtStart;
    _frees = tFrees - _freesAtStart;
}

int64_t QFAllocationCounter::getAllocations() const
{
    // Before stop, reports the difference so far.
    return _allocations >= 0 ? _allocations : tAllocations - _allocationsAtStart;
}

int64_t QFAllocationCounter::getFrees() const
{
    return _frees >= 0 ? _frees : tFrees - _freesAtStart;
}
