/*
 * Tests the object-stream archiver and unarchiver, and the chunk-file format layered over them.
 * Small helpers run each archive and unarchive on fresh coders, and readTables parses a stream's
 * header, class table and object table with QFTypedStream. With those, tests check exact numbering
 * and byte layout as well as round trips, while nestedListsArchive writes a deep stream by hand
 * the way one from outside could arrive. The QFChunkFile fixture writes one four-chunk file before
 * each of its tests, and those tests read chunks back, check the magic and check secure writes.
 */
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"

#include "QFArchiveTestClasses.h"
#include "QFFoundation/Archiving/QFBzip2Compressor.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "Platform/QFFileTestSupport.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Locks the data only while copying, so the returned vector stays valid after the data goes.
std::vector<uint8_t> bytesOf(QFData* data)
{
    data->lockBytes();
    const auto* start = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> bytes(start, start + data->getLength());
    data->unlockBytes();
    return bytes;
}

QFData* archive(QFObject* root)
{
    // A new archiver per call, so no error or state from an earlier run carries over.
    return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root);
}

QFObject* unarchive(QFData* data)
{
    return QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data);
}

template <class T>
T* roundTrip(T* root)
{
    QFData* data = archive(root);
    EXPECT_NE(data, nullptr);
    // A null archive has already failed the expectation; returning null lets the caller's
    // ASSERT_NE stop the test.
    return data ? static_cast<T*>(unarchive(data)) : nullptr;
}

// The class names and the objects' class numbers of an object stream.
struct Tables {
    std::vector<std::string> classes;
    std::vector<int32_t> objectClasses;
};

// With `bodies`, also the stream, at the first object's values.
Tables readTables(QFData* data, QFTypedStream** bodies = nullptr)
{
    // Layout read: header, class count, then per class its number, version and name, then object
    // count and each object's class number. Only names and object class numbers are kept, and the
    // stream is left at the first object's values.
    Tables tables;
    auto* stream = QFAutorelease(QFNew<QFTypedStream>()->initForReadingWithData(data));
    // The handed-out stream is autoreleased, so the caller may use it only while the current pool
    // lasts.
    if (bodies)
        *bodies = stream;
    int32_t header = 0, count = 0;
    EXPECT_TRUE(stream->readInt(&header) && stream->readInt(&count));
    for (int32_t i = 0; i < count; i++) {
        int32_t number = 0, version = 0;
        QFString* name = QFAutorelease(QFNew<QFString>());
        EXPECT_TRUE(stream->readInt(&number) && stream->readInt(&version) && stream->readString(name));
        tables.classes.push_back(name->getCString());
    }
    EXPECT_TRUE(stream->readInt(&count));
    for (int32_t i = 0; i < count; i++) {
        int32_t number = 0;
        EXPECT_TRUE(stream->readInt(&number));
        tables.objectClasses.push_back(number);
    }
    return tables;
}

// An object stream of lists each holding the next, `depth` deep, as an archive from outside
// may hold them.
std::vector<uint8_t> nestedListsArchive(int32_t depth)
{
    // For depth 3: three objects of class 1. Object 1 holds one element, object 2; object 2 holds
    // object 3; object 3 holds none. Objects are numbered from 1, which is why element i refers to
    // i + 2.
    std::vector<uint8_t> out;
    // Header, a class table of one entry: class number 1, the version written for it, then its
    // name.
    appendInt(out, 1);
    appendInt(out, 1);
    appendInt(out, 1);
    appendInt(out, 3);
    appendString(out, "QFList");
    // The object table: `depth` objects, all of class 1.
    appendInt(out, depth);
    for (int32_t i = 0; i < depth; i++)
        appendInt(out, 1);
    for (int32_t i = 0; i < depth; i++) {
        out.insert(out.end(), { 'c', 'N', 'c', 'N' }); // retaining, no nil objects
        const bool innermost = i == depth - 1;
        appendInt(out, innermost ? 0 : 1);
        if (!innermost)
            appendInt(out, i + 2);
    }
    return out;
}

