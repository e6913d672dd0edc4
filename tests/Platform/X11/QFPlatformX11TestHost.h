#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

// The x11 tests' stand-in for a plug-in host: a client of its own on the test X server (Xvfb,
// named by FENNIC_TEST_DISPLAY) with a 680 × 500 top-level window, as a host makes for an
// editor. It can destroy its window first, read our windows' properties, and drive input and
// take screenshots through xdotool and xwd.

/** The test server's name, or empty when there is none (the tests are then skipped). */
std::string QFPlatformX11TestDisplayName();

/** Runs a shell command; answers its exit status and, in `output`, what it printed. */
int QFPlatformX11Run(const std::string& command, std::string* output = nullptr);

class QFPlatformX11TestHost {
public:
    /** Connects and shows the top-level at (x, y); `isReady` says whether that worked. */
    QFPlatformX11TestHost(int32_t x, int32_t y);
    ~QFPlatformX11TestHost();
    QFPlatformX11TestHost(const QFPlatformX11TestHost&) = delete;
    QFPlatformX11TestHost& operator=(const QFPlatformX11TestHost&) = delete;

    bool isReady() const { return _window != 0; }
    uint32_t getWindow() const { return _window; }
    /** Destroys the top-level (and with it every window inside) and waits until the server has. */
    void destroyWindow();
    /** A 32-bit property of a window as numbers (WM_TRANSIENT_FOR, _XEMBED_INFO, ...). */
    std::string readProperty(uint32_t window, const std::string& name);
    /** Sets the root window's _NET_WORKAREA, as a window manager does; a width of 0 removes it. */
    void setWorkArea(int32_t x, int32_t y, int32_t width, int32_t height);
    /** Whether the window is override-redirect (pop-ups are). */
    bool isOverrideRedirect(uint32_t window);
    /** The key events the top-level got since the last call, as "[synthetic ]press|release
     *  0x<window> keycode <n> state 0x<mask>", waiting up to about five seconds until there are
     *  `wanted`; other events are dropped. */
    std::vector<std::string> takeKeyEvents(size_t wanted);
    /** Waits until the server has handled everything sent so far. */
    void sync();

private:
    uint32_t _atom(const std::string& name);

    xcb_connection_t* _connection = nullptr;
    uint32_t _root = 0;
    uint32_t _window = 0;
};
