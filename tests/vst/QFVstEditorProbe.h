#pragma once

#include "vst/QFAudioProcessorController.h"
#include "QFUserInterface/Views/QFView.h"

#include "QFVstTestInstrument.h"

#include <cstdint>
#include <functional>
#include <string>

// The probe editor: the test instrument with an editor panel that draws a fixed scene and
// writes every piece of input its views get as one line, in the views' own coordinates. The
// editor tests open it in process on the headless display, and the probe plug-in
// (FennicEditorProbe.so) shows it in the test host under an X server, so both paths meet the
// same views and the same lines.
//
// The panel (360 × 240, light grey, a dark frame) holds three views:
//   "pad"    at (20, 20, 150, 100): blue with a yellow disc;
//   "slider" at (190, 20, 150, 40): edits parameter 0 across its width, beginning the edit on
//            the press (gesture 1), changing it while dragged (2) and ending it on release (3);
//   "keys"   at (20, 140, 320, 80): green; it takes every key but Escape.
// A click makes its view the first responder, so keys go to the view clicked last; at first,
// and whenever the editor's window loses the focus, the keys view is.
//
// Lines: "made" (a new controller), "display <index>" (a parameter display refreshed),
// "down <view> <x>,<y> clicks <n> flags 0x<hex>", "drag <view> <x>,<y>", "up <view> <x>,<y>",
// "wheel <view> <x>,<y> delta <d> axis <a>", and "keydown|keyup|chars <view> "<text>" flags
// 0x<hex> title <n>" (characters below 32 written as \x<hex>).

/** Where the probe's lines go; the default writes each to standard output as "probe <line>". */
void QFVstEditorProbeSetLog(std::function<void(const std::string&)> log);
/** Registers the probe's classes by name, so the wrapper finds them. */
void QFVstEditorProbeRegisterClasses();

inline constexpr const char* kQFVstEditorProbeInstrumentClass = "QFVstEditorProbeInstrument";
inline constexpr float kQFVstEditorProbeWidth = 360.0f;
inline constexpr float kQFVstEditorProbeHeight = 240.0f;

/** One probe view: a named, coloured rectangle that logs its input. */
class QFVstEditorProbeView : public QFView {
public:
    QFClassDescription* getClassDescription() override;

    /** The name is copied; the parameter is the one the view edits, -1 for none, through the
     *  controller (not retained: it owns the panel the view is in). */
    void initProbe(const char* name, uint32_t rgb, int32_t parameter, QFAudioProcessorController* controller);
    /** The parameter's value, 0 to 1, that the slider shows. */
    void setShownValue(float value);

    void drawRect(QFRect rect) override;
    bool isOpaque() override { return true; }
    bool wantsMouseTracking() override { return true; }
    bool acceptsKeyboardFocus() override { return true; }
    void handleEvent(QFEvent* event) override;
    void mouseDown(float x, float y, int32_t flags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t flags) override;
    void mouseUp(float x, float y, int32_t flags) override;

private:
    /** The edited value for a point of the slider. */
    float _valueAt(float x);
    void _edit(float x, int32_t gesture);

    std::string _name;
    uint32_t _rgb = 0;
    int32_t _parameter = -1;
    float _shownValue = 0.0f;
    QFAudioProcessorController* _controller = nullptr;
};

/** The probe's controller: builds the panel and logs the displays it refreshes. */
class QFVstEditorProbeController : public QFAudioProcessorController {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    /** Installs the panel; in a root view the keys view becomes its first and default first
     *  responder. */
    void installViewInView(QFView* superview, float x, float y, float width, float height) override;
    /** Gives the root view its own focus back before the panel leaves it. */
    void uninstallView() override;

protected:
    void updateParameterDisplay(int32_t index) override;

private:
    QFVstEditorProbeView* _slider = nullptr; // not retained: the panel holds it
    QFVstEditorProbeView* _keys = nullptr; // likewise
};

/** The test instrument, with the probe's controller for its editor. */
class QFVstEditorProbeInstrument : public QFVstTestInstrument {
public:
    QFClassDescription* getClassDescription() override;
    QFString* getControllerClassName() override;
};
