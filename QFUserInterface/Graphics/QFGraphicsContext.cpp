/*
 * Keeps a stack of drawing states, held by value in a QFStorage, plus a process-wide list of
 * focused contexts. lockFocus pushes a context and starts drawing on it; unlockFocus ends drawing
 * and pops it. Every setter updates the current state and passes the change to the virtual apply
 * operations. saveGraphicsState copies the top state with its own transform and fresh references.
 * restoreGraphicsState tells the back end only what differs from the state below, then pops. Clip
 * rectangles are stored in target coordinates, which is why getters and clip calls shift them by
 * the transform's translation.
 */
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Values/QFAffineTransform.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The message unlockFocus reports for an empty stack or a mismatched top.
constexpr const char* kUnbalancedFocus = "QFGraphicsContext: Lock/unlock focus not balanced";

// Room for the states of a deep view tree without growing.
constexpr int32_t kReservedStates = 16;

// The contexts drawing goes to, innermost last; made by the first lock.
QFList* gFocusStack = nullptr;

bool isNoClip(const QFRect& rect)
{
    // Exact comparison: only a clip equal to kQFNoClipRect in every field counts as no clip.
    return QFEqualRects(rect, kQFNoClipRect);
}

} // namespace

QFGraphicsContext::QFGraphicsContext()
    : _target(std::make_unique<QFGraphicsTarget>())
{
}

QFGraphicsContext::~QFGraphicsContext() = default;

QFClassDescription* QFGraphicsContext::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFGraphicsContext", "QFObject", &QFMakeBare<QFGraphicsContext> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFGraphicsContext* QFGraphicsContext::createWithTarget(std::unique_ptr<QFGraphicsTarget> target)
{
    auto* context = QFNew<QFGraphicsContext>();
    // A null target keeps the default record that the constructor made.
    if (target)
        context->_target = std::move(target);
    return QFAutorelease(context);
}

void QFGraphicsContext::initObject()
{
    QFObject::initObject();
    _states = QFNew<QFStorage>();
    // States are stored by value, element size sizeof(QFGraphicsState), and their pointers are not
    // treated as elements.
    _states->setRefersToElements(false);
    _states->setElementSize(int32_t(sizeof(QFGraphicsState)));
    _states->ensureCapacity(kReservedStates);
    // The base state has its own new transform, no font, no colour, no clip, line width 0 and
    // antialiasing on.
    const QFGraphicsState base { QFNew<QFAffineTransform>(), nullptr, nullptr, kQFNoClipRect, 0.0f, 1 };
    _states->addElement(&base);
    // Points into the storage, so it is refreshed after every add or remove.
    _currentState = static_cast<QFGraphicsState*>(_states->getLastElement());
}

void QFGraphicsContext::releaseObjects()
{
    if (_states) {
        // Each state owns its transform and holds one reference to its font and colour.
        for (int32_t i = 0; i < _states->getCount(); i++) {
            auto* state = static_cast<QFGraphicsState*>(_states->getElementAtIndex(i));
            QFRelease(state->font);
            QFRelease(state->color);
            QFRelease(state->transform);
        }
        QFRelease(_states);
        _currentState = nullptr;
    }
    _releaseBackEndObjects();
    QFObject::releaseObjects();
}

// ---- Focus ----

QFGraphicsContext* QFGraphicsContext::getCurrentContext()
{
    if (!gFocusStack)
        return nullptr;
    return static_cast<QFGraphicsContext*>(gFocusStack->getLastObject());
}

int32_t QFGraphicsContext::getFocusCount()
{
    return gFocusStack ? gFocusStack->getCount() : 0;
}

void QFGraphicsContext::unwindFocusToCount(int32_t count)
{
    if (!gFocusStack)
        return;
    // A negative count unwinds everything; for example, count 1 with three contexts locked pops
    // the top two.
    const int32_t floor = std::max(count, 0);
    while (gFocusStack->getCount() > floor) {
        auto* context = static_cast<QFGraphicsContext*>(gFocusStack->getLastObject());
        // Each context is brought back to its base state before it is unlocked.
        context->restoreToStateCount(1);
        context->unlockFocus();
    }
}

void QFGraphicsContext::lockFocus()
{
    if (!gFocusStack)
        gFocusStack = QFNew<QFList>();
    // Pushed before beginDrawing, so during beginDrawing the current context is this one.
    gFocusStack->addObject(this);
    beginDrawing();
}

