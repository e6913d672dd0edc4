// A full redraw of a dense 1200 × 800 editor tree through the root view: the window background,
// a melody panel with 600 note shapes (filled and outlined, with a pitch line) and 200 text
// labels, drawn into the offscreen image and copied into the native window's backing surface.
// Also a repaint of one note's rectangle, the common case while editing. Headless: no server.
#include "QFUserInterface/Views/QFRootView.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

// The editor's size in pixels. The foreign parent window is 40 larger each way, so the child
// placed at 20, 20 sits inside it with a 20-pixel margin on every side.
constexpr int32_t kWidth = 1200;
constexpr int32_t kHeight = 800;
constexpr int32_t kNotes = 600;
constexpr int32_t kLabels = 200;

// Goes two levels up from the running executable, found through the Linux /proc link. For a binary
// at build/bench/name this gives build, where the fonts folder is looked for.
std::filesystem::path rootBenchBuildFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// The classic linear congruential rule: the same tree on every run.
struct RootBenchPositions {
    uint32_t state = 1;
    // Returns a value in [0, range): bits 16 to 30 of the state give 0 to 32767, scaled by
    // 1/32768. From state 1 the first call yields 16838, so next(1140) is about 585.8.
    float next(float range)
    {
        state = state * 1103515245u + 12345u;
        return float((state >> 16) & 0x7FFF) / 32768.0f * range;
    }
};

// A note as the melody editor shows it: a filled body, its outline and its pitch line.
class RootBenchNote : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        // Static, so the record and its slot are set up once and shared by every note.
        static constexpr QFClassRecord kRecord { "QFRootViewBenchNote", "QFView", &QFMakeBare<RootBenchNote> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    void drawRect(QFRect) override
    {
        QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
        const QFRect b = getBounds();
        gc->setColor(fill);
        gc->fillRect(0, 0, b.width, b.height);
        gc->setColor(QFColor::getBlack());
        gc->strokeRect(0, 0, b.width, b.height);
        // The pitch line runs across the middle and drops two pixels from left to right. In a
        // 10-pixel-high note it goes from y 5 to y 3.
        gc->drawLine(2, b.height * 0.5f, b.width - 3, b.height * 0.5f - 2);
    }
    // The body fills the whole bounds, so nothing behind a note shows through.
    bool isOpaque() override { return true; }
    // Not retained: the colour must outlive every note that points at it.
    QFColor* fill = nullptr;
};

// A one-line text label.
class RootBenchLabel : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFRootViewBenchLabel", "QFView", &QFMakeBare<RootBenchLabel> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    void drawRect(QFRect) override
    {
        QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
        const QFRect b = getBounds();
        gc->setColor(QFColor::getBlack());
        gc->setFont(font);
        gc->drawStringInRect(text, 0, 0, b.width, b.height, 0);
    }
    // Drops the label's own reference to its text before the base view releases its objects.
    void releaseObjects() override
    {
        QFRelease(text);
        QFView::releaseObjects();
    }
    QFFont* font = nullptr;
    QFString* text = nullptr; // retained
};

struct RootBenchEditor : QFPlatformNativeWindowDelegate {
    RootBenchEditor()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
        // Fonts are looked up under the build folder found above, before the system font is taken
        // below.
        QFFont::setFontFolder((rootBenchBuildFolder() / "vst" / "Fonts").string());
        appearance = QFNew<QFAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
        // The fake display is given a foreign window with this identifier, and the editor's native
        // window is created as its child under the same identifier, so the two calls must agree.
        display.addForeignWindow(0x01e00001, 0, { 0, 0, kWidth + 40, kHeight + 40 });
        window = QFPlatformNativeWindow::createChild(display, 0x01e00001, { 20, 20, kWidth, kHeight }, this);
        root = QFNew<QFRootView>();
        root->setFrame(0, 0, kWidth, kHeight);
        root->setNativeWindow(window.get());
        // The root draws into an offscreen image, which is then copied to the window's backing
        // surface.
        root->enableOffscreenBuffer(true);
        QFView* panel = QFAutorelease(QFNew<QFView>());
        // The panel starts 30 pixels down and is 770 high. A note's y stays below 750, so with its
        // height of 10 it fits inside.
        panel->setFrame(0, 30, kWidth, kHeight - 30);
        root->addSubview(panel);
        RootBenchPositions positions;
        // Three fills shared in turn by the notes: note i takes colours[i % 3].
        QFColor* colours[] { QFColor::createWithRedGreenBlue(0.4f, 0.6f, 0.9f), QFColor::createWithRedGreenBlue(0.9f, 0.5f, 0.3f),
            QFColor::createWithRedGreenBlue(0.5f, 0.8f, 0.4f) };
        for (int32_t i = 0; i < kNotes; i++) {
            RootBenchNote* note = QFAutorelease(QFNew<RootBenchNote>());
            // x is below 1140, y below 750, width 20 to 60 and height 10, all in the panel's
            // coordinates.
            note->setFrame(positions.next(kWidth - 60), positions.next(kHeight - 50), 20 + positions.next(40), 10);
            note->fill = colours[i % 3];
            panel->addSubview(note);
        }
        QFFont* font = QFFont::getSystemFont();
        for (int32_t i = 0; i < kLabels; i++) {
            RootBenchLabel* label = QFAutorelease(QFNew<RootBenchLabel>());
            label->setFrame(positions.next(kWidth - 120), positions.next(kHeight - 50), 110, 14);
            label->font = font;
            // Gives text such as "C3  21 cents" for i = 3 (3 % 8 and 21 % 100).
            label->text = QFString::createWithFormat("C%d  %d cents", i % 8, i * 7 % 100);
            // The label gives this reference back in releaseObjects.
            label->text->retain();
            panel->addSubview(label);
        }
        // One full draw before any timing, so the first timed pass doesn't also pay for the first
        // display.
        root->displayIfNeeded();
    }
    ~RootBenchEditor() override
    {
        // Detached before the root goes, since the root holds only the raw pointer of the window
        // destroyed next.
        root->setNativeWindow(nullptr);
        QFRelease(root);
        window.reset();
        // Cleared as the current appearance before it is released.
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
    }
    // Every native event is reported as handled.
    bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent&) override { return true; }

    QFPlatformFakeDisplay display;
    QFAppearance* appearance = nullptr;
    std::unique_ptr<QFPlatformNativeWindow> window;
    QFRootView* root = nullptr;
};

void BM_RootViewFullRedraw(benchmark::State& state)
{
    // The pool is made before the editor and released only after the editor's block ends, so
    // autoreleased views and colours stay alive for the editor's whole life.
    QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
    {
        RootBenchEditor editor;
        for (auto _ : state) {
            // Marks the whole root dirty, so each pass redraws all 800 views and copies the full
            // image.
            editor.root->setNeedsDisplay();
            editor.root->displayIfNeeded();
        }
        // 600 notes plus 200 labels.
        state.counters["views"] = double(kNotes + kLabels);
    }
    pool->release();
}
BENCHMARK(BM_RootViewFullRedraw)->Unit(benchmark::kMillisecond);

void BM_RootViewOneNoteRepaint(benchmark::State& state)
{
    QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
    {
        RootBenchEditor editor;
        for (auto _ : state) {
            // A 40 × 10 area at 600, 400 in the root's coordinates, the size of one note, so only
            // the views it touches are drawn again.
            editor.root->setNeedsDisplayInRect({ 600, 400, 40, 10 });
            editor.root->displayIfNeeded();
        }
    }
    pool->release();
}
BENCHMARK(BM_RootViewOneNoteRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
