/*
 * Keeps a 2-D affine transform as six floats, sets each new object to the identity in initObject,
 * and keeps isEqual and getHash in step, so that transforms that compare equal also hash alike and
 * can serve as keys in hashed containers.
 */
#include "QFFoundation/Values/QFAffineTransform.h"

#include "QFFoundation/Objects/QFClassDescription.h"

#include <cstdint>
#include <cstring>

QFClassDescription* QFAffineTransform::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAffineTransform", "QFObject", &QFMakeBare<QFAffineTransform> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFAffineTransform::initObject()
{
    QFObject::initObject();
    // The base initialisation runs first; then m11 = m22 = 1 and everything else 0, so a point (x,
    // y) maps to itself.
    setMatrix(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

bool QFAffineTransform::isEqual(QFObject* other)
{
    // Containers find an element by isEqual, so a matrix holding a NaN still finds itself.
    if (other == this)
        return true;
    // Only an object that passes the class check is compared field by field, which is what makes
    // the static_cast below sound.
    if (!other || !isMemberOfClassOfObject(other))
        return false;
    auto* t = static_cast<QFAffineTransform*>(other);
    // Plain float comparison: a NaN field makes two distinct transforms unequal, and -0 equals 0.
    return _m11 == t->_m11 && _m12 == t->_m12 && _m21 == t->_m21 && _m22 == t->_m22 && _dx == t->_dx && _dy == t->_dy;
}

uintptr_t QFAffineTransform::getHash()
{
    // Each field's bit pattern is mixed in as hash * 31 + bits; unsigned arithmetic wraps, so
    // overflow is harmless.
    uintptr_t hash = 17;
    for (float number : { _m11, _m12, _m21, _m22, _dx, _dy }) {
        float normal = number + 0.0f; // -0 compares equal to 0, so it must hash as 0
        uint32_t bits;
        std::memcpy(&bits, &normal, sizeof bits);
        hash = hash * 31 + bits;
    }
    return hash;
}

void QFAffineTransform::setMatrix(float m11, float m12, float m21, float m22, float dx, float dy)
{
    _m11 = m11;
    _m12 = m12;
    _m21 = m21;
    _m22 = m22;
    _dx = dx;
    _dy = dy;
}

void QFAffineTransform::getMatrix(float& m11, float& m12, float& m21, float& m22, float& dx, float& dy)
{
    m11 = _m11;
    m12 = _m12;
    m21 = _m21;
    m22 = _m22;
    dx = _dx;
    dy = _dy;
}

void QFAffineTransform::setTransform(QFAffineTransform* transform)
{
    if (!transform)
        return;
    setMatrix(transform->_m11, transform->_m12, transform->_m21, transform->_m22, transform->_dx, transform->_dy);
}

void QFAffineTransform::translate(float x, float y)
{
    // Only the offset moves: a transform that scales by 2 and is translated by (3, 4) still scales
    // first and then adds 3 and 4.
    _dx += x;
    _dy += y;
}
