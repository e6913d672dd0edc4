#pragma once

#include "QFUserInterface/Controls/QFSlider.h"

class QFClipView;

/**
 * The scroll bar: a slider whose value 0..1 is the scroll position as a fraction of the
 * scrollable range and whose knob shows the visible fraction of the document (the knob
 * proportion). It belongs to a clip view, which sets its knob and scrolls when it acts; without a
 * responder of its own the action ("QFClipViewScrollerAction") goes to that clip view.
 *
 * The arrow buttons sit together at the far end. Holding one steps once, waits 0.3 s and then
 * steps on until the next event arrives; the wait is the root view's, so the thread sleeps
 * between steps. Knob drags and track clicks are the slider's: a track click moves by one
 * visible length.
 *
 * Not retained: the clip view. User-interface thread only.
 */
class QFScroller : public QFSlider {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;

    /** Redisplays, then stores the proportion as it is. */
    void setKnobProportion(float proportion);
    float getStoredKnobProportion() const { return _knobProportion; }
    void setClipView(QFClipView* clipView) { _clipView = clipView; }
    QFClipView* getClipView() { return _clipView; }
    /** The own responder when set, else the clip view. */
    QFResponder* getResponder() override;
    /** p / (1 − p) of the knob proportion p: a track click scrolls by one clip-view length. */
    float getKnobProportion() override;
    QFRect getKnobRect() override;
    QFRect getTrackRect() override;
    bool isValueInverted() override { return false; }
    bool isInActiveWindow() override { return false; }

    /** Whether the knob can move: a proportion below 1, a knob shorter than the track, enabled. */
    bool canScroll();
    /** All zeros without arrow buttons. */
    QFRect getIncrementArrowRect();
    QFRect getDecrementArrowRect();
    /** One arrow step (a tenth of the visible proportion) in the pressed arrow's direction, then
     *  the action and a redisplay. A scroller of zero length steps by nothing. */
    void stepValue();
    bool isIncrementArrowPressed() const { return _incrementPressed; }
    bool isDecrementArrowPressed() const { return _decrementPressed; }

    void handleEvent(QFEvent* event) override;
    void drawRect(QFRect rect) override;
    /** "QFScrollerButtonPressedAction" steps; others go to the control. */
    void performAction(QFAction* action) override;

private:
    QFClipView* _clipView = nullptr;
    float _knobProportion = 0.33333f;
    bool _incrementPressed = false;
    bool _decrementPressed = false;
};
