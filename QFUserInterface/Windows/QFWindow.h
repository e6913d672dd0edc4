#pragma once

#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Values/QFGeometry.h"
#include "QFUserInterface/Responders/QFResponder.h"

#include <cstdint>
#include <memory>

class QFAction;
class QFFilePath;
class QFImage;
class QFList;
class QFRootView;
class QFStorage;
class QFString;
class QFView;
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
 * A top-level window of the toolkit: one native window (a top-level of the window system, or a
 * pop-up for the masks 0x80 and 0x100) and the root view that fills it. The window keeps its
 * content size and limits, style, title and controller, places itself on the screen (centring,
 * cascading, staying inside the screen area) and takes part in the process's list of open
 * windows and in the application's key and main window. The frame it reports is the content
 * area on the screen; the window manager's decoration lies outside it.
 *
 * Only floating windows (0x8, which pop-ups always carry) get a native window: the others belong
 * to a frame window this system never makes. A window without one keeps its frame, its sizing
 * flags and its place among the open, key and main windows in memory, shows nothing, and refuses
 * with "_private != 0" what only a window on the screen can do (centring, becoming an icon). The
 * native window's events are
 * the window procedure: a new size from the window manager becomes the content size (not while
 * the window sizes itself, is ordered out or is an icon), focus makes it the key window, an
 * expose paints the root view, the close box performs close (swallowed without the closable
 * bit), pointer and key events go into the root view. Limits of the content size and fixed
 * widths or heights reach the window manager as size hints.
 *
 * Notifications ("QFWindowDidBecomeKeyNotification", "...ResignKey...", "...BecomeMain...",
 * "...ResignMain..." and "QFWindowDidCloseNotification") go out when idle, coalesced by name and
 * sender.
 *
 * Ownership: owns its native window and root view; retains its title, localization hint and
 * background images; neither the controller nor the initial first responder. The open-window
 * list retains the windows on it. Thread: the user-interface thread. Preconditions raise
 * "QFAssertionException".
 *
 *     QFWindow* window = QFAutorelease(QFNew<QFWindow>());
 *     window->initWithStyleMask(QFClosableWindowMask | QFFloatingWindowMask);
 *     window->setContentSize(400, 300);
 *     window->center();
 *     window->makeKeyAndOrderFront();
 */
class QFWindow : public QFResponder, public QFPlatformNativeWindowDelegate {
public:
    QFWindow();
    ~QFWindow() override;

    // Process-wide.
    /** The windows shown or ordered back, in the order they were added; made on first use. */
    static QFList* getOpenWindows();
    /** The window of a native window id; null for none. */
    static QFWindow* getWindowForHandle(uint32_t handle);
    /** Always true here: the screen area starts at the root window's origin. */
    static bool hasVirtualScreen();
    /** The screen less, in each direction, what the primary monitor's panels take. */
    static QFSize getUsableScreenSize();
    static void setCreatesNativeWindowsOnAwake(bool flag);
    static bool createsNativeWindowsOnAwake();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    QFString* getObjectDescription() override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;

    // Creation.
    /** Adds the floating bit to pop-ups (0x80, 0x100), stores the mask and makes the native
     *  window; asserts that there is none yet. */
    void initWithStyleMask(int32_t styleMask);
    int32_t getStyleMask() const { return _styleMask; }
    /** The native window; null before initWithStyleMask, without the floating bit, or when the
     *  display could not make one. */
    QFPlatformNativeWindow* getNativeWindow() const { return _private.get(); }
    void destroyNativeWindow();

    // Showing, hiding and closing.
    void makeKeyAndOrderFront();
    void orderBack();
    /** Leaves the open-window list and the application's key and main places; lives on until
     *  the current autorelease pool drains. */
    void orderOut();
    void performClose();
    void miniaturize();
    bool isMiniaturized();
    bool isVisible() const;
    bool isActive() const { return _isActive; }
    bool isKeyWindow();
    bool isMainWindow();
    bool isModalWindow();
    bool isPanel() const { return (_styleMask & QFPanelWindowMask) != 0; }
    /** Called by the application as the window takes or gives up its place. */
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();
    virtual void becomeMainWindow();
    virtual void resignMainWindow();
    /** Set while the application runs a modal loop for the window. */
    void setModalMark(bool flag) { _modalMark = flag; }
    bool hasModalMark() const { return _modalMark; }

    // Sizes and position.
    QFSize getContentSize() const { return _contentSize; }
    /** The controller may change the size (windowWillResize); the same size changes nothing. */
    void setContentSize(float width, float height);
    void setContentSize(QFSize size) { setContentSize(size.width, size.height); }
    QFSize getMinContentSize() const { return _minContentSize; }
    /** Grows the content to at least the minimum. */
    void setMinContentSize(float width, float height);
    QFSize getMaxContentSize() const { return _maxContentSize; }
    /** Shrinks the content to at most the maximum. */
    void setMaxContentSize(float width, float height);
    bool isWidthSizable() const { return _isWidthSizable; }
    void setWidthSizable(bool flag);
    bool isHeightSizable() const { return _isHeightSizable; }
    void setHeightSizable(bool flag);
    bool isResizable() const { return _isWidthSizable || _isHeightSizable; }
    /** The content area on the screen. */
    QFRect getFrame() const;
    QFPoint getContentOrigin() const { return _contentOrigin; }
    /** Puts the content's top-left corner at the screen point (truncated), never above or left
     *  of the screen's origin; nothing for a maximised window. */
    void setFrameOrigin(float x, float y);
    /** The size (truncated), then the origin. */
    void setContentRect(float x, float y, float width, float height);
    /** In the work area of the monitor nearest the window's centre. */
    void center();
    /** Moves, then shrinks, the frame into the area. */
    void constrainToRect(QFRect area);
    /** Takes the rectangle, moved on by 22, 22 while an open window has exactly it (when
     *  cascading is on). */
    void placeWithCascading(float x, float y, float width, float height);
    /** The same size: frames and contents are the same here. */
    QFSize frameSizeForContentSize(float width, float height) const { return { width, height }; }
    QFPoint convertContentToScreen(QFPoint point) const { return { point.x + _contentOrigin.x, point.y + _contentOrigin.y }; }
    QFPoint convertScreenToContent(QFPoint point) const { return { point.x - _contentOrigin.x, point.y - _contentOrigin.y }; }
    void setCascadeWindows(bool flag) { _cascadeWindows = flag; }
    bool cascadesWindows() const { return _cascadeWindows; }

