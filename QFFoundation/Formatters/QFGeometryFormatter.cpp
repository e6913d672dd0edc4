/*
 * Shows a point, size or rectangle as a comma-separated list of the components whose flags are
 * set. From text in "a, b, c, d" form or from a QFValue, it remembers that value.
 * getObjectForString later writes typed numbers over the shown components of the remembered value,
 * so components that are not shown keep their old values. The order of calls matters: text is read
 * back only after getStringForObject has remembered a value.
 */
#include "QFFoundation/Formatters/QFGeometryFormatter.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Formatters/QFNumberText.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFValue.h"

#include <array>

namespace {

// Appends the components whose flags are set, as integers truncated toward zero.
class ComponentText {
public:
    explicit ComponentText(QFString* text) : _text(text) { }

    // Hidden components are skipped entirely, so a comma separates only the shown ones.
    void add(bool shown, float component)
    {
        if (!shown)
            return;
        // Only the first shown component goes without the ", " before it.
        _text->appendFormat(_count++ == 0 ? "%i" : ", %i", QFTruncatedInt(component));
    }

private:
    QFString* _text;
    int32_t _count = 0;
};

float pieceValue(QFList* pieces, int32_t index)
{
    // Assumes the piece is a QFString, which getComponentsSeparatedByString yields.
    return static_cast<QFString*>(pieces->getObjectAtIndex(index))->getFloatValue();
}

} // namespace

QFClassDescription* QFGeometryFormatter::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFGeometryFormatter, _showsX, 'b'),
        QF_ATTRIBUTE(QFGeometryFormatter, _showsY, 'b'),
        QF_ATTRIBUTE(QFGeometryFormatter, _showsWidth, 'b'),
        QF_ATTRIBUTE(QFGeometryFormatter, _showsHeight, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFGeometryFormatter", "QFFormatter", &QFMakeBare<QFGeometryFormatter>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFFormatter>(kRecord, this);
}

void QFGeometryFormatter::initObject()
{
    QFFormatter::initObject();
    // Nothing is shown until a flag is set.
    _showsX = _showsY = _showsWidth = _showsHeight = false;
}

void QFGeometryFormatter::releaseObjects()
{
    QFRelease(_value);
    QFFormatter::releaseObjects();
}

QFString* QFGeometryFormatter::getStringForObject(QFObject* object)
{
    QFString* text = QFAutorelease(QFNew<QFString>());
    ComponentText components(text);
    // The text is split on commas: four pieces mean a rectangle; two pieces mean a size when
    // neither X nor Y is shown, and a point otherwise.
    if (object && object->isKindOfClassWithName(QFSTR("QFString"))) {
        QFRelease(_value);
        auto* string = static_cast<QFString*>(object);
        QFList* pieces = string->getComponentsSeparatedByString(QFSTR(","));
        if (pieces->getCount() == 4) {
            // For "10, 20, 30, 40" with X and width shown, the text is "10, 30" and the whole
            // rectangle is remembered.
            components.add(_showsX, pieceValue(pieces, 0));
            components.add(_showsY, pieceValue(pieces, 1));
            components.add(_showsWidth, pieceValue(pieces, 2));
            components.add(_showsHeight, pieceValue(pieces, 3));
            QFRect rect = QFRectFromString(string);
            _value = QFRetain(QFValue::createWithRect(rect.x, rect.y, rect.width, rect.height));
        } else if (pieces->getCount() == 2 && !_showsX && !_showsY) {
            components.add(_showsWidth, pieceValue(pieces, 0));
            components.add(_showsHeight, pieceValue(pieces, 1));
            QFSize size = QFSizeFromString(string);
            _value = QFRetain(QFValue::createWithSize(size.width, size.height));
        } else if (pieces->getCount() == 2) {
            components.add(_showsX, pieceValue(pieces, 0));
            components.add(_showsY, pieceValue(pieces, 1));
            QFPoint point = QFPointFromString(string);
            _value = QFRetain(QFValue::createWithPoint(point.x, point.y));
        }
    } else if (object && object->isKindOfClassWithName(QFSTR("QFValue")) && !object->isKindOfClassWithName(QFSTR("QFNumber"))) {
        auto* value = static_cast<QFValue*>(object);
        // Any type of QFValue is remembered, but only P, S and R add components; the others give
        // an empty text.
        QFAssign(_value, value);
        switch (value->getType()) {
        case 'P': {
            QFPoint point = value->getPointValue();
            components.add(_showsX, point.x);
            components.add(_showsY, point.y);
            break;
        }
        case 'S': {
            QFSize size = value->getSizeValue();
            components.add(_showsWidth, size.width);
            components.add(_showsHeight, size.height);
            break;
        }
        case 'R': {
            QFRect rect = value->getRectValue();
            components.add(_showsX, rect.x);
            components.add(_showsY, rect.y);
            components.add(_showsWidth, rect.width);
            components.add(_showsHeight, rect.height);
            break;
        }
        default:
            break;
        }
    } else {
        // A null object logs with an empty description.
        QFString* description = object ? object->getDescription() : nullptr;
        QFLog("QFGeometryFormatter cannot format %s", description ? description->getCString() : "");
        QFRelease(_value);
    }
    // The text is frozen before it is handed out.
    text->makeImmutable();
    return text;
}

