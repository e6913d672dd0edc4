#pragma once

#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Input/QFPlatformInputTranslator.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The headless back end of the display, for tests: real backing surfaces and an in-memory
// "server" that keeps, per window, what was put on the screen; a log of every request (windows,
// focus, grabs, cursors, puts); and an injector for the events the server would send. Injected
// events are handled at once, as the run loop would handle them. Foreign windows (a host's) are
// declared by the test; destroying one destroys our children of it, as the server does.
//
// The test owns the display; `installHeadless` makes `QFPlatformDisplay::acquire` answer it.
// It must outlive the windows and cursors made on it. User-interface thread only.
//
//     QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
//     display.addForeignWindow(0x1e00001, 0, { 100, 100, 680, 500 });
//     auto window = QFPlatformNativeWindow::createChild(display, 0x1e00001, { 40, 40, 600, 420 }, &delegate);
//     display.injectButton(window->getId(), true, 1, 10, 10);
//     display.getRequests(); // "create child 0x00400001 parent 0x01e00001 40,40 600x420", "map 0x00400001", ...

class QFPlatformKeyboard;

class QFPlatformFakeDisplay : public QFPlatformDisplay {
public:
    /** A screen of 1280 × 1024 pixels, one monitor; the keyboard may be null (no keys). */
    explicit QFPlatformFakeDisplay(std::unique_ptr<QFPlatformKeyboard> keyboard, QFPlatformIntRect screen = { 0, 0, 1280, 1024 });
    ~QFPlatformFakeDisplay() override;

    // The server's world.
    void setMonitors(std::vector<QFPlatformMonitor> monitors) { _monitors = std::move(monitors); }
    void addForeignWindow(uint32_t id, uint32_t parent, const QFPlatformIntRect& frame);
    /** Destroys a foreign window and, as the server does, every window under it. */
    void destroyForeignWindow(uint32_t id);
    void setKeysDown(const std::vector<uint32_t>& keycodes);
    /** The connection breaks: the display is lost from here on. */
    void loseConnection();

    // Events as the server sends them. A time of 0 is stamped from the run loop's clock.
    void inject(uint32_t window, QFPlatformRawInput input);
    void injectButton(uint32_t window, bool press, uint32_t button, int32_t x, int32_t y, uint16_t state = 0, uint32_t time = 0);
    void injectMotion(uint32_t window, int32_t x, int32_t y, uint16_t state = 0, uint32_t time = 0);
    void injectKey(uint32_t window, bool press, uint32_t keycode, uint16_t state = 0, uint32_t time = 0);
    void injectCrossing(uint32_t window, bool enter, int32_t x, int32_t y);
    void injectFocus(uint32_t window, bool in);
    void injectExpose(uint32_t window, const QFPlatformIntRect& rect);
    /** The window manager or the user gave the window a new frame. */
    void injectConfigure(uint32_t window, const QFPlatformIntRect& frame);
    void injectCloseRequest(uint32_t window);
    /** A client message another program sends to the window (XDND's); atoms in `data` are the
     *  display's (`internAtom`). */
    void injectClientMessage(uint32_t window, const std::string& type, const uint32_t data[5]);
    /** A property of atoms on a window of another program (XdndTypeList). */
    void setAtomList(uint32_t window, const std::string& property, std::vector<std::string> names);

    // Selections, as other programs hold them and ask for them.
    /** Another program takes the selection, offering these targets and bytes; an owner of ours
     *  hears that it lost it. */
    void setForeignSelection(const std::string& selection, std::map<std::string, std::string> targets);
    /** Another program asks the selection's owner of ours for a target ("TARGETS" answers the
     *  names, one a line); false when the selection is not ours or the owner refuses. */
    bool requestSelection(const std::string& selection, const std::string& target, std::string* bytes);
    bool isSelectionOurs(const std::string& selection) const;

