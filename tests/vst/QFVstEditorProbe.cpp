/*
 * Implements the probe editor's views, controller and instrument, and the line log they share. The
 * controller's initObject builds a panel of three probe views, and each view points back at the
 * controller. Mouse, wheel and key input on a view becomes one text line through writeProbeLine,
 * and slider gestures go to the controller's parameterDidChange. Refreshed displays come back
 * through updateParameterDisplay into setShownValue. QFVstEditorProbeRegisterClasses must run
 * before the classes are looked up by name, and it suppresses lines while it runs.
 */
#include "QFVstEditorProbe.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Views/QFRootView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// The log lives in a function-local static, so the default that prints "probe <line>" and flushes
// exists before first use. QFVstEditorProbeSetLog replaces it, and an empty function turns logging
// off.
std::function<void(const std::string&)>& probeLog()
{
    static std::function<void(const std::string&)> log = [](const std::string& line) {
        std::printf("probe %s\n", line.c_str());
        std::fflush(stdout);
    };
    return log;
}

// Set while the classes are registered: the objects made for it are no editor's.
bool gProbeRegistering = false;

// Drops the line when the log is empty, as after QFVstEditorProbeSetLog(nullptr), and while
// classes are being registered, so the controller built only for registration writes no "made".
void writeProbeLine(const std::string& line)
{
    if (probeLog() && !gProbeRegistering)
        probeLog()(line);
}

// Splits 0xRRGGBB into three channels scaled to 0 to 1; for example, 0xD8D8D8 gives 216/255 for
// each.
QFColor* probeColor(uint32_t rgb)
{
    return QFColor::createWithRedGreenBlue(float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
        float(rgb & 0xFF) / 255.0f);
}

// Floors rather than truncates, so -0.5 prints as -1 instead of 0.
std::string probePoint(float x, float y)
{
    return std::to_string(int(std::floor(x))) + "," + std::to_string(int(std::floor(y)));
}

// Prints the bits as unsigned hex without padding, so 0 gives 0x0 and -1 gives 0xffffffff.
std::string probeHex(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(value));
    return text;
}

// The key's text as one readable word: control characters escaped, the rest as UTF-8.
std::string probeKeyText(QFString* sequence)
{
    std::string text;
    const int32_t length = sequence ? sequence->getLength() : 0;
    for (int32_t i = 0; i < length; i++) {
        const char16_t c = sequence->getCharacterAtIndex(i);
        // Characters below 0x20 and DEL become two-digit escapes, so Escape (27) prints as \x1b.
        // Other characters go one at a time through a one-character QFString to get their UTF-8
        // bytes.
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(c));
            text += escaped;
        } else {
            QFString* one = QFString::createWithCharactersAndLength(&c, 1);
            text += one->getCString();
        }
    }
    return text;
}

// The panel behind the probe views: light grey inside a dark frame.
class ProbePanel : public QFView {
public:
    // The record and slot are function-local statics, so every ProbePanel hands the same pair to
    // describe.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFVstEditorProbePanel", "QFView", &QFMakeBare<ProbePanel> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    bool isOpaque() override { return true; }
    void drawRect(QFRect) override
    {
        QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
        const QFRect bounds = getBounds();
        // With antialiasing off, the fill and frame land on whole pixels; the test reads the
        // 2-pixel stroke inset by 1 at (1,1) as the frame colour.
        gc->setAntialiasing(false);
        gc->setColor(probeColor(0xD8D8D8));
        gc->fillRect(0, 0, bounds.width, bounds.height);
        gc->setColor(probeColor(0x303030));
        gc->setLineWidth(2.0f);
        gc->strokeRect(1, 1, bounds.width - 2, bounds.height - 2);
    }
};

} // namespace

void QFVstEditorProbeSetLog(std::function<void(const std::string&)> log)
{
    // Passing nullptr leaves the function empty, which writeProbeLine treats as no log.
    probeLog() = std::move(log);
}

void QFVstEditorProbeRegisterClasses()
{
    // One object of each class is made only so getClassDescription fills its static slot. The pool
    // takes the autoreleased objects at scope end, and the flag keeps the controller's initObject
    // from writing "made".
    QFAutoreleasePoolScope pool;
    gProbeRegistering = true;
    QFAutorelease(QFNew<QFVstEditorProbeInstrument>())->getClassDescription();
    QFAutorelease(QFNew<QFVstEditorProbeController>())->getClassDescription();
    QFAutorelease(QFNew<QFVstEditorProbeView>())->getClassDescription();
    QFAutorelease(QFNew<ProbePanel>())->getClassDescription();
    gProbeRegistering = false;
}

// ---- the views ----

