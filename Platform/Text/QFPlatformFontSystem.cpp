/*
 * Builds the font system from four parts: a private fontconfig configuration with only the shipped
 * face files and the alias rules, a Pango cairo FreeType font map bound to it, one Pango context
 * per rendering style, and an attribute list shared by every layout. create checks and registers
 * every face file before any Pango object exists. createFont resolves a family through the map and
 * reads the chosen face's OS/2 win metrics through FreeType, remembered in Native, then scales
 * them to the pixel size. Fonts hold a pointer to this Native and use its contexts and attributes.
 */
#include "Platform/Text/QFPlatformFontSystem.h"

#include "Platform/Files/QFPlatformModuleFolder.h"
#include "Platform/Text/QFPlatformText_Internal.h"

#include FT_TRUETYPE_TABLES_H
#include <pango/pangofc-fontmap.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// create requires every listed file to be a readable regular file in the folder.
constexpr const char* kFontFileNames[] = {
    "LiberationSans-Regular.ttf",
    "LiberationSans-Bold.ttf",
    "LiberationSans-Italic.ttf",
    "LiberationSans-BoldItalic.ttf",
    "LiberationMono-Regular.ttf",
    "LiberationMono-Bold.ttf",
    "LiberationMono-Italic.ttf",
    "LiberationMono-BoldItalic.ttf",
    "tahoma.ttf",
    "tahomabd.ttf",
    "DejaVuSans.ttf",
    "DejaVuSans-Bold.ttf",
};

// The alias table and the synthetic oblique. Each named family gets its stand-in put before it;
// every request then ends in sans-serif, which is Liberation Sans, then DejaVu Sans.
constexpr const char* kConfiguration = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="pattern"><test name="family"><string>Arial</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Liberation Sans</string></edit></match>
  <match target="pattern"><test name="family"><string>Helvetica</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Liberation Sans</string></edit></match>
  <match target="pattern"><test name="family"><string>Courier</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Liberation Mono</string></edit></match>
  <match target="pattern"><test name="family"><string>Courier New</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Liberation Mono</string></edit></match>
  <match target="pattern"><test name="family"><string>MS Sans Serif</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Tahoma</string></edit></match>
  <match target="pattern"><test name="family"><string>MS Shell Dlg</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Tahoma</string></edit></match>
  <match target="pattern">
    <edit name="family" mode="append_last" binding="strong"><string>sans-serif</string></edit></match>
  <match target="pattern"><test name="family"><string>sans-serif</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Liberation Sans</string><string>DejaVu Sans</string></edit></match>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign"><times><name>matrix</name>
      <matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix></times></edit>
    <edit name="slant" mode="assign" binding="strong"><const>oblique</const></edit></match>
</fontconfig>
)";

// Makes the cairo font options that set one rendering style apart from the others.
void setFontOptions(PangoContext* context, QFPlatformTextRendering rendering)
{
    cairo_font_options_t* options = cairo_font_options_create();
    // Metrics hinting is off, so advances are not rounded to whole pixels and widths stay the same
    // in every style.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    switch (rendering) {
    // Standard keeps the backend's default antialiasing and hinting.
    case QFPlatformTextRendering::standard:
        break;
    case QFPlatformTextRendering::grey:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        break;
    case QFPlatformTextRendering::bilevel:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
        break;
    }
    // Pango copies the options, so they are destroyed right after.
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

} // namespace

QFPlatformFontSystem::Native::~Native()
{
    // Contexts go first because they hold the font map. The configuration and FreeType are
    // released after the map.
    for (PangoContext* context : contexts)
        if (context)
            g_object_unref(context);
    if (fontMap) {
        // The font map keeps its configuration past its end unless it is taken back first.
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), nullptr);
        g_object_unref(fontMap);
    }
    if (attributes)
        pango_attr_list_unref(attributes);
    if (config)
        FcConfigDestroy(config);
    if (freetype)
        FT_Done_FreeType(freetype);
}

bool QFPlatformFontSystem::Native::getCellMetrics(const std::string& path, int index, CellMetrics& metrics)
{
    // One face file can hold several faces, so the key pairs the path with the face index:
    // "/x/tahoma.ttf#0".
    const std::string key = path + "#" + std::to_string(index);
    if (auto found = cellMetrics.find(key); found != cellMetrics.end()) {
        metrics = found->second;
        return true;
    }
    FT_Face face = nullptr;
    // On failure nothing is cached and metrics stay untouched, so a later call tries again.
    if (FT_New_Face(freetype, path.c_str(), index, &face) != 0)
        return false;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // A zero unitsPerEm is refused, since createFont divides by it.
    const bool found = os2 && face->units_per_EM > 0;
    if (found)
        metrics = { double(os2->usWinAscent), double(os2->usWinDescent), double(face->units_per_EM) };
    FT_Done_Face(face);
    if (found)
        cellMetrics.emplace(key, metrics);
    return found;
}

QFPlatformFontSystem::QFPlatformFontSystem(std::unique_ptr<Native> native)
    : _native(std::move(native))
{
}

QFPlatformFontSystem::~QFPlatformFontSystem() = default;

std::span<const char* const> QFPlatformFontSystem::getFontFileNames()
{
    // The span views the static array, so it stays valid for the life of the program.
    return kFontFileNames;
}

std::string QFPlatformFontSystem::getModuleFontFolder()
{
    return QFPlatformGetModuleFolder() + "/Fonts";
}

