#pragma once

#include "QFFoundation/Values/QFGeometry.h"
#include "QFUserInterface/Responders/QFResponder.h"

#include <cstdint>

class QFList;
class QFString;
class QFWindowController;

/** Style mask bits of a window; the values reach UI documents. */
enum QFWindowStyle : int32_t {
    QFPanelWindowMask = 0x1,           // never the main window
    QFMiniaturizableWindowMask = 0x2,
    QFClosableWindowMask = 0x4,
    QFFloatingWindowMask = 0x8,        // a top-level window of its own
    QFZoomableWindowMask = 0x10,
    QFPopUpWindowMask = 0x80,
    QFNeverKeyWindowMask = 0x100,      // a pop-up that never becomes the key or main window
};

/**
 * A top-level window of the toolkit as the application sees it: its style, title, content size
 * and place on the screen, its controller, and its part in the process's list of open windows
 * and in the application's key and main window. The window joins the open-window list when it is
 * shown (makeKeyAndOrderFront) and leaves it when ordered out; becoming and resigning key or main
 * is announced with "QFWindowDidBecomeKeyNotification", "QFWindowDidResignKeyNotification",
 * "QFWindowDidBecomeMainNotification" and "QFWindowDidResignMainNotification" (queued for the
 * idle pass, coalesced by name and sender), ordering out with "QFWindowDidCloseNotification".
 * Its native window and root view join with the view tree.
 *
 * Ownership: retains its title; the controller owns the window, not the other way round. The
 * open-window list retains the windows on it. Thread: the user-interface thread. Raises
 * "QFAssertionException" when there is no application to order a window out for.
 *
 *     QFWindow* window = QFAutorelease(QFNew<QFWindow>());
 *     window->initWithStyleMask(QFClosableWindowMask | QFFloatingWindowMask);
 *     window->makeKeyAndOrderFront();
 */
class QFWindow : public QFResponder {
public:
    /** The windows shown or ordered back, in the order they were added; made on first use. */
    static QFList* getOpenWindows();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** The window controller. */
    QFResponder* getNextResponder() override;

    /** Stores the mask; a pop-up (0x80 or 0x100) is always floating too. */
    void initWithStyleMask(int32_t styleMask);
    int32_t getStyleMask() const { return _styleMask; }
    bool isPanel() const { return (_styleMask & QFPanelWindowMask) != 0; }
    bool isKeyWindow();
    bool isMainWindow();

    /** Called by the application as the window takes or gives up its place. */
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();
    virtual void becomeMainWindow();
    virtual void resignMainWindow();
    /** Joins the open-window list and, unless it never becomes key, the application's key window. */
    void makeKeyAndOrderFront();
    /** Leaves the open-window list and the application's key and main places; lives on until
     *  the current autorelease pool drains. */
    void orderOut();

    QFString* getTitle() { return _title; }
    /** An equal title changes nothing. */
    void setTitle(QFString* title);
    QFSize getContentSize() const { return _contentSize; }
    void setContentSize(float width, float height);
    /** The content area on the screen. */
    QFRect getFrame() const;
    /** The smallest content the user may size the window to; 0 × 0 at start. */
    QFSize getMinContentSize() const { return _minContentSize; }
    void setMinContentSize(float width, float height) { _minContentSize = { width, height }; }
    bool isWidthSizable() const { return _isWidthSizable; }
    void setWidthSizable(bool flag) { _isWidthSizable = flag; }
    bool isHeightSizable() const { return _isHeightSizable; }
    void setHeightSizable(bool flag) { _isHeightSizable = flag; }
    /** The content size, then the origin. */
    void setContentRect(float x, float y, float width, float height);
    /** Announces the new size for "contentSize" (so it can be undone), then sets it. */
    void editContentSize(QFSize size);
    /** Set when the root view's invalid area grew; nothing reads it yet. */
    void setNeedsDisplayFlag() { _needsDisplay = true; }
    bool getNeedsDisplayFlag() const { return _needsDisplay; }
    void setFrameOrigin(float x, float y);
    QFPoint getContentOrigin() const { return _contentOrigin; }
    /** Content coordinates to the screen and back: the content origin added or taken away. */
    QFPoint convertContentToScreen(QFPoint point) const { return { point.x + _contentOrigin.x, point.y + _contentOrigin.y }; }
    QFPoint convertScreenToContent(QFPoint point) const { return { point.x - _contentOrigin.x, point.y - _contentOrigin.y }; }
    /** Paints what is pending; nothing to paint until the window has a root view. */
    virtual void displayIfNeeded();

    QFWindowController* getWindowController() { return _windowController; }
    /** Not retained. */
    void setWindowController(QFWindowController* controller) { _windowController = controller; }

private:
    void _post(const char* name);

    int32_t _styleMask = QFMiniaturizableWindowMask | QFClosableWindowMask | QFFloatingWindowMask;
    QFSize _contentSize { 200.0f, 100.0f };
    QFPoint _contentOrigin { 0.0f, 0.0f };
    QFSize _minContentSize { 0.0f, 0.0f };
    bool _isWidthSizable = true;
    bool _isHeightSizable = true;
    bool _needsDisplay = false;
    QFString* _title = nullptr;
    QFWindowController* _windowController = nullptr;
};
