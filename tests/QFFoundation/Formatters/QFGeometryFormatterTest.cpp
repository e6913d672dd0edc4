/*
 * Tests the geometry formatter, which shows the chosen x, y, width and height components of a
 * point, size or rect as comma-separated integers. Formatting a value, or a text of two or four
 * numbers, remembers it. Later edits through getObjectForString then change only the shown
 * components of that remembered value and keep the rest. Anything else is logged and clears what
 * was remembered, so the order of format and parse calls matters.
 */
#include "QFFoundation/Formatters/QFGeometryFormatter.h"

#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

class QFGeometryFormatterTest : public testing::Test {
protected:
    // Sets all four component flags at once; every case sets every flag, so no earlier case leaks
    // into the next.
    void shows(bool x, bool y, bool width, bool height)
    {
        formatter->setShowsX(x);
        formatter->setShowsY(y);
        formatter->setShowsWidth(width);
        formatter->setShowsHeight(height);
    }

    // Gives the value's typed text, such as "(QFRect)1.000000,2.000000,3.000000,4.000000", which
    // shows its type and every component. A null object becomes "(null)".
    static std::string typedText(QFObject* value)
    {
        return value ? QFTextOf(static_cast<QFValue*>(value)->getTypedStringValue()) : "(null)";
    }

    QFGeometryFormatter* formatter = QFAutorelease(QFNew<QFGeometryFormatter>());
};

// Components are cut toward zero, so 100.7 shows as 100 and -1.7 as -1. A value with none of the
// shown components, such as a point when only width and height are shown, or a range, shows as an
// empty text.
TEST_F(QFGeometryFormatterTest, ValuesShowTheirShownComponentsAsIntegers)
{
    struct Case {
        bool x, y, width, height;
        QFValue* value;
        const char* shown;
    };
    const Case cases[] = {
        { false, false, true, true, QFValue::createWithSize(100.7f, 50.2f), "100, 50" },
        { true, true, true, true, QFValue::createWithRect(1, 2, 3, 4), "1, 2, 3, 4" },
        { false, true, false, true, QFValue::createWithRect(1, 2, 3, 4), "2, 4" },
        { true, true, false, false, QFValue::createWithPoint(-1.7f, 9.9f), "-1, 9" },
        { false, false, true, true, QFValue::createWithPoint(5, 6), "" },
        { true, true, true, true, QFValue::createWithRange(1, 2), "" },
    };
    for (const Case& c : cases) {
        shows(c.x, c.y, c.width, c.height);
        EXPECT_EQ(QFTextOf(formatter->getStringForObject(c.value)), c.shown) << typedText(c.value);
    }
}

// Each parse changes only the remembered value's shown components, in the order they are shown.
// Numbers are read as floats, and extra numbers are ignored: "7, 8" with only x shown sets x to 7
// and keeps y at 6.
TEST_F(QFGeometryFormatterTest, EditingChangesOnlyTheShownComponents)
{
    shows(false, false, true, true);
    formatter->getStringForObject(QFValue::createWithSize(100.7f, 50.2f));
    EXPECT_EQ(typedText(formatter->getObjectForString(QFSTR("120, 60"))), "(QFSize)120.000000,60.000000");

    formatter->getStringForObject(QFValue::createWithRect(1, 2, 3, 4));
    EXPECT_EQ(typedText(formatter->getObjectForString(QFSTR("120, 60"))), "(QFRect)1.000000,2.000000,120.000000,60.000000");
    // A rect with width and height shown is read from "120", which sets the width and leaves the
    // height at 4.
    EXPECT_EQ(typedText(formatter->getObjectForString(QFSTR("120"))), "(QFRect)1.000000,2.000000,120.000000,4.000000")
        << "components without a number keep theirs";

    shows(true, false, false, false);
    formatter->getStringForObject(QFValue::createWithPoint(5, 6));
    EXPECT_EQ(typedText(formatter->getObjectForString(QFSTR("7, 8"))), "(QFPoint)7.000000,6.000000");
}

// A text of four numbers is remembered as a rect and shown through the flags ("10.5" is cut to
// 10). A text of two numbers becomes a point while x and y are shown, or a size while width is
// shown, as the typed texts of the parsed results show.
TEST_F(QFGeometryFormatterTest, TextsOfTwoOrFourNumbersAreRemembered)
{
    shows(true, true, false, false);
    EXPECT_EQ(QFTextOf(formatter->getStringForObject(QFSTR("10.5,20,30,40"))), "10, 20");
    EXPECT_EQ(typedText(formatter->getObjectForString(QFSTR("1, 2"))), "(QFRect)1.000000,2.000000,30.000000,40.000000");
    EXPECT_EQ(QFTextOf(formatter->getStringForObject(QFSTR("3,4"))), "3, 4");
    EXPECT_EQ(typedText(formatter->getObjectForString(QFSTR("5"))), "(QFPoint)5.000000,4.000000");

    shows(false, false, true, false);
    EXPECT_EQ(QFTextOf(formatter->getStringForObject(QFSTR("3,4"))), "3");
    EXPECT_EQ(typedText(formatter->getObjectForString(QFSTR("9"))), "(QFSize)9.000000,4.000000");

    // Three numbers are neither form, so nothing is shown and the remembered value is cleared,
    // which makes the next parse return null.
    EXPECT_EQ(QFTextOf(formatter->getStringForObject(QFSTR("1,2,3"))), "");
    EXPECT_EQ(formatter->getObjectForString(QFSTR("1, 2")), nullptr) << "nothing remembered";
}

// An unsupported object or null logs "QFGeometryFormatter cannot format", shows an empty text, and
// drops the remembered rect, so parsing afterward returns null.
TEST_F(QFGeometryFormatterTest, AnythingElseIsLoggedAndForgetsTheValue)
{
    shows(true, true, true, true);
    formatter->getStringForObject(QFValue::createWithRect(1, 2, 3, 4));
    QFString* shown = nullptr;
    std::string log = capturedLog([&] { shown = formatter->getStringForObject(QFNumber::createWithInt(7)); });
    EXPECT_NE(log.find("QFGeometryFormatter cannot format"), std::string::npos) << log;
    EXPECT_EQ(QFTextOf(shown), "");
    EXPECT_EQ(formatter->getObjectForString(QFSTR("1, 2, 3, 4")), nullptr);
    log = capturedLog([&] { formatter->getStringForObject(nullptr); });
    EXPECT_NE(log.find("QFGeometryFormatter cannot format"), std::string::npos) << log;
}

// The four flags are archived attributes of the class description and can be set by key. Stepping
// hands back the same string object unchanged.
TEST_F(QFGeometryFormatterTest, TheFlagsAreArchivedAndSteppingLeavesTheText)
{
    QFClassDescription* description = formatter->getClassDescription();
    for (const char* key : { "showsX", "showsY", "showsWidth", "showsHeight" })
        EXPECT_NE(description->getAttributeForKey(QFString::createWithCString(key)), nullptr) << key;
    formatter->setValueForKey(QFNumber::createWithBool(true), QFSTR("showsHeight"));
    EXPECT_TRUE(formatter->getShowsHeight());
    QFString* shown = QFSTR("1, 2");
    EXPECT_EQ(formatter->getStringByStepping(shown, 3), shown);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