QFObject* QFGeometryFormatter::getObjectForString(QFString* string)
{
    if (!_value)
        return nullptr;
    // Only a remembered point, size or rectangle can be edited; anything else answers null.
    const char type = _value->getType();
    if (type != 'P' && type != 'S' && type != 'R')
        return nullptr;
    // x, y, width, height of the remembered value; a size has no origin, a point no extent.
    std::array<float, 4> components {};
    // A point has no width or height and a size no origin, so those slots take no typed piece even
    // when their flags are set.
    std::array<bool, 4> present { type != 'S', type != 'S', type != 'P', type != 'P' };
    if (type == 'P') {
        QFPoint point = _value->getPointValue();
        components = { point.x, point.y, 0, 0 };
    } else if (type == 'S') {
        QFSize size = _value->getSizeValue();
        components = { 0, 0, size.width, size.height };
    } else {
        QFRect rect = _value->getRectValue();
        components = { rect.x, rect.y, rect.width, rect.height };
    }
    const std::array<bool, 4> shown { _showsX, _showsY, _showsWidth, _showsHeight };
    QFList* pieces = string ? string->getComponentsSeparatedByString(QFSTR(",")) : nullptr;
    int32_t next = 0;
    // Pieces fill the present, shown slots in order. With the rectangle (10,20,30,40), X and
    // height shown, and the text "15, 45", the result is (15,20,30,45); a missing piece leaves its
    // slot at the remembered value.
    for (size_t i = 0; i < components.size(); i++) {
        if (present[i] && shown[i] && pieces && next < pieces->getCount())
            components[i] = pieceValue(pieces, next++);
    }
    if (type == 'P')
        return QFValue::createWithPoint(components[0], components[1]);
    if (type == 'S')
        return QFValue::createWithSize(components[2], components[3]);
    return QFValue::createWithRect(components[0], components[1], components[2], components[3]);
}

void QFGeometryFormatter::setShowsX(bool flag)
{
    _showsX = flag;
}

bool QFGeometryFormatter::getShowsX()
{
    return _showsX;
}

void QFGeometryFormatter::setShowsY(bool flag)
{
    _showsY = flag;
}

bool QFGeometryFormatter::getShowsY()
{
    return _showsY;
}

void QFGeometryFormatter::setShowsWidth(bool flag)
{
    _showsWidth = flag;
}

bool QFGeometryFormatter::getShowsWidth()
{
    return _showsWidth;
}

void QFGeometryFormatter::setShowsHeight(bool flag)
{
    _showsHeight = flag;
}

bool QFGeometryFormatter::getShowsHeight()
{
    return _showsHeight;
}
