/*
 * Makes and manages windows on the connection and puts the backing surfaces' pixels into them.
 * Window creation is checked and confirmed by a sync round trip, and top-level windows get their
 * protocols, type, titles, class and size hints at once. _putImage clips to the surface and tries
 * _putShared, which appends each put at shmUsed in one memfd-backed MIT-SHM segment and waits on
 * shmSync before reusing it after a flush; a shared-memory failure turns sharing off, and puts go
 * through _putBanded in bounded put-image requests. Cursors come from images through RENDER's ARGB
 * format, found on first use, or by name from the cursor theme, whose context is also made once.
 */
#include "Platform/Display/QFPlatformX11Display_Internal.h"

#include "Platform/Graphics/QFPlatformSurface.h"

#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Owns an xcb reply with free(), as xcb allocates replies with malloc.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Input, focus, exposure and structure events that every window of ours selects.
constexpr uint32_t kInputEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION
    | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW
    | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// Put-image requests stay below this size, so other clients' requests are not held up long.
constexpr size_t kBandBytes = 256 * 1024;
// Shared segments grow in steps of this size.
constexpr size_t kSegmentStep = 1024 * 1024;

// WM_NORMAL_HINTS: the position and size asked for are the user's, so the window manager keeps them;
// the limits bound what the user may do with the border.
constexpr uint32_t kHintUserPosition = 1;
// Bits of WM_NORMAL_HINTS' flags word, set by _createWindow and _setSizeHints.
constexpr uint32_t kHintUserSize = 2;
constexpr uint32_t kHintMinimumSize = 16;
constexpr uint32_t kHintMaximumSize = 32;
// WM_CHANGE_STATE's request for an icon.
constexpr uint32_t kIconicState = 3;

// Copies `rect` from the surface into a tightly packed buffer of width * 4 bytes per row; a rect
// 10 pixels wide gives 40-byte rows read `stride` bytes apart. The rect must lie inside the
// surface.
void copyRows(uint8_t* to, const QFPlatformSurface& surface, const QFPlatformIntRect& rect)
{
    const size_t rowBytes = size_t(rect.width) * 4;
    const uint8_t* from = surface.getPixelBytes() + size_t(rect.y) * surface.getStride() + size_t(rect.x) * 4;
    for (int32_t row = 0; row < rect.height; row++)
        std::memcpy(to + row * rowBytes, from + size_t(row) * surface.getStride(), rowBytes);
}

} // namespace

