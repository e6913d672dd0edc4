// A VST 2.4 host for the plug-in's editor under an X server, as Linux hosts show one: it loads
// the plug-in with dlopen, sizes a window by effEditGetRect (a grey top-level with the editor's
// window inside it, a margin away from its edges), opens the editor with that window's id and
// calls effEditIdle 30 times a second. It reads commands from standard input, one a line, and
// writes what happens to standard output, one a line, so a test (or a developer at a terminal)
// can drive it:
//
//     open                   opens the editor (again), remaking the host's windows when gone
//     close                  closes it; says how many windows are left in the host's window
//     destroy                destroys the host's windows while the editor is still open
//     keydown C V M, keyup C V M
//                            effEditKeyDown/Up with character C, virtual key V, modifiers M
//     param I V              sets parameter I to V, as host automation does
//     dump PATH              writes the editor's backing surface to a PNG file, through the
//                            hook a plug-in may export (fennicEditorProbeDumpSurface)
//     idle                   one effEditIdle at once; answers "idled"
//     quit                   closes the editor and the plug-in, and ends (so does end of input)
//
// It writes "open <answer> toplevel 0x<id> window 0x<id> at <x> <y> size <w> <h>" (the editor's
// place on the screen), "closed <answer> children <n>", "key <answer>", "automate <i> <v>",
// "begin <i>", "end <i>" for the plug-in's automation, and "hostkey press|release keycode <k>
// state 0x<s>[ synthetic]" for every key its top-level gets. With --host-keys it hands those
// keys to the editor itself as effEditKeyDown/Up, as many hosts do, and writes "hostkey sent
// <down|up> <character> <virtual key> <modifiers> answer <n>".
//
//     fennic-editor-host [--host-keys] [--at X,Y] [--margin N] build/plain/tools/FennicEditorProbe.so

#include "Platform/VST/QFVstInterface.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Entry = AEffect* (*)(audioMasterCallback);
using DumpHook = int (*)(const char*);

// The interface's virtual keys and modifier bits that a host sends.
enum VirtualKey : int32_t {
    kVirtualBack = 1,
    kVirtualTab = 2,
    kVirtualReturn = 4,
    kVirtualEscape = 6,
    kVirtualSpace = 7,
    kVirtualEnd = 9,
    kVirtualHome = 10,
    kVirtualLeft = 11,
    kVirtualUp = 12,
    kVirtualRight = 13,
    kVirtualDown = 14,
    kVirtualPageUp = 15,
    kVirtualPageDown = 16,
    kVirtualInsert = 21,
    kVirtualDelete = 22,
    kVirtualF1 = 40,
};
constexpr int32_t kModifierShift = 1;
constexpr int32_t kModifierAlternate = 2;
constexpr int32_t kModifierControl = 8;

constexpr auto kIdleInterval = std::chrono::microseconds(1000000 / 30);

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterAutomate:
        say("automate %d %.6f", index, double(opt));
        return 1;
    case audioMasterBeginEdit:
        say("begin %d", index);
        return 1;
    case audioMasterEndEdit:
        say("end %d", index);
        return 1;
    default:
        return 0;
    }
}

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class EditorHost {
public:
    bool start(const char* path, bool hostKeys, int32_t x, int32_t y, int32_t margin);
    /** Serves commands, idles and handles the host's windows until quit; the exit status. */
    int run();

private:
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return _effect->dispatcher(_effect, opcode, index, value, ptr, opt);
    }
    void open();
    void close();
    void destroyWindows();
    bool makeWindows(int32_t width, int32_t height);
    void sync();
    int32_t childrenOfContainer();
    void command(const std::string& line);
    void handleHostEvents();
    void handleHostKey(const xcb_key_press_event_t& key, bool press, bool synthetic);
    void quit();

    void* _library = nullptr;
    AEffect* _effect = nullptr;
    DumpHook _dumpHook = nullptr;
    xcb_connection_t* _connection = nullptr;
    xcb_screen_t* _screen = nullptr;
    xkb_context* _xkb = nullptr;
    xkb_keymap* _keymap = nullptr;
    xkb_state* _keyState = nullptr;
    uint32_t _topLevel = 0;
    uint32_t _container = 0;
    bool _editorOpen = false;
    bool _hostKeys = false;
    bool _done = false;
    int32_t _x = 100;
    int32_t _y = 100;
    int32_t _margin = 20;
    std::string _input;
};

