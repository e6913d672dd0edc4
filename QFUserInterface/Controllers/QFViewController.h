#pragma once

#include "QFFoundation/Values/QFGeometry.h"
#include "QFUserInterface/Services/QFWindowController.h"

#include <cstdint>

class QFDictionary;
class QFString;
class QFView;

/**
 * The controller of one piece of user interface: a view, usually loaded from a UI document in
 * which the controller is the "Files Owner", and, when it controls one, the window that shows
 * it. It sits in the responder chain behind its view (or ends its window's chain), answers the
 * closing and modal OK/Cancel actions, is told by its window about closing, resizing,
 * activation and hiding, and builds user interface in the ways below: a document with its
 * window (loadUIDocument, openWindowWithUIDocument, createWithUIDocument), only the view taken
 * out of a document's window (loadViewFromUIDocument, createWithUIDocumentForView), a new
 * window for a view (createWindowForView), or the view installed in another view.
 *
 * Every panel, sheet and window controller derives from it; as a window controller it is the
 * controller its window and its document know.
 *
 * Ownership: retains its view, window, toolbar, navigation targets and the name table of the
 * document it loaded; its document is not retained. Thread: the user-interface thread.
 *
 * Raises "QFResourceException" ("%s not found.", "%s: No file owner found.", "%s: Files owner is
 * not a view controller.", "%s: window not connected.") when a document cannot serve; the
 * switch that gives windows read from archives their native windows is as it was when one
 * leaves.
 *
 *     QFViewController* inspector = QFViewController::createWithUIName(QFSTR("Inspector"), nullptr);
 *     inspector->showWindow();
 */
class QFViewController : public QFWindowController {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;

    // Responder chain.
    /** The window when controlling one, else the view. */
    QFList* getPreviousResponders() override;
    /** Not controlling: the view's superview. Controlling: null while the window is modal; a
     *  panel hands on to the main window's first responder (the application without another
     *  main window); another window to the document, else the application. */
    QFResponder* getNextResponder() override;
    void breakConnections() override;
    void performAction(QFAction* action) override;
    bool respondsToAction(QFString* actionName) override;
    void handleEvent(QFEvent* event) override;
    int32_t draggingEntered(QFDraggingInfo* info) override;
    int32_t draggingUpdated(QFDraggingInfo* info) override;
    void draggingExited(QFDraggingInfo* info) override;
    bool prepareForDragOperation(QFDraggingInfo* info) override;
    bool performDragOperation(QFDraggingInfo* info) override;
    void concludeDragOperation(QFDraggingInfo* info) override;

    // Windows.
    /** A closable, miniaturizable, floating window controlled by this controller. */
    virtual void createWindow();
    QFWindow* createWindowWithStyleMask(int32_t styleMask) override;
    /** Makes the window when there is none, then shows it as the key window. */
    void showWindow() override;
    virtual void orderWindowBack();
    virtual void orderWindowOut();
    virtual bool isWindowVisible();
    /** Breaks the connections, orders the window out and lets it go; the document hears of it. */
    void closeWindow() override;
    bool isControllingWindow() const { return _isControllingWindow; }
    void setIsControllingWindow(bool flag) { _isControllingWindow = flag; }

    // Toolbar.
    /** Nothing in the base; getToolbar asks for it when there is none. */
    virtual void loadToolbar();
    virtual void setToolbar(QFView* toolbar);
    virtual QFView* getToolbar();

    // The view.
    /** The view; one is loaded (loadView) when there is none, so callers always get one. */
    QFView* getView();
    /** Retained. */
    void setView(QFView* view);
    /** Makes the view when it is first asked for: a plain view of 64 × 64 in the base. */
    virtual void loadView();
    /** Loads the view when there is none; asserts it has no superview; a rectangle that is not
     *  all zeros becomes its frame; then the view is added and installed (viewDidInstall). */
    virtual void installViewInView(QFView* superview, float x, float y, float width, float height);
    /** Asserts a view; viewWillUninstall, then takes it out of its superview. */
    virtual void uninstallView();
    /** The controller becomes the view's next responder and a previous responder of its superview. */
    virtual void viewDidInstall();
    virtual void viewWillUninstall();
    virtual void viewDidEnterWindow();
    virtual void viewWillLeaveWindow();
    bool isViewInstalled();
    void fitViewToSubviews();

    // UI documents.
    /** Loads the document with this controller as "Files Owner" (unless the table names
     *  another) and keeps its window; nothing when there is a view already. */
    virtual void loadUIDocument(QFString* uiName, QFDictionary* nameTable);
    /** Told after loadUIDocument; nothing in the base. */
    virtual void uiDocumentDidLoad();
    /** loadUIDocument, then makes the loaded window this controller's, with its toolbar and
     *  its saved geometry. */
    virtual void openWindowWithUIDocument(QFString* uiName, QFDictionary* nameTable);
    virtual void openWindowWithUIName(QFString* uiName);
    /** loadUIDocument without native windows, then only the view is kept (takeViewFromWindow). */
    virtual void loadViewFromUIDocument(QFString* uiName, QFDictionary* nameTable);
    virtual void loadViewFromUIName(QFString* uiName);
    /** A new view with the window's content, sized as the window allows. */
    virtual void takeViewFromWindow();
    /** A new window of the view's size showing the view; the controller keeps no view. */
    virtual void createWindowForView(int32_t styleMask);
    QFDictionary* getNameTable() { return _nameTable; }

    // Keyboard navigation.
    virtual QFView* getFirstKeyboardNavigationTarget();
    virtual void setFirstKeyboardNavigationTarget(QFView* view);
    virtual QFView* getLastKeyboardNavigationTarget();
    virtual void setLastKeyboardNavigationTarget(QFView* view);
    /** The first target when it can become key view, else its next valid key view. */
    virtual QFView* getInitialKeyView();

    // Makers.
    /** The document's controller ("Files Owner" of the UI document) with its window. */
    static QFViewController* createWithUIDocument(QFString* uiName, QFDictionary* nameTable, QFDocument* document);
    static QFViewController* createWithUIName(QFString* uiName, QFDictionary* nameTable);
    /** The "Files Owner" with only the view of the document's window. */
    static QFViewController* createWithUIDocumentForView(QFString* uiName, QFDictionary* nameTable);

private:
    /** The loaded document's "Files Owner" as a view controller with its window and name table;
     *  raises the resource exception (answering null) when it is missing, of another class or
     *  without a window. */
    static QFViewController* _takeLoadedOwner(QFString* uiName, QFDictionary* table);
    /** Geometry name, toolbar and saved geometry of a window the controller takes on. */
    void _adoptLoadedWindow();

    QFView* _view = nullptr;
    QFView* _toolbar = nullptr;
    QFView* _firstKeyboardNavigationTarget = nullptr;
    QFView* _lastKeyboardNavigationTarget = nullptr;
    bool _isControllingWindow = false;
    QFDictionary* _nameTable = nullptr;
};
