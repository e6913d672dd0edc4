#pragma once

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Views/QFRootView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

/** A root view that notes the rectangles it is asked to paint. */
class QFScrollingTestRoot : public QFRootView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFScrollingTestRoot", "QFRootView", &QFMakeBare<QFScrollingTestRoot> };
        static QFClassSlot slot;
        return slot.describe<QFRootView>(kRecord, this);
    }
    void paintRects(const QFRect* rects, int32_t count) override
    {
        painted.emplace_back(rects, rects + count);
        QFRootView::paintRects(rects, count);
    }
    std::vector<std::vector<QFRect>> painted;
};

/** An opaque document whose every 8 × 8 cell has a colour of its own, from document coordinates:
 *  any pixel moved to the wrong place shows. */
class QFScrollingTestDocument : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFScrollingTestDocument", "QFView", &QFMakeBare<QFScrollingTestDocument> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    void drawRect(QFRect rect) override;
    bool isOpaque() override { return true; }
    bool acceptsForwardedMouseEvents() override { return takesForwardedClicks; }
    void handleEvent(QFEvent* event) override;
    void visibleRectDidChange() override { visibleChanges++; }

    bool takesForwardedClicks = false;
    int32_t forwardedEvents = 0;
    int32_t visibleChanges = 0;
};

/** A root view of 300 × 200 in a child window of a fake host, painting through its own look. */
class QFScrollingTestWindow {
public:
    QFScrollingTestWindow();
    ~QFScrollingTestWindow();

    uint32_t pixel(int32_t x, int32_t y) { return native->getBackingSurface().getPremultipliedPixel(x, y); }
    /** The backing surface's pixels inside the rectangle, row by row. */
    std::vector<uint32_t> pixels(QFRect rect);

    QFPlatformFakeDisplay display;
    QFAppearance* appearance = nullptr;
    std::unique_ptr<QFPlatformNativeWindow> native;
    QFScrollingTestRoot* root = nullptr;
};
