/*
 * Passes the platform's drag callbacks for a root view's window on to the dragging methods of the
 * view under the pointer. The target holds three pieces of state between a drag's entry and its
 * exit or drop: the drag pasteboard, the latest dragging info and the current destination view.
 * _clear resets all three. dragEntered offers the data and then runs the same update as every
 * move. dragDropped offers the data again before handing the drop to the last destination.
 */
#include "QFUserInterface/Native/QFDropTarget.h"

#include "QFFoundation/Objects/QFMemory.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "QFUserInterface/Application/QFDraggingInfo.h"
#include "QFUserInterface/Application/QFPasteboard.h"
#include "QFUserInterface/Native/QFClipboardFormats.h"
#include "QFUserInterface/Native/QFWindowsDataObject.h"
#include "QFUserInterface/Views/QFRootView.h"

#include <cstring>
#include <optional>
#include <string>

QFWindowsDataObject* QFDataObjectForDragData(QFPlatformDragData* data)
{
    // A null drag gives an empty object.
    auto* object = new QFWindowsDataObject();
    if (!data)
        return object;
    for (uint32_t number : data->getFormats()) {
        // Numbers of 0 or beyond 16 bits cannot be stored as a format number, so they are skipped.
        if (number == 0 || number > 0xFFFF)
            continue;
        const std::optional<std::string> bytes = data->read(number);
        if (!bytes)
            continue;
        QFStgMedium medium;
        medium.tymed = QF_TYMED_HGLOBAL;
        // Empty bytes still get a block, so the format is offered with no content. A failed
        // allocation skips the format.
        medium.block = QFGlobalAlloc(bytes->size());
        if (!medium.block)
            continue;
        if (!bytes->empty())
            std::memcpy(QFGlobalLock(medium.block), bytes->data(), bytes->size());
        QFFormatEtc format;
        format.format = uint16_t(number);
        // The block is freed here only when the object refuses it. On success it is left to the
        // object.
        if (object->SetData(&format, &medium, true) != QF_S_OK)
            QFReleaseStgMedium(&medium);
    }
    return object;
}

QFDropTarget::QFDropTarget(QFRootView* rootView)
    : _rootView(rootView)
{
}

QFDropTarget::~QFDropTarget()
{
    // The destructor releases the info and destination and withdraws the offered data from the
    // process-wide pasteboard.
    _clear();
}

void QFDropTarget::_offer(QFPlatformDragData* data)
{
    _pasteboard = QFPasteboard::getDragPasteboard();
    _pasteboard->setOfferedDataObject(QFDataObjectForDragData(data));
}

uint32_t QFDropTarget::dragEntered(const QFPlatformDragInfo& info)
{
    // The data is offered before the first update, so a view that is entered can already read it.
    _offer(info.data);
    return _update(info);
}

uint32_t QFDropTarget::dragUpdated(const QFPlatformDragInfo& info)
{
    return _update(info);
}

uint32_t QFDropTarget::_update(const QFPlatformDragInfo& info)
{
    const int32_t allowed = QFDragOperationsForDropEffects(info.effects);
    QFView* hit = _rootView->hitTest(float(info.x), float(info.y));
    // Every move builds fresh info, and the previous info is released.
    QFRelease(_info);
    _info = QFNew<QFDraggingInfo>();
    _info->setDraggingSourceOperationMask(allowed);
    _info->setDraggingLocation({ float(info.x), float(info.y) });
    _info->setDraggingPasteboard(_pasteboard);
    _info->setDraggingDestinationWindow(_rootView->findWindow());
    int32_t operation = QFDragOperationNone;
    // When the view changes, the old destination hears draggingExited. If the point is now over no
    // view, the destination becomes null and the operation stays none.
    if (_destination && hit != _destination) {
        _destination->draggingExited(_info);
        QFRelease(_destination);
        _destination = QFRetain(hit);
        if (_destination)
            operation = _destination->draggingEntered(_info);
    } else if (_destination) {
        operation = _destination->draggingUpdated(_info);
    } else if (hit) {
        _destination = QFRetain(hit);
        operation = _destination->draggingEntered(_info);
    }
    // This runs after every enter and every move, whether or not any view answered.
    QFEventLoopDidProcessEvent(nullptr);
    // For example, a view answering 16 (move) gives effect 2, and no view gives 0.
    return QFDropEffectForDragOperation(operation);
}

void QFDropTarget::dragExited()
{
    // draggingExited reaches only a destination that an earlier update set.
    if (_destination && _info)
        _destination->draggingExited(_info);
    _clear();
}

bool QFDropTarget::dragDropped(const QFPlatformDragInfo& info)
{
    bool taken = false;
    // Without a destination from an earlier update, the drop is refused and false is returned.
    if (_destination && _info) {
        // The data as it is at the drop: files dropped by other programs come only now.
        _offer(info.data);
        // performDragOperation runs only when prepareForDragOperation agrees, and
        // concludeDragOperation runs only when both agree.
        if (_destination->prepareForDragOperation(_info) && _destination->performDragOperation(_info)) {
            _destination->concludeDragOperation(_info);
            taken = true;
        }
    }
    // The state is cleared whether the drop was taken or not.
    _clear();
    return taken;
}

void QFDropTarget::_clear()
{
    QFRelease(_info);
    QFRelease(_destination);
    // _pasteboard is null when no drag has entered, so there is nothing to withdraw then.
    if (_pasteboard)
        _pasteboard->setOfferedDataObject(nullptr);
    _pasteboard = nullptr;
}
