/*
 * Holds the state one drag step reports to its responders. The setters keep references to the
 * pasteboard, window and source through QFAssign, and releaseObjects drops all three before the
 * base class releases its own.
 */
#include "QFUserInterface/Application/QFDraggingInfo.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFUserInterface/Application/QFPasteboard.h"
#include "QFUserInterface/Windows/QFWindow.h"

QFClassDescription* QFDraggingInfo::getClassDescription()
{
    // Registered under its own name, with QFObject as parent and a bare constructor so the class
    // can be made by name.
    static constexpr QFClassRecord kRecord { "QFDraggingInfo", "QFObject", &QFMakeBare<QFDraggingInfo> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFDraggingInfo::releaseObjects()
{
    QFRelease(_pasteboard);
    QFRelease(_destinationWindow);
    QFRelease(_source);
    QFObject::releaseObjects();
}

void QFDraggingInfo::setDraggingLocation(QFPoint location)
{
    _x = location.x;
    _y = location.y;
}

void QFDraggingInfo::setDraggingPasteboard(QFPasteboard* pasteboard)
{
    QFAssign(_pasteboard, pasteboard);
}

void QFDraggingInfo::setDraggingDestinationWindow(QFWindow* window)
{
    QFAssign(_destinationWindow, window);
}

void QFDraggingInfo::setDraggingSource(QFObject* source)
{
    QFAssign(_source, source);
}
