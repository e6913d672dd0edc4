// The classic look: identity, fonts, colours from the system scheme, rectangle rules, bevels,
// titled borders, menu pieces and the divider grip. Controls are in QFWindowsAppearance_Controls.

#include "QFUserInterface/Appearance/QFWindowsAppearance.h"

#include "QFUserInterface/Appearance/QFPixelLine.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "Platform/Scheme/QFPlatformSystemScheme.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"

#include <algorithm>
#include <cmath>

namespace {

/** A colour of the cache and the scheme value it was made from. */
struct QFCachedSystemColor {
    // Kept with the colour so _systemColor can tell when the scheme has changed since it was made.
    QFColor* color = nullptr;
    uint32_t value = 0;
};

// One entry per system colour index, filled lazily by _systemColor.
QFCachedSystemColor gSystemColors[QFPlatformSystemColorCount];
QFFont* gInterfaceFont = nullptr;
// Set while the termination handler is registered, so only one is added at a time.
bool gCleanUpRegistered = false;

// Run at task termination; clearing the flag lets a later constructor register the handler again.
void releaseInterfaceFont(void*)
{
    QFRelease(gInterfaceFont);
    gCleanUpRegistered = false;
}

// Takes the 8 bits at the shift as a fraction: for 0xFF8000, shift 16 gives 1.0 and shift 8 gives
// 128 / 255, about 0.5.
float componentOf(uint32_t rgb, int32_t shift)
{
    return float((rgb >> shift) & 0xFF) / 255.0f;
}

QFColor* createColorOfValue(uint32_t rgb)
{
    return QFColor::createWithRedGreenBlue(componentOf(rgb, 16), componentOf(rgb, 8), componentOf(rgb, 0));
}

/** The interface font, made on the first request that can make it. */
QFFont* interfaceFont()
{
    // While the font cannot be made, the global stays null and each call tries again; the callers
    // then fall back to the base fonts.
    if (!gInterfaceFont)
        gInterfaceFont = QFRetain(QFFont::getFontWithNameFlagsSize(QFSTR("MS Shell Dlg"), 0, 11));
    return gInterfaceFont;
}

} // namespace

QFWindowsAppearance::QFWindowsAppearance()
{
    // Registers the release of the shared font with the current task on the first construction
    // only.
    if (!gCleanUpRegistered) {
        gCleanUpRegistered = true;
        QFTask::getCurrentTask()->addTerminationHandler(&releaseInterfaceFont, nullptr);
    }
}

QFWindowsAppearance::~QFWindowsAppearance() = default;

