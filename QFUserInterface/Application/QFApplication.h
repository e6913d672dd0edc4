#pragma once

#include "QFUserInterface/Responders/QFResponder.h"

#include <cstdint>
#include <memory>
#include <vector>

class QFAction;
class QFClassDescription;
class QFDictionary;
class QFDocument;
class QFFilePath;
class QFException;
class QFFileType;
class QFImage;
class QFList;
class QFMenu;
class QFMenuItem;
class QFNotificationCenter;
class QFPlatformCursor;
class QFPlatformDisplay;
struct QFPlatformNativeEvent;
class QFString;
class QFUndoManager;
class QFWindow;

/** Stands in for the user at an alert: gets the panel's title (null for the application's),
 *  text and button titles (the first never null, absent ones null) and answers the index of
 *  the button pressed. */
using QFAlertPanelHook = int32_t (*)(QFString* title, QFString* text, QFString* first, QFString* second, QFString* third, void* context);

/** Stands in for the user at the open panel: gets the start path (may be null), the allowed
 *  file types (as given, may be null for any) and the mode, and answers the paths chosen
 *  (QFFilePath elements; null or empty for a cancel). */
using QFOpenPanelHook = QFList* (*)(QFFilePath* startPath, QFList* fileTypes, bool chooseFolder, bool allowSeveral, void* context);

/**
 * The one application object of the process: the top of the responder chain above the windows
 * and documents. It keeps the key and main window, the open documents and the running modal
 * windows, does the idle work after every event (painting the windows, closing the undo frame,
 * updating the documents' edited state), shows the framework's alerts and the wait cursor, and
 * answers for the application's title, version and file types. A concrete application (the
 * engine's, the plug-in's) derives from it and fills createNewDocument, getInfoDictionary,
 * getCreatorTypeString, registerClasses and launch.
 *
 * The first application object made becomes the process's (getApplication) and receives fatal
 * errors; later ones are ordinary objects. While a system panel or alert runs (the panel
 * nesting count) the end-of-event step neither drains the pool nor runs the idle tasks; while
 * an alert runs (the alert count) menu commands find no target.
 *
 * Alerts and panels: an alert is laid out here (QFApplicationPanels.h) and shown by the
 * window-system layer in its own window, with a nested turn of the run loop until a button is
 * pressed; the file panels run as another program (QFPlatformPanel.h). An installed alert or
 * open-panel hook answers for the user instead (tests install them), as does the window-system layer's scripted
 * back end (QFPlatformDialogScript). Modal windows run in a nested turn of the run loop too,
 * innermost first, until stopModal.
 *
 * Ownership: made by the caller (QFUserInterfaceSetUp first), kept for as long as the program
 * runs; retains its key and main window, documents, menus and modal windows. Thread: the
 * user-interface thread. Raises "QFAssertionException" for an alert without text, a document
 * added twice ("containsDoc == 0") or removed when not there ("containsDoc == 1").
 *
 *     QFUserInterfaceSetUp();
 *     QFApplication* application = QFNew<TRApplication>();
 *     int32_t pressed = application->runAlertPanel(nullptr, QFSTR("Replace it?"), QFSTR("Replace"), QFSTR("Cancel"), nullptr);
 */
class QFApplication : public QFResponder {
public:
    /** The process's application; null before the first one is made and after it went. */
    static QFApplication* getApplication();
    /** Null removes the hook. */
    static void setAlertPanelHook(QFAlertPanelHook hook, void* context);
    /** Null removes the hook. */
    static void setOpenPanelHook(QFOpenPanelHook hook, void* context);
    /** True while the Escape key is held (asks the window system's keymap); false without a
     *  display. Long operations poll it to stop. */
    static bool isEscapePressed();
    /** Shared file types, made once: "HTML" (html, htm), "XML" (xml), "Text" (txt). */
    static QFFileType* getHTMLFileType();
    static QFFileType* getXMLFileType();
    static QFFileType* getTextFileType();

    QFApplication();
    ~QFApplication() override;

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void handleNotification(QFNotification* notification) override;
    /** The documents. */
    QFList* getPreviousResponders() override;
    /** Marks key events as having reached the application, then lets the short-cut handler take
     *  the event, else the base. */
    void handleEvent(QFEvent* event) override;

