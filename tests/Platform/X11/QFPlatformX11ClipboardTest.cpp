/*
 * Tests the X11 clipboard against xclip on the test server. xclip reads what this process
 * publishes, this process reads what xclip sets, and a megabyte passes each way. Serving a
 * selection needs this process to answer requests, so each xclip read runs on a second thread
 * while the main thread pumps the run loop. After xclip sets the selection, the test pumps until
 * the clipboard reports it no longer owns the contents.
 */
#include "QFPlatformX11TestHost.h"

#include "Platform/Clipboard/QFPlatformClipboard.h"
#include "Platform/Clipboard/QFPlatformClipboardFormats.h"
#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace FENNIC_TEST_UNIT {

namespace {

std::string clipboardFileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The clipboard against xclip, the independent peer, on the test server.
class QFPlatformX11ClipboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        name = QFPlatformX11TestDisplayName();
        if (name.empty())
            GTEST_SKIP() << "no X server to test on";
        setenv("DISPLAY", name.c_str(), 1);
        std::string output;
        // xclip -version succeeding is taken as xclip being present; otherwise the test is
        // skipped, not failed.
        if (QFPlatformX11Run("xclip -version", &output) != 0)
            GTEST_SKIP() << "xclip is not installed";
        display = QFPlatformDisplay::acquire();
        ASSERT_NE(display, nullptr) << QFPlatformDisplay::getOpenFailure();
    }
    void TearDown() override
    {
        if (display) {
            // Taking the selection back ends any xclip still serving it.
            display->getClipboard().publish({ { kQFPlatformFormatText, std::string("end", 4) } });
            display->getClipboard().clear();
            display->release();
        }
    }
    /** Runs an xclip command while our run loop turns, as it must for us to answer it. */
    int xclipWhilePumping(const std::string& arguments, std::string* output)
    {
        std::atomic<bool> done { false };
        int status = -1;
        std::thread peer([&] {
            // timeout 10 bounds xclip, so a request left unanswered cannot hang the test.
            status = QFPlatformX11Run("timeout 10 xclip -display " + name + " " + arguments, output);
            done = true;
        });
        QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
        // done is atomic because the peer thread sets it while this loop reads it; each pass pumps
        // the loop for up to 20 ms.
        while (!done)
            loop.pump(loop.now() + 0.02);
        peer.join();
        return status;
    }

    /** xclip forks before its claim reaches the server: waits until our contents are lost. */
    bool waitUntilTaken(QFPlatformClipboard& clipboard)
    {
        QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
        const double deadline = loop.now() + 10.0;
        // Pumps in 20 ms slices for at most 10 s. The loop stops as soon as ownership is lost,
        // since losing it is an event the run loop delivers.
        while (clipboard.ownsContents() && loop.now() < deadline)
            loop.pump(loop.now() + 0.02);
        return !clipboard.ownsContents();
    }

    std::string name;
    QFPlatformDisplay* display = nullptr;
};

