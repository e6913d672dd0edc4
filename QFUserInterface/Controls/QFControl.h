#pragma once

#include "QFUserInterface/Views/QFView.h"

#include <cstdint>

class QFResponder;
class QFString;

/**
 * The base of the controls: a view with a value, a control type the appearance draws it by, an
 * action name and the responder that receives the action. A click (performClick) sends the
 * action to the effective responder: the one set, else the control itself.
 *
 * Ownership: retains its action name and its responder. User-interface thread only.
 *
 *     control->setActionName(QFSTR("QFZoomIn"));
 *     control->setResponder(clipView);
 *     control->performClick(); // clipView->performAction("QFZoomIn")
 */
class QFControl : public QFView {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    int32_t getControlType() const { return _controlType; }
    void setControlType(int32_t type) { _controlType = type; }
    /** Sets the value and redisplays. */
    virtual void setFloatValue(float value);
    virtual float getFloatValue() { return _floatValue; }
    void setIntValue(int32_t value) { setFloatValue(float(value)); }
    int32_t getIntValue() { return int32_t(getFloatValue()); }
    virtual bool isEnabled() { return _enabled; }
    void setEnabled(bool flag);
    /** The pressed state. */
    virtual bool isHighlighted() { return _highlighted; }
    void setHighlighted(bool flag);
    bool isContinuous() const { return _continuous; }
    void setContinuous(bool flag) { _continuous = flag; }
    /** Retained. */
    void setActionName(QFString* name);
    QFString* getActionName() { return _actionName; }
    /** The receiver of the action, retained; null for none. */
    void setResponder(QFResponder* responder);
    virtual QFResponder* getResponder() { return _responder; }
    /** Sends the action, carrying this control, to the responder, else to the control itself.
     *  Nothing without an action name. */
    virtual void performClick();
    /** The flag as it is changes nothing; otherwise the flag is stored and the error kept
     *  (retained) while invalid, dropped while valid. No redisplay. */
    void setValidationError(bool invalid, QFObject* error);
    bool hasValidationError() const { return _invalid; }
    QFObject* getValidationError() { return _validationError; }

protected:
    int32_t _controlType = 0;
    float _floatValue = 0.0f;
    bool _enabled = true;
    bool _highlighted = false;
    bool _continuous = false;
    QFString* _actionName = nullptr;
    QFResponder* _responder = nullptr;
    bool _invalid = false;
    QFObject* _validationError = nullptr;
};
