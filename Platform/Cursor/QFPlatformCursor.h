#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QFPlatformDisplay;
class QFPlatformSurface;

// A pointer shape of the window system: made from one of our images (with full alpha, through
// the render extension) or taken from the cursor theme by name ("left_ptr", "watch"). Windows
// show it through `QFPlatformNativeWindow::setCursor`. The cursor holds the display; freeing it
// leaves windows that show it unchanged (the server keeps the shape while it is used).
// User-interface thread only.
//
//     auto wait = QFPlatformCursor::createNamed(*display, "watch");
//     window->setCursor(wait.get());

class QFPlatformCursor {
public:
    /** The image's pixels with its hot spot (clamped into it); null for an empty image, a lost
     *  display or a server that cannot make one. */
    static std::unique_ptr<QFPlatformCursor> createFromImage(QFPlatformDisplay& display, const QFPlatformSurface& image, int32_t hotX,
        int32_t hotY);
    /** The theme's cursor of that name; null when the theme has none. */
    static std::unique_ptr<QFPlatformCursor> createNamed(QFPlatformDisplay& display, const std::string& name);

    ~QFPlatformCursor();
    QFPlatformCursor(const QFPlatformCursor&) = delete;
    QFPlatformCursor& operator=(const QFPlatformCursor&) = delete;

    uint32_t getId() const { return _id; }

private:
    QFPlatformCursor(QFPlatformDisplay& display, uint32_t id);

    QFPlatformDisplay* _display;
    uint32_t _id;
};
