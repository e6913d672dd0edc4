// Every framework class that archives itself, through the binary archiver and back.
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"

#include "QFArchiveTestClasses.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Model/QFUndoStackFrame.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Copies the buffer's bytes under lockBytes and unlockBytes so archive output can be compared byte
// by byte with an expected tail.
std::vector<uint8_t> bytesOf(QFData* data)
{
    data->lockBytes();
    const auto* start = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> bytes(start, start + data->getLength());
    data->unlockBytes();
    return bytes;
}

template <class T>
T* roundTrip(T* root)
{
    // Each round trip uses a fresh archiver and unarchiver, so no state carries over between
    // encodings.
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root);
    EXPECT_NE(data, nullptr);
    // On a failed encode the EXPECT records the failure and null is returned, so callers must
    // ASSERT_NE the result before using it.
    if (!data)
        return nullptr;
    QFObject* copy = QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data);
    EXPECT_NE(copy, nullptr);
    // The decoded root must be a new object, not the original answered back.
    EXPECT_NE(copy, root);
    // The cast assumes the archive decodes to the root's own class; each caller asks for the type
    // it passed in.
    return static_cast<T*>(copy);
}

// A target whose recorded calls the invocation tests replay.
class QFCodingTestTarget : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // The record gives the class name, its superclass and a factory for bare instances; the
        // static slot turns it into a description on the first call and answers that same
        // description afterwards.
        static constexpr QFClassRecord kRecord { "QFCodingTestTarget", "QFObject", &QFMakeBare<QFCodingTestTarget> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override
    {
        // Only the selector "take" is handled here; any other goes to the base class.
        if (std::strcmp(selector, "take") != 0)
            return QFObject::invokeSelectorWithArguments(selector, arguments);
        // Arguments are read by position 1 to 5 with type names in the order the tests pass their
        // values: int, double, QFRect, object pointer, bool.
        number = *static_cast<int32_t*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("int", 1, arguments));
        amount = *static_cast<double*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("double", 2, arguments));
        frame = *static_cast<QFRect*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("QFRect", 3, arguments));
        object = *static_cast<QFObject**>(QFGetTypedMethodInvocationArgumentPointerAtIndex("QFObject *", 4, arguments));
        flag = *static_cast<bool*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("bool", 5, arguments));
        return 0;
    }
    // These fields keep the arguments of the last replayed "take", so a test can see that a
    // decoded call reached this object; the defaults mean nothing was replayed.
    int32_t number = 0;
    double amount = 0;
    QFRect frame {};
    QFObject* object = nullptr;
    bool flag = false;
};

// Embeds a path in its own values.
class QFPathHolder : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFPathHolder", "QFObject", &QFMakeBare<QFPathHolder> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void releaseObjects() override
    {
        // Releases the path before the base class releases the rest; held is owned, so whoever
        // sets it must hand over a retained path.
        QFRelease(held);
        QFObject::releaseObjects();
    }
    // Writes the path in the form QFFilePath offers for embedding rather than as a separate
    // archived object; held must be set before encoding.
    void encodeWithCoder(QFCoder* coder) override { held->encodePathWithCoder(coder); }
    void initWithCoder(QFCoder* coder) override
    {
        // Decoding builds a new path owned by this holder and fills it with decodePathWithCoder,
        // the counterpart of the encode call above.
        held = QFNew<QFFilePath>();
        held->decodePathWithCoder(coder);
    }
    QFFilePath* held = nullptr;
};

} // namespace

TEST(QFClassCoding, StringsKeepTheirTextTheirUnitsAndTheirMutability)
{
    // \xE9 is a single 8-bit character outside ASCII, so the eight-bit form must come back
    // unchanged.
    QFString* eightBit = QFString::createWithCString("caf\xE9 au lait");
    // The last two units form a UTF-16 surrogate pair; the length check below confirms they stay
    // two units after decoding.
    const char16_t units[] = { u'N', 0x00F6, 0x20AC, 0x4E2D, 0xD83C, 0xDFB5 };
    QFString* wide = QFString::createWithCharactersAndLength(units, 6);
    QFString* fixed = QFString::createWithCString("fixed");
    // An immutable string and the shared empty string join the list so both mutability states and
    // a zero-length string are covered.
    fixed->makeImmutable();
    QFList* strings = QFList::createWithObjects(eightBit, wide, fixed, QFString::getEmptyString());
    QFList* copy = roundTrip(strings);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getCount(), 4);
    for (int32_t i = 0; i < 4; i++) {
        auto* original = static_cast<QFString*>(strings->getObjectAtIndex(i));
        auto* decoded = static_cast<QFString*>(copy->getObjectAtIndex(i));
        EXPECT_TRUE(decoded->isEqual(original)) << i;
        // Mutability is compared element by element, so a decoder that made every string mutable,
        // or none, would fail here.
        EXPECT_EQ(decoded->isMutable(), original->isMutable()) << i;
    }
    auto* decodedWide = static_cast<QFString*>(copy->getObjectAtIndex(1));
    ASSERT_EQ(decodedWide->getLength(), 6);
    EXPECT_EQ(decodedWide->getCharacterAtIndex(5), 0xDFB5);
}

