// Skins: reading the Info dictionary with every key form, its errors, and drawing records in
// pieces against an independent reference (numpy and PIL slicing and resizing the same PNG).

#include "Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Appearance/QFBitmapAppearance.h"
#include "QFUserInterface/Appearance/QFSkinRecord.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

namespace fs = std::filesystem;

// The head opens the dictionary and supplies the class name plus the two keys a read requires,
// title and identifier, so a case body can be spliced in before kSkinTail closes it; head and tail
// alone read without error and define no controls, as the re-read test shows.
constexpr const char* kSkinHead = "<plist><dict><key>classname</key><string>QFBitmapAppearance</string>"
                                  "<key>title</key><string>T</string><key>identifier</key><string>org.fennic.t</string>";
constexpr const char* kSkinTail = "</dict></plist>";

// Each test works on a private copy of the TestSkin.appearance folder kept beside this source, so
// tests that rewrite Info.plist leave the source tree alone, and on a fresh QFBitmapAppearance
// that reads no bundle until a test asks it to.
class QFBitmapAppearanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem();
        // mkdtemp replaces the six X's in place and creates the directory; a null result means
        // nothing was created, so the test stops before copying anywhere.
        char pattern[] = "/tmp/fennic-skin-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = fs::path(pattern) / "Test.appearance";
        // The copy lands one level below the temporary directory, so TearDown can remove both with
        // a single remove_all of the parent.
        fs::copy(fs::path(sourceFolderOf(__FILE__)) / "TestSkin.appearance", folder);
        appearance = QFNew<QFBitmapAppearance>();
    }
    void TearDown() override
    {
        // The appearance is released before its bundle folder disappears.
        QFRelease(appearance);
        fs::remove_all(folder.parent_path());
    }

    QFFilePath* infoPath() const
    {
        // setBundle is always given the Info.plist inside the copy, never the folder itself.
        return QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "Info.plist").c_str()));
    }
    /** Reads the bundle; answers the reason of what was raised, empty when nothing was. */
    std::string readBundle()
    {
        // Stays empty unless the handler runs, so an empty answer means setBundle returned
        // normally.
        std::string reason;
        QFGuard([&] { appearance->setBundle(infoPath()); },
            [&](QFException* exception) {
                // An exception of another name is recorded as a failure, but its reason is still
                // returned to the caller.
                EXPECT_STREQ(exception->getName()->getCString(), "QFAppearanceException");
                reason = exception->getReason()->getCString();
            });
        return reason;
    }
    /** Replaces the Info dictionary by the text, without the platform variant. */
    void writeInfo(const std::string& text)
    {
        // The temporary ofstream is flushed and closed at the end of this statement, before any
        // following read.
        std::ofstream(folder / "Info.plist") << text;
        // Without this removal the copied platform variant would still be merged over the new
        // text, and a case could pass or fail on keys it never wrote.
        fs::remove(folder / "Info_W32.plist");
    }
    static std::string rgba(QFColor* color)
    {
        // A missing colour becomes the text null, so it compares unequal to any real colour
        // instead of being dereferenced.
        if (!color)
            return "null";
        char text[64];
        // Four decimals hide float noise below 0.00005, while one step of 1/255, about 0.0039,
        // still shows in the comparison.
        std::snprintf(text, sizeof text, "%.4f %.4f %.4f %.4f", color->getRedComponent(), color->getGreenComponent(),
            color->getBlueComponent(), color->getAlphaComponent());
        return text;
    }
    static std::string rectText(QFRect r)
    {
        char text[96];
        // %g prints whole numbers without a fraction, so expected texts read like "1 1 30 14".
        std::snprintf(text, sizeof text, "%g %g %g %g", r.x, r.y, r.width, r.height);
        return text;
    }

    // The Test.appearance copy inside the temporary directory; its parent is what TearDown
    // removes.
    fs::path folder;
    QFBitmapAppearance* appearance = nullptr;
};