    virtual bool isStandaloneApplication();
    virtual void registerClasses();
    /** Subscribes to "QFAlertMessageNotification"; subclasses run their launch steps. */
    virtual void launch();
    virtual QFString* getCreatorTypeString();
    /** A shared empty list in the base. */
    virtual QFList* getDocumentFileTypes();
    virtual QFDictionary* getInfoDictionary();
    virtual void handleErrorReport(int32_t code);
    /** Every open window paints what is pending, in list order, inside a pool of its own. */
    virtual void displayAllWindowsIfNeeded();
    /** An alert "Fatal Error" with the message and "Quit", then the abort path. */
    virtual void handleFatalError(QFString* message);
    /** An alert "Runloop Error" with the exception's name and reason and "Quit", then the abort path. */
    virtual void handleRunloopException(QFException* exception);
    virtual QFDocument* createNewDocument();
    virtual QFMenuItem* getOpenRecentMenu();
    virtual QFMenuItem* getUndoMenuItem();
    virtual QFMenuItem* getRedoMenuItem();
    virtual QFMenuItem* getUndoHistoryMenu();
    virtual QFMenuItem* getWindowMenu();
    /** When the current undo manager is another than shown: titles the undo and redo items and
     *  fills the history menu from it. */
    virtual void updateUndoMenu();
    /** Closes the current undo frame, updates the undo menu and every document's edited state. */
    virtual void performIdleTasks();
    /** A hook for subclasses, run at the start of every end-of-event step. */
    virtual void idle();
    /** Nested pairs show the window system's "watch" cursor over every window once, from the
     *  outermost begin to the outermost end, which gives each window its own cursor back. */
    virtual void beginWaitCursor();
    virtual void endWaitCursor();
    virtual bool permitsObject(QFObject* object);
    /** False in every application of this system. */
    virtual bool isDesignModeActive();
    /** An alert with up to three buttons: a null title is the application's; an empty or
     *  missing first button title becomes "OK", the second and third exist only with a title
     *  that is not empty. Answers the index of the pressed button, 0 for the first; -1 for an
     *  alert without text and, logged "Create Alertpanel Failed", for one that could not be
     *  shown (no window system). Raises the panel nesting and alert counts while it runs. */
    virtual int32_t runAlertPanel(QFString* title, QFString* text, QFString* firstButton, QFString* secondButton, QFString* thirdButton);
    /** The file chooser starting at the path, offering files of the types (QFFileType elements
     *  or extension strings; null offers every file), one file or several; or the folder
     *  chooser. Answers a new autoreleased list of the chosen paths (QFFilePath, absolute; what
     *  the hook answers that is no absolute path is left out), empty on cancel and on failure. */
    virtual QFList* runOpenPanel(QFFilePath* startPath, QFList* fileTypes, bool chooseFolder, bool allowSeveral);
    /** The save chooser proposing the path (an existing folder: start there with no name),
     *  offering the types' default extensions; the answer gets the first one appended when its
     *  own is none of the types' (QFSavePanelPathWithExtension). Autoreleased; null on cancel. */
    virtual QFFilePath* runSavePanel(QFFilePath* proposedPath, QFList* fileTypes);
    /** Runs the window modally: appended to the modal windows, a nested turn of the run loop
     *  until stopModal, then removed; answers stopModal's code. Logs when the window is not
     *  open. Raises "QFAssertionException" ("window != 0") for null. */
    int32_t runModalForWindow(QFWindow* window);
    /** Ends the innermost modal loop with the code; without a modal window it logs and does
     *  nothing more. */
    void stopModal(int32_t code);
    /** stopModal(0). */
    void abortModal();
    /**
     * Whether an event for a native window of ours goes on while a modal window runs: always
     * without one, and for the modal window itself (`owner`, the QFWindow the native window
     * shows, null for the editor's own). A mouse press, release or move elsewhere goes on only
     * when its screen point lies in the modal window's frame (edges included); otherwise it is
     * dropped, a press with the bell. A key press elsewhere rings the bell and goes on; every
     * other event goes on.
     */
    bool passesModalFilter(QFWindow* owner, QFPlatformDisplay& display, const QFPlatformNativeEvent& event);
    /** Kind 1: free system resources below 25 percent; any other kind: little free memory. */
    virtual bool isLowOnResources(int32_t kind);

