/*
 * Tests for colours and gradients: factories and setters clamp red, green and blue to 0..1 while
 * alpha passes through, and scratch blends reuse two shared objects. Setting a colour in the
 * current context stores an opaque copy, and equality and hashing ignore alpha. Archives
 * round-trip, with version-0 archives read as opaque, and the HSB conversion is checked against
 * Python's colorsys and a float32 replica of its fixed-point steps. Every colour check goes
 * through expectComponents, which tags failures with a case name. Tests that draw create a
 * QFContextSheet; before one exists the current context is null.
 */
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFColorGradient.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFRadialColorGradient.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Field order is red, green, blue, alpha, so a brace initialiser such as { 1, 0, 0.5f, 1 } reads
// in that order.
struct Components {
    float red, green, blue, alpha;
};

Components componentsOf(QFColor* color)
{
    return { color->getRedComponent(), color->getGreenComponent(), color->getBlueComponent(), color->getAlphaComponent() };
}

// ASSERT_NE returns only from this helper, so a null colour ends the checks for that case while a
// caller's loop goes on. EXPECT_FLOAT_EQ allows a few ULPs, so stored values like 0.1f compare
// equal to their literals.
void expectComponents(QFColor* color, Components expected, const char* name)
{
    ASSERT_NE(color, nullptr) << name;
    const Components actual = componentsOf(color);
    EXPECT_FLOAT_EQ(actual.red, expected.red) << name;
    EXPECT_FLOAT_EQ(actual.green, expected.green) << name;
    EXPECT_FLOAT_EQ(actual.blue, expected.blue) << name;
    EXPECT_FLOAT_EQ(actual.alpha, expected.alpha) << name;
}

TEST(QFColor, FactoriesClampRedGreenAndBlueAndKeepAlpha)
{
    QFColor* black = QFColor::createWithRedGreenBlue(0, 0, 0);
    // White has alpha 0, so blends show alpha moving from 1 to 0. At factor 2, red is 0 + 2·(1 −
    // 0) = 2, clamped to 1, while alpha is 1 + 2·(0 − 1) = −1 and kept as is.
    QFColor* white = QFColor::createWithRedGreenBlueAlpha(1, 1, 1, 0);
    struct Case {
        const char* name;
        QFColor* color;
        Components expected;
    } cases[] = {
        { "out of range", QFColor::createWithRedGreenBlue(1.5f, -0.2f, 0.5f), { 1, 0, 0.5f, 1 } },
        { "no number gives 0", QFColor::createWithRedGreenBlue(NAN, 0.25f, INFINITY), { 0, 0.25f, 1, 1 } },
        { "alpha unchanged", QFColor::createWithRedGreenBlueAlpha(2, 0.5f, -1, 1.7f), { 1, 0.5f, 0, 1.7f } },
        { "a blend halfway to a transparent white", QFColor::createByBlending(black, white, 0.5f), { 0.5f, 0.5f, 0.5f, 0.5f } },
        { "a blend at 0 is the first", QFColor::createByBlending(black, white, 0), { 0, 0, 0, 1 } },
        { "a blend at 1 is the second", QFColor::createByBlending(black, white, 1), { 1, 1, 1, 0 } },
        { "a blend beyond clamps the colour, not alpha", QFColor::createByBlending(black, white, 2), { 1, 1, 1, -1 } },
        { "a half-alpha copy", QFColor::createWithRedGreenBlue(0.1f, 0.2f, 0.3f)->createWithHalfAlpha(), { 0.1f, 0.2f, 0.3f, 0.5f } },
        { "a new colour is opaque black", QFAutorelease(QFNew<QFColor>()), { 0, 0, 0, 1 } },
    };
    for (const Case& c : cases)
        expectComponents(c.color, c.expected, c.name);

    // Unlike the create factories, whose results are never released here, the new factory's result
    // is owned by the test and released at the end.
    QFColor* owned = QFColor::newWithRedGreenBlue(0.2f, 2, 0);
    expectComponents(owned, { 0.2f, 1, 0, 1 }, "owned");
    // The setters clamp as the factories do: −3 becomes 0 and 9 becomes 1.
    owned->setRedComponent(-3);
    owned->setGreenComponent(0.75f);
    owned->setBlueComponent(9);
    expectComponents(owned, { 0, 0.75f, 1, 1 }, "set components clamp");
    // A count of 1 shows that neither the setters nor the helper kept a reference.
    EXPECT_EQ(owned->getRetainCount(), 1);
    owned->release();
}