QFFilePath* pathIn(const QFScratchFolder& folder, const std::string& name)
{
    // Builds a framework path to `name` inside the scratch folder.
    return QFFilePath::createWithPosixPath(QFString::createWithCString((folder / name).c_str()));
}

} // namespace

TEST(QFArchiver, ARootThatReferencesNothingIsTheHeaderTheTablesAndItsValues)
{
    // Null objects are written as 0, which is why three zeros follow the value 7.
    std::vector<uint8_t> expected;
    appendInt(expected, 1); // header
    appendInt(expected, 1); // one class
    appendInt(expected, 1);
    appendInt(expected, 2);
    appendString(expected, "QFArchiveTestNode");
    appendInt(expected, 1); // one object
    appendInt(expected, 1); // of class 1
    appendInt(expected, 7); // its values
    appendInt(expected, 0);
    appendInt(expected, 0);
    appendInt(expected, 0);
    EXPECT_EQ(bytesOf(archive(QFArchiveTestNode::create(7))), expected);
}

TEST(QFArchiver, GeometryGoesAsLittleEndianFloatsAndBooleansAsLetters)
{
    auto* leaf = QFAutorelease(QFNew<QFArchiveTestLeaf>());
    leaf->frame = { 1, 2, 3, 4 };
    // The fixed tail below covers the leaf's rectangle and two booleans; the round trip then
    // checks that the values read back.
    std::vector<uint8_t> bytes = bytesOf(archive(leaf));
    const std::vector<uint8_t> tail = { 0x62, 0x69, 0, 0, 0, 0x10, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0,
                                        0x40, 0x40, 0, 0, 0x80, 0x40, 0x63, 0x59, 0x63, 0x4E };
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - tail.size(), bytes.end()), tail);

    auto* copy = roundTrip(leaf);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->frame.x, 1);
    EXPECT_EQ(copy->frame.height, 4);
    EXPECT_TRUE(copy->flags[0]);
    EXPECT_FALSE(copy->flags[1]);
}

TEST(QFArchiver, ASharedObjectIsStoredOnceAndDecodesAsOneInstance)
{
    // `shared` is reached twice, under the child and as the root's second object, yet the object
    // table holds only three entries: root, child and shared.
    QFArchiveTestNode* shared = QFArchiveTestNode::create(5);
    QFArchiveTestNode* root = QFArchiveTestNode::create(1, QFArchiveTestNode::create(2, shared), shared);
    QFData* data = archive(root);
    EXPECT_EQ(readTables(data).objectClasses.size(), 3u);

    auto* copy = static_cast<QFArchiveTestNode*>(unarchive(data));
    ASSERT_NE(copy, nullptr);
    auto* child = static_cast<QFArchiveTestNode*>(copy->first);
    EXPECT_EQ(child->value, 2);
    // Pointer equality proves the two paths decode to one instance rather than two copies.
    EXPECT_EQ(child->first, copy->second);
    EXPECT_EQ(static_cast<QFArchiveTestNode*>(copy->second)->value, 5);
}

TEST(QFArchiver, ACycleDecodesIntoTheSameCycle)
{
    QFArchiveTestNode* a = QFArchiveTestNode::create(1);
    QFArchiveTestNode* b = QFArchiveTestNode::create(2, a);
    // Closes the loop a -> b -> a, so the archiver must stop at the second visit to a.
    a->setFirst(b);
    auto* copy = roundTrip(a);
    ASSERT_NE(copy, nullptr);
    auto* other = static_cast<QFArchiveTestNode*>(copy->first);
    EXPECT_EQ(other->value, 2);
    EXPECT_EQ(other->first, copy);
    // Break both cycles so the objects go.
    a->setFirst(nullptr);
    other->setFirst(nullptr);
}

