#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFAction;
class QFDraggingInfo;
class QFEvent;
class QFList;
class QFString;

/**
 * The base of everything that takes part in event and command handling (views, root views,
 * windows, view controllers, display groups, documents, the application). Events, named actions,
 * drag-and-drop requests and selection queries travel along a chain in which each responder
 * names its next one; by default every operation hands the request on. The base keeps no link
 * to a next responder: each subclass decides where its chain goes on.
 *
 * performAction calls the receiver's method of the action's name (signature "v@", the action as
 * its argument) through the class's method table; when that raises (no such method, or the
 * method failed) the name joins the class's set of unhandled actions for the rest of the process,
 * so later actions of that name pass straight on for every instance of the class. An action no
 * responder of the chain handles is logged: "Action %s not handled".
 *
 * Ownership: nothing is retained by the base. Before a tree of responders goes, its owner calls
 * breakConnections on the top one, which walks down through getPreviousResponders so that every
 * responder drops its links first. Thread: the user-interface thread.
 *
 *     QFResponder* responder = window->getFirstResponder();
 *     if (responder->respondsToAction(QFSTR("QFZoomIn")))
 *         responder->performAction(QFAction::createWithName(QFSTR("QFZoomIn")));
 */
class QFResponder : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    /** Positional coders: the root's part, then resignsFirstResponderASAP as one boolean. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** The application's design mode decides (never on in this system); false without one. */
    bool registersUndo() override;

    /** The responders whose next responder is this one; null in the base. */
    virtual QFList* getPreviousResponders();
    virtual QFResponder* getNextResponder();
    /** Breaks the connections of every previous responder, last first; subclasses drop their
     *  own links first, then call the base. */
    virtual void breakConnections();
    virtual void performAction(QFAction* action);
    /** Whether the chain from the next responder on takes the action; the base never claims
     *  one itself, and never asks a next responder that is no live object. */
    virtual bool respondsToAction(QFString* actionName);
    virtual void handleEvent(QFEvent* event);
    /** True consumes the event before normal dispatch. */
    virtual bool interceptEvent(QFEvent* event);
    virtual bool keyDown(QFString* characters, int32_t modifierFlags);

    // Dragging: the next responder's answers, else none (0 or false).
    virtual int32_t draggingEntered(QFDraggingInfo* info);
    virtual int32_t draggingUpdated(QFDraggingInfo* info);
    virtual void draggingExited(QFDraggingInfo* info);
    virtual bool prepareForDragOperation(QFDraggingInfo* info);
    virtual bool performDragOperation(QFDraggingInfo* info);
    virtual void concludeDragOperation(QFDraggingInfo* info);
    virtual bool wantsPeriodicDraggingUpdates();

    // First responder.
    virtual void becomeFirstResponder();
    /** False refuses to give up first-responder status. */
    virtual bool resignFirstResponder();
    virtual void setResignsFirstResponderASAP(bool flag);
    virtual bool resignsFirstResponderASAP();
    /** Text fields answer true: their window then gives the focus to its default first responder. */
    virtual bool resignsFirstResponderWhenWindowResignsKey();
    /** True while uncommitted edits are pending. */
    virtual bool isEditing();
    /** Commits pending edits; true on success. */
    virtual bool commitEditing();

    // Selection. The two defaults are written in terms of each other; a subclass overrides one.
    /** The one object of getSelectedObjects; otherwise the next responder's answer. */
    virtual QFObject* getSelectedObject();
    /** A new autoreleased list of getSelectedObject's object; otherwise the next responder's answer. */
    virtual QFList* getSelectedObjects();
    virtual void selectionDidChange();

protected:
    bool _resignsFirstResponderASAP = false;

private:
    bool _isInSelectionQuery = false; // while the default selection queries call each other
};
