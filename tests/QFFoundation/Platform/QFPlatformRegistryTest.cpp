/*
 * Tests the per-user registry store, which keeps keys and typed values in one file under
 * XDG_CONFIG_HOME. The fixture points that variable at a scratch folder, so each test starts with
 * no store. Its helpers create keys, write text values, read a value back through a new handle and
 * list subkeys. Several tests parse the store file directly with QFRegistryParse to check what
 * another process would see, and the last two feed QFRegistryParse hand-built or damaged bytes to
 * check which file shapes are refused.
 */
#include "Platform/Registry/QFPlatformRegistry.h"
#include "Platform/Registry/QFPlatformRegistryStore.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

class QFPlatformRegistryTest : public testing::Test {
protected:
    // Declared first because members are initialized in declaration order and configHome below
    // reads this folder's path.
    QFScratchFolder folder;
    QFEnvironmentOverride configHome { "XDG_CONFIG_HOME", folder.path() };
    QFRegistryKey* user = QFRegistryGetRootKey(QFRegistryRoot::currentUser);

    std::string storePath() { return folder / "fennic/registry/HKEY_CURRENT_USER"; }

    QFRegistryKey* create(const char* path)
    {
        QFRegistryKey* key = nullptr;
        EXPECT_EQ(QFRegistryCreateKey(user, path, &key), QFRegistrySuccess) << path;
        return key;
    }

    void setText(QFRegistryKey* key, const char* name, const std::string& text)
    {
        ASSERT_EQ(QFRegistrySetValue(key, name, QFRegistryTypeString, text.data(), text.size()), QFRegistrySuccess);
    }

    // Opens and closes its own read-only handle on each call, so the result comes from a fresh
    // open. The two angle-bracket results tell a missing key from a missing value in a failure
    // message.
    std::string text(const char* path, const char* name)
    {
        QFRegistryKey* key = nullptr;
        if (QFRegistryOpenKey(user, path, QFRegistryAccessRead, &key) != QFRegistrySuccess)
            return "<no key>";
        std::string data;
        uint32_t type = 0;
        int32_t result = QFRegistryQueryValue(key, name, &type, &data);
        QFRegistryCloseKey(key);
        return result == QFRegistrySuccess ? data : "<no value>";
    }

    std::vector<std::string> subkeys(QFRegistryKey* key)
    {
        std::vector<std::string> names;
        std::string name;
        uint32_t index = 0;
        int32_t result;
        // Indexes count up from 0 until a call fails. The end must be reported as
        // QFRegistryErrorNoMoreItems, so that some other error does not pass for the end of the
        // list.
        while ((result = QFRegistryEnumerateKey(key, index++, &name)) == QFRegistrySuccess)
            names.push_back(name);
        EXPECT_EQ(result, QFRegistryErrorNoMoreItems);
        return names;
    }
};

TEST_F(QFPlatformRegistryTest, ValuesKeepTheirTypeAndSurviveAFreshRead)
{
    QFRegistryKey* key = create("Software\\Fennic");
    // A null name sets the key's unnamed default value, which reads back under the name "".
    setText(key, nullptr, "Dict");
    const uint8_t bytes[] = { 0, 1, 0xFF };
    ASSERT_EQ(QFRegistrySetValue(key, "Blob", QFRegistryTypeBinary, bytes, sizeof bytes), QFRegistrySuccess);
    const uint8_t number[] = { 0x78, 0x56, 0x34, 0x12 };
    ASSERT_EQ(QFRegistrySetValue(key, "Count", QFRegistryTypeNumber, number, 4), QFRegistrySuccess);
    // A four-byte number is accepted and a three-byte one is refused, so only three values reach
    // the file: the default, Blob and Count.
    EXPECT_EQ(QFRegistrySetValue(key, "Short", QFRegistryTypeNumber, number, 3), QFRegistryErrorInvalidParameter);
    QFRegistryCloseKey(key);

    // Another process's view: the file alone.
    std::string file = readWholeFile(storePath());
    std::unique_ptr<QFRegistryNode> tree = QFRegistryParse(file.data(), file.size());
    ASSERT_TRUE(tree);
    // These lookups spell the names differently from how they were written ("SOFTWARE", "fennic",
    // "COUNT"), so the parsed tree matches names without regard to case.
    QFRegistryNode* fennic = tree->findSubkey("SOFTWARE")->findSubkey("fennic");
    ASSERT_TRUE(fennic);
    ASSERT_EQ(fennic->values.size(), 3u);
    EXPECT_EQ(fennic->findValue("")->data, "Dict");
    EXPECT_EQ(fennic->findValue("blob")->type, QFRegistryTypeBinary);
    EXPECT_EQ(fennic->findValue("blob")->data, std::string("\0\1\xFF", 3));
    EXPECT_EQ(fennic->findValue("COUNT")->type, QFRegistryTypeNumber);
    EXPECT_EQ(text("Software\\Fennic", ""), "Dict");
}

