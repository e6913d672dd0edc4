/*
 * Checks a cursor that walks a string one UTF-16 unit at a time. setString answers the first unit,
 * and nextCharacter and readCharacter advance through the text. Once the end is reached they
 * answer 0 and the position stays put. A new position only changes the current unit after
 * refreshCurrentCharacter. The analyzer reads the text as it was when it was set: it holds a
 * mutable string as an equal snapshot, keeps an immutable string as the very same object, and
 * treats a null or empty string as already at the end.
 */
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFStringAnalyzer.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace FENNIC_TEST_UNIT {

namespace {

// Answers an autoreleased analyzer already set to the string, so tests need not release it; the
// string may be null.
QFStringAnalyzer* analyzerOver(QFString* string)
{
    QFStringAnalyzer* analyzer = QFAutorelease(QFNew<QFStringAnalyzer>());
    analyzer->setString(string);
    return analyzer;
}

// readCharacter answers the current unit before moving on, so the collected text starts with the
// first unit and stops exactly when isAtEnd turns true.
std::u16string readAll(QFStringAnalyzer* analyzer)
{
    std::u16string read;
    while (!analyzer->isAtEnd())
        read.push_back(analyzer->readCharacter());
    return read;
}

} // namespace

TEST(QFStringAnalyzer, WalksTheTextOneUnitAtATime)
{
    QFStringAnalyzer* analyzer = QFAutorelease(QFNew<QFStringAnalyzer>());
    EXPECT_EQ(analyzer->setString(QFSTR("ab")), u'a');
    EXPECT_EQ(analyzer->getCurrentCharacter(), u'a');
    EXPECT_EQ(analyzer->getPosition(), 0);
    EXPECT_EQ(analyzer->nextCharacter(), u'b');
    EXPECT_EQ(analyzer->nextCharacter(), 0);
    EXPECT_TRUE(analyzer->isAtEnd());
    EXPECT_EQ(analyzer->nextCharacter(), 0) << "the end does not move";
    EXPECT_EQ(analyzer->getPosition(), 2);
    EXPECT_EQ(analyzer->readCharacter(), 0);
    EXPECT_EQ(analyzer->getPosition(), 2);
}

TEST(QFStringAnalyzer, ReadCharacterAnswersTheCurrentOneAndMovesOn)
{
    QFStringAnalyzer* analyzer = analyzerOver(QFSTR("xyz"));
    EXPECT_EQ(analyzer->readCharacter(), u'x');
    EXPECT_EQ(analyzer->getCurrentCharacter(), u'y');
    EXPECT_EQ(readAll(analyzer), u"yz");
}

TEST(QFStringAnalyzer, SettingThePositionWaitsForARefresh)
{
    QFStringAnalyzer* analyzer = analyzerOver(QFSTR("abc"));
    // setPosition alone leaves the current unit at 'a'; only refreshCurrentCharacter reads the
    // unit at index 2.
    analyzer->setPosition(2);
    EXPECT_EQ(analyzer->getCurrentCharacter(), u'a');
    analyzer->refreshCurrentCharacter();
    EXPECT_EQ(analyzer->getCurrentCharacter(), u'c');
    analyzer->setPosition(3);
    analyzer->refreshCurrentCharacter();
    EXPECT_EQ(analyzer->getCurrentCharacter(), u'c') << "at the end a refresh changes nothing";
    EXPECT_EQ(analyzer->readCharacter(), 0);
    analyzer->setPosition(1);
    // A negative position raises an assertion and leaves the position at the 1 set just before.
    EXPECT_EQ(raisedExceptionName([&] { analyzer->setPosition(-1); }), "QFAssertionException");
    EXPECT_EQ(analyzer->getPosition(), 1);
}

TEST(QFStringAnalyzer, ReadsUnitsOfEitherForm)
{
    // Each byte becomes one unit; the expected text shows 0x80 read as U+20AC and 0xE9 as U+00E9.
    EXPECT_EQ(readAll(analyzerOver(QFString::createWithCString("\x80\xE9"))), u"\u20AC\u00E9");
    const std::u16string_view wide = u"\u4E00\u20AC";
    EXPECT_EQ(readAll(analyzerOver(QFString::createWithCharactersAndLength(wide.data(), 2))), wide);
    EXPECT_EQ(analyzerOver(QFString::getEmptyString())->getCurrentCharacter(), 0);
    QFStringAnalyzer* none = analyzerOver(nullptr);
    EXPECT_TRUE(none->isAtEnd());
    EXPECT_EQ(none->readCharacter(), 0);
}

TEST(QFStringAnalyzer, ReadsTheTextAsItWasWhenSet)
{
    QFString* text = QFAutorelease(QFNew<QFString>());
    text->appendCString("abc");
    QFStringAnalyzer* analyzer = analyzerOver(text);
    // After setString the mutable text shrinks to "a", yet the analyzer still yields all three
    // units and holds a string equal to "abc".
    text->setCString("a");
    EXPECT_EQ(readAll(analyzer), u"abc");
    EXPECT_TRUE(analyzer->getString()->isEqual(QFSTR("abc")));

    QFString* literal = QFSTR("literal");
    EXPECT_EQ(analyzerOver(literal)->getString(), literal) << "an immutable string is kept as it is";
    EXPECT_FALSE(literal->hasUnicodeBuffer());
}

TEST(QFStringAnalyzer, IsRegisteredByName)
{
    QFClassDescription* description = analyzerOver(nullptr)->getClassDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "QFStringAnalyzer");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFObject");
    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFStringAnalyzer")), description);
}

} // namespace FENNIC_TEST_UNIT