TEST(QFArchiver, AReferenceStaysNullUnlessTheObjectIsArchivedAnyway)
{
    QFArchiveTestNode* outside = QFArchiveTestNode::create(9);
    QFArchiveTestNode* lonely = QFArchiveTestNode::create(1);
    // `outside` is reachable only as a reference, so it is never archived and the decoded
    // reference is null.
    lonely->setReference(outside);
    auto* copy = roundTrip(lonely);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->reference, nullptr);

    // Reached in full later in the walk, or earlier: either way the reference finds it.
    for (bool fullFirst : { false, true }) {
        QFArchiveTestNode* holder = QFArchiveTestNode::create(2);
        holder->setReference(outside);
        // `fullFirst` swaps the root's slots, so `outside` is written in full either after or
        // before the holder's reference to it.
        QFArchiveTestNode* root = fullFirst ? QFArchiveTestNode::create(3, outside, holder) : QFArchiveTestNode::create(3, holder, outside);
        auto* decoded = roundTrip(root);
        ASSERT_NE(decoded, nullptr);
        auto* decodedHolder = static_cast<QFArchiveTestNode*>(fullFirst ? decoded->second : decoded->first);
        QFObject* decodedOutside = fullFirst ? decoded->first : decoded->second;
        EXPECT_EQ(decodedHolder->reference, decodedOutside);
    }
}

TEST(QFArchiver, ObjectsThatNeverChangeAreNumberedRightBehindTheRoot)
{
    QFArchiveTestNode* early = QFArchiveTestNode::create(2);
    QFArchiveTestNode* fixed = QFArchiveTestNode::create(3);
    // Marks this node as never changing, so the archiver numbers it ahead of the nodes it met
    // earlier in the walk.
    fixed->mutableFlag = false;
    QFArchiveTestNode* root = QFArchiveTestNode::create(1, early, QFArchiveTestNode::create(4, fixed));
    QFData* data = archive(root);
    auto* copy = static_cast<QFArchiveTestNode*>(unarchive(data));
    ASSERT_NE(copy, nullptr);
    // The walk met root, early, the second child, then fixed; fixed got number 2.
    const Tables tables = readTables(data);
    ASSERT_EQ(tables.objectClasses.size(), 4u);
    // The root's values: its number, then the numbers of its two objects.
    std::vector<uint8_t> bytes = bytesOf(data);
    std::vector<uint8_t> rootValues;
    appendInt(rootValues, 1);
    // Root 1, then fixed as 2, pushes early to 3 and the second child to 4, and the search finds
    // this run of values.
    appendInt(rootValues, 3); // early
    appendInt(rootValues, 4); // the second child
    appendInt(rootValues, 0);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), rootValues.begin(), rootValues.end()), bytes.end());
    // The decoded graph still reaches fixed through the second child, with its value 3.
    EXPECT_EQ(static_cast<QFArchiveTestNode*>(static_cast<QFArchiveTestNode*>(copy->second)->first)->value, 3);
}

TEST(QFArchiver, ObjectsAreNumberedInTheOrderADepthFirstWalkMeetsThem)
{
    // root -> (a, b); a -> (c, d); c -> b; b -> e. b is met under c before the root's own
    // reference to it, so it and e come before d.
    QFArchiveTestNode* b = QFArchiveTestNode::create(4, QFArchiveTestNode::create(5));
    QFArchiveTestNode* a = QFArchiveTestNode::create(2, QFArchiveTestNode::create(3, b), QFArchiveTestNode::create(6));
    QFData* data = archive(QFArchiveTestNode::create(1, a, b));
    ASSERT_NE(data, nullptr);
    QFTypedStream* stream = nullptr;
    // `stream` is left at the first object's values, so the loop below reads straight through the
    // object bodies.
    const Tables tables = readTables(data, &stream);
    // Each node's values: its number, then the numbers of its two objects and its reference.
    std::vector<int32_t> values;
    // Every object is a QFArchiveTestNode and writes exactly four ints, so reading four per object
    // stays in step; the first of each is that node's value.
    for (size_t object = 0; object < tables.objectClasses.size(); object++) {
        int32_t fields[4] = {};
        for (int32_t& field : fields)
            ASSERT_TRUE(stream->readInt(&field));
        values.push_back(fields[0]);
    }
    // Values 1 to 6 in order trace the walk: root, a, c, b (reached under c), e, d.
    EXPECT_EQ(values, (std::vector<int32_t> { 1, 2, 3, 4, 5, 6 }));
}