    /** "QFTitleInfo" of the info dictionary when not empty, else "Application". */
    QFString* getApplicationTitle();
    /** "QFVersionInfo" of the info dictionary, else "1". */
    QFString* getApplicationVersion();
    QFMenu* getMainMenu();
    QFWindow* getKeyWindow() { return _keyWindow; }
    QFWindow* getMainWindow() { return _mainWindow; }
    /** The open windows (QFWindow::getOpenWindows). */
    QFList* getWindows();
    /** The first open window whose frame has exactly these values; null for none. */
    QFWindow* getWindowWithFrame(float x, float y, float width, float height);
    /** The document of the main window's controller; null for none. */
    QFDocument* getMainDocument();
    /** The key window (the target of keys and menu commands), else the main window, else the
     *  application. */
    QFResponder* getFirstResponder();
    /** A window that never becomes key (0x100), or the key window itself, changes nothing. The
     *  old key window resigns; the new one becomes key, moves to the front of the open-window
     *  list and, unless a panel, main; for a panel the frontmost other window that may be main
     *  becomes main. */
    void setKeyWindow(QFWindow* window);
    void setMainWindow(QFWindow* window);
    /** The window was ordered out: it gives up its key and main places. */
    void windowDidClose(QFWindow* window);
    /** Appends the document, tells it, lets it make its window controllers when it has none,
     *  shows their windows and clears its undo history. */
    void addDocument(QFDocument* document);
    void removeDocument(QFDocument* document);
    QFList* getDocuments() { return _documents; }
    /** The innermost window running modally; null for none. */
    QFWindow* getModalWindow();
    bool isKeyboardNavigationEnabled() const { return _keyboardNavigationEnabled; }
    bool isTerminating() const { return _terminating; }

    /** Raised around every system dialog, alert and progress panel. */
    void beginPanel() { _panelNestingCount++; }
    void endPanel() { _panelNestingCount--; }
    /** Raised around every alert (with the panel nesting count). */
    void beginAlert() { _alertCount++; }
    void endAlert() { _alertCount--; }
    int32_t getPanelNestingCount() const { return _panelNestingCount; }
    int32_t getAlertCount() const { return _alertCount; }
    /** Set when a key event reached the application; a root view clears it before it
     *  dispatches a key event and reads it afterwards. */
    bool keyEventReachedApplication() const { return _keyEventReachedApplication; }
    void setKeyEventReachedApplication(bool reached) { _keyEventReachedApplication = reached; }

    /** Process-wide: the folder getResourceDirectory answers from now on; null goes back to
     *  the "Resources" folder beside the module. Tests and tools point it at their own. */
    static void setResourceDirectory(QFFilePath* folder);
    /** The resource folder ("Resources" beside the module, else the root of the resource archive
     *  beside it, unless set; QFResourceLocation); it need not exist. */
    virtual QFFilePath* getResourceDirectory();
    /** The language's folder "<language>.lproj" in the resource folder (it need not exist); null
     *  for a null or empty language and for one with a path separator or "..". */
    virtual QFFilePath* getLocalizedResourceDirectory(QFString* language);
    /**
     * The resource file of that name among the types (file types or extensions; null for any):
     * a name ending in one of the types' extensions loses it. The extra resource folders are
     * searched first, in the order added, then the language folders of the current and of the
     * default locale, then the resource folder; each folder's sorted listing, without descending,
     * is read at every look-up. The first entry whose path contains the name and whose last
     * component is the name, or whose last component without extension is the name and whose
     * type is one of the types, is the answer. Null when none is.
     */
    virtual QFFilePath* findResourceWithNameAndTypes(QFString* name, QFList* types);
    /** The same with one type (a file type or an extension), or any type for null. */
    QFFilePath* findResourceWithNameAndType(QFString* name, QFObject* type);
    /** The resource files of the types (file types or extensions) in the resource folder and its
     *  sub-folders, the current locale's language files winning over the default locale's and
     *  those over plain files of the same name (collectResourceFiles); a new autoreleased list. */
    virtual QFList* getResourcesOfTypes(QFList* types);
    /** QFResourceLocation::collectResourceFiles: the files of the types by name without extension. */
    virtual QFDictionary* collectResourceFiles(QFList* types, QFFilePath* folder, QFList* languages);
    /** The process's application's look-up; without an application object (tools, tests,
     *  a host before the plug-in made one) the same look-up in the language folders and the
     *  default folder. */
    static QFFilePath* findResource(QFString* name, QFList* types);
    /** The folder set by setResourceDirectory, else the module's resource location's. */
    static QFFilePath* getDefaultResourceDirectory();
    /** The look-up of findResourceWithNameAndTypes over the folders (QFFilePath elements) in
     *  their order. */
    static QFFilePath* findResourceInFolders(QFList* folders, QFString* name, QFList* types);
    /** Extra resource folders, searched before the others while they are on the list (a loader
     *  puts the folder of the document it reads there); a folder may be added more than once,
     *  and removing takes off its last entry. Null is ignored. */
    void addResourceDirectory(QFFilePath* folder);
    void removeResourceDirectory(QFFilePath* folder);
    QFList* getExtraResourceDirectories() { return _extraResourceDirectories; }

