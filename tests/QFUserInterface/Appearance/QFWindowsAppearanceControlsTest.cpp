// What the classic look draws for each control and moving part, pixel for pixel with
// antialiasing off, and golden pictures of the smoothed dial and of every control type.

#include "Graphics/QFGoldenImage.h"
#include "Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Appearance/QFWindowsAppearance.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "Platform/Scheme/QFPlatformSystemScheme.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Tests what the classic appearance draws, with the system colours reset so these constants are
// the face, shadows, highlight, window, text, grey text and selection it uses. The letters and
// controlsPicture helpers turn a sheet and a predicate into rows of text, so an expectation
// compares whole pictures and a failure prints them. Buttons, check boxes, radio buttons, arrows,
// bars, scrollers, sliders, fields, meters, tabs, steppers and dithering are each checked pixel
// for pixel. A subclass whose colour getters raise exceptions checks that the dial restores the
// context's smoothing however it exits. Two golden sheets cover the dial and every control type
// with its states.
constexpr uint32_t kControlsFace = 0xFFD4D0C8;
constexpr uint32_t kControlsShadow = 0xFF808080;
constexpr uint32_t kControlsDarkShadow = 0xFF404040;
constexpr uint32_t kControlsHighlight = 0xFFFFFFFF;
constexpr uint32_t kControlsWindow = 0xFFFFFFFF;
constexpr uint32_t kControlsText = 0xFF000000;
constexpr uint32_t kControlsGrayText = 0xFF808080;
constexpr uint32_t kControlsSelection = 0xFF0A246A;

class QFWindowsControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem();
        // Resetting the system colours makes the appearance read the default scheme that the
        // constants above describe.
        QFPlatformResetSystemColors();
        appearance = QFNew<QFWindowsAppearance>();
    }
    void TearDown() override { QFRelease(appearance); }

    /** The sheet's pixels as text: one letter per pixel by colour, '.' for untouched. */
    static std::vector<std::string> letters(const QFContextSheet& sheet, int32_t width, int32_t height)
    {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < height; ++y) {
            std::string row;
            for (int32_t x = 0; x < width; ++x) {
                // Window and highlight are both 0xFFFFFFFF, and grey text equals shadow, so window
                // shows as 'h' and grey text as 's'. Any colour not listed becomes '?'.
                switch (sheet.pixel(x, y)) {
                case 0:
                    row += '.';
                    break;
                case kControlsFace:
                    row += 'f';
                    break;
                case kControlsShadow:
                    row += 's';
                    break;
                case kControlsDarkShadow:
                    row += 'd';
                    break;
                case kControlsHighlight:
                    row += 'h';
                    break;
                case kControlsText:
                    row += 't';
                    break;
                default:
                    row += '?';
                    break;
                }
            }
            rows.push_back(row);
        }
        return rows;
    }

    QFWindowsAppearance* appearance = nullptr;
};