void QFGraphicsContext::unlockFocus()
{
    if (!gFocusStack || gFocusStack->getCount() == 0) {
        // Nothing was locked: there is no drawing to end and no entry to take.
        QFFatalError("%s", kUnbalancedFocus);
        return;
    }
    // On a mismatch the fatal error is reported, then drawing on this context still ends and the
    // top entry is removed.
    if (!gFocusStack->getLastObject()->isEqual(this))
        QFFatalError("%s", kUnbalancedFocus);
    endDrawing();
    // May release this context: nothing follows.
    gFocusStack->removeLastObject();
}

// ---- States ----

void QFGraphicsContext::saveGraphicsState()
{
    QFAssertOr(_currentState, return);
    // The back end is told before the new state exists.
    willSaveGraphicsState();
    QFGraphicsState copy = *_currentState;
    // A fresh transform, so a translation made in the new state does not change the saved one
    // below it.
    copy.transform = QFNew<QFAffineTransform>();
    copy.transform->setTransform(_currentState->transform);
    // Each state holds its own references; restoreGraphicsState and releaseObjects drop them.
    QFRetain(copy.font);
    QFRetain(copy.color);
    _states->addElement(&copy);
    _currentState = static_cast<QFGraphicsState*>(_states->getLastElement());
}

void QFGraphicsContext::restoreGraphicsState()
{
    QFAssertOr(_currentState, return);
    const int32_t count = _states->getCount();
    // Only the base state is left, and it is kept.
    if (count < 2) {
        QFLog("QFGraphicsContext: restore without a saved state; the base state stays.");
        return;
    }
    // Copies: a back end that saved from inside an apply would move the elements.
    const QFGraphicsState current = *_currentState;
    const QFGraphicsState below = *static_cast<QFGraphicsState*>(_states->getElementAtIndex(count - 2));
    // Only differences reach the back end. After save and translateBy(5, 0) only applyTransform
    // runs, while an unchanged font or colour is skipped.
    if (!current.transform->isEqual(below.transform))
        applyTransform(below.transform);
    if (current.font != below.font)
        applyFont(below.font);
    if (current.color != below.color)
        applyColor(below.color);
    if (!QFEqualRects(current.clip, below.clip))
        applyClipRect(below.clip.x, below.clip.y, below.clip.width, below.clip.height);
    if (current.lineWidth != below.lineWidth)
        applyLineWidth(below.lineWidth);
    if (current.antialias != below.antialias)
        applyAntialiasing(below.antialias != 0);
    // The state is popped only after the lower values were applied, and its references are dropped
    // after the pop.
    _states->removeLastElement();
    _currentState = static_cast<QFGraphicsState*>(_states->getLastElement());
    if (current.font)
        current.font->release();
    if (current.color)
        current.color->release();
    current.transform->release();
    // Runs on every restore, after the pop, so the back end clips by the restored top.
    reapplyClip();
}

int32_t QFGraphicsContext::getStateCount()
{
    QFAssertOr(_states, return 0);
    return _states->getCount();
}

void QFGraphicsContext::restoreToStateCount(int32_t count)
{
    QFAssertOr(_states, return);
    // The base state is never restored away, so a smaller count stops at it.
    const int32_t floor = std::max(count, 1);
    while (_states->getCount() > floor)
        restoreGraphicsState();
}

// ---- Transform and clip ----

void QFGraphicsContext::translateBy(float dx, float dy)
{
    // A zero translation returns before any back-end call.
    if (dx == 0.0f && dy == 0.0f)
        return;
    QFAssertOr(_currentState, return);
    _currentState->transform->translate(dx, dy);
    applyTransform(_currentState->transform);
}

