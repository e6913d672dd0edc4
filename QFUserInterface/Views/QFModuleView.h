#pragma once

#include "QFUserInterface/Views/QFView.h"

class QFDictionary;
class QFList;
class QFString;

/**
 * A placeholder view that loads a separate UI document, a module, into itself once it is in a
 * window: the content of the module's window moves into a new view added as its subview; the
 * module view takes the module's minimum size from its superview when it can; the module's
 * bindings to its window are moved to the window that shows it; the module's controller (its
 * "Files Owner") sits behind the loaded view in the responder chain; and the model objects
 * given to it reach the module's display group. setUIName loads another module in its place.
 *
 * Objects of a class named "QFOpener" in the module's name table are told when the module
 * enters or leaves a window ("moduleDidEnterWindow", "moduleWillLeaveWindow") and are among
 * its previous responders.
 *
 * Ownership: retains its UI name, the module's owner, its name table and the objects list.
 * Thread: the user-interface thread. Raises "QFResourceException" ("%s not found.") for a
 * missing module document, with the native-window switch as it was.
 *
 *     QFModuleView* inspector = QFAutorelease(QFNew<QFModuleView>());
 *     inspector->setFrame(0, 0, 300, 200);
 *     inspector->setUIName(QFSTR("NoteInspector"));
 *     panel->addSubview(inspector); // loads once in a window
 *     inspector->setObjects(selectedNotes);
 */
class QFModuleView : public QFView {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    /** The view's own, then the module's openers. */
    QFList* getPreviousResponders() override;
    /** Also lets go of the module's owner, names and objects; the subviews stay. */
    void breakConnections() override;
    void drawRect(QFRect rect) override;
    void viewWillLeaveWindow() override;
    void viewDidEnterWindow() override;
    bool canBecomeKeyView() override;
    void takeKeyboardFocus() override;

    /** The objects for the module's display group: passed on when loaded, else loading is tried. */
    virtual void setObjects(QFList* objects);
    QFList* getObjects() { return _objects; }
    /** Loads when unloaded, in a window, and given objects where they are required. */
    virtual void loadModuleIfPossible();
    virtual void loadModuleWithEditingContext(QFObject* editingContext);
    virtual void loadModule();
    /** Takes the module out and loads it (or the one now named) again. */
    virtual void reloadModule();
    virtual bool isModuleLoaded();
    virtual QFList* getObjectsOfClass(QFString* classname);
    virtual void setEditingContext(QFObject* editingContext);
    virtual void passObjectsToDisplayGroup();
    virtual QFView* getInitialKeyView();
    virtual QFView* getFirstKeyView();
    virtual QFView* getLastKeyView();
    /** The first and last key views become a ring; the root view's next key view is the first. */
    virtual void linkKeyViews();
    virtual void focusFirstKeyView();
    virtual void notifyObjectsDidEnterWindow(QFString* classname);
    virtual void notifyObjectsWillLeaveWindow(QFString* classname);

    QFString* getUIName() { return _uiName; }
    /** Reloads a loaded module. */
    void setUIName(QFString* uiName);
    QFObject* getObjectNamed(QFString* name);
    QFObject* getFilesOwner() { return _filesOwner; }
    QFDictionary* getNameTable() { return _nameTable; }
    QFSize getModuleMinimumSize() const { return _moduleMinimumSize; }
    bool trimsLoadedView() const { return _trimsLoadedView; }
    void setTrimsLoadedView(bool flag) { _trimsLoadedView = flag; }
    QFSize getTrimMargins() const { return _trimMargins; }
    void setTrimMargins(QFSize margins) { _trimMargins = margins; }
    bool requiresObjectsForLoadingUI() const { return _requiresObjectsForLoadingUI; }
    void setRequiresObjectsForLoadingUI(bool flag) { _requiresObjectsForLoadingUI = flag; }

    // Recorded edits of the designer.
    void editUiName(QFString* uiName);
    void editTrimsLoadedView(bool flag);
    void editTrimMargins(QFSize margins);

private:
    /** The view with the module window's content, or null when it cannot be shown. */
    QFView* _createLoadedView();
    void _installLoadedView(QFView* loadedView);
    void _notifyObjects(QFString* classname, const char* selector);

    QFString* _uiName = nullptr;
    bool _trimsLoadedView = false;
    QFSize _trimMargins { 0.0f, 0.0f };
    bool _requiresObjectsForLoadingUI = false;
    QFObject* _filesOwner = nullptr;
    QFDictionary* _nameTable = nullptr;
    QFSize _moduleMinimumSize { 0.0f, 0.0f };
    QFList* _objects = nullptr;
};
