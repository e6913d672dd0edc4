// Archives come from outside: song files, program files. Whatever their bytes, decoding answers
// a whole graph or null with a coding error; these tests run under the sanitizers.
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"

#include "QFArchiveTestClasses.h"
#include "QFFoundation/Archiving/QFBzip2Compressor.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFEnumerator.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFSet.h"
#include "QFFoundation/Containers/QFSortOrdering.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Model/QFEditingContext.h"
#include "QFFoundation/Model/QFGlobalID.h"
#include "QFFoundation/Model/QFModelObject.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Model/QFObjectProvider.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Objects/QFNull.h"
#include "QFFoundation/Objects/QFRetainCycleDetector.h"
#include "QFFoundation/Strings/QFScanner.h"
#include "QFFoundation/Threads/QFCondition.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFAffineTransform.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Under AddressSanitizer, declares a leak-check disabler that lasts to the end of the enclosing
// scope; in other builds it expands to nothing.
#define QF_LEAK_CHECK_PAUSE() __lsan::ScopedDisabler leakCheckPause
#else
#define QF_LEAK_CHECK_PAUSE() (void)0
#endif
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Copies a QFData's bytes into a vector between lockBytes and unlockBytes.
std::vector<uint8_t> bytesOf(QFData* data)
{
    data->lockBytes();
    const auto* start = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> bytes(start, start + data->getLength());
    data->unlockBytes();
    return bytes;
}

// A graph that touches every coded class without cycles, so that what a failed run leaves
// behind is freed and the leak checker can see a leak.
std::vector<uint8_t> richArchive()
{
    // The one element the storage is given, stored by value through its address.
    const int32_t element = 0x01020304;
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    storage->setRefersToElements(false);
    storage->addElement(&element);
    // U+00E9 keeps the name outside plain ASCII.
    const char16_t units[] = { u'L', 0x00E9, u'a', u'd' };
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(
        QFNumber::createWithDouble(0.25), QFSTR("gain"), QFString::createWithCharactersAndLength(units, 4), QFSTR("name"),
        QFValue::createWithRect(1, 2, 3, 4), QFSTR("frame"), QFData::createWithBytes("abc", 3), QFSTR("bytes"), storage,
        QFSTR("storage"));
    // The target is referenced from both the node and the invocation, so the archive holds one
    // object shared by two referrers.
    QFArchiveTestNode* target = QFArchiveTestNode::create(5);
    QFObject* root = QFList::createWithObjects(
        dictionary, QFArchiveTestNode::create(1, QFSTR("first"), target),
        QFMethodInvocation::createWithTarget(target, "setValue", "vi@", 7, QFSTR("x")));
    // Archives the list holding the dictionary, the node and the invocation, and answers the
    // archive bytes.
    return bytesOf(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root));
}

// Decodes the bytes; answers whether a graph came back. A refusal must leave an error.
bool decodes(const std::vector<uint8_t>& bytes)
{
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    QFObject* root = nullptr;
    QFData* data = QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Logs from decoding are captured so that refusals do not clutter the test output.
    capturedLog([&] { root = unarchiver->getRootObjectForData(data); });
    // An empty input may fail without an error, so the error check covers only non-empty refusals.
    if (!root && !bytes.empty()) {
        EXPECT_NE(unarchiver->getError(), nullptr);
    }
    return root != nullptr;
}

// The reason of the coding error decoding the bytes leaves.
std::string failureOf(const std::vector<uint8_t>& bytes)
{
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    QFObject* root = nullptr;
    capturedLog([&] { root = unarchiver->getRootObjectForData(QFData::createWithBytes(bytes.data(), int32_t(bytes.size()))); });
    EXPECT_EQ(root, nullptr);
    auto* error = static_cast<QFException*>(unarchiver->getError());
    // Answers "" when there is no error or it carries no reason, which lets callers compare
    // against any expected reason.
    return error && error->getReason() ? error->getReason()->getCString() : "";
}