TEST(QFArchiver, AGraphOfAnyDepthIsArchivedAgainOnASmallStack)
{
    // A song file may hold lists nested 100,000 deep. Decoding is flat; saving what was loaded
    // must be too, or a host thread's stack overflows.
    constexpr int32_t kDepth = 100000;
    const std::vector<uint8_t> bytes = nestedListsArchive(kDepth);
    // A 1 MB stack is far too small for a recursive walk 100,000 deep. The pool scope frees the
    // autoreleased objects before the thread ends.
    runOnStackOfSize(1024 * 1024, [&] {
        QFAutoreleasePoolScope pool;
        QFObject* loaded = unarchive(QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
        ASSERT_EQ(depthOfNestedLists(loaded), kDepth);
        QFData* saved = archive(loaded);
        ASSERT_NE(saved, nullptr);
        // The hand-built stream has each list refer to the next number, so equal bytes show the
        // saved graph is numbered as a depth-first walk would number it.
        EXPECT_EQ(bytesOf(saved), bytes) << "numbered as a recursive walk numbers them";
        EXPECT_EQ(depthOfNestedLists(unarchive(saved)), kDepth);
    });
}

TEST(QFArchiver, ALargeGraphIsWrittenAndReadInTimeLinearInItsSize)
{
    // 40,000 lists of a text each: the stream grew by a kilobyte at a time and every text,
    // which never changes, was inserted at the front of the object list; that took many seconds.
    constexpr int32_t kLists = 40000;
    QFList* root = QFList::createWithObjects();
    for (int32_t i = 0; i < kLists; i++)
        root->addObject(QFList::createWithObjects(QFString::createWithFormat("phrase %d", i)));
    // Measures this thread's processor time, so other load on the machine does not count against
    // the 5 s bound.
    const double start = threadProcessorSeconds();
    QFData* data = archive(root);
    ASSERT_NE(data, nullptr);
    auto* copy = dynamic_cast<QFList*>(unarchive(data));
    EXPECT_LT(threadProcessorSeconds() - start, 5.0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getCount(), kLists);
    auto* last = static_cast<QFList*>(copy->getObjectAtIndex(kLists - 1));
    EXPECT_TRUE(last->getObjectAtIndex(0)->isEqual(QFSTR("phrase 39999")));
    // The texts come right behind the root, the lists after them.
    const Tables tables = readTables(data);
    std::vector<std::string> order;
    // Collapses runs of equal class names, so the order check sees three blocks: root list, then
    // the texts, then the lists.
    for (int32_t number : tables.objectClasses) {
        // Class numbers count from 1, hence the -1 when indexing the table.
        const std::string& name = tables.classes.at(size_t(number - 1));
        if (order.empty() || order.back() != name)
            order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string> { "QFList", "QFString", "QFList" }));
    // One root plus, for each of the 40,000 entries, a list and its text: 80,001 objects.
    EXPECT_EQ(tables.objectClasses.size(), size_t(1 + 2 * kLists));
}

TEST(QFArchiver, BaseClassesRecordTheirOwnVersions)
{
    auto* leaf = QFAutorelease(QFNew<QFArchiveTestLeaf>());
    QFData* data = archive(leaf);
    const Tables tables = readTables(data);
    // The base's entry comes first because the leaf's encoder calls the base encoder before
    // setting its own version.
    EXPECT_EQ(tables.classes, (std::vector<std::string> { "QFArchiveTestNode", "QFArchiveTestLeaf" }));
    // A single object of class 2, the leaf's own entry.
    EXPECT_EQ(tables.objectClasses, (std::vector<int32_t> { 2 }));
    auto* copy = static_cast<QFArchiveTestLeaf*>(unarchive(data));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->decodedVersion, 2);
    EXPECT_EQ(copy->leafVersion, 5);
}

