#pragma once

#include "QFUserInterface/Graphics/QFColor.h"

#include <cstdint>

class QFGraphicsContext;
class QFList;

/**
 * A colour that paints a rectangle fill as a linear gradient of one-pixel lines through the
 * current graphics context (drawLine with the scratch blends, so painting allocates nothing).
 * Up to four colours, spread evenly over the rectangle whatever the stored positions say; the
 * angle (radians) picks the side of the first colour: top for −π/4..π/4, right up to 3π/4,
 * bottom beyond ±3π/4, left from −3π/4 to below −π/4. Three and four colours split the extent
 * in two halves (four: c0→c1, then c2→c3), so with an odd extent the last line stays unpainted.
 *
 * Only the lines that meet the clip are drawn; a rectangle without a positive width and height
 * draws nothing. The inherited components are not used for painting.
 *
 * Archives (keyed): "colors" (QFColor), "positions" (QFNumber floats), "angle".
 * Ownership: the lists are the gradient's. User-interface thread only.
 *
 *     QFColorGradient* g = QFAutorelease(QFNew<QFColorGradient>());
 *     g->addColorsAndPositions(top, 0.0, bottom, 1.0);
 *     gc->setColor(g);
 *     gc->fillRect(0, 0, 100, 20); // twenty lines, top to bottom
 */
class QFColorGradient : public QFColor {
public:
    QFColorGradient();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Same class, equal colour and position lists, equal angles. */
    bool isEqual(QFObject* other) override;
    uintptr_t getHash() override;

    bool isSolid() override;
    void drawSwatch(float x, float y, float width, float height) override;
    QFColor* createWithHalfAlpha() override;

    virtual float getAngle();
    virtual void addToAngle(float delta);

    /** Pairs of a colour and its position; a null colour ends the list early. */
    template <class... Rest>
    void addColorsAndPositions(QFColor* color, double position, Rest... rest)
    {
        if (!color)
            return;
        _addColorAndPosition(color, position);
        if constexpr (sizeof...(Rest) >= 2)
            addColorsAndPositions(rest...);
    }
    /** Appends the other's colours and positions and takes its angle. */
    void addColorsFromGradient(QFColorGradient* other);
    int32_t getColorCount();
    QFColor* getColorAtIndex(int32_t index);
    void setColorAtIndex(QFColor* color, int32_t index);

protected:
    /** The colours when there are one to four and each is a colour; else 0 (paint nothing). */
    int32_t _getPaintableColors(QFColor* colors[4]);
    /** Fills the rectangle with the one colour of a gradient, which may be a gradient itself
     *  (one holding itself stops after a few rounds). */
    void _fillWithSingleColor(QFGraphicsContext* gc, QFColor* color, float x, float y, float width, float height);

private:
    void _addColorAndPosition(QFColor* color, double position);

    QFList* _colors = nullptr;
    QFList* _positions = nullptr;
    float _angle = 0.0f;
};
