// The application's alert from the call to the answer: the layout (the dialog font measuring
// the buttons), the window made and painted on the headless display, Return pressed, the
// window gone. A one-line and a three-line text, each with two buttons. Headless: no server.
#include "QFUserInterface/Application/QFApplication.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Graphics/QFFont.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

class AlertBenchApplication : public QFApplication {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFAlertBenchApplication", "QFApplication", &QFMakeBare<AlertBenchApplication> };
        static QFClassSlot slot;
        return slot.describe<QFApplication>(kRecord, this);
    }
};

void BM_ApplicationAlertOpenedAndAnswered(benchmark::State& state)
{
    // The faces the build copies beside the plug-in, in the build folder above the benchmark.
    QFFont::setFontFolder((std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "vst" / "Fonts").string());
    if (!QFFont::getSystemFont()) {
        state.SkipWithError("no dialog font");
        return;
    }
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    QFPlatformDisplay::installHeadless(&display);
    AlertBenchApplication* application = QFNew<AlertBenchApplication>();
    QFString* text = state.range(0) == 1
        ? QFSTR("The soundbank could not be read.")
        : QFSTR("The soundbank \"Strings\" could not be read because its file is damaged.\nChoose another one, or cancel and "
                "keep the sounds you have now in the key table.");
    const uint32_t enter = display.getKeyboard()->findKeycode(QFPlatformKeysym::kReturn);
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    for (auto _ : state) {
        const uint32_t window = display.getNextWindowId();
        loop.post([&display, window, enter] {
            display.injectExpose(window, { 0, 0, 380, 140 });
            display.injectKey(window, true, enter);
        });
        const int32_t pressed = application->runAlertPanel(QFSTR("Fennic"), text, QFSTR("OK"), QFSTR("Cancel"), nullptr);
        if (pressed != 0) {
            state.SkipWithError("the alert did not answer its default button");
            break;
        }
    }
    QFRelease(application);
    QFPlatformDisplay::installHeadless(nullptr);
}
BENCHMARK(BM_ApplicationAlertOpenedAndAnswered)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