// Answers the new window's id, or 0 when a child's parent is gone, the sync times out, or the
// server rejected the create.
uint32_t QFPlatformX11Display::_createWindow(const QFPlatformWindowRequest& request)
{
    Connection& c = *_x;
    xcb_connection_t* x = c.connection;
    xcb_window_t parent = c.screen->root;
    if (request.kind == QFPlatformWindowKind::child) {
        // The host's window must exist: one round trip tells, and the checked create below
        // tells again should it go meanwhile.
        const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(x, request.parent);
        void* error = nullptr;
        Reply<xcb_get_geometry_reply_t> geometry(static_cast<xcb_get_geometry_reply_t*>(_waitForReply(cookie.sequence, &error)));
        std::free(error);
        if (!geometry)
            return 0;
        parent = request.parent;
    }
    const xcb_window_t id = xcb_generate_id(x);
    // No background: nothing is painted before our pixels, so nothing flickers.
    uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    // Values must follow the mask's bit order, so override-redirect is pushed between bit gravity
    // and the event mask.
    std::vector<uint32_t> values { XCB_BACK_PIXMAP_NONE, 0, XCB_GRAVITY_NORTH_WEST };
    if (request.kind == QFPlatformWindowKind::popUp) {
        // Pop-ups bypass the window manager: no frame and no placement.
        mask |= XCB_CW_OVERRIDE_REDIRECT;
        values.push_back(1);
    }
    values.push_back(kInputEvents);
    values.push_back(c.colormap);
    const QFPlatformIntRect& f = request.frame;
    // Depth 24 with our visual and colormap; coordinates and sizes are cut to the protocol's 16
    // bits.
    const xcb_void_cookie_t created = xcb_create_window_checked(x, 24, id, parent, int16_t(f.x), int16_t(f.y), uint16_t(f.width),
        uint16_t(f.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, c.visual, mask, values.data());

    if (request.kind == QFPlatformWindowKind::child) {
        // XEmbed version 0, mapped: containers that embed by XEmbed show the window.
        const uint32_t xembed[2] = { 0, 1 };
        // _XEMBED_INFO holds a version and flags.
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, c.xembedInfo, c.xembedInfo, 32, 2, xembed);
    } else if (request.kind == QFPlatformWindowKind::topLevel) {
        // WM_DELETE_WINDOW in WM_PROTOCOLS makes the window manager ask to close by message rather
        // than destroy the window.
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, c.wmProtocols, XCB_ATOM_ATOM, 32, 1, &c.wmDeleteWindow);
        const xcb_atom_t type = request.dialog ? c.netWmWindowTypeDialog : c.netWmWindowTypeNormal;
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, c.netWmWindowType, XCB_ATOM_ATOM, 32, 1, &type);
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(request.title.size()), request.title.data());
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, c.netWmName, c.utf8String, 8, uint32_t(request.title.size()), request.title.data());
        static const char kClass[] = "fennic\0Fennic";
        // sizeof includes the final NUL, so both parts of WM_CLASS are NUL-terminated.
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
        // The 18-long WM_SIZE_HINTS layout; the fields after the height stay zero.
        uint32_t hints[18] = { kHintUserPosition | kHintUserSize, uint32_t(f.x), uint32_t(f.y), uint32_t(f.width), uint32_t(f.height) };
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        if (request.transientFor)
            xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &request.transientFor);
    }
    // The reply to a later request means the create's error, if any, has come.
    const xcb_get_input_focus_cookie_t sync = xcb_get_input_focus(x);
    void* error = nullptr;
    Reply<void> synced(_waitForReply(sync.sequence, &error));
    std::free(error);
    if (!synced)
        return 0;
    // Called only after the sync has come, so this check does not block.
    if (xcb_generic_error_t* failure = xcb_request_check(x, created)) {
        std::free(failure);
        return 0;
    }
    return id;
}

void QFPlatformX11Display::_destroyWindow(uint32_t window)
{
    xcb_destroy_window(_x->connection, window);
    xcb_flush(_x->connection);
}

void QFPlatformX11Display::_showWindow(uint32_t window, bool shown)
{
    if (shown)
        xcb_map_window(_x->connection, window);
    else
        xcb_unmap_window(_x->connection, window);
    xcb_flush(_x->connection);
}

// Not flushed: the configure goes out with the next flush.
void QFPlatformX11Display::_moveWindow(uint32_t window, const QFPlatformIntRect& frame)
{
    const uint32_t values[4] = { uint32_t(frame.x), uint32_t(frame.y), uint32_t(frame.width), uint32_t(frame.height) };
    xcb_configure_window(_x->connection, window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
}

void QFPlatformX11Display::_setWindowTitle(uint32_t window, const std::string& title)
{
    Connection& c = *_x;
    xcb_change_property(c.connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()), title.data());
    xcb_change_property(c.connection, XCB_PROP_MODE_REPLACE, window, c.netWmName, c.utf8String, 8, uint32_t(title.size()), title.data());
    xcb_flush(c.connection);
}

// Rewrites every field with the minimum and maximum sizes too, so the window manager bounds
// resizing.
void QFPlatformX11Display::_setSizeHints(uint32_t window, const QFPlatformIntRect& frame, const QFPlatformSizeHints& hints)
{
    uint32_t values[18] = { kHintUserPosition | kHintUserSize | kHintMinimumSize | kHintMaximumSize, uint32_t(frame.x), uint32_t(frame.y),
        uint32_t(frame.width), uint32_t(frame.height), uint32_t(hints.minWidth), uint32_t(hints.minHeight), uint32_t(hints.maxWidth),
        uint32_t(hints.maxHeight) };
    xcb_change_property(_x->connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, values);
    xcb_flush(_x->connection);
}

