#pragma once

#include "Platform/Graphics/QFPlatformSurface.h"

#include <cstdint>
#include <string>
#include <vector>

class QFFont;
class QFGraphicsContext;
class QFPlatformFontSystem;

// Helpers of the graphics tests: surfaces drawn through a context, masks, fonts and Python.

/**
 * An ARGB32 (or RGB24) surface cleared to zero and a graphics context drawing into it, its
 * focus locked for the sheet's life, antialiasing as asked. Neither copied nor moved: the
 * context points at the surface.
 */
class QFContextSheet {
public:
    QFContextSheet(int32_t width, int32_t height, bool antialias = false,
        QFPlatformPixelFormat format = QFPlatformPixelFormat::argb32);
    ~QFContextSheet();
    QFContextSheet(const QFContextSheet&) = delete;
    QFContextSheet& operator=(const QFContextSheet&) = delete;

    QFGraphicsContext* operator->() const { return gc; }
    /** '.' for a pixel equal to `background` (premultiplied), '#' for any other, row by row. */
    std::vector<std::string> mask(uint32_t background = 0) const;
    uint32_t pixel(int32_t x, int32_t y) const { return surface.getPremultipliedPixel(x, y); }

    QFPlatformSurface surface;
    QFGraphicsContext* gc;
};

/** The font faces the build copied beside the plug-in (FENNIC_BUILD_DIR/vst/Fonts). */
std::string graphicsTestFontFolder();
/** One font system for the test program, made on first use and kept. */
QFPlatformFontSystem& graphicsTestFontSystem();
/** A new autoreleased font of the test font system. */
QFFont* createTestFont(const char* family, double size, bool bold = false);

/** The build folder: FENNIC_BUILD_DIR, else the folder above the test program's. */
std::string graphicsTestBuildFolder();
/** The folder of a source file as its __FILE__ names it (relative names are the build's). */
std::string sourceFolderOf(const char* file);

struct QFPythonResult {
    std::string output;
    int status = -1;
};
/** Runs the script with Debian's Python 3, the input on its standard input; its standard error
 *  goes to the test's. */
QFPythonResult runPython(const std::string& script, const std::string& input);
