#pragma once

#include "Platform/DragDrop/QFPlatformDropTarget.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include <cstdint>
#include <functional>

class QFPlatformSurface;

// A drag inside the editor: the stand-in for the original platform's drag loop for drags our
// own windows start (a sound from the browser onto a key, rows of a table). The session holds
// the pointer for the window the drag starts in and turns the run loop until the left button
// is released (the drop) or Escape is pressed (cancelled); a lost grab or a window that goes
// cancels too. While the pointer moves, `hitTest` tells which drop target is under it and where
// in that target's window; the targets hear entered, updated and exited, and the last one the
// drop, when its last answer was an effect. The drag image (white pixels transparent) is drawn
// over the window's pixels on their way to the screen, never into its backing surface, so
// whatever the window paints meanwhile stays beneath it. Events other than the pointer's and
// the keys' reach the window's delegate as before. User-interface thread only.
//
//     QFPlatformDragSession session(*window, data, kQFPlatformDropEffectCopy | kQFPlatformDropEffectMove, hitTest);
//     session.setImage(&image, 8, 8);
//     uint32_t effect = session.run(mouseDownEvent);

struct QFPlatformDragHit {
    QFPlatformDropTarget* target = nullptr;
    int32_t x = 0; // in the target's window
    int32_t y = 0;
};

class QFPlatformDragSession : private QFPlatformNativeWindowDelegate {
public:
    /** Finds the drop target under a point of the screen, if any. */
    using HitTest = std::function<QFPlatformDragHit(int32_t rootX, int32_t rootY)>;

    QFPlatformDragSession(QFPlatformNativeWindow& window, QFPlatformDragData& data, uint32_t allowedEffects, HitTest hitTest);
    ~QFPlatformDragSession() override;
    QFPlatformDragSession(const QFPlatformDragSession&) = delete;
    QFPlatformDragSession& operator=(const QFPlatformDragSession&) = delete;

    /** The image drawn at the pointer, its point (hotX, hotY) under the pointer; null for none.
     *  It is copied. */
    void setImage(const QFPlatformSurface* image, int32_t hotX, int32_t hotY);

    /** Runs the drag from the event that started it (the pointer's place); answers the effect
     *  of the drop, or none when it was cancelled or not taken. */
    uint32_t run(const QFPlatformNativeEvent& start);

private:
    bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override;
    void _moveTo(int32_t x, int32_t y, int32_t rootX, int32_t rootY);
    void _drop();
    void _cancel();

    QFPlatformNativeWindow& _window;
    QFPlatformDragData& _data;
    uint32_t _allowed;
    HitTest _hitTest;
    QFPlatformNativeWindowDelegate* _delegate = nullptr; // the window's own, while the drag runs
    const QFPlatformSurface* _image = nullptr;
    int32_t _hotX = 0;
    int32_t _hotY = 0;
    QFPlatformDropTarget* _target = nullptr; // under the pointer
    QFPlatformDragInfo _last; // of the last update
    uint32_t _effect = kQFPlatformDropEffectNone; // the target's last answer
    bool _running = false;
    bool _windowGone = false;
    uint32_t _result = kQFPlatformDropEffectNone;
};
