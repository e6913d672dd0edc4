#pragma once

#include "QFUserInterface/Events/QFToolTipTracking.h"
#include "QFUserInterface/Views/QFView.h"

#include <cstdint>
#include <memory>

class QFAction;
class QFEvent;
class QFImage;
class QFNotification;
class QFPlatformCursor;
class QFPlatformNativeWindow;
class QFTextView;
class QFUndoManager;
class QFViewController;
struct QFRootViewTrackingQueue;

/**
 * The top of a view tree: the content of a window or of the editor's child window in the host's
 * window. It keeps the first responder (which receives keys) and the default one (which takes
 * over when the first gives up), routes events and actions into the tree, and paints.
 *
 * Painting: invalid rectangles of the whole tree gather here (at most 16). displayIfNeeded merges
 * pairs that share more than half of either area and paints them: the tree draws into an
 * offscreen image the size of the bounds (a new image, after a resize, repaints the whole
 * bounds), and each rectangle of it is copied into the native window's backing surface, which is
 * then put on the screen. The window background is drawn once into a cached image and copied
 * piecewise; rectangles under an opaque strip spanning the full width at the top or the bottom
 * skip it. An exception while drawing is reported once through the application, the focus and
 * drawing states are unwound to where they were, and no root view paints or dispatches meanwhile.
 *
 * Size: a subview that grows the root view resizes the window, refused below the window's
 * minimum content size ("QFViewGeometryException"). Tool tips show in a pop-up window wrapped at
 * 100 pixels, placed by their kind. Sheets slide down from the top edge and back up.
 *
 * Ownership: retains its graphics context, field editor, undo manager, sheet controller and
 * images; the first and default first responders and the native window are not retained.
 * User-interface thread only.
 *
 *     QFRootView* root = QFAutorelease(QFNew<QFRootView>());
 *     root->setFrame(0, 0, 600, 420);
 *     root->setNativeWindow(nativeWindow); // drawing goes to its backing surface
 *     root->addSubview(editorView);
 *     root->displayIfNeeded();
 */
class QFRootView : public QFView, public QFToolTipClient {
public:
    QFRootView();
    ~QFRootView() override;

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    void breakConnections() override;
    /** "QFAppearanceChangedNotification" drops the background image and repaints everything. */
    void handleNotification(QFNotification* notification) override;
    /** The window, also when a next responder is set. */
    QFResponder* getNextResponder() override;
    bool isRootView() override { return true; }

    // The native window the tree shows in (not retained); the graphics context draws into its
    // backing surface. Null detaches.
    void setNativeWindow(QFPlatformNativeWindow* window);
    QFPlatformNativeWindow* getNativeWindow() override { return _nativeWindow; }
    /** The host's window the native window is a child of; 0 for none. */
    void setHostParentWindow(uint32_t window) { _hostParentWindow = window; }
    uint32_t getHostParentWindow() const { return _hostParentWindow; }
    void setWindow(QFWindow* window) override;
    QFWindow* getWindow() override { return _window; }

    // First responder.
    QFResponder* getFirstResponder() { return _firstResponder; }
    QFResponder* getDefaultFirstResponder() { return _defaultFirstResponder; }
    /** Not retained. */
    void setDefaultFirstResponder(QFResponder* responder) { _defaultFirstResponder = responder; }
    /** True when it already is; false when the current one refuses to resign. Posts
     *  "QFResponderDidBecomeFirst" with the new one. */
    bool makeFirstResponder(QFResponder* responder);
    void restoreDefaultFirstResponder();
    bool isEditing() override;
    bool commitEditing() override;
    QFList* getFirstResponderSelectedObjects();
    /** Made on first use: a field editor, editable, selectable, growing horizontally only. */
    QFTextView* getFieldEditor();
    void setUndoManager(QFUndoManager* manager);
    QFUndoManager* getUndoManager() { return _undoManager; }

    // Events and actions.
    /** Routes the event into the tree; true when it was handled. */
    bool dispatchEvent(QFEvent* event);
    /** Mouse events are dropped; key events travel the chain, noting whether they reached the
     *  application untaken. */
    void handleEvent(QFEvent* event) override;
    /** To the first responder, else the window, else the application, when it accepts it. */
    void sendAction(QFAction* action);
    /** Waits for the next event of the native window without a time limit; see
     *  nextEventWithTimeout. */
    QFEvent* nextEventForTracking() override;
    /**
     * The next input event of the native window within `seconds` (below 0: no limit), translated;
     * the window's other events go on to its delegate meanwhile. Null on time-out and, at once,
     * when the wait cannot end otherwise: after a button release, a broken grab, the window
     * destroyed, or the display lost.
     */
    QFEvent* nextEventWithTimeout(double seconds);
    void setKeyDownWantsCharacters(bool flag);
    /** Set once the host hands the keys over itself: the window's own key events are then left
     *  undispatched. */
    void setHostDeliversKeys(bool flag) { _hostDeliversKeys = flag; }
    bool hostDeliversKeys() const { return _hostDeliversKeys; }
    void setCharactersAfterKeyDownEnabled(bool flag) { _charactersAfterKeyDownEnabled = flag; }
    bool charactersAfterKeyDownEnabled() const { return _charactersAfterKeyDownEnabled; }
    /** Set when the last key event travelled the whole chain untaken. */
    bool keyEventReachedApplication() const { return _keyEventReachedApplication; }
    /** While an exception of painting is reported: no root view paints or dispatches. */
    static bool isHandlingPaintingException();