TEST_F(QFBitmapAppearanceTest, TheTestSkinReadsEveryKeyFormWithThePlatformVariantMergedIn)
{
    // Reading with the platform variant present; the asserts below mix values only the variant
    // sets with values only the base dictionary sets.
    ASSERT_EQ(readBundle(), "");
    EXPECT_STREQ(appearance->getTitle()->getCString(), "Test Skin");
    EXPECT_STREQ(appearance->getIdentifier()->getCString(), "org.fennic.appearance.test");

    // The variant changed the system font's height only.
    EXPECT_STREQ(appearance->getSystemFont()->getFamilyName()->getCString(), "Arial");
    // The height 12 comes from the variant while the family Arial stays the base dictionary's.
    EXPECT_EQ(appearance->getSystemFont()->getPointSize(), 12);
    EXPECT_STREQ(appearance->getSmallSystemFont()->getFamilyName()->getCString(), "Tahoma");
    EXPECT_EQ(appearance->getSmallSystemFont()->getPointSize(), 10.5f);
    EXPECT_STREQ(appearance->getUserFont()->getFamilyName()->getCString(), "Helvetica");
    EXPECT_STREQ(appearance->getFixedWidthFont()->getFamilyName()->getCString(), "Courier");

    EXPECT_EQ(rgba(appearance->getLightGrayColor()), rgba(QFColor::createWithRedGreenBlue(170 / 255.0f, 170 / 255.0f, 170 / 255.0f)));
    EXPECT_EQ(rgba(appearance->getDarkGrayColor()), rgba(QFColor::createWithRedGreenBlue(0, 107 / 255.0f, 0)));
    // The skin has no blackColor entry, so the base appearance's opaque black comes through.
    EXPECT_EQ(rgba(appearance->getBlackColor()), "0.0000 0.0000 0.0000 1.0000"); // the base's
    EXPECT_EQ(rgba(appearance->getTextColorForControlType(23, true, false)),
        rgba(QFColor::createWithRedGreenBlueAlpha(51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 204 / 255.0f)));
    // Types 17 and 23 get different selected text colours, so this lookup depends on the control
    // type.
    EXPECT_EQ(rgba(appearance->getSelectedTextColorForControlType(17, true)), "0.0000 0.0000 1.0000 1.0000");
    EXPECT_EQ(rgba(appearance->getSelectedTextColorForControlType(23, true)), "1.0000 1.0000 1.0000 1.0000");
    EXPECT_EQ(rgba(appearance->getFocusRingColor()), "1.0000 0.0000 0.0000 1.0000");
    // The lookup by identifier reaches the same entry the named getter reads.
    EXPECT_EQ(rgba(appearance->getColorForIdentifier(QFSTR("lightGrayColor"))), rgba(appearance->getLightGrayColor()));
    QFColor* own = QFColor::createWithRedGreenBlue(0, 1, 0);
    // Setting replaces the entry; the getter then answers the very object passed in, compared by
    // pointer.
    appearance->setColorForIdentifier(own, QFSTR("lightGrayColor"));
    EXPECT_EQ(appearance->getColorForIdentifier(QFSTR("lightGrayColor")), own);

    const QFSkinRecord* field = appearance->getControlRecord(QFControlTypeTextField);
    ASSERT_TRUE(field->defined);
    EXPECT_EQ(rectText(field->bounds), "1 1 30 14");
    // stretching is a bit set of autoresizing flags, combined with |.
    EXPECT_EQ(field->stretching, QFViewFlexibleWidth | QFViewFlexibleHeight);
    const QFSkinRecord* button = appearance->getControlRecord(QFControlTypePushButton);
    EXPECT_EQ(button->leftMargin, 2);
    EXPECT_EQ(button->rightMargin, 1);
    // The push button record carries a nested record with its own bounds and stretching.
    ASSERT_NE(button->sub, nullptr);
    EXPECT_EQ(button->sub->stretching, QFViewFlexibleRightMargin | QFViewFlexibleBottomMargin | QFViewFlexibleTopMargin);
    EXPECT_EQ(rectText(button->sub->bounds), "0 0 6 6");
    EXPECT_EQ(appearance->getControlRecord(QFControlTypeHorizontalSlider)->stretching,
        QFViewFlexibleLeftMargin | QFViewFlexibleRightMargin | QFViewFlexibleHeight);
    EXPECT_TRUE(appearance->getKnobRecord(QFControlTypeSlider)->defined);
    EXPECT_TRUE(appearance->getKnobRecord(QFControlTypeVerticalScroller)->defined);
    // Knob records are kept apart from control records: the vertical scroller has a defined knob
    // but no defined control record.
    EXPECT_FALSE(appearance->getControlRecord(QFControlTypeVerticalScroller)->defined);
    // Asking for QFControlTypeNamedCount answers null rather than a record.
    EXPECT_EQ(appearance->getControlRecord(QFControlTypeNamedCount), nullptr);
}

