#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>
#include <memory>

class QFAffineTransform;
class QFColor;
class QFDrawPath;
class QFFont;
class QFStorage;
class QFString;
struct QFGraphicsTarget;
class QFPlatformSurface;

/** The rectangle that stands for "nothing is clipped". */
inline constexpr QFRect kQFNoClipRect { -1e10f, -1e10f, 1e20f, 1e20f };

/** One drawing state of a context's stack. The transform is the state's own; font and colour
 *  are retained (either may be null: no font, opaque black). */
struct QFGraphicsState {
    QFAffineTransform* transform;
    QFFont* font;
    QFColor* color;
    /** In target coordinates: user coordinates plus the transform's translation. */
    QFRect clip;
    /** 0 draws lines one pixel wide. */
    float lineWidth;
    uint8_t antialias;
};

/**
 * What every view, control, appearance, colour, font and image draws through: a stack of
 * drawing states (transform, font, colour, clip rectangle, line width, antialiasing) over a
 * target, a window's backing surface or an image. Every drawing call and every change of state
 * goes on to the back end, the virtual operations below (in their fixed order); the one back end
 * draws through the Platform canvas and text (QFUserInterface/Native).
 *
 * A process-wide focus stack says where drawing goes: lockFocus pushes a context and begins
 * drawing on its target, unlockFocus ends it; getCurrentContext is the top. Drawing calls work
 * only while their context is locked. Saves and restores pair up, and a restore tells the back
 * end only what differs from the state below.
 *
 * Failures: unbalanced focus reports the fatal error "QFGraphicsContext: Lock/unlock focus not
 * balanced" (the top entry is still removed; nothing when the stack is empty); a restore with
 * only the base state left is logged and keeps it. The reserved operations A and B raise
 * "QFNotImplementedException". Errors of the drawing library are never raised: what cannot be
 * drawn (a singular transform, coordinates that are not numbers) draws nothing.
 *
 * Ownership: a context owns its target record and its states; the focus stack retains the
 * contexts on it. User-interface thread only; nothing is locked.
 *
 *     auto target = std::make_unique<QFGraphicsTarget>();
 *     target->image = &surface;
 *     QFGraphicsContext* gc = QFGraphicsContext::createWithTarget(std::move(target)); // autoreleased
 *     gc->lockFocus();
 *     gc->setColor(QFColor::createWithRedGreenBlue(1, 0, 0));
 *     gc->fillRect(10, 10, 20, 5);
 *     gc->unlockFocus();
 */
class QFGraphicsContext : public QFObject {
public:
    QFGraphicsContext();
    ~QFGraphicsContext() override;

    /** A new autoreleased context that owns the record. */
    static QFGraphicsContext* createWithTarget(std::unique_ptr<QFGraphicsTarget> target);
    /** The top of the focus stack; null when nothing is locked. */
    static QFGraphicsContext* getCurrentContext();
    static int32_t getFocusCount();
    /** Restores and unlocks the contexts above the count, top first. */
    static void unwindFocusToCount(int32_t count);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    void lockFocus();
    void unlockFocus();

    void saveGraphicsState();
    void restoreGraphicsState();
    int32_t getStateCount();
    /** Restores while more states than the count (at least the base state) exist. */
    void restoreToStateCount(int32_t count);

    /** Adds to the translation in target coordinates (not through the matrix). */
    void translateBy(float dx, float dy);
    void resetTransform();
    QFPoint getTranslation();

    /** Intersects the clip with the rectangle, shifted by the translation. */
    void clipToRect(QFRect rect);
    /** The clip shifted back by the translation; the no-clip rectangle unchanged. */
    QFRect getClipRect();
    /** Intersects the clip with the path until the next restore; not kept in the state. */
    void clipToPath(QFDrawPath* path);
    /**
     * The user-space bounds of what drawing can reach now (the clip within the target, a pixel
     * wider on each side), for painting that can skip the parts nobody sees. All zeros when
     * nothing can be drawn (not drawing, an empty clip, a transform without inverse).
     */
    QFRect getVisibleBoundsInUserSpace();

    void setColor(QFColor* color);
    QFColor* getColor();
    void setFont(QFFont* font);
    QFFont* getFont();
    void setLineWidth(float width);
    float getLineWidth();
    void setAntialiasing(bool flag);
    bool getAntialiasing();