TEST(QFColor, ScratchBlendsAlternateBetweenTwoColoursWithoutClamping)
{
    QFColor* from = QFColor::createWithRedGreenBlueAlpha(0, 0, 0, 1);
    QFColor* to = QFColor::createWithRedGreenBlueAlpha(1, 0.5f, 0, 0);
    QFColor* first = QFColor::getScratchBlend(from, to, 0.25f);
    expectComponents(first, { 0.25f, 0.125f, 0, 0.75f }, "first");
    // Factor 3 is not clamped: red 0 + 3·1 = 3, green 3·0.5 = 1.5, alpha 1 + 3·(0 − 1) = −2.
    QFColor* second = QFColor::getScratchBlend(from, to, 3);
    EXPECT_NE(second, first);
    expectComponents(second, { 3, 1.5f, 0, -2 }, "second, unclamped");
    expectComponents(first, { 0.25f, 0.125f, 0, 0.75f }, "the first is still valid");
    // The third call hands back the first object again, so a scratch result can only be relied on
    // until the next-but-one call.
    EXPECT_EQ(QFColor::getScratchBlend(from, to, 1), first) << "the next-but-one call reuses it";
    // The same shared black comes back on every call.
    EXPECT_EQ(QFColor::getBlack(), QFColor::getBlack());
    expectComponents(QFColor::getBlack(), { 0, 0, 0, 1 }, "black");
}

TEST(QFColor, AColourSetInTheCurrentContextIsAnOpaqueCopy)
{
    QFColor* clear = QFColor::createWithRedGreenBlueAlpha(1, 0, 0, 0);
    ASSERT_EQ(QFGraphicsContext::getCurrentContext(), nullptr);
    clear->setInCurrentContext(); // nowhere to set it: nothing happens

    // Constructing the sheet makes its 2×1 context current for the rest of the test.
    QFContextSheet sheet(2, 1);
    clear->setInCurrentContext();
    // The context holds a separate object with alpha forced to 1, while the original keeps alpha
    // 0. The 1×1 fill then gives 0xFFFF0000, with alpha in the top byte and red below it.
    QFColor* set = sheet->getColor();
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set, clear);
    expectComponents(set, { 1, 0, 0, 1 }, "the context's copy");
    expectComponents(clear, { 1, 0, 0, 0 }, "the colour itself");
    sheet->fillRect(0, 0, 1, 1);
    EXPECT_EQ(sheet.pixel(0, 0), 0xFFFF0000u);

    // A swatch of a plain colour is the colour itself, alpha and all, filling the rectangle.
    QFColor* translucent = QFColor::createWithRedGreenBlueAlpha(0, 0, 1, 0.5f);
    // A swatch sets the colour itself, the same pointer, instead of an opaque copy. Half alpha,
    // 0.5 × 255 = 127.5, shows up as 127 in the top byte.
    translucent->drawSwatch(1, 0, 1, 1);
    EXPECT_EQ(sheet->getColor(), translucent);
    EXPECT_EQ(sheet.pixel(1, 0) >> 24, 127u) << std::hex << sheet.pixel(1, 0);
}

