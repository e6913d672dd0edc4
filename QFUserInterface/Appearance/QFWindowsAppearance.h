#pragma once

#include "QFUserInterface/Appearance/QFAppearance.h"

#include <cstdint>

/**
 * The classic look and the default appearance ("WindowsAppearance"): every standard control
 * drawn from one-pixel lines, fills and discs in the three-dimensional style of the classic
 * platform, in the system colour scheme (Platform/Scheme) as it stands at each call.
 *
 * Colours: each operation answers the cached colour of its system colour, made again (and the
 * old one released) only when the scheme's value has changed since; getters do not retain
 * what they answer. The interface font is "MS Shell Dlg" 11 (Tahoma through the font aliases),
 * made on first use; while it cannot be made the base fonts answer and the next request tries
 * again. A termination handler releases it; the colour caches live for the process.
 *
 * Colour words of the drawing: face (button face), shadow, dark shadow, highlight (button
 * highlight), window, and the text colour of type 0.
 *
 * User-interface thread only; the caches are process-wide and unguarded.
 *
 *     QFAppearance* look = QFAppearance::getAppearanceWithIdentifier(QFSTR("WindowsAppearance"));
 *     look->drawControl(gc, QFControlTypeSwitchButton, rect, 0, 1, true, 0, false);
 */
class QFWindowsAppearance : public QFAppearance {
public:
    QFWindowsAppearance();
    ~QFWindowsAppearance() override;

    /** Enters the class in the class registry. */
    static QFClassDescription* registerClass();

    QFClassDescription* getClassDescription() override;

    // Overrides, in slot order.
    QFString* getTitle() override;
    QFString* getIdentifier() override;
    QFFont* getSystemFont() override;
    QFFont* getSmallSystemFont() override;
    QFFont* getUserFont() override;
    /** The base's fixed-pitch "Courier" 12: callers want a fixed-pitch font. */
    QFFont* getFixedWidthFont() override;
    QFColor* getBlackColor() override;
    QFColor* getWhiteColor() override;
    /** Dark shadow. */
    QFColor* getDarkGrayColor() override;
    /** Shadow. */
    QFColor* getLightGrayColor() override;
    /** Face. */
    QFColor* getControlColor() override;
    QFColor* getWindowFrameColor() override;
    /** Window, for any type and state. */
    QFColor* getBackgroundColorForControlType(int32_t type, bool enabled, bool highlighted) override;
    /** The data-field background, enabled and not highlighted. */
    QFColor* getViewBackgroundColor() override;
    /** Triangles: button text (grey text when disabled); every other type: face. */
    QFColor* getFrameColorForControlType(int32_t type, bool enabled, bool highlighted) override;
    /** Button text, grey text when disabled. */
    QFColor* getTextColorForControlType(int32_t type, bool enabled, bool highlighted) override;
    QFColor* getSelectedTextBackgroundColorForControlType(int32_t type, bool focused) override;
    QFColor* getSelectedTextColorForControlType(int32_t type, bool focused) override;
    QFColor* getLightBorderColor() override;
    QFColor* getAccentColor() override;
    QFColor* getMenuBackgroundColor() override;
    QFColor* getMenuTextColor() override;
    QFColor* getSelectedMenuTextColor() override;
    QFColor* getSelectedMenuBackgroundColor() override;
    /** The current appearance's background of data fields (this one's without a current one). */
    QFColor* getContentBackgroundColor() override;
    /** The bevel of the kind: 1 line, 2 and 8 lowered, 3 etched, 4 to 7, 9 and 12 raised, 11
     *  raised around the rect enlarged by 3 sideways and 4 up and down; other kinds nothing. */
    void drawBorder(QFGraphicsContext* context, int32_t kind, QFRect rect) override;
    float getBorderWidthForControlType(int32_t type, int32_t edge) override;
    void drawControl(QFGraphicsContext* context, int32_t type, QFRect rect, int32_t bezelStyle, int32_t intValue,
        bool enabled, int32_t highlighted, bool emphasised) override;
    void drawControlPart(QFGraphicsContext* context, int32_t type, QFRect rect, float value, float proportion,
        bool enabled, bool highlighted, bool flag) override;
    /** The base's drawing with its last flag off. */
    void drawTitleForControlType(QFGraphicsContext* context, int32_t type, QFRect rect, QFString* title, QFFont* font,
        int32_t alignment, bool enabled, bool highlighted, bool flag) override;
    /** Kind 3 with a title: the title in a box over the top edge, which the etched bevel leaves
     *  out; anything else the plain border. */
    void drawBorderWithTitle(QFGraphicsContext* context, int32_t kind, QFRect rect, QFString* title) override;
    QFRect getTitleRectForControlType(int32_t type, QFRect rect) override;
    /** Grown by 3 on every side. */
    QFRect getDrawingRectForControlType(int32_t type, QFRect rect) override;
    QFRect getKnobRectForControlType(int32_t type, QFRect rect, float value, float proportion) override;
    /** Kind 3 with a title: grown upwards by half the system font's size. */
    QFRect getTitledBorderRect(int32_t type, QFRect rect, QFString* title) override;
    float getHorizontalScrollerHeight() override;
    float getVerticalScrollerWidth() override;
    /** Face over the part of the rect within the clip; the context's colour is given back. */
    void fillBackground(QFGraphicsContext* context, QFRect rect, QFRect clipRect) override;
    void drawWindowDecoration(QFGraphicsContext* context, QFRect frame, QFString* title, QFImage* icon, bool active,
        bool closable, bool minimizable, bool zoomable, int32_t pressedButton, int32_t style) override;
    /** The base size, two pixels higher. */
    QFSize getTitleSizeForString(QFString* string, QFFont* font, bool withCheckColumn) override;
    /** The menu colour inside a raised bevel. */
    void drawMenuBackground(QFGraphicsContext* context, QFRect rect) override;
    void drawSubmenuItem(QFGraphicsContext* context, QFRect rect, QFString* title, QFFont* font, int32_t alignment,
        bool hasArrow, bool enabled, bool selected, bool ticked, bool hasCheckColumn) override;
    /** A filled tick placed from the rect's width alone, in the (selected) text colour. */
    void drawMenuCheckMark(QFGraphicsContext* context, QFRect rect, bool enabled, bool ticked, bool selected) override;
    bool usesNativeMenus() override;
    float getTextMargin() override;

