#pragma once

#include <cstdint>
#include <vector>

// A figure of lines, cubic Bézier curves and circular arcs in user coordinates, which a canvas
// fills (even-odd rule, figures closed implicitly), strokes (figures left open) or clips to.
// Each `moveTo` starts a new figure; an arc, like a line, joins the figure's last point to its
// own start. Steps with a coordinate that is not a finite number, and arcs with a radius
// beyond a million pixels, are left out. A plain value: copying copies the figure.
//
//     QFPlatformPath path;
//     path.moveTo(10, 10);
//     path.lineTo(50, 10);
//     path.addArc(50, 30, 20, 270, 180); // clockwise on the screen, down the right side

struct QFPlatformRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class QFPlatformPath {
public:
    enum class Verb : uint8_t { move, line, curve, arc };

    /** One step; `values` holds x, y (move, line), c1x, c1y, c2x, c2y, x, y (curve) or cx, cy,
     *  radius, start and sweep in degrees (arc). */
    struct Element {
        Verb verb;
        double values[6];
    };

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    /** The arc of the circle around (cx, cy) from `startDegrees` (0 along +x, growing toward
     *  +y, clockwise on the screen) through `sweepDegrees` (negative: the other way round; more
     *  than a full turn draws the full circle). */
    void addArc(double cx, double cy, double radius, double startDegrees, double sweepDegrees);

    bool isEmpty() const { return _elements.empty(); }
    const std::vector<Element>& getElements() const { return _elements; }

    /** The smallest rectangle holding the figure without a pen; all zero for an empty path. */
    QFPlatformRect getBounds() const;

private:
    std::vector<Element> _elements;
};
