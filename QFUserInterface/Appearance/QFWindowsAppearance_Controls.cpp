// The classic look of the standard controls and their moving parts, from one-pixel lines, fills
// and discs in the system colours.

#include "QFUserInterface/Appearance/QFWindowsAppearance.h"

#include "QFUserInterface/Appearance/QFPixelLine.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "Platform/Scheme/QFPlatformSystemScheme.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

// Made on the first call and kept for the life of the process; it colours the clip band of level
// meters.
QFColor* levelMeterClipColor()
{
    static QFColor* color = QFColor::newWithRedGreenBlue(0.8f, 0.1f, 0.2f);
    return color;
}

void fillRect(QFGraphicsContext* context, QFRect rect)
{
    context->fillRect(rect.x, rect.y, rect.width, rect.height);
}

/** Two joined lines, from the first point over the corner to the last. */
void drawCorner(QFGraphicsContext* context, float x1, float y1, float cornerX, float cornerY, float x2, float y2)
{
    QFDrawPixelLine(context, x1, y1, cornerX, cornerY);
    QFDrawPixelLine(context, cornerX, cornerY, x2, y2);
}

/** Smoothed drawing until the scope ends, however it ends; then the context's setting before. */
class QFSmoothingScope {
public:
    // Reads the context's current setting before switching smoothing on, so the destructor can put
    // back exactly what was there.
    explicit QFSmoothingScope(QFGraphicsContext* context)
        : _context(context)
        , _previous(context->getAntialiasing())
    {
        context->setAntialiasing(true);
    }
    ~QFSmoothingScope() { _context->setAntialiasing(_previous); }
    // Copying is deleted so that only one object restores the setting when the scope ends.
    QFSmoothingScope(const QFSmoothingScope&) = delete;
    QFSmoothingScope& operator=(const QFSmoothingScope&) = delete;

private:
    QFGraphicsContext* _context;
    bool _previous;
};

} // namespace

// The two colours are highlight and face (getControlColor), as the scheme has them at this call.
void QFWindowsAppearance::fillDithered(QFGraphicsContext* context, QFRect rect)
{
    context->fillCheckerboard(rect, _systemColor(QFPlatformSystemColorButtonHighlight), getControlColor());
}

// right and bottom are the last pixel column and row inside the rect: for x 10 and width 20, right
// is 29.
void QFWindowsAppearance::drawButtonBox(QFGraphicsContext* context, int32_t style, QFRect rect, bool on, bool pressed)
{
    const float x = rect.x, y = rect.y;
    const float right = x + rect.width - 1;
    const float bottom = y + rect.height - 1;
    QFColor* highlight = _systemColor(QFPlatformSystemColorButtonHighlight);
    if (style == 6) {
        context->setColor(getControlColor());
        fillRect(context, rect);
        if (pressed) {
            context->setColor(getLightGrayColor());
            context->strokeRect(x, y, rect.width, rect.height);
            return;
        }
        // Flat style still gets a four-frame raised edge: face outside top-left, dark shadow
        // outside bottom-right, highlight inside top-left and shadow inside bottom-right.
        _drawFrames(context, rect, getControlColor(), getDarkGrayColor(), highlight, getLightGrayColor(), nullptr);
        return;
    }
    // A toggled-on button that is not being pressed gets the checkerboard fill; a pressed one, on
    // or off, gets the plain face.
    if (on && !pressed) {
        fillDithered(context, rect);
    } else {
        context->setColor(getControlColor());
        fillRect(context, rect);
    }
    // Sunken edge: dark shadow top-left, highlight bottom-right, and an inner shadow corner one
    // pixel in that stops two pixels short of the far edges.
    if (on || pressed) {
        context->setColor(getDarkGrayColor());
        drawCorner(context, x, bottom, x, y, right, y);
        context->setColor(highlight);
        drawCorner(context, right, y, right, bottom, x, bottom);
        context->setColor(getLightGrayColor());
        drawCorner(context, x + 1, bottom - 2, x + 1, y + 1, right - 2, y + 1);
    } else {
        context->setColor(highlight);
        drawCorner(context, x, bottom, x, y, right, y);
        context->setColor(getDarkGrayColor());
        drawCorner(context, right, y, right, bottom, x, bottom);
        context->setColor(getLightGrayColor());
        drawCorner(context, right - 1, y + 1, right - 1, bottom - 1, x + 1, bottom - 1);
    }
}