    /** 13: the side of a check box and the diameter of a radio button. */
    virtual float getCheckBoxSize();

    /**
     * A button's box, all lines one pixel wide. Style 6 (scroller arrows and knobs) is flat:
     * face, with a plain shadow outline when pressed, else the raised bevel. Other styles:
     * face (dithered when on and not pressed), sunken when on or pressed, else raised.
     */
    void drawButtonBox(QFGraphicsContext* context, int32_t style, QFRect rect, bool on, bool pressed);
    /** A 50 % checkerboard of highlight on face aligned to device pixels; the context's colour
     *  is not changed. */
    void fillDithered(QFGraphicsContext* context, QFRect rect);
    /** A small arrow (rows of 7, 5, 3 and 1 pixels) at the point truncated to whole pixels in
     *  the text colour: 0 up, 1 down, 2 left, 3 right; disabled with a highlight line first. */
    void drawArrow(QFGraphicsContext* context, int32_t direction, float x, float y, bool enabled);

private:
    /** The cached colour of the scheme's colour at that index, made again only when the
     *  scheme's value changed; not retained for the caller. */
    static QFColor* _systemColor(int32_t index);
    /** Up to four one-pixel frames: outer top-left, outer bottom-right, inner top-left, inner
     *  bottom-right, each in its colour or left out (null); a gap leaves part of the top edges
     *  out. Nothing for a width or height below 1. */
    void _drawFrames(QFGraphicsContext* context, QFRect rect, QFColor* outerTopLeft, QFColor* outerBottomRight,
        QFColor* innerTopLeft, QFColor* innerBottomRight, const QFRect* gap);
    /** The bevel of a border kind, with an optional gap in its top edges. */
    void _drawClassicBevel(QFGraphicsContext* context, int32_t kind, QFRect rect, const QFRect* gap);
    void _drawCheckBox(QFGraphicsContext* context, QFRect rect, int32_t state, bool enabled, bool highlighted);
    void _drawRadioButton(QFGraphicsContext* context, QFRect rect, int32_t state, bool enabled, bool highlighted);
    /** A text field's look with a button of arrows at its right end: pop-up buttons have both
     *  arrows, combo boxes only the down arrow. */
    void _drawFieldWithButton(QFGraphicsContext* context, QFRect rect, bool enabled, bool bothArrows);
    void _drawScroller(QFGraphicsContext* context, QFRect rect, bool enabled, int32_t highlighted);
    void _drawKnobDisc(QFGraphicsContext* context, QFRect rect);
    void _drawTab(QFGraphicsContext* context, QFRect rect, bool selected);
    /** The stepper arrows of text fields: a raised box with an arrow, sunken and the arrow
     *  moved when pushed, the arrow greyed when disabled. */
    void _drawStepperArrow(QFGraphicsContext* context, int32_t type, QFRect rect, bool enabled, bool pushed);
};

/** The classic platform's visual styles are not used here: false, so callers take their
 *  classic path. */
bool QFWindowsThemesActive();

/**
 * The two-ridge grip of split-view dividers and the browser's resize grip: the rect in face
 * with ridges (highlight, shadow, dark shadow, shadow) across the middle of its longer side,
 * min(longer side − 8, 30) pixels long; only the fill when that is not positive. Reads its
 * colours from the scheme at each call; the graphics state is saved and restored.
 */
void QFWindowsDrawGrip(QFGraphicsContext* context, float x, float y, float width, float height);