TEST_F(QFBitmapAppearanceTest, ColourTextsAreHexDigitsOrFractionsReadWithoutTheLocale)
{
    ASSERT_EQ(readBundle(), "");
    // Fractions are scaled to 255 steps and truncated: 0.667 × 255 = 170.085 becomes 170, the same
    // as hex AA, so both texts give identical colours.
    EXPECT_EQ(rgba(appearance->parseColor(QFSTR("AAAAAA"))), rgba(appearance->parseColor(QFSTR("0.667,0.667,0.667"))));
    EXPECT_EQ(rgba(appearance->parseColor(QFSTR("aAbB0c"))), rgba(QFColor::createWithRedGreenBlue(170 / 255.0f, 187 / 255.0f, 12 / 255.0f)));
    // Spaces around the numbers are accepted and a fourth number sets alpha; 0.5 × 255 = 127.5
    // truncates to 127, hence 127/255 for green and alpha alike.
    EXPECT_EQ(rgba(appearance->parseColor(QFSTR(" 0, 0.5 ,1, 0.5"))),
        rgba(QFColor::createWithRedGreenBlueAlpha(0, 127 / 255.0f, 1, 127 / 255.0f)));
    EXPECT_EQ(rgba(appearance->parseColor(QFSTR("-0.001,0,1"))), "0.0000 0.0000 1.0000 1.0000"); // truncates to 0

    struct Case {
        const char* text;
        const char* reason;
    };
    // Each rejected text is paired with its full reason: too few or too many parts, a part outside
    // 0 to 1, non-hex digits, five hex digits, nan, an overflowing exponent, a semicolon between
    // comma decimals, and a trailing comma. Only finite values outside 0 to 1 are reported as
    // range; everything else is format.
    const Case failures[] {
        { "0,0", "color format mistmatch 0,0" },
        { "2,0,0", "color range mistmatch 2,0,0" },
        { "-0.5,0,0", "color range mistmatch -0.5,0,0" },
        { "GGGGGG", "color format mistmatch GGGGGG" },
        { "AAAAA", "color format mistmatch AAAAA" },
        { "1,0,0,1,0", "color format mistmatch 1,0,0,1,0" },
        { "nan,0,0", "color format mistmatch nan,0,0" },
        { "1e999,0,0", "color format mistmatch 1e999,0,0" },
        { "0,5;0,0", "color format mistmatch 0,5;0,0" },
        { "0,0,0,", "color format mistmatch 0,0,0," },
        { nullptr, "color format mistmatch" },
    };
    for (const Case& c : failures) {
        // The null case passes a null QFString, and its reason ends without any text after it.
        QFString* text = c.text ? QFString::createWithCString(c.text) : nullptr;
        // The streamed text names the failing case in the test output.
        EXPECT_EQ(raisedExceptionReason([&] { appearance->parseColor(text); }), c.reason) << (c.text ? c.text : "null");
    }
}