// Trace for direction 1 (down) at (cx, cy): rows of 7, 5, 3 and 1 pixels at cy − 1, cy, cy + 1 and
// cy + 2, centred on cx. The arrow therefore spans columns cx − 3 to cx + 3 and rows cy − 1 to cy
// + 2.
void QFWindowsAppearance::drawArrow(QFGraphicsContext* context, int32_t direction, float x, float y, bool enabled)
{
    const float cx = std::trunc(x);
    const float cy = std::trunc(y);
    // The highlight line is drawn before the grey arrow, so only its offset part stays visible and
    // gives the greyed arrow an embossed edge.
    if (!enabled) {
        context->setColor(_systemColor(QFPlatformSystemColorButtonHighlight));
        switch (direction) {
        case 0:
            QFDrawPixelLine(context, cx - 2, cy + 3, cx + 4, cy + 3);
            break;
        case 1:
            QFDrawPixelLine(context, cx + 3, cy, cx + 1, cy + 2);
            break;
        case 2:
            QFDrawPixelLine(context, cx + 2, cy - 2, cx + 2, cy + 4);
            break;
        case 3:
            QFDrawPixelLine(context, cx + 2, cy + 1, cx, cy + 3);
            break;
        default:
            break;
        }
    }
    // With the enabled flag passed through, a disabled arrow takes the grey text colour.
    context->setColor(getTextColorForControlType(QFControlTypeGeneric, enabled, false));
    // Runs of 7, 5, 3 and 1 pixels, widest at the arrow's base; whole pixels, so each run is
    // exactly as long as it says.
    for (int32_t run = 0; run < 4; ++run) {
        const float half = float(3 - run);
        switch (direction) {
        case 0:
            context->fillRect(cx - half, cy + 2 - float(run), 2 * half + 1, 1);
            break;
        case 1:
            context->fillRect(cx - half, cy - 1 + float(run), 2 * half + 1, 1);
            break;
        case 2:
            context->fillRect(cx + 1 - float(run), cy - half, 1, 2 * half + 1);
            break;
        case 3:
            context->fillRect(cx - 1 + float(run), cy - half, 1, 2 * half + 1);
            break;
        default:
            break;
        }
    }
}