TEST_F(QFPlatformRegistryTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling)
{
    QFRegistryCloseKey(create("Software\\MixedCase"));
    // This opens the key made above under another spelling and adds Inner below it. The second
    // setText overwrites the first, because "VALUE" names the same value as "Value".
    QFRegistryKey* again = create("SOFTWARE\\mixedcase\\Inner");
    setText(again, "Value", "first");
    setText(again, "VALUE", "second");
    QFRegistryCloseKey(again);

    QFRegistryKey* software = nullptr;
    ASSERT_EQ(QFRegistryOpenKey(user, "software", QFRegistryAccessRead, &software), QFRegistrySuccess);
    EXPECT_EQ(subkeys(software), std::vector<std::string>({ "MixedCase" }));
    QFRegistryCloseKey(software);
    EXPECT_EQ(text("software\\MIXEDCASE\\inner", "value"), "second");

    std::string file = readWholeFile(storePath());
    std::unique_ptr<QFRegistryNode> tree = QFRegistryParse(file.data(), file.size());
    ASSERT_TRUE(tree);
    // The stored value name is still "Value" although "second" was written under "VALUE": a later
    // write changes the data, not the spelling.
    EXPECT_EQ(tree->findSubkey("software")->findSubkey("mixedcase")->findSubkey("inner")->values[0].name, "Value");
}

TEST_F(QFPlatformRegistryTest, SubkeysEnumerateInSortedOrderThenSayNoMoreItems)
{
    QFRegistryKey* parent = create("Software\\Sorted");
    for (const char* name : { "b", "A", "10", "2", "c", "B2" })
        QFRegistryCloseKey(create((std::string("Software\\Sorted\\") + name).c_str()));
    // The order ignores case and compares character by character, not by number: "10" sorts before
    // "2", and "b" before "B2".
    EXPECT_EQ(subkeys(parent), std::vector<std::string>({ "10", "2", "A", "b", "B2", "c" }));
    std::string name = "untouched";
    EXPECT_EQ(QFRegistryEnumerateKey(parent, 100, &name), QFRegistryErrorNoMoreItems);
    QFRegistryCloseKey(parent);
}

TEST_F(QFPlatformRegistryTest, MissingThingsAndRefusedRequestsAnswerTheirCodes)
{
    QFRegistryKey* key = nullptr;
    EXPECT_EQ(QFRegistryOpenKey(user, "Software\\Missing", QFRegistryAccessRead, &key), QFRegistryErrorFileNotFound);
    EXPECT_EQ(key, nullptr);
    // A doubled backslash leaves an empty key name, and a component of 256 characters is too long;
    // each is refused as an invalid parameter.
    EXPECT_EQ(QFRegistryCreateKey(user, "Software\\\\Empty", &key), QFRegistryErrorInvalidParameter);
    EXPECT_EQ(QFRegistryCreateKey(user, ("Software\\" + std::string(256, 'x')).c_str(), &key), QFRegistryErrorInvalidParameter);
    // Nothing was asked to change, so nothing was written.
    EXPECT_TRUE(namesIn(folder.path()).empty());

    QFRegistryKey* parent = create("Software\\Parent\\Child");
    QFRegistryCloseKey(parent);
    ASSERT_EQ(QFRegistryOpenKey(user, "Software\\Parent", QFRegistryAccessRead, &key), QFRegistrySuccess);
    // The key was opened for reading only, so setting a value or deleting a subkey through it is
    // denied.
    EXPECT_EQ(QFRegistrySetValue(key, "x", QFRegistryTypeString, "y", 1), QFRegistryErrorAccessDenied);
    EXPECT_EQ(QFRegistryDeleteKey(key, "Child"), QFRegistryErrorAccessDenied);
    uint32_t type;
    std::string data;
    EXPECT_EQ(QFRegistryQueryValue(key, "none", &type, &data), QFRegistryErrorFileNotFound);
    QFRegistryCloseKey(key);

    QFRegistryKey* software = create("Software");
    // Deleting Parent is refused while Child exists. Deleting "Parent\\Child" first and then
    // "parent", spelled in another case, succeeds, and a third try finds nothing.
    EXPECT_EQ(QFRegistryDeleteKey(software, "Parent"), QFRegistryErrorAccessDenied); // still has a subkey
    EXPECT_EQ(QFRegistryDeleteKey(software, "Parent\\Child"), QFRegistrySuccess);
    EXPECT_EQ(QFRegistryDeleteKey(software, "parent"), QFRegistrySuccess);
    EXPECT_EQ(QFRegistryDeleteKey(software, "Parent"), QFRegistryErrorFileNotFound);
    EXPECT_EQ(subkeys(software), std::vector<std::string>());
    QFRegistryCloseKey(software);
}