    // Title and localization.
    QFString* getTitle() { return _title; }
    /** An equal title changes nothing. */
    void setTitle(QFString* title);
    /** The path's last component, or "Untitled" translated without a path. */
    void setTitleWithFilePath(QFFilePath* path);
    void setLocalizationHint(QFString* hint);
    QFString* getLocalizationHint() { return _localizationHint; }
    virtual void localize(QFObject* localeSource, QFString* hint);

    // Responder chain and first responder.
    /** The window controller. */
    QFResponder* getNextResponder() override;
    /** A new list holding the root view. */
    QFList* getPreviousResponders() override;
    bool respondsToAction(QFString* actionName) override;
    void performAction(QFAction* action) override;
    QFResponder* getFirstResponder();
    bool makeFirstResponder(QFResponder* responder);
    QFResponder* getDefaultFirstResponder();
    void setDefaultFirstResponder(QFResponder* responder);
    QFResponder* getInitialFirstResponder() { return _initialFirstResponder; }
    void setInitialFirstResponder(QFResponder* responder) { _initialFirstResponder = responder; }
    bool isEditing() override;
    bool commitEditing() override;

    // View tree and drawing.
    QFRootView* getRootView() { return _rootView; }
    void addSubview(QFView* view);
    void removeSubview(QFView* view);
    /** The root view's hit, else the root view. */
    virtual QFView* getViewAtPoint(float x, float y);
    /** Paints what is pending; nothing to paint until the window has a root view. */
    virtual void displayIfNeeded();
    /** Paints the whole content now, when visible. */
    void setRootViewNeedsDisplay();
    /** The background tile (or the current colour) under the rectangle of the view. */
    void drawBackgroundInRect(QFRect rect, QFView* view);
    /** Marks the whole content; the list keeps one entry however often it is asked. */
    void setNeedsDisplay();
    /** Set when the root view's invalid area grew. */
    void setNeedsDisplayFlag() { _needsDisplay = true; }
    bool getNeedsDisplayFlag() const { return _needsDisplay; }
    /** The rectangles setNeedsDisplay gathered. */
    int32_t getInvalidRectCount() const;
    QFImage* getBackgroundTile() { return _backgroundTile; }

    // Controller and geometry.
    QFWindowController* getWindowController() { return _windowController; }
    /** Not retained. */
    void setWindowController(QFWindowController* controller) { _windowController = controller; }
    void setClosesWindowControllerWhenPerformingClose(bool flag) { _closesWindowControllerWhenPerformingClose = flag; }
    void setPropagatesChangesOnClose(bool flag) { _propagatesChangesOnClose = flag; }
    void setGeometryName(QFString* name);
    QFString* getGeometryKey();
    void restoreGeometry();
    void saveGeometry();

    // Recorded edits.
    /** Announces the new size for "contentSize" (so it can be undone), then sets it. */
    void editContentSize(QFSize size);
    void editTitle(QFString* title);
    /** Announces the mask for "styleMask" and stores it; the native window stays as it is. */
    void editStyleMask(int32_t styleMask);

    /** The window procedure over the native window's events. */
    bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override;

private:
    void _post(const char* name);
    void _createNativeWindow();
    void _updateNativeStyle();
    void _attachRootView();
    void _updateSizeHints();
    /** Gives the native window the content size, with the user's limits lifted meanwhile. */
    void _resizeNativeWindow(int32_t width, int32_t height);
    void _setCursorAt(int32_t x, int32_t y);
    void _releaseArchivedObjects();

    bool _isOrderingOut = false;
    QFRootView* _rootView = nullptr;
    QFWindowController* _windowController = nullptr;
    QFResponder* _initialFirstResponder = nullptr;
    bool _isWidthSizable = true;
    bool _isHeightSizable = true;
    bool _closesWindowControllerWhenPerformingClose = false;
    int32_t _styleMask = QFMiniaturizableWindowMask | QFClosableWindowMask | QFFloatingWindowMask;
    QFSize _minContentSize { 16.0f, 16.0f };
    QFSize _maxContentSize { 20000.0f, 20000.0f };
    QFImage* _backgroundCache = nullptr;
    QFImage* _backgroundTile = nullptr;
    QFString* _title = nullptr;
    bool _cascadeWindows = false;
    QFString* _localizationHint = nullptr;
    bool _propagatesChangesOnClose = true;
    QFSize _contentSize { 200.0f, 100.0f };
    std::unique_ptr<QFPlatformNativeWindow> _private;

    QFPoint _contentOrigin { 0.0f, 0.0f };
    QFStorage* _invalidRects = nullptr;
    bool _needsDisplay = false;
    bool _isActive = false;
    bool _modalMark = false;
    bool _resizingItself = false; // the programmatic-resize mark
};