TEST(QFClassCoding, AWideStringIsItsByteOrderMarkAndLittleEndianUnits)
{
    const char16_t units[] = { 0x20AC };
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(QFString::createWithCharactersAndLength(units, 1));
    std::vector<uint8_t> tail;
    // The expected tail starts with an int written by the test helper, then fixed bytes; only the
    // archive's last bytes are compared, so whatever precedes them does not matter.
    appendInt(tail, 5);
    const std::vector<uint8_t> rest = { 0x62, 0x69, 0, 0, 0, 2, 0xFF, 0xFE, 0x62, 0x69, 0, 0, 0, 4, 0xAC, 0x20, 0, 0, 0x63, 'N' };
    tail.insert(tail.end(), rest.begin(), rest.end());
    std::vector<uint8_t> bytes = bytesOf(data);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - tail.size(), bytes.end()), tail);
}

TEST(QFClassCoding, ListsKeepOrderAndNullsWhereAllowed)
{
    QFList* list = QFAutorelease(QFNew<QFList>());
    // Nil objects must be allowed for addObject(nullptr) to keep a slot; the flag itself must also
    // come back on the copy.
    list->setNilObjectsAllowed(true);
    list->addObject(QFSTR("a"));
    list->addObject(nullptr);
    list->addObject(QFNumber::createWithInt(3));
    QFList* copy = roundTrip(list);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isNilObjectsAllowed());
    ASSERT_EQ(copy->getCount(), 3);
    EXPECT_TRUE(copy->getObjectAtIndex(0)->isEqual(QFSTR("a")));
    EXPECT_EQ(copy->getObjectAtIndex(1), nullptr);
    EXPECT_TRUE(copy->getObjectAtIndex(2)->isEqual(QFNumber::createWithInt(3)));
}

TEST(QFClassCoding, DictionariesKeepTheirPairsInOrder)
{
    // Arguments come in object, key pairs: "inner" is stored under "name".
    QFDictionary* nested = QFDictionary::createWithObjectsAndKeys(QFSTR("inner"), QFSTR("name"));
    // The pairs are 0.5 under "volume", nested under "child" and "x" under the number 7, so not
    // every key is a string.
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(QFNumber::createWithFloat(0.5f), QFSTR("volume"), nested,
                                                                      QFSTR("child"), QFSTR("x"), QFNumber::createWithInt(7));
    QFDictionary* copy = roundTrip(dictionary);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEqual(dictionary));
    // Index 1 holds "child", the second key inserted, so decoding keeps insertion order.
    EXPECT_STREQ(static_cast<QFString*>(copy->getKeys()->getObjectAtIndex(1))->getCString(), "child");
    // The decoded dictionary changes like any other.
    copy->setObjectForKey(QFSTR("y"), QFSTR("new"));
    EXPECT_EQ(copy->getKeys()->getCount(), 4);
    EXPECT_EQ(copy->getObjects()->getCount(), 4);
}

TEST(QFClassCoding, NumbersOfEveryTypeKeepTypeAndValue)
{
    // The values sit at type extremes: the int32_t minimum and the int64_t maximum minus 5, which
    // a double cannot hold exactly.
    QFNumber* numbers[] = {
        QFNumber::createWithBool(true),
        QFNumber::createWithInt(std::numeric_limits<int32_t>::min()),
        QFNumber::createWithSInt64(std::numeric_limits<int64_t>::max() - 5),
        QFNumber::createWithFloat(-1.25f),
        QFNumber::createWithDouble(1.0 / 3.0),
    };
    for (QFNumber* number : numbers) {
        QFNumber* copy = roundTrip(number);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getType(), number->getType());
        // Comparing the 64-bit integer catches precision loss in the large int64_t that the double
        // comparison alone would miss.
        EXPECT_EQ(copy->getSInt64Value(), number->getSInt64Value());
        // For the float and double this equality is exact, so any rounding in the archive fails
        // it.
        EXPECT_EQ(copy->getDoubleValue(), number->getDoubleValue());
    }
}

