#pragma once

#include "Platform/DragDrop/QFPlatformDropTarget.h"

#include <cstdint>

class QFDraggingInfo;
class QFPasteboard;
class QFRootView;
class QFView;
class QFWindowsDataObject;

/**
 * A root view's drop target: drags over its native window, from the editor's own drag sessions
 * or files dropped by other programs, reach the responders' dragging operations. On entering,
 * the drag's data is copied into a data object that the drag pasteboard keeps for the drag
 * (QFPasteboard::getDragPasteboard, getOfferedDataObject). On every move the offered effects
 * become the allowed operations (QFDragOperationsForDropEffects), the deepest view under the
 * point is found, and a new QFDraggingInfo goes to it: draggingEntered when the view changed
 * (the old one hears draggingExited), else draggingUpdated; the answered operation becomes the
 * effect (QFDropEffectForDragOperation), none without a view. The end-of-event step then runs,
 * so drop highlights repaint. The drop (with the data read anew) goes to the last destination:
 * concludeDragOperation when prepareForDragOperation and performDragOperation both agree.
 *
 * Ownership: made and kept by whoever registers it for the root view's native window
 * (QFPlatformNativeWindow::setDropTarget); the root view is not retained and must outlive it.
 * Between entering and leaving or dropping it retains the info and the destination.
 * Thread: the user-interface thread.
 */
class QFDropTarget : public QFPlatformDropTarget {
public:
    explicit QFDropTarget(QFRootView* rootView);
    ~QFDropTarget() override;
    QFDropTarget(const QFDropTarget&) = delete;
    QFDropTarget& operator=(const QFDropTarget&) = delete;

    uint32_t dragEntered(const QFPlatformDragInfo& info) override;
    uint32_t dragUpdated(const QFPlatformDragInfo& info) override;
    void dragExited() override;
    bool dragDropped(const QFPlatformDragInfo& info) override;

    QFView* getDestination() const { return _destination; }

private:
    uint32_t _update(const QFPlatformDragInfo& info);
    void _offer(QFPlatformDragData* data);
    void _clear();

    QFRootView* _rootView;
    QFPasteboard* _pasteboard = nullptr; // not retained: kept for the process
    QFDraggingInfo* _info = nullptr;
    QFView* _destination = nullptr;
};

/** A new data object with no reference holding a copy of each format the drag's data can give
 *  now (nothing for null). */
QFWindowsDataObject* QFDataObjectForDragData(QFPlatformDragData* data);