TEST_F(QFBitmapAppearanceTest, MalformedDictionariesFailWithTheirTexts)
{
    struct Case {
        const char* body;
        const char* reason;
    };
    // The first three bodies are whole documents; the rest are fragments the loop wraps with the
    // head and tail.
    const Case cases[] {
        { "<plist><array/></plist>", "Info dictionary cannot be read." },
        { "<plist><dict><key>identifier</key><string>x</string></dict></plist>", "'title' is required." },
        { "<plist><dict><key>title</key><string>x</string></dict></plist>", "'identifier' is required." },
        { "<key>fonts</key><string>x</string>", "type mismatch: 'fonts' should be a dictionary" },
        { "<key>fonts</key><dict><key>user</key><string>x</string></dict>", "type mismatch: entries in 'fonts' should be dictionaries" },
        { "<key>fonts</key><dict><key>system</key><dict><key>height</key><integer>9</integer></dict></dict>", "fonts require a 'name'" },
        { "<key>fonts</key><dict><key>system</key><dict><key>name</key><integer>9</integer></dict></dict>",
            "type mismatch: a font name should be a string" },
        { "<key>fonts</key><dict><key>system</key><dict><key>name</key><string>Arial</string></dict></dict>", "fonts require a 'height'" },
        { "<key>fonts</key><dict><key>system</key><dict><key>name</key><string>Arial</string><key>height</key><array/></dict></dict>",
            "type mismatch: a font height should be a number or a string" },
        { "<key>fonts</key><dict><key>system</key><dict><key>name</key><string>Arial</string><key>height</key><string>-3</string></dict></dict>",
            "type mismatch: a font height should be a number or a string" },
        { "<key>fonts</key><dict><key>system</key><dict><key>name</key><string>Arial</string><key>height</key><string>inf</string></dict></dict>",
            "type mismatch: a font height should be a number or a string" },
        { "<key>colors</key><array/>", "type mismatch: 'colors' should be a dictionary" },
        { "<key>colors</key><dict><key>blackColor</key><integer>0</integer></dict>", "color format mistmatch" },
        { "<key>colors</key><dict><key>accent</key><string>0,0</string></dict>", "color format mistmatch 0,0" },
        { "<key>window</key><string>x</string>", "type mismatch: 'window' should be a dictionary" },
        { "<key>controls</key><dict/>", "type mismatch: 'control' should be a list of dictionaries" },
        { "<key>controls</key><array><string>x</string></array>", "type mismatch: 'control' should be a list of dictionaries" },
        { "<key>controls</key><array><dict/></array>", "type '' undefined." },
        { "<key>controls</key><array><dict><key>type</key><string>Knob</string></dict></array>", "type 'Knob' undefined." },
        { "<key>controls</key><array><dict><key>type</key><string>Blob</string></dict></array>", "type 'Blob' undefined." },
        { "<key>controls</key><array><dict><key>type</key><string>BlobKnob</string></dict></array>", "type 'BlobKnob' undefined." },
        { "<key>controls</key><array><dict><key>type</key><string>Slider</string><key>sub</key><string>x</string></dict></array>",
            "type mismatch: 'sub' should be a dictionary" },
        { "<key>controls</key><array><dict><key>type</key><string>Slider</string><key>margins</key><string>x</string></dict></array>",
            "type mismatch: 'margins' should a dictionaries" },
        { "<key>controls</key><array><dict><key>type</key><string>Slider</string><key>margins</key><dict><key>left</key><integer>-1</integer></dict></dict></array>",
            "type mismatch: 'margins' should a dictionaries" },
        { "<key>controls</key><array><dict><key>type</key><string>Slider</string><key>bounds</key><string>1,2,3</string></dict></array>",
            "type mismatch: 'bounds' should be four numbers" },
        { "<key>controls</key><array><dict><key>type</key><string>Slider</string><key>bounds</key><string>0,0,-4,2</string></dict></array>",
            "type mismatch: 'bounds' should be four numbers" },
        { "<key>controls</key><array><dict><key>type</key><string>Slider</string><key>bounds</key><string>0,0,nan,2</string></dict></array>",
            "type mismatch: 'bounds' should be four numbers" },
    };
    for (const Case& c : cases) {
        const std::string body = c.body;
        // rfind with position 0 only checks whether the body starts with <plist>: such bodies are
        // written whole, others go between kSkinHead and kSkinTail.
        writeInfo(body.rfind("<plist>", 0) == 0 ? body : kSkinHead + body + kSkinTail);
        // All cases read through the same fixture appearance, so each failed read must leave it
        // able to read the next case.
        EXPECT_EQ(readBundle(), c.reason) << c.body;
    }
    // An unclosed document written directly; the variant was already removed by writeInfo in the
    // loop, so only this text is read.
    std::ofstream(folder / "Info.plist") << "<plist><dict><key>a</key>";
    EXPECT_EQ(readBundle(), "Info dictionary cannot be read.");
}

TEST_F(QFBitmapAppearanceTest, AFailedReReadReportsAndKeepsWhatWasReadBefore)
{
    ASSERT_EQ(readBundle(), "");
    writeInfo(std::string("<plist><dict><key>identifier</key><string>x</string></dict></plist>"));
    // activate re-reads the bundle; the failure does not escape it but is logged with the title
    // read before, the reason and the exception name.
    const std::string log = capturedLog([&] { appearance->activate(); });
    EXPECT_THAT(log, testing::HasSubstr("Cannot update Test Skin: 'title' is required. (QFAppearanceException)"));
    // After the failed re-read, the earlier title and control records are still in place.
    EXPECT_STREQ(appearance->getTitle()->getCString(), "Test Skin");
    EXPECT_TRUE(appearance->getControlRecord(QFControlTypeTextField)->defined);

    writeInfo(std::string(kSkinHead) + kSkinTail);
    // A successful re-read replaces everything: the title becomes T, and the text field, absent
    // from the new dictionary, no longer has a defined record.
    appearance->activate();
    EXPECT_STREQ(appearance->getTitle()->getCString(), "T");
    EXPECT_FALSE(appearance->getControlRecord(QFControlTypeTextField)->defined);
}

TEST_F(QFBitmapAppearanceTest, ASkinWithoutFontsUsesTheBaseSystemFontForAllButTheFixedWidthOne)
{
    writeInfo(std::string(kSkinHead) + kSkinTail);
    ASSERT_EQ(readBundle(), "");
    // A plain QFAppearance serves as the base; pointer equality shows the skin hands out the very
    // same font objects.
    QFAppearance* base = QFNew<QFAppearance>();
    EXPECT_EQ(appearance->getSystemFont(), base->getSystemFont());
    // The small system and user fonts both fall back to the base's system font, not to separate
    // fonts of their own.
    EXPECT_EQ(appearance->getSmallSystemFont(), base->getSystemFont());
    EXPECT_EQ(appearance->getUserFont(), base->getSystemFont());
    EXPECT_EQ(appearance->getFixedWidthFont(), base->getFixedWidthFont());
    EXPECT_STREQ(appearance->getFixedWidthFont()->getFamilyName()->getCString(), "Courier");
    // release balances the QFNew above.
    base->release();
}