TEST(QFArchiver, AClassCanEndTheRunWithAnError)
{
    class QFFailingNode : public QFArchiveTestNode {
    public:
        void encodeWithCoder(QFCoder* coder) override
        {
            QFArchiveTestNode::encodeWithCoder(coder);
            // Sets the error after a full encode, so the failure comes from the error itself
            // rather than from missing data.
            coder->setError(QFSTR("cannot"));
        }
    };
    auto* root = QFArchiveTestNode::create(1, QFAutorelease(QFNew<QFFailingNode>()));
    auto* archiver = QFAutorelease(QFNew<QFArchiver>());
    EXPECT_EQ(archiver->getDataForRootObject(root), nullptr);
    // The run that failed answers null and keeps the error text set by the class.
    EXPECT_EQ(archiver->getError(), QFSTR("cannot"));
    // The archiver is ready for the next run.
    EXPECT_NE(archiver->getDataForRootObject(QFArchiveTestNode::create(2)), nullptr);
    // A later successful run clears the earlier error.
    EXPECT_EQ(archiver->getError(), nullptr);
}

namespace {

QFArchiveTestNode* gStandIn = nullptr;
QFArchiveTestNode* gReplaced = nullptr;

// Names another object to stand in for it once decoded.
class QFReplacedNode : public QFArchiveTestNode {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFReplacedNode", "QFArchiveTestNode", &QFMakeBare<QFReplacedNode> };
        static QFClassSlot slot;
        return slot.describe<QFArchiveTestNode>(kRecord, this);
    }
    void initWithCoder(QFCoder* coder) override
    {
        QFArchiveTestNode::initWithCoder(coder);
        // Registered while this object is still being decoded, so the unarchiver swaps it before
        // awakening the graph.
        coder->setReplacementObjectForDecodedObject(this, gStandIn);
        gReplaced = this;
    }
};

} // namespace