TEST(QFClassCoding, ValuesKeepTheirTypeAndWriteLargeValuesBigEndian)
{
    // One value of each kind built here: point, size, rect, range and char.
    QFValue* values[] = {
        QFValue::createWithPoint(1.5f, -2),
        QFValue::createWithSize(640, 480),
        QFValue::createWithRect(1, 2, 3, 4),
        QFValue::createWithRange(-1, 12),
        QFValue::createWithChar('k'),
    };
    for (QFValue* value : values) {
        QFValue* copy = roundTrip(value);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getType(), value->getType());
        EXPECT_TRUE(copy->isEqual(value));
    }
    // A separate archive of a range is taken only for its bytes; the 16-byte tail must end it
    // exactly.
    std::vector<uint8_t> bytes = bytesOf(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(QFValue::createWithRange(1, 2)));
    const std::vector<uint8_t> tail = { 0x63, 'C', 0x62, 0x69, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2 };
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - tail.size(), bytes.end()), tail);
}

TEST(QFClassCoding, AValueHoldingAnAddressIsNotArchived)
{
    int32_t anything = 0;
    void* address = &anything;
    // The '^' type makes the value hold the address of a local variable; archiving it must fail
    // and answer null.
    QFValue* pointer = QFValue::createWithTypeAndBytes('^', &address);
    auto* archiver = QFAutorelease(QFNew<QFArchiver>());
    // Non-null sentinel: a null afterwards shows the archiver itself answered null.
    QFData* data = reinterpret_cast<QFData*>(1);
    // The refusal is logged; capturedLog keeps the message out of the test output.
    capturedLog([&] { data = archiver->getDataForRootObject(pointer); });
    EXPECT_EQ(data, nullptr);
    pointer->release();
}

TEST(QFClassCoding, DataBuffersKeepTheirBytesAndStoreElementsBigEndian)
{
    const int32_t one = 1;
    QFData* data = QFData::createWithBytes(&one, 4);
    // Marks the buffer as holding 32-bit elements, so the archiver swaps them into its stored
    // order, which the expected tail checks.
    data->setByteSwapElementSize(QFSwapKindInt32);
    std::vector<uint8_t> bytes = bytesOf(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(data));
    const std::vector<uint8_t> tail = { 0x62, 0x69, 0, 0, 0, 4, 0, 0, 0, 1 };
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - tail.size(), bytes.end()), tail);
    QFData* copy = roundTrip(data);
    ASSERT_NE(copy, nullptr);
    // After the round trip the bytes equal the original's in memory order, so decoding undoes the
    // swap encoding made.
    EXPECT_EQ(bytesOf(copy), bytesOf(data));
    // The original buffer was not touched by the swapping.
    EXPECT_EQ(*static_cast<int32_t*>((data->lockBytes(), data->bytes())), 1);
    data->unlockBytes();

    // An empty buffer must round-trip to length 0 rather than fail.
    QFData* empty = roundTrip(QFAutorelease(QFNew<QFData>()));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getLength(), 0);
}

TEST(QFClassCoding, StoragesByValueKeepTheirElementsAndSwapByTheirKind)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    // By-value mode copies each 2-byte element into the storage; the address-holding storage in
    // the next test is refused instead.
    storage->setRefersToElements(false);
    storage->setElementSize(2);
    // 0x0102 has two distinct bytes, so a wrong swap shows up; -2 checks that the sign survives.
    for (int16_t value : { int16_t(0x0102), int16_t(-2) })
        storage->addElement(&value);
    QFStorage* copy = roundTrip(storage);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isReferringToElements());
    ASSERT_EQ(copy->getCount(), 2);
    EXPECT_EQ(*static_cast<int16_t*>(copy->getElementAtIndex(0)), 0x0102);
    EXPECT_EQ(*static_cast<int16_t*>(copy->getElementAtIndex(1)), -2);
}

