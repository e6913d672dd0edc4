/*
 * Keeps short cuts as two parallel lists, a key-down event and an action name at the same index,
 * and matches incoming key events by rebuilding each one as a key down before comparing.
 * handleEventWithTarget is the entry point: an unmatched event falls through to handleEvent, and a
 * matched one clears the application's key-event flag and is performed as a named action if the
 * target responds to it. The process-wide default handler is a retained global.
 */
#include "QFUserInterface/Services/QFShortCutHandler.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFAction.h"

namespace {

// Retained through QFAssign in setDefaultHandler; null until one is set.
QFShortCutHandler* gDefaultHandler = nullptr;

bool isShortCutType(int32_t type)
{
    // Key repeats and key ups can match as well, because getActionNameForEvent rewrites each of
    // them as a key down before comparing.
    return type == QFKeyDownEvent || type == QFKeyRepeatEvent || type == QFKeyUpEvent;
}

} // namespace

QFShortCutHandler* QFShortCutHandler::getDefaultHandler()
{
    return gDefaultHandler;
}

void QFShortCutHandler::setDefaultHandler(QFShortCutHandler* handler)
{
    QFAssign(gDefaultHandler, handler);
}

QFClassDescription* QFShortCutHandler::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFShortCutHandler", "QFResponder", &QFMakeBare<QFShortCutHandler> };
    static QFClassSlot slot;
    return slot.describe<QFResponder>(kRecord, this);
}

void QFShortCutHandler::initObject()
{
    QFResponder::initObject();
    _keyEvents = QFNew<QFList>();
    _actionNames = QFNew<QFList>();
}

void QFShortCutHandler::releaseObjects()
{
    QFRelease(_keyEvents);
    QFRelease(_actionNames);
    QFResponder::releaseObjects();
}

void QFShortCutHandler::addShortCut(QFString* keyDescription, QFString* actionName)
{
    int32_t flags = 0;
    char16_t title = 0;
    // A null action name, or a description the parser rejects, adds nothing to either list, so
    // both lists keep the same length.
    if (!actionName || !QFEvent::parseKeyDescription(keyDescription, &flags, &title)) {
        QFLog("QFShortCutHandler: no short cut for '%s'", keyDescription ? keyDescription->getCString() : "");
        return;
    }
    // Both lists grow together, so index i of the event list belongs to index i of the name list.
    _keyEvents->addObject(QFEvent::createKeyEvent(QFKeyDownEvent, nullptr, flags, title));
    _actionNames->addObject(actionName);
}

void QFShortCutHandler::removeAllShortCuts()
{
    _keyEvents->removeAllObjects();
    _actionNames->removeAllObjects();
}

QFString* QFShortCutHandler::getActionNameForEvent(QFEvent* event)
{
    if (!event || !isShortCutType(event->getType()))
        return nullptr;
    // Key events compare as key downs; the right button's bit is no key.
    QFEvent* pressed = QFEvent::createKeyEvent(QFKeyDownEvent, event->getKeySequence(), event->getKeyFlags() & ~QFRightMouseButtonMask,
        event->getKeyTitleCharacter());
    // A linear search in insertion order: if two short cuts have equal key events, the one added
    // first wins.
    for (int32_t i = 0; i < _keyEvents->getCount(); i++) {
        if (_keyEvents->getObjectAtIndex(i)->isEqual(pressed))
            return static_cast<QFString*>(_actionNames->getObjectAtIndex(i));
    }
    return nullptr;
}

void QFShortCutHandler::handleEventWithTarget(QFEvent* event, QFResponder* target)
{
    QFString* actionName = getActionNameForEvent(event);
    if (!actionName) {
        handleEvent(event);
        return;
    }
    // The flag is cleared for every matched event, whether or not the target then takes the
    // action.
    if (QFApplication* application = QFApplication::getApplication())
        application->setKeyEventReachedApplication(false);
    // A matched event whose target does not respond is dropped here and is not passed on to
    // handleEvent.
    if (!target || !target->respondsToAction(actionName))
        return;
    QFAction* action = QFAction::createWithName(actionName);
    // Key repeats carry no user information; a key down gets keyPressed true and a key up gets
    // false.
    if (event->getType() != QFKeyRepeatEvent)
        action->setUserInfo(QFDictionary::createWithObjectsAndKeys(QFNumber::createWithBool(event->getType() == QFKeyDownEvent), QFSTR("keyPressed")));
    target->performAction(action);
}