TEST(QFUnarchiver, SubstitutesTakeTheirObjectsPlaceBeforeTheGraphIsAwakened)
{
    gStandIn = QFArchiveTestNode::create(99);
    auto* root = QFArchiveTestNode::create(1, QFAutorelease(QFNew<QFReplacedNode>()));
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    auto* copy = static_cast<QFArchiveTestNode*>(unarchiver->getRootObjectForData(archive(root)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(gStandIn->awakened, 1);
    EXPECT_EQ(copy->awakened, 1);
    // The replaced object is no longer in the graph's list, so it was not awakened; the root
    // still holds it, as nothing changed its reference.
    EXPECT_EQ(copy->first, gReplaced);
    EXPECT_EQ(static_cast<QFArchiveTestNode*>(copy->first)->awakened, 0);
    gStandIn = nullptr;
}

TEST(QFUnarchiver, ProgressIsPostedAboutOncePerHundredthOfTheObjects)
{
    class QFProgressObserver : public QFObject {
    public:
        void handleNotification(QFNotification* notification) override
        {
            auto* progress = static_cast<QFNumber*>(notification->getUserInfo()->getObjectForKey(QFSTR("progress")));
            values.push_back(progress->getFloatValue());
        }
        std::vector<float> values;
    };
    QFList* children = QFAutorelease(QFNew<QFList>());
    // 249 nodes plus the list itself make 250 objects; 250 / 100 rounded up gives a step of 3.
    for (int32_t i = 0; i < 249; i++)
        children->addObject(QFArchiveTestNode::create(i));
    QFData* data = archive(children); // 250 objects: a step of 3
    auto* observer = QFAutorelease(QFNew<QFProgressObserver>());
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    center->addObserver(observer, QFSTR("QFCodingProgressNotification"), nullptr);
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    unarchiver->getRootObjectForData(data);
    // A run before setPostsProgressNotifications(true) must post nothing.
    EXPECT_TRUE(observer->values.empty());
    unarchiver->setPostsProgressNotifications(true);
    EXPECT_NE(unarchiver->getRootObjectForData(data), nullptr);
    center->removeObserver(observer, nullptr, nullptr);
    // k from 0 to 249 in steps of 3 gives 249 / 3 + 1 = 84 posts; the last reports 249 / 250.
    ASSERT_EQ(observer->values.size(), 84u); // k = 0, 3, ..., 249
    EXPECT_EQ(observer->values.front(), 0.0f);
    EXPECT_FLOAT_EQ(observer->values.back(), 249.0f / 250.0f);
}

TEST(QFUnarchiver, ArchivedClassNamesCanBeMappedToOthers)
{
    auto* leaf = QFAutorelease(QFNew<QFArchiveTestLeaf>());
    QFData* data = archive(QFArchiveTestNode::create(1, leaf));
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    // Mapping a class to itself must leave decoding unchanged.
    unarchiver->decodeClassNameAsClassName(QFSTR("QFArchiveTestLeaf"), QFSTR("QFArchiveTestLeaf"));
    EXPECT_NE(unarchiver->getRootObjectForData(data), nullptr);

    // A node archived as such and read back as a leaf would read a rectangle that is not there.
    QFData* plain = archive(QFArchiveTestNode::create(1, QFArchiveTestNode::create(2)));
    auto* mapping = QFAutorelease(QFNew<QFUnarchiver>());
    mapping->decodeClassNameAsClassName(QFSTR("QFArchiveTestNode"), QFSTR("QFArchiveTestLeaf"));
    QFObject* root = nullptr;
    // The expected decoding failure is logged; capturing keeps the log out of the test output.
    capturedLog([&] { root = mapping->getRootObjectForData(plain); });
    EXPECT_EQ(root, nullptr);
}

TEST(QFUnarchiver, EmptyDataAnswersNullWithoutAMessage)
{
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    // A non-null marker, never dereferenced, so the check shows the call really wrote null.
    QFObject* root = reinterpret_cast<QFObject*>(1);
    QFData* empty = QFAutorelease(QFNew<QFData>());
    // Empty data must give null without logging anything.
    EXPECT_EQ(capturedLog([&] { root = unarchiver->getRootObjectForData(empty); }), "");
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(unarchiver->getRootObjectForData(nullptr), nullptr);
}

TEST(QFUnarchiver, ObjectStreamsAreRecognisedByTheirHeader)
{
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    EXPECT_TRUE(unarchiver->isObjectStreamData(archive(QFArchiveTestNode::create(1))));
    // Data that begins like a chunk file must not be taken for an object stream.
    EXPECT_FALSE(unarchiver->isObjectStreamData(QFData::createWithBytes("QFOAVRSN", 8)));
    EXPECT_FALSE(unarchiver->isObjectStreamData(nullptr));
}

TEST(QFArchiver, ACompressorPacksTheStreamAndTheUnarchiverUnpacksIt)
{
    auto* archiver = QFAutorelease(QFNew<QFArchiver>());
    archiver->setCompressor(QFBzip2Compressor::getSharedCompressor());
    QFList* children = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < 100; i++)
        children->addObject(QFArchiveTestNode::create(i));
    QFData* packed = archiver->getDataForRootObject(children);
    ASSERT_NE(packed, nullptr);
    // An object stream begins with an 'i' tag, so a first byte of 'B' shows the compressor rewrote
    // the whole stream.
    EXPECT_EQ(bytesOf(packed)[0], 'B');
    // The same archiver unpacks with its compressor before decoding.
    auto* copy = static_cast<QFList*>(archiver->getRootObjectForData(packed));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getCount(), 100);
    EXPECT_EQ(static_cast<QFArchiveTestNode*>(copy->getObjectAtIndex(99))->value, 99);
    // Without the compressor the packed data is no object stream.
    QFObject* plain = reinterpret_cast<QFObject*>(1);
    capturedLog([&] { plain = unarchive(packed); });
    EXPECT_EQ(plain, nullptr);
}

TEST(QFArchiver, AStreamFileRoundTripsAndReplacesTheOldFileWhole)
{
    QFScratchFolder folder;
    QFFilePath* path = pathIn(folder, "graph.qfo");
    // The old file is pre-filled with different content, so a read-back of 12 proves it was
    // replaced.
    writeWholeFile(folder / "graph.qfo", "old content");
    auto* archiver = QFAutorelease(QFNew<QFArchiver>());
    EXPECT_TRUE(archiver->writeRootObjectToFile(QFArchiveTestNode::create(12), path));
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    EXPECT_TRUE(unarchiver->isObjectStreamFile(path));
    auto* copy = static_cast<QFArchiveTestNode*>(unarchiver->readRootObjectFromFile(path));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->value, 12);
    // Only the target remains, so no side file is left after the write.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "graph.qfo" }));
    EXPECT_EQ(unarchiver->readRootObjectFromFile(pathIn(folder, "missing.qfo")), nullptr);
}

