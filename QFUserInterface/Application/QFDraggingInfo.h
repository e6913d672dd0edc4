#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>

class QFPasteboard;
class QFWindow;

/**
 * What a drag tells the responders that take part in a drop (draggingEntered ... concludeDrag-
 * Operation): the operations the drag allows (a mask of the QFDragOperation bits, all of them
 * at first), where the pointer is (in the destination's root view; 999998, 999998 before
 * anything set it), the drag pasteboard with the drag's data, the destination's window and the
 * source. The drop target makes a new one for every move of the pointer.
 *
 * Ownership: retains the pasteboard, window and source. Thread: the user-interface thread.
 *
 *     QFDraggingInfo* info = QFAutorelease(QFNew<QFDraggingInfo>());
 *     info->setDraggingSourceOperationMask(QFDragOperationCopy);
 *     info->setDraggingLocation({ 12, 40 });
 */
class QFDraggingInfo : public QFObject {
public:
    static constexpr int32_t kAllOperations = 63;
    static constexpr float kNoLocation = 999998.0f;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    int32_t getDraggingSourceOperationMask() const { return _operationMask; }
    void setDraggingSourceOperationMask(int32_t mask) { _operationMask = mask; }
    QFPoint getDraggingLocation() const { return { _x, _y }; }
    void setDraggingLocation(QFPoint location);
    QFPasteboard* getDraggingPasteboard() { return _pasteboard; }
    void setDraggingPasteboard(QFPasteboard* pasteboard);
    QFWindow* getDraggingDestinationWindow() { return _destinationWindow; }
    void setDraggingDestinationWindow(QFWindow* window);
    QFObject* getDraggingSource() { return _source; }
    void setDraggingSource(QFObject* source);

private:
    int32_t _operationMask = kAllOperations;
    float _x = kNoLocation;
    float _y = kNoLocation;
    QFPasteboard* _pasteboard = nullptr;
    QFWindow* _destinationWindow = nullptr;
    QFObject* _source = nullptr;
};
