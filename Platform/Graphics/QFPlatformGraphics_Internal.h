#pragma once

#include "Platform/Graphics/QFPlatformPath.h"

#include <cairo.h>

// What the Platform graphics code shares behind its public headers.

/** Appends the figure to the context's current path, through its current transform. */
void QFPlatformAppendPath(cairo_t* context, const QFPlatformPath& path);