TEST(QFColor, ColoursAreEqualByRedGreenAndBlue)
{
    QFColor* opaque = QFColor::createWithRedGreenBlue(0.5f, 0.25f, 1);
    QFColor* clear = QFColor::createWithRedGreenBlueAlpha(0.5f, 0.25f, 1, 0);
    // Alpha 0 against alpha 1 still compares equal, and the hashes must match for that to hold in
    // hashed containers.
    EXPECT_TRUE(opaque->isEqual(clear));
    EXPECT_EQ(opaque->getHash(), clear->getHash());
    // A blue of 0.99 against 1 is enough to differ.
    EXPECT_FALSE(opaque->isEqual(QFColor::createWithRedGreenBlue(0.5f, 0.25f, 0.99f)));
    EXPECT_FALSE(opaque->isEqual(nullptr));
    // A non-colour object never equals a colour, even one holding 0.5.
    EXPECT_FALSE(opaque->isEqual(QFNumber::createWithFloat(0.5f)));

    // A gradient is a colour, so a colour compares its components; a gradient wants a gradient.
    QFColorGradient* gradient = QFAutorelease(QFNew<QFColorGradient>());
    EXPECT_TRUE(QFColor::getBlack()->isEqual(gradient));
    EXPECT_FALSE(gradient->isEqual(QFColor::getBlack()));
}

// Writes what the colour archives of version 0 held: no alpha.
class QFColorVersion0Writer : public QFColor {
public:
    // Returning QFColor's description makes the archive name the class QFColor, so the reader
    // builds a plain QFColor, as the member-of check below confirms.
    QFClassDescription* getClassDescriptionForCoding() override { return QFColor::getClassDescription(); }
    void encodeWithCoder(QFCoder* coder) override
    {
        // The writer marks QFColor as version 0 in this coder and writes only the three colour
        // floats.
        coder->setVersionForClassname(QFSTR("QFColor"), 0);
        coder->encodeFloat(_red);
        coder->encodeFloat(_green);
        coder->encodeFloat(_blue);
    }
};

// The helper encodes the object as root, decodes the data with the same coder and casts the result
// to a colour. When encoding or decoding fails it records the failure and returns null, which
// callers then catch with ASSERT_NE or expectComponents.
QFColor* roundTrip(QFCoder* archiver, QFObject* object)
{
    QFData* data = archiver->getDataForRootObject(object);
    EXPECT_NE(data, nullptr);
    QFObject* read = data ? archiver->getRootObjectForData(data) : nullptr;
    EXPECT_TRUE(read && read->isKindOfClassWithName(QFSTR("QFColor")));
    return static_cast<QFColor*>(read);
}

TEST(QFColor, ArchivesKeepAlphaAndOlderOnesDecodeOpaque)
{
    QFColor* color = QFColor::createWithRedGreenBlueAlpha(0.25f, 0.5f, 0.75f, 0.125f);
    expectComponents(roundTrip(QFAutorelease(QFNew<QFArchiver>()), color), { 0.25f, 0.5f, 0.75f, 0.125f }, "version 1");
    expectComponents(roundTrip(QFAutorelease(QFNew<QFKeyValueArchiver>()), color), { 0.25f, 0.5f, 0.75f, 0.125f }, "keyed");

    QFColorVersion0Writer* old = QFAutorelease(QFNew<QFColorVersion0Writer>());
    old->setRedComponent(0.25f);
    old->setBlueComponent(1);
    // Red 0.25, green left at a new colour's 0, and blue 1 are written; alpha, absent from version
    // 0, decodes as 1.
    QFColor* read = roundTrip(QFAutorelease(QFNew<QFArchiver>()), old);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isMemberOfClassWithName(QFSTR("QFColor")));
    expectComponents(read, { 0.25f, 0, 1, 1 }, "version 0");
    // A fresh archiver after the version-0 one still writes and reads alpha.
    expectComponents(roundTrip(QFAutorelease(QFNew<QFArchiver>()), color), { 0.25f, 0.5f, 0.75f, 0.125f }, "version 1 again");
}

TEST(QFColorGradient, GradientsArchiveTheirColoursPositionsAndAngle)
{
    QFRadialColorGradient* gradient = QFAutorelease(QFNew<QFRadialColorGradient>());
    gradient->addColorsAndPositions(QFColor::createWithRedGreenBlue(1, 0, 0), 0.0, QFColor::createWithRedGreenBlue(0, 0, 1), 1.0);
    // Starting from a new gradient, this gives the 0.5 angle read back below.
    gradient->addToAngle(0.5f);
    QFColor* read = roundTrip(QFAutorelease(QFNew<QFKeyValueArchiver>()), gradient);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isMemberOfClassWithName(QFSTR("QFRadialColorGradient")));
    // Equality also compares class, so decoding must rebuild the radial subclass and not a plain
    // gradient.
    EXPECT_TRUE(gradient->isEqual(read));
    auto* decoded = static_cast<QFColorGradient*>(read);
    EXPECT_EQ(decoded->getColorCount(), 2);
    EXPECT_FLOAT_EQ(decoded->getAngle(), 0.5f);
}