namespace {

// A chunk file with a version, a graph, a text and raw bytes.
class QFChunkFile : public testing::Test {
protected:
    void SetUp() override
    {
        path = pathIn(folder, "document.tra");
        // Pairs are given object first, then key: a number under VRSN, a node graph under DATA, a
        // text under NAME and three raw bytes under BLOB.
        objects = QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(3), QFSTR("VRSN"), QFArchiveTestNode::create(42),
                                                          QFSTR("DATA"), QFSTR("Fennic"), QFSTR("NAME"),
                                                          QFData::createWithBytes("\x01\x02\x03", 3), QFSTR("BLOB"));
        // ASSERT in SetUp stops the test if the file could not be written.
        ASSERT_TRUE(archiver()->writeObjectsToFile(objects, path));
    }
    // A new coder per call, so one read cannot affect the next.
    QFArchiver* archiver() { return QFAutorelease(QFNew<QFArchiver>()); }
    QFUnarchiver* unarchiver() { return QFAutorelease(QFNew<QFUnarchiver>()); }

    QFScratchFolder folder;
    QFFilePath* path = nullptr;
    QFDictionary* objects = nullptr;
};

} // namespace

TEST_F(QFChunkFile, ChunksFollowTheMagicInTheDictionarysOrder)
{
    const std::string file = readWholeFile(folder / "document.tra");
    // The magic is followed by each chunk as a four-letter key, a four-byte big-endian length and
    // the payload; here VRSN has length 4 and holds 3.
    EXPECT_EQ(file.substr(0, 16), std::string("QFOAVRSN\0\0\0\x04\0\0\0\x03", 16));
    // NAME is 4 + 4 + 6 bytes and BLOB 4 + 4 + 3, so the last 25 bytes hold exactly those two
    // chunks.
    EXPECT_EQ(file.substr(file.size() - 25), std::string("NAME\0\0\0\x06" "Fennic" "BLOB\0\0\0\x03\x01\x02\x03", 25));
    EXPECT_TRUE(unarchiver()->isArchiveFile(path));
    // A chunk file is not an object stream, although it holds one in its DATA chunk.
    EXPECT_FALSE(unarchiver()->isObjectStreamFile(path));
}

TEST_F(QFChunkFile, EachChunkReadsBackAsItsKind)
{
    QFNumber* version = unarchiver()->readNumberForKeyFromFile(QFSTR("VRSN"), path);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->getIntValue(), 3);
    auto* graph = static_cast<QFArchiveTestNode*>(unarchiver()->readObjectForKeyFromFile(QFSTR("DATA"), path));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->value, 42);
    QFString* name = unarchiver()->readStringForKeyFromFile(QFSTR("NAME"), path);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->getCString(), "Fennic");
    QFData* blob = unarchiver()->readDataForKeyFromFile(QFSTR("BLOB"), path);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(bytesOf(blob), (std::vector<uint8_t> { 1, 2, 3 }));
}

TEST_F(QFChunkFile, AMissingKeyIsLoggedAndAnswersNullWhileAKeyOfAnotherLengthRaises)
{
    EXPECT_TRUE(unarchiver()->fileHasChunkForKey(QFSTR("DATA"), path));
    EXPECT_FALSE(unarchiver()->fileHasChunkForKey(QFSTR("INFO"), path));
    // A missing file answers false rather than raising.
    EXPECT_FALSE(unarchiver()->fileHasChunkForKey(QFSTR("DATA"), pathIn(folder, "missing")));
    QFObject* info = reinterpret_cast<QFObject*>(1);
    EXPECT_NE(capturedLog([&] { info = unarchiver()->readObjectForKeyFromFile(QFSTR("INFO"), path); }), "");
    EXPECT_EQ(info, nullptr);
    // A wrongly sized key raises instead of logging, unlike an absent key.
    EXPECT_EQ(raisedExceptionReason([&] { unarchiver()->readObjectForKeyFromFile(QFSTR("DATA1"), path); }),
              "Archive chunk keys have to be 4 chars long.");
    // The typed readers also answer null for a missing key or a missing file, logging as the
    // object reader does.
    capturedLog([&] { EXPECT_EQ(unarchiver()->readStringForKeyFromFile(QFSTR("INFO"), path), nullptr); });
    capturedLog([&] { EXPECT_EQ(unarchiver()->readNumberForKeyFromFile(QFSTR("NAME"), pathIn(folder, "missing")), nullptr); });
}

