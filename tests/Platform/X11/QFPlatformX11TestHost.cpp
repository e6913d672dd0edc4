/*
 * Gives the X11 tests a second, independent xcb client that stands in for a plug-in host. The
 * constructor connects to the server named by FENNIC_TEST_DISPLAY, maps a 680 × 500 grey top-level
 * that selects structure and key events, and then waits. sync is a round trip that every call
 * changing server state ends with, so the next check sees the change. Property and attribute reads
 * intern their atoms on demand and hold each xcb reply in Reply, which frees it. QFPlatformX11Run
 * drives the shell tools, and the file also keeps fontconfig out of leak reports.
 */
#include "QFPlatformX11TestHost.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <chrono>
#include <thread>

namespace {

// xcb replies are malloc'd and must be released with free. Reply is a unique_ptr that does this,
// and a null reply from a failed request is simply held empty.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

std::string QFPlatformX11TestDisplayName()
{
    const char* name = std::getenv("FENNIC_TEST_DISPLAY");
    // An unset variable gives an empty name, which the test fixture treats as having no server.
    return name ? name : "";
}

int QFPlatformX11Run(const std::string& command, std::string* output)
{
    // Appending "2>&1" folds stderr into the captured text, so a failing tool's message reaches
    // `output`.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer;
    std::string text;
    size_t got;
    // Reads 4096-byte pieces until end of file or a read error.
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), got);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    // A command ended by a signal answers -1, the same as a popen failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QFPlatformX11TestHost::QFPlatformX11TestHost(int32_t x, int32_t y)
{
    const std::string name = QFPlatformX11TestDisplayName();
    // xcb_connect hands back a connection object even on failure, so the error check decides. On
    // failure _window stays 0, isReady answers false, and the destructor still disconnects.
    _connection = xcb_connect(name.c_str(), nullptr);
    if (xcb_connection_has_error(_connection))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
    _root = screen->root;
    const uint32_t window = xcb_generate_id(_connection);
    // A grey background, so the host's part of a screenshot is plain.
    const uint32_t values[2] = { 0x808080, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE };
    // The values are read in the order of the mask's bits, so the background pixel comes before
    // the event mask. The window has no border.
    xcb_create_window(_connection, XCB_COPY_FROM_PARENT, window, _root, int16_t(x), int16_t(y), 680, 500, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(_connection, window);
    // The round trip comes before _window is set, so isReady turns true only once the server has
    // handled the map.
    sync();
    _window = window;
}

QFPlatformX11TestHost::~QFPlatformX11TestHost()
{
    // Closing the connection also makes the server destroy this client's window, if destroyWindow
    // has not already done so.
    xcb_disconnect(_connection);
}

void QFPlatformX11TestHost::sync()
{
    // The reply is discarded; waiting for it is the point, and Reply frees it.
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

std::vector<std::string> QFPlatformX11TestHost::takeKeyEvents(size_t wanted)
{
    // Another client's events reach the server on their own connection: wait for them a while.
    std::vector<std::string> keys;
    // 500 rounds with a 10 ms sleep each give the roughly five-second limit.
    for (int attempt = 0; attempt < 500; attempt++) {
        sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(_connection)) {
            // The high bit marks an event sent with SendEvent, so it is masked off to get the
            // type.
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
                char text[96];
                std::snprintf(text, sizeof text, "%s%s 0x%x keycode %u state 0x%x", (event->response_type & 0x80) ? "synthetic " : "",
                    type == XCB_KEY_PRESS ? "press" : "release", key->event, unsigned(key->detail), unsigned(key->state));
                keys.push_back(text);
            }
            // Every polled event is freed, including ones that are not keys, which are thereby
            // dropped.
            std::free(event);
        }
        // All events queued in a round are taken, so the result can hold more than `wanted`. After
        // a timeout it holds fewer.
        if (keys.size() >= wanted)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return keys;
}

void QFPlatformX11TestHost::destroyWindow()
{
    // _window keeps its old id, so isReady still answers true afterwards.
    xcb_destroy_window(_connection, _window);
    sync();
}

uint32_t QFPlatformX11TestHost::_atom(const std::string& name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(_connection, xcb_intern_atom(_connection, 0, uint16_t(name.size()), name.c_str()), nullptr));
    // only_if_exists is 0, so the atom is created when absent. A failed request answers 0.
    return reply ? reply->atom : 0;
}

std::string QFPlatformX11TestHost::readProperty(uint32_t window, const std::string& name)
{
    // Reads at most 64 32-bit units from offset 0, of any type.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        _connection, xcb_get_property(_connection, 0, window, _atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    // An absent property comes back with format 0, so it answers empty like any 8- or 16-bit
    // property.
    if (!reply || reply->format != 32)
        return "";
    std::string text;
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so dividing by 4 counts the 32-bit values.
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; i++) {
        char number[16];
        // The first number has no leading space, giving for example "0x33 0x2bc".
        std::snprintf(number, sizeof number, "%s0x%x", i ? " " : "", values[i]);
        text += number;
    }
    return text;
}

void QFPlatformX11TestHost::setWorkArea(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // With a width of zero or less, x, y and height are ignored and the property is deleted.
    if (width <= 0) {
        xcb_delete_property(_connection, _root, _atom("_NET_WORKAREA"));
        sync();
        return;
    }
    const uint32_t area[4] = { uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height) };
    // Writes four CARDINALs (x, y, width, height), replacing any earlier area.
    xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, _root, _atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4, area);
    sync();
}

bool QFPlatformX11TestHost::isOverrideRedirect(uint32_t window)
{
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(_connection, xcb_get_window_attributes(_connection, window), nullptr));
    // A failed request answers false.
    return reply && reply->override_redirect;
}

// fontconfig keeps the arrays of its patterns and character sets as offsets from their owners,
// not as pointers, so the leak checker cannot follow them and reports what its configuration
// holds once the alert tests have drawn text. Its allocations are left out of this program's
// leak reports.
extern "C" const char* __lsan_default_suppressions()
{
    // One pattern per line; it matches any leak whose stack passes through that library.
    return "leak:libfontconfig.so\n";
}
