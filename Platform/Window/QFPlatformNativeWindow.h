#pragma once

#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Window/QFPlatformNativeEvent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFPlatformCursor;
class QFPlatformDropTarget;
class QFPlatformNativeWindow;
class QFPlatformXdndTarget;

/** Receives a native window's events; answers whether it handled them. */
class QFPlatformNativeWindowDelegate {
public:
    virtual ~QFPlatformNativeWindowDelegate() = default;
    virtual bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) = 0;
};

// A window of the window system with a backing surface: the stand-in for the original
// platform's window handle. Three kinds:
// - a child made directly under a foreign window (the host's editor window), with no background
//   and marked for XEmbed-minded containers, never reparented; a parent that does not exist
//   makes no window;
// - a top-level window, transient for the host's top-level, with a title and size limits for
//   the window manager;
// - a pop-up (menus, tool tips): override-redirect, kept inside its monitor's work area.
//
// The backing surface is what the screen shows. Drawing goes into it; `invalidate` marks what
// changed and `flush` (run at the end of every pump of the run loop) puts those rectangles on the
// screen. Exposes are answered from it; while it is not valid (first show, a new size) the
// expose goes to the delegate, which draws the whole surface. A window the window system
// destroyed (its parent went, the display was lost) is dead: nothing is drawn to it or asked of
// it again, and its delegate hears `destroyed` once.
//
// Ownership: the creator owns the window and the delegate; the window holds the display.
// Thread: user-interface thread only, except `wake`.
//
//     auto window = QFPlatformNativeWindow::createChild(*display, hostWindow, { 0, 0, 600, 420 }, &view);
//     if (!window)
//         return 0;
//     QFPlatformCanvas canvas(window->getBackingSurface());
//     canvas.fillRect(10, 10, 100, 20);
//     window->invalidate({ 10, 10, 100, 20 });

class QFPlatformNativeWindow {
public:
    static std::unique_ptr<QFPlatformNativeWindow> createChild(QFPlatformDisplay& display, uint32_t parent,
        const QFPlatformIntRect& frame, QFPlatformNativeWindowDelegate* delegate);
    /** A top-level window on the screen, transient for the top-level of `owner` when that is a
     *  window (0: none); a dialog when `dialog` is set. Made hidden. */
    static std::unique_ptr<QFPlatformNativeWindow> createTopLevel(QFPlatformDisplay& display, uint32_t owner,
        const QFPlatformIntRect& frame, const std::string& title, bool dialog, QFPlatformNativeWindowDelegate* delegate);
    /** A pop-up at `frame` on the screen, moved into its monitor's work area. Made hidden. */
    static std::unique_ptr<QFPlatformNativeWindow> createPopUp(QFPlatformDisplay& display, const QFPlatformIntRect& frame,
        QFPlatformNativeWindowDelegate* delegate);

    /** Destroys the window system's window, unless it is dead already. */
    ~QFPlatformNativeWindow();
    QFPlatformNativeWindow(const QFPlatformNativeWindow&) = delete;
    QFPlatformNativeWindow& operator=(const QFPlatformNativeWindow&) = delete;

    uint32_t getId() const { return _id; }
    QFPlatformWindowKind getKind() const { return _kind; }
    QFPlatformDisplay& getDisplay() const { return *_display; }
    bool isDead() const { return _dead; }
    /** On the parent for a child, on the screen otherwise. */
    QFPlatformIntRect getFrame() const { return _frame; }
    QFPlatformIntRect getBounds() const { return { 0, 0, _frame.width, _frame.height }; }
    void setDelegate(QFPlatformNativeWindowDelegate* delegate) { _delegate = delegate; }
    QFPlatformNativeWindowDelegate* getDelegate() const { return _delegate; }

    void show();
    void hide();
    bool isVisible() const { return _visible; }
    /** Moves and sizes the window; a new size makes a new, invalid backing surface. Pop-ups stay
     *  in their work area. */
    void setFrame(const QFPlatformIntRect& frame);

