// The metal look: its greys and gradients, the tiled background, the glow, the volume-slider grip
// and the push-button additions, and a golden sheet of its controls.

#include "Graphics/QFGoldenImage.h"
#include "Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Appearance/QFMetalAppearance.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFColorGradient.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Tests the metal appearance by drawing onto small test sheets and reading back pixels. The main
// fixture points the resource directory at the build's shipped resources before creating the
// appearance. Colours are compared by the pixel they render, gradients by their red components,
// and drawings by chosen pixels, by whole tiled areas or by a golden sheet. A second fixture
// points resources at a temporary folder that each test fills itself, and it checks what the
// background falls back to. Worked numbers for the greys: 0.4 × 255 = 102 = 0x66, and 0.85 × 255 =
// 216.75, which truncates to 216 = 0xD8.
constexpr uint32_t kMetalDarkGray = 0xFF666666;  // 0.4
constexpr uint32_t kMetalLightGray = 0xFFD8D8D8; // 0.85, truncated
constexpr uint32_t kMetalWhite = 0xFFFFFFFF;

// Turns a std::filesystem path into a QFFilePath through its C string, which on POSIX is the
// narrow path text.
QFFilePath* metalPathOf(const std::filesystem::path& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

/** The metal look with the resources that ship (MetalBG among them). */
class QFMetalAppearanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem();
        // The resource directory is set before the appearance is created and before any image
        // lookup by name, such as MetalBG in the tiling test.
        QFApplication::setResourceDirectory(metalPathOf(std::filesystem::path(graphicsTestBuildFolder()) / "vst" / "Resources"));
        appearance = QFNew<QFMetalAppearance>();
    }
    void TearDown() override
    {
        QFRelease(appearance);
        // Clearing the directory stops the next test from inheriting this folder.
        QFApplication::setResourceDirectory(nullptr);
    }

    // Fills a 1 × 1 sheet with the colour and returns its ARGB pixel, so two colour objects
    // compare by what they paint rather than by identity.
    static uint32_t pixelOf(QFColor* color)
    {
        QFContextSheet sheet(1, 1);
        sheet->setColor(color);
        sheet->fillRect(0, 0, 1, 1);
        return sheet.pixel(0, 0);
    }

    QFMetalAppearance* appearance = nullptr;
};

TEST_F(QFMetalAppearanceTest, IdentityGreysAndText)
{
    EXPECT_STREQ(appearance->getTitle()->getCString(), "Metal");
    EXPECT_STREQ(appearance->getIdentifier()->getCString(), "MetalAppearance");
    EXPECT_TRUE(appearance->usesNativeMenus());
    EXPECT_EQ(pixelOf(appearance->getDarkGrayColor()), kMetalDarkGray);
    EXPECT_EQ(pixelOf(appearance->getLightGrayColor()), kMetalLightGray);
    EXPECT_EQ(pixelOf(appearance->getControlColor()), kMetalLightGray);
    // Compared by pointer: whether enabled or not, a text field's text colour is the appearance's
    // own black colour object.
    for (bool enabled : { true, false })
        EXPECT_EQ(appearance->getTextColorForControlType(QFControlTypeTextField, enabled, true), appearance->getBlackColor());
    // Its fonts are the base's.
    QFAppearance* base = QFAutorelease(QFNew<QFAppearance>());
    // Pointer equality shows the metal look hands out the same font objects as a fresh base
    // appearance.
    EXPECT_EQ(appearance->getSystemFont(), base->getSystemFont());
    EXPECT_EQ(appearance->getFixedWidthFont(), base->getFixedWidthFont());
}