TEST_F(QFPlatformRegistryTest, AHandleOfADeletedKeyAnswersKeyDeleted)
{
    QFRegistryKey* doomed = create("Software\\Doomed");
    QFRegistryKey* software = create("Software");
    ASSERT_EQ(QFRegistryDeleteKey(software, "Doomed"), QFRegistrySuccess);
    // The handle is still open but its key is gone from the store, so both writing and enumerating
    // answer KeyDeleted.
    EXPECT_EQ(QFRegistrySetValue(doomed, "x", QFRegistryTypeString, "y", 1), QFRegistryErrorKeyDeleted);
    std::string name;
    EXPECT_EQ(QFRegistryEnumerateKey(doomed, 0, &name), QFRegistryErrorKeyDeleted);
    QFRegistryCloseKey(doomed);
    QFRegistryCloseKey(software);
}

TEST_F(QFPlatformRegistryTest, AStoreTooLargeToBeReadIsNeverWritten)
{
    QFRegistryKey* key = create("Software\\Fennic");
    setText(key, "Name", "kept");
    // Larger than any store that is read back: written, it would read as a corrupt store.
    const std::string huge((size_t(64) << 20) + 1, 'x');
    EXPECT_EQ(QFRegistrySetValue(key, "Huge", QFRegistryTypeBinary, huge.data(), huge.size()), QFRegistryErrorCannotWrite);
    QFRegistryCloseKey(key);
    EXPECT_EQ(text("Software\\Fennic", "Name"), "kept");
    EXPECT_EQ(text("Software\\Fennic", "Huge"), "<no value>");
    struct stat status {};
    ASSERT_EQ(::stat(storePath().c_str(), &status), 0);
    EXPECT_LT(status.st_size, 1024);
}

TEST_F(QFPlatformRegistryTest, ACorruptStoreReadsEmptyAndIsKeptUntilTheFirstChange)
{
    ASSERT_EQ(::mkdir((folder / "fennic").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder / "fennic/registry").c_str(), 0700), 0);
    const std::string corrupt = "QFREGST1\0\0\0\0\xFF\xFF\xFF\xFF";
    writeWholeFile(storePath(), corrupt);

    QFRegistryKey* key = nullptr;
    // The damaged store reads as an empty tree: there is no Software key and no subkey at the
    // root, and the read leaves the file's bytes unchanged.
    EXPECT_EQ(QFRegistryOpenKey(user, "Software", QFRegistryAccessRead, &key), QFRegistryErrorFileNotFound);
    std::string name;
    EXPECT_EQ(QFRegistryEnumerateKey(user, 0, &name), QFRegistryErrorNoMoreItems);
    EXPECT_EQ(readWholeFile(storePath()), corrupt);

    QFRegistryKey* fresh = create("Software\\Fresh");
    setText(fresh, "Value", "new");
    QFRegistryCloseKey(fresh);
    EXPECT_EQ(text("Software\\Fresh", "Value"), "new");
    // The first change writes a new store and keeps the old bytes beside it under the ".corrupt"
    // suffix.
    EXPECT_EQ(readWholeFile(storePath() + ".corrupt"), corrupt);
}

TEST_F(QFPlatformRegistryTest, ReadersSeeWhatAnotherWriterReplacedTheStoreWith)
{
    QFRegistryKey* key = create("Software\\Shared");
    setText(key, "Value", "ours");
    QFRegistryNode tree;
    QFRegistryNode* shared = tree.findOrAddSubkey("Software")->findOrAddSubkey("Shared");
    shared->values.push_back({ "Value", QFRegistryTypeString, "theirs" });
    // The replacement is written under a side name and then renamed over the store in one step, so
    // the store path never holds a half-written file. Reading afterwards returns "theirs",
    // although "ours" was set through a handle that is still open.
    const std::string replacement = storePath() + ".new";
    writeWholeFile(replacement, QFRegistrySerialize(tree));
    ASSERT_EQ(::rename(replacement.c_str(), storePath().c_str()), 0);
    EXPECT_EQ(text("Software\\Shared", "Value"), "theirs");
    QFRegistryCloseKey(key);
}