// An archive of the class table and object table given, with the values after them.
std::vector<uint8_t> archiveOf(const std::vector<std::string>& classes, const std::vector<int32_t>& objects,
                               const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> out;
    // Header: a leading 1, then the class count, then one entry per class of its number (counted
    // from 1), a 3 and its name.
    appendInt(out, 1);
    appendInt(out, static_cast<int32_t>(classes.size()));
    for (size_t i = 0; i < classes.size(); i++) {
        appendInt(out, static_cast<int32_t>(i + 1));
        appendInt(out, 3);
        appendString(out, classes[i]);
    }
    // Then the object count and each object's class number, with the encoded values appended last.
    appendInt(out, static_cast<int32_t>(objects.size()));
    for (int32_t number : objects)
        appendInt(out, number);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

std::vector<uint8_t> ints(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out;
    for (int32_t value : values)
        appendInt(out, value);
    return out;
}

// A block as the stream writes it: a 'b' tag, then a tagged length and the bytes.
std::vector<uint8_t> block(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out { 'b' };
    appendInt(out, static_cast<int32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

TEST(QFUnarchiverHostile, TheRichArchiveDecodes)
{
    EXPECT_TRUE(decodes(richArchive()));
}

TEST(QFUnarchiverHostile, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> bytes = richArchive();
    // Every strict prefix, the empty one included, must be refused; the failing length is printed.
    for (size_t length = 0; length < bytes.size(); length++)
        EXPECT_FALSE(decodes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length))) << length;
}

TEST(QFUnarchiverHostile, FlippedBitsGiveAGraphOrNullNeverACrash)
{
    const std::vector<uint8_t> bytes = richArchive();
    // A flipped object number can make objects hold each other; reference counting cannot
    // free such a cycle, decoded or refused, so only this test does not count what stays.
    QF_LEAK_CHECK_PAUSE();
    // A fixed seed keeps the damaged inputs the same on every run.
    std::mt19937 random(20240611);
    int32_t refused = 0;
    for (int32_t round = 0; round < 3000; round++) {
        std::vector<uint8_t> damaged = bytes;
        // Rounds cycle through one, two and three flipped bits.
        const int32_t flips = 1 + round % 3;
        for (int32_t i = 0; i < flips; i++)
            damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        refused += decodes(damaged) ? 0 : 1;
    }
    // At least one damaged archive must be refused, so the flips do reach checked parts.
    EXPECT_GT(refused, 0);
}

TEST(QFUnarchiverHostile, CountsAndLengthsBeyondTheArchiveAreRefusedBeforeAnythingIsMade)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<uint8_t> hugeClassCount;
    appendInt(hugeClassCount, 1);
    appendInt(hugeClassCount, 0x7FFFFFFF);
    std::vector<uint8_t> negativeClassCount;
    appendInt(negativeClassCount, 1);
    appendInt(negativeClassCount, -1);
    const Case cases[] = {
        { "class count", hugeClassCount, "The archive claims 2147483647 classes." },
        { "negative class count", negativeClassCount, "The archive claims -1 classes." },
        { "object count", joined({ archiveOf({ "QFList" }, {}, {}), {} }), "" },
        { "class number", archiveOf({ "QFList" }, { 2 }, {}), "Class number 2 outside the archive's 1 classes." },
        { "unregistered class", archiveOf({ "TRNoSuchClass" }, { 1 }, {}), "Class TRNoSuchClass is not registered." },
        { "object number", archiveOf({ "QFList" }, { 1 }, joined({ { 'c', 'N', 'c', 'N' }, ints({ 1, 5 }) })),
          "Object number 5 outside the archive's 1 objects." },
        { "negative list count", archiveOf({ "QFList" }, { 1 }, joined({ { 'c', 'N', 'c', 'N' }, ints({ -3 }) })),
          "A list of -3 elements." },
        { "list count beyond its elements", archiveOf({ "QFList" }, { 1 }, joined({ { 'c', 'N', 'c', 'N' }, ints({ 0x7FFFFFFF }) })),
          "The archive ends early or holds another value than the one read." },
        { "data length beyond its block", archiveOf({ "QFData" }, { 1 }, joined({ ints({ 0, 0x40000000 }), block({ 1, 2 }) })),
          "A data buffer of 1073741824 bytes holds 2." },
        { "storage of mismatched size", archiveOf({ "QFStorage" }, { 1 }, joined({ ints({ 4, 1000000, 0 }), block({ 1, 2, 3, 4 }) })),
          "A storage of 1000000 elements of 4 bytes holds 4 bytes." },
        { "value of pointer type", archiveOf({ "QFValue" }, { 1 }, joined({ { 'c', '@' }, block({ 1, 2, 3, 4, 5, 6, 7, 8 }) })),
          "A value of type @ cannot be decoded." },
        { "dictionary of unpaired lists",
          archiveOf({ "QFDictionary", "QFList" }, { 1, 2, 2 },
                    joined({ ints({ 2, 3 }), { 'c', 'N', 'c', 'N' }, ints({ 0 }), { 'c', 'N', 'c', 'N' }, ints({ 1, 2 }) })),
          "A dictionary's keys and objects do not pair up." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reason = failureOf(c.bytes);
        // An empty expected reason means only that some reason must be given.
        if (*c.reason)
            EXPECT_EQ(reason, c.reason);
        else
            EXPECT_NE(reason, "");
    }
}

TEST(QFUnarchiverHostile, ListsAndDictionariesRefuseNullsTheyCannotHold)
{
    // A list without room for null that holds object 0.
    EXPECT_EQ(failureOf(archiveOf({ "QFList" }, { 1 }, joined({ { 'c', 'N', 'c', 'N' }, ints({ 1, 0 }) }))),
              "A list without room for null holds null at 0.");
    // A dictionary whose key list (with room for null) holds null.
    const std::vector<uint8_t> keys = joined({ { 'c', 'N', 'c', 'Y' }, ints({ 1, 0 }) });
    const std::vector<uint8_t> objects = joined({ { 'c', 'N', 'c', 'N' }, ints({ 1, 1 }) });
    // The dictionary's object list holds object 1, while its key list holds null, so the refusal
    // names the key list.
    EXPECT_EQ(failureOf(archiveOf({ "QFDictionary", "QFList" }, { 1, 2, 2 }, joined({ ints({ 2, 3 }), keys, objects }))),
              "A list of objects holds null at 0.");
}

TEST(QFUnarchiverHostile, ADictionaryWhoseKeysAreItsObjectsGetsListsOfItsOwn)
{
    // Keys and objects are the same list: the dictionary must still change as two lists.
    const std::vector<uint8_t> list = joined({ { 'c', 'N', 'c', 'N' }, ints({ 1, 1 }) });
    // Both of the dictionary's ints name object 2, and that list holds object 1, the dictionary
    // itself.
    std::vector<uint8_t> bytes = archiveOf({ "QFDictionary", "QFList" }, { 1, 2 }, joined({ ints({ 2, 2 }), list }));
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    QFObject* root = nullptr;
    capturedLog([&] { root = unarchiver->getRootObjectForData(QFData::createWithBytes(bytes.data(), int32_t(bytes.size()))); });
    // Object 1 is the dictionary itself, which is both key and object of its one pair.
    ASSERT_NE(root, nullptr);
    auto* dictionary = static_cast<QFDictionary*>(root);
    // Decoding must give keys and objects separate lists; a shared list would reach three entries
    // after the insert below instead of two each.
    EXPECT_NE(dictionary->getKeys(), dictionary->getObjects());
    dictionary->setObjectForKey(QFSTR("v"), QFSTR("k"));
    EXPECT_EQ(dictionary->getKeys()->getCount(), 2);
    EXPECT_EQ(dictionary->getObjects()->getCount(), 2);
    // The dictionary holds itself, so clearing it is needed for it to be freed.
    dictionary->removeAllObjects(); // breaks the cycle through itself
}

TEST(QFUnarchiverHostile, AnInvocationWithAnUnknownSignatureLetterIsRefused)
{
    // Two blocks of NUL-terminated text, then three ints; the second block's second letter is not
    // a type the invocation knows.
    const std::vector<uint8_t> values = joined({ block({ 'r', 'u', 'n', 0 }), block({ 'v', 'Q', 0 }), ints({ 0, 0, 0 }) });
    EXPECT_EQ(failureOf(archiveOf({ "QFMethodInvocation" }, { 1 }, values)), "An invocation's signature holds the unknown type Q.");
}

TEST(QFUnarchiverHostile, ABoundedCountIsNotTrustedForAllocation)
{
    // 100 000 claimed objects in an archive of a few hundred bytes.
    std::vector<uint8_t> bytes;
    appendInt(bytes, 1);
    appendInt(bytes, 1);
    appendInt(bytes, 1);
    appendInt(bytes, 1);
    appendString(bytes, "QFList");
    appendInt(bytes, 100000);
    for (int32_t i = 0; i < 40; i++)
        appendInt(bytes, 1);
    EXPECT_EQ(failureOf(bytes), "The archive claims 100000 objects.");
}

TEST(QFUnarchiverHostile, ManyClassesAndManyObjectsDecodeInTimeLinearInTheArchive)
{
    // 20,000 class entries ahead of the one 20,000 lists are made of: each list asks for its
    // class's version, which was looked for through the whole class table.
    constexpr int32_t kCount = 20000;
    std::vector<std::string> classes;
    for (int32_t i = 0; i < kCount; i++)
        classes.push_back("QFUnused" + std::to_string(i));
    classes.push_back("QFList");
    std::vector<uint8_t> values;
    for (int32_t i = 0; i < kCount; i++)
        values.insert(values.end(), { 'c', 'N', 'c', 'N', 'i', 0, 0, 0, 0 });
    // Each object names class kCount + 1, the QFList placed after every unused entry, and each
    // value is an empty list.
    const std::vector<uint8_t> bytes = archiveOf(classes, std::vector<int32_t>(kCount, kCount + 1), values);

    const double start = threadProcessorSeconds();
    EXPECT_TRUE(decodes(bytes));
    // Processor time of the thread is used so that other load does not count; a lookup through the
    // whole class table per object would take 20,000 × 20,001 steps.
    EXPECT_LT(threadProcessorSeconds() - start, 4.0);
}

namespace {

template <class... Classes>
std::vector<std::string> registeredNames()
{
    // Creates and releases one instance of each class, then answers their class names in order.
    std::vector<std::string> names;
    (names.push_back(QFScopedRelease<Classes>(QFNew<Classes>())->getClassDescription()->getClassname()->getCString()), ...);
    return names;
}

} // namespace

TEST(QFUnarchiverHostile, AnArchiveCannotMakeAnAutoreleasePool)
{
    // Making one pool first makes its class known, so the refusal below comes from the class
    // itself rather than an unknown name.
    registeredNames<QFAutoreleasePool>();
    EXPECT_EQ(failureOf(archiveOf({ "QFList", "QFAutoreleasePool" }, { 1, 2 }, joined({ { 'c', 'N', 'c', 'N' }, ints({ 1, 2 }) }))),
              "Class QFAutoreleasePool cannot be made from an archive.");
}

TEST(QFUnarchiverHostile, AnyRegisteredClassMadeFromAnArchiveLeavesTheProcessInOrder)
{
    // Classes whose creation touches the thread or the process (pools, threads, contexts,
    // observers) as much as plain ones, each named in a list that holds one object of it.
    std::vector<std::string> names = registeredNames<QFThread, QFTask, QFObjectProvider,
                                                     QFNotificationCenter, QFRunLoopObserver, QFLock, QFCondition, QFFile,
                                                     QFRetainCycleDetector, QFException, QFTypedStream, QFArchiver, QFUnarchiver,
                                                     QFBzip2Compressor, QFObject, QFSet, QFEnumerator, QFSortOrdering, QFScanner,
                                                     QFModelObject, QFModelObjectChangeKind, QFGlobalID, QFAffineTransform, QFCoder>();
    // Getting the null object makes QFNull known before its name is used.
    QFNull::getNull();
    names.push_back("QFNull");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // A list of one element, object 2, which is of the class under test.
        std::vector<uint8_t> bytes = archiveOf({ "QFList", name }, { 1, 2 }, joined({ { 'c', 'N', 'c', 'N' }, ints({ 1, 2 }) }));
        capturedLog([&] {
            {
                // Decoding runs inside its own pool scope, which must close normally whatever the
                // made object did to the thread.
                QFAutoreleasePoolScope run;
                auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
                unarchiver->getRootObjectForData(QFData::createWithBytes(bytes.data(), int32_t(bytes.size())));
            }
            // The thread's pools are in order after: a new one takes what is autoreleased.
            QFAutoreleasePoolScope after;
            QFString::createWithCString("still in order");
        });
    }
}

