#pragma once

#include "Platform/Display/QFPlatformIntRect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QFPlatformClipboard;
class QFPlatformCursor;
class QFPlatformKeyboard;
class QFPlatformNativeWindow;
class QFPlatformRunLoop;
class QFPlatformSurface;
class QFPlatformInputTranslator;
struct QFPlatformRawInput;

// The connection to the window system, shared by every window of the process: the stand-in for
// what the original platform's window manager offered a program (screen, monitors, work area,
// bell, keyboard state) and the means its windows are made with. Two back ends: the X server
// through libxcb on a private connection (never the host's, never Xlib, so its errors reach us
// and not the host's handlers), and a headless one for tests (QFPlatformFakeDisplay) with an
// event injector and a log of requests.
//
// The display is process-wide and counted: `acquire` opens it on first use (an editor's open)
// and the last `release` (the last close) closes it; windows and cursors hold it while they
// live. The thread of the first acquire is the user-interface thread: the display pumps through
// that thread's run loop, and every call from another thread is refused (reported through the
// thread-violation hook) and answers nothing.
//
// A broken connection is "display lost": windows go inert (their delegates hear `destroyed`),
// the display answers nothing, and acquire fails until every holder let go of the lost one.
//
//     QFPlatformDisplay* display = QFPlatformDisplay::acquire();
//     if (!display)
//         return 0; // the editor does not open
//     ...
//     display->release();

struct QFPlatformMonitor {
    QFPlatformIntRect frame;
    QFPlatformIntRect workArea; // the frame less the panels, as far as the window manager tells
    bool primary = false;
};

/** What owns a selection of ours answers: the display asks it for other programs. */
class QFPlatformSelectionSource {
public:
    virtual ~QFPlatformSelectionSource() = default;
    /** The target names on offer, TARGETS included. */
    virtual std::vector<std::string> getSelectionTargets() = 0;
    /** The bytes of a target; false to refuse it. */
    virtual bool convertSelection(const std::string& target, std::string* bytes) = 0;
    /** Another program took the selection. */
    virtual void selectionLost() = 0;
};

/** How long another program may leave a selection request (or each step of a long answer)
 *  without progress before we give up on it. */
inline constexpr double kQFPlatformSelectionSeconds = 1.0;

enum class QFPlatformWindowKind : uint8_t { child, topLevel, popUp };

/** The sizes the user may give a top-level window by its border, for the window manager; a
 *  backing surface's largest side at most. */
struct QFPlatformSizeHints {
    int32_t minWidth = 1;
    int32_t minHeight = 1;
    int32_t maxWidth = 16384;
    int32_t maxHeight = 16384;
    bool operator==(const QFPlatformSizeHints&) const = default;
};

/** What a back end is asked to make for a native window. */
struct QFPlatformWindowRequest {
    QFPlatformWindowKind kind = QFPlatformWindowKind::child;
    uint32_t parent = 0; // a child's parent (the host's window)
    uint32_t transientFor = 0; // a top-level's owner (the host's top-level), 0 for none
    QFPlatformIntRect frame; // on the parent; on the screen for top-levels and pop-ups
    std::string title;
    bool dialog = false; // a top-level dialog rather than a normal window
};

class QFPlatformDisplay {
public:
    using ThreadViolationHook = void (*)(const char* call);

    /** The process's display with one more holder; opened (on the calling thread, which becomes
     *  the user-interface thread) when nobody holds it. Null when it cannot be opened, when it
     *  was lost, and off the user-interface thread. */
    static QFPlatformDisplay* acquire();
    /** The display `acquire` would answer, without opening one or adding a holder: null while
     *  no editor holds one, and off the user-interface thread. */
    static QFPlatformDisplay* getCurrent();
    /** Makes `acquire` answer this (a headless display that the caller owns and keeps until it
     *  removes it with null), instead of opening the window system. */
    static void installHeadless(QFPlatformDisplay* display);
    /** Why the last open failed, for a log line. */
    static std::string getOpenFailure();
    /** Called with the call's name when a call comes from another thread than the user-interface
     *  thread; the default writes one line to standard error. Null restores the default. */
    static void setThreadViolationHook(ThreadViolationHook hook);

    virtual ~QFPlatformDisplay();
    QFPlatformDisplay(const QFPlatformDisplay&) = delete;
    QFPlatformDisplay& operator=(const QFPlatformDisplay&) = delete;

    void retain();
    /** The last release of an opened display closes it. */
    void release();

    bool isLost() const { return _lost; }
    bool isUIThread() const;
    QFPlatformRunLoop& getRunLoop() const { return *_loop; }
    const QFPlatformKeyboard* getKeyboard() const { return _keyboard.get(); }