QFClassDescription* QFWindowsAppearance::registerClass()
{
    QFAppearance::registerClass();
    static constexpr QFClassRecord kRecord { "QFWindowsAppearance", "QFAppearance", &QFMakeBare<QFWindowsAppearance> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFClassDescription* QFWindowsAppearance::getClassDescription()
{
    return registerClass();
}

QFColor* QFWindowsAppearance::_systemColor(int32_t index)
{
    // An index outside the scheme answers null.
    if (index < 0 || index >= QFPlatformSystemColorCount)
        return nullptr;
    const uint32_t value = QFPlatformGetSystemColor(index);
    QFCachedSystemColor& entry = gSystemColors[index];
    // The scheme is read on every call, but a colour is made only when the entry is empty or the
    // value changed. The old colour is released then, so a caller keeping the pointer past a
    // scheme change must retain it.
    if (!entry.color || entry.value != value) {
        QFRelease(entry.color);
        entry.color = QFColor::newWithRedGreenBlue(componentOf(value, 16), componentOf(value, 8), componentOf(value, 0));
        entry.value = value;
    }
    return entry.color;
}

// Overrides, in slot order.

QFString* QFWindowsAppearance::getTitle()
{
    return QFSTR("Windows");
}

QFString* QFWindowsAppearance::getIdentifier()
{
    return QFSTR("WindowsAppearance");
}

QFFont* QFWindowsAppearance::getSystemFont()
{
    QFFont* font = interfaceFont();
    return font ? font : QFAppearance::getSystemFont();
}

QFFont* QFWindowsAppearance::getSmallSystemFont()
{
    QFFont* font = interfaceFont();
    return font ? font : QFAppearance::getSmallSystemFont();
}

// Falls back to the base's small system font, not to its user font.
QFFont* QFWindowsAppearance::getUserFont()
{
    QFFont* font = interfaceFont();
    return font ? font : QFAppearance::getSmallSystemFont();
}

QFFont* QFWindowsAppearance::getFixedWidthFont()
{
    return QFAppearance::getFixedWidthFont();
}

QFColor* QFWindowsAppearance::getBlackColor()
{
    return QFAppearance::getBlackColor();
}

QFColor* QFWindowsAppearance::getWhiteColor()
{
    return QFAppearance::getWhiteColor();
}

QFColor* QFWindowsAppearance::getDarkGrayColor()
{
    // The dark and light greys are the scheme's dark shadow and button shadow, which the bevels
    // below use.
    return _systemColor(QFPlatformSystemColorDarkShadow);
}

QFColor* QFWindowsAppearance::getLightGrayColor()
{
    return _systemColor(QFPlatformSystemColorButtonShadow);
}

QFColor* QFWindowsAppearance::getControlColor()
{
    return _systemColor(QFPlatformSystemColorButtonFace);
}

QFColor* QFWindowsAppearance::getWindowFrameColor()
{
    return _systemColor(QFPlatformSystemColorWindowFrame);
}

QFColor* QFWindowsAppearance::getBackgroundColorForControlType(int32_t, bool, bool)
{
    // The window colour for every control type and state.
    return _systemColor(QFPlatformSystemColorWindow);
}

QFColor* QFWindowsAppearance::getFrameColorForControlType(int32_t type, bool enabled, bool)
{
    // Triangles are framed in the text colour, grey when disabled; every other type in the button
    // face.
    if (type == QFControlTypeTriangle)
        return _systemColor(enabled ? QFPlatformSystemColorButtonText : QFPlatformSystemColorGrayText);
    return _systemColor(QFPlatformSystemColorButtonFace);
}

QFColor* QFWindowsAppearance::getTextColorForControlType(int32_t, bool enabled, bool)
{
    return _systemColor(enabled ? QFPlatformSystemColorButtonText : QFPlatformSystemColorGrayText);
}

QFColor* QFWindowsAppearance::getSelectedTextBackgroundColorForControlType(int32_t, bool)
{
    return _systemColor(QFPlatformSystemColorHighlight);
}

QFColor* QFWindowsAppearance::getSelectedTextColorForControlType(int32_t, bool)
{
    return _systemColor(QFPlatformSystemColorHighlightText);
}

QFColor* QFWindowsAppearance::getLightBorderColor()
{
    return _systemColor(QFPlatformSystemColorLight);
}

QFColor* QFWindowsAppearance::getAccentColor()
{
    return _systemColor(QFPlatformSystemColorButtonText);
}

QFColor* QFWindowsAppearance::getMenuBackgroundColor()
{
    return _systemColor(QFPlatformSystemColorMenu);
}

QFColor* QFWindowsAppearance::getMenuTextColor()
{
    return _systemColor(QFPlatformSystemColorMenuText);
}

QFColor* QFWindowsAppearance::getSelectedMenuTextColor()
{
    return _systemColor(QFPlatformSystemColorHighlightText);
}

QFColor* QFWindowsAppearance::getSelectedMenuBackgroundColor()
{
    return _systemColor(QFPlatformSystemColorHighlight);
}

QFColor* QFWindowsAppearance::getContentBackgroundColor()
{
    // Asks the current appearance when there is one, so content follows the active look's
    // data-field colour.
    QFAppearance* current = QFAppearance::getCurrentAppearance();
    return (current ? current : this)->getBackgroundColorForControlType(QFControlTypeDataField, true, false);
}

void QFWindowsAppearance::drawBorder(QFGraphicsContext* context, int32_t kind, QFRect rect)
{
    // A plain border has no gap in its top edges.
    _drawClassicBevel(context, kind, rect, nullptr);
}

float QFWindowsAppearance::getBorderWidthForControlType(int32_t type, int32_t edge)
{
    return QFAppearance::getBorderWidthForControlType(type, edge);
}

void QFWindowsAppearance::drawTitleForControlType(QFGraphicsContext* context, int32_t type, QFRect rect, QFString* title,
    QFFont* font, int32_t alignment, bool enabled, bool highlighted, bool)
{
    QFAppearance::drawTitleForControlType(context, type, rect, title, font, alignment, enabled, highlighted, false);
}

void QFWindowsAppearance::drawBorderWithTitle(QFGraphicsContext* context, int32_t kind, QFRect rect, QFString* title)
{
    // Only kind 3 with a non-empty title gets a title; anything else is a plain border.
    if (kind != 3 || !title || title->getLength() == 0) {
        drawBorder(context, kind, rect);
        return;
    }
    QFFont* font = getSystemFont();
    const QFSize size = font ? font->getSizeOfString(title) : QFSize { 0, 0 };
    // The title box starts 8 in from the left and sits across the top edge: text 14 high puts its
    // top 7 above rect.y. The same box is the gap the bevel leaves in its top edges.
    const QFRect box { rect.x + 8, rect.y - std::trunc(size.height / 2), std::trunc(size.width + 8), size.height };
    context->setFont(font);
    context->setColor(QFAppearance::getBlackColor());
    context->drawStringInRect(title, box.x, box.y, box.width, box.height, 0x12);
    _drawClassicBevel(context, kind, rect, &box);
}

QFRect QFWindowsAppearance::getTitleRectForControlType(int32_t type, QFRect rect)
{
    switch (type) {
    case QFControlTypePullDownButton:
        // The arrow part takes two thirds of the height plus 2: a rect 100 by 21 at the origin
        // gives (1, 0, 84, 21), inset by 2 to (3, 2, 80, 17).
        return QFExpandRect({ rect.x + 1, rect.y, rect.width - std::trunc(2 * rect.height / 3) - 2, rect.height }, -2);
    case QFControlTypeProgressBar:
    case QFControlTypeLevelMeter:
        return QFExpandRect(rect, -2);
    case QFControlTypeScroller:
        // Both arrow buttons sit at the far end.
        if (rect.width > rect.height)
            rect.width -= 2 * rect.height;
        else
            rect.height -= 2 * rect.width;
        // A horizontal scroller 200 by 16 keeps a title width of 168.
        return rect;
    default:
        return QFAppearance::getTitleRectForControlType(type, rect);
    }
}

QFRect QFWindowsAppearance::getDrawingRectForControlType(int32_t, QFRect rect)
{
    // Grows the rect by 3 on every side for every control type.
    return QFExpandRect(rect, 3);
}

QFRect QFWindowsAppearance::getKnobRectForControlType(int32_t type, QFRect rect, float value, float proportion)
{
    return QFAppearance::getKnobRectForControlType(type, rect, value, proportion);
}

QFRect QFWindowsAppearance::getTitledBorderRect(int32_t kind, QFRect rect, QFString* title)
{
    if (kind != 3 || !title || title->getLength() == 0)
        return rect;
    QFFont* font = getSystemFont();
    // The rect's top rises by half the font's point size, rounded down: 5 for an 11-point font.
    const float d = std::floor((font ? font->getPointSize() : 0.0f) / 2);
    rect.y -= d;
    rect.height += d;
    return rect;
}

float QFWindowsAppearance::getHorizontalScrollerHeight()
{
    return float(QFPlatformGetSystemMetric(QFPlatformSystemMetricHorizontalScrollArrowWidth));
}

QFColor* QFWindowsAppearance::getViewBackgroundColor()
{
    return getBackgroundColorForControlType(QFControlTypeDataField, true, false);
}

float QFWindowsAppearance::getVerticalScrollerWidth()
{
    // Same metric as the horizontal scroller height, so both sizes match.
    return float(QFPlatformGetSystemMetric(QFPlatformSystemMetricHorizontalScrollArrowWidth));
}

void QFWindowsAppearance::fillBackground(QFGraphicsContext* context, QFRect rect, QFRect clipRect)
{
    const QFRect area = QFIntersectionRect(rect, clipRect);
    // The context's colour is retained across the temporary fill colour and put back afterwards,
    // so the caller's colour survives.
    QFColor* previous = QFRetain(context->getColor());
    context->setColor(getControlColor());
    context->fillRect(area.x, area.y, area.width, area.height);
    context->setColor(previous);
    QFRelease(previous);
}

void QFWindowsAppearance::drawWindowDecoration(QFGraphicsContext* context, QFRect frame, QFString* title, QFImage* icon,
    bool active, bool closable, bool minimizable, bool zoomable, int32_t pressedButton, int32_t style)
{
    QFAppearance::drawWindowDecoration(context, frame, title, icon, active, closable, minimizable, zoomable, pressedButton,
        style);
}

QFSize QFWindowsAppearance::getTitleSizeForString(QFString* string, QFFont* font, bool withCheckColumn)
{
    QFSize size = QFAppearance::getTitleSizeForString(string, font, withCheckColumn);
    // Two extra pixels on the base height for every title.
    size.height += 2;
    return size;
}

void QFWindowsAppearance::drawMenuBackground(QFGraphicsContext* context, QFRect rect)
{
    context->setColor(getMenuBackgroundColor());
    context->fillRect(rect.x, rect.y, rect.width, rect.height);
    // Kind 12 draws the face-and-highlight bevel over the filled menu rect.
    _drawClassicBevel(context, 12, rect, nullptr);
}

void QFWindowsAppearance::drawSubmenuItem(QFGraphicsContext* context, QFRect rect, QFString* title, QFFont* font,
    int32_t alignment, bool hasArrow, bool enabled, bool selected, bool ticked, bool hasCheckColumn)
{
    QFAppearance::drawSubmenuItem(context, rect, title, font, alignment, hasArrow, enabled, selected, ticked, hasCheckColumn);
}

void QFWindowsAppearance::drawMenuCheckMark(QFGraphicsContext* context, QFRect rect, bool, bool ticked, bool selected)
{
    if (!ticked)
        return;
    context->setColor(selected ? getSelectedTextColorForControlType(QFControlTypeGeneric, true)
                               : getTextColorForControlType(QFControlTypeGeneric, true, false));
    // Both coordinates come from the width, so the mark keeps its distance from the top in rows
    // of any height.
    const float px = rect.x + rect.width / 2 - 2;
    const float py = rect.y + rect.width / 2 - 1;
    // Six points outline a thick tick: down-right to (px + 2, py + 3), up to (px + 7, py - 3),
    // down 4, back to (px + 2, py + 6) and (px, py + 3). A rect 16 wide at the origin puts px at 6
    // and py at 7.
    context->beginPath();
    context->moveTo(px, py);
    context->lineTo(px + 2, py + 3);
    context->lineTo(px + 7, py - 3);
    context->lineTo(px + 7, py + 1);
    context->lineTo(px + 2, py + 6);
    context->lineTo(px, py + 3);
    context->closePath();
    context->fillPath();
    context->endPath();
}

bool QFWindowsAppearance::usesNativeMenus()
{
    return true;
}

float QFWindowsAppearance::getTextMargin()
{
    return 4;
}

float QFWindowsAppearance::getCheckBoxSize()
{
    return 13;
}

// Bevels.

void QFWindowsAppearance::_drawFrames(QFGraphicsContext* context, QFRect rect, QFColor* outerTopLeft,
    QFColor* outerBottomRight, QFColor* innerTopLeft, QFColor* innerBottomRight, const QFRect* gap)
{
    // Draws up to two nested one-pixel rings, top-left and bottom-right halves in their own
    // colours; a null colour leaves that half out.
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // The negated tests also reject NaN sizes.
    if (!(w >= 1) || !(h >= 1))
        return;
    // Right and bottom are the last pixel rows inside the rect, since pixel lines cover both ends.
    const float right = x + w - 1;
    const float bottom = y + h - 1;
    // A top edge from left to right at the row, left out where the gap lies; a gap reaching
    // past either end leaves out that end's piece.
    const auto topEdge = [&](float left, float edgeRight, float row) {
        if (!gap) {
            QFDrawPixelLine(context, left, row, edgeRight, row);
            return;
        }
        // Pieces keep their ends at the gap's edges: row 0 to 99 with a gap at 8, 40 wide, draws 0
        // to 8 and 48 to 99.
        if (gap->x >= left)
            QFDrawPixelLine(context, left, row, std::min(gap->x, edgeRight), row);
        if (gap->x + gap->width <= edgeRight)
            QFDrawPixelLine(context, std::max(gap->x + gap->width, left), row, edgeRight, row);
    };
    if (outerTopLeft) {
        context->setColor(outerTopLeft);
        QFDrawPixelLine(context, x, bottom, x, y);
        topEdge(x, right, y);
    }
    // Bottom-right halves come after top-left ones, so they own the two shared corners. They need
    // more than one pixel each way, or they would lie on the top-left lines.
    if (outerBottomRight && w > 1 && h > 1) {
        context->setColor(outerBottomRight);
        QFDrawPixelLine(context, right, y, right, bottom);
        QFDrawPixelLine(context, right, bottom, x, bottom);
    }
    // Inner rings need room inside the outer one: more than 2 pixels for the top-left half, more
    // than 3 for the bottom-right.
    if (innerTopLeft && w > 2 && h > 2) {
        context->setColor(innerTopLeft);
        QFDrawPixelLine(context, x + 1, bottom - 1, x + 1, y + 1);
        topEdge(x + 1, right - 1, y + 1);
    }
    if (innerBottomRight && w > 3 && h > 3) {
        context->setColor(innerBottomRight);
        QFDrawPixelLine(context, right - 1, y + 1, right - 1, bottom - 1);
        QFDrawPixelLine(context, right - 1, bottom - 1, x + 1, bottom - 1);
    }
}

void QFWindowsAppearance::_drawClassicBevel(QFGraphicsContext* context, int32_t kind, QFRect rect, const QFRect* gap)
{
    QFColor* face = getControlColor();
    QFColor* shadow = getLightGrayColor();
    QFColor* darkShadow = getDarkGrayColor();
    QFColor* highlight = _systemColor(QFPlatformSystemColorButtonHighlight);
    // Kind 1 rings in shadow. Kinds 2 and 8 put shadow and dark shadow top-left with highlight and
    // face bottom-right, and 3 alternates shadow and highlight. The remaining listed kinds put
    // face and highlight top-left with dark shadow and shadow bottom-right. Other kinds draw
    // nothing.
    switch (kind) {
    case 1:
        _drawFrames(context, rect, shadow, shadow, nullptr, nullptr, gap);
        break;
    case 2:
    case 8:
        _drawFrames(context, rect, shadow, highlight, darkShadow, face, gap);
        break;
    case 3:
        _drawFrames(context, rect, shadow, highlight, highlight, shadow, gap);
        break;
    case 11:
        // Kind 11 first grows the rect by 3 on each side horizontally and 4 vertically.
        rect = { rect.x - 3, rect.y - 4, rect.width + 6, rect.height + 8 };
        [[fallthrough]];
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 12:
        _drawFrames(context, rect, face, darkShadow, highlight, shadow, gap);
        break;
    default:
        break;
    }
}

bool QFWindowsThemesActive()
{
    return false;
}

void QFWindowsDrawGrip(QFGraphicsContext* context, float x, float y, float width, float height)
{
    // Straight from the scheme, not from the caches.
    QFColor* face = createColorOfValue(QFPlatformGetSystemColor(QFPlatformSystemColorButtonFace));
    QFColor* highlight = createColorOfValue(QFPlatformGetSystemColor(QFPlatformSystemColorButtonHighlight));
    QFColor* shadow = createColorOfValue(QFPlatformGetSystemColor(QFPlatformSystemColorButtonShadow));
    QFColor* darkShadow = createColorOfValue(QFPlatformGetSystemColor(QFPlatformSystemColorDarkShadow));
    // Saved and restored so the caller's colour is kept after the grip's fills.
    context->saveGraphicsState();
    context->setColor(face);
    context->fillRect(x, y, width, height);
    const bool horizontal = width > height;
    // Ridges run along the longer side, 8 shorter than it and at most 30 long; only the face is
    // drawn when that is 0 or less, as for a vertical grip 6 high.
    const float length = std::min((horizontal ? width : height) - 8, 30.0f);
    if (length > 0) {
        const float cx = std::trunc(x + width / 2);
        const float cy = std::trunc(y + height / 2);
        const struct {
            float offset;
            QFColor* color;
        } ridges[] { { -2, highlight }, { -1, shadow }, { 1, darkShadow }, { 2, shadow } };
        // Four ridges at offsets -2, -1, 1 and 2 from the centre line, which keeps the face
        // colour. A grip 100 by 6 at the origin draws rows 1, 2, 4 and 5 from x 35 to 64.
        for (const auto& ridge : ridges) {
            context->setColor(ridge.color);
            if (horizontal) {
                const float start = cx - std::trunc(length / 2);
                QFDrawPixelLine(context, start, cy + ridge.offset, start + length - 1, cy + ridge.offset);
            } else {
                const float start = cy - std::trunc(length / 2);
                QFDrawPixelLine(context, cx + ridge.offset, start, cx + ridge.offset, start + length - 1);
            }
        }
    }
    context->restoreGraphicsState();
}