void QFPlatformX11Display::_restackWindow(uint32_t window, bool top)
{
    // Without a sibling, above and below mean the top or bottom of the stack.
    const uint32_t mode = top ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW;
    xcb_configure_window(_x->connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    xcb_flush(_x->connection);
}

// Does nothing when the atom cannot be interned.
void QFPlatformX11Display::_iconifyWindow(uint32_t window)
{
    Connection& c = *_x;
    const xcb_atom_t changeState = internAtom("WM_CHANGE_STATE");
    if (!changeState)
        return;
    // The window manager hears it on the root, for the window named in the message.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = changeState;
    message.data.data32[0] = kIconicState;
    // Substructure masks make the window manager, which selects redirect on the root, receive it.
    xcb_send_event(c.connection, 0, c.screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(c.connection);
}

void QFPlatformX11Display::_putImage(uint32_t window, const QFPlatformSurface& surface, const QFPlatformIntRect& rect)
{
    // Only the part inside the surface is sent; an empty area or surface sends nothing.
    const QFPlatformIntRect area = rect.intersection({ 0, 0, surface.getWidth(), surface.getHeight() });
    if (area.isEmpty() || surface.isEmpty())
        return;
    if (!_putShared(window, surface, area))
        _putBanded(window, surface, area);
}

// False leaves the rect to _putBanded: when sharing is off, the wait for the server fails, a new
// segment cannot be made, or no room is left in this flush's segment.
bool QFPlatformX11Display::_putShared(uint32_t window, const QFPlatformSurface& surface, const QFPlatformIntRect& rect)
{
    Connection& c = *_x;
    if (!usesSharedMemory())
        return false;
    const size_t bytes = size_t(rect.width) * size_t(rect.height) * 4;
    // shmUsed of 0 marks the first put after a flush; shmBusy says the server may still read the
    // last flush's pixels, so we wait for the reply to shmSync.
    if (c.shmUsed == 0 && c.shmBusy) {
        // The last flush's pixels must be read before the segment is written again.
        void* error = nullptr;
        Reply<void> synced(_waitForReply(c.shmSync, &error));
        std::free(error);
        if (!synced)
            return false;
        c.shmBusy = false;
    }
    // The segment is replaced only at the first put of a flush, since earlier puts of this flush
    // read the current one.
    if (c.shmUsed == 0 && bytes > c.shmSize) {
        // A larger segment, passed to the server as a descriptor.
        if (c.shmMemory) {
            xcb_shm_detach(c.connection, c.shmSegment);
            munmap(c.shmMemory, c.shmSize);
            c.shmMemory = nullptr;
            c.shmSize = 0;
        }
        // Rounded up to 1 MiB steps: 1920x1080 pixels take 8,294,400 bytes and get an 8 MiB
        // (8,388,608-byte) segment.
        const size_t size = (bytes + kSegmentStep - 1) / kSegmentStep * kSegmentStep;
        const int fd = memfd_create("fennic-pixels", MFD_CLOEXEC);
        void* memory = fd >= 0 && ftruncate(fd, off_t(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (memory == MAP_FAILED) {
            if (fd >= 0)
                close(fd);
            // Sharing is off from now on; callers fall back to put-image.
            c.shmAvailable = false;
            return false;
        }
        c.shmSegment = xcb_generate_id(c.connection);
        // xcb sends the descriptor and closes it.
        const xcb_void_cookie_t attached = xcb_shm_attach_fd_checked(c.connection, c.shmSegment, fd, 0);
        const xcb_get_input_focus_cookie_t sync = xcb_get_input_focus(c.connection);
        void* error = nullptr;
        Reply<void> synced(_waitForReply(sync.sequence, &error));
        std::free(error);
        // The attach error is looked for only after the sync reply, so the check does not block.
        xcb_generic_error_t* failure = synced ? xcb_request_check(c.connection, attached) : nullptr;
        if (!synced || failure) {
            // A server on another machine cannot share our memory: put-image from now on.
            std::free(failure);
            munmap(memory, size);
            c.shmAvailable = false;
            return false;
        }
        c.shmMemory = static_cast<uint8_t*>(memory);
        c.shmSize = size;
    }
    if (bytes > c.shmSize - c.shmUsed)
        return false;
    // Rows go packed at the segment's next free offset, which the put below names.
    copyRows(c.shmMemory + c.shmUsed, surface, rect);
    xcb_shm_put_image(c.connection, window, c.gc, uint16_t(rect.width), uint16_t(rect.height), 0, 0, uint16_t(rect.width),
        uint16_t(rect.height), int16_t(rect.x), int16_t(rect.y), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, c.shmSegment, uint32_t(c.shmUsed));
    c.shmUsed += bytes;
    return true;
}

// Sends the rect in bands of whole rows, each request under the limit; a 1000-pixel-wide rect has
// 4000-byte rows, so a 256 KiB limit gives 65 rows per band.
void QFPlatformX11Display::_putBanded(uint32_t window, const QFPlatformSurface& surface, const QFPlatformIntRect& rect)
{
    Connection& c = *_x;
    const size_t rowBytes = size_t(rect.width) * 4;
    // The request's own 24 bytes count against the server's limit.
    const size_t limit = std::min(kBandBytes, c.maximumRequestBytes > 64 ? size_t(c.maximumRequestBytes) - 64 : kBandBytes);
    // At least one row per band, even when a single row exceeds the limit.
    const int32_t bandRows = int32_t(std::max<size_t>(1, limit / rowBytes));
    // One buffer, sized for the largest band, is reused by every band.
    std::vector<uint8_t> band(size_t(std::min(bandRows, rect.height)) * rowBytes);
    for (int32_t top = rect.y; top < rect.bottom(); top += bandRows) {
        const int32_t rows = std::min(bandRows, rect.bottom() - top);
        copyRows(band.data(), surface, { rect.x, top, rect.width, rows });
        xcb_put_image(c.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, c.gc, uint16_t(rect.width), uint16_t(rows), int16_t(rect.x),
            int16_t(top), 0, 24, uint32_t(size_t(rows) * rowBytes), band.data());
    }
}

void QFPlatformX11Display::_setInputFocus(uint32_t window, uint32_t time)
{
    // The focus returns to the parent (the host's window) when ours goes.
    xcb_set_input_focus(_x->connection, XCB_INPUT_FOCUS_PARENT, window, time);
    xcb_flush(_x->connection);
}

// Asks the server for an active grab with owner events and asynchronous modes; true only when the
// reply reports success.
bool QFPlatformX11Display::_grabPointer(uint32_t window, uint32_t time)
{
    const uint16_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION
        | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    const xcb_grab_pointer_cookie_t cookie = xcb_grab_pointer(_x->connection, 1, window, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
        XCB_WINDOW_NONE, XCB_CURSOR_NONE, time);
    void* error = nullptr;
    Reply<xcb_grab_pointer_reply_t> reply(static_cast<xcb_grab_pointer_reply_t*>(_waitForReply(cookie.sequence, &error)));
    std::free(error);
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void QFPlatformX11Display::_ungrabPointer(uint32_t time)
{
    xcb_ungrab_pointer(_x->connection, time);
    xcb_flush(_x->connection);
}

// Makes a cursor from an image through RENDER; 0 when the server has no 32-bit format with 8-bit
// alpha, red, green and blue at shifts 24, 16, 8 and 0. The creation is not confirmed.
uint32_t QFPlatformX11Display::_createCursor(const QFPlatformSurface& image, int32_t hotX, int32_t hotY)
{
    Connection& c = *_x;
    // The format is searched once; when none is found, argbFormat stays 0 and every later call
    // answers 0.
    if (!c.renderQueried) {
        c.renderQueried = true;
        const xcb_query_extension_reply_t* render = xcb_get_extension_data(c.connection, &xcb_render_id);
        const xcb_render_query_pict_formats_cookie_t cookie = render && render->present ? xcb_render_query_pict_formats(c.connection)
                                                                                        : xcb_render_query_pict_formats_cookie_t {};
        void* error = nullptr;
        Reply<xcb_render_query_pict_formats_reply_t> formats(
            cookie.sequence ? static_cast<xcb_render_query_pict_formats_reply_t*>(_waitForReply(cookie.sequence, &error)) : nullptr);
        std::free(error);
        for (auto it = formats ? xcb_render_query_pict_formats_formats_iterator(formats.get()) : xcb_render_pictforminfo_iterator_t {}; it.rem;
             xcb_render_pictforminfo_next(&it)) {
            const xcb_render_directformat_t& d = it.data->direct;
            if (it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->depth == 32 && d.alpha_shift == 24 && d.alpha_mask == 0xFF
                && d.red_shift == 16 && d.red_mask == 0xFF && d.green_shift == 8 && d.green_mask == 0xFF && d.blue_shift == 0 && d.blue_mask == 0xFF) {
                c.argbFormat = it.data->id;
                break;
            }
        }
    }
    if (!c.argbFormat)
        return 0;
    // Premultiplied ARGB words, as RENDER's cursors take them; an opaque image is made opaque.
    const int32_t width = image.getWidth(), height = image.getHeight();
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++)
            pixels[size_t(y) * width + x] = image.getPremultipliedPixel(x, y);
    }
    // The pixels go into a depth-32 pixmap, become a picture and then the cursor; the pixmap, GC
    // and picture are freed at once, the cursor living on its own.
    const xcb_pixmap_t pixmap = xcb_generate_id(c.connection);
    xcb_create_pixmap(c.connection, 32, pixmap, c.screen->root, uint16_t(width), uint16_t(height));
    const xcb_gcontext_t gc = xcb_generate_id(c.connection);
    xcb_create_gc(c.connection, gc, pixmap, 0, nullptr);
    xcb_put_image(c.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(width), uint16_t(height), 0, 0, 0, 32,
        uint32_t(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));
    const xcb_render_picture_t picture = xcb_generate_id(c.connection);
    xcb_render_create_picture(c.connection, picture, pixmap, c.argbFormat, 0, nullptr);
    const xcb_cursor_t cursor = xcb_generate_id(c.connection);
    xcb_render_create_cursor(c.connection, cursor, picture, uint16_t(hotX), uint16_t(hotY));
    xcb_render_free_picture(c.connection, picture);
    xcb_free_gc(c.connection, gc);
    xcb_free_pixmap(c.connection, pixmap);
    xcb_flush(c.connection);
    return cursor;
}

uint32_t QFPlatformX11Display::_loadThemeCursor(const std::string& name)
{
    Connection& c = *_x;
    // The theme context is made once; a failure is remembered, so later calls answer 0 without
    // trying again.
    if (!c.cursorContext && !c.cursorContextFailed)
        c.cursorContextFailed = xcb_cursor_context_new(c.connection, c.screen, &c.cursorContext) < 0;
    if (!c.cursorContext)
        return 0;
    const xcb_cursor_t cursor = xcb_cursor_load_cursor(c.cursorContext, name.c_str());
    // A broken connection noticed here makes the display lost.
    _checkConnection();
    return cursor == XCB_CURSOR_NONE ? 0 : cursor;
}

// Not flushed: the free goes out with the next flush.
void QFPlatformX11Display::_freeCursor(uint32_t cursor)
{
    xcb_free_cursor(_x->connection, cursor);
}

void QFPlatformX11Display::_setWindowCursor(uint32_t window, uint32_t cursor)
{
    xcb_change_window_attributes(_x->connection, window, XCB_CW_CURSOR, &cursor);
    xcb_flush(_x->connection);
}