bool EditorHost::start(const char* path, bool hostKeys, int32_t x, int32_t y, int32_t margin)
{
    _hostKeys = hostKeys;
    _x = x;
    _y = y;
    _margin = margin;
    _connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(_connection)) {
        std::fprintf(stderr, "fennic-editor-host: no X server (DISPLAY is \"%s\")\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return false;
    }
    _screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
    _xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (_xkb && xkb_x11_setup_xkb_extension(_connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(_connection);
        _keymap = xkb_x11_keymap_new_from_device(_xkb, _connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        _keyState = _keymap ? xkb_x11_state_new_from_device(_keymap, _connection, device) : nullptr;
    }
    _library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!_library) {
        std::fprintf(stderr, "fennic-editor-host: %s\n", dlerror());
        return false;
    }
    auto entry = reinterpret_cast<Entry>(dlsym(_library, "VSTPluginMain"));
    _dumpHook = reinterpret_cast<DumpHook>(dlsym(_library, "fennicEditorProbeDumpSurface"));
    _effect = entry ? entry(&hostCallback) : nullptr;
    if (!_effect || _effect->magic != kEffectMagic) {
        std::fprintf(stderr, "fennic-editor-host: %s made no effect\n", path);
        return false;
    }
    call(effOpen);
    if (!(_effect->flags & effFlagsHasEditor))
        say("no editor claimed");
    open();
    return true;
}

void EditorHost::sync()
{
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

bool EditorHost::makeWindows(int32_t width, int32_t height)
{
    _topLevel = xcb_generate_id(_connection);
    const uint32_t topValues[2] = { 0x808080,
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE };
    xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _topLevel, _screen->root, int16_t(_x), int16_t(_y), uint16_t(width + 2 * _margin),
        uint16_t(height + 2 * _margin), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, _screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, topValues);
    static const char title[] = "fennic-editor-host";
    xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, _topLevel, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    // The editor's window, as hosts give one: a child of their own, the editor's size.
    _container = xcb_generate_id(_connection);
    const uint32_t containerValues[2] = { 0x404040, XCB_EVENT_MASK_STRUCTURE_NOTIFY };
    xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _container, _topLevel, int16_t(_margin), int16_t(_margin), uint16_t(width),
        uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, _screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, containerValues);
    xcb_map_window(_connection, _container);
    xcb_map_window(_connection, _topLevel);
    sync();
    return !xcb_connection_has_error(_connection);
}

void EditorHost::open()
{
    ERect* rect = nullptr;
    call(effEditGetRect, 0, 0, &rect);
    const int32_t width = rect ? rect->right - rect->left : 0;
    const int32_t height = rect ? rect->bottom - rect->top : 0;
    if (width <= 0 || height <= 0) {
        say("open 0 no size");
        return;
    }
    if (!_topLevel && !makeWindows(width, height)) {
        say("open 0 no window");
        return;
    }
    const intptr_t answer = call(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(_container)));
    _editorOpen = answer != 0;
    int32_t x = _x + _margin, y = _y + _margin;
    Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(_connection, xcb_translate_coordinates(_connection, _container, _screen->root, 0, 0), nullptr));
    if (place) {
        x = place->dst_x;
        y = place->dst_y;
    }
    say("open %d toplevel 0x%x window 0x%x at %d %d size %d %d", int(answer), _topLevel, _container, x, y, width, height);
}

int32_t EditorHost::childrenOfContainer()
{
    if (!_container)
        return -1;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(_connection, xcb_query_tree(_connection, _container), nullptr));
    return tree ? xcb_query_tree_children_length(tree.get()) : -1;
}

void EditorHost::close()
{
    const intptr_t answer = call(effEditClose);
    _editorOpen = false;
    sync();
    say("closed %d children %d", int(answer), childrenOfContainer());
}

void EditorHost::destroyWindows()
{
    if (_topLevel) {
        xcb_destroy_window(_connection, _topLevel);
        sync();
    }
    _topLevel = 0;
    _container = 0;
    say("destroyed");
}

void EditorHost::quit()
{
    if (_editorOpen)
        call(effEditClose);
    _editorOpen = false;
    call(effClose);
    _effect = nullptr;
    _done = true;
    say("bye");
}

void EditorHost::command(const std::string& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "open")
        open();
    else if (verb == "close")
        close();
    else if (verb == "destroy")
        destroyWindows();
    else if (verb == "keydown" || verb == "keyup") {
        int32_t character = 0;
        intptr_t virtualKey = 0;
        float modifiers = 0;
        words >> character >> virtualKey >> modifiers;
        say("key %d", int(call(verb == "keydown" ? effEditKeyDown : effEditKeyUp, character, virtualKey, nullptr, modifiers)));
    } else if (verb == "param") {
        int32_t index = 0;
        float value = 0;
        words >> index >> value;
        _effect->setParameter(_effect, index, value);
        say("param %d set", index);
    } else if (verb == "dump") {
        std::string path;
        words >> path;
        if (_dumpHook)
            say("dumped %d", _dumpHook(path.c_str()));
        else
            say("dumped none");
    } else if (verb == "idle") {
        call(effEditIdle);
        say("idled");
    } else if (verb == "quit")
        quit();
    else if (!verb.empty())
        say("unknown command %s", verb.c_str());
}