    /** The module's folder (of the shared object or program holding this code); null when it
     *  cannot be named. */
    virtual QFFilePath* getApplicationDirectory();
    /** "QFPreferencesRegistryPath" of the info dictionary; null when the dictionary has no such key. */
    virtual QFString* getPreferencesRegistryPath();
    /** The user's registry value "PreferencesDirectory" under the key
     *  "SOFTWARE\Quintara Software GmbH\<title>"; null when missing or empty. */
    virtual QFString* getPreferencesDirectoryFromRegistry();
    /** The preferences file, chosen once per process and kept (resolvePreferencesFilePath over
     *  the module's folder, its writability, the per-user folder "fennic" in the configuration
     *  folder and the documents folder). Null only when no folder can be named at all. */
    virtual QFFilePath* getPreferencesFilePath();
    /** A new autoreleased dictionary: "DateFormat" = "%M/%D/%Y", "TimeFormat" = "%H:%M". */
    virtual QFDictionary* getDefaultLocaleDictionary();
    /** The nearest folder enclosing the path, the path itself included, named "Resources"; null for none. */
    virtual QFFilePath* getEnclosingResourcesDirectory(QFFilePath* path);
    /** The name with "_W32" appended; null for a null name. */
    virtual QFString* getPlatformResourceName(QFString* name);
    /** The image "QFObjectDefaultIcon"; null when there is none. */
    virtual QFImage* getDefaultObjectIcon();
    /** The default object icon, whatever the object and sizes. */
    virtual QFImage* getIconForObject(QFObject* object, int32_t width, int32_t height);
    /** "_W32" inserted before the extension (after the last dot), or appended to a name without
     *  one; null for a null name. */
    QFString* getPlatformFileName(QFString* fileName);
    /** The file of the platform file name in the same folder; null for a null path. */
    QFFilePath* getPlatformFilePath(QFFilePath* path);
    /** The folder text, a "/" unless it ends with one, the application title and ".pref"; null
     *  for a null or empty folder. */
    QFString* makePreferencesFilePath(QFString* folder);
    /**
     * Where the preferences file is, uncached: the registry's preferences folder when named;
     * else the file in the module's folder, unless that is on a CD-ROM (then the temporary
     * folder) or not writable, a system-wide install (then the per-user folder, created when
     * missing). When that file is missing or empty, a file of content in the documents folder is
     * copied there first. Raises "QFAssertionException" ("directory != 0") without a module
     * folder or without a per-user folder where one is needed.
     */
    QFFilePath* resolvePreferencesFilePath(QFFilePath* moduleFolder, bool moduleFolderWritable, QFFilePath* userFolder, QFFilePath* documentsFolder);
    /** True for an existing folder this process may create files in. */
    static bool isFolderWritable(QFFilePath* folder);

