// Redrawing a whole 800 × 600 panel of 200 titled controls (buttons, fields, sliders, switches,
// progress bars, data fields), background first, in a bitmap skin and in the plain look. A
// panel must redraw well within a frame (16 ms).
#include "QFUserInterface/Appearance/QFBitmapAppearance.h"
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

std::filesystem::path buildFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

QFAppearance* testSkin()
{
    static QFAppearance* skin = [] {
        QFFont::setFontFolder((buildFolder() / "vst" / "Fonts").string());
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
    static QFAppearance* plain = QFNew<QFAppearance>();
    return plain;
}

void drawPanel(QFAppearance* appearance, QFGraphicsContext* context)
{
    static constexpr int32_t kTypes[] { QFControlTypePushButton, QFControlTypeTextField, QFControlTypeHorizontalSlider,
        QFControlTypeSlider, QFControlTypeSwitchButton, QFControlTypeProgressBar, QFControlTypeDataField,
        QFControlTypeRadioButton };
    appearance->fillBackground(context, { 0, 0, 800, 600 }, { 0, 0, 800, 600 });
    QFString* title = QFSTR("Level");
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t type = kTypes[i % 8];
        const QFRect rect { float(i % 10) * 80 + 4, float(i / 10) * 30 + 5, 72, 20 };
        appearance->drawControl(context, type, rect, 5, i & 1, true, (i / 8) % 3 == 0, false);
        appearance->drawControlPart(context, type, rect, float(i % 11) / 10, 0.3f, true, false, false);
        appearance->drawTitleForControlType(context, type, rect, title, nullptr, kQFDefaultTextAlignment, true, false, false);
    }
}

void runPanel(benchmark::State& state, QFAppearance* appearance)
{
    if (!appearance) {
        state.SkipWithError("the test skin cannot be read");
        return;
    }
    QFPlatformSurface surface = QFPlatformSurface::create(800, 600, QFPlatformPixelFormat::argb32);
    auto target = std::make_unique<QFGraphicsTarget>();
    target->image = &surface;
    QFGraphicsContext* context = QFRetain(QFGraphicsContext::createWithTarget(std::move(target)));
    context->lockFocus();
    for (auto _ : state) {
        QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
        drawPanel(appearance, context);
        pool->release();
        benchmark::ClobberMemory();
    }
    context->unlockFocus();
    context->release();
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

} // namespace