TEST_F(QFMetalAppearanceTest, ButtonsAndTracksTakeTheGradients)
{
    // dynamic_cast gives nullptr when the returned colour is not a gradient, and the ASSERTs below
    // stop the test in that case. Type 1 highlighted is the pressed look, type 5 not highlighted
    // is the raised look.
    auto* pressed = dynamic_cast<QFColorGradient*>(appearance->getBackgroundColorForControlType(1, true, true));
    auto* raised = dynamic_cast<QFColorGradient*>(appearance->getBackgroundColorForControlType(5, true, false));
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(raised);
    struct Case {
        QFColorGradient* gradient;
        float top, bottom;
    };
    // Mixes of light grey with dark grey or white: raised 0.4 of each, pressed 0.2.
    for (const Case& c : { Case { raised, 0.85f - 0.4f * 0.45f, 0.85f + 0.4f * 0.15f },
             Case { pressed, 0.85f + 0.2f * 0.15f, 0.85f - 0.2f * 0.45f } }) {
        // 0.45 is the gap from light grey down to dark grey (0.85 − 0.4), and 0.15 is the gap up
        // to white. Raised: 0.85 − 0.18 = 0.67 at the top and 0.85 + 0.06 = 0.91 at the bottom.
        // Pressed: 0.88 at the top and 0.76 at the bottom.
        ASSERT_EQ(c.gradient->getColorCount(), 2);
        EXPECT_NEAR(c.gradient->getColorAtIndex(0)->getRedComponent(), c.top, 1e-6f);
        EXPECT_NEAR(c.gradient->getColorAtIndex(1)->getRedComponent(), c.bottom, 1e-6f);
        EXPECT_FALSE(c.gradient->isSolid());
    }
    // Enabled, unhighlighted types 1 to 5 all return the same gradient object, checked by pointer.
    for (int32_t type : { 1, 2, 3, 4, 5 })
        EXPECT_EQ(appearance->getBackgroundColorForControlType(type, true, false), raised) << type;
    // Frames of types 8, 14 and 16 use the raised gradient only while enabled; disabled, they
    // paint plain light grey.
    for (int32_t type : { 8, 14, 16 }) {
        EXPECT_EQ(appearance->getFrameColorForControlType(type, true, false), raised) << type;
        EXPECT_EQ(pixelOf(appearance->getFrameColorForControlType(type, false, false)), kMetalLightGray) << type;
    }
    // Everything else follows the base rules in the metal greys.
    EXPECT_EQ(pixelOf(appearance->getBackgroundColorForControlType(1, false, false)), kMetalLightGray);
    EXPECT_EQ(pixelOf(appearance->getBackgroundColorForControlType(6, true, false)), kMetalLightGray);
    // Type 2's enabled frame paints as a solid 0.925 grey, compared through pixelOf.
    EXPECT_EQ(pixelOf(appearance->getFrameColorForControlType(2, true, false)), pixelOf(QFColor::createWithRedGreenBlue(0.925f, 0.925f, 0.925f)));
    // One pair of gradients for the process.
    auto* other = QFNew<QFMetalAppearance>();
    // A second appearance returns the very same gradient pointer, so releasing it must leave the
    // first appearance's gradients usable.
    EXPECT_EQ(other->getBackgroundColorForControlType(1, true, false), raised);
    other->release();

    // Painted (gradients paint into the current context: one sheet at a time): a raised button
    // darkens towards its top, a pressed one towards its bottom.
    struct Painted {
        int32_t highlighted;
        bool enabled;
        int32_t topToBottom; // the sign of top minus bottom
    };
    // Expected signs: unhighlighted and enabled gives −1 (top lighter), highlighted gives +1 (top
    // darker), and disabled gives 0 (flat).
    for (const Painted& p : { Painted { 0, true, -1 }, Painted { 1, true, 1 }, Painted { 0, false, 0 } }) {
        QFContextSheet sheet(40, 20);
        appearance->drawControl(sheet.gc, QFControlTypePopUpButton, { 0, 0, 40, 20 }, 5, 0, p.enabled, p.highlighted, false);
        // Only the blue byte is compared. Row 3 stands for the top and row 16 for the bottom of
        // the 20-pixel-high button.
        const int32_t difference = int32_t(sheet.pixel(10, 3) & 0xFF) - int32_t(sheet.pixel(10, 16) & 0xFF);
        EXPECT_EQ((difference > 0) - (difference < 0), p.topToBottom) << p.highlighted << " " << p.enabled;
    }
}

