/*
 * Checks that files dragged from a separate program over the X drag-and-drop protocol reach a drop
 * target as paths. A child window inside the test host gets a recording target, which should mark
 * it XdndAware. An external source tool runs on its own thread while the main thread pumps the run
 * loop to answer its messages. The test then compares the tool's report and the target's log, and
 * checks that clearing the target removes the XdndAware property.
 */
#include "QFPlatformX11TestHost.h"

#include "Platform/Clipboard/QFPlatformClipboardFormats.h"
#include "Platform/Clipboard/QFPlatformSelectionData.h"
#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/DragDrop/QFPlatformDropTarget.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class XdndWindowDelegate : public QFPlatformNativeWindowDelegate {
public:
    bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent&) override { return true; }
};

// Writes one log line per callback, answers a copy effect on enter and update, and accepts every
// drop.
class XdndRecordingTarget : public QFPlatformDropTarget {
public:
    uint32_t dragEntered(const QFPlatformDragInfo& info) override
    {
        log.push_back("entered " + place(info));
        return kQFPlatformDropEffectCopy;
    }
    uint32_t dragUpdated(const QFPlatformDragInfo& info) override
    {
        log.push_back("updated " + place(info));
        return kQFPlatformDropEffectCopy;
    }
    void dragExited() override { log.push_back("exited"); }
    bool dragDropped(const QFPlatformDragInfo& info) override
    {
        std::string files;
        // Each path from the file list is appended after a "|"; with no file list the line ends in
        // a bare space.
        if (std::optional<std::string> list = info.data->read(kQFPlatformFormatFileList)) {
            for (const std::string& path : QFPlatformPathsFromFileList(*list))
                files += "|" + path;
        }
        log.push_back("dropped " + place(info) + " " + files);
        return true;
    }
    // For a drag at 60,70 with effects 1 this gives "60,70 effects 1".
    static std::string place(const QFPlatformDragInfo& info)
    {
        return std::to_string(info.x) + "," + std::to_string(info.y) + " effects " + std::to_string(info.effects);
    }
    std::vector<std::string> log;
};

} // namespace

TEST(QFPlatformX11DragDropTest, FilesDroppedByAnotherProgramArriveAsPaths)
{
    const std::string name = QFPlatformX11TestDisplayName();
    if (name.empty())
        GTEST_SKIP() << "no X server to test on";
    const char* build = std::getenv("FENNIC_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "FENNIC_BUILD_DIR names the build with tools/fennic-xdnd-source";
    setenv("DISPLAY", name.c_str(), 1);
    QFPlatformX11TestHost host(100, 100);
    ASSERT_TRUE(host.isReady());
    QFPlatformDisplay* display = QFPlatformDisplay::acquire();
    ASSERT_NE(display, nullptr) << QFPlatformDisplay::getOpenFailure();
    XdndWindowDelegate delegate;
    XdndRecordingTarget target;
    std::unique_ptr<QFPlatformNativeWindow> window = QFPlatformNativeWindow::createChild(*display, host.getWindow(), { 40, 40, 600, 420 }, &delegate);
    ASSERT_NE(window, nullptr);
    window->setDropTarget(&target);
    display->findTopLevel(window->getId());
    EXPECT_EQ(host.readProperty(window->getId(), "XdndAware"), "0x5");

    char command[512];
    // The point 200,210 reaches the child as 60,70: less the host's 100,100 and the child's own
    // 40,40 offset.
    std::snprintf(command, sizeof command, "%s/tools/fennic-xdnd-source 0x%x 200 210 '/tmp/a b.fenb' /tmp/folder", build, window->getId());
    std::atomic<bool> done { false };
    std::string output;
    int status = -1;
    // The tool runs on another thread because this thread must keep pumping the run loop for the
    // window to answer the tool's messages.
    std::thread source([&] {
        status = QFPlatformX11Run(command, &output);
        done = true;
    });
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    // The loop pumps in 20 ms slices until the thread sets the atomic flag, which is then joined
    // before status and output are read.
    while (!done)
        loop.pump(loop.now() + 0.02);
    source.join();
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "status accepted 1 action XdndActionCopy\nfinished accepted 1 action XdndActionCopy\n");
    EXPECT_EQ(target.log, (std::vector<std::string> { "entered 60,70 effects 1", "dropped 60,70 effects 1 |/tmp/a b.fenb|/tmp/folder" }));

    // Clearing the target is expected to take the XdndAware property off the window.
    window->setDropTarget(nullptr);
    // A round trip on our connection: the server has taken the property away before the host asks.
    display->findTopLevel(window->getId());
    EXPECT_EQ(host.readProperty(window->getId(), "XdndAware"), "");
    window.reset();
    display->release();
}

} // namespace FENNIC_TEST_UNIT
