#include "QFUserInterface/Views/QFRootView.h"

#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Events/QFEventTranslation.h"
#include "QFUserInterface/Views/QFRootView_Internal.h"

#include <deque>
#include <memory>

namespace {

// A wait without a time limit still wakes this often to look at the window and the display.
constexpr double kTrackingSlice = 0.25;


// Stands in for the window's delegate while a tracking wait runs: input is kept for the waits,
// everything else goes on to the delegate. A broken grab or a destroyed window ends the wait.
class TrackingCollector : public QFPlatformNativeWindowDelegate {
public:
    TrackingCollector(QFPlatformNativeWindow& window, std::deque<QFPlatformNativeEvent>& events)
        : events(events)
        , _window(window)
        , _previous(window.getDelegate())
    {
        window.setDelegate(this);
    }
    ~TrackingCollector() override
    {
        if (!_windowGone)
            _window.setDelegate(_previous);
    }
    TrackingCollector(const TrackingCollector&) = delete;
    TrackingCollector& operator=(const TrackingCollector&) = delete;

    bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override
    {
        switch (event.kind) {
        case QFPlatformNativeEventKind::mouseDown:
        case QFPlatformNativeEventKind::mouseUp:
        case QFPlatformNativeEventKind::mouseMoved:
        case QFPlatformNativeEventKind::wheel:
        case QFPlatformNativeEventKind::keyDown:
        case QFPlatformNativeEventKind::keyUp:
            events.push_back(event);
            return true;
        case QFPlatformNativeEventKind::captureLost:
            ended = true;
            break;
        case QFPlatformNativeEventKind::destroyed:
            // The delegate may let the window go when it hears this.
            ended = true;
            _windowGone = true;
            break;
        default:
            break;
        }
        return _previous ? _previous->handle(window, event) : false;
    }

    std::deque<QFPlatformNativeEvent>& events;
    bool ended = false;

private:
    QFPlatformNativeWindow& _window;
    QFPlatformNativeWindowDelegate* _previous;
    bool _windowGone = false;
};

} // namespace

QFEvent* QFRootView::nextEventForTracking()
{
    return nextEventWithTimeout(-1.0);
}

QFEvent* QFRootView::nextEventWithTimeout(double seconds)
{
    const bool unlimited = seconds < 0;
    if (unlimited && !_buttonHeld)
        return nullptr; // after the release nothing would end the wait
    if (!_nativeWindow || _nativeWindow->isDead() || _nativeWindow->getDisplay().isLost())
        return nullptr;
    QFPlatformDisplay& display = _nativeWindow->getDisplay();
    QFPlatformRunLoop& loop = display.getRunLoop();
    const double deadline = unlimited ? 0.0 : loop.now() + seconds;
    if (!_trackingQueue)
        _trackingQueue = std::make_unique<QFRootViewTrackingQueue>();
    TrackingCollector collector(*_nativeWindow, _trackingQueue->events);
    QFPlatformNativeWindow* window = _nativeWindow;
    while (true) {
        while (!collector.events.empty()) {
            const QFPlatformNativeEvent native = collector.events.front();
            collector.events.pop_front();
            // A move with no button held means the release went elsewhere: tracking is over.
            const bool released = native.kind == QFPlatformNativeEventKind::mouseUp
                || (native.kind == QFPlatformNativeEventKind::mouseMoved
                    && !(native.modifiers & (kQFPlatformLeftButtonHeld | kQFPlatformMiddleButtonHeld | kQFPlatformRightButtonHeld)));
            if (released) {
                _buttonHeld = false;
                _handBackTrackedInput(window);
            }
            QFEvent* event = QFCreateEventFromWindowsMessage(nullptr, native);
            if (event) {
                QFEvent::setCurrentEvent(event);
                return event;
            }
            if (released && unlimited)
                return nullptr;
        }
        if (collector.ended || display.isLost() || window->isDead() || _nativeWindow != window) {
            _buttonHeld = false;
            return nullptr;
        }
        const double now = loop.now();
        if (!unlimited && now >= deadline)
            return nullptr;
        loop.pump(unlimited ? now + kTrackingSlice : deadline);
    }
}

void QFRootView::_handBackTrackedInput(QFPlatformNativeWindow* window)
{
    // What came after the release belongs to the window again: its delegate hears it from the
    // next pump, once the tracking is over, unless the window went meanwhile.
    if (!_trackingQueue || _trackingQueue->events.empty())
        return;
    auto events = std::make_shared<std::deque<QFPlatformNativeEvent>>(std::move(_trackingQueue->events));
    _trackingQueue->events.clear();
    retain();
    const bool posted = window->getDisplay().getRunLoop().post([this, window, events] {
        if (_nativeWindow == window && !window->isDead()) {
            for (const QFPlatformNativeEvent& event : *events) {
                if (QFPlatformNativeWindowDelegate* delegate = window->getDelegate())
                    delegate->handle(*window, event);
                if (_nativeWindow != window || window->isDead())
                    break;
            }
        }
        release();
    });
    if (!posted)
        release();
}