TEST_F(QFMetalAppearanceTest, TheBackgroundTilesFromTheRectsOriginWithinTheClip)
{
    QFImage* tile = QFImage::getImageNamed(QFSTR("MetalBG"));
    ASSERT_TRUE(tile);
    const int32_t side = int32_t(tile->getSize().width);
    // The expected pixels below take coordinates modulo this side, so the tile's size is pinned
    // first.
    ASSERT_EQ(side, 64);
    const QFPlatformSurface& pixels = *tile->getSurface();

    QFContextSheet sheet(200, 150);
    const QFRect rect { 5, 7, 190, 140 };
    const QFRect clip { 20, 30, 150, 100 };
    appearance->fillBackground(sheet.gc, rect, clip);
    for (int32_t y = 0; y < 150; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const bool inside = x >= 20 && x < 170 && y >= 30 && y < 130;
            // Tiles start at the rect's origin (5, 7), not at the sheet's or the clip's. For
            // example, (20, 30) reads tile pixel (15, 23) and (69, 7) wraps to (0, 0). Pixels
            // outside the clip stay 0. The expected values are premultiplied because the sheet
            // holds premultiplied pixels.
            const uint32_t expected = inside ? pixels.getPremultipliedPixel((x - 5) % side, (y - 7) % side) : 0u;
            ASSERT_EQ(sheet.pixel(x, y), expected) << x << ", " << y;
        }
}

TEST_F(QFMetalAppearanceTest, TheGlowFadesFromWhiteToBlueAndScales)
{
    {
        // drawGlow takes no context, so it paints into the current one. The block ends this sheet
        // before the scaled sheet is made.
        QFContextSheet sheet(41, 41);
        appearance->drawGlow(0, 0, 41, 41);
        const uint32_t centre = sheet.pixel(20, 20);
        // Step 20 of 21: (1 − 0.5 × 20/21, 1 − 0.4 × 20/21, 1).
        EXPECT_NEAR(int32_t((centre >> 16) & 0xFF), int32_t(255 * (1 - 0.5 * 20 / 21)), 2);
        EXPECT_NEAR(int32_t((centre >> 8) & 0xFF), int32_t(255 * (1 - 0.4 * 20 / 21)), 2);
        EXPECT_EQ(centre & 0xFF, 0xFFu);
        EXPECT_EQ(centre >> 24, 0xFFu);
        EXPECT_EQ(sheet.pixel(0, 0), 0u) << "transparent outside the outermost disc";
        EXPECT_GE((sheet.pixel(20, 0) >> 16) & 0xFF, 0xF0u) << "white at the rim";
        EXPECT_GT((sheet.pixel(20, 10) >> 16) & 0xFF, (centre >> 16) & 0xFF) << "whiter outwards";
    }
    QFContextSheet scaled(40, 20);
    // The glow is squeezed into 20 × 10 at (10, 5). Rows 4 and 15 and columns 9 and 30 lie just
    // outside that box and must stay transparent.
    appearance->drawGlow(10, 5, 20, 10);
    EXPECT_EQ(scaled.pixel(20, 10) & 0xFF, 0xFFu);
    // A red byte below 0xC0 at the centre shows the glow keeps its blue core when scaled.
    EXPECT_LT((scaled.pixel(20, 10) >> 16) & 0xFF, 0xC0u);
    for (int32_t x = 0; x < 40; ++x) {
        EXPECT_EQ(scaled.pixel(x, 4), 0u) << x;
        EXPECT_EQ(scaled.pixel(x, 15), 0u) << x;
    }
    EXPECT_EQ(scaled.pixel(9, 10), 0u);
    EXPECT_EQ(scaled.pixel(30, 10), 0u);
}

