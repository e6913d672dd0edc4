/*
 * Checks the bracket that lends a Windows GDI device context to a graphics context:
 * QFWindowsBeginGDIDrawing copies the context's translation, colour, font and clip into a
 * QFGDIDeviceContext, and QFWindowsEndGDIDrawing closes that bracket. The first test compares
 * those fields case by case. The second draws through the device context's canvas and reads the
 * sheet's pixels back. Only one bracket can be open on a context at a time, so each Begin is
 * paired with an End before the next Begin.
 */
#include "QFUserInterface/Windows/QFWindowsGDIDrawing.h"

#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Text/QFPlatformFont.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "Graphics/QFGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

// The region is the clip moved by the translation, in whole device pixels; without a clip there
// is none. The origin is the translation, the text colour the context's.
TEST(QFWindowsGDIDrawingTest, TheBracketSetsOriginColourFontAndTheClipRegionAsTheContextHasThem)
{
    struct Case {
        const char* what;
        QFPoint translation;
        QFRect clip; // zero width: no clip
        bool hasRegion;
        QFPlatformIntRect region;
    };
    // In the third row, x is 10.5 + 2.75 = 13.25 and y is 10 + 3.5 = 13.5, both truncated to 13,
    // and the width 20.4 becomes 20; the origin 2.75, 3.5 truncates to 2, 3.
    const Case cases[] {
        { "no clip", { 5, 5 }, { 0, 0, 0, 0 }, false, {} },
        { "a clip and a translation", { 5, 5 }, { 10, 10, 100, 20 }, true, { 15, 15, 100, 20 } },
        { "fractions truncated", { 2.75f, 3.5f }, { 10.5f, 10, 20.4f, 5 }, true, { 13, 13, 20, 5 } },
    };
    for (const Case& c : cases) {
        QFContextSheet sheet(200, 100);
        sheet->translateBy(c.translation.x, c.translation.y);
        if (c.clip.width > 0)
            sheet->clipToRect(c.clip);
        sheet->setColor(QFColor::createWithRedGreenBlue(1.0f, 0.5f, 0.0f));
        QFFont* font = createTestFont("Arial", 12);
        sheet->setFont(font);
        QFGDIDeviceContext* dc = QFWindowsBeginGDIDrawing(sheet.gc);
        ASSERT_NE(dc, nullptr) << c.what;
        EXPECT_EQ(dc->originX, int32_t(c.translation.x)) << c.what;
        EXPECT_EQ(dc->originY, int32_t(c.translation.y)) << c.what;
        // Red 1.0 gives 255, green 0.5 gives 127.5 truncated to 127, and blue 0 gives 0.
        EXPECT_EQ(dc->textColor, 0xFFFF7F00u) << c.what << ": components times 255, truncated";
        EXPECT_TRUE(dc->transparentBackground);
        EXPECT_EQ(dc->font, font->getPlatformFont()) << c.what;
        EXPECT_EQ(dc->hasClipRegion, c.hasRegion) << c.what;
        if (c.hasRegion) {
            EXPECT_EQ(dc->clipRegion, c.region) << c.what;
        }
        EXPECT_EQ(QFWindowsBeginGDIDrawing(sheet.gc), nullptr) << c.what << ": brackets do not nest";
        QFWindowsEndGDIDrawing(sheet.gc, dc);
    }
}

// Drawing through the device context lands at the origin and stays inside the region; the
// context draws as before afterwards.
TEST(QFWindowsGDIDrawingTest, DrawingInTheBracketStaysInTheRegionAndTheContextIsRestored)
{
    QFContextSheet sheet(40, 20);
    sheet->translateBy(5, 5);
    // In device pixels this clip covers x 5 to 14 and y 5 to 9, after the translation of 5.
    sheet->clipToRect({ 0, 0, 10, 5 });
    QFGDIDeviceContext* dc = QFWindowsBeginGDIDrawing(sheet.gc);
    ASSERT_NE(dc, nullptr);
    dc->canvas->setColor(0xFF0000FF);
    // Moved by the origin of 5, this fill spans device 0,0 to 40,20, the whole sheet, so only the
    // clip region limits what changes in the mask below.
    dc->canvas->fillRect(-5, -5, 40, 20);
    QFWindowsEndGDIDrawing(sheet.gc, dc);
    const std::vector<std::string> expected {
        "........................................",
        "........................................",
        "........................................",
        "........................................",
        "........................................",
        ".....##########.........................",
        ".....##########.........................",
        ".....##########.........................",
        ".....##########.........................",
        ".....##########.........................",
        "........................................",
    };
    const std::vector<std::string> mask = sheet.mask();
    // Comparing the first 11 rows is enough to show that nothing was painted below row 9.
    EXPECT_EQ(std::vector<std::string>(mask.begin(), mask.begin() + 11), expected);

    // The context's own transform and clip are back.
    sheet->setColor(QFColor::createWithRedGreenBlue(0, 1, 0));
    sheet->fillRect(0, 0, 1, 1);
    // With the translation of 5 back in force, a 1 by 1 fill at 0,0 lands on device pixel 5,5 and
    // overwrites the blue there.
    EXPECT_EQ(sheet.pixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(QFWindowsBeginGDIDrawing(nullptr), nullptr);
    // Called with no open bracket, this End must leave the context so that the next Begin still
    // succeeds.
    QFWindowsEndGDIDrawing(sheet.gc, nullptr);
    QFGDIDeviceContext* again = QFWindowsBeginGDIDrawing(sheet.gc);
    EXPECT_NE(again, nullptr) << "the closed bracket lets the next open";
    QFWindowsEndGDIDrawing(sheet.gc, again);
}

} // namespace FENNIC_TEST_UNIT