TEST_F(QFBitmapAppearanceTest, RectsOfRecordsAndSkinRules)
{
    // The drawing rect grows by what the image holds outside its bounds: x = 0 − 1 = −1, width =
    // 100 + 32 − 30 = 102, height = 20 + 16 − 14 = 22, the same sums the reference script uses for
    // fx, fw and fh.
    ASSERT_EQ(readBundle(), "");
    // "1,1,30,14" on a 32 × 16 image: the frame reaches one pixel around the field.
    EXPECT_EQ(rectText(appearance->getDrawingRectForControlType(17, { 0, 0, 100, 20 })), "-1 -1 102 22");
    // For type 22 the rect comes back exactly as given.
    EXPECT_EQ(rectText(appearance->getDrawingRectForControlType(22, { 0, 0, 100, 20 })), "0 0 100 20");
    // The vertical scroller knob is as long as its bounds, at the value along the track.
    EXPECT_EQ(rectText(appearance->getKnobRectForControlType(9, { 0, 0, 16, 132 }, 1, 0.1f)), "1 73 14 26");
    EXPECT_EQ(rectText(appearance->getKnobRectForControlType(36, { 0, 0, 16, 132 }, 0, 0.1f)), "1 1 14 26");
    EXPECT_EQ(rectText(appearance->getKnobRectForControlType(35, { 0, 0, 132, 16 }, 0, 0.5f)), "1 1 49 14"); // no record: the base

    // Type 23 answers no background colour at all, while type 17 answers one.
    EXPECT_EQ(appearance->getBackgroundColorForControlType(23, true, false), nullptr);
    EXPECT_NE(appearance->getBackgroundColorForControlType(17, true, false), nullptr);
    QFFont* small = QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 6);
    // The title height comes out at 16 even for a 6-point font.
    EXPECT_EQ(appearance->getTitleSizeForString(QFSTR("x"), small, false).height, 16);
}

TEST_F(QFBitmapAppearanceTest, BoundsOutsideTheImageAreClippedToIt)
{
    // The text field's bounds run far past its image, and the data field's origin starts beyond
    // the image width.
    writeInfo(std::string(kSkinHead)
        + "<key>controls</key><array><dict><key>type</key><string>TextField</string><key>image</key><string>Field</string>"
          "<key>bounds</key><string>20,10,100,100</string></dict><dict><key>type</key><string>DataField</string>"
          "<key>image</key><string>Field</string><key>bounds</key><string>40,0,4,4</string></dict></array>"
        + kSkinTail);
    ASSERT_EQ(readBundle(), "");
    // Clipping to the 32 × 16 image keeps the origin and cuts the size to 32 − 20 = 12 by 16 − 10
    // = 6.
    EXPECT_EQ(rectText(appearance->getControlRecord(QFControlTypeTextField)->bounds), "20 10 12 6");
    // With the origin already past the image there is nothing left, and the whole rect becomes
    // zeros.
    EXPECT_EQ(rectText(appearance->getControlRecord(QFControlTypeDataField)->bounds), "0 0 0 0");
    QFContextSheet sheet(40, 30);
    appearance->drawControl(sheet.gc, QFControlTypeTextField, { 25, 15, 6, 4 }, 5, 0, true, 0, false);
    // The emptied record is drawn too; only a pixel inside the text field's rect is checked
    // afterwards.
    appearance->drawControl(sheet.gc, QFControlTypeDataField, { 5, 5, 6, 4 }, 5, 0, true, 0, false);
    EXPECT_NE(sheet.pixel(26, 16), 0u);
}

TEST_F(QFBitmapAppearanceTest, ImagesAreFoundByNameWithOrWithoutExtensionAndCached)
{
    ASSERT_EQ(readBundle(), "");
    // A name without extension finds the image file.
    QFImage* knob = appearance->getImageNamed(QFSTR("SliderKnob"));
    ASSERT_NE(knob, nullptr);
    // A second lookup answers the same object, so images are cached by name.
    EXPECT_EQ(appearance->getImageNamed(QFSTR("SliderKnob")), knob);
    EXPECT_NE(appearance->getImageNamed(QFSTR("Track.png")), nullptr);
    EXPECT_EQ(appearance->getImageNamed(QFSTR("Nothing")), nullptr);
    EXPECT_EQ(appearance->getImageNamed(QFSTR("Info")), nullptr); // a file, but no image
    // A null name answers null.
    EXPECT_EQ(appearance->getImageNamed(nullptr), nullptr);
}