void QFGraphicsContext::resetTransform()
{
    QFAssertOr(_currentState, return);
    // Sets the identity matrix, dropping translation and any other part.
    _currentState->transform->setMatrix(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    applyTransform(_currentState->transform);
}

QFPoint QFGraphicsContext::getTranslation()
{
    QFAssertOr(_currentState, return {});
    float m11, m12, m21, m22, dx, dy;
    _currentState->transform->getMatrix(m11, m12, m21, m22, dx, dy);
    // The translation is the matrix's dx and dy.
    return { dx, dy };
}

void QFGraphicsContext::clipToRect(QFRect rect)
{
    QFAssertOr(_currentState, return);
    const QFPoint translation = getTranslation();
    // Translation (10, 5) maps rect (0, 0, 20, 20) to (10, 5, 20, 20) in target coordinates.
    const QFRect shifted { rect.x + translation.x, rect.y + translation.y, rect.width, rect.height };
    QFRect& clip = _currentState->clip;
    // The first clip replaces no-clip; later clips can only shrink the stored clip.
    clip = isNoClip(clip) ? shifted : QFIntersectionRect(clip, shifted);
    applyClipRect(clip.x, clip.y, clip.width, clip.height);
}

QFRect QFGraphicsContext::getClipRect()
{
    QFAssertOr(_currentState, return kQFNoClipRect);
    const QFRect clip = _currentState->clip;
    if (isNoClip(clip))
        return clip;
    const QFPoint translation = getTranslation();
    // The reverse of clipToRect: stored (10, 5, 20, 20) with translation (10, 5) reads back as (0,
    // 0, 20, 20).
    return { clip.x - translation.x, clip.y - translation.y, clip.width, clip.height };
}

void QFGraphicsContext::clipToPath(QFDrawPath* path)
{
    applyClipPath(path);
}

QFRect QFGraphicsContext::getVisibleBoundsInUserSpace()
{
    constexpr QFRect kNothing { 0.0f, 0.0f, 0.0f, 0.0f };
    QFAssertOr(_currentState, return kNothing);
    // Empty when not drawing, which makes the check below return zeros.
    QFRect device = _getDrawableDeviceBounds();
    if (!isNoClip(_currentState->clip))
        device = QFIntersectionRect(device, _currentState->clip);
    // Written as a negation so NaN sizes also count as empty.
    if (!(device.width > 0.0f && device.height > 0.0f))
        return kNothing;
    // A pixel around it: strokes sit half a pixel off their coordinates.
    const double left = double(device.x) - 1, top = double(device.y) - 1;
    const double right = double(device.x) + device.width + 1, bottom = double(device.y) + device.height + 1;

    float m11, m12, m21, m22, dx, dy;
    _currentState->transform->getMatrix(m11, m12, m21, m22, dx, dy);
    const double determinant = double(m11) * m22 - double(m21) * m12;
    // A zero or non-finite determinant leaves no inverse to map device points back.
    if (!std::isfinite(determinant) || determinant == 0.0)
        return kNothing;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    // Under rotation or skew any corner can be the extreme, so all four are mapped.
    for (const auto& [x, y] : { std::pair { left, top }, { right, top }, { left, bottom }, { right, bottom } }) {
        // Inverts x' = m11·x + m21·y + dx and y' = m12·x + m22·y + dy.
        const double ux = (m22 * (x - dx) - m21 * (y - dy)) / determinant;
        const double uy = (m11 * (y - dy) - m12 * (x - dx)) / determinant;
        minX = std::min(minX, ux);
        minY = std::min(minY, uy);
        maxX = std::max(maxX, ux);
        maxY = std::max(maxY, uy);
    }
    // And a unit around that: a pen of width 1 reaches half a unit beyond its line.
    return { float(minX - 1), float(minY - 1), float(maxX - minX + 2), float(maxY - minY + 2) };
}

// ---- Attributes ----

void QFGraphicsContext::setColor(QFColor* color)
{
    QFAssertOr(_currentState, return);
    // Compared by pointer: the same object skips QFAssign and the back end, while an equal but
    // distinct colour is applied.
    if (_currentState->color == color)
        return;
    QFAssign(_currentState->color, color);
    applyColor(color);
}

QFColor* QFGraphicsContext::getColor()
{
    QFAssertOr(_currentState, return nullptr);
    return _currentState->color;
}

void QFGraphicsContext::setFont(QFFont* font)
{
    QFAssertOr(_currentState, return);
    // The same pointer check as setColor, which avoids a back-end font change.
    if (_currentState->font == font)
        return;
    QFAssign(_currentState->font, font);
    applyFont(font);
}

QFFont* QFGraphicsContext::getFont()
{
    QFAssertOr(_currentState, return nullptr);
    return _currentState->font;
}

void QFGraphicsContext::setLineWidth(float width)
{
    QFAssertOr(_currentState, return);
    // An equal width makes no back-end call.
    if (_currentState->lineWidth == width)
        return;
    _currentState->lineWidth = width;
    applyLineWidth(width);
}

float QFGraphicsContext::getLineWidth()
{
    QFAssertOr(_currentState, return 0.0f);
    return _currentState->lineWidth;
}

void QFGraphicsContext::setAntialiasing(bool flag)
{
    QFAssertOr(_currentState, return);
    // Stored as 0 or 1, so restoreGraphicsState can compare it directly.
    const uint8_t value = flag ? 1 : 0;
    if (_currentState->antialias == value)
        return;
    _currentState->antialias = value;
    applyAntialiasing(flag);
}

bool QFGraphicsContext::getAntialiasing()
{
    QFAssertOr(_currentState, return false);
    return _currentState->antialias != 0;
}
