// Redrawing a whole 800 × 600 panel of 200 titled controls (buttons, fields, sliders, switches,
// progress bars, data fields), background first, in a bitmap skin, the plain look, the classic
// look and the metal look, and the classic look's dithered fill over the whole panel. A panel
// must redraw well within a frame (16 ms).
#include "QFUserInterface/Appearance/QFBitmapAppearance.h"
#include "QFUserInterface/Appearance/QFMetalAppearance.h"
#include "QFUserInterface/Appearance/QFWindowsAppearance.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Returns the benchmark executable's grandparent folder, read through the /proc/self/exe link that
// Linux provides.
std::filesystem::path buildFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

QFAppearance* testSkin()
{
    // The skin is built once, on the first call. Pointing the font folder at the build's fonts is
    // a side effect the other looks rely on, hence their calls to testSkin().
    static QFAppearance* skin = [] {
        QFFont::setFontFolder((buildFolder() / "vst" / "Fonts").string());
        // The test skin's bundle lives in the source tree, two folders above the build folder.
        const std::string info = (buildFolder().parent_path().parent_path() / "tests" / "QFUserInterface" / "Appearance"
            / "TestSkin.appearance" / "Info.plist").string();
        QFBitmapAppearance* made = QFNew<QFBitmapAppearance>();
        QFGuard([&] { made->setBundle(QFFilePath::createWithPosixPath(QFString::createWithCString(info.c_str()))); },
            [&](QFException*) { QFRelease(made); });
        return made;
    }();
    return skin;
}

QFAppearance* plainLook()
{
    // Each look is made once and kept for the life of the process.
    static QFAppearance* plain = QFNew<QFAppearance>();
    return plain;
}

QFWindowsAppearance* classicLook()
{
    static QFWindowsAppearance* classic = QFNew<QFWindowsAppearance>();
    return classic;
}

QFAppearance* metalLook()
{
    // The resource folder is set before the metal look is constructed.
    static QFAppearance* metal = [] {
        // Its background tile comes from the resources the build ships.
        const std::string resources = (buildFolder() / "vst" / "Resources").string();
        QFApplication::setResourceDirectory(QFFilePath::createWithPosixPath(QFString::createWithCString(resources.c_str())));
        return QFNew<QFMetalAppearance>();
    }();
    return metal;
}

// Draws the background, then 200 controls in a 10 × 20 grid of 80 × 30 cells, each 72 × 20 and
// inset by 4 and 5. The last cell spans 724–796 by 575–595, inside the 800 × 600 panel.
void drawPanel(QFAppearance* appearance, QFGraphicsContext* context)
{
    static constexpr int32_t kTypes[] { QFControlTypePushButton, QFControlTypeTextField, QFControlTypeHorizontalSlider,
        QFControlTypeSlider, QFControlTypeSwitchButton, QFControlTypeProgressBar, QFControlTypeDataField,
        QFControlTypeRadioButton };
    appearance->fillBackground(context, { 0, 0, 800, 600 }, { 0, 0, 800, 600 });
    QFString* title = QFSTR("Level");
    for (int32_t i = 0; i < 200; ++i) {
        // The eight types repeat every eight controls, 25 of each.
        const int32_t type = kTypes[i % 8];
        const QFRect rect { float(i % 10) * 80 + 4, float(i / 10) * 30 + 5, 72, 20 };
        // The sixth argument alternates with i. The seventh is true for every third run of eight
        // controls: i = 0–7, 24–31, 48–55 and so on.
        appearance->drawControl(context, type, rect, 5, i & 1, true, (i / 8) % 3 == 0, false);
        // The value steps 0, 0.1 … 1.0 and repeats every 11 controls.
        appearance->drawControlPart(context, type, rect, float(i % 11) / 10, 0.3f, true, false, false);
        appearance->drawTitleForControlType(context, type, rect, title, nullptr, kQFDefaultTextAlignment, true, false, false);
    }
}

/** Draws into an 800 × 600 surface, once per iteration, in a pool of its own. */
template <class Draw>
void runOnPanel(benchmark::State& state, Draw draw)
{
    // Surface, context and focus are set up once, outside the timed loop, and undone after it.
    QFPlatformSurface surface = QFPlatformSurface::create(800, 600, QFPlatformPixelFormat::argb32);
    auto target = std::make_unique<QFGraphicsTarget>();
    target->image = &surface;
    QFGraphicsContext* context = QFRetain(QFGraphicsContext::createWithTarget(std::move(target)));
    context->lockFocus();
    for (auto _ : state) {
        // A pool per iteration makes releasing each draw's autoreleased objects part of that
        // draw's time.
        QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
        draw(context);
        pool->release();
        // Keeps the compiler from discarding the writes to the surface.
        benchmark::ClobberMemory();
    }
    context->unlockFocus();
    context->release();
}

void runPanel(benchmark::State& state, QFAppearance* appearance)
{
    // A null look skips the run instead of drawing.
    if (!appearance) {
        state.SkipWithError("the test skin cannot be read");
        return;
    }
    runOnPanel(state, [appearance](QFGraphicsContext* context) { drawPanel(appearance, context); });
}

void BM_PanelInTheSkin(benchmark::State& state)
{
    runPanel(state, testSkin());
}
BENCHMARK(BM_PanelInTheSkin)->Unit(benchmark::kMillisecond);

void BM_PanelInThePlainLook(benchmark::State& state)
{
    testSkin(); // the same fonts
    runPanel(state, plainLook());
}
BENCHMARK(BM_PanelInThePlainLook)->Unit(benchmark::kMillisecond);

void BM_PanelInTheClassicLook(benchmark::State& state)
{
    testSkin(); // the same fonts
    runPanel(state, classicLook());
}
BENCHMARK(BM_PanelInTheClassicLook)->Unit(benchmark::kMillisecond);

void BM_PanelInTheMetalLook(benchmark::State& state)
{
    testSkin(); // the same fonts
    runPanel(state, metalLook());
}
BENCHMARK(BM_PanelInTheMetalLook)->Unit(benchmark::kMillisecond);

void BM_DitheredFillOverThePanel(benchmark::State& state)
{
    // No text is drawn here, so the fonts set up by testSkin() are not needed.
    runOnPanel(state, [](QFGraphicsContext* context) { classicLook()->fillDithered(context, { 0, 0, 800, 600 }); });
}
BENCHMARK(BM_DitheredFillOverThePanel)->Unit(benchmark::kMillisecond);

} // namespace