    QFPlatformIntRect getScreenRect();
    /** The monitors (RandR), else the whole screen as one; each with its work area. */
    std::vector<QFPlatformMonitor> getMonitors();
    /** The work area of the monitor that holds most of `frame` (the first one when none does). */
    QFPlatformIntRect getWorkAreaFor(const QFPlatformIntRect& frame);
    /** The frame moved into that work area, and made smaller where it does not fit. */
    QFPlatformIntRect clampToWorkArea(const QFPlatformIntRect& frame);
    /** The atom of the name, made when the server has none yet; remembered. 0 when lost. */
    uint32_t internAtom(const std::string& name);
    /** The name of an atom; empty for none or when lost. */
    std::string getAtomName(uint32_t atom);
    /** Sends a 32-bit client message of the type to another program's window. */
    bool sendClientMessage(uint32_t window, const std::string& type, const uint32_t data[5]);
    /** The names in a window's property of atoms (at most 1024); false when it has none. */
    bool readAtomList(uint32_t window, const std::string& property, std::vector<std::string>* names);
    void bell();
    /** Whether a key giving the keysym is held now (a round trip to the server). */
    bool isKeyDown(uint32_t keysym);
    /** The window's ancestor just below the root: the top-level a host's window sits in. 0 for
     *  an unknown window. */
    uint32_t findTopLevel(uint32_t window);
    /**
     * Sends a key press or release, marked as sent by a client, to the window: keys our windows
     * pass on (to the host's top-level). The modifiers are the native event's modifier bits; Num
     * Lock adds its own. False when lost, off the user-interface thread or for window 0.
     */
    bool sendKey(uint32_t window, bool press, uint32_t keycode, uint32_t modifiers, bool numLock, uint32_t time);

    /** The system clipboard, made on first use; it goes with the display. */
    QFPlatformClipboard& getClipboard();
    /**
     * Takes the named selection ("CLIPBOARD", "XdndSelection") for the display's hidden window,
     * answering other programs through `source` while the run loop turns; null gives it up when
     * it is ours. False when the window system did not give it.
     */
    bool ownSelection(const std::string& selection, QFPlatformSelectionSource* source);
    /** Asks the window system whether the selection is still ours (another program's taking it
     *  may not have reached us yet); when it is not, its source hears that it lost it. */
    bool checkSelectionOwned(const std::string& selection);
    /**
     * Another program's targets of a selection, or the bytes of one, converted for the hidden
     * window: the run loop turns while the answer comes (within kQFPlatformSelectionSeconds of
     * each step, and kQFPlatformSelectionMaximumBytes). `time` is the event time the request is
     * for (0: now). Only one read runs at a time: a read inside another's wait is refused. False
     * when nothing usable came.
     */
    bool readSelectionTargets(const std::string& selection, std::vector<std::string>* targets, uint32_t time = 0);
    bool readSelection(const std::string& selection, const std::string& target, std::string* bytes, uint32_t time = 0);

    /** The native window of this id, or null. */
    QFPlatformNativeWindow* findWindow(uint32_t id) const;
    /** The window that holds the pointer grab (QFPlatformPointerGrab), 0 for none. */
    uint32_t getPointerGrabWindow() const { return _grabWindow; }
    /**
     * Shows the cursor over every window of ours, those made meanwhile included, in place of
     * their own (a busy application's wait cursor); null gives each window its own cursor back.
     * The cursor must outlive its use.
     */
    void setOverrideCursor(const QFPlatformCursor* cursor);
    uint32_t getOverrideCursor() const { return _overrideCursor; }

protected:
    QFPlatformDisplay();

    /** False, and reported, off the user-interface thread. */
    bool _checkThread(const char* call) const;
    void _setKeyboard(std::unique_ptr<QFPlatformKeyboard> keyboard);

    // What the back ends tell their windows.
    void _deliverInput(uint32_t window, const QFPlatformRawInput& input);
    void _deliverCrossing(uint32_t window, bool enter, const QFPlatformRawInput& where);
    void _deliverFocus(uint32_t window, bool in);
    void _deliverExpose(uint32_t window, const QFPlatformIntRect& rect);
    void _deliverConfigure(uint32_t window, const QFPlatformIntRect& frame);
    void _deliverDestroyed(uint32_t window);
    void _deliverCloseRequest(uint32_t window);
    void _deliverClientMessage(uint32_t window, const std::string& type, const uint32_t data[5]);
    /** The connection broke: every window is dead and hears it, grabs are over. */
    void _markLost();
    /** Runs `work` from the run loop's next pump, unless the display is gone by then. */
    void _later(std::function<void()> work);
    /** Events are being handled: a last release meanwhile (an editor closed from its own event)
     *  closes the display only when they are. */
    void _beginHandling() { _handling++; }
    /** Closes the display when its last release came meanwhile; nothing of it may be touched
     *  after this call then. */
    void _endHandling();