TEST_F(QFBitmapAppearanceTest, SlicesShareTheChangeByTheAutoresizingRule)
{
    struct Case {
        const char* name;
        int32_t image, start, length;
        float change;
        bool before, size, after;
        float d0, d1, d2;
    };
    // Each case gives the image length, the start and length of the middle slice, the size change,
    // which of before, size and after are flexible, and the three expected destination lengths. In
    // the proportional case the rest is 10 − 1 − 6 = 3, the margin before gets floor(9 × 1 / 4) =
    // 2 and the margin after the other 7, giving 3, 6 and 10.
    const Case cases[] {
        { "a flexible size takes all", 32, 1, 30, 70, true, true, true, 1, 100, 1 },
        { "the margin before alone", 10, 2, 4, 6, true, false, false, 8, 4, 4 },
        { "the margin after alone", 10, 2, 4, 6, false, false, true, 2, 4, 10 },
        { "both margins in proportion, rounded down", 10, 1, 6, 9, true, false, true, 3, 6, 10 },
        { "both margins of no length half and half", 4, 0, 4, 7, true, false, true, 3, 4, 4 },
        { "nothing flexible keeps the natural size", 10, 2, 4, 6, false, false, false, 2, 4, 4 },
        { "shrinking never goes below nothing", 10, 2, 4, -9, false, true, false, 2, 0, 4 },
    };
    // With no margin length at all the change is halved and floored: floor(7 / 2) = 3 goes before
    // and 4 after, giving 3, 4 and 4.
    for (const Case& c : cases) {
        const QFSkinSlices s = QFLayOutSkinSlices(c.image, c.start, c.length, c.change, c.before, c.size, c.after);
        // The three source slices are start, length and the rest, so they always add up to the
        // image length.
        EXPECT_EQ(s.source[0] + s.source[1] + s.source[2], c.image) << c.name;
        EXPECT_EQ(s.destination[0], c.d0) << c.name;
        EXPECT_EQ(s.destination[1], c.d1) << c.name;
        EXPECT_EQ(s.destination[2], c.d2) << c.name;
    }
}

TEST_F(QFBitmapAppearanceTest, StatesChooseTheirImagesAndTypesWithoutRecordsFallBack)
{
    // Each case draws the push button alone on a fresh sheet.
    ASSERT_EQ(readBundle(), "");
    struct Case {
        const char* name;
        int32_t intValue, highlighted;
        uint32_t border;
    };
    // The button's border colour tells its image apart (premultiplied opaque ARGB).
    const Case cases[] {
        { "plain", 0, 0, 0xFFC81E1E },
        { "pressed wins over on", 1, 1, 0xFF1EC81E },
        { "on", 1, 0, 0xFF1E1EC8 },
    };
    for (const Case& c : cases) {
        QFContextSheet sheet(40, 30);
        // Only intValue and highlighted change between cases.
        appearance->drawControl(sheet.gc, QFControlTypePushButton, { 5, 5, 18, 14 }, 5, c.intValue, true, c.highlighted, false);
        // The margins move the frame's left edge from 2 to 4.
        EXPECT_EQ(sheet.pixel(4, 15), c.border) << c.name;
        // The column just left of the frame stays empty, so the frame starts exactly at x = 4.
        EXPECT_EQ(sheet.pixel(3, 15), 0u) << c.name;
    }

    QFContextSheet knobs(60, 12);
    // The slider's part is drawn at value 1 with all three flags false.
    appearance->drawControlPart(knobs.gc, QFControlTypeSlider, { 0, 0, 58, 10 }, 1, 0, false, false, false);
    EXPECT_EQ(knobs.pixel(54, 5), 0xFFB4B4B4u); // the disabled knob at the right end, centred across
    // Pixel 49 on the same row is empty, so the knob covers only the right end of the track.
    EXPECT_EQ(knobs.pixel(49, 5), 0u);

    QFContextSheet nothing(30, 30);
    appearance->drawControl(nothing.gc, QFControlTypeScroller, { 0, 0, 16, 30 }, 5, 0, true, 0, false);
    // The scroller has no defined control record here, and drawing it leaves every pixel of the
    // sheet clear.
    EXPECT_EQ(nothing.mask(), std::vector<std::string>(30, std::string(30, '.')));

    QFContextSheet plain(30, 16), base(30, 16);
    QFAppearance* simple = QFNew<QFAppearance>();
    // The combo box has no record either, so its drawing must match the base appearance's mask
    // exactly.
    appearance->drawControl(plain.gc, QFControlTypeComboBox, { 0, 0, 30, 16 }, 5, 0, true, 0, true);
    simple->drawControl(base.gc, QFControlTypeComboBox, { 0, 0, 30, 16 }, 5, 0, true, 0, true);
    EXPECT_EQ(plain.mask(), base.mask());
    simple->release();
}

