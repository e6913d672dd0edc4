/*
 * Tests how QFDictionary stores itself under a registry path and reads itself back, along with the
 * registry helper functions. Each entry becomes a subkey whose default value names its kind, such
 * as Dict, String, Number, List or Object. The entry's data sits in a "Value" value, and numbers
 * also have a "Type" letter. stored() and store() go straight to the registry functions, so the
 * tests can see and seed the raw layout without going through QFDictionary. The configuration home
 * is redirected to a scratch folder, where the current-user store is kept as one file whose inode
 * shows whether it was rewritten. The tests cover rewriting only what changed, deleting what is
 * gone, refusing malformed paths, and skipping damaged entries on read.
 */
#include "Platform/Registry/QFPlatformRegistry.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace FENNIC_TEST_UNIT {

namespace {

class QFDictionaryRegistryTest : public testing::Test {
protected:
    QFScratchFolder folder;
    QFEnvironmentOverride configHome { "XDG_CONFIG_HOME", folder.path() };
    // A path of this form, root plus two components, is accepted. PathsOfAnotherFormAreRefused
    // lists forms that are not.
    QFString* path = QFSTR("HKEY_CURRENT_USER\\Software\\Fennic");

    // The current-user root is kept in this single file, so its inode changes whenever the store
    // is rewritten.
    std::string storePath() { return folder / "fennic/registry/HKEY_CURRENT_USER"; }

    // A value as stored, "<none>" when the key or value is missing.
    std::string stored(const std::string& keyPath, const char* name, uint32_t* type = nullptr)
    {
        QFRegistryKey* key = nullptr;
        if (QFRegistryOpenKey(QFRegistryGetRootKey(QFRegistryRoot::currentUser), keyPath.c_str(), QFRegistryAccessRead, &key) != QFRegistrySuccess)
            return "<none>";
        std::string data;
        int32_t result = QFRegistryQueryValue(key, name, type, &data);
        QFRegistryCloseKey(key);
        return result == QFRegistrySuccess ? data : "<none>";
    }

    void store(const std::string& keyPath, const char* name, uint32_t type, const std::string& data)
    {
        QFRegistryKey* key = nullptr;
        // Creating a key with a multi-part path also makes the keys above it, as
        // DeletingAPathTakesItsWholeTree relies on. A failed ASSERT returns only from this helper.
        ASSERT_EQ(QFRegistryCreateKey(QFRegistryGetRootKey(QFRegistryRoot::currentUser), keyPath.c_str(), &key), QFRegistrySuccess);
        ASSERT_EQ(QFRegistrySetValue(key, name, type, data.data(), data.size()), QFRegistrySuccess);
        QFRegistryCloseKey(key);
    }

    std::string readBack() { return canonical(QFDictionary::createWithRegistryPath(path)); }

    ino_t storeInode()
    {
        // Zero-initialised so that a store that does not exist gives inode 0.
        struct stat status {};
        ::stat(storePath().c_str(), &status);
        return status.st_ino;
    }
};

TEST_F(QFDictionaryRegistryTest, EachObjectIsAKeyNamedByItsKind)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(QFSTR("x"), QFSTR("a"), QFNumber::createWithInt(1), QFSTR("b"));
    ASSERT_TRUE(dictionary->writeToRegistryPath(path));

    uint32_t type = 0;
    // The dictionary key's own default value holds its kind as a string.
    EXPECT_EQ(stored("Software\\Fennic", nullptr, &type), "Dict");
    EXPECT_EQ(type, QFRegistryTypeString);
    EXPECT_EQ(stored("Software\\Fennic\\a", nullptr), "String");
    EXPECT_EQ(stored("Software\\Fennic\\a", "Value", &type), "x");
    EXPECT_EQ(type, QFRegistryTypeString);
    EXPECT_EQ(stored("Software\\Fennic\\b", nullptr), "Number");
    // A number keeps its type letter as binary data and its value as text, here "1".
    EXPECT_EQ(stored("Software\\Fennic\\b", "Type", &type), "i");
    EXPECT_EQ(type, QFRegistryTypeBinary);
    EXPECT_EQ(stored("Software\\Fennic\\b", "Value"), "1");
    EXPECT_EQ(readBack(), "{a=s:x;b=i:1;}");
}

