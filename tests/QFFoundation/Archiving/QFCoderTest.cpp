/*
 * Tests the QFCoder base class and how classes code through it. A fresh coder's defaults are
 * checked, and so are operations the base lacks: unkeyed ones log and answer zero, while keyed and
 * data-level ones raise QFCodingException. The tests also cover error recording, where the first
 * reason stays, and class checking in decodeObjectOfClass. QFCodingTestNote declares members and
 * counts its hand-coded calls, showing that the keyed QFDictionaryCoder codes declared members
 * itself while a plain positional coder leaves coding to the class.
 */
#include "QFFoundation/Archiving/QFCoder.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFDictionaryCoder.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

class QFCodingTestNote : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            // The rows declare _pitch as an 'i' attribute, _title as a to-one QFString and _melody
            // as a back reference.
            QF_ATTRIBUTE(QFCodingTestNote, _pitch, 'i'),
            QF_TO_ONE(QFCodingTestNote, _title, "QFString"),
            QF_BACK_REFERENCE(QFCodingTestNote, _melody, "QFObject"),
        };
        static constexpr QFClassRecord kRecord { "QFCodingTestNote", "QFObject", &QFMakeBare<QFCodingTestNote>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void releaseObjects() override
    {
        QFRelease(_title);
        QFObject::releaseObjects();
    }
    void encodeWithCoder(QFCoder* coder) override
    {
        QFObject::encodeWithCoder(coder);
        // handCoded counts each time the body runs past the base call; with the keyed coder in
        // these tests it stays 0, with the plain QFCoder it reaches 2.
        handCoded++;
    }
    void initWithCoder(QFCoder* coder) override
    {
        QFObject::initWithCoder(coder);
        handCoded++;
    }

    int32_t _pitch = 0;
    QFString* _title = nullptr;
    QFObject* _melody = nullptr; // not retained
    int32_t handCoded = 0;
};

} // namespace

TEST(QFCoder, ANewCoderHasAnEmptyUserInfoNoErrorAndNoCompressor)
{
    auto* coder = QFAutorelease(QFNew<QFCoder>());
    ASSERT_NE(coder->getUserInfo(), nullptr);
    // A fresh coder's user info is an empty dictionary, not null.
    EXPECT_EQ(coder->getUserInfo()->getKeys()->getCount(), 0);
    EXPECT_EQ(coder->getError(), nullptr);
    EXPECT_EQ(coder->getCompressor(), nullptr);
    EXPECT_FALSE(coder->isKeyedArchiver());
    EXPECT_FALSE(coder->isKeyedUnarchiver());
}

TEST(QFCoder, UnkeyedOperationsTheCoderLacksLogAndAnswerZero)
{
    auto* coder = QFAutorelease(QFNew<QFCoder>());
    int32_t length = 5;
    void* bytes = &length;
    int32_t version = 1;
    QFRect rect { 1, 1, 1, 1 };
    // Each unkeyed call the base coder lacks logs one line naming the method and QFCoder, in call
    // order, then returns a zero value.
    const std::string log = capturedLog([&] {
        coder->encodeBool(true);
        EXPECT_EQ(coder->decodeInt(), 0);
        rect = coder->decodeRect();
        bytes = coder->decodeBytesWithReturnedLength(&length);
        version = coder->getVersionForClassname(QFSTR("QFList"));
    });
    EXPECT_EQ(log,
              "encodeBool() not implemented by QFCoder\n"
              "decodeInt() not implemented by QFCoder\n"
              "decodeRect() not implemented by QFCoder\n"
              "decodeBytesWithReturnedLength() not implemented by QFCoder\n"
              "getVersionForClassname() not implemented by QFCoder\n");
    // rect started with width 1, so width 0 shows decodeRect returned a zeroed rect.
    EXPECT_EQ(rect.width, 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(version, 0);
}

TEST(QFCoder, KeyedAndDataLevelOperationsTheCoderLacksRaise)
{
    auto* coder = QFAutorelease(QFNew<QFCoder>());
    // The reason quotes the coder's own description, taken here to build the expected text.
    const std::string description = coder->getObjectDescription()->getCString();
    EXPECT_EQ(raisedExceptionName([&] { coder->decodeRectForKey(QFSTR("frame")); }), "QFCodingException");
    EXPECT_EQ(raisedExceptionReason([&] { coder->decodeRectForKey(QFSTR("frame")); }),
              "decodeRectForKey() not implemented by " + description + ".");
    EXPECT_EQ(raisedExceptionReason([&] { coder->hasObjectForKey(QFSTR("x")); }), "hasObjectForKey() not implemented by " + description + ".");
    EXPECT_EQ(raisedExceptionReason([&] { coder->getDataForRootObject(coder); }),
              "getDataForRootObject() not implemented by " + description + ".");
    // Even null data raises rather than answering null.
    EXPECT_EQ(raisedExceptionName([&] { coder->getRootObjectForData(nullptr); }), "QFCodingException");
}

TEST(QFCoder, SettingTheSameErrorChangesNothingAndClearingLeavesNone)
{
    auto* coder = QFAutorelease(QFNew<QFCoder>());
    QFString* error = QFString::createWithCString("broken");
    const int32_t before = error->getRetainCount();
    coder->setError(error);
    coder->setError(error);
    // Setting the same error twice retains it only once.
    EXPECT_EQ(error->getRetainCount(), before + 1);
    coder->clearError();
    EXPECT_EQ(coder->getError(), nullptr);
    // Clearing drops the coder's retain, back to the count before.
    EXPECT_EQ(error->getRetainCount(), before);
}

TEST(QFCoder, ARecordedFailureIsACodingExceptionAndTheFirstReasonStays)
{
    auto* coder = QFAutorelease(QFNew<QFCoder>());
    capturedLog([&] {
        // recordFailure takes a printf-style format: "first %d" with 1 becomes the reason "first
        // 1".
        coder->recordFailure("first %d", 1);
        // A later failure does not replace the first reason.
        coder->recordFailure("second");
    });
    auto* error = static_cast<QFException*>(coder->getError());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->hasName("QFCodingException"));
    EXPECT_STREQ(error->getReason()->getCString(), "first 1");
}

