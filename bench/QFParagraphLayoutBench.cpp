// Paragraph layout and its text functions: one character's advance through the per-font cache
// (cached, and cold for both caches) against pango laying the character out directly; a
// label's size through QFFont against pango; layout passes of 200 and 2,000 characters; and
// drawing 50 labels.
#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"
#include "QFUserInterface/Text/QFTextBase.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <filesystem>
#include <string>

namespace {

// The executable's path is resolved through /proc/self/exe, so this only works on Linux. Taking
// the parent twice climbs one folder above the binary's own, for example from /x/build/bench/prog
// to /x/build.
std::filesystem::path buildFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

void setUpFonts()
{
    // A function-local static is initialised once, so the folder is set only on the first call.
    // Every benchmark that asks QFFont for a font calls this first.
    static const bool done = [] {
        QFFont::setFontFolder((buildFolder() / "vst" / "Fonts").string());
        return true;
    }();
    (void)done;
}

// All the benchmarks share one format. It is made on the first call and never released, so it
// lives until the program exits. Fonts are set up first, so the folder is in place before Arial is
// looked up.
QFCharacterFormat* arialFormat()
{
    setUpFonts();
    static QFCharacterFormat* format = [] {
        QFCharacterFormat* f = QFNew<QFCharacterFormat>();
        f->initWithFont(QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 12));
        return f;
    }();
    return format;
}

constexpr const char16_t kLabel[] = u"Transpose by octaves";
// std::size counts the terminating zero: the array holds 21 units, so the label is 20 characters
// long.
constexpr int32_t kLabelLength = int32_t(std::size(kLabel)) - 1;

void BM_TextMeasureCharacterCached(benchmark::State& state)
{
    QFCharacterFormat* format = arialFormat();
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QFTextMeasureCharacter(format, kLabel[i], kLabel[i + 1]));
        // The modulus is kLabelLength - 1, which is 19, so i runs from 0 to 18 and kLabel[i + 1]
        // reaches at most index 19, the final 's', and never the terminator.
        i = (i + 1) % (kLabelLength - 1);
    }
}
BENCHMARK(BM_TextMeasureCharacterCached);

// Units never measured before by either cache: 8,192 characters from the Cyrillic block on, more
// than the font's pair cache keeps, our widths emptied at every round.
void BM_TextMeasureCharacterCold(benchmark::State& state)
{
    QFCharacterFormat* format = arialFormat();
    int32_t i = 0;
    for (auto _ : state) {
        // The units run from U+0400 through U+23FF, each measured with 0 as the following unit.
        benchmark::DoNotOptimize(QFTextMeasureCharacter(format, char16_t(0x0400 + i), 0));
        // After every 8,192 calls the measuring state is released outside the timing, and the same
        // range starts again.
        if (++i == 8192) {
            i = 0;
            state.PauseTiming();
            QFTextReleaseMeasuring();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TextMeasureCharacterCold);

/** pango on the system's font configuration, the same face and options, one layout reused. */
class QFBenchPangoLayout {
public:
    QFBenchPangoLayout()
    {
        // The font map and context are made once and then reused by the layout for every call.
        _map = pango_cairo_font_map_new();
        _context = pango_font_map_create_context(_map);
        // Glyph positions are left unrounded, so pango's widths keep their fractional part.
        pango_context_set_round_glyph_positions(_context, FALSE);
        _description = pango_font_description_from_string("Liberation Sans");
        // The size is absolute and given in pango units, so it is 12 device units, not 12 points.
        pango_font_description_set_absolute_size(_description, 12 * PANGO_SCALE);
        layout = pango_layout_new(_context);
        pango_layout_set_font_description(layout, _description);
        _attributes = pango_attr_list_new();
        // The attribute turns off kerning and the two ligature features for the whole text.
        pango_attr_list_insert(_attributes, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
        pango_layout_set_attributes(layout, _attributes);
    }
    ~QFBenchPangoLayout()
    {
        // Everything is freed in the reverse of the order in which it was made.
        g_object_unref(layout);
        pango_attr_list_unref(_attributes);
        pango_font_description_free(_description);
        g_object_unref(_context);
        g_object_unref(_map);
    }
    // The class owns raw pango handles that its destructor frees, so a copy would free them twice.
    QFBenchPangoLayout(const QFBenchPangoLayout&) = delete;
    QFBenchPangoLayout& operator=(const QFBenchPangoLayout&) = delete;

    PangoLayout* layout;

private:
    PangoFontMap* _map;
    PangoContext* _context;
    PangoFontDescription* _description;
    PangoAttrList* _attributes;
};

// What a layout pass would pay per character without the cache: pango lays out the character.
void BM_PangoCharacterAdvance(benchmark::State& state)
{
    QFBenchPangoLayout pango;
    const char label[] = "Transpose by octaves";
    int32_t i = 0;
    for (auto _ : state) {
        // The label is plain ASCII, so one byte starting at i is exactly one character. i cycles
        // through all 20 characters.
        pango_layout_set_text(pango.layout, label + i, 1);
        int width = 0, height = 0;
        // pango reports sizes in pango units, which are PANGO_SCALE times the pixel size.
        pango_layout_get_size(pango.layout, &width, &height);
        benchmark::DoNotOptimize(width);
        i = (i + 1) % int32_t(sizeof(label) - 1);
    }
}
BENCHMARK(BM_PangoCharacterAdvance);

// One label is measured over and over, to set against BM_GetSizeOfStringNewLabels, where the label
// changes on every call.
void BM_GetSizeOfStringSameLabel(benchmark::State& state)
{
    setUpFonts();
    QFFont* font = QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 12);
    QFString* label = QFSTR("Transpose by octaves");
    for (auto _ : state)
        benchmark::DoNotOptimize(font->getSizeOfString(label));
}
BENCHMARK(BM_GetSizeOfStringSameLabel);

// A different label on every call (1,000 of them), so nothing measured before is reused.
void BM_GetSizeOfStringNewLabels(benchmark::State& state)
{
    setUpFonts();
    QFFont* font = QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 12);
    QFList* labels = QFNew<QFList>();
    for (int32_t i = 0; i < 1000; i++)
        labels->addObject(QFString::createWithFormat("Track %d at %d bpm", i, 60 + i % 140));
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(font->getSizeOfString(static_cast<QFString*>(labels->getObjectAtIndex(i))));
        i = (i + 1) % 1000;
    }
    QFRelease(labels);
}
BENCHMARK(BM_GetSizeOfStringNewLabels);