void EditorHost::handleHostKey(const xcb_key_press_event_t& key, bool press, bool synthetic)
{
    say("hostkey %s keycode %u state 0x%x%s", press ? "press" : "release", unsigned(key.detail), unsigned(key.state), synthetic ? " synthetic" : "");
    if (!_hostKeys || !_editorOpen || !_keyState)
        return;
    // The keysym with the event's own modifiers; Control does not change it.
    xkb_state_update_mask(_keyState, key.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK), 0, 0, 0, 0, (key.state >> 13) & 3);
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(_keyState, key.detail);
    int32_t character = 0;
    intptr_t virtualKey = 0;
    switch (keysym) {
    case XKB_KEY_BackSpace: virtualKey = kVirtualBack; break;
    case XKB_KEY_Tab: virtualKey = kVirtualTab; break;
    case XKB_KEY_Return: virtualKey = kVirtualReturn; break;
    case XKB_KEY_Escape: virtualKey = kVirtualEscape; break;
    case XKB_KEY_End: virtualKey = kVirtualEnd; break;
    case XKB_KEY_Home: virtualKey = kVirtualHome; break;
    case XKB_KEY_Left: virtualKey = kVirtualLeft; break;
    case XKB_KEY_Up: virtualKey = kVirtualUp; break;
    case XKB_KEY_Right: virtualKey = kVirtualRight; break;
    case XKB_KEY_Down: virtualKey = kVirtualDown; break;
    case XKB_KEY_Page_Up: virtualKey = kVirtualPageUp; break;
    case XKB_KEY_Page_Down: virtualKey = kVirtualPageDown; break;
    case XKB_KEY_Insert: virtualKey = kVirtualInsert; break;
    case XKB_KEY_Delete: virtualKey = kVirtualDelete; break;
    case XKB_KEY_space:
        virtualKey = kVirtualSpace;
        character = ' ';
        break;
    default:
        if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F12)
            virtualKey = kVirtualF1 + int32_t(keysym - XKB_KEY_F1);
        else
            character = int32_t(xkb_keysym_to_utf32(keysym));
        break;
    }
    if (!character && !virtualKey)
        return; // a modifier alone
    int32_t modifiers = 0;
    if (key.state & XCB_MOD_MASK_SHIFT)
        modifiers |= kModifierShift;
    if (key.state & XCB_MOD_MASK_1)
        modifiers |= kModifierAlternate;
    if (key.state & XCB_MOD_MASK_CONTROL)
        modifiers |= kModifierControl;
    const intptr_t answer = call(press ? effEditKeyDown : effEditKeyUp, character, virtualKey, nullptr, float(modifiers));
    say("hostkey sent %s %d %d %d answer %d", press ? "down" : "up", character, int(virtualKey), modifiers, int(answer));
}

void EditorHost::handleHostEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(_connection)) {
        const uint8_t type = event->response_type & 0x7F;
        const bool synthetic = (event->response_type & 0x80) != 0;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            if (key->event == _topLevel)
                handleHostKey(*key, type == XCB_KEY_PRESS, synthetic);
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (destroyed->window == _topLevel) {
                _topLevel = 0;
                _container = 0;
            }
        }
        std::free(event);
    }
}

int EditorHost::run()
{
    auto nextIdle = std::chrono::steady_clock::now() + kIdleInterval;
    bool inputOpen = true;
    while (!_done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextIdle) {
            if (_editorOpen)
                call(effEditIdle);
            nextIdle = now + kIdleInterval;
        }
        pollfd watched[2] = { { xcb_get_file_descriptor(_connection), POLLIN, 0 }, { STDIN_FILENO, short(inputOpen ? POLLIN : 0), 0 } };
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextIdle - std::chrono::steady_clock::now()).count();
        poll(watched, 2, int(wait > 0 ? wait : 0));
        handleHostEvents();
        if (xcb_connection_has_error(_connection)) {
            std::fprintf(stderr, "fennic-editor-host: the X server went away\n");
            quit();
            return 1;
        }
        if (watched[1].revents & (POLLIN | POLLHUP)) {
            char buffer[4096];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                inputOpen = false;
                quit();
                break;
            }
            _input.append(buffer, size_t(got));
            size_t end;
            while (!_done && (end = _input.find('\n')) != std::string::npos) {
                const std::string line = _input.substr(0, end);
                _input.erase(0, end + 1);
                command(line);
            }
        }
    }
    if (_keyState)
        xkb_state_unref(_keyState);
    if (_keymap)
        xkb_keymap_unref(_keymap);
    if (_xkb)
        xkb_context_unref(_xkb);
    xcb_disconnect(_connection);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool hostKeys = false;
    int32_t x = 100, y = 100, margin = 20;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        if (argument == "--host-keys")
            hostKeys = true;
        else if (argument == "--at" && i + 1 < argc)
            std::sscanf(argv[++i], "%d,%d", &x, &y);
        else if (argument == "--margin" && i + 1 < argc)
            margin = std::atoi(argv[++i]);
        else
            path = argv[i];
    }
    if (!path || margin < 0) {
        std::fprintf(stderr, "usage: fennic-editor-host [--host-keys] [--at X,Y] [--margin N] PLUGIN.so\n");
        return 2;
    }
    static EditorHost host;
    if (!host.start(path, hostKeys, x, y, margin))
        return 1;
    return host.run();
}
