#pragma once

#include "QFUserInterface/Responders/QFResponder.h"

class QFEvent;
class QFList;
class QFString;

/**
 * The process's table of short cuts: key descriptions ("Command-S") with the action each one
 * sends. The application hands key events to the default handler first: a key down, key repeat
 * or key up that matches a short cut clears the application's key-event-reached flag and goes as
 * the action to the target when the target takes it (a key down with "keyPressed" true in the
 * action's user information, a key up with false); every other event goes to the handler's own
 * handleEvent.
 *
 * Ownership: the default handler is retained until replaced. Thread: the user-interface thread.
 *
 *     QFShortCutHandler* shortCuts = QFAutorelease(QFNew<QFShortCutHandler>());
 *     shortCuts->addShortCut(QFSTR("Command-Shift-F10"), QFSTR("TRToggleMetronome"));
 *     QFShortCutHandler::setDefaultHandler(shortCuts);
 */
class QFShortCutHandler : public QFResponder {
public:
    /** Null until one is set. */
    static QFShortCutHandler* getDefaultHandler();
    static void setDefaultHandler(QFShortCutHandler* handler);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** A description that names no key is logged and left out. */
    void addShortCut(QFString* keyDescription, QFString* actionName);
    void removeAllShortCuts();
    /** The action of the short cut the key event matches; null for none and for other events. */
    QFString* getActionNameForEvent(QFEvent* event);
    void handleEventWithTarget(QFEvent* event, QFResponder* target);

private:
    QFList* _keyEvents = nullptr;  // the short cuts' key-down events
    QFList* _actionNames = nullptr; // parallel to them
};