    /** A top-level's title; nothing for other kinds. */
    void setTitle(const std::string& title);
    /** What the user may size a top-level to by its border; programs' own setFrame is not bound
     *  by it. Nothing for other kinds. */
    void setSizeHints(const QFPlatformSizeHints& hints);
    const QFPlatformSizeHints& getSizeHints() const { return _sizeHints; }
    /** Above or below the other windows. */
    void raise();
    void lower();
    /** Asks the window manager to make a top-level an icon. */
    void minimize();
    /** What the window manager says of the window's state (none without one: both false). */
    bool isMinimized();
    bool isMaximized();

    QFPlatformSurface& getBackingSurface() { return _backing; }
    /** False until the delegate has drawn the whole surface once after it was made. */
    bool isBackingValid() const { return _backingValid; }
    /** The rectangle of the backing surface changed: it goes to the screen at the next flush. */
    void invalidate(const QFPlatformIntRect& rect);
    /** Puts what changed on the screen now. */
    void flush();
    /**
     * Moves the pixels inside `rect` by (dx, dy) in the backing surface, puts them on the screen
     * and answers the rectangles the move uncovered, top to bottom, which the caller paints (the
     * pixels there are stale). The whole rectangle when the move is as large as it.
     */
    std::vector<QFPlatformIntRect> scrollRect(const QFPlatformIntRect& rect, int32_t dx, int32_t dy);

    /**
     * Draws the image over the window's pixels on their way to the screen, never into the
     * backing surface (a drag image): white pixels are transparent. The image is copied; null
     * removes it. `moveOverlay` places its top-left corner in the window.
     */
    void setOverlay(const QFPlatformSurface* image);
    void moveOverlay(int32_t x, int32_t y);

    /** Files dropped from other programs (XDND) go to the target from now on; null stops that.
     *  The target must outlive its use. */
    void setDropTarget(QFPlatformDropTarget* target);
    QFPlatformDropTarget* getDropTarget() const { return _dropTarget; }

    /** The window's pointer shape; null for the parent's. The cursor must outlive its use.
     *  While the display shows an override cursor, the shape is kept for afterwards. */
    void setCursor(const QFPlatformCursor* cursor);
    /** Takes the keyboard focus (it returns to the parent when the window goes). `time` is the
     *  event time of the click that asked for it. */
    void takeFocus(uint32_t time);
    /** The top-left corner on the screen (asks the server for a child). */
    bool getScreenOrigin(int32_t* x, int32_t* y);

    /** Any thread: the delegate hears `wake` from the user-interface thread's next pump, unless
     *  the window is gone by then. False when the run loop ended. */
    bool wake();

private:
    friend class QFPlatformDisplay;

    QFPlatformNativeWindow(QFPlatformDisplay& display, QFPlatformWindowKind kind, uint32_t id, const QFPlatformIntRect& frame,
        QFPlatformNativeWindowDelegate* delegate);
    static std::unique_ptr<QFPlatformNativeWindow> _create(QFPlatformDisplay& display, const QFPlatformWindowRequest& request,
        QFPlatformNativeWindowDelegate* delegate);

    bool _usable(const char* call) const;
    void _dispatch(const QFPlatformNativeEvent& event);
    void _expose(const QFPlatformIntRect& rect);
    void _configured(const QFPlatformIntRect& frame);
    void _destroyed();
    void _makeBacking();
    void _clientMessage(const std::string& type, const uint32_t data[5]);
    QFPlatformIntRect _overlayRect() const;
    /** Puts the rectangle with the overlay drawn over it. */
    void _putComposed(const QFPlatformIntRect& rect);

    QFPlatformDisplay* _display;
    QFPlatformWindowKind _kind;
    uint32_t _id;
    QFPlatformIntRect _frame;
    QFPlatformNativeWindowDelegate* _delegate;
    QFPlatformSurface _backing;
    bool _backingValid = false;
    bool _visible = false;
    bool _dead = false;
    uint32_t _cursorId = 0; // the window's own cursor, 0 for the parent's
    std::vector<QFPlatformIntRect> _dirty;
    QFPlatformSurface _overlay; // ARGB32, white made transparent
    int32_t _overlayX = 0;
    int32_t _overlayY = 0;
    QFPlatformSurface _composed; // what goes to the screen where the overlay lies
    QFPlatformDropTarget* _dropTarget = nullptr;
    QFPlatformSizeHints _sizeHints;
    std::unique_ptr<QFPlatformXdndTarget> _xdnd;
};