TEST(QFColorGradient, GradientsCompareColoursPositionsAngleAndClass)
{
    // Each call builds a new linear gradient, red at 0 and a blue of lastBlue at 1, turned by
    // angle, so two calls with equal arguments give equal but distinct objects.
    auto make = [](float angle, float lastBlue) {
        QFColorGradient* gradient = QFAutorelease(QFNew<QFColorGradient>());
        gradient->addColorsAndPositions(QFColor::createWithRedGreenBlue(1, 0, 0), 0.0, QFColor::createWithRedGreenBlue(0, 0, lastBlue), 1.0);
        gradient->addToAngle(angle);
        return gradient;
    };
    EXPECT_TRUE(make(1, 1)->isEqual(make(1, 1)));
    EXPECT_EQ(make(1, 1)->getHash(), make(1, 1)->getHash());
    EXPECT_FALSE(make(1, 1)->isEqual(make(2, 1)));
    EXPECT_FALSE(make(1, 1)->isEqual(make(1, 0.5f)));
    QFRadialColorGradient* radial = QFAutorelease(QFNew<QFRadialColorGradient>());
    radial->addColorsFromGradient(make(1, 1));
    EXPECT_EQ(radial->getColorCount(), 2);
    // The colours are the same, but the radial class differs from the linear one.
    EXPECT_FALSE(radial->isEqual(make(1, 1))) << "another class";

    // Half alpha: a linear gradient, even from a radial one, of half-alpha copies.
    QFColor* half = radial->createWithHalfAlpha();
    ASSERT_TRUE(half->isMemberOfClassWithName(QFSTR("QFColorGradient")));
    auto* halfGradient = static_cast<QFColorGradient*>(half);
    EXPECT_FLOAT_EQ(halfGradient->getAngle(), 1);
    ASSERT_EQ(halfGradient->getColorCount(), 2);
    // The blue end keeps its components and has its alpha halved from 1 to 0.5.
    expectComponents(halfGradient->getColorAtIndex(1), { 0, 0, 1, 0.5f }, "half-alpha colour");
    EXPECT_TRUE(make(1, 1)->isEqual(radial->createWithHalfAlpha())) << "colours equal whatever their alpha";
    EXPECT_FALSE(radial->isSolid());
    EXPECT_TRUE(QFColor::getBlack()->isSolid());

    // A null colour ends the pairs early.
    QFColorGradient* cut = QFAutorelease(QFNew<QFColorGradient>());
    // Only black at 0.0 is added and the black at 1.0 after the null is dropped. The cast gives
    // the null the colour-pointer type the pairs expect.
    cut->addColorsAndPositions(QFColor::getBlack(), 0.0, static_cast<QFColor*>(nullptr), 0.5, QFColor::getBlack(), 1.0);
    EXPECT_EQ(cut->getColorCount(), 1);
}

