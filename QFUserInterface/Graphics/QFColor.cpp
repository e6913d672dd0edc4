/*
 * Holds an RGBA colour as four floats and supplies the helpers every colour operation goes
 * through: clamping to 0..1, linear blending of one component, and an HSB-to-RGB conversion done
 * in fixed point. The factories build colours through newWithRedGreenBlue, which clamps red, green
 * and blue, while alpha is written directly. The blends and the two alternating scratch colours
 * use the same component formula. Equality and hashing both read red, green and blue only, so
 * equal colours hash alike. Archiving writes the version and then the four floats in the order the
 * decoder reads them back.
 */
#include "QFUserInterface/Graphics/QFColor.h"

#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>
#include <cstring>

namespace {

// The fixed-point unit of the colour conversions, and half of it as a fraction: adding it
// before truncating rounds to the nearest unit.
constexpr int32_t kUnit = 32760;
// For a brightness of 1 the scaled value is (1 + 1/65520) × 32760 = 32760.5, which truncates to
// 32760.
constexpr float kHalfUnit = 1.0f / 65520.0f;

// Archives of version 0 had no alpha.
constexpr int32_t kVersion = 1;

uintptr_t hashOfFloat(uintptr_t hash, float value)
{
    const float normal = value + 0.0f; // -0 equals 0, so it must hash as 0
    uint32_t bits;
    // Apart from the two zeros folded above, floats that compare equal share a bit pattern, so
    // equal components feed equal bits into the hash.
    std::memcpy(&bits, &normal, sizeof bits);
    return hash * 31 + bits;
}

} // namespace

float QFBlendColorComponent(float first, float second, float t)
{
    return first + (second - first) * t;
}

