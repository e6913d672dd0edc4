#include "Common/UserInterface/Application/TRTirandelApplication.h"

#include <atomic>

namespace {

std::atomic<bool> playingOriginal { false };
std::atomic<bool> playingDetectedPitch { false };
std::atomic<bool> speedControlActive { false };

} // namespace

bool TRTirandelApplication::isPlayingOriginal()
{
    return playingOriginal.load(std::memory_order_relaxed);
}

void TRTirandelApplication::setPlayingOriginal(bool flag)
{
    playingOriginal.store(flag, std::memory_order_relaxed);
}

bool TRTirandelApplication::isPlayingDetectedPitch()
{
    return playingDetectedPitch.load(std::memory_order_relaxed);
}

void TRTirandelApplication::setPlayingDetectedPitch(bool flag)
{
    playingDetectedPitch.store(flag, std::memory_order_relaxed);
}

bool TRTirandelApplication::isSpeedControlActive()
{
    return speedControlActive.load(std::memory_order_relaxed);
}

void TRTirandelApplication::setSpeedControlActive(bool flag)
{
    speedControlActive.store(flag, std::memory_order_relaxed);
}
