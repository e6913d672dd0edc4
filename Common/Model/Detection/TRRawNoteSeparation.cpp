/*
 * Creates, copies, orders and archives note separation candidates. encodeWithCoder writes the two
 * times, seven float features, kind and direction in a fixed order. initWithCoder reads them back
 * in that order, adjusting for what older class versions wrote. compareByStrength orders weaker
 * separations first.
 */
#include "Common/Model/Detection/TRRawNoteSeparation.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

constexpr int32_t kArchiveVersion = 5;
// Kinds were stored as indexes before version 4; index i is bit 1 << i.
constexpr int32_t kLastKindIndex = 6;

} // namespace

TRRawNoteSeparation* TRRawNoteSeparation::createWithTimeStrengthAndKind(double time, float strength, int32_t kind)
{
    auto* separation = QFAutorelease(QFNew<TRRawNoteSeparation>());
    separation->_time = time;
    // Onset time starts at the time given; every other feature keeps its default of 0.
    separation->_onsetTime = time;
    separation->_strength = strength;
    separation->_kind = kind;
    return separation;
}

int32_t TRRawNoteSeparation::compareByStrength(QFObject* a, QFObject* b, void*)
{
    const float first = static_cast<TRRawNoteSeparation*>(a)->_strength;
    const float second = static_cast<TRRawNoteSeparation*>(b)->_strength;
    if (first > second)
        return 1;
    if (first < second)
        return -1;
    return 0;
}

QFClassDescription* TRRawNoteSeparation::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRRawNoteSeparation", "QFObject", &QFMakeBare<TRRawNoteSeparation> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFObject* TRRawNoteSeparation::copy()
{
    // Each field is copied by hand, so a new field needs a line here as well as in encodeWithCoder
    // and initWithCoder.
    auto* copy = static_cast<TRRawNoteSeparation*>(QFObject::copy());
    copy->_time = _time;
    copy->_onsetTime = _onsetTime;
    copy->_strength = _strength;
    copy->_linkedStrength = _linkedStrength;
    copy->_level = _level;
    copy->_lowBandRise = _lowBandRise;
    copy->_highBandRise = _highBandRise;
    copy->_lowBandPeak = _lowBandPeak;
    copy->_highBandPeak = _highBandPeak;
    copy->_kind = _kind;
    copy->_direction = _direction;
    return copy;
}

void TRRawNoteSeparation::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRRawNoteSeparation"), kArchiveVersion);
    coder->encodeDouble(_time);
    coder->encodeDouble(_onsetTime);
    // The features go in this order, which initWithCoder's features array maps back by index.
    for (float value : { _strength, _linkedStrength, _level, _lowBandRise, _highBandRise, _lowBandPeak, _highBandPeak })
        coder->encodeFloat(value);
    coder->encodeInt(_kind);
    coder->encodeInt(_direction);
}

void TRRawNoteSeparation::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("TRRawNoteSeparation"));
    const double time = coder->decodeDouble();
    const double onsetTime = coder->decodeDouble();
    float features[7];
    for (float& feature : features)
        feature = coder->decodeFloat();
    int32_t kind = coder->decodeInt();
    // Version 2 wrote an extra float after the kind; reading and dropping it keeps the direction
    // read aligned.
    if (version == 2)
        coder->decodeFloat(); // a feature of that version only
    // Before version 4 the kind was an index, so index 3 becomes 8 (kPitchChange); values outside
    // 0 to 6 are kept as read.
    if (version <= 3 && kind >= 0 && kind <= kLastKindIndex)
        kind = 1 << kind;
    // Archives before version 5 carry no direction, which then decodes as 0.
    const int32_t direction = version >= 5 ? coder->decodeInt() : 0;
    // Everything is decoded into locals first, so a coder error or a non-finite time leaves the
    // object unchanged.
    if (coder->getError())
        return;
    if (!std::isfinite(time) || !std::isfinite(onsetTime)) {
        coder->recordFailure("A note separation at a time that is not a finite number.");
        return;
    }
    _time = time;
    _onsetTime = onsetTime;
    _strength = features[0];
    _linkedStrength = features[1];
    _level = features[2];
    _lowBandRise = features[3];
    _highBandRise = features[4];
    _lowBandPeak = features[5];
    _highBandPeak = features[6];
    _kind = kind;
    _direction = direction;
}
