/*
 * Reads the monotonic clock and the kernel's memory counters. The two functions share no state and
 * keep none between calls.
 */
#include "Platform/System/QFPlatformSystem.h"

#include <cstdio>
#include <cstring>
#include <ctime>

double QFPlatformMonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool QFPlatformGetMemoryStatus(uint64_t* total, uint64_t* available)
{
    // The "e" in the mode is the glibc flag that opens the file close-on-exec.
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (!file)
        return false;
    unsigned long long totalKiB = 0, availableKiB = 0;
    bool haveTotal = false, haveAvailable = false;
    char line[256];
    // Reading stops as soon as both counters are found, so the rest of the file is not read.
    while ((!haveTotal || !haveAvailable) && std::fgets(line, sizeof line, file)) {
        if (!haveTotal && std::sscanf(line, "MemTotal: %llu kB", &totalKiB) == 1)
            haveTotal = true;
        else if (!haveAvailable && std::sscanf(line, "MemAvailable: %llu kB", &availableKiB) == 1)
            haveAvailable = true;
    }
    std::fclose(file);
    // When this fails, total and available are left as they were. A zero total counts as no
    // answer.
    if (!haveTotal || !haveAvailable || totalKiB == 0)
        return false;
    *total = totalKiB * 1024;
    *available = availableKiB * 1024;
    return true;
}
