#include "Platform/FFT/QFPlatformFFT.h"

#include <fftw3.h>

#include <atomic>
#include <mutex>

struct QFPlatformFFTPlans {
    int32_t length;
    fftwf_plan forward;
    fftwf_plan inverse;
};

namespace {

constexpr int32_t kLengthCount = kQFPlatformFFTMaximumLog2 - kQFPlatformFFTMinimumLog2 + 1;

// Answered without a lock once made; the plans are never destroyed, so a pointer read here
// stays valid for the life of the process.
std::atomic<const QFPlatformFFTPlans*> gPlans[kLengthCount];

// The planner is not reentrant; every call into it goes through this lock.
std::mutex& plannerLock()
{
    static std::mutex* const lock = new std::mutex; // immortal: plans may be asked for during exit
    return *lock;
}

// Estimated plans: the same plan, and so the same results to the last bit, on every run,
// and no time spent measuring.
constexpr unsigned kPlannerFlags = FFTW_ESTIMATE;

const QFPlatformFFTPlans* makePlans(int32_t log2Size)
{
    const int length = 1 << log2Size;
    float* real = fftwf_alloc_real(static_cast<size_t>(length));
    fftwf_complex* complex = fftwf_alloc_complex(static_cast<size_t>(length / 2 + 1));
    QFPlatformFFTPlans* plans = nullptr;
    if (real && complex) {
        // The c2r plan may overwrite its input (the complex array), which the callers allow.
        fftwf_plan forward = fftwf_plan_dft_r2c_1d(length, real, complex, kPlannerFlags | FFTW_PRESERVE_INPUT);
        fftwf_plan inverse = fftwf_plan_dft_c2r_1d(length, complex, real, kPlannerFlags | FFTW_DESTROY_INPUT);
        if (forward && inverse) {
            plans = new QFPlatformFFTPlans { length, forward, inverse };
        } else {
            if (forward)
                fftwf_destroy_plan(forward);
            if (inverse)
                fftwf_destroy_plan(inverse);
        }
    }
    fftwf_free(real);
    fftwf_free(complex);
    return plans;
}

} // namespace

int32_t QFPlatformFFTLog2OfLength(int32_t length)
{
    for (int32_t p = kQFPlatformFFTMinimumLog2; p <= kQFPlatformFFTMaximumLog2; p++) {
        if (length == (int32_t { 1 } << p))
            return p;
    }
    return 0;
}

const QFPlatformFFTPlans* QFPlatformFFTGetPlans(int32_t log2Size)
{
    if (log2Size < kQFPlatformFFTMinimumLog2 || log2Size > kQFPlatformFFTMaximumLog2)
        return nullptr;
    std::atomic<const QFPlatformFFTPlans*>& slot = gPlans[log2Size - kQFPlatformFFTMinimumLog2];
    if (const QFPlatformFFTPlans* plans = slot.load(std::memory_order_acquire))
        return plans;
    std::lock_guard<std::mutex> guard(plannerLock());
    const QFPlatformFFTPlans* plans = slot.load(std::memory_order_relaxed);
    if (!plans) {
        plans = makePlans(log2Size);
        slot.store(plans, std::memory_order_release);
    }
    return plans;
}

float* QFPlatformFFTAllocate(size_t count)
{
    return fftwf_alloc_real(count);
}

void QFPlatformFFTFree(float* floats)
{
    fftwf_free(floats);
}

size_t QFPlatformFFTAlignedCount(size_t count)
{
    constexpr size_t kFloats = 64 / sizeof(float); // a cache line: enough for every SIMD width
    return (count + kFloats - 1) / kFloats * kFloats;
}

bool QFPlatformFFTIsAligned(const float* floats)
{
    // The planned arrays came from the library's allocator, whose alignment answers 0.
    return fftwf_alignment_of(const_cast<float*>(floats)) == 0;
}

void QFPlatformFFTRealToComplex(const QFPlatformFFTPlans* plans, const float* real, float* complex)
{
    // Planned with FFTW_PRESERVE_INPUT: the input is only read.
    fftwf_execute_dft_r2c(plans->forward, const_cast<float*>(real), reinterpret_cast<fftwf_complex*>(complex));
}

void QFPlatformFFTComplexToReal(const QFPlatformFFTPlans* plans, float* complex, float* real)
{
    // A real signal's bins 0 and N/2 are real; what a caller left in their imaginary parts
    // must not reach the result.
    complex[1] = 0.0f;
    complex[plans->length + 1] = 0.0f;
    fftwf_execute_dft_c2r(plans->inverse, reinterpret_cast<fftwf_complex*>(complex), real);
}
