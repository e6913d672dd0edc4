#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a window that takes drops implements (the toolkit's drop target), and what a drag hands
// it: the stand-in for the original platform's drop-target interface. Drags inside the editor
// (QFPlatformDragSession) and files dropped from other programs (XDND, QFPlatformXdndTarget)
// reach it alike: entered, updated while the pointer moves, then exited or dropped.

/** The system's drop effects, as bits. */
inline constexpr uint32_t kQFPlatformDropEffectNone = 0;
inline constexpr uint32_t kQFPlatformDropEffectCopy = 1;
inline constexpr uint32_t kQFPlatformDropEffectMove = 2;
inline constexpr uint32_t kQFPlatformDropEffectLink = 4;

/** The data a drag carries, by clipboard format (QFPlatformClipboardFormats.h). */
class QFPlatformDragData {
public:
    virtual ~QFPlatformDragData() = default;
    virtual std::vector<uint32_t> getFormats() = 0;
    /** The bytes of a format; nothing when the drag has no such format or it could not be had. */
    virtual std::optional<std::string> read(uint32_t format) = 0;
};

struct QFPlatformDragInfo {
    int32_t x = 0; // in the target's window
    int32_t y = 0;
    int32_t rootX = 0; // on the screen
    int32_t rootY = 0;
    uint32_t effects = kQFPlatformDropEffectNone; // what the source allows
    QFPlatformDragData* data = nullptr; // valid during the call
};

class QFPlatformDropTarget {
public:
    virtual ~QFPlatformDropTarget() = default;
    /** Answers the effect a drop here would have (one of the effects offered, or none). */
    virtual uint32_t dragEntered(const QFPlatformDragInfo& info) = 0;
    virtual uint32_t dragUpdated(const QFPlatformDragInfo& info) = 0;
    virtual void dragExited() = 0;
    /** The drop, at the place of the last update; answers whether the data was taken. */
    virtual bool dragDropped(const QFPlatformDragInfo& info) = 0;
};
