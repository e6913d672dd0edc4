#pragma once

#include "QFUserInterface/Appearance/QFAppearance.h"

/**
 * The brushed-metal look ("MetalAppearance", title "Metal"): the plain look's drawing in metal
 * greys, with gradient bezels for buttons and slider tracks, a tiled background image
 * "MetalBG", a blue glow on pressed and on buttons and a grip on volume-slider knobs.
 *
 * Its greys, the raised gradient (darker at the top) and the pressed gradient (lighter at the
 * top), the background image and the 41 × 41 glow image are process-wide, made on first use and
 * kept. Gradients are handed out where colours are expected: filling a rectangle with one
 * paints the gradient.
 *
 * User-interface thread only.
 *
 *     QFAppearance* metal = QFAppearance::getAppearanceWithIdentifier(QFSTR("MetalAppearance"));
 *     metal->fillBackground(gc, bounds, dirtyRect);
 */
class QFMetalAppearance : public QFAppearance {
public:
    QFMetalAppearance();
    ~QFMetalAppearance() override;

    /** Enters the class in the class registry. */
    static QFClassDescription* registerClass();

    QFClassDescription* getClassDescription() override;
    /** Makes the two gradients on first use. */
    void initObject() override;

    QFString* getTitle() override;
    QFString* getIdentifier() override;
    QFColor* getDarkGrayColor() override;
    QFColor* getLightGrayColor() override;
    /** Enabled buttons 1 to 5: the pressed gradient when highlighted, else the raised one. */
    QFColor* getBackgroundColorForControlType(int32_t type, bool enabled, bool highlighted) override;
    /** Enabled progress bars and sliders: the raised gradient. */
    QFColor* getFrameColorForControlType(int32_t type, bool enabled, bool highlighted) override;
    QFColor* getTextColorForControlType(int32_t type, bool enabled, bool highlighted) override;
    /** Its own dial face (15) and push-button glow and sheen (1); the rest as the base. */
    void drawControl(QFGraphicsContext* context, int32_t type, QFRect rect, int32_t bezelStyle, int32_t intValue,
        bool enabled, int32_t highlighted, bool emphasised) override;
    /** A grip on volume-slider knobs (16); the rest as the base. */
    void drawControlPart(QFGraphicsContext* context, int32_t type, QFRect rect, float value, float proportion,
        bool enabled, bool highlighted, bool flag) override;
    /** The background image tiled from the rect's origin over the part of the rect within the
     *  clip (and within what the context can reach); the base fill without an image of
     *  positive size. */
    void fillBackground(QFGraphicsContext* context, QFRect rect, QFRect clipRect) override;
    bool usesNativeMenus() override;

    /** The 41 × 41 glow image (discs from white at the rim to blue (0.5, 0.6, 1) at the
     *  centre) scaled into the rect of the current context, blended over. */
    virtual void drawGlow(float x, float y, float width, float height);
};
