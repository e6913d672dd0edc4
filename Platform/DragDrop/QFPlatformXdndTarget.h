#pragma once

#include "Platform/DragDrop/QFPlatformDropTarget.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QFPlatformNativeWindow;

// Files and folders dropped on a window from other programs: the XDND protocol (version 5) on
// the target's side, turned into the drop target's entered, updated, exited and dropped. Only
// drags that offer text/uri-list are taken; the list is read at the drop from the XdndSelection
// with the selection's deadline and bound, and only file: URIs of this host become paths (the
// CF_HDROP format's bytes). The window's XdndAware property marks it (QFPlatformNativeWindow::
// setDropTarget makes one of these). Messages from another source than the drag's, or in an
// order the protocol does not have, change nothing. User-interface thread only.

/** The XDND messages a target receives, decoded from their five 32-bit words. */
struct QFPlatformXdndMessage {
    enum class Kind : uint8_t { none, enter, position, leave, drop };
    Kind kind = Kind::none;
    uint32_t source = 0;
    uint32_t version = 0; // enter
    bool moreTypes = false; // enter: the types are in the source's XdndTypeList
    uint32_t types[3] = {}; // enter, 0 for none
    int32_t rootX = 0; // position
    int32_t rootY = 0;
    uint32_t time = 0; // position, drop
    uint32_t action = 0; // position
};

QFPlatformXdndMessage QFPlatformXdndDecode(const std::string& type, const uint32_t data[5]);
/** The drop effect of an XDND action name, and back (copy for ask, private and unknown ones). */
uint32_t QFPlatformXdndEffectForAction(const std::string& action);
std::string QFPlatformXdndActionForEffect(uint32_t effect);

class QFPlatformXdndTarget {
public:
    QFPlatformXdndTarget(QFPlatformNativeWindow& window, QFPlatformDropTarget& target);
    ~QFPlatformXdndTarget();
    QFPlatformXdndTarget(const QFPlatformXdndTarget&) = delete;
    QFPlatformXdndTarget& operator=(const QFPlatformXdndTarget&) = delete;

    /** A client message that came for the window. */
    void handleMessage(const std::string& type, const uint32_t data[5]);

private:
    class DroppedFiles;

    void _enter(const QFPlatformXdndMessage& message);
    void _position(const QFPlatformXdndMessage& message);
    void _leave();
    void _drop(const QFPlatformXdndMessage& message);
    void _reset();
    QFPlatformDragInfo _info(int32_t rootX, int32_t rootY);
    void _send(const std::string& type, uint32_t word1, uint32_t word4);

    QFPlatformNativeWindow& _window;
    QFPlatformDropTarget& _target;
    uint32_t _source = 0; // the drag's source window, 0 between drags
    bool _offersFiles = false;
    bool _entered = false; // the target heard entered
    uint32_t _effects = kQFPlatformDropEffectNone;
    uint32_t _effect = kQFPlatformDropEffectNone; // the target's last answer
    int32_t _originX = 0; // our window on the screen, asked at the first position
    int32_t _originY = 0;
    int32_t _lastRootX = 0;
    int32_t _lastRootY = 0;
};