    /**
     * Draws the integer rectangle (sx, sy, sw, sh) of the pixels, which must lie within them,
     * into the destination rectangle, scaled when the sizes differ, with every alpha multiplied
     * by the opacity. The mode: 1 copies, 2 blends over, any other keeps the current mode.
     * Images draw themselves through it.
     */
    void drawSurface(const QFPlatformSurface& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, QFRect destination,
        int32_t mode, double opacity);
    /** Sets every pixel the clip lets drawing reach to the straight ARGB colour. */
    void clearDrawingArea(uint32_t argb);
    /** Covers the rectangle with a checkerboard of single device pixels, aligned to the
     *  target's pixels whatever the translation: `even` where the device column and row add up
     *  to an even number, `odd` elsewhere (null is opaque black). The current colour stays. */
    void fillCheckerboard(QFRect rect, QFColor* even, QFColor* odd);

    /** The record the back end draws with. */
    QFGraphicsTarget* getTarget() { return _target.get(); }

    // The drawing and back-end operations, in their fixed order.
    virtual void beginPath();
    /** Starts a new figure at the point, discarding the previous path. */
    virtual void moveTo(float x, float y);
    virtual void moveToPoint(QFPoint point);
    virtual void lineTo(float x, float y);
    virtual void lineToPoint(QFPoint point);
    virtual void curveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    virtual void curveToPoints(QFPoint c1, QFPoint c2, QFPoint end);
    /** Angles in radians from +x toward +y (clockwise on the screen); the flag turns the other way. */
    virtual void arcTo(float cx, float cy, float radius, float startAngle, float endAngle, bool counterClockwise);
    virtual void closePath();
    virtual void endPath();
    /** The path becomes a copy of the given one. */
    virtual void setPath(QFDrawPath* path);
    /** The path and the figure stay, so the same figure can be stroked too. */
    virtual void fillPath();
    virtual void strokePath();
    virtual void fillDrawPath(QFDrawPath* path);
    virtual void strokeDrawPath(QFDrawPath* path);
    /** Covers [x, x + width) × [y, y + height); a gradient colour paints it itself. */
    virtual void fillRect(float x, float y, float width, float height);
    /** Outlines the pixels x .. x + width − 1 and y .. y + height − 1. */
    virtual void strokeRect(float x, float y, float width, float height);
    virtual void fillCircle(float cx, float cy, float radius);
    virtual void strokeCircle(float cx, float cy, float radius);
    virtual void reservedOperationA(float a, float b, float c, float d, float e, float f);
    virtual void reservedOperationB(float a, float b, float c, float d, float e, float f);
    /** Integer coordinates are pixel centres: a one-pixel line at x = 20 covers column 20. */
    virtual void drawLine(float x1, float y1, float x2, float y2);
    /** Sets the rectangle to transparent black, whatever the compositing. */
    virtual void eraseRect(float x, float y, float width, float height);
    /** The text's baseline at y; nothing without a font or text. */
    virtual void drawStringAtPoint(QFString* string, float x, float y);
    /** Aligned by the flags (low four bits: 1 right, 2 centred, else left; 0x10 top, 0x20
     *  bottom, else centred vertically) and clipped to the rectangle. */
    virtual void drawStringInRect(QFString* string, float x, float y, float width, float height, int32_t flags);
    virtual void reservedOperationC(float a, float b, float c, float d, float e, float f);
    virtual void applyFont(QFFont* font);
    virtual void applyColor(QFColor* color);
    virtual void applyLineWidth(float width);
    virtual void applyTransform(QFAffineTransform* transform);
    /** In target pixels; the no-clip rectangle removes every clip, path clips included. */
    virtual void applyClipRect(float x, float y, float width, float height);
    virtual void applyClipPath(QFDrawPath* path);
    virtual void applyAntialiasing(bool flag);
    virtual void beginDrawing();
    virtual void endDrawing();
    virtual void willSaveGraphicsState();
    virtual void reapplyClip();
    /** Puts what was drawn on the screen (window targets); images hold it already. */
    virtual void flush();

private:
    /** The target's pixels in device space when drawing, else an empty rectangle. */
    QFRect _getDrawableDeviceBounds();
    /** Releases what the back end keeps between drawing sessions. */
    void _releaseBackEndObjects();

    std::unique_ptr<QFGraphicsTarget> _target;
    QFStorage* _states = nullptr;
    QFGraphicsState* _currentState = nullptr;
};