TEST_F(QFMetalAppearanceTest, VolumeSliderKnobsCarryAGrip)
{
    // The knob (1, 1, 18, 18) inset by 3: a dark grey line across its middle less one, a white
    // one below it.
    // Gradients paint into the current context: one sheet at a time.
    std::vector<uint32_t> plainRow;
    uint32_t plainKnob = 0;
    {
        // The plain slider is drawn and sampled inside its own block, so its sheet is gone before
        // the volume slider's sheet exists.
        QFContextSheet plain(100, 20);
        appearance->drawControlPart(plain.gc, QFControlTypeSlider, { 0, 0, 100, 20 }, 0, 0, true, false, false);
        for (int32_t x = 0; x < 20; ++x)
            plainRow.push_back(plain.pixel(x, 9));
        plainKnob = plain.pixel(10, 5);
    }
    QFContextSheet volume(100, 20);
    appearance->drawControlPart(volume.gc, QFControlTypeVolumeSlider, { 0, 0, 100, 20 }, 0, 0, true, false, false);
    // Worked: the knob spans x 1..18, and inset by 3 gives 4..15. Row 9 is dark grey and row 10 is
    // white across exactly those columns.
    for (int32_t x = 4; x <= 15; ++x) {
        EXPECT_EQ(volume.pixel(x, 9), kMetalDarkGray) << x;
        EXPECT_EQ(volume.pixel(x, 10), kMetalWhite) << x;
        // The plain knob has no dark grey at these points, so the line must come from the grip.
        EXPECT_NE(plainRow[size_t(x)], kMetalDarkGray) << x;
    }
    // Just outside the grip, at x 3 and 16, the volume knob is pixel-identical to the plain one.
    EXPECT_EQ(volume.pixel(3, 9), plainRow[3]);
    EXPECT_EQ(volume.pixel(16, 9), plainRow[16]);
    EXPECT_EQ(volume.pixel(10, 5), plainKnob) << "the base knob beneath";
    EXPECT_NE(plainKnob, 0u);
}

TEST_F(QFMetalAppearanceTest, PushButtonsGlowWhenPressedOrOnAndShineOtherwise)
{
    // Each drawing on a sheet of its own: the glow and the gradients go to the current context.
    const QFRect rect { 0, 0, 60, 20 };
    // The expected sheen is light grey blended with white by 0.6, turned into a pixel value by
    // pixelOf.
    const uint32_t sheen = pixelOf(QFColor::createByBlending(appearance->getLightGrayColor(), appearance->getWhiteColor(), 0.6f));
    {
        QFContextSheet raised(60, 20);
        appearance->drawControl(raised.gc, QFControlTypePushButton, rect, 5, 0, true, 0, false);
        // The sheen runs along row 2 from x 2 to 57, which is 2 pixels in from each side of the
        // 60-wide button and stops before x 1 and x 58.
        for (int32_t x = 2; x <= 57; ++x)
            EXPECT_EQ(raised.pixel(x, 2), sheen) << x;
        EXPECT_NE(raised.pixel(1, 2), sheen);
        EXPECT_NE(raised.pixel(58, 2), sheen);
        const uint32_t middle = raised.pixel(30, 10);
        // Equal blue and red bytes mean the middle is grey, with no glow.
        EXPECT_EQ(middle & 0xFF, (middle >> 16) & 0xFF) << "grey in the middle";
    }
    struct Case {
        const char* name;
        int32_t intValue;
        bool enabled;
        int32_t highlighted;
        bool glows;
    };
    for (const Case& c : { Case { "pressed", 0, true, 1, true }, Case { "on", 1, true, 0, true },
             Case { "disabled", 1, false, 1, false } }) {
        QFContextSheet sheet(60, 20);
        appearance->drawControl(sheet.gc, QFControlTypePushButton, rect, 5, c.intValue, c.enabled, c.highlighted, false);
        const uint32_t middle = sheet.pixel(30, 10);
        // A glow is detected when blue exceeds red by more than 0x30. Disabled gives no glow even
        // though it is on and pressed.
        EXPECT_EQ((middle & 0xFF) > ((middle >> 16) & 0xFF) + 0x30, c.glows) << c.name;
        // No case here gets the sheen, whether it glows or not.
        EXPECT_NE(sheet.pixel(30, 2), sheen) << c.name;
    }
}

