// The user interface's shared caches and drawing of small images: looking images and fonts up
// (the named font's key is formatted on every call), drawing a 32 × 32 icon plain, keyed and at
// half opacity, and measuring a label through QFFont against pango laying it out directly.
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <filesystem>
#include <string>

namespace {

std::filesystem::path buildFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// The committed resources and the build's fonts, set once.
void setUp()
{
    static const bool done = [] {
        QFFont::setFontFolder((buildFolder() / "vst" / "Fonts").string());
        const std::string resources = (buildFolder().parent_path().parent_path() / "resources").string();
        QFApplication::setResourceDirectory(QFFilePath::createWithPosixPath(QFString::createWithCString(resources.c_str())));
        return true;
    }();
    (void)done;
}

void BM_GetImageNamed(benchmark::State& state)
{
    setUp();
    QFString* name = QFSTR("Play");
    benchmark::DoNotOptimize(QFImage::getImageNamed(name));
    for (auto _ : state)
        benchmark::DoNotOptimize(QFImage::getImageNamed(name));
}
BENCHMARK(BM_GetImageNamed);

void BM_GetStandardImageWithId(benchmark::State& state)
{
    setUp();
    benchmark::DoNotOptimize(QFImage::getStandardImageWithId(150));
    int32_t calls = 0;
    QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QFImage::getStandardImageWithId(150));
        // The number key is autoreleased; a pool per many calls, as the event loop drains it.
        if (++calls % 1024 == 0) {
            pool->release();
            pool = QFNew<QFAutoreleasePool>();
        }
    }
    pool->release();
}
BENCHMARK(BM_GetStandardImageWithId);

void BM_GetFontWithNameFlagsSize(benchmark::State& state)
{
    setUp();
    QFString* family = QFSTR("Arial");
    int32_t calls = 0;
    QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QFFont::getFontWithNameFlagsSize(family, 1, 12));
        // The key string is autoreleased; a pool per many calls, as the event loop drains it.
        if (++calls % 1024 == 0) {
            pool->release();
            pool = QFNew<QFAutoreleasePool>();
        }
    }
    pool->release();
}
BENCHMARK(BM_GetFontWithNameFlagsSize);

// Draws a 32 × 32 icon into a 256 × 256 sheet: 0 plain, 1 keyed (white), 2 half alpha.
void BM_DrawIcon(benchmark::State& state)
{
    setUp();
    QFImage* icon = QFRetain(QFImage::createTransparentImageWithSize(32, 32));
    icon->lockFocus();
    QFGraphicsContext::getCurrentContext()->setColor(QFColor::createWithRedGreenBlue(0.2f, 0.4f, 0.8f));
    QFGraphicsContext::getCurrentContext()->fillCircle(16, 16, 12);
    icon->unlockFocus();
    if (state.range(0) == 1)
        icon->setBackgroundColor(QFColor::createWithRedGreenBlue(1, 1, 1));
    const int32_t operation = state.range(0) == 2 ? 3 : 2;
    QFPlatformSurface sheet = QFPlatformSurface::create(256, 256, QFPlatformPixelFormat::argb32);
    auto target = std::make_unique<QFGraphicsTarget>();
    target->image = &sheet;
    QFGraphicsContext* gc = QFRetain(QFGraphicsContext::createWithTarget(std::move(target)));
    gc->lockFocus();
    int32_t i = 0;
    for (auto _ : state) {
        icon->compositeToPoint(float((i * 37) % 224), float((i * 53) % 224), operation);
        i++;
    }
    gc->unlockFocus();
    gc->release();
    icon->release();
}
BENCHMARK(BM_DrawIcon)->Arg(0)->Arg(1)->Arg(2);

void BM_SizeOfLabel(benchmark::State& state)
{
    setUp();
    QFFont* font = QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 12);
    QFString* label = QFSTR("Transpose by octaves");
    for (auto _ : state)
        benchmark::DoNotOptimize(font->getSizeOfString(label));
}
BENCHMARK(BM_SizeOfLabel);

// The peer: pango on the system's font configuration, the same face and options.
void BM_SizeOfLabelPango(benchmark::State& state)
{
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    PangoFontDescription* description = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(description, 12 * PANGO_SCALE);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, description);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    pango_layout_set_attributes(layout, attributes);
    const char* label = "Transpose by octaves";
    for (auto _ : state) {
        pango_layout_set_text(layout, label, -1);
        int width = 0, height = 0;
        pango_layout_get_size(layout, &width, &height);
        benchmark::DoNotOptimize(width);
    }
    pango_attr_list_unref(attributes);
    g_object_unref(layout);
    pango_font_description_free(description);
    cairo_font_options_destroy(options);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(BM_SizeOfLabelPango);

} // namespace