TEST_F(QFDictionaryRegistryTest, ValuesThatCannotBeStoredMakeTheWriteAnswerFalse)
{
    // Each change of a value rewrites the store, which the limit does not let grow that far.
    const std::string large(8192, 'y');
    // canonical() shows data as lowercase hex with two digits per byte, so each 'y' (0x79) adds
    // "79" and the expected text has 16,384 hex digits.
    std::string largeInHex;
    for (size_t i = 0; i < large.size(); i++)
        largeInHex += "79";
    struct Case {
        const char* name;
        QFObject* object;
        std::string expected;
    };
    const Case cases[] = {
        { "a string", QFString::createWithCString(large.c_str()), "s:" + large },
        { "data", dataOf(large), "d:" + largeInHex },
        { "a string in a nested dictionary", QFDictionary::createWithObjectsAndKeys(QFString::createWithCString(large.c_str()), QFSTR("inner")),
          "{inner=s:" + large + ";}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the small dictionary, written without a limit.
        ASSERT_TRUE(QFDictionary::createWithObjectsAndKeys(QFSTR("x"), QFSTR("a"), QFNumber::createWithInt(1), QFSTR("b"))->writeToRegistryPath(path));
        QFDictionary* changed = QFDictionary::createWithObjectsAndKeys(c.object, QFSTR("a"), QFNumber::createWithInt(2), QFSTR("b"));
        bool written;
        {
            QFFileSizeLimit limit(4096);
            written = changed->writeToRegistryPath(path);
        }
        EXPECT_FALSE(written);
        // Without the limit the same write stores it all.
        EXPECT_TRUE(changed->writeToRegistryPath(path));
        EXPECT_EQ(readBack(), "{a=" + c.expected + ";b=i:2;}");
    }
}

TEST_F(QFDictionaryRegistryTest, RewritingChangesOnlyWhatChangedAndDeletesWhatIsGone)
{
    QFDictionary* nested = QFDictionary::createWithObjectsAndKeys(QFSTR("deep"), QFSTR("inner"));
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(
        QFSTR("x"), QFSTR("a"), QFNumber::createWithInt(1), QFSTR("b"), nested, QFSTR("c"));
    ASSERT_TRUE(dictionary->writeToRegistryPath(path));
    // The inode stays the same only if the store file was not rewritten.
    const ino_t written = storeInode();
    ASSERT_TRUE(dictionary->writeToRegistryPath(path));
    EXPECT_EQ(storeInode(), written) << "an unchanged dictionary rewrote the store";

    dictionary->removeObjectForKey(QFSTR("b"));
    dictionary->removeObjectForKey(QFSTR("c"));
    ASSERT_TRUE(dictionary->writeToRegistryPath(path));
    // Removing "c" must take its nested "inner" subkey as well as "c" itself.
    EXPECT_EQ(stored("Software\\Fennic\\b", nullptr), "<none>");
    EXPECT_EQ(stored("Software\\Fennic\\c\\inner", nullptr), "<none>");
    EXPECT_EQ(stored("Software\\Fennic\\c", nullptr), "<none>");
    EXPECT_EQ(readBack(), "{a=s:x;}");
}

TEST_F(QFDictionaryRegistryTest, AStringThatBecameEmptyReadsBackAsNothing)
{
    ASSERT_TRUE(QFDictionary::createWithObjectsAndKeys(QFSTR("old text"), QFSTR("a"))->writeToRegistryPath(path));
    ASSERT_TRUE(QFDictionary::createWithObjectsAndKeys(QFSTR(""), QFSTR("a"))->writeToRegistryPath(path));
    // An empty string is not read back as an entry, matching the "empty" case in
    // ValuesOfEveryKindReadBack.
    EXPECT_EQ(readBack(), "{}");
}

TEST_F(QFDictionaryRegistryTest, AShorterListDeletesTheStalePositions)
{
    QFList* five = QFList::createWithObjects(QFSTR("1"), QFSTR("2"), QFSTR("3"), QFSTR("4"), QFSTR("5"));
    ASSERT_TRUE(QFDictionary::createWithObjectsAndKeys(five, QFSTR("list"))->writeToRegistryPath(path));
    QFList* three = QFList::createWithObjects(QFSTR("one"), QFSTR("two"), QFSTR("three"));
    ASSERT_TRUE(QFDictionary::createWithObjectsAndKeys(three, QFSTR("list"))->writeToRegistryPath(path));
    EXPECT_EQ(stored("Software\\Fennic\\list", nullptr), "List");
    // List items are subkeys named by position starting at 1, so "three" is under "3". Positions 4
    // and 5 from the longer list must be deleted.
    EXPECT_EQ(stored("Software\\Fennic\\list\\3", "Value"), "three");
    EXPECT_EQ(stored("Software\\Fennic\\list\\4", nullptr), "<none>");
    EXPECT_EQ(stored("Software\\Fennic\\list\\5", nullptr), "<none>");
    EXPECT_EQ(readBack(), "{list=[s:one,s:two,s:three,];}");
}

TEST_F(QFDictionaryRegistryTest, ValuesOfEveryKindReadBack)
{
    struct Case {
        const char* name;
        QFObject* object;
        const char* readBack; // null: the entry is missing when read
        const char* storedValue; // null: not checked
    };
    // Booleans are stored as YES and NO, and floats and doubles as text with six decimals. A
    // 64-bit value such as 2^40 and an empty string are missing on read. A point, which has no
    // kind of its own, is archived.
    const Case cases[] = {
        { "text", QFString::createWithCStringAndEncoding("Gr\xc3\xbc\xc3\x9f" "e", QFStringEncodingUTF8), "s:Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e" },
        { "empty", QFSTR(""), nullptr, nullptr },
        { "yes", QFNumber::createWithBool(true), "b:1", "YES" },
        { "no", QFNumber::createWithBool(false), "b:0", "NO" },
        { "negative", QFNumber::createWithInt(-42), "i:-42", "-42" },
        { "float", QFNumber::createWithFloat(2.5f), "f:2.5", "2.500000" },
        { "double", QFNumber::createWithDouble(0.1), "f:0.1", "0.100000" },
        { "wide", QFNumber::createWithSInt64(int64_t(1) << 40), nullptr, nullptr },
        { "data", dataOf(std::string("\0\1\xFE", 3)), "d:0001fe", nullptr },
        { "nested", QFList::createWithObjects(QFDictionary::createWithObjectsAndKeys(QFSTR("v"), QFSTR("k"))), "[{k=s:v;},]", nullptr },
        { "point", QFValue::createWithPoint(1, 2), nullptr, nullptr },
    };
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    for (const Case& c : cases)
        dictionary->setObjectForKey(c.object, QFString::createWithCString(c.name));
    ASSERT_TRUE(dictionary->writeToRegistryPath(path));
    QFDictionary* read = QFDictionary::createWithRegistryPath(path);
    ASSERT_TRUE(read);
    for (const Case& c : cases) {
        QFObject* object = read->getObjectForKey(QFString::createWithCString(c.name));
        if (c.readBack) {
            EXPECT_EQ(canonical(object), c.readBack) << c.name;
        } else if (std::string(c.name) != "point") {
            EXPECT_EQ(object, nullptr) << c.name;
        }
        if (c.storedValue) {
            EXPECT_EQ(stored(std::string("Software\\Fennic\\") + c.name, "Value"), c.storedValue) << c.name;
        }
    }
    // Objects without a kind of their own travel as archives.
    EXPECT_EQ(stored("Software\\Fennic\\point", nullptr), "Object");
    QFObject* point = read->getObjectForKey(QFSTR("point"));
    ASSERT_TRUE(point);
    EXPECT_TRUE(point->isEqual(QFValue::createWithPoint(1, 2)));
    // Doubles keep float precision in the stored form.
    auto* tenth = static_cast<QFNumber*>(read->getObjectForKey(QFSTR("double")));
    // The type letter stays 'd', but the value equals 0.1 rounded to a float and widened again.
    EXPECT_EQ(tenth->getType(), 'd');
    EXPECT_EQ(tenth->getDoubleValue(), double(0.1f));
}

TEST_F(QFDictionaryRegistryTest, PathsOfAnotherFormAreRefused)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(QFSTR("x"), QFSTR("a"));
    // Each refused path differs from the accepted form in one way: another root, too few
    // components, an empty component, a trailing separator, or a lowercase root name.
    for (const char* refused : { "HKEY_CLASSES_ROOT\\Software\\Fennic", "HKEY_CURRENT_USER\\Software", "HKEY_CURRENT_USER",
             "HKEY_CURRENT_USER\\Software\\\\Fennic", "HKEY_CURRENT_USER\\Software\\", "hkey_current_user\\Software\\Fennic" }) {
        QFString* text = QFString::createWithCString(refused);
        EXPECT_FALSE(dictionary->writeToRegistryPath(text)) << refused;
        EXPECT_EQ(QFDictionary::createWithRegistryPath(text), nullptr) << refused;
    }
    EXPECT_FALSE(dictionary->writeToRegistryPath(nullptr));
    EXPECT_EQ(QFDictionary::createWithRegistryPath(nullptr), nullptr);
    // An empty folder shows that neither the refused paths nor the null path created a store.
    EXPECT_TRUE(namesIn(folder.path()).empty()) << "a refused path changed the store";
}

