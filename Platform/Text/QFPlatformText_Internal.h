#pragma once

#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Text/QFPlatformFontSystem.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pango/pangocairo.h>

#include <map>
#include <string>
#include <unordered_map>

// What the font system and its fonts share behind their public headers.

inline constexpr int kQFPlatformTextRenderingCount = 3;

struct QFPlatformFontSystem::Native {
    /** A face's cell metrics in design units. */
    struct CellMetrics {
        double winAscent = 0;
        double winDescent = 0;
        double unitsPerEm = 0;
    };

    std::string folder;
    FcConfig* config = nullptr;
    PangoFontMap* fontMap = nullptr;
    /** One per rendering style: the styles differ in their font options only. */
    PangoContext* contexts[kQFPlatformTextRenderingCount] = {};
    /** Kerning and ligatures off, for every layout. */
    PangoAttrList* attributes = nullptr;
    FT_Library freetype = nullptr;
    std::map<std::string, CellMetrics> cellMetrics; // by face file and index

    ~Native();
    /** The OS/2 cell metrics of a face, read once. False when the face has no such table. */
    bool getCellMetrics(const std::string& path, int index, CellMetrics& metrics);
};

struct QFPlatformFont::Native {
    /** Character pairs measured, by (character << 32 | next); emptied when it grows past this. */
    static constexpr size_t kMaximumMeasuredPairs = 4096;

    QFPlatformFontSystem::Native* system = nullptr;
    PangoFontDescription* description = nullptr;
    PangoLayout* layouts[kQFPlatformTextRenderingCount] = {};
    std::unordered_map<uint64_t, QFPlatformRect> measuredPairs;

    ~Native();
    /** The layout of the font in that style, made on first use. */
    PangoLayout* getLayout(QFPlatformTextRendering rendering);
};