TEST_F(QFPlatformRegistryTest, ThreadsAndProcessesWritingAtOnceLoseNoChange)
{
    constexpr int kWriters = 4;
    constexpr int kChanges = 40;
    // Each writer makes kChanges keys under its own Writer<n> branch and stores each key's path as
    // its value, so all 4 × 40 = 160 results can be checked by name afterwards.
    auto write = [](int writer) {
        QFRegistryKey* root = QFRegistryGetRootKey(QFRegistryRoot::currentUser);
        for (int i = 0; i < kChanges; i++) {
            QFRegistryKey* key = nullptr;
            std::string path = "Software\\Writer" + std::to_string(writer) + "\\" + std::to_string(i);
            if (QFRegistryCreateKey(root, path.c_str(), &key) != QFRegistrySuccess)
                return false;
            bool set = QFRegistrySetValue(key, "Value", QFRegistryTypeString, path.data(), path.size()) == QFRegistrySuccess;
            QFRegistryCloseKey(key);
            if (!set)
                return false;
        }
        return true;
    };
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; writer++) {
        // Both children are forked before this test starts its own threads. Each child ends
        // through _exit with its result as the status, skipping the parent's exit handlers.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(write(writer) ? 0 : 1);
        children.push_back(child);
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    for (int writer = 2; writer < kWriters; writer++)
        threads.emplace_back([&, writer] { failures += write(writer) ? 0 : 1; });
    for (std::thread& thread : threads)
        thread.join();
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failures, 0);
    // Every path written by any thread or process must read back, so a change lost while writers
    // replaced the store at the same time shows up as a failure here.
    for (int writer = 0; writer < kWriters; writer++) {
        for (int i = 0; i < kChanges; i++) {
            std::string path = "Software\\Writer" + std::to_string(writer) + "\\" + std::to_string(i);
            EXPECT_EQ(text(path.c_str(), "Value"), path);
        }
    }
}

// The file form refuses every shape a store cannot have.
TEST(QFPlatformRegistryStoreTest, MalformedStoresAreRefused)
{
    QFRegistryNode tree;
    // The tree built through findOrAddSubkey serializes to bytes that parse; each case below
    // spoils such bytes in one way.
    tree.findOrAddSubkey("a")->values.push_back({ "v", QFRegistryTypeBinary, "xyz" });
    tree.findOrAddSubkey("B");
    const std::string good = QFRegistrySerialize(tree);
    ASSERT_TRUE(QFRegistryParse(good.data(), good.size()));

    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string trailing = good + "!";
    std::string longCount = good;
    longCount[9] = '\x7F'; // the root's value count
    // The two subkeys swapped: "B" before "a" is out of order.
    QFRegistryNode swapped;
    swapped.subkeys.push_back(std::make_unique<QFRegistryNode>());
    swapped.subkeys.back()->name = "B";
    swapped.subkeys.push_back(std::make_unique<QFRegistryNode>());
    swapped.subkeys.back()->name = "a";
    QFRegistryNode duplicate;
    duplicate.values.push_back({ "Name", 1, "" });
    duplicate.values.push_back({ "NAME", 1, "" });
    // Refused in turn: no bytes, a wrong first byte, one extra byte, an overlong value count, one
    // byte missing, subkeys out of order, and two values whose names differ only in case.
    const std::string cases[] = {
        "", badMagic, trailing, longCount, good.substr(0, good.size() - 1),
        QFRegistrySerialize(swapped), QFRegistrySerialize(duplicate),
    };
    for (const std::string& bytes : cases)
        EXPECT_FALSE(QFRegistryParse(bytes.data(), bytes.size())) << testing::PrintToString(bytes);
}

TEST(QFPlatformRegistryStoreTest, NestingBeyondTheDeepestKeyIsRefusedWithoutRecursingFurther)
{
    // A key nested one level too deep, written by hand: name, no values, one subkey.
    std::string bytes = "QFREGST1";
    // Each pass appends one node. Depth 0 is the root, with an empty name, and the node at
    // QFRegistryMaximumDepth + 1 has no subkey, so the tree is exactly one level deeper than the
    // parser allows.
    for (size_t depth = 0; depth <= QFRegistryMaximumDepth + 1; depth++) {
        bytes += depth == 0 ? std::string(1, '\0') : std::string("\1k", 2);
        bytes += std::string(4, '\0');
        bytes += depth == QFRegistryMaximumDepth + 1 ? std::string(4, '\0') : std::string("\1\0\0\0", 4);
    }
    EXPECT_FALSE(QFRegistryParse(bytes.data(), bytes.size()));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
