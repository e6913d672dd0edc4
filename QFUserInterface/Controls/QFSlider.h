#pragma once

#include "QFUserInterface/Controls/QFControl.h"

/**
 * A control whose value runs over a float range (0..1 by default) along a track with a knob. A
 * press on the knob drags it; a press in the track beside it moves the proportional value by
 * getKnobProportion towards the press. Every change sends the action. A slider is horizontal when
 * wider than high; a vertical one has its minimum at the bottom unless isValueInverted says no.
 *
 * User-interface thread only.
 */
class QFSlider : public QFControl {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;

    float getMinFloatValue() const { return _minFloatValue; }
    float getMaxFloatValue() const { return _maxFloatValue; }
    void setMinFloatValue(float value) { _minFloatValue = value; }
    void setMaxFloatValue(float value) { _maxFloatValue = value; }
    /** The value as a fraction of the range, 0 for an empty range. */
    float getProportionalValue();
    /** Clamps to 0..1 and sets the value it stands for. */
    void setProportionalValue(float proportion);

    /** What a press in the track beside the knob adds to the proportional value; 0.1 here. */
    virtual float getKnobProportion();
    virtual QFRect getKnobRect();
    virtual QFRect getTrackRect();
    /** True here: a vertical slider's minimum lies at the bottom. */
    virtual bool isValueInverted();
    bool isHorizontal() { return _frame.width > _frame.height; }

    void handleEvent(QFEvent* event) override;

private:
    void _dragKnob(QFPoint start);

    float _minFloatValue = 0.0f;
    float _maxFloatValue = 1.0f;
};
