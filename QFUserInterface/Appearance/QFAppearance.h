#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>

class QFColor;
class QFDictionary;
class QFFilePath;
class QFFileType;
class QFFont;
class QFGraphicsContext;
class QFImage;
class QFList;
class QFString;

/** The control types controls and appearances share; skins name them (QFBitmapAppearance). */
enum QFControlType : int32_t {
    QFControlTypeGeneric = 0,
    QFControlTypePushButton = 1,
    QFControlTypeSwitchButton = 2,
    QFControlTypeRadioButton = 3,
    QFControlTypePopUpButton = 4,
    QFControlTypePullDownButton = 5,
    QFControlTypeColorWell = 6,
    QFControlTypeLabel = 7,
    QFControlTypeProgressBar = 8,
    QFControlTypeScroller = 9,
    QFControlTypeScrollerLeftButton = 10,
    QFControlTypeScrollerRightButton = 11,
    QFControlTypeScrollerUpButton = 12,
    QFControlTypeScrollerDownButton = 13,
    QFControlTypeSlider = 14,
    QFControlTypeCircularSlider = 15,
    QFControlTypeVolumeSlider = 16,
    QFControlTypeTextField = 17,
    QFControlTypeTextFieldArrowUp = 18,
    QFControlTypeTextFieldArrowDown = 19,
    QFControlTypeTriangle = 20,
    QFControlTypeSeparator = 21,
    QFControlTypeHeaderField = 22,
    QFControlTypeDataField = 23,
    QFControlTypeComboBox = 24,
    QFControlTypeComboBoxButton = 25,
    QFControlTypeHorizontalScrollerButton = 26,
    QFControlTypeVerticalScrollerButton = 27,
    QFControlTypeHorizontalSliderButton = 28,
    QFControlTypeVerticalSliderButton = 29,
    QFControlTypeHorizontalProgressBar = 30,
    QFControlTypeVerticalProgressBar = 31,
    QFControlTypeSquareButton = 32,
    QFControlTypeHorizontalSlider = 33,
    QFControlTypeVerticalSlider = 34,
    QFControlTypeHorizontalScroller = 35,
    QFControlTypeVerticalScroller = 36,
    QFControlTypeHorizontalVolumeSlider = 37,
    QFControlTypeVerticalVolumeSlider = 38,
    QFControlTypeLevelMeter = 39,
    QFControlTypeSplitViewDevider = 40,
    QFControlTypeTab = 41,
    QFControlTypeFontWell = 42,
    /** How many types have a name. */
    QFControlTypeNamedCount = 43,
    /** Menu text, for its default alignment only. */
    QFControlTypeMenuText = 43,
    /** Drawn by drawTitleForControlType like the buttons 2 to 5. */
    QFControlTypeButtonTitle = 45,
};

/** The default of the control type, for the title operations' alignment argument. */
inline constexpr int32_t kQFDefaultTextAlignment = 255;

/**
 * Fills a triangle with the context's colour around the centre (x + 0.5, y + 0.5) truncated to
 * whole numbers: direction 0 up (half size + 1), 1 down, 2 left, 3 right. Another direction
 * fills an empty path.
 */
void QFDrawArrowTriangle(QFGraphicsContext* context, int32_t direction, float x, float y, float halfSize);

/**
 * The look of the user interface: controls ask the current appearance for fonts, colours and
 * sizes and let it draw their bezels, knobs and titles. This class is also "Simple Appearance",
 * the plain look drawn from lines, fills and discs; skins and other looks derive from it and
 * fall back to it for what they do not define.
 *
 * The registry (process-wide, user-interface thread only) keeps every registered appearance in
 * registration order and one of them as current. The first getCurrentAppearance chooses it
 * silently (identifier "WindowsAppearance", or the title held by the preference
 * "QFAppearanceTitle"); it may answer null, so callers check. setCurrentAppearance activates the
 * new one and posts "QFAppearanceChangedNotification"; views caching fonts, colours or images
 * observe it and redraw.
 *
 * Base fonts, colours and the error-mark image are made on first request and live for the
 * process; the termination handler empties the registry.
 *
 *     QFAppearance* appearance = QFAppearance::getCurrentAppearance();
 *     if (appearance)
 *         appearance->drawControl(gc, QFControlTypePushButton, rect, 5, 0, true, false, false);
 */
class QFAppearance : public QFObject {
public:
    QFAppearance();
    ~QFAppearance() override;