TEST_F(QFMetalAppearanceTest, EveryControlTypeOverTheBackgroundMatchesTheGoldenSheet)
{
    constexpr int32_t kCell = 44;
    // The sheet is 24 cells of 44 pixels wide. Types 0..45 take two bands of 4 rows, and 60 extra
    // pixels below hold the glow and the volume slider.
    QFContextSheet sheet(24 * kCell, 8 * kCell + 60);
    appearance->fillBackground(sheet.gc, { 0, 0, 24 * kCell, 8 * kCell + 60 }, kQFNoClipRect);
    struct State {
        int32_t intValue;
        bool enabled;
        int32_t highlighted;
    };
    const State states[4] { { 0, true, 0 }, { 0, true, 1 }, { 1, true, 0 }, { 1, false, 0 } };
    for (int32_t type = 0; type <= 45; ++type) {
        const float x = float((type % 24) * kCell) + 4;
        for (int32_t s = 0; s < 4; ++s) {
            // Worked: type 30 sits in column 6 of band 1, so x = 268 and y = 176 + s × 44 + 4.
            const float y = float((type / 24) * 4 * kCell + s * kCell) + 4;
            const bool tall = type == 36 || type == 39;
            // Types 36 and 39 get a 16 × 36 tall box, type 15 gets 36 × 36, and all others get 36
            // × 16.
            const QFRect rect { x, y, tall ? 16.0f : 36.0f, tall || type == 15 ? 36.0f : 16.0f };
            const State& st = states[s];
            appearance->drawControl(sheet.gc, type, rect, 5, st.intValue, st.enabled, st.highlighted, false);
            // drawControlPart is given 0.6 and 0.3 as its two values for every type, so each
            // moving part appears at one fixed position.
            appearance->drawControlPart(sheet.gc, type, rect, 0.6f, 0.3f, st.enabled, st.highlighted != 0, false);
            appearance->drawTitleForControlType(sheet.gc, type, rect, QFSTR("Ab"), nullptr, kQFDefaultTextAlignment,
                st.enabled, st.highlighted != 0, false);
        }
    }
    appearance->drawGlow(10, 8 * kCell + 5, 80, 40);
    appearance->drawControlPart(sheet.gc, QFControlTypeVolumeSlider, { 120, 8 * kCell + 10, 160, 24 }, 0.4f, 0, true, false,
        false);
    expectMatchesGolden(sheet.surface, "metal-controls", 2, 60);
}

/** The metal look with a resource folder of the test's own making, in a process of its own:
 *  the background image is made once per process. */
class QFMetalBackgroundInOwnProcess : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem();
        // The folder is created before the resource directory points at it. It starts empty unless
        // a test writes files into it.
        std::filesystem::create_directories(folder);
        QFApplication::setResourceDirectory(metalPathOf(folder));
    }
    void TearDown() override
    {
        QFApplication::setResourceDirectory(nullptr);
        // remove_all deletes the folder together with any image the test wrote.
        std::filesystem::remove_all(folder);
    }

    // The process id in the name keeps runs in different processes from sharing a folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("fennic-metal-" + std::to_string(getpid()));
};

TEST_F(QFMetalBackgroundInOwnProcess, WithoutMetalBGTheStandardImageThirteenIsTiled)
{
    // The 3 × 2 tile has red 0x00, 0x40 or 0x80 by column and blue 0x00 or 0x40 by row, so (2, 1)
    // is 0xFF800040 and every pixel differs.
    QFPlatformSurface thirteen = QFPlatformSurface::create(3, 2, QFPlatformPixelFormat::argb32);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            thirteen.setPixel(x, y, 0xFF000000 | uint32_t(x * 0x400000 + y * 0x40));
    // The PNG is written as 13.png into the resource folder before the appearance is created.
    ASSERT_TRUE(thirteen.writePNG((folder / "13.png").string()));
    auto* metal = QFNew<QFMetalAppearance>();
    QFContextSheet sheet(10, 6);
    metal->fillBackground(sheet.gc, { 0, 0, 10, 6 }, { 0, 0, 10, 6 });
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(sheet.pixel(x, y), thirteen.getPremultipliedPixel(x % 3, y % 2)) << x << ", " << y;
    metal->release();
}

TEST_F(QFMetalBackgroundInOwnProcess, WithoutATileThePlainFillAnswers)
{
    auto* metal = QFNew<QFMetalAppearance>();
    QFContextSheet sheet(10, 6);
    // With no tile image, the area inside the clip (x ≥ 2) is filled plain light grey and columns
    // 0 and 1 stay untouched.
    metal->fillBackground(sheet.gc, { 0, 0, 10, 6 }, { 2, 0, 10, 6 });
    for (int32_t x = 0; x < 10; ++x)
        EXPECT_EQ(sheet.pixel(x, 3), x < 2 ? 0u : kMetalLightGray) << x;
    metal->release();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