void BM_PangoLabelSize(benchmark::State& state)
{
    QFBenchPangoLayout pango;
    for (auto _ : state) {
        // A length of -1 tells pango to read the string up to its terminating zero.
        pango_layout_set_text(pango.layout, "Transpose by octaves", -1);
        int width = 0, height = 0;
        pango_layout_get_size(pango.layout, &width, &height);
        benchmark::DoNotOptimize(width);
    }
}
BENCHMARK(BM_PangoLabelSize);

// A whole pass over 200 or 2,000 characters of words into lines 300 pixels wide.
void BM_LayoutPass(benchmark::State& state)
{
    setUpFonts();
    std::string text;
    // The phrase is 44 characters long. For 200, five copies give 220 characters, which are cut to
    // 200; for 2,000, 46 copies give 2,024, which are cut to 2,000.
    while (int64_t(text.size()) < state.range(0))
        text += "the quick brown fox jumps over the lazy dog ";
    text.resize(size_t(state.range(0)));
    QFParagraphLayout* layout = QFNew<QFParagraphLayout>();
    layout->initWithStringAndFont(QFString::createWithCString(text.c_str()), QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 12));
    // At 300 pixels wide the text wraps into several lines.
    layout->getContainer()->setWidth(300);
    for (auto _ : state) {
        // Each pass gets its own pool, so whatever layout autoreleases is freed every round.
        QFAutoreleasePoolScope pool;
        // The layout is marked out of date before each pass; without this, ensureLayout after the
        // first round could find nothing left to do.
        layout->invalidateCharacterRange(0, 0);
        layout->ensureLayout();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    QFRelease(layout);
}
BENCHMARK(BM_LayoutPass)->Arg(200)->Arg(2000);

// Fifty ruler labels laid out once and drawn into a 600 × 400 sheet, greyscale antialiased.
void BM_DrawInRectFiftyLabels(benchmark::State& state)
{
    setUpFonts();
    QFList* labels = QFNew<QFList>();
    for (int32_t i = 0; i < 50; i++) {
        QFParagraphLayout* label = QFAutorelease(QFNew<QFParagraphLayout>());
        label->initWithStringAndFont(QFString::createWithFormat("%d bpm", 40 + i * 4), QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 11));
        // Each label is laid out before the timing starts, so the loop measures drawing only.
        label->ensureLayout();
        labels->addObject(label);
    }
    QFPlatformSurface sheet = QFPlatformSurface::create(600, 400, QFPlatformPixelFormat::rgb24);
    auto target = std::make_unique<QFGraphicsTarget>();
    target->image = &sheet;
    // createWithTarget takes ownership of the target. The context is retained here and released
    // after unlockFocus.
    QFGraphicsContext* gc = QFRetain(QFGraphicsContext::createWithTarget(std::move(target)));
    gc->lockFocus();
    for (auto _ : state) {
        for (int32_t i = 0; i < 50; i++) {
            // The labels form a grid of five columns 120 apart and ten rows 40 apart: i = 7 lands
            // at (240, 40). The last cell ends at 580 by 380, inside the sheet.
            const QFRect rect { float((i % 5) * 120), float((i / 5) * 40), 100, 20 };
            // Saving and restoring around the translation lets each label draw at 0, 0 in its own
            // cell without the offsets adding up.
            gc->saveGraphicsState();
            gc->translateBy(rect.x, rect.y);
            static_cast<QFParagraphLayout*>(labels->getObjectAtIndex(i))->drawInRect(QFRect { 0, 0, rect.width, rect.height });
            gc->restoreGraphicsState();
        }
    }
    gc->unlockFocus();
    gc->release();
    QFRelease(labels);
}
BENCHMARK(BM_DrawInRectFiftyLabels);

} // namespace
