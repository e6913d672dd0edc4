/*
 * Tests the external decoder support: setting and reading the decoder program path, checking
 * whether a decoder is available, running it on a source and a destination with the progress
 * panel, and reading a progress figure from its output. The fixture writes a shell script into a
 * scratch folder and points the decoder path at it, and TearDown clears the path after each test.
 * A threaded test replaces the path over and over while another thread reads it, to check that a
 * path being used is not freed.
 */
#include "QFAudio/SoundFiles/QFSoundFileDecoder.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFProgressPanel.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFSoundFileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace FENNIC_TEST_UNIT {

namespace {

QFFilePath* pathOf(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

// A decoder written as a shell script: it prints `output`, copies its first argument to its
// second and ends with `status`.
class QFSoundFileDecoderTest : public testing::Test {
protected:
    // Clears the path so a decoder set by one test does not carry over into the next.
    void TearDown() override { QFSoundFileSetDecoderPath(nullptr); }

    void installDecoder(const std::string& output, int status, bool executable = true)
    {
        // printf turns %% into % and \\n into a newline, so `output` must not contain a single
        // quote; the script sleeps 0.3 s, copies $1 to $2 (exiting 9 on failure) and exits with
        // `status`.
        const std::string script = "#!/bin/sh\nprintf '" + output + "'\nsleep 0.3\ncp \"$1\" \"$2\" || exit 9\nexit "
            + std::to_string(status) + "\n";
        const std::string path = folder / "decoder";
        writeFileBytes(path, std::vector<uint8_t>(script.begin(), script.end()));
        // Mode 0600 leaves the script without execute permission: it still counts as available,
        // but decoding fails.
        chmod(path.c_str(), executable ? 0700 : 0600);
        QFSoundFileSetDecoderPath(pathOf(path));
    }

    QFScratchFolder folder;
    // Blanks and both kinds of quote in the names check that each path reaches the script
    // unchanged.
    const std::string source = folder / "a \"quoted\" name.aiff";
    const std::string destination = folder / "decoded 'take'.wav";
    QFProgressPanel* panel = QFProgressPanel::getDefaultPanel();
};

TEST_F(QFSoundFileDecoderTest, TheDecoderGetsBothPathsUnchangedAndItsFigureMovesThePanel)
{
    writeFileBytes(source, { 1, 2, 3, 4, 5 });
    installDecoder("045%% decoded\\n", 0);
    EXPECT_TRUE(QFSoundFileIsDecoderAvailable());
    EXPECT_TRUE(QFSoundFileDecode(pathOf(source), pathOf(destination)));
    EXPECT_EQ(fileBytes(destination), std::vector<uint8_t>({ 1, 2, 3, 4, 5 })) << "blanks and quotes reached the decoder";
    EXPECT_STREQ(panel->getTitle()->getCString(), "Decode");
    EXPECT_STREQ(panel->getMessage()->getCString(), "Decoding a \"quoted\" name.aiff");
    // The output starts with "045", which becomes 0.45.
    EXPECT_FLOAT_EQ(panel->getProgress(), 0.45f);
    EXPECT_FALSE(panel->isCancellable());
    EXPECT_FALSE(panel->isOpen());
}

TEST_F(QFSoundFileDecoderTest, TheDecoderFailsWithoutAProgramOnAnotherStatusOrWhenItCannotStart)
{
    writeFileBytes(source, { 1 });
    EXPECT_FALSE(QFSoundFileIsDecoderAvailable());
    EXPECT_FALSE(QFSoundFileDecode(pathOf(source), pathOf(destination))) << "no decoder";

    installDecoder("045\\n", 3);
    EXPECT_FALSE(QFSoundFileDecode(pathOf(source), pathOf(destination))) << "exit status 3";
    // "045\n" is only four bytes, so no figure is read and the panel stays at 0.
    EXPECT_FLOAT_EQ(panel->getProgress(), 0.0f) << "four bytes announce nothing";
    EXPECT_FALSE(panel->isOpen());

    installDecoder("", 0, false);
    EXPECT_TRUE(QFSoundFileIsDecoderAvailable());
    EXPECT_FALSE(QFSoundFileDecode(pathOf(source), pathOf(destination))) << "a program that cannot start decodes nothing";

    // A path to a file that does not exist counts as no decoder.
    QFSoundFileSetDecoderPath(pathOf(folder / "nowhere"));
    EXPECT_FALSE(QFSoundFileIsDecoderAvailable());
}

// One thread replaces the decoder path again and again, each old path freed as it goes, while
// another asks for it: a path asked for stays alive for as long as its user needs it (the
// address sanitizer reports one freed under its user).
TEST_F(QFSoundFileDecoderTest, APathReplacedOnAnotherThreadStaysAliveForItsUser)
{
    const std::string program = folder / "decoder";
    writeFileBytes(program, { '#', '!' });
    const std::string nowhere = folder / "nowhere";
    std::atomic<bool> done { false };
    std::atomic<bool> looking { false };
    // The setter waits until the reader has started looking, so the replacements overlap real
    // reads.
    std::thread setter([&] {
        // The replacements race a reader that is already looking, however late it starts.
        while (!looking)
            std::this_thread::yield();
        for (int32_t i = 0; i < 3000; i++) {
            // Each round's pool releases the path made in that round once the next one has
            // replaced it.
            QFAutoreleasePoolScope pool;
            QFSoundFileSetDecoderPath(pathOf(i % 2 ? program : nowhere));
        }
        done = true;
    });
    int32_t available = 0;
    int32_t looks = 0;
    do {
        QFAutoreleasePoolScope pool;
        looking = true;
        available += QFSoundFileIsDecoderAvailable() ? 1 : 0;
        // The path is read from inside the reader's own pool scope, and it must still be one of
        // the two whole strings.
        if (QFFilePath* path = QFSoundFileGetDecoderPath()) {
            const std::string posix = path->getPosixPath()->getCString();
            EXPECT_TRUE(posix == program || posix == nowhere) << posix;
        }
        looks++;
    } while (!done);
    setter.join();
    EXPECT_GT(looks, 0);
    EXPECT_LE(available, looks);
}

TEST(QFSoundFileDecodeProgressTest, TheFigureIsReadFromTheFirstThreeBytesOfMoreThanFour)
{
    struct Case {
        const char* output;
        float progress;
    };
    // The figure comes from the first three bytes of output longer than four bytes: "12345678"
    // gives 123, so 1.23, and " 7%" gives 0.07; "done!" has five bytes but no number, so it gives
    // -1.
    const Case cases[] {
        { "045%\n", 0.45f },
        { "100 done", 1.0f },
        { " 7% of it", 0.07f },
        { "12345678", 1.23f }, // the figure ends after three bytes
        { "045\n", -1.0f },    // four bytes are too few
        { "done!", -1.0f },
        { "", -1.0f },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(QFSoundFileDecodeProgressOfOutput(c.output, static_cast<int>(std::strlen(c.output))), c.progress) << c.output;
}

} // namespace

} // namespace FENNIC_TEST_UNIT