// Any non-zero highlighted value counts as pressed. The scroller is the exception and receives the
// raw value, because it tells which end button is pressed.
void QFWindowsAppearance::drawControl(QFGraphicsContext* context, int32_t type, QFRect rect, int32_t bezelStyle,
    int32_t intValue, bool enabled, int32_t highlighted, bool emphasised)
{
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    const bool pressed = highlighted != 0;
    switch (type) {
    case QFControlTypePushButton:
    case QFControlTypeHeaderField:
    case QFControlTypeButtonTitle:
        drawButtonBox(context, bezelStyle, rect, intValue != 0, pressed);
        return;
    case QFControlTypePullDownButton:
        drawButtonBox(context, bezelStyle, rect, intValue != 0, pressed);
        // The down arrow sits 8 pixels in from the right and bottom edges of the button box.
        drawArrow(context, 1, x + w - 8, y + h - 8, enabled);
        return;
    case QFControlTypeSwitchButton:
        _drawCheckBox(context, rect, intValue, enabled, pressed);
        return;
    case QFControlTypeRadioButton:
        _drawRadioButton(context, rect, intValue, enabled, pressed);
        return;
    case QFControlTypePopUpButton:
        _drawFieldWithButton(context, rect, enabled, true);
        return;
    case QFControlTypeComboBox:
        _drawFieldWithButton(context, rect, enabled, false);
        return;
    case QFControlTypeProgressBar:
        context->setColor(getControlColor());
        fillRect(context, rect);
        // Only the two outer frames are drawn: shadow top-left and highlight bottom-right, a
        // one-pixel sunken well.
        _drawFrames(context, rect, getLightGrayColor(), _systemColor(QFPlatformSystemColorButtonHighlight), nullptr, nullptr,
            nullptr);
        return;
    case QFControlTypeScroller:
        _drawScroller(context, rect, enabled, highlighted);
        return;
    case QFControlTypeScrollerLeftButton:
    case QFControlTypeScrollerRightButton:
    case QFControlTypeScrollerUpButton:
    case QFControlTypeScrollerDownButton: {
        // Maps Left, Right, Up and Down buttons to arrow directions 2, 3, 0 and 1. Indexing by
        // type minus the Left type needs the four types to be consecutive in that order.
        static constexpr int32_t kDirections[] { 2, 3, 0, 1 };
        drawButtonBox(context, 6, rect, false, pressed);
        // A pressed button moves its arrow one pixel right and down, as if pushed in.
        const float shift = pressed ? 1.0f : 0.0f;
        drawArrow(context, kDirections[type - QFControlTypeScrollerLeftButton], x + w / 2 + shift, y + h / 2 + shift, enabled);
        return;
    }
    case QFControlTypeSlider:
    case QFControlTypeVolumeSlider:
        // The groove is two one-pixel lines, shadow then highlight, inset 3 pixels at each end. A
        // rect wider than high gets a horizontal groove through its middle row.
        if (w > h) {
            const float cy = y + h / 2;
            context->setColor(getLightGrayColor());
            QFDrawPixelLine(context, x + 3, cy, x + w - 4, cy);
            context->setColor(_systemColor(QFPlatformSystemColorButtonHighlight));
            QFDrawPixelLine(context, x + 3, cy + 1, x + w - 4, cy + 1);
        } else {
            const float cx = std::trunc(x + w / 2);
            context->setColor(getLightGrayColor());
            QFDrawPixelLine(context, cx, y + 3, cx, y + h - 4);
            context->setColor(_systemColor(QFPlatformSystemColorButtonHighlight));
            QFDrawPixelLine(context, cx + 1, y + 3, cx + 1, y + h - 4);
        }
        return;
    case QFControlTypeCircularSlider:
        _drawKnobDisc(context, rect);
        return;
    case QFControlTypeTextField:
        // Enabled fields are filled with the window colour, disabled ones with face; kind 8 is the
        // lowered bevel.
        context->setColor(enabled ? _systemColor(QFPlatformSystemColorWindow) : getControlColor());
        fillRect(context, rect);
        _drawClassicBevel(context, 8, rect, nullptr);
        return;
    case QFControlTypeTextFieldArrowUp:
    case QFControlTypeTextFieldArrowDown:
        _drawStepperArrow(context, type, rect, enabled, pressed);
        return;
    case QFControlTypeLevelMeter:
        context->setColor(_systemColor(QFPlatformSystemColorWindow));
        fillRect(context, rect);
        _drawClassicBevel(context, 8, rect, nullptr);
        // A value of 1 paints the clip band across the top quarter of the area inside the 2-pixel
        // bevel. For a height of 24 the band is (24 − 4) / 4 = 5 pixels high, starting at y + 2.
        if (intValue == 1) {
            context->setColor(levelMeterClipColor());
            context->fillRect(x + 2, y + 2, w - 4, (h - 4) / 4);
        }
        return;
    case QFControlTypeSplitViewDevider:
        QFWindowsDrawGrip(context, x, y, w, h);
        return;
    case QFControlTypeTab:
        _drawTab(context, rect, intValue != 0);
        return;
    default:
        QFAppearance::drawControl(context, type, rect, bezelStyle, intValue, enabled, highlighted, emphasised);
        return;
    }
}