QFClassDescription* QFVstEditorProbeView::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFVstEditorProbeView", "QFView", &QFMakeBare<QFVstEditorProbeView> };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

// Keeps the controller pointer unretained. A null name becomes empty, and a negative parameter
// means the view edits nothing and draws no track or knob.
void QFVstEditorProbeView::initProbe(const char* name, uint32_t rgb, int32_t parameter, QFAudioProcessorController* controller)
{
    _name = name ? name : "";
    _rgb = rgb;
    _parameter = parameter;
    _controller = controller;
}

void QFVstEditorProbeView::setShownValue(float value)
{
    // Skips the redraw when the value is unchanged, so repeated displays of the same value repaint
    // nothing.
    if (value == _shownValue)
        return;
    _shownValue = value;
    setNeedsDisplay();
}

void QFVstEditorProbeView::drawRect(QFRect)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    const QFRect bounds = getBounds();
    gc->setAntialiasing(false);
    gc->setColor(probeColor(_rgb));
    gc->fillRect(0, 0, bounds.width, bounds.height);
    // The name alone picks the pad's look: a disc centred in the view, at (75,50) for the 150 ×
    // 100 pad, which is window (95,70).
    if (_name == "pad") {
        gc->setAntialiasing(true);
        gc->setColor(probeColor(0xF0D020));
        gc->fillCircle(bounds.width / 2, bounds.height / 2, 30);
        gc->setAntialiasing(false);
    } else if (_parameter >= 0) {
        // The track, and the knob at the shown value.
        gc->setColor(probeColor(0x202020));
        // The 4-pixel track is centred vertically; in the 40-pixel slider it covers rows 18 to 21.
        gc->fillRect(0, bounds.height / 2 - 2, bounds.width, 4);
        // The knob travels over width minus 10, so a 10-pixel knob at 1 ends at the right edge. At
        // 0.5 on the 150-pixel slider it starts at round(0.5 × 140) = 70 and covers x 70 to 79,
        // which is 260 to 269 in the window.
        const float knob = std::round(_shownValue * (bounds.width - 10));
        gc->setColor(probeColor(0xC02020));
        gc->fillRect(knob, 4, 10, bounds.height - 8);
    }
}

void QFVstEditorProbeView::handleEvent(QFEvent* event)
{
    const int32_t type = event ? event->getType() : 0;
    // A wheel event is logged and consumed here and is never passed up the chain.
    if (type == QFScrollWheelEvent) {
        const QFPoint p = convertPointFromScreen(event->getMouseLocation());
        writeProbeLine("wheel " + _name + " " + probePoint(p.x, p.y) + " delta " + std::to_string(event->getMouseWheelDelta()) + " axis "
            + std::to_string(event->getMouseWheelAxis()));
        return;
    }
    // An event that is neither a wheel nor one of the three key kinds goes to QFView's handling
    // unchanged.
    const char* kind = type == QFKeyDownEvent ? "keydown" : type == QFKeyUpEvent ? "keyup" : type == QFCharactersEvent ? "chars" : nullptr;
    if (!kind) {
        QFView::handleEvent(event);
        return;
    }
    QFString* sequence = event->getKeySequence();
    writeProbeLine(std::string(kind) + " " + _name + " \"" + probeKeyText(sequence) + "\" flags " + probeHex(event->getKeyFlags()) + " title "
        + std::to_string(int(event->getKeyTitleCharacter())));
    // Escape is the key the probe leaves to others: it goes up the chain to the root view.
    if (sequence && sequence->getLength() == 1 && sequence->getCharacterAtIndex(0) == 27)
        QFView::handleEvent(event);
}

void QFVstEditorProbeView::mouseDown(float x, float y, int32_t flags, int32_t clickCount)
{
    // Taking first responder on the press is what makes keys go to the view clicked last.
    requestFirstResponder();
    writeProbeLine("down " + _name + " " + probePoint(x, y) + " clicks " + std::to_string(clickCount) + " flags " + probeHex(flags));
    // Gesture 1 begins the edit, mouseDragged sends 2 and mouseUp sends 3. The drag test expects
    // the host to record one begin, an automation per call, and one end.
    _edit(x, 1);
}

void QFVstEditorProbeView::mouseDragged(float x, float y, float, float, int32_t)
{
    writeProbeLine("drag " + _name + " " + probePoint(x, y));
    _edit(x, 2);
}

void QFVstEditorProbeView::mouseUp(float x, float y, int32_t)
{
    writeProbeLine("up " + _name + " " + probePoint(x, y));
    _edit(x, 3);
}

