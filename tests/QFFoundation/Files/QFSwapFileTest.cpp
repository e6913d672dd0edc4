/*
 * Tests QFSwapFile, which takes registered QFData buffers, writes their bytes into a file whose
 * name is removed once it is open, and shrinks the buffers in memory. Locking a buffer's bytes
 * reads them back. Each fixture test opens its own swap file, with TMPDIR pointed at a scratch
 * folder, and reads the file through its descriptor to check where bytes landed. The tests cover
 * region placement, the idle pass and its log, buffers that are released, failed writes, how the
 * file is created and that no name is left even after a kill, which uses a peer process. They also
 * cover the default swap file and, in child processes, the fatal errors.
 */
#include "QFFoundation/Files/QFSwapFile.h"

#include "Platform/Files/QFPlatformFileSystem.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/QFTestPeer.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

QFData* dataWith(const std::string& bytes)
{
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Locking a swapped-out buffer swaps it back in and logs a read, which is why callers wrap this in
// capturedLog wherever the log would get in the way.
std::string contentOf(QFData* data)
{
    data->lockBytes();
    std::string bytes(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlockBytes();
    return bytes;
}

std::string utf8(QFString* string)
{
    std::string name;
    return QFGetSystemName(string, &name) ? name : "<null>";
}

// A swap file of its own in a private temporary folder of the test.
class QFSwapFileTest : public testing::Test {
protected:
    // SetUp runs after the members are built, so TMPDIR already points at the scratch folder when
    // the file is opened.
    void SetUp() override
    {
        swap = QFNew<QFSwapFile>();
        ASSERT_TRUE(swap->openEmptyFileNamed(QFSTR("swap-test")));
    }
    void TearDown() override { QFRelease(swap); }

    // The per-user folder "fennic-<euid>" under the scratch folder, where the tests expect the
    // swap file's name to appear.
    std::string userFolder() { return folder / ("fennic-" + std::to_string(::geteuid())); }
    // The file has no name once it is open: read through its descriptor.
    std::string fileBytes(size_t offset, size_t length)
    {
        std::string bytes(length, '\0');
        // Reads at an absolute offset. A short or failed read gives a shorter or empty string, so
        // the comparison fails instead of reading garbage.
        ssize_t count = ::pread(swap->getHandle(), bytes.data(), length, static_cast<off_t>(offset));
        bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
        return bytes;
    }

    QFScratchFolder folder;
    // Declared after folder, so the folder's path exists before TMPDIR is set to it.
    QFEnvironmentOverride temporary { "TMPDIR", folder.path() };
    QFSwapFile* swap = nullptr;
};

TEST_F(QFSwapFileTest, ASwappedOutBufferShrinksAndComesBackWhenItIsLocked)
{
    std::string bytes = randomBytes(1000, 7);
    QFData* data = dataWith(bytes);
    // A second registration of the same buffer also gives 0 and does not add it twice.
    EXPECT_EQ(swap->registerData(data), 0);
    EXPECT_EQ(swap->registerData(data), 0) << "registered once";
    swap->swapOutData(data);
    // After swapping out, the memory handle keeps at most a 4-byte stub, and the 1000 bytes sit at
    // offset 0 of the file.
    EXPECT_LE(data->getMemoryHandle()->size, 4);
    EXPECT_EQ(swap->getSwappedByteCount(), 1000);
    EXPECT_EQ(fileBytes(0, 1000), bytes);

    std::string log = capturedLog([&] { data->lockBytes(); });
    EXPECT_EQ(log, "SwapIn:  Read:       1 (1000 bytes).\n");
    EXPECT_EQ(std::string(static_cast<const char*>(data->bytes()), 1000), bytes);
    data->unlockBytes();
    // Once the bytes are read back, their region no longer counts as swapped.
    EXPECT_EQ(swap->getSwappedByteCount(), 0);

    swap->swapOutData(data);
    capturedLog([&] { EXPECT_EQ(data->getLength(), 1000) << "the length is the true one, not the stub's"; });
    EXPECT_EQ(contentOf(data), bytes);
}

// a, b and c land at 0, 100 and 300. Reading b back frees 100..300. The 250 bytes of large fit no
// gap, so they go to the end at 350, while the 150 bytes of middle take the gap at 100.
TEST_F(QFSwapFileTest, BuffersTakeTheFirstGapThatFitsElseTheEnd)
{
    QFData* a = dataWith(std::string(100, 'a'));
    QFData* b = dataWith(std::string(200, 'b'));
    QFData* c = dataWith(std::string(50, 'c'));
    for (QFData* data : { a, b, c }) {
        swap->registerData(data);
        swap->swapOutData(data);
    }
    EXPECT_EQ(fileBytes(0, 350), std::string(100, 'a') + std::string(200, 'b') + std::string(50, 'c'));
    capturedLog([&] { contentOf(b); }); // read back: regions of 100 at 0 and 50 at 300 are left

    QFData* large = dataWith(std::string(250, 'L'));
    QFData* middle = dataWith(std::string(150, 'M'));
    for (QFData* data : { large, middle }) {
        swap->registerData(data);
        swap->swapOutData(data);
    }
    EXPECT_EQ(fileBytes(350, 250), std::string(250, 'L')) << "250 bytes fit no gap: the end";
    EXPECT_EQ(fileBytes(100, 150), std::string(150, 'M')) << "150 bytes take the gap b left";
    capturedLog([&] {
        EXPECT_EQ(contentOf(a), std::string(100, 'a'));
        EXPECT_EQ(contentOf(c), std::string(50, 'c'));
        EXPECT_EQ(contentOf(middle), std::string(150, 'M'));
        EXPECT_EQ(contentOf(large), std::string(250, 'L'));
    });
}

// The idle pass writes every registered buffer that is neither already swapped, locked nor empty,
// and logs counts only when it writes something. A second pass finds nothing to do and stays
// silent.
TEST_F(QFSwapFileTest, TheIdlePassWritesWhatIsNeitherLockedNorEmptyAndSaysSo)
{
    QFData* data = dataWith(std::string(100, 'x'));
    swap->registerData(data);
    std::string log = capturedLog([&] { swap->swapOut(); });
    EXPECT_EQ(log, "SwapOut: Registered: 1.\n"
                   "         Swapped:    0.\n"
                   "         Locked:     0.\n"
                   "         Empty:      0.\n"
                   "         Written:    1 (100 bytes).\n");
    EXPECT_EQ(capturedLog([&] { swap->swapOut(); }), "") << "nothing more to write";

    capturedLog([&] { data->lockBytes(); });
    EXPECT_EQ(capturedLog([&] { swap->swapOut(); }), "") << "a locked buffer stays";
    data->unlockBytes();
    QFData* empty = QFAutorelease(QFNew<QFData>());
    swap->unregisterData(data);
    swap->registerData(empty);
    EXPECT_EQ(capturedLog([&] { swap->swapOut(); }), "") << "an empty buffer has nothing to write";
}

// Draining the pool frees the buffer. The swap file then drops it from its registry and frees its
// region, so the next buffer gets 0 and reuses offset 0.
TEST_F(QFSwapFileTest, ABufferThatGoesAwayIsForgottenAndItsRegionFreed)
{
    {
        QFAutoreleasePoolScope pool;
        QFData* gone = dataWith(std::string(300, 'g'));
        swap->registerData(gone);
        swap->swapOutData(gone);
        EXPECT_EQ(swap->getSwappedByteCount(), 300);
    }
    EXPECT_EQ(swap->getSwappedByteCount(), 0);
    QFData* next = dataWith(std::string(300, 'n'));
    EXPECT_EQ(swap->registerData(next), 0) << "the registry holds only the new buffer";
    swap->swapOutData(next);
    EXPECT_EQ(fileBytes(0, 300), std::string(300, 'n'));
}

// Unregistering gives 0 once and -1 for a buffer that is no longer registered, and it brings the
// bytes back. Releasing the swap file does the same for the buffers that remain.
TEST_F(QFSwapFileTest, UnregisteringOrReleasingTheSwapFileBringsTheBytesHome)
{
    QFData* kept = dataWith("kept bytes");
    QFData* other = dataWith("other bytes");
    swap->registerData(kept);
    swap->registerData(other);
    swap->swapOutData(kept);
    swap->swapOutData(other);
    EXPECT_EQ(swap->unregisterData(kept), 0);
    EXPECT_EQ(swap->unregisterData(kept), -1);
    EXPECT_EQ(contentOf(kept), "kept bytes");

    QFRelease(swap);
    EXPECT_EQ(contentOf(other), "other bytes");
}

TEST_F(QFSwapFileTest, ABufferWhoseBytesCannotBeWrittenStaysInMemory)
{
    std::string bytes = randomBytes(4000, 3);
    QFData* data = dataWith(bytes);
    swap->registerData(data);
    std::string log;
    {
        // With the process's file size capped at 1000, the 4000-byte write fails. The buffer keeps
        // its full size, nothing counts as swapped, and the log says the bytes stay in memory.
        QFFileSizeLimit limit(1000);
        log = capturedLog([&] { swap->swapOutData(data); });
    }
    EXPECT_NE(log.find("they stay in memory"), std::string::npos) << log;
    EXPECT_EQ(data->getMemoryHandle()->size, 4000);
    EXPECT_EQ(swap->getSwappedByteCount(), 0);
    EXPECT_EQ(contentOf(data), bytes);
}

// The open file is a regular file with mode 0600. A symlink placed at the name the swap file will
// use must not be written through: the victim keeps its bytes, and the link's name is gone
// afterwards.
TEST_F(QFSwapFileTest, TheFileIsMadeAnewAndPrivateWithoutFollowingALink)
{
    struct stat status;
    ASSERT_EQ(::fstat(swap->getHandle(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    std::string victim = folder / "victim";
    writeWholeFile(victim, "keep me");
    std::string linked = userFolder() + "/linked";
    ASSERT_EQ(::symlink(victim.c_str(), linked.c_str()), 0);
    QFSwapFile* other = QFNew<QFSwapFile>();
    EXPECT_TRUE(other->openEmptyFileNamed(QFSTR("linked")));
    QFData* data = dataWith("private");
    other->registerData(data);
    other->swapOutData(data);
    EXPECT_EQ(readWholeFile(victim), "keep me");
    EXPECT_NE(::lstat(linked.c_str(), &status), 0) << "the link was replaced, and the file's name removed";
    other->release();
    EXPECT_EQ(contentOf(data), "private");
}

// The name goes at once, so neither a release nor an exit of any kind leaves the buffers' bytes
// in the folder: a process killed with its buffers swapped out leaves nothing either.
TEST_F(QFSwapFileTest, TheFileLeavesNoNameBehindWhileItWorks)
{
    // While bytes are swapped out, the user folder lists nothing and the descriptor has a link
    // count of 0.
    std::string bytes = randomBytes(5000, 11);
    QFData* data = dataWith(bytes);
    swap->registerData(data);
    swap->swapOutData(data);
    EXPECT_EQ(fileBytes(0, bytes.size()), bytes);
    std::vector<std::string> names;
    ASSERT_TRUE(QFPlatformListDirectory(userFolder().c_str(), &names));
    EXPECT_EQ(names, std::vector<std::string>()) << "the swapped bytes have no name in the folder";
    struct stat status;
    ASSERT_EQ(::fstat(swap->getHandle(), &status), 0);
    EXPECT_EQ(status.st_nlink, 0u);
    capturedLog([&] { EXPECT_EQ(contentOf(data), bytes) << "read back through the descriptor"; });
}

// Swaps a buffer out into the default swap file, then waits to be killed.
QFTestPeerRole gSwappingPeer("swapping", [](const std::vector<std::string>&) {
    QFData* data = dataWith(randomBytes(3000, 5));
    QFSwapFile* swapFile = QFSwapFile::getDefaultSwapFile();
    swapFile->registerData(data);
    swapFile->swapOutData(data);
    QFTestPeerSay(swapFile->getSwappedByteCount() == 3000 ? "swapped" : "not swapped");
    ::pause();
    return 0;
});

// SIGKILL allows no cleanup, so the empty folder shows that the name was already removed when the
// file was made. The peer gets the scratch TMPDIR through its environment.
TEST_F(QFSwapFileTest, AProcessKilledWithBuffersSwappedOutLeavesNoFileBehind)
{
    QFTestPeer peer("swapping", {}, { "TMPDIR=" + folder.path() });
    ASSERT_EQ(peer.readLine(30), "swapped");
    peer.kill(SIGKILL);
    ASSERT_NE(peer.wait(30), -1);
    std::vector<std::string> names;
    ASSERT_TRUE(QFPlatformListDirectory(userFolder().c_str(), &names));
    EXPECT_EQ(names, std::vector<std::string>());
}

// The default path is a fixed file name inside the per-user folder. The default swap file is made
// once and the same object is returned on each call. getFilePath still reports where it was made,
// although that name no longer exists.
TEST_F(QFSwapFileTest, TheDefaultSwapFileLivesInTheTemporaryFolder)
{
    QFFilePath* path = QFSwapFile::getDefaultSwapFilePath();
    ASSERT_NE(path, nullptr);
    std::string expected = folder / ("fennic-" + std::to_string(::geteuid()) + "/Dorvell VM.DRVM");
    EXPECT_EQ(utf8(path->getPosixPath()), expected);
    QFSwapFile* swapFile = QFSwapFile::getDefaultSwapFile();
    ASSERT_NE(swapFile, nullptr);
    EXPECT_EQ(QFSwapFile::getDefaultSwapFile(), swapFile);
    EXPECT_EQ(utf8(swapFile->getFilePath()->getPosixPath()), expected) << "where it was made";
    EXPECT_NE(::access(expected.c_str(), F_OK), 0) << "and whence its name is gone";
}

// Fatal errors are reported once per process: each case runs in a fresh one.
TEST(QFSwapFileDeathTest, UnregisteredOrLockedBuffersAreFatalErrors)
{
    struct Case {
        const char* text;
        void (*act)(QFSwapFile* swap, QFData* data);
    } cases[] = {
        { "QFSwapFile: Cannot write unregistered data.", [](QFSwapFile* swap, QFData* data) { swap->swapOutData(data); } },
        { "QFSwapFile: Cannot read unregistered data.", [](QFSwapFile* swap, QFData* data) { swap->swapInData(data); } },
        { "QFSwapFile: Cannot write locked memory.",
          [](QFSwapFile* swap, QFData* data) {
              // Registering first makes the failure come from the lock, not from the buffer being
              // unregistered.
              swap->registerData(data);
              data->lockBytes();
              swap->swapOutData(data);
          } },
    };
    // EXPECT_EXIT runs each case in a child process. The checks after c.act run only because, with
    // the hook installed, the fatal error returns after recording its text. The child exits with 0
    // only if that text matches and the buffer is untouched: 5 bytes in memory and nothing
    // swapped.
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                QFSetFatalErrorHook(&recordFatalError);
                QFAutoreleasePoolScope pool; // the test's own pool is not opened in this process
                QFScratchFolder folder;
                QFEnvironmentOverride temporary("TMPDIR", folder.path());
                QFSwapFile* swap = QFNew<QFSwapFile>();
                swap->openEmptyFileNamed(QFSTR("swap-test"));
                QFData* data = dataWith("bytes");
                c.act(swap, data);
                bool unchanged = data->getMemoryHandle()->size == 5 && swap->getSwappedByteCount() == 0;
                std::_Exit(unchanged && std::string(gFatalText) == c.text ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.text;
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