TEST(QFCoder, ObjectsOfAnotherClassThanExpectedFailTheRun)
{
    // decodeObjectOfClass reads through decodeObject; a coder that answers a number where a
    // string is expected records the failure.
    class NumberCoder : public QFCoder {
    public:
        // Every decodeObject answers a number, whatever class the caller expects.
        QFObject* decodeObject() override { return QFNumber::createWithInt(3); }
    };
    auto* numbers = QFAutorelease(QFNew<NumberCoder>());
    // Non-null sentinel so the null result is known to come from decodeObjectOfClass.
    QFObject* decoded = reinterpret_cast<QFObject*>(1);
    capturedLog([&] { decoded = numbers->decodeObjectOfClass("QFString"); });
    EXPECT_EQ(decoded, nullptr);
    ASSERT_NE(numbers->getError(), nullptr);
    // Asking for the class actually decoded still answers the object, even with an error already
    // recorded.
    EXPECT_NE(numbers->decodeObjectOfClass("QFNumber"), nullptr);
}

TEST(QFCoder, KeyedCodersCodeDeclaredMembersAndSkipTheHandCodedRest)
{
    auto* note = QFAutorelease(QFNew<QFCodingTestNote>());
    auto* melody = QFAutorelease(QFNew<QFObject>());
    note->_pitch = 64;
    note->_title = QFRetain(QFSTR("Lead"));
    note->_melody = melody;

    auto* coder = QFAutorelease(QFNew<QFDictionaryCoder>());
    // code() runs the lambda as one keyed pass over the dictionary coder; log output is captured.
    capturedLog([&] { coder->code([&] { note->encodeWithCoder(coder); }); });
    EXPECT_EQ(note->handCoded, 0);
    // Declared members go into values under their names without the leading underscore, so _pitch
    // appears as "pitch".
    EXPECT_TRUE(coder->values->getObjectForKey(QFSTR("pitch"))->isEqual(QFNumber::createWithInt(64)));
    EXPECT_EQ(coder->values->getObjectForKey(QFSTR("title")), QFSTR("Lead"));
    // A back reference is not owned: only a reference goes out.
    EXPECT_EQ(coder->values->getObjectForKey(QFSTR("melody")), nullptr);
    EXPECT_EQ(coder->references->getObjectForKey(QFSTR("melody")), melody);

    auto* copy = QFAutorelease(QFNew<QFCodingTestNote>());
    capturedLog([&] { coder->code([&] { copy->initWithCoder(coder); }); });
    EXPECT_EQ(copy->handCoded, 0);
    EXPECT_EQ(copy->_pitch, 64);
    EXPECT_EQ(copy->_title, QFSTR("Lead"));
    // The back reference is not restored on decoding, so _melody stays null on the copy.
    EXPECT_EQ(copy->_melody, nullptr);
}

TEST(QFCoder, PositionalCodersLeaveCodingToTheClass)
{
    auto* note = QFAutorelease(QFNew<QFCodingTestNote>());
    auto* coder = QFAutorelease(QFNew<QFCoder>());
    // A plain QFCoder is positional, so both overrides run their own bodies, bringing handCoded to
    // 2.
    note->encodeWithCoder(coder);
    note->initWithCoder(coder);
    EXPECT_EQ(note->handCoded, 2);
    // supportsAutomaticCoding stays true; the plain coder simply does not use the declared
    // members.
    EXPECT_TRUE(note->supportsAutomaticCoding());
}

} // namespace FENNIC_TEST_UNIT