float QFClampColorComponent(float value)
{
    // The test is written negated because every comparison with NaN is false, so NaN joins the
    // negatives in the zero case.
    if (!(value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

void QFHSBToRGB(float hue, float saturation, float brightness, float* red, float* green, float* blue)
{
    hue = QFClampColorComponent(hue);
    saturation = QFClampColorComponent(saturation);
    brightness = QFClampColorComponent(brightness);
    if (saturation == 0.0f) {
        *red = *green = *blue = brightness;
        return;
    }
    // Worked example with hue 0.5, saturation 1 and brightness 1: d = 3, i = 3, v = s = 32760, f =
    // 0, p = 0, q = 32760, t = 0, and sector 3 gives red 0, green 1, blue 1.
    const float d = hue * 6.0f;
    const int32_t i = int32_t(d);
    const int32_t v = int16_t((brightness + kHalfUnit) * float(kUnit));
    const int32_t s = int16_t((saturation + kHalfUnit) * float(kUnit));
    const int32_t f = int32_t((d - float(i) + kHalfUnit) * float(kUnit));
    // Each product is at most 32760 × 32760, about 1.07e9, so the fixed-point arithmetic stays
    // within int32.
    const int32_t p = v * (kUnit - s) / kUnit;
    const int32_t q = v * (kUnit - s * f / kUnit) / kUnit;
    // v + p − q equals v(1 − s(1 − f)), the rising value of the sector, taken from the two terms
    // already truncated.
    const int32_t t = v + p - q;
    int32_t r, g, b;
    switch (i) {
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    default: r = v, g = t, b = p; break; // sector 0, and 6 for a hue of 1
    }
    *red = float(r) / float(kUnit);
    *green = float(g) / float(kUnit);
    *blue = float(b) / float(kUnit);
}

QFColor::QFColor() = default;

QFClassDescription* QFColor::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFColor, _red, 'f'),
        QF_ATTRIBUTE(QFColor, _green, 'f'),
        QF_ATTRIBUTE(QFColor, _blue, 'f'),
        QF_ATTRIBUTE(QFColor, _alpha, 'f'),
    };
    // The record names QFObject as the superclass and QFMakeBare<QFColor> as the maker; these
    // statics are built once per process.
    static constexpr QFClassRecord kRecord { "QFColor", "QFObject", &QFMakeBare<QFColor>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFColor* QFColor::createWithRedGreenBlue(float red, float green, float blue)
{
    return QFAutorelease(newWithRedGreenBlue(red, green, blue));
}

QFColor* QFColor::createWithRedGreenBlueAlpha(float red, float green, float blue, float alpha)
{
    QFColor* color = newWithRedGreenBlue(red, green, blue);
    // Alpha is written after construction and bypasses clamping, so values outside 0..1 are kept.
    color->_alpha = alpha;
    return QFAutorelease(color);
}

QFColor* QFColor::newWithRedGreenBlue(float red, float green, float blue)
{
    QFColor* color = QFNew<QFColor>();
    color->_red = QFClampColorComponent(red);
    color->_green = QFClampColorComponent(green);
    color->_blue = QFClampColorComponent(blue);
    return color;
}

QFColor* QFColor::createByBlending(QFColor* first, QFColor* second, float t)
{
    QFAssertOr(first && second, return nullptr);
    return createWithRedGreenBlueAlpha(QFBlendColorComponent(first->_red, second->_red, t),
        QFBlendColorComponent(first->_green, second->_green, t), QFBlendColorComponent(first->_blue, second->_blue, t),
        QFBlendColorComponent(first->_alpha, second->_alpha, t));
}

QFColor* QFColor::getScratchBlend(QFColor* first, QFColor* second, float t)
{
    static QFColor* scratch[2] = { newWithRedGreenBlue(0, 0, 0), newWithRedGreenBlue(0, 0, 0) };
    static int32_t next = 0;
    // A null operand returns here, before the slot flips, so it does not use up a scratch colour.
    QFAssertOr(first && second, return nullptr);
    QFColor* color = scratch[next];
    // next alternates 0, 1, 0, … over successful calls, handing out the two scratch colours in
    // turn.
    next = 1 - next;
    // The components are written directly rather than through the setters, so a t outside 0..1 can
    // leave red, green or blue outside 0..1.
    color->_red = QFBlendColorComponent(first->_red, second->_red, t);
    color->_green = QFBlendColorComponent(first->_green, second->_green, t);
    color->_blue = QFBlendColorComponent(first->_blue, second->_blue, t);
    color->_alpha = QFBlendColorComponent(first->_alpha, second->_alpha, t);
    return color;
}

QFColor* QFColor::getBlack()
{
    // Built on the first call and never released.
    static QFColor* black = newWithRedGreenBlue(0, 0, 0);
    return black;
}

bool QFColor::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    // isKindOfClassOfObject(this) admits any object of this colour's class or of a class derived
    // from it.
    if (!other || !other->isKindOfClassOfObject(this))
        return false;
    auto* color = static_cast<QFColor*>(other);
    // Alpha is left out both here and in getHash, which keeps the two consistent.
    return _red == color->_red && _green == color->_green && _blue == color->_blue;
}

uintptr_t QFColor::getHash()
{
    return hashOfFloat(hashOfFloat(hashOfFloat(17, _red), _green), _blue);
}

void QFColor::encodeWithCoder(QFCoder* coder)
{
    // The superclass's data goes first, and initWithCoder reads in the same order, so the two
    // sequences must change together.
    QFObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("QFColor"), kVersion);
    coder->encodeFloat(_red);
    coder->encodeFloat(_green);
    coder->encodeFloat(_blue);
    coder->encodeFloat(_alpha);
}

void QFColor::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("QFColor"));
    _red = coder->decodeFloat();
    _green = coder->decodeFloat();
    _blue = coder->decodeFloat();
    // Only version 1 and later archives carry a fourth float to read.
    _alpha = version > 0 ? coder->decodeFloat() : 1.0f;
}

void QFColor::setRedComponent(float value)
{
    _red = QFClampColorComponent(value);
}

void QFColor::setGreenComponent(float value)
{
    _green = QFClampColorComponent(value);
}

void QFColor::setBlueComponent(float value)
{
    _blue = QFClampColorComponent(value);
}

void QFColor::setInCurrentContext()
{
    // createWithRedGreenBlue drops this colour's alpha, so the context receives an opaque
    // autoreleased copy rather than this object.
    if (QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext())
        gc->setColor(createWithRedGreenBlue(_red, _green, _blue));
}

bool QFColor::isSolid()
{
    return true;
}

void QFColor::drawSwatch(float x, float y, float width, float height)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    QFAssertOr(gc, return);
    // The colour itself, alpha included, becomes the context's colour before the fill.
    gc->setColor(this);
    gc->fillRect(x, y, width, height);
}

QFColor* QFColor::createWithHalfAlpha()
{
    // Red, green and blue pass through the clamping factory again, and alpha becomes 0.5 whatever
    // it was.
    return createWithRedGreenBlueAlpha(_red, _green, _blue, 0.5f);
}
