#pragma once

#include "Platform/Window/QFPlatformNativeEvent.h"

#include <deque>

/** Input that arrived during a tracking wait and was not yet answered; kept for the next wait. */
struct QFRootViewTrackingQueue {
    std::deque<QFPlatformNativeEvent> events;
};