void QFWindowsAppearance::drawControlPart(QFGraphicsContext* context, int32_t type, QFRect rect, float value,
    float proportion, bool enabled, bool highlighted, bool flag)
{
    switch (type) {
    case QFControlTypeProgressBar: {
        // The filled part grows from the left of a horizontal bar and up from the bottom of a
        // vertical one.
        const QFRect r = getTitleRectForControlType(type, rect);
        const bool horizontal = r.width > r.height;
        const float length = (horizontal ? r.width : r.height) * value;
        // Written as a negation so that a NaN length also draws nothing. Under 2 pixels nothing is
        // drawn: a width of 100 at value 0.015 gives 1.5.
        if (!(length >= 2))
            return;
        context->setColor(getSelectedMenuBackgroundColor());
        if (horizontal)
            context->fillRect(r.x, r.y, length, r.height);
        else
            context->fillRect(r.x, r.y + r.height - length, r.width, length);
        return;
    }
    // The knob is proportion times the track length but never shorter than the track is thick, and
    // value places it within the remaining travel. For a track 200 wide and 16 high with
    // proportion 0.05, the knob is max(10, 16) = 16 wide; at value 0.5 it starts at track.x + 92.
    case QFControlTypeScroller: {
        const QFRect track = getTitleRectForControlType(type, rect);
        QFRect knob = track;
        if (track.width > track.height) {
            knob.width = std::max(proportion * track.width, track.height);
            knob.x = track.x + value * (track.width - knob.width);
        } else {
            knob.height = std::max(proportion * track.height, track.width);
            knob.y = track.y + value * (track.height - knob.height);
        }
        drawButtonBox(context, 6, knob, false, false);
        return;
    }
    case QFControlTypeSlider:
    case QFControlTypeVolumeSlider: {
        // Both slider types take the track of the plain slider. The knob is half the track's
        // thickness long.
        const QFRect r = getTitleRectForControlType(QFControlTypeSlider, rect);
        QFRect knob = r;
        if (r.width > r.height) {
            knob.width = r.height / 2;
            knob.x = r.x + value * (r.width - knob.width);
        } else {
            knob.height = r.width / 2;
            knob.y = r.y + value * (r.height - knob.height);
        }
        // A dragged or disabled knob shows the checkerboard instead of plain face, under a raised
        // bevel (kind 4).
        if (highlighted || !enabled) {
            fillDithered(context, knob);
        } else {
            context->setColor(getControlColor());
            fillRect(context, knob);
        }
        _drawClassicBevel(context, 4, knob, nullptr);
        return;
    }
    // Centre and radius come from the height alone. The dot moves from −0.75 × 3.141 radians at
    // value 0 to +0.75 × 3.141 at value 1, straight up at 0.5, because x uses sin and y subtracts
    // cos. For a height of 40 the path's radius is 20 − 5 = 15.
    case QFControlTypeCircularSlider: {
        const QFSmoothingScope smoothing(context);
        const float cx = rect.x + rect.height / 2;
        const float cy = rect.y + rect.height / 2;
        const float radius = float(int32_t(std::trunc(rect.height)) / 2 - 5);
        const float angle = (value - 0.5f) * 3.141f * 1.5f;
        context->setColor(enabled ? getBlackColor() : getLightGrayColor());
        context->fillCircle(cx + std::sin(angle) * radius, cy - std::cos(angle) * radius, 2);
        return;
    }
    default:
        QFAppearance::drawControlPart(context, type, rect, value, proportion, enabled, highlighted, flag);
        return;
    }
}

// The fill is 12 pixels square but the frames use getCheckBoxSize (13). The box is centred
// vertically on whole pixels: y 5 and height 17 give 5 + 2.5 = 7.5, truncated to 7.
void QFWindowsAppearance::_drawCheckBox(QFGraphicsContext* context, QFRect rect, int32_t state, bool enabled,
    bool highlighted)
{
    const float side = getCheckBoxSize();
    const float ox = rect.x + 1;
    const float oy = std::trunc(rect.y + (rect.height - 12) / 2);
    context->setColor(enabled && !highlighted ? _systemColor(QFPlatformSystemColorWindow) : getControlColor());
    context->fillRect(ox, oy, 12, 12);
    // Shadow and highlight outside, dark shadow and face inside, give the sunken well of a classic
    // check box.
    _drawFrames(context, { ox, oy, side, side }, getLightGrayColor(), _systemColor(QFPlatformSystemColorButtonHighlight),
        getDarkGrayColor(), getControlColor(), nullptr);
    // State 0 is unchecked: the box alone.
    if (state == 0)
        return;
    // The mixed state shows the mark greyed, like a disabled box.
    context->setColor(getTextColorForControlType(QFControlTypeGeneric, enabled && state != -1, false));
    // Each pass draws both strokes of the tick one pixel lower, which makes them three pixels
    // thick. The long stroke rises from (5, 9) to (9, 5) and the short one falls from (3, 5) to
    // (5, 7), relative to the box origin.
    for (int32_t k = 0; k < 3; ++k) {
        const float d = float(k);
        QFDrawPixelLine(context, ox + 5, oy + 9 - d, ox + 9, oy + 5 - d);
        QFDrawPixelLine(context, ox + 3, oy + 5 + d, ox + 5, oy + 7 + d);
    }
}