TEST_F(QFBitmapAppearanceTest, TheWindowImageIsStretchedOverTheBackground)
{
    ASSERT_EQ(readBundle(), "");
    QFContextSheet sheet(64, 32);
    // The whole sheet is both the area to fill and the rect passed alongside it.
    appearance->fillBackground(sheet.gc, { 0, 0, 64, 32 }, { 0, 0, 64, 32 });
    const uint32_t left = sheet.pixel(1, 16), right = sheet.pixel(62, 16);
    // The shifts pick the red channel, bits 16 to 23 of the premultiplied ARGB pixel.
    EXPECT_LT((left >> 16) & 0xFF, 40u);  // the gradient's red starts low ...
    EXPECT_GT((right >> 16) & 0xFF, 180u); // ... and reaches high across the whole width
}

// A plain TEST, so the fixture's font setup and folder copy do not run; it builds its own
// temporary Info.plist.
TEST(QFBitmapAppearanceFontsInOwnProcess, AFontThatCannotBeMadeIsSubstitutedAndReportedOncePerPair)
{
    // With fonts looked for in a missing folder, no font can be made.
    QFFont::setFontFolder("/nonexistent/fonts");
    char pattern[] = "/tmp/fennic-skin-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path info = fs::path(pattern) / "Info.plist";
    std::ofstream(info) << kSkinHead
                        << "<key>fonts</key><dict><key>system</key><dict><key>name</key><string>Arial</string>"
                           "<key>height</key><integer>13</integer></dict></dict>"
                        << kSkinTail;
    QFBitmapAppearance* appearance = QFNew<QFBitmapAppearance>();
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString(info.c_str()));
    const std::string log = capturedLog([&] {
        appearance->setBundle(path);
        // Reading the same path twice checks that a font pair is reported on the first read only.
        appearance->setBundle(path);
    });
    const std::string text = "Font 'Arial' not found. It's highly recommended to have this font installed. For now we are using '' instead.";
    EXPECT_NE(log.find(text), std::string::npos) << log;
    // find and rfind agree only when the message appears exactly once.
    EXPECT_EQ(log.find(text), log.rfind(text)) << log;
    EXPECT_EQ(appearance->getSystemFont(), nullptr); // no font can be made at all here
    appearance->release();
    // With no fixture here, the test removes its own temporary directory.
    fs::remove_all(pattern);
}

// Writes the surface as text for the reference script: a line with width and height, then one line
// per row of eight-digit hex premultiplied pixels, each followed by a space. word needs 10 of its
// 12 bytes for the digits, the space and the terminator. The script takes bits 16, 8 and 0 as red,
// green and blue and drops alpha.
std::string bitmapTestSurfaceHex(const QFPlatformSurface& surface)
{
    std::ostringstream out;
    out << surface.getWidth() << ' ' << surface.getHeight() << '\n';
    char word[12];
    for (int32_t y = 0; y < surface.getHeight(); y++) {
        for (int32_t x = 0; x < surface.getWidth(); x++) {
            std::snprintf(word, sizeof word, "%08x ", surface.getPremultipliedPixel(x, y));
            out << word;
        }
        out << '\n';
    }
    return out.str();
}

// The reference cuts the image into its nine pieces with the same layout rule and resizes each
// with PIL; it answers the largest channel difference over the drawn area and how many pixels
// differ by more than 24 (the resampling filters differ at piece edges).
constexpr const char* kBitmapReferenceScript = R"(
import sys, numpy as np
from PIL import Image
path, rx, ry, rw, rh, bx, by, bw, bh, flags, left, right = sys.argv[1:]
rx, ry, rw, rh, bx, by, bw, bh, flags, left, right = map(float, (rx, ry, rw, rh, bx, by, bw, bh, flags, left, right))
lines = sys.stdin.read().split('\n')
w, h = map(int, lines[0].split())
drawn = np.array([[int(v, 16) for v in line.split()] for line in lines[1:1 + h]], dtype=np.uint32)
drawn = np.stack([(drawn >> s) & 255 for s in (16, 8, 0)], axis=-1).astype(int)
image = Image.open(path).convert('RGB')
iw, ih = image.size
def slices(n, start, length, change, before, size, after):
    rest = n - start - length
    d = [start, length, rest]
    if size: d[1] += change
    elif before and after:
        share = np.floor(change * start / (start + rest)) if start + rest > 0 else np.floor(change / 2)
        d[0] += share; d[2] += change - share
    elif before: d[0] += change
    elif after: d[2] += change
    return [int(start), int(length), int(rest)], [max(v, 0) for v in d]
