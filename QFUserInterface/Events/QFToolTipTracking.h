#pragma once

#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>

class QFObject;
class QFPlatformNativeWindow;
class QFString;

/**
 * What tool-tip tracking asks of a root view: its native window, the initial delay of its
 * tool-tip control, the view under a screen point and that view's tool tip, and showing and
 * hiding the tip. Root views implement it; the tracking decides only when a tip shows. Views are
 * compared by identity and never kept.
 */
class QFToolTipClient {
public:
    /** The window the root view fills; null when it has none. */
    virtual QFPlatformNativeWindow* getToolTipNativeWindow() = 0;
    /** The tool-tip control's initial delay in milliseconds; 0 when the window has none. */
    virtual uint32_t getToolTipInitialDelay() = 0;
    /** The deepest view under the point (screen pixels); null for none. */
    virtual QFObject* getToolTipViewAtScreenPoint(QFPoint point) = 0;
    /** The view's tool-tip text at the point; null for none. */
    virtual QFString* getToolTipTextOfView(QFObject* view, QFPoint point) = 0;
    /** Shows the view's tip at its tool-tip place for the point. */
    virtual void showToolTipOfView(QFObject* view, QFPoint point) = 0;
    virtual void hideToolTip() = 0;
    /** The framework-wide switch of tool tips. */
    virtual bool areToolTipsEnabled() = 0;

protected:
    ~QFToolTipClient() = default;
};

// Tool-tip tracking beside the event translation: a tip shows once the pointer has rested on a
// view with a tool tip for the initial delay, follows the pointer while shown, and goes when the
// pointer leaves the view, a button or key is used, or another root view gets events. A
// repeating timer of the initial delay (made with the first translated event of a window that
// has a tool-tip control, ended with the process) lets the delay pass without further pointer
// events. User-interface thread only.

/** One step of the tracking for an event of the root view at the screen point: a pointer move
 *  with no button or modifier held, or any other event. */
void QFTrackToolTip(QFToolTipClient* rootView, bool isMouseMove, bool isHeld, QFPoint point);
/** The timer's firing: tracks the tool-tip target at the pointer's last place while its window
 *  lives, shows and has the keyboard focus; otherwise hides and forgets. */
void QFToolTipTimerDidFire(QFObject* unused);
/** Invalidates and lets go of the timer; the process's end runs it (a termination handler). */
void QFToolTipTimerCleanup(void* unused);
/** Makes the tool-tip timer, when the root view's window has a tool-tip control and no timer
 *  runs, and makes the root view the target. False without a timer. */
bool QFToolTipTrackingStart(QFToolTipClient* rootView);
/** A root view that goes: the tracking forgets it. */
void QFToolTipForgetClient(QFToolTipClient* rootView);
/** The pointer's last place on the screen and the focused native window, as the translation
 *  saw them. */
void QFToolTipNotePointer(QFPoint point);
void QFToolTipNoteFocus(uint32_t nativeWindow, bool focused);
/** The tool-tip timer; null while none runs. */
QFObject* QFToolTipGetTimer();