TEST(QFUnarchiverHostile, AnAllowListRefusesEveryOtherClassBeforeItIsMade)
{
    std::vector<uint8_t> bytes = richArchive();
    QFData* data = QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    struct Case {
        std::vector<const char*> allowed;
        bool decodes;
    };
    // No names, then only four of the nine classes the rich archive needs, then all nine: only the
    // last may decode.
    const Case cases[] = {
        { {}, false },
        { { "QFList", "QFDictionary", "QFString", "QFNumber" }, false },
        { { "QFList", "QFDictionary", "QFString", "QFNumber", "QFValue", "QFData", "QFStorage", "QFArchiveTestNode",
            "QFMethodInvocation" },
          true },
    };
    for (const Case& c : cases) {
        auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        QFList* allowed = QFAutorelease(QFNew<QFList>());
        for (const char* name : c.allowed)
            allowed->addObject(QFString::createWithCString(name));
        unarchiver->setAllowedClassNames(allowed);
        QFObject* root = nullptr;
        capturedLog([&] { root = unarchiver->getRootObjectForData(data); });
        EXPECT_EQ(root != nullptr, c.decodes) << c.allowed.size() << " classes allowed";
        if (!c.decodes) {
            auto* error = static_cast<QFException*>(unarchiver->getError());
            ASSERT_NE(error, nullptr);
            // A refusal by the allow list must say so in its reason.
            EXPECT_NE(std::strstr(error->getReason()->getCString(), "is not allowed here."), nullptr);
        }
    }
}

} // namespace FENNIC_TEST_UNIT