// The ring is drawn from segment tables with offsets relative to the 12-pixel cell at (ox, oy).
// The parts are drawn in array order, so later colours cover earlier ones where segments meet.
void QFWindowsAppearance::_drawRadioButton(QFGraphicsContext* context, QFRect rect, int32_t state, bool enabled,
    bool highlighted)
{
    const float ox = rect.x + 1;
    const float oy = std::trunc(rect.y + (rect.height - 12) / 2);
    context->setColor(!highlighted && enabled ? _systemColor(QFPlatformSystemColorWindow) : getControlColor());
    context->fillRect(ox + 2, oy + 2, 8, 8);

    struct Segment {
        float x1, y1, x2, y2;
    };
    static constexpr Segment kShadow[] { { 1, 9, 0, 5 }, { 1, 2, 0, 4 }, { 2, 1, 5, 0 }, { 6, 0, 9, 1 } };
    static constexpr Segment kHighlight[] { { 10, 2, 11, 4 }, { 11, 5, 10, 9 }, { 9, 10, 6, 11 }, { 5, 11, 2, 10 } };
    static constexpr Segment kInnerFace[] { { 9, 2, 10, 4 }, { 10, 5, 9, 9 } };
    static constexpr Segment kDarkShadow[] { { 2, 9, 1, 5 }, { 2, 2, 1, 4 }, { 2, 2, 5, 1 }, { 6, 1, 9, 2 } };
    static constexpr Segment kLowerFace[] { { 9, 9, 6, 10 }, { 5, 10, 2, 9 } };
    const struct {
        QFColor* color;
        std::span<const Segment> segments;
    } ring[] {
        { getLightGrayColor(), kShadow },
        { _systemColor(QFPlatformSystemColorButtonHighlight), kHighlight },
        { getControlColor(), kInnerFace },
        { getDarkGrayColor(), kDarkShadow },
        { getControlColor(), kLowerFace },
    };
    for (const auto& part : ring) {
        context->setColor(part.color);
        for (const Segment& s : part.segments)
            QFDrawPixelLine(context, ox + s.x1, oy + s.y1, ox + s.x2, oy + s.y2);
    }
    if (state == 0)
        return;
    // State 1 gets a black dot; any other non-zero state gets a shadow-coloured dot, centred at
    // 5.5 in the cell.
    context->setColor(state == 1 ? getBlackColor() : getLightGrayColor());
    context->fillCircle(ox + 5.5f, oy + 5.5f, 2);
}

// The field is drawn first so the button box lies over its right end, 2 pixels inside the bevel on
// three sides. The button is as wide as the system's vertical thumb height metric.
void QFWindowsAppearance::_drawFieldWithButton(QFGraphicsContext* context, QFRect rect, bool enabled, bool bothArrows)
{
    drawControl(context, QFControlTypeTextField, rect, 0, 0, enabled, 0, false);
    const float buttonWidth = float(QFPlatformGetSystemMetric(QFPlatformSystemMetricVerticalThumbHeight));
    const QFRect button { rect.x + rect.width - 2 - buttonWidth, rect.y + 2, buttonWidth, rect.height - 4 };
    drawButtonBox(context, 4, button, false, false);
    const float cx = button.x + buttonWidth / 2;
    const float middle = rect.y + 2 + (rect.height - 4) / 2;
    // With both arrows, the down arrow fills rows middle to middle + 3 and the up arrow rows
    // middle − 5 to middle − 2. That leaves a two-row gap between them.
    if (bothArrows) {
        drawArrow(context, 1, cx, middle + 1, enabled);
        drawArrow(context, 0, cx, middle - 4, enabled);
    } else {
        drawArrow(context, 1, cx, middle - 1, enabled);
    }
}