std::unique_ptr<QFPlatformFontSystem> QFPlatformFontSystem::create(const std::string& folder, std::string& error)
{
    auto native = std::make_unique<Native>();
    native->folder = folder;
    native->config = FcConfigCreate();
    // On any early return the partly built Native is released by its destructor.
    if (!native->config || FT_Init_FreeType(&native->freetype) != 0) {
        error = "the font libraries cannot start";
        return nullptr;
    }
    for (const char* name : kFontFileNames) {
        const std::string path = folder + "/" + name;
        struct stat status;
        // The first file that is missing or not a regular file stops create; its path goes into
        // error.
        if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            error = "the font file " + path + " is missing";
            return nullptr;
        }
        // FcConfigAppFontAddFile adds the face to this private configuration only.
        if (access(path.c_str(), R_OK) != 0
            || !FcConfigAppFontAddFile(native->config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
            error = "the font file " + path + " cannot be read";
            return nullptr;
        }
    }
    // FcTrue asks fontconfig to report errors in the alias text.
    if (!FcConfigParseAndLoadFromMemory(native->config, reinterpret_cast<const FcChar8*>(kConfiguration), FcTrue)) {
        error = "the font configuration cannot be read";
        return nullptr;
    }
    native->fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    // A fontconfig configuration can only be set on a fontconfig-based map.
    if (!native->fontMap || !PANGO_IS_FC_FONT_MAP(native->fontMap)) {
        error = "the text library has no font map over the font files";
        return nullptr;
    }
    // From here on the map sees only the registered faces and the alias rules, not the system's
    // fonts.
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(native->fontMap), native->config);
    // Contexts are indexed by the enum's numbers, as getLayout indexes them.
    for (int style = 0; style < kQFPlatformTextRenderingCount; style++) {
        PangoContext* context = pango_font_map_create_context(native->fontMap);
        native->contexts[style] = context;
        // Unrounded glyph positions keep fractional advances, so a run's width is the sum of its
        // characters' widths.
        pango_context_set_round_glyph_positions(context, FALSE);
        // Fixed, so neither the process's locale nor its language decide the fallback order.
        pango_context_set_language(context, pango_language_from_string("en"));
        // The base direction is fixed as well, so layout does not depend on the environment.
        pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
        setFontOptions(context, QFPlatformTextRendering(style));
    }
    native->attributes = pango_attr_list_new();
    // A single list is shared by every layout of every font, turning off kerning and both ligature
    // features.
    pango_attr_list_insert(native->attributes, pango_attr_font_features_new("kern=0,liga=0,clig=0"));
    return std::unique_ptr<QFPlatformFontSystem>(new QFPlatformFontSystem(std::move(native)));
}

std::unique_ptr<QFPlatformFont> QFPlatformFontSystem::createFont(const std::string& family, double pixelSize, bool bold, bool italic)
{
    // The size is checked before anything is allocated; NaN fails isfinite.
    if (!std::isfinite(pixelSize) || pixelSize <= 0 || pixelSize > 16384)
        return nullptr;
    auto font = std::unique_ptr<QFPlatformFont>(new QFPlatformFont());
    font->_native = std::make_unique<QFPlatformFont::Native>();
    QFPlatformFont::Native& native = *font->_native;
    native.system = _native.get();
    native.description = pango_font_description_new();
    // The family list syntax reads commas as separators; a family name is taken whole.
    std::string name = family;
    // "Foo, Bar" becomes "Foo  Bar", one family name.
    std::replace(name.begin(), name.end(), ',', ' ');
    pango_font_description_set_family(native.description, name.c_str());
    // An absolute size is in device units, here pixels, times PANGO_SCALE.
    pango_font_description_set_absolute_size(native.description, pixelSize * PANGO_SCALE);
    pango_font_description_set_weight(native.description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(native.description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

    // The face is resolved with the standard context; the others share the same font map and
    // configuration.
    PangoFont* loaded = pango_font_map_load_font(_native->fontMap, _native->contexts[0], native.description);
    if (!loaded)
        return nullptr;
    // Only a fontconfig-based font carries the pattern that names its file, family and face index.
    FcPattern* pattern = PANGO_IS_FC_FONT(loaded) ? pango_fc_font_get_pattern(PANGO_FC_FONT(loaded)) : nullptr;
    FcChar8* file = nullptr;
    FcChar8* resolvedFamily = nullptr;
    int index = 0;
    Native::CellMetrics metrics;
    // All four steps must succeed. The index picks the face within a file that holds several.
    const bool resolved = pattern && FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch
        && FcPatternGetString(pattern, FC_FAMILY, 0, &resolvedFamily) == FcResultMatch
        && FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch
        && _native->getCellMetrics(reinterpret_cast<const char*>(file), index, metrics);
    if (resolved) {
        font->_familyName = reinterpret_cast<const char*>(resolvedFamily);
        font->_faceFileName = std::filesystem::path(reinterpret_cast<const char*>(file)).filename().string();
    }
    // Family and file name were copied into strings above, since the pattern's strings belong to
    // the loaded font released here.
    g_object_unref(loaded);
    if (!resolved)
        return nullptr;
    font->_requestedFamily = family;
    font->_size = pixelSize;
    font->_bold = bold;
    font->_italic = italic;
    // The win metrics are scaled from design units to pixels: usWinAscent 1800 over unitsPerEm
    // 2000 at size 12 gives an ascent of 10.8.
    font->_ascent = metrics.winAscent * pixelSize / metrics.unitsPerEm;
    font->_descent = metrics.winDescent * pixelSize / metrics.unitsPerEm;
    return font;
}