TEST_F(QFDictionaryRegistryTest, AMissingKeyReadsEmptyWithoutBeingCreated)
{
    // A missing key reads as an empty dictionary rather than null, and reading it creates nothing.
    EXPECT_EQ(readBack(), "{}");
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST_F(QFDictionaryRegistryTest, KeysThatCannotNameARegistryKeyAreSkipped)
{
    // A key of 127 characters is kept and one of 128 is skipped, along with the empty key and a
    // key holding the separator.
    const std::string longest(127, 'k');
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(
        QFSTR("empty"), QFSTR(""), QFSTR("slash"), QFSTR("a\\b"), QFSTR("long"), QFString::createWithCString(std::string(128, 'k').c_str()),
        QFSTR("longest"), QFString::createWithCString(longest.c_str()), QFSTR("kept"), QFSTR("z"));
    ASSERT_TRUE(dictionary->writeToRegistryPath(path));
    // An empty key would address the dictionary's own default value, where its kind is kept.
    EXPECT_EQ(stored("Software\\Fennic", nullptr), "Dict") << "an empty key overwrote the dictionary's kind";
    EXPECT_EQ(stored("Software\\Fennic\\a", nullptr), "<none>");
    // Entries come back in name order, so the 127-character key comes before "z".
    EXPECT_EQ(readBack(), "{" + longest + "=s:longest;z=s:kept;}");
}

TEST_F(QFDictionaryRegistryTest, DamagedEntriesAreSkippedAndTheRestIsRead)
{
    const std::string base = "Software\\Fennic\\";
    store("Software\\Fennic", nullptr, QFRegistryTypeString, "Dict");
    store(base + "a", nullptr, QFRegistryTypeString, "String");
    store(base + "a", "Value", QFRegistryTypeString, "first");
    store(base + std::string(200, 'L'), nullptr, QFRegistryTypeString, "String"); // sorts between a and z
    store(base + std::string(200, 'L'), "Value", QFRegistryTypeString, "too long a name");
    store(base + "kind", nullptr, QFRegistryTypeString, "AVeryLongKind");
    store(base + "letter", nullptr, QFRegistryTypeString, "Number");
    store(base + "letter", "Type", QFRegistryTypeBinary, "q");
    store(base + "letter", "Value", QFRegistryTypeString, "5");
    store(base + "notanumber", nullptr, QFRegistryTypeString, "Number");
    store(base + "notanumber", "Type", QFRegistryTypeBinary, "i");
    store(base + "notanumber", "Value", QFRegistryTypeString, "abc");
    store(base + "overflow", nullptr, QFRegistryTypeString, "Number");
    store(base + "overflow", "Type", QFRegistryTypeBinary, "i");
    store(base + "overflow", "Value", QFRegistryTypeString, " +99999999999");
    store(base + "typed", nullptr, QFRegistryTypeString, "String");
    store(base + "typed", "Value", QFRegistryTypeBinary, "bytes");
    store(base + "unarchivable", nullptr, QFRegistryTypeString, "Object");
    store(base + "unarchivable", "Value", QFRegistryTypeBinary, "not an archive");
    store(base + "yes", nullptr, QFRegistryTypeString, "Number");
    store(base + "yes", "Type", QFRegistryTypeBinary, "b");
    store(base + "yes", "Value", QFRegistryTypeString, "yEs");
    store(base + "z", nullptr, QFRegistryTypeString, "String");
    store(base + "z", "Value", QFRegistryTypeString, "last");
    // The expected text drops the 200-character subkey, the unknown kind, the unknown type letter
    // "q", the String whose value is binary, and the Object whose value is no archive. Text that
    // is not a number and text that overflows both read as 0, and "yEs" reads as true.
    EXPECT_EQ(readBack(), "{a=s:first;notanumber=i:0;overflow=i:0;yes=b:1;z=s:last;}");

    // Rewriting takes the unreadable and the foreign subkeys away.
    ASSERT_TRUE(QFDictionary::createWithObjectsAndKeys(QFSTR("first"), QFSTR("a"))->writeToRegistryPath(path));
    // The rewrite deletes every subkey the dictionary does not hold, including ones the read
    // skipped.
    EXPECT_EQ(stored(base + std::string(200, 'L'), nullptr), "<none>");
    EXPECT_EQ(stored(base + "z", nullptr), "<none>");
    EXPECT_EQ(readBack(), "{a=s:first;}");
}

TEST_F(QFDictionaryRegistryTest, DeletingAPathTakesItsWholeTree)
{
    store("Software\\Fennic\\a\\b\\c", "Value", QFRegistryTypeString, "x");
    store("Software\\Fennic\\d", "Value", QFRegistryTypeString, "y");
    QFRegistryKey* software = nullptr;
    ASSERT_EQ(QFRegistryCreateKey(QFRegistryGetRootKey(QFRegistryRoot::currentUser), "Software", &software), QFRegistrySuccess);
    // Deleting removes the key with everything below it and answers 0. A path that does not exist
    // also answers 0.
    EXPECT_EQ(QFRegistryDeletePath(software, "Fennic"), 0);
    EXPECT_EQ(stored("Software\\Fennic", nullptr), "<none>");
    EXPECT_EQ(QFRegistryDeletePath(software, "Missing"), 0);
    QFRegistryCloseKey(software);
}

class QFRegistryHelpersTest : public QFDictionaryRegistryTest {
protected:
    void storeMachine(const std::string& keyPath, const char* name, const std::string& text)
    {
        QFRegistryKey* key = nullptr;
        ASSERT_EQ(QFRegistryCreateKey(QFRegistryGetRootKey(QFRegistryRoot::localMachine), keyPath.c_str(), &key), QFRegistrySuccess);
        // A null name only creates the key, without any value.
        if (name) {
            ASSERT_EQ(QFRegistrySetValue(key, name, QFRegistryTypeString, text.data(), text.size()), QFRegistrySuccess);
        }
        QFRegistryCloseKey(key);
    }
};

TEST_F(QFRegistryHelpersTest, StringsReadBelowEitherRootOrAnswerNull)
{
    storeMachine("Software\\Vendor", "InstallPath", "/opt/fennic");
    storeMachine("Software\\Vendor", "Huge", std::string(520, 'x'));
    store("Software\\Vendor", "Name", QFRegistryTypeString, "user value");
    // Value names and key paths match without regard to case.
    EXPECT_EQ(QFTextOf(QFRegistryReadMachineString(QFSTR("Software\\Vendor"), QFSTR("installpath"))), "/opt/fennic");
    EXPECT_EQ(QFTextOf(QFRegistryReadUserString(QFSTR("software\\vendor"), QFSTR("Name"))), "user value");
    // A value stored under the user root is not found under the machine root.
    EXPECT_EQ(QFRegistryReadMachineString(QFSTR("Software\\Vendor"), QFSTR("Name")), nullptr);
    EXPECT_EQ(QFRegistryReadUserString(QFSTR("Software\\Vendor"), QFSTR("Missing")), nullptr);
    EXPECT_EQ(QFRegistryReadUserString(QFSTR("Software\\Missing"), QFSTR("Name")), nullptr);
    // A 520-character value answers null, as a missing value would.
    EXPECT_EQ(QFRegistryReadMachineString(QFSTR("Software\\Vendor"), QFSTR("Huge")), nullptr);
}

TEST_F(QFRegistryHelpersTest, SubkeysAreListedSortedAndDeletedOneAtATime)
{
    for (const char* name : { "Zeta", "alpha", "Beta\\Inner" })
        storeMachine(std::string("Software\\Plugins\\") + name, nullptr, "");
    storeMachine("Software\\Empty", nullptr, "");
    // Only direct subkeys are listed, so "Inner" is not, and they are sorted without regard to
    // case. A key that is empty or missing gives an empty list.
    EXPECT_EQ(canonical(QFRegistryGetSubkeyNames(QFSTR("Software\\Plugins"))), "[s:alpha,s:Beta,s:Zeta,]");
    EXPECT_EQ(canonical(QFRegistryGetSubkeyNames(QFSTR("Software\\Empty"))), "[]");
    EXPECT_EQ(canonical(QFRegistryGetSubkeyNames(QFSTR("Software\\Missing"))), "[]");

    // The name matches without regard to case. A key with subkeys is not deleted, and a missing
    // key or parent answers false.
    EXPECT_TRUE(QFRegistryDeleteKey(QFSTR("Software\\Plugins"), QFSTR("ALPHA")));
    EXPECT_FALSE(QFRegistryDeleteKey(QFSTR("Software\\Plugins"), QFSTR("Beta"))) << "a key with subkeys was deleted";
    EXPECT_FALSE(QFRegistryDeleteKey(QFSTR("Software\\Plugins"), QFSTR("Missing")));
    EXPECT_FALSE(QFRegistryDeleteKey(QFSTR("Software\\Missing"), QFSTR("Zeta")));
    EXPECT_EQ(canonical(QFRegistryGetSubkeyNames(QFSTR("Software\\Plugins"))), "[s:Beta,s:Zeta,]");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