    // Painting.
    void invalidateRect(QFRect rect, bool opaque) override;
    void setNeedsDisplayInRect(QFRect rect) override;
    bool needsDisplay() override;
    void displayIfNeeded() override;
    /** Paints the rectangle now, background included, leaving the pending ones alone. */
    void displayRect(QFRect rect) override;
    /** Paints the rectangles (see the class note); asserts a list and a count above 0. */
    virtual void paintRects(const QFRect* rects, int32_t count);
    /** The window background, when it needs repainting. */
    void drawRect(QFRect rect) override;
    QFGraphicsContext* getGraphicsContext() override;
    void setGraphicsContext(QFGraphicsContext* context);
    void enableOffscreenBuffer(bool flag);
    void setDrawsDirectly(bool flag);
    bool usesOffscreenBuffer() const { return _usesOffscreenBuffer; }
    void flushOffscreenBuffer();
    QFImage* getOffscreenImage() { return _offscreenImage; }
    bool backgroundNeedsDisplay() const { return _backgroundNeedsDisplay; }
    /** The part of the bounds not under an opaque full-width strip; zeros when none is. */
    QFRect getUncoveredBackgroundRect() const { return _uncoveredBackgroundRect; }

    void setFrame(float x, float y, float width, float height) override;
    void setFrameSize(float width, float height) override;
    void addSubview(QFView* view) override;
    void addSubviewPositioned(QFView* view, int32_t place, QFView* relativeView) override;
    void removeSubview(QFView* view) override;

    // Sizes and geometry.
    /** False without a window and below the window's minimum content size. */
    bool canResizeSubview(QFView* subview, float dw, float dh, QFView* originator) override;
    /** Rearranges the subviews, then resizes the window by what that asked for. */
    void resizeByDelta(QFView* subview, float dw, float dh, QFView* originator) override;
    /** The window's frame as a boxed rectangle; null without a window. */
    QFObject* getGeometryState() override;
    void setGeometryState(QFObject* state) override;

    // Cursor.
    /** The cursor of the deepest view under the point, else the root view's. */
    QFCursor* getCursorAtPoint(float x, float y) override;
    /** Shows the cursor over the native window: its image as a pointer shape when it has one,
     *  else the theme's arrow; the process-wide applied cursor becomes it. */
    void applyCursor(QFCursor* cursor);
    static QFCursor* getAppliedCursor();

    // Tool tips: one shows in the process at a time.
    /** The rectangle in root-view coordinates. The same root view and rectangle only change
     *  the text. Kinds: 1 centre, 2 origin, 3 below, else 20 pixels below the pointer. */
    void showToolTip(QFString* text, int32_t kind, float x, float y, float width, float height) override;
    void hideToolTip() override;
    static void hideCurrentToolTip();
    /** The root view that shows the tip, its rectangle and text, and the pop-up's frame. */
    static QFRootView* getToolTipOwner();
    static QFString* getToolTipText();
    static QFPlatformNativeWindow* getToolTipWindow();

    // What tool-tip tracking asks: the view under a screen point, its tip there, and showing it
    // at the view's tool-tip place and kind.
    QFPlatformNativeWindow* getToolTipNativeWindow() override { return _nativeWindow; }
    /** 500 ms while there is a native window. */
    uint32_t getToolTipInitialDelay() override;
    QFObject* getToolTipViewAtScreenPoint(QFPoint point) override;
    QFString* getToolTipTextOfView(QFObject* view, QFPoint point) override;
    void showToolTipOfView(QFObject* view, QFPoint point) override;
    bool areToolTipsEnabled() override { return QFView::areToolTipsEnabled(); }

    // Sheets.
    /** Slides the controller's view down from the top edge and installs it, centred. */
    void beginSheet(QFViewController* controller);
    /** Slides the sheet back up and forgets its controller. */
    void endSheet();
    QFView* getSheetView();
    /** Switches the sliding of sheets (on at start). */
    static void setSheetAnimationEnabled(bool flag);
    /** Called after each step of a sheet's slide with the height shown (tests watch it). */
    static void setSheetStepObserver(void (*observer)(float height));

protected:
    void _recomputeUncoveredBackgroundRect();
    void _paintOne(QFGraphicsContext* gc, QFRect rect, bool* reported);
    /** Set while an exception of painting is reported; process-wide. */
    static bool& _paintingException();
    void _copyToWindow(const QFRect* rects, int32_t count);
    QFImage* _drawViewIntoImage(QFView* view);
    void _handBackTrackedInput(QFPlatformNativeWindow* window);

    QFGraphicsContext* _graphicsContext = nullptr;
    QFTextView* _fieldEditor = nullptr;
    QFResponder* _firstResponder = nullptr;
    QFResponder* _defaultFirstResponder = nullptr;
    QFImage* _offscreenImage = nullptr;
    bool _usesOffscreenBuffer = false;
    bool _isPainting = false;
    bool _backgroundNeedsDisplay = false;
    bool _hostDeliversKeys = false;
    QFImage* _backgroundImage = nullptr;
    QFRect _uncoveredBackgroundRect { 0, 0, 0, 0 };
    QFViewController* _sheetController = nullptr;
    QFUndoManager* _undoManager = nullptr;
    QFPlatformNativeWindow* _nativeWindow = nullptr;
    uint32_t _hostParentWindow = 0;
    bool _keyEventReachedApplication = false;
    bool _keyDownWantsCharacters = false;
    bool _deliversCharacters = false;
    bool _charactersAfterKeyDownEnabled = true;
    bool _buttonHeld = false; // from a dispatched mouse-down to its release
    std::unique_ptr<QFPlatformCursor> _arrowCursor;
    std::unique_ptr<QFRootViewTrackingQueue> _trackingQueue;
};
