#pragma once

#include <cstdint>

/** A stretch of positions in a text or list, passed by value. A location of -1 means not found. */
struct QFRange {
    int32_t location;
    int32_t length;
};
