#pragma once

#include "Platform/Display/QFPlatformX11Display.h"

#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct xkb_context;

// What the X11 display keeps of its connection, shared by its source files.

/** How long a request's answer is awaited before the request counts as failed. */
inline constexpr double kQFPlatformX11ReplySeconds = 1.0;

struct QFPlatformX11Display::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_visualid_t visual = 0; // 24-bit TrueColor, pixels as the backing surfaces hold them
    xcb_colormap_t colormap = 0;
    bool ownColormap = false;
    xcb_gcontext_t gc = 0; // for depth-24 drawables
    uint32_t maximumRequestBytes = 0;

    // Atoms interned at open.
    xcb_atom_t xembedInfo = 0;
    xcb_atom_t wmProtocols = 0;
    xcb_atom_t wmDeleteWindow = 0;
    xcb_atom_t netWmName = 0;
    xcb_atom_t utf8String = 0;
    xcb_atom_t netWmWindowType = 0;
    xcb_atom_t netWmWindowTypeNormal = 0;
    xcb_atom_t netWmWindowTypeDialog = 0;
    xcb_atom_t netWorkArea = 0;
    xcb_atom_t netCurrentDesktop = 0;

    // MIT-SHM: one segment shared by every put of a flush, reused once the server has read it.
    bool shmAvailable = false;
    bool shmAllowed = true;
    xcb_shm_seg_t shmSegment = 0;
    uint8_t* shmMemory = nullptr;
    size_t shmSize = 0;
    size_t shmUsed = 0; // bytes written since the last flush
    bool shmBusy = false; // the server may still be reading the last flush's pixels
    unsigned int shmSync = 0; // the request whose reply says it has read them

    // XKB.
    xkb_context* xkbContext = nullptr;
    int32_t keyboardDevice = -1;
    uint8_t xkbFirstEvent = 0;

    // RENDER and the cursor theme, made on first use.
    bool renderQueried = false;
    xcb_render_pictformat_t argbFormat = 0;
    xcb_cursor_context_t* cursorContext = nullptr;
    bool cursorContextFailed = false;

    // Selections: a hidden window of ours owns them and receives the answers to our reads.
    xcb_window_t selectionWindow = 0;
    struct OwnedSelection {
        xcb_atom_t selection = 0;
        QFPlatformSelectionSource* source = nullptr;
        xcb_timestamp_t time = 0;
    };
    std::vector<OwnedSelection> ownedSelections;
    // An answer given in INCR steps: each time the requestor deletes the property, the next.
    struct Transfer {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        std::string bytes;
        size_t offset = 0;
        double lastStep = 0.0;
    };
    std::vector<Transfer> transfers;
    // The read in progress: its property on the hidden window and what came.
    xcb_atom_t readProperty = 0;
    xcb_atom_t readSelection = 0; // what the read asked for: a late answer to an earlier one is not its
    xcb_atom_t readTarget = 0;
    bool readNotified = false;
    xcb_atom_t readAnswer = 0; // the property the owner wrote, 0 when it refused
    bool readNewValue = false; // the property has a new value: the next INCR step
    // The server's time, learnt from a property change of the hidden window.
    xcb_atom_t timestampProperty = 0;
    bool timestampCame = false;
    xcb_timestamp_t timestamp = 0;
    std::unordered_map<xcb_atom_t, std::string> atomNames;

    // An event xcb had already read, taken out to see whether the loop may wait.
    xcb_generic_event_t* queued = nullptr;
};
