#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFCoder;

/** Clamps to 0..1; NaN gives 0. */
float QFClampColorComponent(float value);
/** first + (second − first) × t, unclamped: how every colour blend mixes a component. */
float QFBlendColorComponent(float first, float second, float t);

/**
 * Hue, saturation and brightness (each 0..1, clamped; NaN gives 0) to red, green and blue,
 * computed in fixed point with the unit 32760 as the colour panels always have: results are
 * whole units of 1/32760, truncated at each step.
 */
void QFHSBToRGB(float hue, float saturation, float brightness, float* red, float* green, float* blue);

/**
 * A colour: red, green, blue and alpha as floats, nominally 0..1. The factories and the
 * component setters clamp red, green and blue; alpha is stored as given and clamped only where
 * it becomes a pixel value. A new colour is opaque black.
 *
 * Colours are what graphics contexts fill and stroke with. The gradients derive from this class
 * and paint rectangle fills themselves (isSolid answers false for them).
 *
 * Archives: keyed archives hold "red", "green", "blue" and "alpha"; positional ones record
 * version 1 of "QFColor" and the four floats (version 0 had no alpha and decodes as opaque).
 *
 * Ownership as the names say ("create" autoreleased, "new" the caller's); getBlack and the two
 * scratch colours live for the process. User-interface thread only.
 *
 *     QFColor* red = QFColor::createWithRedGreenBlue(1, 0, 0); // autoreleased
 *     red->setInCurrentContext();
 */
class QFColor : public QFObject {
public:
    QFColor();

    static QFColor* createWithRedGreenBlue(float red, float green, float blue);
    /** Red, green and blue clamped; alpha stored unchanged. */
    static QFColor* createWithRedGreenBlueAlpha(float red, float green, float blue, float alpha);
    static QFColor* newWithRedGreenBlue(float red, float green, float blue);
    /** first + (second − first) × t: red, green and blue clamped, alpha not. */
    static QFColor* createByBlending(QFColor* first, QFColor* second, float t);
    /**
     * The same blend of all four components, unclamped, in the next of two process-wide scratch
     * colours, which it answers: valid until the next-but-one call. Painting that blends per
     * line uses it, so it allocates nothing.
     */
    static QFColor* getScratchBlend(QFColor* first, QFColor* second, float t);
    /** One opaque black for the process. */
    static QFColor* getBlack();

    QFClassDescription* getClassDescription() override;
    /** Equal to a colour of this class or a derived one with the same red, green and blue;
     *  alpha is not compared. */
    bool isEqual(QFObject* other) override;
    uintptr_t getHash() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    void setRedComponent(float value);
    void setGreenComponent(float value);
    void setBlueComponent(float value);
    float getRedComponent() const { return _red; }
    float getGreenComponent() const { return _green; }
    float getBlueComponent() const { return _blue; }
    float getAlphaComponent() const { return _alpha; }

    /** Makes an opaque copy the current context's colour; nothing without a current context. */
    void setInCurrentContext();

    virtual bool isSolid();
    /** Paints the rectangle in the current context, which must exist. */
    virtual void drawSwatch(float x, float y, float width, float height);
    /** An autoreleased copy at alpha 0.5 (gradients: a linear gradient of such copies). */
    virtual QFColor* createWithHalfAlpha();

protected:
    float _red = 0.0f;
    float _green = 0.0f;
    float _blue = 0.0f;
    float _alpha = 1.0f;
};
