/*
 * Keeps the state of a progress panel that has no window. Title and message are copied in, open
 * resets the progress, and setProgress counts a redraw only when the value has moved more than
 * kRedrawStep from the value last shown. One panel, made on first request, serves the process.
 */
#include "QFFoundation/Platform/QFProgressPanel.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

QFProgressPanel* QFProgressPanel::getDefaultPanel()
{
    // A function-local static: made once on the first call and never released.
    static QFProgressPanel* panel = QFNew<QFProgressPanel>();
    return panel;
}

QFClassDescription* QFProgressPanel::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFProgressPanel", "QFObject", &QFMakeBare<QFProgressPanel> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFProgressPanel::releaseObjects()
{
    QFRelease(_title);
    QFRelease(_message);
    QFObject::releaseObjects();
}

void QFProgressPanel::setTitle(QFString* title)
{
    QFAssignCopy(_title, title);
}

void QFProgressPanel::setMessage(QFString* message)
{
    QFAssignCopy(_message, message);
}

void QFProgressPanel::setProgress(float progress)
{
    _progress = progress;
    // The value is compared with the one last drawn, not the one last set, so a slow creep still
    // redraws eventually. With 0.1 shown, 0.104 does not redraw (0.004); 0.106 does (0.006).
    if (std::fabs(progress - _shownProgress) > kRedrawStep) {
        _shownProgress = progress;
        _redrawCount++;
    }
}

void QFProgressPanel::setCancellable(bool cancellable)
{
    _cancellable = cancellable;
}

void QFProgressPanel::open()
{
    _progress = 0.0f;
    _shownProgress = 0.0f;
    _redrawCount = 0;
    _open = true;
}

void QFProgressPanel::close()
{
    // Closing a panel that is not open is an assertion failure and changes nothing.
    QFAssertOr(_open, return);
    _open = false;
}
