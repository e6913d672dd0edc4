/*
 * Decides when a root view's tool tip appears, from per-event steps (QFTrackToolTip) and a
 * repeating timer (QFToolTipTimerDidFire) that share process-wide state. gTracked, gTrackedView,
 * gPhase and gEntryTime record the view the pointer rests on: waiting until the initial delay
 * passes, then shown, or suppressed after a held move until the view changes.
 * QFToolTipTrackingStart must run first; it makes the timer and sets gTarget. The Note functions
 * feed in the pointer and focus that the timer reads. Raw client pointers are kept, so
 * QFToolTipForgetClient must run when a root view goes.
 */
#include "QFUserInterface/Events/QFToolTipTracking.h"

#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Threads/QFTimer.h"

namespace {

enum Phase : int32_t { kWaiting = 0, kShown = 1, kSuppressed = -1 };

// The tracking's state, for the process; user-interface thread only.
QFTimer* gTimer = nullptr;
uint32_t gInitialDelay = 0;
QFToolTipClient* gTarget = nullptr;      // the root view the timer tracks for
QFToolTipClient* gTracked = nullptr;     // the root view whose view is tracked
QFObject* gTrackedView = nullptr;        // compared, never used: the tree owns its views
int32_t gPhase = kWaiting;
// Tick count in ms when the view was entered; the unsigned subtraction below still works across a
// wrap of the count.
uint32_t gEntryTime = 0;
QFPoint gPointer { -1.0f, -1.0f };
// Native id of the focused window; 0 for none.
uint32_t gFocusWindow = 0;

void hideAndClear()
{
    if (gTracked)
        gTracked->hideToolTip();
    gTracked = nullptr;
    gTrackedView = nullptr;
    gPhase = kWaiting;
}

bool isPointerCaptured(QFToolTipClient* rootView)
{
    QFPlatformNativeWindow* window = rootView->getToolTipNativeWindow();
    return window && window->getDisplay().getPointerGrabWindow() != 0;
}

uint32_t now()
{
    return QFPlatformRunLoop::current().tickCountMs();
}

} // namespace

void QFTrackToolTip(QFToolTipClient* rootView, bool isMouseMove, bool isHeld, QFPoint point)
{
    // An event for another root view, or any event that is not a move, ends the current tracking
    // first, so a key press or click hides the tip.
    if (gTracked && (gTracked != rootView || !isMouseMove))
        hideAndClear();
    if (!rootView || isPointerCaptured(rootView))
        return;
    if (isMouseMove && !isHeld) {
        QFObject* view = rootView->getToolTipViewAtScreenPoint(point);
        // A move onto a different view drops the old one; the block below may then start waiting
        // on the new one.
        if (view != gTrackedView) {
            hideAndClear();
        } else if (view) {
            if (!rootView->getToolTipTextOfView(view, point))
                hideAndClear();
            else if (gPhase == kShown && rootView->areToolTipsEnabled())
                rootView->showToolTipOfView(view, point); // the tip follows the pointer
        }
        if (!gTracked && view && rootView->getToolTipTextOfView(view, point)) {
            gTracked = rootView;
            gTrackedView = view;
            gPhase = kWaiting;
            gEntryTime = now();
        }
    } else if (gTracked) {
        // No tip until the pointer reaches another view.
        gTracked->hideToolTip();
        // Only a held move over the same root view reaches this with gTracked set, since other
        // events cleared it above. The phase stays suppressed until a view change clears it.
        gPhase = kSuppressed;
    }
    if (gTracked != rootView || gPhase != kWaiting)
        return;
    QFObject* view = rootView->getToolTipViewAtScreenPoint(point);
    // Example: with a delay of 500 and entry at 1000, a call at 1400 returns early; a timer firing
    // at 1500 or later shows the tip.
    if (!view || now() - gEntryTime < gInitialDelay)
        return;
    if (rootView->areToolTipsEnabled())
        rootView->showToolTipOfView(view, point);
    // The phase is set to shown even when tips are disabled, so the tip is not tried again until
    // the view changes.
    gPhase = kShown;
}

void QFToolTipTimerDidFire(QFObject*)
{
    if (gTarget) {
        QFPlatformNativeWindow* window = gTarget->getToolTipNativeWindow();
        // The target's window must be alive, visible and focused; the call then acts as a plain
        // move to the pointer's last place.
        if (window && !window->isDead() && window->isVisible() && window->getId() == gFocusWindow) {
            QFTrackToolTip(gTarget, true, false, gPointer);
            return;
        }
    }
    if (gTracked)
        hideAndClear();
}

void QFToolTipTimerCleanup(void*)
{
    if (!gTimer)
        return;
    gTimer->invalidate();
    QFRelease(gTimer);
}

bool QFToolTipTrackingStart(QFToolTipClient* rootView)
{
    if (!rootView)
        return false;
    // A timer whose thread's loop has gone no longer fires: it counts as none.
    if (!gTimer || !gTimer->isValid()) {
        const uint32_t delay = rootView->getToolTipInitialDelay();
        // A delay of 0 means no timer, and false tells the translation to skip tracking.
        if (!delay)
            return false;
        QFRelease(gTimer);
        gInitialDelay = delay;
        // The interval is in seconds: 500 ms gives 0.5.
        gTimer = QFRetain(QFTimer::createWithFunction(&QFToolTipTimerDidFire, nullptr, delay / 1000.0, true));
        // Once in the task's list, whether or not an earlier timer's clean-up ran.
        QFTask* task = QFTask::getCurrentTask();
        task->removeTerminationHandler(&QFToolTipTimerCleanup, nullptr);
        task->addTerminationHandler(&QFToolTipTimerCleanup, nullptr);
    }
    // The target is always the latest root view that started tracking.
    gTarget = rootView;
    return true;
}

void QFToolTipForgetClient(QFToolTipClient* rootView)
{
    if (gTarget == rootView)
        gTarget = nullptr;
    if (gTracked == rootView) {
        gTracked = nullptr;
        gTrackedView = nullptr;
        gPhase = kWaiting;
    }
}

void QFToolTipNotePointer(QFPoint point)
{
    gPointer = point;
}

void QFToolTipNoteFocus(uint32_t nativeWindow, bool focused)
{
    // Focus out clears the focus only for the window that holds it, so a focus-in of B that
    // arrives before A's focus-out keeps B.
    if (focused)
        gFocusWindow = nativeWindow;
    else if (gFocusWindow == nativeWindow)
        gFocusWindow = 0;
}

QFObject* QFToolTipGetTimer()
{
    return gTimer;
}