TEST_F(QFPlatformX11ClipboardTest, XclipReadsOurTextAndTargetsButNoPrivateType)
{
    QFPlatformClipboard& clipboard = display->getClipboard();
    const uint32_t ids = QFPlatformClipboardFormatForName("QFObjectIDsPboardType");
    const uint32_t references = QFPlatformClipboardFormatForName("QFObjectReferencePboardType");
    const std::string text = "\xC3\xBC" "ber \xE2\x82\xAC text";
    // Text goes out with a trailing NUL. The reference entry carries true as its third field, and
    // xclip must never see it among the targets.
    ASSERT_TRUE(clipboard.publish({ { kQFPlatformFormatText, text + '\0' }, { ids, "<ids/>" }, { references, "0x1", true } }));

    std::string targets;
    // Each target comes back on a line of its own, so each name is searched with its newline; that
    // keeps one name from matching as the start of a longer one.
    ASSERT_EQ(xclipWhilePumping("-selection clipboard -o -t TARGETS", &targets), 0) << targets;
    for (const char* wanted : { "TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "application/x-qf-QFObjectIDsPboardType" })
        EXPECT_NE(targets.find(std::string(wanted) + "\n"), std::string::npos) << wanted << " in\n" << targets;
    EXPECT_EQ(targets.find("QFObjectReferencePboardType"), std::string::npos) << "private types never leave the process";

    std::string got;
    ASSERT_EQ(xclipWhilePumping("-selection clipboard -o -t UTF8_STRING", &got), 0) << got;
    // The text comes back without the NUL that was published with it.
    EXPECT_EQ(got, text);
    ASSERT_EQ(xclipWhilePumping("-selection clipboard -o -t application/x-qf-QFObjectIDsPboardType", &got), 0) << got;
    EXPECT_EQ(got, "<ids/>");
    // A request for the in-process type fails, and serving the others did not cost us ownership.
    EXPECT_NE(xclipWhilePumping("-selection clipboard -o -t application/x-qf-QFObjectReferencePboardType", &got), 0) << got;
    EXPECT_TRUE(clipboard.ownsContents());
}

TEST_F(QFPlatformX11ClipboardTest, WeReadXclipsTextAndLoseOurContentsToIt)
{
    QFPlatformClipboard& clipboard = display->getClipboard();
    // Five bytes: "ours" and its NUL.
    ASSERT_TRUE(clipboard.publish({ { kQFPlatformFormatText, std::string("ours", 5) } }));
    std::string output;
    // The three octal escapes are the same bytes as the \xE2\x82\xAC checked below. xclip's output
    // is sent to /dev/null, so the command's status comes back while the forked xclip goes on
    // serving.
    ASSERT_EQ(QFPlatformX11Run("printf 'from xclip \\342\\202\\254' | xclip -display " + name + " -selection clipboard -i >/dev/null 2>&1", &output), 0)
        << output;
    ASSERT_TRUE(waitUntilTaken(clipboard)) << "xclip took the selection";
    // Unicode text reads as UTF-16 low byte first with a two-byte terminator. The loop builds that
    // form, so the euro sign U+20AC becomes the bytes 0xAC then 0x20.
    const std::optional<std::string> unicode = clipboard.read(kQFPlatformFormatUnicodeText);
    ASSERT_TRUE(unicode.has_value());
    const std::u16string expected = u"from xclip \u20AC";
    std::string bytes;
    for (char16_t unit : expected) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    EXPECT_EQ(*unicode, bytes + std::string(2, '\0'));
    // Plain text reads as UTF-8 with a NUL: 11 bytes of "from xclip ", 3 for the euro sign and 1
    // for the NUL make 15.
    EXPECT_EQ(clipboard.read(kQFPlatformFormatText), std::string("from xclip \xE2\x82\xAC", 15));
}

TEST_F(QFPlatformX11ClipboardTest, AMegabyteGoesBothWaysInIncrementalSteps)
{
    QFPlatformClipboard& clipboard = display->getClipboard();
    const uint32_t big = QFPlatformClipboardFormatForName("QFClipboardTestBig");
    std::string payload(1024 * 1024, '\0');
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = char((i * 7 + i / 4093) & 0xFF);

    ASSERT_TRUE(clipboard.publish({ { big, payload } }));
    const std::string out = ::testing::TempDir() + "clipboard-from-us.bin";
    std::string output;
    ASSERT_EQ(xclipWhilePumping("-selection clipboard -o -t application/x-qf-QFClipboardTestBig > " + out, &output), 0) << output;
    // The size is printed on failure, since a short read is the likeliest fault.
    EXPECT_TRUE(clipboardFileContents(out) == payload) << "xclip got " << clipboardFileContents(out).size() << " bytes";

    // Reversed, the data differs from what we published, so reading back our own copy cannot pass.
    std::reverse(payload.begin(), payload.end());
    const std::string in = ::testing::TempDir() + "clipboard-to-us.bin";
    std::ofstream(in, std::ios::binary) << payload;
    ASSERT_EQ(QFPlatformX11Run("xclip -display " + name + " -selection clipboard -t application/x-qf-QFClipboardTestBig -i " + in + " >/dev/null 2>&1", &output), 0)
        << output;
    // xclip -i forks before its claim on the selection arrives, so the read waits until our
    // ownership is gone.
    ASSERT_TRUE(waitUntilTaken(clipboard));
    const std::optional<std::string> read = clipboard.read(big);
    ASSERT_TRUE(read.has_value());
    size_t firstDifference = 0;
    // The first differing index is found only for the failure message.
    while (firstDifference < std::min(read->size(), payload.size()) && (*read)[firstDifference] == payload[firstDifference])
        firstDifference++;
    EXPECT_TRUE(*read == payload) << "we got " << read->size() << " bytes, the first difference at " << firstDifference;
}

} // namespace

} // namespace FENNIC_TEST_UNIT
