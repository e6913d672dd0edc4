#pragma once

#include "QFUserInterface/Graphics/QFColorGradient.h"

/**
 * A gradient that paints a rectangle fill as concentric discs around the rectangle's centre
 * (fillCircle with the scratch blends), from the largest to the smallest. Let R be half the
 * diagonal and n = R / 2, truncated: with four colours the centre is c0, reaching c1 near radius
 * n, c2 from radius n to c3 near 2n − 1. One colour fills the rectangle; any other count paints
 * nothing. Discs that cannot meet the clip are not drawn, nor transparent ones, nor those below
 * an opaque disc that covers the clip. Of more than 4096 translucent discs covering the clip,
 * those below the point where less than 1/1024 of them shows through are left out too.
 *
 *     QFRadialColorGradient* glow = QFAutorelease(QFNew<QFRadialColorGradient>());
 *     glow->addColorsAndPositions(white, 0.0, grey, 0.5, grey, 0.5, black, 1.0);
 */
class QFRadialColorGradient : public QFColorGradient {
public:
    QFClassDescription* getClassDescription() override;
    void drawSwatch(float x, float y, float width, float height) override;
};