// Builds the expected picture in the same '#' and '.' form that sheet.mask() is compared against:
// '#' wherever the predicate holds.
std::vector<std::string> controlsPicture(int32_t width, int32_t height, const std::function<bool(int32_t, int32_t)>& inked)
{
    std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            if (inked(x, y))
                rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

TEST_F(QFWindowsControlsTest, PushButtonsByStateAndPress)
{
    // A 10 × 8 box: the frame's top-left corner, its right edge, the sunken inner line and the
    // face's two neighbouring pixels (equal unless dithered).
    struct Case {
        const char* name;
        int32_t state;
        int32_t pressed;
        uint32_t topLeft, right, innerTopLeft;
        bool dithered;
    };
    // Only "on" without a press is dithered. "on and pressed" draws the same sunken frame over a
    // plain face.
    const Case cases[] {
        { "raised", 0, 0, kControlsHighlight, kControlsDarkShadow, kControlsFace, false },
        { "pressed", 0, 1, kControlsDarkShadow, kControlsHighlight, kControlsShadow, false },
        { "on", 1, 0, kControlsDarkShadow, kControlsHighlight, kControlsShadow, true },
        { "on and pressed", 1, 1, kControlsDarkShadow, kControlsHighlight, kControlsShadow, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFContextSheet sheet(10, 8);
        appearance->drawControl(sheet.gc, QFControlTypePushButton, { 0, 0, 10, 8 }, 5, c.state, true, c.pressed, false);
        EXPECT_EQ(sheet.pixel(0, 0), c.topLeft);
        EXPECT_EQ(sheet.pixel(9, 4), c.right);
        EXPECT_EQ(sheet.pixel(1, 3), c.innerTopLeft);
        if (c.dithered) {
            // Highlight on face, alternating with every pixel.
            EXPECT_EQ(sheet.pixel(4, 4), kControlsHighlight);
            EXPECT_EQ(sheet.pixel(5, 4), kControlsFace);
            EXPECT_EQ(sheet.pixel(4, 5), kControlsFace);
        } else {
            EXPECT_EQ(sheet.pixel(4, 4), kControlsFace);
            EXPECT_EQ(sheet.pixel(5, 4), kControlsFace);
        }
    }
}

TEST_F(QFWindowsControlsTest, ButtonBoxesPixelForPixel)
{
    struct Case {
        const char* name;
        int32_t style;
        bool pressed;
        std::vector<std::string> picture;
    };
    const Case cases[] {
        { "raised", 4, false, { "hhhhhhd", "hffffsd", "hffffsd", "hffffsd", "hsssssd", "ddddddd" } },
        { "sunken", 4, true, { "ddddddh", "dssssfh", "dsffffh", "dsffffh", "dfffffh", "hhhhhhh" } },
        { "flat", 6, false, { "ffffffd", "fhhhhsd", "fhfffsd", "fhfffsd", "fsssssd", "ddddddd" } },
        { "flat pressed: a shadow outline only", 6, true,
            { "sssssss", "sfffffs", "sfffffs", "sfffffs", "sfffffs", "sssssss" } },
    };
    for (const Case& c : cases) {
        QFContextSheet sheet(7, 6);
        // Style 4 is the raised or sunken box and style 6 the flat one. The fourth argument is
        // "on" and the fifth is "pressed".
        appearance->drawButtonBox(sheet.gc, c.style, { 0, 0, 7, 6 }, false, c.pressed);
        EXPECT_EQ(letters(sheet, 7, 6), c.picture) << c.name;
    }
    // The flat style ignores being on; the others are sunken and dithered for it.
    QFContextSheet flatOn(7, 6), onBox(7, 6);
    appearance->drawButtonBox(flatOn.gc, 6, { 0, 0, 7, 6 }, true, false);
    appearance->drawButtonBox(onBox.gc, 4, { 0, 0, 7, 6 }, true, false);
    EXPECT_EQ(letters(flatOn, 7, 6), cases[2].picture);
    // An on box is the sunken frame with a dithered interior. Row 2 reads "dshfhfh": x 2 is
    // highlight because 2 + 2 is even.
    EXPECT_EQ(letters(onBox, 7, 6), (std::vector<std::string> { "ddddddh", "dsssshh", "dshfhfh", "dsfhfhh", "dfhfhfh", "hhhhhhh" }));
}

/** The pixels whose colour is `color` as a picture. */
std::vector<std::string> controlsPixelsOf(const QFContextSheet& sheet, int32_t width, int32_t height, uint32_t color)
{
    // Marks only the pixels that exactly equal the colour, so anti-aliased or blended pixels never
    // count.
    return controlsPicture(width, height, [&](int32_t x, int32_t y) { return sheet.pixel(x, y) == color; });
}

TEST_F(QFWindowsControlsTest, CheckBoxesDrawTheirMarkInTheStatesTextColour)
{
    // The box at (1, 2): a 13 × 13 lowered frame around a 12 × 12 fill; the mark is two strokes
    // three pixels thick.
    const auto mark = [](int32_t x, int32_t y) {
        for (int32_t k = 0; k < 3; ++k) {
            for (int32_t i = 0; i <= 4; ++i)
                if (x == 6 + i && y == 11 - k - i)
                    return true;
            for (int32_t i = 0; i <= 2; ++i)
                if (x == 4 + i && y == 7 + k + i)
                    return true;
        }
        return false;
    };
    struct Case {
        const char* name;
        int32_t state;
        bool enabled, highlighted;
        uint32_t markColor; // 0: no mark
        uint32_t fill;
    };
    const Case cases[] {
        { "off", 0, true, false, 0, kControlsWindow },
        { "on", 1, true, false, kControlsText, kControlsWindow },
        { "mixed: greyed even when enabled", -1, true, false, kControlsGrayText, kControlsWindow },
        { "disabled", 1, false, false, kControlsGrayText, kControlsFace },
        { "pressed", 1, true, true, kControlsText, kControlsFace },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFContextSheet sheet(20, 16);
        appearance->drawControl(sheet.gc, QFControlTypeSwitchButton, { 0, 0, 20, 16 }, 0, c.state, c.enabled, c.highlighted, false);
        // Along row 8 the frame reads shadow at x 1, dark shadow at 2, face at 12 and highlight at
        // 13. The mask then confirms the 13 × 13 box at x 1..13, y 2..14.
        EXPECT_EQ(sheet.pixel(1, 8), kControlsShadow);
        EXPECT_EQ(sheet.pixel(13, 8), kControlsHighlight);
        EXPECT_EQ(sheet.pixel(2, 8), kControlsDarkShadow);
        EXPECT_EQ(sheet.pixel(12, 8), kControlsFace);
        EXPECT_EQ(sheet.pixel(9, 12), c.fill);
        EXPECT_EQ(sheet.mask(), controlsPicture(20, 16, [](int32_t x, int32_t y) { return x >= 1 && x <= 13 && y >= 2 && y <= 14; }));
        if (c.markColor) {
            // Every pixel of the 9 × 9 area around the mark is either mark or fill, so the mark
            // has no smoothing and no stray pixels.
            for (int32_t y = 4; y < 13; ++y)
                for (int32_t x = 3; x < 12; ++x)
                    EXPECT_EQ(sheet.pixel(x, y), mark(x, y) ? c.markColor : c.fill) << x << ", " << y;
        } else {
            // (6, 11) is the first pixel of the long stroke, so finding fill there shows no mark
            // was drawn.
            EXPECT_EQ(sheet.pixel(6, 11), c.fill);
        }
    }
}

TEST_F(QFWindowsControlsTest, RadioButtonsRingAndDot)
{
    struct Case {
        const char* name;
        int32_t state;
        uint32_t dot;
    };
    for (const Case& c : { Case { "off", 0, kControlsWindow }, Case { "on", 1, kControlsText },
             Case { "mixed: a shadow dot", -1, kControlsShadow } }) {
        SCOPED_TRACE(c.name);
        QFContextSheet sheet(16, 16);
        appearance->drawControl(sheet.gc, QFControlTypeRadioButton, { 0, 0, 16, 16 }, 0, c.state, true, 0, false);
        // The ring around (1, 2): shadow outside left, dark shadow inside it, highlight right.
        EXPECT_EQ(sheet.pixel(1, 8), kControlsShadow);
        EXPECT_EQ(sheet.pixel(2, 8), kControlsDarkShadow);
        EXPECT_EQ(sheet.pixel(12, 8), kControlsHighlight);
        EXPECT_EQ(sheet.pixel(7, 2), kControlsShadow);
        EXPECT_EQ(sheet.pixel(7, 13), kControlsHighlight);
        // The dot of radius 2 at (6.5, 7.5), inside the 8 × 8 fill at (3, 4).
        for (int32_t y = 6; y <= 8; ++y)
            for (int32_t x = 5; x <= 7; ++x)
                EXPECT_EQ(sheet.pixel(x, y), c.dot) << x << ", " << y;
        EXPECT_EQ(sheet.pixel(9, 7), kControlsWindow);
    }
}

TEST_F(QFWindowsControlsTest, ArrowsAndTheirDisabledHighlight)
{
    // Runs of 7, 5, 3 and 1 pixels from the base to the tip around (8, 8), and the highlight
    // one pixel beyond the outer edge when disabled.
    struct Case {
        int32_t direction;
        std::function<bool(int32_t, int32_t)> arrow, highlight;
    };
    // r counts rows from the base towards the tip, and a row holds 7 − 2r pixels centred on 8.
    // Worked: direction 0 has its base at y 10 and its tip at y 7, so it points up. Direction 1
    // points down, 2 left and 3 right.
    const auto run = [](int32_t along, int32_t across, int32_t baseAt, int32_t step) {
        const int32_t r = (along - baseAt) * step;
        return r >= 0 && r <= 3 && std::abs(across - 8) <= 3 - r;
    };
    const Case cases[] {
        { 0, [&](int32_t x, int32_t y) { return run(y, x, 10, -1); }, [](int32_t x, int32_t y) { return y == 11 && x >= 6 && x <= 12; } },
        { 1, [&](int32_t x, int32_t y) { return run(y, x, 7, 1); }, [](int32_t x, int32_t y) { return x + y == 19 && x >= 9 && x <= 11; } },
        { 2, [&](int32_t x, int32_t y) { return run(x, y, 9, -1); }, [](int32_t x, int32_t y) { return x == 10 && y >= 6 && y <= 12; } },
        { 3, [&](int32_t x, int32_t y) { return run(x, y, 7, 1); }, [](int32_t x, int32_t y) { return x + y == 19 && x >= 8 && x <= 10; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("direction " + std::to_string(c.direction));
        QFContextSheet enabled(16, 16), disabled(16, 16);
        // The fractional point (8.7, 8.2) still gives arrows centred on column and row 8, so only
        // whole pixels are used.
        appearance->drawArrow(enabled.gc, c.direction, 8.7f, 8.2f, true);
        appearance->drawArrow(disabled.gc, c.direction, 8.7f, 8.2f, false);
        EXPECT_EQ(enabled.mask(), controlsPicture(16, 16, c.arrow));
        EXPECT_EQ(controlsPixelsOf(enabled, 16, 16, kControlsText), controlsPicture(16, 16, c.arrow));
        EXPECT_EQ(controlsPixelsOf(disabled, 16, 16, kControlsGrayText), controlsPicture(16, 16, c.arrow));
        // The highlight is checked only where the arrow itself does not cover it, because the grey
        // arrow is what shows at overlapping pixels.
        EXPECT_EQ(controlsPixelsOf(disabled, 16, 16, kControlsHighlight),
            controlsPicture(16, 16, [&](int32_t x, int32_t y) { return c.highlight(x, y) && !c.arrow(x, y); }));
    }
}

TEST_F(QFWindowsControlsTest, ProgressBarsFillTheirTrackFromTheStart)
{
    QFContextSheet tiny(100, 12), half(100, 12), vertical(12, 100);
    appearance->drawControlPart(tiny.gc, QFControlTypeProgressBar, { 0, 0, 100, 12 }, 0.01f, 0, true, false, false);
    appearance->drawControlPart(half.gc, QFControlTypeProgressBar, { 0, 0, 100, 12 }, 0.5f, 0, true, false, false);
    appearance->drawControlPart(vertical.gc, QFControlTypeProgressBar, { 0, 0, 12, 100 }, 0.25f, 0, true, false, false);
    // The fill area is 96 pixels, inset 2 from each end. Worked: 0.01 × 96 = 0.96, which is under
    // a pixel, so nothing is drawn. 0.5 gives x 2..49, which is 48 pixels.
    EXPECT_EQ(tiny.mask(), controlsPicture(100, 12, [](int32_t, int32_t) { return false; }));
    EXPECT_EQ(controlsPixelsOf(half, 100, 12, kControlsSelection),
        controlsPicture(100, 12, [](int32_t x, int32_t y) { return x >= 2 && x < 50 && y >= 2 && y < 10; }));
    // Vertical bars fill from the bottom: 0.25 × 96 = 24 rows, from y 74 up to 97.
    EXPECT_EQ(controlsPixelsOf(vertical, 12, 100, kControlsSelection),
        controlsPicture(12, 100, [](int32_t x, int32_t y) { return x >= 2 && x < 10 && y >= 74 && y < 98; }));

    // The body: face in a one-pixel sunken frame.
    QFContextSheet body(20, 8);
    appearance->drawControl(body.gc, QFControlTypeProgressBar, { 0, 0, 20, 8 }, 0, 0, true, 0, false);
    // Row 0 is shadow with a highlight corner and row 7 is all highlight, so the frame is sunken
    // by one pixel.
    EXPECT_EQ(letters(body, 20, 8)[0], "sssssssssssssssssssh");
    EXPECT_EQ(letters(body, 20, 8)[4], "sffffffffffffffffffh");
    EXPECT_EQ(letters(body, 20, 8)[7], "hhhhhhhhhhhhhhhhhhhh");
}

TEST_F(QFWindowsControlsTest, ScrollersPressAndShiftTheArrowTheirPartCodeNames)
{
    const QFRect rect { 0, 0, 100, 16 };
    QFContextSheet idle(100, 16), second(100, 16), first(100, 16);
    appearance->drawControl(idle.gc, QFControlTypeScroller, rect, 0, 0, true, 0, false);
    // Highlighted code 2 presses the right arrow at x 84..99, and code 3 the left one at 68..83.
    // The track takes x 0..67.
    appearance->drawControl(second.gc, QFControlTypeScroller, rect, 0, 0, true, 2, false);
    appearance->drawControl(first.gc, QFControlTypeScroller, rect, 0, 0, true, 3, false);
    // The track is dithered; the arrow buttons sit together at the right end.
    EXPECT_EQ(idle.pixel(10, 6), kControlsHighlight);
    EXPECT_EQ(idle.pixel(11, 6), kControlsFace);
    EXPECT_EQ(idle.pixel(68, 0), kControlsFace);  // the left arrow's flat raised frame
    EXPECT_EQ(idle.pixel(99, 15), kControlsDarkShadow);
    EXPECT_EQ(second.pixel(84, 0), kControlsShadow); // the right arrow's pressed outline
    EXPECT_EQ(second.pixel(68, 0), kControlsFace);
    EXPECT_EQ(first.pixel(68, 0), kControlsShadow);
    EXPECT_EQ(first.pixel(84, 0), kControlsFace);

    // The pressed arrow is the idle one moved by one pixel right and down; the other stays.
    const auto arrowPixels = [](const QFContextSheet& sheet, int32_t left, int32_t dx, int32_t dy) {
        std::vector<std::pair<int32_t, int32_t>> pixels;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = left; x < left + 16; ++x)
                if (sheet.pixel(x, y) == kControlsText)
                    pixels.emplace_back(x + dx, y + dy);
        return pixels;
    };
    EXPECT_EQ(arrowPixels(second, 84, 0, 0), arrowPixels(idle, 84, 1, 1));
    EXPECT_EQ(arrowPixels(second, 68, 0, 0), arrowPixels(idle, 68, 0, 0));
    EXPECT_EQ(arrowPixels(first, 68, 0, 0), arrowPixels(idle, 68, 1, 1));
    // The 16 text pixels are the arrow's rows of 7, 5, 3 and 1.
    EXPECT_EQ(arrowPixels(idle, 84, 0, 0).size(), 16u);
}

TEST_F(QFWindowsControlsTest, ScrollerKnobsAreNeverShorterThanTheTrackIsThick)
{
    struct Case {
        QFRect rect;
        float value;
        int32_t left, top, width, height;
    };
    // The two 16-pixel arrow buttons leave a 68-pixel track, and the knob is at least 16 long.
    // Worked: value 1 puts it at 68 − 16 = 52, and 0.5 on the vertical track puts it at (68 − 16)
    // × 0.5 = 26.
    const Case cases[] {
        { { 0, 0, 100, 16 }, 0, 0, 0, 16, 16 },
        { { 0, 0, 100, 16 }, 1, 52, 0, 16, 16 },
        { { 0, 0, 16, 100 }, 0.5f, 0, 26, 16, 16 },
    };
    for (const Case& c : cases) {
        QFContextSheet sheet(int32_t(c.rect.width), int32_t(c.rect.height));
        appearance->drawControlPart(sheet.gc, QFControlTypeScroller, c.rect, c.value, 0, true, false, false);
        EXPECT_EQ(sheet.mask(), controlsPicture(int32_t(c.rect.width), int32_t(c.rect.height), [&](int32_t x, int32_t y) {
            return x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
        })) << c.rect.width << " x " << c.rect.height << " at " << c.value;
        EXPECT_EQ(sheet.pixel(c.left, c.top), kControlsFace);
        EXPECT_EQ(sheet.pixel(c.left + 1, c.top + 1), kControlsHighlight);
    }
    QFContextSheet proportional(100, 16);
    appearance->drawControlPart(proportional.gc, QFControlTypeScroller, { 0, 0, 100, 16 }, 0, 0.5f, true, false, false);
    // With proportion 0.5 the knob is 34 pixels long, so its dark shadow edge falls at x 33.
    EXPECT_EQ(proportional.pixel(33, 8), kControlsDarkShadow) << "half of the 68-pixel track";
}

TEST_F(QFWindowsControlsTest, SliderGroovesAndKnobs)
{
    QFContextSheet groove(100, 20);
    appearance->drawControl(groove.gc, QFControlTypeSlider, { 0, 0, 100, 20 }, 0, 0, true, 0, false);
    // The groove is a shadow line on row 10 and a highlight line on row 11, each from x 3 to 96,
    // which is 3 pixels in from each end.
    EXPECT_EQ(controlsPixelsOf(groove, 100, 20, kControlsShadow),
        controlsPicture(100, 20, [](int32_t x, int32_t y) { return y == 10 && x >= 3 && x <= 96; }));
    EXPECT_EQ(controlsPixelsOf(groove, 100, 20, kControlsHighlight),
        controlsPicture(100, 20, [](int32_t x, int32_t y) { return y == 11 && x >= 3 && x <= 96; }));

    QFContextSheet upright(20, 100);
    appearance->drawControl(upright.gc, QFControlTypeVolumeSlider, { 0, 0, 20, 100 }, 0, 0, true, 0, false);
    // The volume slider, given a tall rect, draws its groove vertically on columns 10 and 11.
    EXPECT_EQ(upright.mask(), controlsPicture(20, 100, [](int32_t x, int32_t y) { return (x == 10 || x == 11) && y >= 3 && y <= 96; }));

    // Knobs half as wide as the track is high, raised; dithered while pressed or disabled.
    struct Case {
        bool enabled, highlighted, dithered;
    };
    for (const Case& c : { Case { true, false, false }, Case { true, true, true }, Case { false, false, true } }) {
        QFContextSheet knob(100, 20);
        appearance->drawControlPart(knob.gc, QFControlTypeSlider, { 0, 0, 100, 20 }, 0, 0, c.enabled, c.highlighted, false);
        EXPECT_EQ(knob.mask(), controlsPicture(100, 20, [](int32_t x, int32_t y) { return x >= 1 && x <= 9 && y >= 1 && y <= 18; }));
        EXPECT_EQ(knob.pixel(1, 1), kControlsFace);
        EXPECT_EQ(knob.pixel(9, 10), kControlsDarkShadow);
        // Dithering shows up as two neighbouring knob pixels that differ. An undithered knob face
        // is uniform there.
        EXPECT_EQ(knob.pixel(4, 10) != knob.pixel(5, 10), c.dithered);
    }
    QFContextSheet far(100, 20);
    // At value 1 the knob sits against the right end: dark shadow edge at x 98 and face at the
    // top-left of the knob near x 90.
    appearance->drawControlPart(far.gc, QFControlTypeSlider, { 0, 0, 100, 20 }, 1, 0, true, false, false);
    EXPECT_EQ(far.pixel(98, 10), kControlsDarkShadow);
    EXPECT_EQ(far.pixel(90, 1), kControlsFace);
}

TEST_F(QFWindowsControlsTest, FieldsMetersTabsAndSteppers)
{
    QFContextSheet field(40, 20), disabledField(40, 20);
    appearance->drawControl(field.gc, QFControlTypeTextField, { 0, 0, 40, 20 }, 0, 0, true, 0, false);
    appearance->drawControl(disabledField.gc, QFControlTypeTextField, { 0, 0, 40, 20 }, 0, 0, false, 0, false);
    // The field's left edge reads shadow, then dark shadow, then white inside. A disabled field is
    // filled with face instead of the window colour.
    EXPECT_EQ(letters(field, 40, 20)[10].substr(0, 4), "sdhh");
    EXPECT_EQ(field.pixel(39, 10), kControlsHighlight);
    EXPECT_EQ(disabledField.pixel(20, 10), kControlsFace);

    // Pop-up buttons carry both arrows in their button, combo boxes the down arrow only.
    QFContextSheet popUp(80, 20), combo(80, 20);
    appearance->drawControl(popUp.gc, QFControlTypePopUpButton, { 0, 0, 80, 20 }, 0, 0, true, 0, false);
    appearance->drawControl(combo.gc, QFControlTypeComboBox, { 0, 0, 80, 20 }, 0, 0, true, 0, false);
    EXPECT_EQ(popUp.pixel(62, 2), kControlsHighlight);
    EXPECT_EQ(popUp.pixel(77, 10), kControlsDarkShadow);
    // downAt(top) is a 7-pixel row at top narrowing to its tip at top + 3, centred on x 70.
    // upAt(bottom) is the same shape flipped, with its base at bottom.
    const auto downAt = [](int32_t top) {
        return [top](int32_t x, int32_t y) { return y >= top && y <= top + 3 && std::abs(x - 70) <= 3 - (y - top); };
    };
    const auto upAt = [](int32_t bottom) {
        return [bottom](int32_t x, int32_t y) { return y <= bottom && y >= bottom - 3 && std::abs(x - 70) <= 3 - (bottom - y); };
    };
    EXPECT_EQ(controlsPixelsOf(popUp, 80, 20, kControlsText),
        controlsPicture(80, 20, [&](int32_t x, int32_t y) { return downAt(10)(x, y) || upAt(8)(x, y); }));
    EXPECT_EQ(controlsPixelsOf(combo, 80, 20, kControlsText), controlsPicture(80, 20, downAt(8)));

    QFContextSheet meter(12, 44);
    appearance->drawControl(meter.gc, QFControlTypeLevelMeter, { 0, 0, 12, 44 }, 0, 1, true, 0, false);
    const uint32_t clipRed = meter.pixel(5, 5);
    // With its second value at 1, the meter paints this red into x 2..9, y 2..11, and the rest of
    // its inside keeps the window colour.
    EXPECT_EQ(clipRed, 0xFFCC1933u);
    EXPECT_EQ(controlsPixelsOf(meter, 12, 44, clipRed),
        controlsPicture(12, 44, [](int32_t x, int32_t y) { return x >= 2 && x < 10 && y >= 2 && y < 12; }));
    EXPECT_EQ(meter.pixel(5, 20), kControlsWindow);

    // Tabs: a selected one is wider on both sides and reaches further down.
    QFContextSheet tab(60, 40), selected(60, 40);
    appearance->drawControl(tab.gc, QFControlTypeTab, { 10, 10, 40, 20 }, 0, 0, true, 0, false);
    appearance->drawControl(selected.gc, QFControlTypeTab, { 10, 10, 40, 20 }, 0, 1, true, 0, false);
    EXPECT_EQ(tab.pixel(20, 11), kControlsFace);
    EXPECT_EQ(tab.pixel(20, 12), kControlsHighlight);
    EXPECT_EQ(tab.pixel(11, 25), kControlsHighlight);
    EXPECT_EQ(tab.pixel(20, 26), 0u);
    EXPECT_EQ(tab.pixel(50, 20), kControlsDarkShadow);
    EXPECT_EQ(tab.pixel(9, 20), 0u);
    // The selected tab reaches x 9 and x 52, one pixel beyond the plain tab's x 10 and x 50 on
    // each side.
    EXPECT_EQ(selected.pixel(9, 20), kControlsHighlight);
    EXPECT_EQ(selected.pixel(20, 28), kControlsFace);
    EXPECT_EQ(selected.pixel(52, 20), kControlsDarkShadow);
    EXPECT_EQ(selected.pixel(20, 10), kControlsFace);

    // Steppers: a raised box with an arrow; sunken with the arrow moved when pushed; greyed
    // when inactive. The rectangle is taken to whole pixels.
    struct Step {
        const char* name;
        int32_t type;
        bool enabled, pushed;
        uint32_t corner, arrow;
        int32_t tipX, tipY;
    };
    const Step steps[] {
        { "up", 18, true, false, kControlsHighlight, kControlsText, 7, 4 },
        { "up pushed", 18, true, true, kControlsDarkShadow, kControlsText, 8, 5 },
        { "down", 19, true, false, kControlsHighlight, kControlsText, 7, 7 },
        { "down inactive", 19, false, false, kControlsHighlight, kControlsGrayText, 7, 7 },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        QFContextSheet stepper(16, 12);
        // The rect 0.4, 0, 15, 10.7 is taken to whole pixels: row 10 stays empty while (14, 9) is
        // drawn. Pushing moves the arrow tip by (1, 1).
        appearance->drawControl(stepper.gc, s.type, { 0.4f, 0, 15, 10.7f }, 0, 0, s.enabled, s.pushed, false);
        EXPECT_EQ(stepper.pixel(0, 0), s.corner);
        EXPECT_EQ(stepper.pixel(s.tipX, s.tipY), s.arrow);
        EXPECT_EQ(stepper.pixel(5, 10), 0u) << "nothing below the whole-pixel box";
        EXPECT_NE(stepper.pixel(14, 9), 0u);
    }
}

TEST_F(QFWindowsControlsTest, FillDitheredFollowsTheDevicePixelsAndKeepsTheColour)
{
    QFColor* red = QFColor::createWithRedGreenBlue(1, 0, 0);
    QFContextSheet plain(6, 4), shifted(6, 4);
    plain->setColor(red);
    shifted->setColor(red);
    // Translation moves the fill onto device columns 1..4, and the pattern follows device parity:
    // device (2, 0) is highlight because 2 + 0 is even.
    shifted->translateBy(1, 0);
    appearance->fillDithered(plain.gc, { 0, 0, 4, 4 });
    appearance->fillDithered(shifted.gc, { 0, 0, 4, 4 });
    // The fill paints highlight and face, not the red set on the context, and the check at the end
    // shows the red colour object is still the current colour.
    EXPECT_EQ(letters(plain, 6, 4), (std::vector<std::string> { "hfhf..", "fhfh..", "hfhf..", "fhfh.." }));
    EXPECT_EQ(letters(shifted, 6, 4), (std::vector<std::string> { ".fhfh.", ".hfhf.", ".fhfh.", ".hfhf." }));
    EXPECT_EQ(plain->getColor(), red);
}

TEST_F(QFWindowsControlsTest, TypesWithoutARecipeAreTheBasesWithTheseColours)
{
    QFContextSheet triangle(30, 20), drawnByHand(30, 20), colorWell(30, 20);
    appearance->drawControl(triangle.gc, QFControlTypeTriangle, { 2, 2, 20, 14 }, 0, 1, true, 0, false);
    drawnByHand->setColor(appearance->getFrameColorForControlType(QFControlTypeTriangle, true, false));
    // The expected triangle is drawn by hand at (2 + 20 − 1 − 7, 2 + 14 − 1 − 7) = (14, 8) with
    // size 5, in the triangle's frame colour.
    QFDrawArrowTriangle(drawnByHand.gc, 1, 2 + 20 - 1 - 7, 2 + 14 - 1 - 7, 5);
    EXPECT_EQ(triangle.mask(), drawnByHand.mask());
    EXPECT_EQ(triangle.pixel(15, 9), kControlsText);

    appearance->drawControl(colorWell.gc, QFControlTypeColorWell, { 2, 2, 20, 14 }, 0, 1, true, 1, true);
    // An empty mask: in this look the colour well draws nothing, even highlighted and emphasised.
    EXPECT_EQ(colorWell.mask(), controlsPicture(30, 20, [](int32_t, int32_t) { return false; }));

    // No default ring in this look: the push button's recipe is its own.
    QFContextSheet defaultButton(40, 30);
    appearance->drawControl(defaultButton.gc, QFControlTypePushButton, { 10, 10, 20, 10 }, 5, 0, true, 0, true);
    // (8, 15) is two pixels left of the button; it stays empty, so no ring is drawn outside the
    // rect.
    EXPECT_EQ(defaultButton.pixel(8, 15), 0u);
}

/** A classic look whose face colour cannot be had: drawing fails half-way. */
class QFWindowsControlsFailingFace : public QFWindowsAppearance {
public:
    // Both colour getters raise an exception, so any drawing that asks for face or black stops
    // part-way through.
    QFColor* getControlColor() override
    {
        QFExceptionRaise(QFSTR("QFTestException"), "no face");
        return nullptr;
    }
    QFColor* getBlackColor() override
    {
        QFExceptionRaise(QFSTR("QFTestException"), "no black");
        return nullptr;
    }
};

TEST_F(QFWindowsControlsTest, TheDialSwitchesSmoothingOnAndBackOnEveryWayOut)
{
    // Whichever smoothing setting the sheet had, each dial call leaves it unchanged.
    for (bool before : { false, true }) {
        QFContextSheet sheet(40, 40);
        sheet->setAntialiasing(before);
        appearance->drawControl(sheet.gc, QFControlTypeCircularSlider, { 0, 0, 40, 40 }, 0, 0, true, 0, false);
        EXPECT_EQ(sheet->getAntialiasing(), before);
        appearance->drawControlPart(sheet.gc, QFControlTypeCircularSlider, { 0, 0, 40, 40 }, 0.5f, 0, true, false, false);
        EXPECT_EQ(sheet->getAntialiasing(), before);
    }
    auto* failing = QFNew<QFWindowsControlsFailingFace>();
    QFContextSheet sheet(40, 40);
    int32_t raised = 0;
    // QFGuard runs the first lambda and hands any exception to the second. The sheet starts with
    // smoothing off and must still have it off after each failed draw. Counting 2 confirms both
    // calls really raised.
    QFGuard([&] { failing->drawControl(sheet.gc, QFControlTypeCircularSlider, { 0, 0, 40, 40 }, 0, 0, true, 0, false); },
        [&](QFException*) { raised++; });
    EXPECT_FALSE(sheet->getAntialiasing());
    QFGuard([&] {
        failing->drawControlPart(sheet.gc, QFControlTypeCircularSlider, { 0, 0, 40, 40 }, 0.5f, 0, true, false, false);
    },
        [&](QFException*) { raised++; });
    EXPECT_FALSE(sheet->getAntialiasing());
    EXPECT_EQ(raised, 2);
    failing->release();
}

TEST_F(QFWindowsControlsTest, TheDialIndicatorPointsFromStraightUpToAbout135DegreesEitherSide)
{
    // The darkest pixel of the indicator alone, for values 0, 0.5 and 1 on a 40-pixel dial:
    // radius 40 / 2 - 5 = 15 around (20, 20).
    struct Case {
        float value;
        float x, y;
    };
    // Radius 15 around (20, 20). Value 0.5 points straight up to (20, 5). Values 0 and 1 sit 135°
    // to either side, at 15 × sin 45° ≈ 10.6 left or right and down.
    for (const Case& c : { Case { 0.5f, 20, 5 }, Case { 0, 20 - 10.6f, 20 + 10.6f }, Case { 1, 20 + 10.6f, 20 + 10.6f } }) {
        QFContextSheet sheet(40, 40);
        sheet->setColor(appearance->getControlColor());
        // The face fill underneath makes the indicator's darkest pixel stand out from the
        // background.
        sheet->fillRect(0, 0, 40, 40);
        appearance->drawControlPart(sheet.gc, QFControlTypeCircularSlider, { 0, 0, 40, 40 }, c.value, 0, true, false, false);
        int32_t darkestX = -1, darkestY = -1;
        uint32_t darkest = 0xFFFFFFFF;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x)
                if ((sheet.pixel(x, y) & 0xFF) < (darkest & 0xFF)) {
                    darkest = sheet.pixel(x, y);
                    darkestX = x;
                    darkestY = y;
                }
        EXPECT_EQ(darkest, kControlsText) << c.value;
        EXPECT_NEAR(float(darkestX) + 0.5f, c.x, 1.5f) << c.value;
        EXPECT_NEAR(float(darkestY) + 0.5f, c.y, 1.5f) << c.value;
    }
}

TEST_F(QFWindowsControlsTest, TheDialMatchesItsGoldenPicture)
{
    QFContextSheet sheet(96, 48);
    sheet->setColor(appearance->getControlColor());
    sheet->fillRect(0, 0, 96, 48);
    appearance->drawControl(sheet.gc, QFControlTypeCircularSlider, { 4, 4, 40, 40 }, 0, 0, true, 0, false);
    appearance->drawControlPart(sheet.gc, QFControlTypeCircularSlider, { 4, 4, 40, 40 }, 0.5f, 0, true, false, false);
    appearance->drawControl(sheet.gc, QFControlTypeCircularSlider, { 52, 4, 40, 40 }, 0, 0, false, 0, false);
    appearance->drawControlPart(sheet.gc, QFControlTypeCircularSlider, { 52, 4, 40, 40 }, 0.2f, 0, false, false, false);
    expectMatchesGolden(sheet.surface, "classic-dial", 2, 8);
}

TEST_F(QFWindowsControlsTest, EveryControlTypeAndStateMatchesTheGoldenSheet)
{
    // One row per state (normal, pressed, on, disabled, mixed, default), one column per type.
    constexpr int32_t kCell = 44;
    constexpr int32_t kStates = 6;
    // 24 columns of 44 pixels hold types 0..45 in two bands of six state rows. The extra 100 rows
    // hold the borders, menu, grips and focus ring.
    QFContextSheet sheet(24 * kCell, 2 * kStates * kCell + 100);
    appearance->fillBackground(sheet.gc, { 0, 0, 24 * kCell, 2 * kStates * kCell + 100 }, kQFNoClipRect);
    struct State {
        int32_t intValue;
        bool enabled;
        int32_t highlighted;
        bool emphasised;
    };
    // The sixth state is highlighted code 2 with emphasis on, the only state drawn emphasised.
    const State states[kStates] { { 0, true, 0, false }, { 0, true, 1, false }, { 1, true, 0, false },
        { 1, false, 0, false }, { -1, true, 0, false }, { 0, true, 2, true } };
    for (int32_t type = 0; type <= 45; ++type) {
        const float x = float((type % 24) * kCell) + 4;
        for (int32_t s = 0; s < kStates; ++s) {
            const float y = float((type / 24) * kStates * kCell + s * kCell) + 4;
            const bool tall = type == 36 || type == 39;
            const QFRect rect { x, y, tall ? 16.0f : 36.0f, tall ? 36.0f : (type == 15 ? 36.0f : 16.0f) };
            const State& st = states[s];
            appearance->drawControl(sheet.gc, type, rect, 5, st.intValue, st.enabled, st.highlighted, st.emphasised);
            appearance->drawControlPart(sheet.gc, type, rect, 0.6f, 0.3f, st.enabled, st.highlighted != 0, false);
            appearance->drawTitleForControlType(sheet.gc, type, rect, QFSTR("Ab"), nullptr, kQFDefaultTextAlignment,
                st.enabled, st.highlighted != 0, true);
        }
    }
    const float row = float(2 * kStates * kCell);
    // Below both bands: a titled border, a plain border, a menu with three kinds of item, a
    // horizontal and a vertical grip, and a focus ring, all on the same golden sheet.
    appearance->drawBorderWithTitle(sheet.gc, 3, { 10, row + 30, 120, 50 }, QFSTR("Group"));
    appearance->drawBorder(sheet.gc, 11, { 150, row + 30, 60, 50 });
    appearance->drawMenuBackground(sheet.gc, { 230, row + 4, 120, 70 });
    appearance->drawMenuItem(sheet.gc, { 231, row + 5, 118, 20 }, QFSTR("Open"), nullptr, kQFDefaultTextAlignment, false,
        true, true, true, true, 3);
    appearance->drawSubmenuItem(sheet.gc, { 231, row + 25, 118, 20 }, QFSTR("Recent"), nullptr, kQFDefaultTextAlignment,
        true, true, false, true, true);
    appearance->drawMenuItem(sheet.gc, { 231, row + 45, 118, 20 }, QFSTR("Close"), nullptr, kQFDefaultTextAlignment, false,
        false, false, false, false, 0);
    QFWindowsDrawGrip(sheet.gc, 380, row + 10, 200, 8);
    QFWindowsDrawGrip(sheet.gc, 600, row + 10, 8, 80);
    appearance->drawFocusRing(sheet.gc, { 640, row + 20, 60, 20 });
    expectMatchesGolden(sheet.surface, "classic-controls", 2, 60);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