float QFVstEditorProbeView::_valueAt(float x)
{
    const float width = getBounds().width;
    // Maps x across the view's width and clamps it to 0 to 1. On the 150-wide slider, x = 30 gives
    // 0.2 and x = 200 gives 1. A zero-width view yields 0 instead of dividing by zero.
    return width > 0 ? std::clamp(x / width, 0.0f, 1.0f) : 0.0f;
}

void QFVstEditorProbeView::_edit(float x, int32_t gesture)
{
    // The pad and keys views have no parameter, so presses on them are logged but edit nothing.
    if (_parameter < 0)
        return;
    const float value = _valueAt(x);
    // The view shows the new value at once rather than waiting for a display refresh.
    setShownValue(value);
    if (_controller)
        _controller->parameterDidChange(value, _parameter, gesture);
}

// ---- the controller ----

QFClassDescription* QFVstEditorProbeController::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFVstEditorProbeController", "QFAudioProcessorController", &QFMakeBare<QFVstEditorProbeController> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessorController>(kRecord, this);
}

void QFVstEditorProbeController::initObject()
{
    // Base initialisation runs before the panel is built and handed to setView.
    QFAudioProcessorController::initObject();
    ProbePanel* panel = QFAutorelease(QFNew<ProbePanel>());
    panel->setFrame(0, 0, kQFVstEditorProbeWidth, kQFVstEditorProbeHeight);
    struct Part {
        const char* name;
        uint32_t rgb;
        int32_t parameter;
        QFRect frame;
    };
    // Frames are in panel coordinates, so a view point is the window point minus the frame's
    // origin: window (50,40) lands in the pad at (30,20).
    static constexpr Part kParts[] = {
        { "pad", 0x2040C0, -1, { 20, 20, 150, 100 } },
        { "slider", 0xF0F0F0, 0, { 190, 20, 150, 40 } },
        { "keys", 0x20A040, -1, { 20, 140, 320, 80 } },
    };
    for (const Part& part : kParts) {
        QFVstEditorProbeView* view = QFAutorelease(QFNew<QFVstEditorProbeView>());
        view->initProbe(part.name, part.rgb, part.parameter, this);
        view->setFrame(part.frame.x, part.frame.y, part.frame.width, part.frame.height);
        panel->addSubview(view);
        // The one part with a parameter becomes _slider, which updateParameterDisplay refreshes.
        // The keys view has no parameter either, so it is picked by name.
        if (part.parameter >= 0)
            _slider = view;
        else if (std::string(part.name) == "keys")
            _keys = view;
    }
    setView(panel);
    // Logged once per controller, so the tests count "made" lines to tell a new editor from a
    // reused one.
    writeProbeLine("made");
}

void QFVstEditorProbeController::installViewInView(QFView* superview, float x, float y, float width, float height)
{
    QFAudioProcessorController::installViewInView(superview, x, y, width, height);
    // The keys view is where the focus goes back to, as a keyboard panel's would.
    if (auto* root = dynamic_cast<QFRootView*>(superview)) {
        // Only a root-view superview gets the keys view as its default and current first
        // responder; other superviews are left alone.
        root->setDefaultFirstResponder(_keys);
        root->makeFirstResponder(_keys);
    }
}

void QFVstEditorProbeController::uninstallView()
{
    QFView* panel = getView();
    if (auto* root = panel ? dynamic_cast<QFRootView*>(panel->getSuperview()) : nullptr) {
        // The root's focus goes back to the root itself before the base uninstall, so no responder
        // the root points at lies inside the departing panel.
        root->setDefaultFirstResponder(root);
        root->makeFirstResponder(root);
    }
    QFAudioProcessorController::uninstallView();
}

void QFVstEditorProbeController::updateParameterDisplay(int32_t index)
{
    // Every index is logged, though only index 0 has a view; the tests expect eight such lines
    // each time an editor opens.
    writeProbeLine("display " + std::to_string(index));
    QFAudioProcessor* processor = getProcessor();
    // The slider shows the processor's current value, so a value the host sets moves the knob at
    // the next display refresh.
    if (index == 0 && _slider && processor)
        _slider->setShownValue(processor->getParameterValue(0));
}

// ---- the instrument ----

QFClassDescription* QFVstEditorProbeInstrument::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFVstEditorProbeInstrument", "QFVstTestInstrument", &QFMakeBare<QFVstEditorProbeInstrument> };
    static QFClassSlot slot;
    return slot.describe<QFVstTestInstrument>(kRecord, this);
}

QFString* QFVstEditorProbeInstrument::getControllerClassName()
{
    // Must match the name in the controller's class record, which QFVstEditorProbeRegisterClasses
    // makes known.
    return QFSTR("QFVstEditorProbeController");
}