    // The back end's requests. None is called once the display is lost.
    virtual QFPlatformIntRect _queryScreen() = 0;
    virtual std::vector<QFPlatformMonitor> _queryMonitors() = 0;
    virtual uint32_t _queryAtom(const std::string& name) = 0;
    virtual std::string _queryAtomName(uint32_t atom) = 0;
    /** Marks the window as taking XDND drops (XdndAware, version 5), or not. */
    virtual void _setDropAware(uint32_t window, bool aware) = 0;
    virtual void _sendClientMessage(uint32_t window, uint32_t type, const uint32_t data[5]) = 0;
    virtual bool _readAtomList(uint32_t window, const std::string& property, std::vector<std::string>* names) = 0;
    virtual void _ringBell() = 0;
    /** The 256 key bits of the keys held, keycode n at bit n. */
    virtual bool _queryKeys(uint8_t keys[32]) = 0;
    virtual uint32_t _queryTopLevel(uint32_t window) = 0;
    /** `state` holds the window system's modifier masks. */
    virtual void _sendKey(uint32_t window, bool press, uint32_t keycode, uint16_t state, uint32_t time) = 0;
    /** Makes the window (a child checks its parent first); 0 when it cannot be made. */
    virtual uint32_t _createWindow(const QFPlatformWindowRequest& request) = 0;
    virtual void _destroyWindow(uint32_t window) = 0;
    virtual void _showWindow(uint32_t window, bool shown) = 0;
    virtual void _moveWindow(uint32_t window, const QFPlatformIntRect& frame) = 0;
    /** A top-level's title, as the window manager shows it. */
    virtual void _setWindowTitle(uint32_t window, const std::string& title) = 0;
    /** A top-level's size limits for the window manager, with its frame as the user's place. */
    virtual void _setSizeHints(uint32_t window, const QFPlatformIntRect& frame, const QFPlatformSizeHints& hints) = 0;
    /** Above (true) or below every sibling. */
    virtual void _restackWindow(uint32_t window, bool top) = 0;
    /** Asks the window manager to iconify a top-level. */
    virtual void _iconifyWindow(uint32_t window) = 0;
    /** Puts the rectangle of the surface (the window's backing surface) at the same place in
     *  the window. */
    virtual void _putImage(uint32_t window, const QFPlatformSurface& surface, const QFPlatformIntRect& rect) = 0;
    virtual void _setInputFocus(uint32_t window, uint32_t time) = 0;
    virtual bool _grabPointer(uint32_t window, uint32_t time) = 0;
    virtual void _ungrabPointer(uint32_t time) = 0;
    virtual uint32_t _createCursor(const QFPlatformSurface& image, int32_t hotX, int32_t hotY) = 0;
    virtual uint32_t _loadThemeCursor(const std::string& name) = 0;
    virtual void _freeCursor(uint32_t cursor) = 0;
    virtual void _setWindowCursor(uint32_t window, uint32_t cursor) = 0;
    virtual bool _translateToScreen(uint32_t window, int32_t* x, int32_t* y) = 0;
    /** Sends the requests the back end holds back. */
    virtual void _flushRequests() = 0;
    virtual bool _ownSelection(const std::string& selection, QFPlatformSelectionSource* source) = 0;
    virtual bool _checkSelectionOwned(const std::string& selection) = 0;
    virtual bool _readSelectionTargets(const std::string& selection, std::vector<std::string>* targets, uint32_t time) = 0;
    virtual bool _readSelection(const std::string& selection, const std::string& target, std::string* bytes, uint32_t time) = 0;

private:
    friend class QFPlatformNativeWindow;
    friend class QFPlatformPointerGrab;
    friend class QFPlatformCursor;
    friend class QFPlatformClipboard;

    void _registerWindow(QFPlatformNativeWindow* window);
    void _unregisterWindow(QFPlatformNativeWindow* window);
    void _flushWindows();
    /** Ends the pointer grab, telling its window when someone else ended it. */
    void _endGrab(bool byOwner);

    std::shared_ptr<QFPlatformRunLoop> _loop;
    uint32_t _flushHandler = 0;
    int32_t _references = 1;
    int32_t _handling = 0;
    bool _closeWhenHandled = false;
    bool _lost = false;
    std::unique_ptr<QFPlatformKeyboard> _keyboard;
    std::unique_ptr<QFPlatformInputTranslator> _translator;
    std::unique_ptr<QFPlatformClipboard> _clipboard;
    bool _readingSelection = false;
    std::unordered_map<uint32_t, QFPlatformNativeWindow*> _windows;
    std::unordered_map<std::string, uint32_t> _atoms;
    std::unordered_map<uint32_t, std::string> _atomNames;
    uint32_t _grabWindow = 0; // the window holding the pointer grab, 0 for none
    uint32_t _overrideCursor = 0; // shown over every window instead of its own, 0 for none
    uint64_t _grabSerial = 0; // counts grabs, so an ended grab object tells its own from a newer one
    // Cleared when the display goes, so that posts made for it meanwhile find nothing.
    std::shared_ptr<QFPlatformDisplay*> _self;
};
