// The clipboard and the alert on the editor's paths: a megabyte pasted to and from xclip (in
// INCR steps) on an X server ($DISPLAY; scripts/test's Xvfb or any other), and an alert opened,
// drawn and answered on the headless display. Without a server or xclip the X benchmarks report
// an error and the alert's runs.
#include "Platform/Clipboard/QFPlatformClipboard.h"
#include "Platform/Clipboard/QFPlatformClipboardFormats.h"
#include "Platform/Dialogs/QFPlatformAlert.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Text/QFPlatformFontSystem.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr size_t kMegabyte = 1024 * 1024;

std::string megabyte()
{
    std::string bytes(kMegabyte, '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char((i * 7 + i / 4093) & 0xFF);
    return bytes;
}

// Runs a shell command while the run loop turns, as it must for us to answer it.
int runWhilePumping(const std::string& command)
{
    // done is atomic because the peer thread writes it while this thread reads it. status is read
    // only after join, which orders it after the write.
    std::atomic<bool> done { false };
    int status = -1;
    std::thread peer([&] {
        status = std::system(command.c_str());
        done = true;
    });
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    while (!done)
        loop.pump(loop.now() + 0.005);
    peer.join();
    return status;
}

void BM_MegabytePastedToXclip(benchmark::State& state)
{
    QFPlatformDisplay* display = QFPlatformDisplay::acquire();
    // acquire returns null when no server can be opened; getOpenFailure supplies the reason for
    // the skip message.
    if (!display) {
        state.SkipWithError(("no X server: " + QFPlatformDisplay::getOpenFailure()).c_str());
        return;
    }
    const uint32_t big = QFPlatformClipboardFormatForName("QFClipboardBenchBig");
    // The megabyte is published once. Every round then serves the same contents to a new xclip.
    display->getClipboard().publish({ { big, megabyte() } });
    for (auto _ : state) {
        // The command line names the type application/x-qf-QFClipboardBenchBig, which this
        // benchmark expects to reach the format published above. timeout caps each read at ten
        // seconds, and any non-zero status ends the loop with an error.
        if (runWhilePumping("timeout 10 xclip -selection clipboard -o -t application/x-qf-QFClipboardBenchBig > /dev/null 2>&1") != 0) {
            state.SkipWithError("xclip did not read the clipboard");
            break;
        }
    }
    display->getClipboard().clear();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMegabyte));
    display->release();
}
BENCHMARK(BM_MegabytePastedToXclip)->Unit(benchmark::kMillisecond);

void BM_MegabytePastedFromXclip(benchmark::State& state)
{
    QFPlatformDisplay* display = QFPlatformDisplay::acquire();
    if (!display) {
        state.SkipWithError(("no X server: " + QFPlatformDisplay::getOpenFailure()).c_str());
        return;
    }
    const std::string file = "/tmp/fennic-clipboard-bench.bin";
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        const std::string bytes = megabyte();
        if (out) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
    QFPlatformClipboard& clipboard = display->getClipboard();
    // Publishing first makes this process the owner, so the wait below can see ownership pass to
    // xclip.
    clipboard.publish({ { kQFPlatformFormatText, std::string("bench", 6) } });
    // A zero status is taken to mean xclip now holds the clipboard with the file's bytes.
    if (std::system(("xclip -selection clipboard -t application/x-qf-QFClipboardBenchBig -i " + file + " > /dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("xclip did not take the clipboard");
        display->release();
        return;
    }
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    // The loop waits up to 200 pumps of ten milliseconds, about two seconds, for this process to
    // notice it no longer owns the contents.
    for (int i = 0; i < 200 && clipboard.ownsContents(); i++)
        loop.pump(loop.now() + 0.01);
    const uint32_t big = QFPlatformClipboardFormatForName("QFClipboardBenchBig");
    for (auto _ : state) {
        const std::optional<std::string> read = clipboard.read(big);
        // Each round reads the whole megabyte from xclip. A missing or short result stops the
        // loop.
        if (!read || read->size() != kMegabyte) {
            state.SkipWithError("the megabyte did not come");
            break;
        }
    }
    // Taking the clipboard back ends xclip.
    clipboard.publish({ { kQFPlatformFormatText, std::string("end", 4) } });
    clipboard.clear();
    // The temporary file is removed once xclip no longer serves it.
    std::remove(file.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMegabyte));
    display->release();
}
BENCHMARK(BM_MegabytePastedFromXclip)->Unit(benchmark::kMillisecond);

// The faces the build copies beside the plug-in, in the build folder above the benchmark.
std::string alertFontFolder()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "vst" / "Fonts").string();
}

void BM_AlertOpenedDrawnAndAnswered(benchmark::State& state)
{
    std::string error;
    // On failure create leaves its reason in error, which becomes the skip message.
    std::unique_ptr<QFPlatformFontSystem> fonts = QFPlatformFontSystem::create(alertFontFolder(), error);
    if (!fonts) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::unique_ptr<QFPlatformFont> font = fonts->createFont("MS Shell Dlg", 11, false, false);
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    // Return is looked up on the fake display's us keyboard so the posted task can press it.
    const uint32_t enter = display.getKeyboard()->findKeycode(QFPlatformKeysym::kReturn);
    QFPlatformAlertLayout alert;
    alert.title = "Fennic";
    alert.text = "The soundbank \"Strings\" could not be read because its file is damaged. Choose another one.";
    alert.width = 380;
    alert.height = 113;
    alert.iconFrame = { 16, 14, 32, 32 };
    alert.textFrame = { 60, 14, 305, 43 };
    alert.buttons = { { "OK", { 121, 73, 66, 22 } }, { "Cancel", { 191, 73, 66, 22 } } };
    alert.font = font.get();
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    for (auto _ : state) {
        // This is the id the fake display will give the alert's window, taken before
        // QFPlatformRunAlert makes it, so the posted task can address that window.
        const uint32_t window = display.getNextWindowId();
        // The task runs once the alert's loop pumps. It exposes the whole 380 by 113 window,
        // matching the layout's width and height, so the alert draws, and then presses Return,
        // which is what this benchmark relies on to answer it.
        loop.post([&display, window, enter] {
            display.injectExpose(window, { 0, 0, 380, 113 });
            display.injectKey(window, true, enter);
        });
        benchmark::DoNotOptimize(QFPlatformRunAlert(&display, 0, alert));
    }
}
BENCHMARK(BM_AlertOpenedDrawnAndAnswered)->Unit(benchmark::kMillisecond);

} // namespace