TEST(QFClassCoding, AStorageOfAddressesIsNotArchived)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    int32_t element = 0;
    // Without switching to by-value as the previous test does, the storage keeps the address of
    // element, and archiving must answer null.
    storage->addElement(&element);
    QFData* data = reinterpret_cast<QFData*>(1);
    capturedLog([&] { data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(storage); });
    EXPECT_EQ(data, nullptr);
}

TEST(QFClassCoding, InvocationsReplayTheirCallAfterDecoding)
{
    auto* target = QFAutorelease(QFNew<QFCodingTestTarget>());
    QFString* argument = QFSTR("argument");
    // The target comes first and the invocation refers to it, so after decoding the invocation's
    // target is the decoded list entry at index 0.
    QFList* graph = QFList::createWithObjects(
        target, QFMethodInvocation::createWithTarget(target, "take", "vidR@b", 42, 2.5, QFRect { 1, 2, 3, 4 }, argument, true));
    QFList* copy = roundTrip(graph);
    ASSERT_NE(copy, nullptr);
    auto* decodedTarget = static_cast<QFCodingTestTarget*>(copy->getObjectAtIndex(0));
    auto* invocation = static_cast<QFMethodInvocation*>(copy->getObjectAtIndex(1));
    EXPECT_STREQ(invocation->getSelector(), "take");
    EXPECT_STREQ(invocation->getMethodSignature(), "vidR@b");
    EXPECT_EQ(invocation->getTarget(), decodedTarget);
    // Replaying the decoded invocation must change the decoded target, not the original one.
    invocation->invoke();
    EXPECT_EQ(decodedTarget->number, 42);
    EXPECT_EQ(decodedTarget->amount, 2.5);
    EXPECT_EQ(decodedTarget->frame.height, 4);
    ASSERT_NE(decodedTarget->object, nullptr);
    EXPECT_TRUE(decodedTarget->object->isEqual(argument));
    EXPECT_TRUE(decodedTarget->flag);
}

TEST(QFClassCoding, FilePathsGoAsTheirDictionaryAndComeBackAsPaths)
{
    // The path mixes a drive-like prefix, a space and a non-ASCII byte, all of which must come
    // back unchanged.
    QFFilePath* path = QFFilePath::createWithPosixPath(QFSTR("C:/Songs/Lead \xE9.fenp"));
    QFFilePath* copy = roundTrip(path);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEqual(path));
    EXPECT_STREQ(copy->getPosixPath()->getCString(), "C:/Songs/Lead \xE9.fenp");


    // The compact form other classes embed.
    auto* holder = QFAutorelease(QFNew<QFPathHolder>());
    // held is released in releaseObjects, so the holder gets its own retain of path.
    holder->held = QFRetain(path);
    QFPathHolder* decoded = roundTrip(holder);
    ASSERT_NE(decoded, nullptr);
    ASSERT_NE(decoded->held, nullptr);
    EXPECT_TRUE(decoded->held->isEqual(path));
}