// The whole track is dithered first, then the two end buttons are drawn over it at rects from
// getKnobRectForControlType. A highlighted value of 3 presses the left or up button and 2 the
// right or down one. first + 1 relies on each pair's types being consecutive.
void QFWindowsAppearance::_drawScroller(QFGraphicsContext* context, QFRect rect, bool enabled, int32_t highlighted)
{
    fillDithered(context, rect);
    const int32_t first = rect.width > rect.height ? QFControlTypeScrollerLeftButton : QFControlTypeScrollerUpButton;
    drawControl(context, first, getKnobRectForControlType(first, rect, 0, 0), 4, 0, enabled, highlighted == 3, false);
    drawControl(context, first + 1, getKnobRectForControlType(first + 1, rect, 0, 0), 4, 0, enabled, highlighted == 2,
        false);
}

// Smoothed stacked circles make the bevel: highlight up-left, dark shadow 2.75 pixels down-right,
// shadow 1.5 down-right, then the face disc one pixel down-right. The radius comes from the width
// alone.
void QFWindowsAppearance::_drawKnobDisc(QFGraphicsContext* context, QFRect rect)
{
    const QFSmoothingScope smoothing(context);
    const float r = rect.width / 2 - 2;
    const float cx = rect.x + rect.width / 2 - 1;
    const float cy = rect.y + rect.height / 2 - 1;
    context->setColor(_systemColor(QFPlatformSystemColorButtonHighlight));
    context->fillCircle(cx, cy, r + 0.5f);
    context->setColor(getDarkGrayColor());
    context->fillCircle(cx + 2.75f, cy + 2.75f, r + 0.5f);
    context->setColor(getLightGrayColor());
    context->fillCircle(cx + 1.5f, cy + 1.5f, r + 0.5f);
    context->setColor(getControlColor());
    context->fillCircle(cx + 1, cy + 1, r);
}

void QFWindowsAppearance::_drawTab(QFGraphicsContext* context, QFRect rect, bool selected)
{
    // Everything is truncated to whole pixels so the one-pixel lines land on pixel rows.
    const float x = std::trunc(rect.x), y = std::trunc(rect.y);
    const float w = std::trunc(rect.width), h = std::trunc(rect.height);
    // A selected tab stands out: wider on both sides, one row higher and reaching the panel.
    const float left = selected ? x - 2 : x;
    const float width = selected ? w + 4 : w;
    const float top = selected ? y : y + 1;
    const float fillHeight = selected ? h - 1 : h - 5;
    const float edgeHeight = selected ? h - 3 : h - 5;
    context->setColor(getControlColor());
    context->fillRect(left + 1, top, width - 2, fillHeight);
    context->setColor(_systemColor(QFPlatformSystemColorButtonHighlight));
    drawCorner(context, left + 1, top + edgeHeight - 1, left + 1, top + 1, left + width - 1, top + 1);
    context->setColor(getDarkGrayColor());
    // The dark shadow starts 3 rows below the top, which leaves the top-right corner rounded.
    QFDrawPixelLine(context, left + width, top + 3, left + width, top + edgeHeight);
    context->setColor(getLightGrayColor());
    QFDrawPixelLine(context, left + width - 1, top + 1, left + width - 1, top + edgeHeight);
}

void QFWindowsAppearance::_drawStepperArrow(QFGraphicsContext* context, int32_t type, QFRect rect, bool enabled,
    bool pushed)
{
    // Edges are truncated before the width and height are taken, so the box has whole-pixel bounds
    // even for fractional rects.
    const float left = std::trunc(rect.x), top = std::trunc(rect.y);
    const float right = std::trunc(rect.x + rect.width), bottom = std::trunc(rect.y + rect.height);
    drawButtonBox(context, 4, { left, top, right - left, bottom - top }, false, pushed);
    const float shift = pushed ? 1.0f : 0.0f;
    drawArrow(context, type == QFControlTypeTextFieldArrowUp ? 0 : 1, (left + right) / 2 + shift, (top + bottom) / 2 + shift,
        enabled);
}
