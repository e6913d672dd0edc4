// A small XDND source for the tests: another program dragging files onto a window. It sends
// XdndEnter and XdndPosition for the point, waits for the target's status, drops, answers the
// target's request for text/uri-list with the files, and prints the target's XdndFinished:
//
//     fennic-xdnd-source WINDOW ROOT_X ROOT_Y PATH...
//     finished accepted 1 action XdndActionCopy
//
// It exits with 0 when the target finished, 1 on bad arguments or no server, 2 when the target
// did not answer within five seconds. xdotool cannot drag between clients, hence this tool.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release xcb replies and events, which the caller must free with free.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

// Set once in main before any helper below uses it.
xcb_connection_t* gConnection = nullptr;

// Passing 0 for only_if_exists makes the server create the atom if it is absent. The call blocks
// on the reply and gives 0 (None) when no reply comes.
xcb_atom_t atom(const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
        xcb_intern_atom_reply(gConnection, xcb_intern_atom(gConnection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

// The reply's name is not NUL-terminated, so its length is passed. "None" is returned when the
// server answers with an error, as it does for atom 0.
std::string atomName(xcb_atom_t value)
{
    std::unique_ptr<xcb_get_atom_name_reply_t, FreeDeleter> reply(xcb_get_atom_name_reply(gConnection, xcb_get_atom_name(gConnection, value), nullptr));
    if (!reply)
        return "None";
    return std::string(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get())));
}

// With an empty event mask the server delivers the event to the client that created the window.
// The flush matters because main may next block in poll with the request still buffered.
void sendMessage(xcb_window_t to, xcb_atom_t type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    std::memcpy(message.data.data32, data, sizeof data);
    xcb_send_event(gConnection, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(gConnection);
}

std::string uriList(const std::vector<std::string>& paths)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const std::string& path : paths) {
        text += "file://";
        for (unsigned char c : path) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("/-_.~", c)) {
                text += char(c);
            } else {
                text += '%';
                // High nibble, then low nibble: a space (0x20) gives '2' and '0'.
                text += kHex[c >> 4];
                text += kHex[c & 15];
            }
        }
        text += "\r\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s WINDOW ROOT_X ROOT_Y PATH...\n", argv[0]);
        return 1;
    }
    // Base 0 accepts a decimal window id or one written in hex with 0x.
    const xcb_window_t target = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const int rootX = std::atoi(argv[2]);
    const int rootY = std::atoi(argv[3]);
    const std::vector<std::string> paths(argv + 4, argv + argc);
    gConnection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(gConnection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(gConnection)).data;
    const xcb_window_t source = xcb_generate_id(gConnection);
    // A 1x1 input-only window that is never mapped. It exists only to own XdndSelection and to
    // give the target a source id to reply to.
    xcb_create_window(gConnection, 0, source, screen->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = atom("XdndSelection");
    const xcb_atom_t uriListType = atom("text/uri-list");
    const xcb_atom_t copy = atom("XdndActionCopy");
    const xcb_atom_t status = atom("XdndStatus");
    const xcb_atom_t finished = atom("XdndFinished");
    // The target asks the owner of XdndSelection for the data, so owning it routes
    // SelectionRequest events here.
    xcb_set_selection_owner(gConnection, source, selection, XCB_CURRENT_TIME);

    // The top byte of data32[1] is protocol version 5. Its low bit 0 says all types fit in
    // data32[2..4], here only text/uri-list.
    sendMessage(target, atom("XdndEnter"), { source, 5u << 24, uriListType, 0, 0 });
    // Root x goes in the high 16 bits and y in the low 16: (100, 200) packs to 0x006400C8. The
    // last word is the requested action.
    sendMessage(target, atom("XdndPosition"), { source, 0, uint32_t(rootX) << 16 | uint32_t(rootY & 0xFFFF), XCB_CURRENT_TIME, copy });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool dropped = false;
    for (;;) {
        // The non-blocking poll lets the deadline be checked between events.
        xcb_generic_event_t* event = xcb_poll_for_event(gConnection);
        if (!event) {
            if (xcb_connection_has_error(gConnection) || std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the target did not finish\n");
                return 2;
            }
            pollfd descriptor { xcb_get_file_descriptor(gConnection), POLLIN, 0 };
            // Waiting at most 50 ms checks the deadline about twenty times a second.
            poll(&descriptor, 1, 50);
            continue;
        }
        std::unique_ptr<xcb_generic_event_t, FreeDeleter> owned(event);
        // Clears the high bit, which the server sets on events sent with SendEvent, as the
        // target's XDND messages are.
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // Only the first status triggers the drop, whatever it says. The printed accept bit
            // (bit 0 of data32[1]) and action (data32[4]) are left for the test to judge.
            if (message->type == status && !dropped) {
                std::printf("status accepted %u action %s\n", message->data.data32[1] & 1, atomName(message->data.data32[4]).c_str());
                sendMessage(target, atom("XdndDrop"), { source, 0, XCB_CURRENT_TIME, 0, 0 });
                dropped = true;
            } else if (message->type == finished) {
                // In XdndFinished the accept bit is bit 0 of data32[1] and the performed action is
                // in data32[2].
                std::printf("finished accepted %u action %s\n", message->data.data32[1] & 1, atomName(message->data.data32[2]).c_str());
                return 0;
            }
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
            xcb_selection_notify_event_t notify {};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            // Any other target keeps property 0 (None) from the zeroed notify, which refuses the
            // conversion.
            if (request->target == uriListType) {
                const std::string text = uriList(paths);
                // With format 8 the length counts bytes.
                xcb_change_property(gConnection, XCB_PROP_MODE_REPLACE, request->requestor, request->property, uriListType, 8,
                    uint32_t(text.size()), text.data());
                notify.property = request->property;
            }
            // The notify goes out after the property is written, so the requestor finds the data
            // when it reads.
            xcb_send_event(gConnection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
            xcb_flush(gConnection);
        }
    }
}
