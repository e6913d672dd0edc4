/*
 * Checks the QFAttributeType cache: a one-letter C type, a longer type text or a class name each
 * give one shared type per text, while the createWith factories make separate types of the
 * caller's own. It also covers null texts raising assertions, the setters storing their values,
 * and several threads asking for the same class name at once.
 */
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A null string becomes "(null)", so a missing name fails the check readably.
std::string str(QFString* string)
{
    return string ? string->getCString() : "(null)";
}

} // namespace

TEST(QFAttributeType, ALetterGivesOneSharedTypeNamedAfterIt)
{
    QFAttributeType* integer = QFAttributeType::getTypeForCTypeCharacter('i');
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(QFAttributeType::getTypeForCTypeCharacter('i'), integer);
    EXPECT_EQ(QFAttributeType::getTypeForCType(QFString::createWithCString("i")), integer);
    EXPECT_EQ(str(integer->getName()), "i");
    EXPECT_EQ(str(integer->getCType()), "i");
    EXPECT_EQ(integer->getClassname(), nullptr);
    // -1 is what a type reports when no max length was set; the edit test sets 12.
    EXPECT_EQ(integer->getMaxLength(), -1);
    EXPECT_NE(QFAttributeType::getTypeForCTypeCharacter('f'), integer);
}

TEST(QFAttributeType, ALongerTypeTextIsCachedByItsContent)
{
    // A mutable string made with QFNew, and released at the end, so it can be changed after the
    // lookup.
    QFString* text = QFNew<QFString>();
    text->setCString("{QFTestPair=ii}");
    QFAttributeType* pair = QFAttributeType::getTypeForCType(text);
    // The cache keeps its own copy: changing the caller's text later changes neither key nor type.
    text->setCString("{QFTestOther=ff}");
    EXPECT_EQ(str(pair->getCType()), "{QFTestPair=ii}");
    EXPECT_EQ(QFAttributeType::getTypeForCType(QFSTR("{QFTestPair=ii}")), pair);
    // The changed text is a different type text, so it gives another type.
    EXPECT_NE(QFAttributeType::getTypeForCType(text), pair);
    text->release();
}

TEST(QFAttributeType, AClassNameGivesASharedObjectType)
{
    QFAttributeType* strings = QFAttributeType::getTypeForClassname(QFString::createWithCString("QFString"));
    EXPECT_EQ(QFAttributeType::getTypeForClassname(QFSTR("QFString")), strings);
    EXPECT_EQ(str(strings->getName()), "QFString");
    // Class-name types have the object C type "@", yet they are not the type cached for the letter
    // '@'.
    EXPECT_EQ(str(strings->getCType()), "@");
    EXPECT_EQ(str(strings->getClassname()), "QFString");
    EXPECT_NE(QFAttributeType::getTypeForCTypeCharacter('@'), strings);
    // This compares pointers: types for different classes share the very same C-type string.
    EXPECT_EQ(QFAttributeType::getTypeForClassname(QFSTR("QFList"))->getCType(), strings->getCType());
}

TEST(QFAttributeType, CreatedTypesAreOnesOwnAndAutoreleased)
{
    QFAttributeType* made = QFAttributeType::createWithNameAndCType(QFSTR("Pitch"), QFSTR("i"));
    EXPECT_NE(made, QFAttributeType::getTypeForCTypeCharacter('i'));
    EXPECT_EQ(str(made->getName()), "Pitch");
    // Not taken from the cache; a single reference is held.
    EXPECT_EQ(made->getRetainCount(), 1);

    QFAttributeType* object = QFAttributeType::createWithNameAndClassname(QFSTR("Lead"), QFSTR("QFString"));
    EXPECT_EQ(str(object->getName()), "Lead");
    // Its C type is the same string object as the cached class type's.
    EXPECT_EQ(object->getCType(), QFAttributeType::getTypeForClassname(QFSTR("QFString"))->getCType());
    EXPECT_EQ(str(object->getClassname()), "QFString");
}

TEST(QFAttributeType, MissingTextsRaiseTheAssertion)
{
    EXPECT_EQ(raisedExceptionName([] { QFAttributeType::getTypeForCType(nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { QFAttributeType::getTypeForClassname(nullptr); }), "QFAssertionException");
}

TEST(QFAttributeType, EditsStoreTheNewValues)
{
    QFAttributeType* type = QFAttributeType::createWithNameAndCType(QFSTR("Mode"), QFSTR("i"));
    type->_editName(QFSTR("Voice Mode"));
    type->_editCType(QFSTR("s"));
    type->_editClassname(QFSTR("QFNumber"));
    type->_editEnumName(QFSTR("KSVoiceMode"));
    type->setMaxLength(12);
    EXPECT_EQ(str(type->getName()), "Voice Mode");
    EXPECT_EQ(str(type->getCType()), "s");
    EXPECT_EQ(str(type->getClassname()), "QFNumber");
    EXPECT_EQ(str(type->getEnumName()), "KSVoiceMode");
    EXPECT_EQ(type->getMaxLength(), 12);
}

TEST(QFAttributeType, ThreadsAskingAtOnceShareOneTypePerText)
{
    constexpr int32_t kThreads = 8;
    std::vector<QFAttributeType*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &seen] {
            // Each thread has its own pool because the class-name string is created there. This
            // name is used nowhere else in these tests, so the threads race to make its type.
            QFAutoreleasePoolScope pool;
            seen[t] = QFAttributeType::getTypeForClassname(QFString::createWithCString("QFTestRacedClass"));
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Every thread must have been given the type the first thread got.
    for (QFAttributeType* type : seen)
        EXPECT_EQ(type, seen[0]);
}

} // namespace FENNIC_TEST_UNIT
