/*
 * Runs a two-button alert on the test X server twice. Each time, a second thread plays the user
 * with xdotool while the main thread blocks in the alert. A click on the second button answers 1;
 * the Return key answers 0, the default. Fonts come from the build folder when FENNIC_BUILD_DIR is
 * set, otherwise from the module's font folder.
 */
#include "QFPlatformX11TestHost.h"

#include "Platform/Dialogs/QFPlatformAlert.h"
#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Text/QFPlatformFontSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace FENNIC_TEST_UNIT {

namespace {

std::string alertFontFolder()
{
    const char* build = std::getenv("FENNIC_BUILD_DIR");
    return build ? std::string(build) + "/vst/Fonts" : QFPlatformFontSystem::getModuleFontFolder();
}

} // namespace

TEST(QFPlatformX11AlertTest, AClickOnTheSecondButtonAnswersOneAndReturnTheDefault)
{
    const std::string name = QFPlatformX11TestDisplayName();
    if (name.empty())
        GTEST_SKIP() << "no X server to test on";
    // Both this process and the xdotool child read DISPLAY, so it is overwritten with the test
    // server's name.
    setenv("DISPLAY", name.c_str(), 1);
    std::string error;
    std::unique_ptr<QFPlatformFontSystem> fonts = QFPlatformFontSystem::create(alertFontFolder(), error);
    ASSERT_NE(fonts, nullptr) << error;
    std::unique_ptr<QFPlatformFont> font = fonts->createFont("MS Shell Dlg", 11, false, false);
    QFPlatformX11TestHost host(100, 100);
    ASSERT_TRUE(host.isReady());
    QFPlatformDisplay* display = QFPlatformDisplay::acquire();
    ASSERT_NE(display, nullptr) << QFPlatformDisplay::getOpenFailure();

    QFPlatformAlertLayout alert;
    alert.text = "Replace the key mapping?";
    alert.width = 380;
    alert.height = 100;
    alert.iconFrame = { 16, 14, 32, 32 };
    alert.textFrame = { 60, 14, 305, 30 };
    alert.buttons = { { "Replace", { 121, 60, 66, 22 } }, { "Keep", { 191, 60, 66, 22 } } };
    alert.font = font.get();
    // Without a window manager the alert stands where it asked to: centred on the 1280 × 1024 screen.
    const int32_t left = (1280 - 380) / 2;
    // left is 450 and top is 462, so the click at (674, 533) lands at (224, 71) inside the alert.
    // That point is within the Keep button's frame, x 191 to 257 and y 60 to 82.
    const int32_t top = (1024 - 100) / 2;
    struct Case {
        const char* title;
        std::string input;
        int32_t result;
    } cases[] = {
        { "Second button", "mousemove " + std::to_string(left + 224) + " " + std::to_string(top + 71) + " click 1", 1 },
        { "Return key", "key Return", 0 },
    };
    for (Case& c : cases) {
        alert.title = c.title;
        std::atomic<bool> done { false };
        std::string output;
        int status = -1;
        std::thread user([&] {
            // xdotool waits until a visible window titled exactly as this case appears, then waits
            // 0.3 s more, so its input reaches an alert that is already up.
            status = QFPlatformX11Run("xdotool search --sync --onlyvisible --name '^" + std::string(c.title) + "$' > /dev/null && sleep 0.3 && xdotool " + c.input,
                &output);
            done = true;
        });
        // QFPlatformRunAlert returns the index of the chosen button.
        EXPECT_EQ(QFPlatformRunAlert(display, host.getWindow(), alert), c.result) << c.title;
        // The thread is joined before status and output are read, since it writes both.
        user.join();
        EXPECT_EQ(status, 0) << output;
    }
    display->release();
}

} // namespace FENNIC_TEST_UNIT