fx, fy = rx - bx + left, ry - by
fw, fh = rw + iw - bw - left - right, rh + ih - bh
f = int(flags)
cs, cd = slices(iw, int(bx), int(bw), fw - iw, f & 1, f & 2, f & 4)
rs, rd = slices(ih, int(by), int(bh), fh - ih, f & 8, f & 16, f & 32)
ref = np.zeros((h, w, 3), dtype=int)
sy, dy = 0, fy
for r in range(3):
    sx, dx = 0, fx
    for c in range(3):
        if cs[c] > 0 and rs[r] > 0 and round(cd[c]) > 0 and round(rd[r]) > 0:
            piece = image.crop((sx, sy, sx + cs[c], sy + rs[r])).resize((round(cd[c]), round(rd[r])), Image.BILINEAR)
            ref[int(dy):int(dy) + piece.size[1], int(dx):int(dx) + piece.size[0]] = np.asarray(piece)
        sx += cs[c]; dx += cd[c]
    sy += rs[r]; dy += rd[r]
area = (slice(int(fy), int(fy + fh)), slice(int(fx), int(fx + fw)))
diff = np.abs(drawn[area] - ref[area]).max(axis=-1)
print(int(diff.max()), int((diff > 24).sum()), diff.size)
)";

// Each case draws one record and asks the Python reference to slice and resize the same PNG; the
// test passes when the drawn area stays within the stated tolerances.
TEST_F(QFBitmapAppearanceTest, RecordsAreDrawnInPiecesAsAnIndependentReferenceSlicesThem)
{
    ASSERT_EQ(readBundle(), "");
    struct Case {
        const char* name;
        int32_t type;
        QFRect rect;
        const char* image;
    };
    const Case cases[] {
        { "a text field stretched in both directions", QFControlTypeTextField, { 10, 10, 100, 20 }, "Field.png" },
        { "a text field shrunk", QFControlTypeTextField, { 4, 4, 12, 8 }, "Field.png" },
        { "a track whose margins share the change", QFControlTypeHorizontalSlider, { 6, 6, 90, 14 }, "Track.png" },
    };
    for (const Case& c : cases) {
        // 130 × 40 holds the largest case, the 100 × 20 field at 10,10 grown by the frame its
        // image adds.
        QFContextSheet sheet(130, 40, true);
        appearance->drawControl(sheet.gc, c.type, c.rect, 5, 0, true, 0, false);
        const QFSkinRecord* record = appearance->getControlRecord(c.type);
        char arguments[512];
        // The arguments follow the order the script unpacks them: image path, drawn rect, record
        // bounds, stretching, left and right margins. The script reads stretching bits 1, 2 and 4
        // as before, size and after across, and 8, 16 and 32 down.
        std::snprintf(arguments, sizeof arguments, " %s %g %g %g %g %g %g %g %g %d %d %d",
            (folder / c.image).c_str(), c.rect.x, c.rect.y, c.rect.width, c.rect.height, record->bounds.x, record->bounds.y,
            record->bounds.width, record->bounds.height, record->stretching, record->leftMargin, record->rightMargin);
        // The arguments sit inside a Python string split on whitespace to build sys.argv, so each
        // one must be free of spaces and quotes; the mkdtemp folder and image names meet that.
        const std::string script = std::string("import sys; sys.argv = ['reference'] + '") + arguments
            + "'.split()\n" + kBitmapReferenceScript;
        // The drawn pixels reach the script on stdin.
        const QFPythonResult result = runPython(script, bitmapTestSurfaceHex(sheet.surface));
        ASSERT_EQ(result.status, 0) << c.name;
        int maxDiff = -1, differing = -1, total = 0;
        // The script prints the largest channel difference, how many pixels differ by more than
        // 24, and the size of the drawn area.
        ASSERT_EQ(std::sscanf(result.output.c_str(), "%d %d %d", &maxDiff, &differing, &total), 3) << result.output;
        EXPECT_GT(total, 0) << c.name;
        // At most one pixel in twenty may differ by more than 24, which covers the different
        // resampling filters at piece edges.
        EXPECT_LE(differing, total / 20) << c.name << ": " << result.output;
        // No channel of any pixel may be off by more than 120.
        EXPECT_LE(maxDiff, 120) << c.name << ": " << result.output;
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