    // What was asked of the server.
    const std::vector<std::string>& getRequests() const { return _requests; }
    void clearRequests() { _requests.clear(); }
    /** The pixels put on the screen for the window (black where nothing was put); null for a
     *  window the server does not have. */
    const QFPlatformSurface* getScreenImage(uint32_t window) const;
    bool isMapped(uint32_t window) const;
    uint32_t getFocusWindow() const { return _focus; }
    uint32_t getPointerGrabWindow() const { return _grab; }
    uint32_t getWindowCursor(uint32_t window) const;
    /** Whether the server still has the window (ours or foreign). */
    bool hasWindow(uint32_t window) const { return _serverWindows.count(window) != 0; }
    /** The id the next window will get. */
    uint32_t getNextWindowId() const { return _nextId; }

protected:
    QFPlatformIntRect _queryScreen() override { return _screen; }
    std::vector<QFPlatformMonitor> _queryMonitors() override { return _monitors; }
    uint32_t _queryAtom(const std::string& name) override;
    std::string _queryAtomName(uint32_t atom) override;
    void _setDropAware(uint32_t window, bool aware) override;
    void _sendClientMessage(uint32_t window, uint32_t type, const uint32_t data[5]) override;
    bool _readAtomList(uint32_t window, const std::string& property, std::vector<std::string>* names) override;
    void _ringBell() override;
    bool _queryKeys(uint8_t keys[32]) override;
    uint32_t _queryTopLevel(uint32_t window) override;
    void _sendKey(uint32_t window, bool press, uint32_t keycode, uint16_t state, uint32_t time) override;
    uint32_t _createWindow(const QFPlatformWindowRequest& request) override;
    void _destroyWindow(uint32_t window) override;
    void _showWindow(uint32_t window, bool shown) override;
    void _moveWindow(uint32_t window, const QFPlatformIntRect& frame) override;
    void _setWindowTitle(uint32_t window, const std::string& title) override;
    void _setSizeHints(uint32_t window, const QFPlatformIntRect& frame, const QFPlatformSizeHints& hints) override;
    void _restackWindow(uint32_t window, bool top) override;
    void _iconifyWindow(uint32_t window) override;
    void _putImage(uint32_t window, const QFPlatformSurface& surface, const QFPlatformIntRect& rect) override;
    void _setInputFocus(uint32_t window, uint32_t time) override;
    bool _grabPointer(uint32_t window, uint32_t time) override;
    void _ungrabPointer(uint32_t time) override;
    uint32_t _createCursor(const QFPlatformSurface& image, int32_t hotX, int32_t hotY) override;
    uint32_t _loadThemeCursor(const std::string& name) override;
    void _freeCursor(uint32_t cursor) override;
    void _setWindowCursor(uint32_t window, uint32_t cursor) override;
    bool _translateToScreen(uint32_t window, int32_t* x, int32_t* y) override;
    void _flushRequests() override {}
    bool _ownSelection(const std::string& selection, QFPlatformSelectionSource* source) override;
    bool _checkSelectionOwned(const std::string& selection) override { return isSelectionOurs(selection); }
    bool _readSelectionTargets(const std::string& selection, std::vector<std::string>* targets, uint32_t time) override;
    bool _readSelection(const std::string& selection, const std::string& target, std::string* bytes, uint32_t time) override;

private:
    struct ServerWindow {
        uint32_t parent = 0;
        QFPlatformIntRect frame;
        bool mapped = false;
        bool ours = false;
        uint32_t cursor = 0;
        QFPlatformSurface screen;
    };

    void _log(const std::string& request) { _requests.push_back(request); }
    void _destroyTree(uint32_t window);
    QFPlatformRawInput _pointerInput(uint32_t window, QFPlatformRawInput::Type type, uint32_t detail, int32_t x, int32_t y,
        uint16_t state, uint32_t time) const;

    struct Selection {
        QFPlatformSelectionSource* ours = nullptr;
        std::map<std::string, std::string> foreign; // another program's targets, when it owns it
    };

    QFPlatformIntRect _screen;
    std::map<std::string, Selection> _selections;
    std::map<std::pair<uint32_t, std::string>, std::vector<std::string>> _atomLists;
    std::vector<QFPlatformMonitor> _monitors;
    std::map<uint32_t, ServerWindow> _serverWindows;
    std::map<std::string, uint32_t> _atoms;
    std::vector<std::string> _requests;
    std::vector<uint32_t> _keysDown;
    uint32_t _nextId = 0x00400001;
    uint32_t _nextCursor = 0x00600001;
    uint32_t _focus = 0;
    uint32_t _grab = 0;
};

/** A window id as the request log writes it: "0x" and eight hexadecimal digits. */
std::string QFPlatformFakeDisplayId(uint32_t id);
