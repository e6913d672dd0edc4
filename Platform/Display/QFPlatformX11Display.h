#pragma once

#include "Platform/Display/QFPlatformDisplay.h"

#include <functional>
#include <memory>
#include <string>

// The display on an X server: a private libxcb connection to $DISPLAY, opened by the first
// acquire and closed by the last release. Events are read from the user-interface thread's run
// loop (the connection's descriptor is watched there); requests are sent without waiting, and
// the few that need an answer wait for it with a deadline. Windows use a 24-bit TrueColor
// visual in the server's 32-bit little-endian pixel layout, which is the backing surfaces'
// own, so pixels go out unconverted: through MIT-SHM where the server shares memory with us,
// else in bands of put-image requests. Keys come through xkbcommon-x11 with detectable
// auto-repeat; cursors from images through RENDER and by name through the cursor theme.

class QFPlatformX11Display : public QFPlatformDisplay {
public:
    /** Null, with the reason in `failure`, when $DISPLAY names no server we can use. */
    static QFPlatformX11Display* open(std::string& failure);
    ~QFPlatformX11Display() override;

    /** Whether dirty rectangles go out through shared memory. */
    bool usesSharedMemory() const;
    /** Puts pixels with put-image requests even where the server shares memory (false), or
     *  through shared memory again where it can (true): tests and benchmarks try both ways. */
    void setSharedMemoryAllowed(bool allowed);

protected:
    QFPlatformIntRect _queryScreen() override;
    std::vector<QFPlatformMonitor> _queryMonitors() override;
    uint32_t _queryAtom(const std::string& name) override;
    std::string _queryAtomName(uint32_t atom) override { return _atomName(atom); }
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
    void _flushRequests() override;
    bool _ownSelection(const std::string& selection, QFPlatformSelectionSource* source) override;
    bool _checkSelectionOwned(const std::string& selection) override;
    bool _readSelectionTargets(const std::string& selection, std::vector<std::string>* targets, uint32_t time) override;
    bool _readSelection(const std::string& selection, const std::string& target, std::string* bytes, uint32_t time) override;

private:
    struct Connection;

    explicit QFPlatformX11Display(std::unique_ptr<Connection> connection);

    /** Reads and handles every event that has come. */
    void _readEvents();
    void _handleEvent(const void* event);
    void _loadKeyboard();
    /** Checks the connection after requests: a broken one makes the display lost. */
    bool _checkConnection();
    /** Waits for the reply to a request until the deadline; null (and `*error` when the server
     *  answered with one) otherwise. The caller frees both with free(). */
    void* _waitForReply(unsigned int sequence, void** error);
    // Selections (QFPlatformX11Display_Selection.cpp).
    bool _makeSelectionWindow();
    void _destroySelectionWindow();
    void _handleSelectionEvent(const void* event, uint8_t type);
    void _answerSelectionRequest(const void* event);
    void _continueTransfer(uint32_t window, uint32_t property);
    /** Turns the run loop until `done` answers true; false when `seconds` passed first or the
     *  display was lost. */
    bool _turnUntil(const std::function<bool()>& done, double seconds);
    uint32_t _serverTime();
    std::string _atomName(uint32_t atom);
    /** Reads and deletes a property of the hidden window; false when it is larger than allowed. */
    bool _takeProperty(uint32_t property, std::string* bytes, uint32_t* type);
    bool _putShared(uint32_t window, const QFPlatformSurface& surface, const QFPlatformIntRect& rect);
    void _putBanded(uint32_t window, const QFPlatformSurface& surface, const QFPlatformIntRect& rect);

    std::unique_ptr<Connection> _x;
    uint32_t _watch = 0;
};
