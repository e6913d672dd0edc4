#pragma once

#include "Platform/Graphics/QFPlatformSurface.h"

#include <cstdint>
#include <string>
#include <vector>

// Helpers of the drawing and text tests.

/** The font faces the build copied beside the plug-in: FENNIC_BUILD_DIR/vst/Fonts (ctest sets
 *  it), else vst/Fonts in the build folder above the test program. */
std::string testFontFolder();

/** The pixels of a surface as a picture of characters, one string per row: '.' for a pixel
 *  equal to `background`, '#' for any other. */
std::vector<std::string> pixelMask(const QFPlatformSurface& surface, uint32_t background = 0);

/** The output of a command run through the shell, and its exit status. */
struct QFCommandResult {
    std::string output;
    int status = -1;
};
QFCommandResult runCommand(const std::string& command);

/** A file's bytes; empty when it cannot be read. */
std::vector<uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