    // The stand-alone application: the commands it answers itself, its documents, the window,
    // recent-documents and scripting menus, the questions before closing and quitting, and the
    // quit sequence (QFApplication_Documents.cpp).
    /** True for the application's own commands; "QFCloseDocumentWindow" while there is a main
     *  window, "performRevert" while the main document has changes and a file. */
    bool respondsToAction(QFString* actionName) override;
    /** Runs the application's own commands; others go to the base. */
    void performAction(QFAction* action) override;
    /** createNewDocument, added when there is one. */
    virtual void newDocument();
    /** The open panel for getDocumentFileTypes; every chosen file is opened. */
    virtual void openDocument();
    /** Shows the open document of that very path object, else reads a new document from the
     *  file, adds it and puts the path first among the recent documents; false when it cannot
     *  be read. */
    virtual bool openDocumentAtPath(QFFilePath* path);
    /** The first open document whose file path is this very object (not merely an equal one). */
    virtual QFDocument* getDocumentForPath(QFFilePath* path);
    /** A new document that has read the file; null when none is made or it cannot read it. */
    virtual QFDocument* createDocumentForPath(QFFilePath* path);
    virtual QFDocument* createDocument();
    /** A new document shown by the controller loaded from the UI document; false (logged)
     *  without a UI name or a document. */
    virtual bool openDocumentWithQualifier(QFClassDescription* classDescription, QFObject* qualifier, QFString* uiName);
    virtual bool openDefaultDocumentWithQualifier(QFClassDescription* classDescription, QFObject* qualifier);
    /** The UI document's window with its controller, with a new document unless the flag
     *  says none; false (logged) without a UI name. */
    virtual bool openDocumentWindowWithQualifier(bool noDocument, QFObject* qualifier, QFString* uiName);
    /** Raises "QFNotImplementedException". */
    virtual void documentOperationNotImplemented(int32_t line, const char* file);
    /** Lists every open window that belongs to a document after the window menu's separator
     *  anchor, the first eight with "Command-1" to "Command-8". Raises
     *  "QFNotImplementedException" when the anchor is no separator. */
    virtual void updateWindowMenu();
    /** The recent documents, most recent first (at most 20), read from the preferences on
     *  first use. */
    QFList* getRecentDocuments();
    /** Puts the path first (dropping equal entries and any beyond 20), stores the list and
     *  updates the menu. */
    virtual void addRecentDocument(QFFilePath* path);
    /** Empties the recent documents, stores empty lists and updates the menu. */
    virtual void clearRecentDocuments();
    /** Rebuilds the recent-documents submenu: one item per entry, enabled while its file is
     *  there, then "Clear". */
    virtual void updateOpenRecentMenu();
    /** Pops the recent-documents submenu up at (100, 100) when it has items. */
    virtual void popUpOpenRecentMenu();
    /** Adds the "Scripting" menu to the main menu once; removing forgets it. */
    virtual void addScriptingMenu();
    virtual void removeScriptingMenu();
    /** 0 save, 1 cancel, 2 discard (also without changes). */
    virtual int32_t runCloseQuestion(QFDocument* document);
    /** 0 revert, 1 cancel (also without a file), 2 without changes. */
    virtual int32_t runRevertQuestion(QFDocument* document);
    /** 0 show, 1 cancel, 2 discard (also when nothing has changes). */
    virtual int32_t runQuitQuestion();
    /** Asks before quitting (and per edited document after "Show"), then announces the end,
     *  saves the windows' geometry and the preferences and ends the process. */
    virtual void terminate();
    /** Inverts the boolean preference and checks the sending menu item accordingly. */
    virtual void toggleAutosaveBugReport(QFAction* action);
    virtual void toggleAutocreateBugReport(QFAction* action);
    /** The description of the info dictionary. */
    virtual QFString* getSystemInformation();
    /** No class here locates a version-info document: null. */
    virtual QFDictionary* getVersionInfo();
    /** Set by "QFProvokeExceptionWithinEventAction": the next event raises a test exception. */
    bool isProvokingExceptionInEvent() const { return _provokeExceptionInEvent; }
    void setProvokingExceptionInEvent(bool flag) { _provokeExceptionInEvent = flag; }

protected:
    /** The last step of quitting: ends the process with the code after the task's termination
     *  handlers. */
    virtual void exitProcess(int32_t code);

private:
    QFList* _modalWindows = nullptr;
    std::vector<bool*> _modalMarks; // each modal window's running mark, innermost last
    int32_t _modalStopCode = 0;
    int32_t _waitCursorDepth = 0;
    QFUndoManager* _currentUndoManager = nullptr; // the one the undo menu shows
    QFList* _documents = nullptr;
    QFMenu* _mainMenu = nullptr;
    QFWindow* _mainWindow = nullptr;
    QFWindow* _keyWindow = nullptr;
    QFList* _extraResourceDirectories = nullptr;
    bool _keyboardNavigationEnabled = false;
    bool _terminating = false;
    int32_t _panelNestingCount = 0;
    int32_t _alertCount = 0;
    bool _keyEventReachedApplication = false;
    // The stand-alone application's state.
    QFList* _recentDocuments = nullptr; // QFFilePath, most recent first; made on first use
    QFMenuItem* _scriptingMenuItem = nullptr;
    bool _provokeExceptionInEvent = false;
    // The wait cursor while shown, and the display it shows on (the cursor holds it).
    std::unique_ptr<QFPlatformCursor> _waitCursor;
    QFPlatformDisplay* _waitCursorDisplay = nullptr;
};

/**
 * Prepares the user-interface layer, once per process, before the application object is made:
 * seeds the project's generator with the time in whole seconds, hands a pool to the current task
 * to release at the process's end, marks this thread as the main thread and makes its run loop the
 * main loop, sets up the crash handler (nothing when it is switched off), registers the
 * framework's classes by name, and answers the main thread's default notification centre.
 */
QFNotificationCenter* QFUserInterfaceSetUp();

/** True when the path text lies on a CD-ROM drive: never on this system, which names no drives. */
bool QFIsPathOnCDROM(QFString* path);