    // The registry.
    /** The current appearance, chosen on first use without activation or notice; may be null. */
    static QFAppearance* getCurrentAppearance();
    /** Deactivates the previous one (when another), activates the new one (also when already
     *  current) and posts "QFAppearanceChangedNotification" for a non-null one. */
    static void setCurrentAppearance(QFAppearance* appearance);
    /** Loads the registry when empty; null, logged with the available identifiers, when none has it. */
    static QFAppearance* getAppearanceWithIdentifier(QFString* identifier);
    /** The registered appearances in order (created empty on first use). */
    static QFList* getAppearances();
    /** Appends; the first registered one observes the preference changes. */
    static void registerAppearance(QFAppearance* appearance);
    /** Fills an empty registry: the plain look, the metal look and the classic look, then the
     *  bundles of the resource folder; a bundle that fails is reported and left out. */
    static void loadAppearances();
    /** Enters the class in the class registry. */
    static QFClassDescription* registerClass();
    /** "QF Appearance", extension "appearance". */
    static QFFileType* getFileType();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Follows the preference "QFAppearanceTitle". */
    void handleNotification(QFNotification* notification) override;

    virtual bool hasScrollerArrowsAtBothEnds();
    virtual void deactivate();
    virtual void activate();
    /** The path of the bundle's "Info.plist". */
    virtual void setBundle(QFFilePath* infoPath);
    virtual QFString* getTitle();
    virtual QFString* getIdentifier();
    /** Not retained; nothing in the framework reads it. */
    virtual void setUserObject(QFObject* object);
    virtual QFObject* getUserObject();
    virtual QFFont* getSystemFont();
    virtual QFFont* getSmallSystemFont();
    virtual QFFont* getUserFont();
    virtual QFFont* getFixedWidthFont();
    /** Null: the base has no headline font. */
    virtual QFFont* getHeadlineFont();
    virtual QFColor* getBlackColor();
    virtual QFColor* getWhiteColor();
    virtual QFColor* getDarkGrayColor();
    virtual QFColor* getLightGrayColor();
    virtual QFColor* getColorForIdentifier(QFString* identifier);
    virtual void setColorForIdentifier(QFColor* color, QFString* identifier);
    virtual QFColor* getControlColor();
    virtual QFColor* getWindowFrameColor();
    virtual QFColor* getBackgroundColorForControlType(int32_t type, bool enabled, bool highlighted);
    virtual QFColor* getFrameColorForControlType(int32_t type, bool enabled, bool highlighted);
    virtual QFColor* getTextColorForControlType(int32_t type, bool enabled, bool highlighted);
    virtual QFColor* getSelectedTextBackgroundColorForControlType(int32_t type, bool focused);
    /** Always getSelectedTextBackgroundColorForControlType. */
    virtual QFColor* getSelectionColorForControlType(int32_t type, bool focused);
    virtual QFColor* getSelectedTextColorForControlType(int32_t type, bool focused);
    virtual QFColor* getLightBorderColor();
    virtual QFColor* getAccentColor();
    virtual QFColor* getMenuBackgroundColor();
    virtual QFColor* getMenuTextColor();
    virtual QFColor* getSelectedMenuTextColor();
    virtual QFColor* getSelectedMenuBackgroundColor();
    virtual QFColor* getContentBackgroundColor();
    /** The appearance's own image of that name; null in the base. */
    virtual QFImage* getImageNamed(QFString* name);
    /** Kinds: 1 black and 3 grey outlines, 2 and 8 lowered, 4 and 5 raised. */
    virtual void drawBorder(QFGraphicsContext* context, int32_t kind, QFRect rect);
    /** Edges: 0 top, 1 bottom, 2 left, 3 right. */
    virtual float getBorderWidthForControlType(int32_t type, int32_t edge);
    virtual QFRect getContentRectForControlType(int32_t type, QFRect rect);
    /** Traces the outline path of types 13 and 14 without stroking or filling it. */
    virtual void drawFrameForControlType(QFGraphicsContext* context, int32_t type, QFRect rect);
    /** The body of a control. For scrollers `highlighted` is a part code: 3 the first arrow
     *  pressed, 2 the second. `emphasised` marks the default push button. */
    virtual void drawControl(QFGraphicsContext* context, int32_t type, QFRect rect, int32_t bezelStyle, int32_t intValue,
        bool enabled, int32_t highlighted, bool emphasised);
    /** The moving part of a control (bar, knob, level, dial dot); value and proportion 0..1. */
    virtual void drawControlPart(QFGraphicsContext* context, int32_t type, QFRect rect, float value, float proportion,
        bool enabled, bool highlighted, bool flag);
    /** A null font is the system font; alignment 255 the type's default. */
    virtual void drawTitleForControlType(QFGraphicsContext* context, int32_t type, QFRect rect, QFString* title,
        QFFont* font, int32_t alignment, bool enabled, bool highlighted, bool flag);
    /** Draws nothing in any appearance of this system. */
    virtual void drawDecorationForControlType(QFGraphicsContext* context, int32_t type, QFRect rect, bool enabled,
        bool highlighted);
    virtual void drawErrorMark(QFGraphicsContext* context, int32_t type, QFRect rect);
    virtual void drawFocusRing(QFGraphicsContext* context, QFRect rect);
    /** The border, and a non-empty title on the line above its top edge. */
    virtual void drawBorderWithTitle(QFGraphicsContext* context, int32_t kind, QFRect rect, QFString* title);
    virtual QFColor* getFocusRingColor();
    /** A 13 × 13 red disc with a white exclamation mark, made once. */
    virtual QFImage* getErrorMarkImage();
    /** Over the rect's top-right corner. */
    virtual QFRect getErrorMarkRect(QFGraphicsContext* context, int32_t type, QFRect rect);
    virtual QFRect getTitleRectForControlType(int32_t type, QFRect rect);
    /** The area a control paints. */
    virtual QFRect getDrawingRectForControlType(int32_t type, QFRect rect);
    virtual QFRect getFocusRingRectForControlType(int32_t type, QFRect rect);
    virtual QFRect getKnobRectForControlType(int32_t type, QFRect rect, float value, float proportion);
    /** Where the knob of a slider-like control runs: the title rectangle, arrows left out. */
    virtual QFRect getTrackRectForControlType(int32_t type, QFRect rect);
    /** The default background of views; null in the base (views then draw none). */
    virtual QFColor* getViewBackgroundColor();
    /** The area a box with a border and title paints: grown upwards by a title line. */
    virtual QFRect getTitledBorderRect(int32_t type, QFRect rect, QFString* title);
    virtual bool isOpaqueForControlType(int32_t type, QFRect rect);
    virtual float getHorizontalScrollerHeight();
    virtual float getVerticalScrollerWidth();
    virtual bool hasScrollerButtons();
    /** How far scrollers reach over a scroll view's border. */
    virtual float getScrollViewBorderInset();
    virtual QFSize getMinimumSizeForControlType(int32_t type);
    virtual QFSize getPreferredSizeForControlType(int32_t type);
    virtual QFSize getMaximumSizeForControlType(int32_t type);
    virtual QFSize getPressedTitleOffset();
    /** 0 (left) for text fields, data fields, combo boxes and menu text; 2 (centred) otherwise. */
    virtual int32_t getDefaultTextAlignmentForControlType(int32_t type);
    /** The window background over the part of the rect within the clip rect. */
    virtual void fillBackground(QFGraphicsContext* context, QFRect rect, QFRect clipRect);
    /** Draws nothing in any appearance of this system. */
    virtual void drawWindowDecoration(QFGraphicsContext* context, QFRect frame, QFString* title, QFImage* icon,
        bool active, bool closable, bool minimizable, bool zoomable, int32_t pressedButton, int32_t style);
    /** A null font is the system font; "-" is a separator a third of a line high. */
    virtual QFSize getTitleSizeForString(QFString* string, QFFont* font, bool withCheckColumn);
    virtual void drawMenuBackground(QFGraphicsContext* context, QFRect rect);
    /** Directions of the arrow: 0 up, 1 down, 2 left, 3 right. */
    virtual void drawMenuItem(QFGraphicsContext* context, QFRect rect, QFString* title, QFFont* font,
        int32_t alignment, bool hasArrow, bool enabled, bool selected, bool ticked, bool hasCheckColumn,
        int32_t arrowDirection);
    virtual void drawSubmenuItem(QFGraphicsContext* context, QFRect rect, QFString* title, QFFont* font,
        int32_t alignment, bool hasArrow, bool enabled, bool selected, bool ticked, bool hasCheckColumn);
    virtual void drawMenuCheckMark(QFGraphicsContext* context, QFRect rect, bool enabled, bool ticked, bool selected);
    virtual bool usesNativeMenus();
    virtual float getTextMargin();
    /** True when windows draw their background once into an image, stretched to their size,
     *  and copy from it. */
    virtual bool stretchesWindowBackgroundImage();
    virtual bool usesGradientTableRows();
    /** Concentric outlines from the start colour towards a fixed blue grey; `unused` is not read. */
    virtual void drawTableRowGradient(QFGraphicsContext* context, QFRect unused, QFRect rect, QFColor* startColor);
    virtual float getTableRowGradientHeight();
    virtual void runAppearanceEditor();

protected:
    /** The lines of a raised (not pressed) or pressed button edge around the rect. */
    void _drawBevel(QFGraphicsContext* context, QFRect rect, bool pressed);
    /** The 1-pixel relief disc of radio buttons and dials, faced in the colour. */
    void _drawReliefDisc(QFGraphicsContext* context, float cx, float cy, float radius, QFColor* face);
    /** The mix of two colours, halfway. */
    static QFColor* _mix(QFColor* first, QFColor* second);

private:
    QFObject* _userObject = nullptr;
    QFDictionary* _colors = nullptr;
};