TEST_F(QFChunkFile, AFileWithoutTheMagicIsRefused)
{
    writeWholeFile(folder / "plain.txt", "not an archive at all");
    QFFilePath* plain = pathIn(folder, "plain.txt");
    EXPECT_FALSE(unarchiver()->isArchiveFile(plain));
    QFString* text = reinterpret_cast<QFString*>(1);
    const std::string log = capturedLog([&] { text = unarchiver()->readStringForKeyFromFile(QFSTR("NAME"), plain); });
    EXPECT_NE(log.find("Unsupported file format: 'QFOA' missing"), std::string::npos);
    EXPECT_EQ(text, nullptr);
}

TEST_F(QFChunkFile, BadKeysRaiseAndLeaveTheFileAsItWas)
{
    const std::string before = readWholeFile(folder / "document.tra");
    struct Case {
        QFDictionary* objects;
        const char* reason;
    };
    // Each case breaks one rule for keys or the version: a key that is not a string, a key longer
    // than four letters, and a VRSN value that is a string instead of a number.
    const Case cases[] = {
        { QFDictionary::createWithObjectsAndKeys(QFSTR("x"), QFNumber::createWithInt(1)),
          "QFArchiver::writeObjectsToFile: All keys have to be strings" },
        { QFDictionary::createWithObjectsAndKeys(QFSTR("x"), QFSTR("TOOLONG")),
          "QFArchiver::writeObjectsToFile: All keys have to be strings of a length of 4 ascii chars." },
        { QFDictionary::createWithObjectsAndKeys(QFSTR("3"), QFSTR("VRSN")),
          "QFArchiver::writeObjectsToFile: The version 'VERS' has to be a QFNumber." },
    };
    // Each write raises, and the file must still hold exactly what SetUp wrote.
    for (const Case& c : cases) {
        auto* secure = archiver();
        secure->setSecure(true);
        EXPECT_EQ(raisedExceptionReason([&] { secure->writeObjectsToFile(c.objects, path); }), c.reason);
        EXPECT_EQ(readWholeFile(folder / "document.tra"), before);
    }
}

TEST_F(QFChunkFile, ASecureWriteReplacesTheFileAndLeavesNothingElse)
{
    auto* secure = archiver();
    secure->setSecure(true);
    QFDictionary* newer = QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(4), QFSTR("VRSN"));
    EXPECT_TRUE(secure->writeObjectsToFile(newer, path));
    // The file now holds only the new VRSN chunk with 4, so nothing of the old contents survives.
    EXPECT_EQ(readWholeFile(folder / "document.tra"), std::string("QFOAVRSN\0\0\0\x04\0\0\0\x04", 16));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "document.tra" }));
    // Writing a new path adds just that file, with no leftover beside it.
    EXPECT_TRUE(secure->writeObjectsToFile(newer, pathIn(folder, "new.tra")));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "document.tra", "new.tra" }));
}

TEST(QFArchiver, TheSecurePathEndsInADashOrAPlus)
{
    auto* archiver = QFAutorelease(QFNew<QFArchiver>());
    // The last character of the path is replaced by '-': "/tmp/a.dat" becomes "/tmp/a.da-".
    EXPECT_STREQ(archiver->getSecureFilePath(QFFilePath::createWithPosixPath(QFSTR("/tmp/a.dat")))->getPosixPath()->getCString(), "/tmp/a.da-");
    // A path already ending in '-' gets '+' instead, so the secure path never equals the target.
    EXPECT_STREQ(archiver->getSecureFilePath(QFFilePath::createWithPosixPath(QFSTR("/tmp/b-")))->getPosixPath()->getCString(), "/tmp/b+");
}

} // namespace FENNIC_TEST_UNIT