TEST(QFHSBToRGB, TheCornersAreExactAndInputsAreClamped)
{
    struct Case {
        float hue, saturation, brightness;
        // The expected alpha is unused. Hue 1 wraps to red like hue 0, saturation 0 gives grey at
        // the brightness, −2, 7 and 3 clamp to 0, 1 and 1 (red), and NaN inputs give 0.
        Components expected;
    } cases[] = {
        { 0, 1, 1, { 1, 0, 0, 0 } },
        { 1.0f / 3.0f, 1, 1, { 0, 1, 0, 0 } },
        { 2.0f / 3.0f, 1, 1, { 0, 0, 1, 0 } },
        { 1, 1, 1, { 1, 0, 0, 0 } },
        { 0.4f, 0, 0.3f, { 0.3f, 0.3f, 0.3f, 0 } },
        { -2, 7, 3, { 1, 0, 0, 0 } },
        { NAN, 1, NAN, { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        // The outputs start at −1, so an output the function leaves unwritten fails the check.
        float r = -1, g = -1, b = -1;
        QFHSBToRGB(c.hue, c.saturation, c.brightness, &r, &g, &b);
        EXPECT_FLOAT_EQ(r, c.expected.red) << c.hue << " " << c.saturation << " " << c.brightness;
        EXPECT_FLOAT_EQ(g, c.expected.green) << c.hue << " " << c.saturation << " " << c.brightness;
        EXPECT_FLOAT_EQ(b, c.expected.blue) << c.hue << " " << c.saturation << " " << c.brightness;
    }
}

// Python's colorsys is the independent reference. The fixed point rounds V and S to whole units
// and truncates each product, so a result may lie more than two units off (2.34 on a grid of 61
// steps, 1.66 on this one). The same steps in float32 numpy pin the computation exactly.
TEST(QFHSBToRGB, AgreesWithColorsysWithinTheFixedPointsRoundingAndWithItsStepsExactly)
{
    // The grid has 33 values per axis, so 33³ = 35937 lines go to the script.
    constexpr int32_t kSteps = 32;
    std::ostringstream lines;
    // Nine significant digits are enough to round-trip a float32, which the script's exact
    // comparison needs.
    lines.precision(9);
    for (int32_t h = 0; h <= kSteps; h++)
        for (int32_t s = 0; s <= kSteps; s++)
            for (int32_t v = 0; v <= kSteps; v++) {
                const float hue = float(h) / kSteps, saturation = float(s) / kSteps, brightness = float(v) / kSteps;
                float r, g, b;
                QFHSBToRGB(hue, saturation, brightness, &r, &g, &b);
                lines << hue << ' ' << saturation << ' ' << brightness << ' ' << r << ' ' << g << ' ' << b << '\n';
            }
    // For each line the script takes the largest distance from colorsys in units of 1/32760, and
    // counts the lines where the float32 replica of the fixed-point steps differs. It prints both
    // numbers.
    const QFPythonResult result = runPython(R"(
import colorsys, sys
import numpy as np
f32 = np.float32
UNIT = 32760
HALF = f32(1) / f32(65520)

def fixed_point(h, s, b):
    if s == 0:
        return (b, b, b)
    d = f32(h * f32(6))
    i = int(d)
    v = int(f32(f32(b + HALF) * f32(UNIT)))
    s_ = int(f32(f32(s + HALF) * f32(UNIT)))
    f = int(f32(f32(f32(d - f32(i)) + HALF) * f32(UNIT)))
    p = v * (UNIT - s_) // UNIT
    q = v * (UNIT - s_ * f // UNIT) // UNIT
    t = v + p - q
    r, g, b_ = {1: (q, v, p), 2: (p, v, t), 3: (p, q, v), 4: (t, p, v), 5: (v, p, q)}.get(i, (v, t, p))
    return tuple(f32(f32(x) / f32(UNIT)) for x in (r, g, b_))

worst = 0.0
inexact = 0
for line in sys.stdin:
    h, s, b, r, g, b_ = (f32(x) for x in line.split())
    reference = colorsys.hsv_to_rgb(float(h), float(s), float(b))
    worst = max(worst, max(abs(float(x) - y) for x, y in zip((r, g, b_), reference)) * UNIT)
    if tuple(fixed_point(h, s, b)) != (r, g, b_):
        inexact += 1
print(f"{worst:.4f} {inexact}")
)",
        lines.str());
    // A nonzero status means Python or numpy failed, and the output shows why.
    ASSERT_EQ(result.status, 0) << result.output;
    double worst = -1;
    int32_t inexact = -1;
    ASSERT_EQ(std::sscanf(result.output.c_str(), "%lf %d", &worst, &inexact), 2) << result.output;
    EXPECT_LT(worst, 2.5) << "units of 1/32760 from colorsys";
    EXPECT_GT(worst, 0.5) << "fixed point, not floating point";
    EXPECT_EQ(inexact, 0) << "results that differ from the fixed-point steps";
}

} // namespace

} // namespace FENNIC_TEST_UNIT