TEST(QFClassCoding, ClassDescriptionsKeepTheirMembersAndOwnThemAgain)
{
    // The description is copied from a QFRelationship's class description, which is why the copy
    // reports QFRelationship with superclass QFProperty.
    QFRelationship* registered = QFRelationship::createToOneWithKey(QFSTR("owner"), QFSTR("QFObject"));
    QFClassDescription* description = QFClassDescription::createWithClassDescription(registered->getClassDescription());
    description->setVersion(7);
    description->setIsAttributeClass(true);
    QFAttributeType* type = QFAttributeType::createWithNameAndClassname(QFSTR("Title"), QFSTR("QFString"));
    type->setMaxLength(40);
    type->setEnumName(QFSTR("Titles"));
    QFAttribute* attribute = QFAttribute::createWithKeyAndType(QFSTR("title"), type);
    // The transient flag, like the type's max length and enum name, is checked after decoding.
    attribute->setIsTransient(true);
    description->addAttribute(attribute);
    description->addActionName(QFSTR("Play"));
    description->addRelationship(QFRelationship::createToManyWithKey(QFSTR("notes"), QFSTR("TRNote")));

    QFClassDescription* copy = roundTrip(description);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getClassname()->getCString(), "QFRelationship");
    EXPECT_STREQ(copy->getSuperClassname()->getCString(), "QFProperty");
    EXPECT_TRUE(copy->isAttributeClass());
    ASSERT_EQ(copy->getAttributes()->getCount(), description->getAttributes()->getCount());
    EXPECT_EQ(copy->getRelationships()->getCount(), description->getRelationships()->getCount());
    EXPECT_EQ(copy->getActionNames()->getCount(), 1);
    auto* decodedAttribute = static_cast<QFAttribute*>(copy->getAttributeForKey(QFSTR("title")));
    ASSERT_NE(decodedAttribute, nullptr);
    // Decoding sets each attribute's owner to the decoded description, not the original.
    EXPECT_EQ(decodedAttribute->getOwnerClassDescription(), copy);
    EXPECT_TRUE(decodedAttribute->isTransient());
    QFAttributeType* decodedType = decodedAttribute->getType();
    EXPECT_STREQ(decodedType->getName()->getCString(), "Title");
    // The type was made from a name and class name only; the C type it reports, "@", must come
    // back too.
    EXPECT_STREQ(decodedType->getCType()->getCString(), "@");
    EXPECT_STREQ(decodedType->getClassname()->getCString(), "QFString");
    EXPECT_EQ(decodedType->getMaxLength(), 40);
    EXPECT_STREQ(decodedType->getEnumName()->getCString(), "Titles");
    // Relationships keep only their key in this form.
    ASSERT_EQ(copy->getRelationships()->getCount(), 1);
    auto* relationship = static_cast<QFRelationship*>(copy->getRelationships()->getObjectAtIndex(0));
    EXPECT_STREQ(relationship->getKey()->getCString(), "notes");
    EXPECT_EQ(relationship->getOwnerClassDescription(), copy);
}

TEST(QFClassCoding, NotificationsKeepNameAndUserInfoAndReferTheirSender)
{
    QFArchiveTestNode* sender = QFArchiveTestNode::create(3);
    QFNotification* notification = QFNotification::createWithNameSenderAndUserInfo(
        QFSTR("TRNoteDidChangeNotification"), sender, QFDictionary::createWithObjectsAndKeys(QFSTR("pitch"), QFSTR("key")));
    // Archived alone, the notification keeps its name and user info but not its sender, which
    // decodes as null.
    QFNotification* alone = roundTrip(notification);
    ASSERT_NE(alone, nullptr);
    EXPECT_STREQ(alone->getName()->getCString(), "TRNoteDidChangeNotification");
    EXPECT_EQ(alone->getSender(), nullptr);
    EXPECT_TRUE(alone->getUserInfo()->isEqual(notification->getUserInfo()));

    // With the sender in the same graph, the decoded notification refers to the decoded node at
    // index 1.
    QFList* both = roundTrip(QFList::createWithObjects(notification, sender));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(static_cast<QFNotification*>(both->getObjectAtIndex(0))->getSender(), both->getObjectAtIndex(1));
}

TEST(QFClassCoding, UndoManagersKeepTheirStacksOfNamedSteps)
{
    auto* target = QFAutorelease(QFNew<QFCodingTestTarget>());
    auto* manager = QFAutorelease(QFNew<QFUndoManager>());
    // Registers a "take" call with 7 and 0.5 as the step to undo; the other arguments are an empty
    // rect, null and false.
    manager->registerUndoWithTarget(target, "take", "vidR@b", 7, 0.5, QFRect {}, nullptr, false);
    manager->setActionName(QFSTR("Changing Note Pitch"));
    // Closing the frame finishes the step so the decoded manager can report it through canUndo.
    manager->closeFrame();

    // The target travels in the same list so the decoded undo step points at the decoded target.
    QFList* copy = roundTrip(QFList::createWithObjects(manager, target));
    ASSERT_NE(copy, nullptr);
    auto* decoded = static_cast<QFUndoManager*>(copy->getObjectAtIndex(0));
    auto* decodedTarget = static_cast<QFCodingTestTarget*>(copy->getObjectAtIndex(1));
    EXPECT_TRUE(decoded->canUndo());
    EXPECT_STREQ(decoded->getTopUndoFrame()->getActionName()->getCString(), "Changing Note Pitch");
    // Undo replays the recorded call into the decoded target, filling number and amount.
    decoded->undo();
    EXPECT_EQ(decodedTarget->number, 7);
    EXPECT_EQ(decodedTarget->amount, 0.5);
}

} // namespace FENNIC_TEST_UNIT
