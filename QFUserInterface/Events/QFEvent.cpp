/*
 * Builds, compares and archives input events. Static makers fill a fresh autoreleased event's
 * fields for mouse, wheel, key and flags-changed input, and a file-level pointer holds the event
 * being dispatched, retained through setCurrentEvent. isEqual matches only key-down events:
 * special keys by flags alone, otherwise by flags and then by key sequence or by a case-folded
 * title character. Positional archives carry the type, and only key-down events also carry flags,
 * sequence and title character.
 */
#include "QFUserInterface/Events/QFEvent.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

namespace {

// Archives below version 1 end after the key sequence, so their key events decode with title
// character 0.
constexpr int32_t kClassVersion = 1;

QFEvent* gCurrentEvent = nullptr;

// Upper case of a title character as the keys are labelled: ASCII and Latin-1 letters.
char16_t upperCased(char16_t unit)
{
    // Letters a to z and Latin-1 à to þ move down by 0x20 (0x61 'a' becomes 0x41 'A'); 0xF7, the
    // division sign, is no letter and stays.
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7))
        return static_cast<char16_t>(unit - 0x20);
    // ÿ has its upper case outside Latin-1, at U+0178.
    if (unit == 0xFF)
        return 0x178;
    return unit;
}

} // namespace

QFEvent* QFEvent::createMouseEvent(int32_t type, float x, float y, int32_t clickCount, int32_t button, int32_t keyFlags)
{
    QFEvent* event = QFAutorelease(QFNew<QFEvent>());
    event->_type = type;
    event->_mouseLocation = { x, y };
    event->_clickCount = clickCount;
    event->_mouseButton = button;
    event->_keyFlags = keyFlags;
    return event;
}

QFEvent* QFEvent::createScrollWheelEvent(float x, float y, int32_t delta, int32_t axis, int32_t keyFlags)
{
    QFEvent* event = QFAutorelease(QFNew<QFEvent>());
    event->_type = QFScrollWheelEvent;
    event->_mouseLocation = { x, y };
    event->_mouseWheelDelta = delta;
    event->_mouseWheelAxis = axis;
    event->_keyFlags = keyFlags;
    return event;
}

QFEvent* QFEvent::createKeyEvent(int32_t type, QFString* keySequence, int32_t keyFlags, char16_t titleCharacter)
{
    QFEvent* event = QFAutorelease(QFNew<QFEvent>());
    event->_type = type;
    event->_keySequence = QFRetain(keySequence);
    event->_keyFlags = keyFlags;
    event->_keyTitleCharacter = titleCharacter;
    return event;
}

QFEvent* QFEvent::createFlagsChangedEvent(int32_t keyFlags)
{
    QFEvent* event = QFAutorelease(QFNew<QFEvent>());
    event->_type = QFFlagsChangedEvent;
    event->_keyFlags = keyFlags;
    event->_mouseLocation = QFEventLoopGetLastMouseLocation();
    return event;
}

QFEvent* QFEvent::getPeriodicEvent()
{
    // Built once by the static initializer and never autoreleased, so the same event is answered
    // for the life of the process.
    static QFEvent* const periodic = [] {
        QFEvent* event = QFNew<QFEvent>();
        event->_type = QFPeriodicEvent;
        return event;
    }();
    return periodic;
}

QFEvent* QFEvent::createKeyEventWithKeyDescription(QFString* description)
{
    int32_t flags = 0;
    char16_t title = 0;
    // The parse result is ignored; a text that is no key gives a key-down event with flags and
    // title 0.
    parseKeyDescription(description, &flags, &title);
    return createKeyEvent(QFKeyDownEvent, nullptr, flags, title);
}

QFEvent* QFEvent::getCurrentEvent()
{
    return gCurrentEvent;
}

void QFEvent::setCurrentEvent(QFEvent* event)
{
    QFAssign(gCurrentEvent, event);
}

int32_t QFEvent::getCurrentEventType()
{
    return gCurrentEvent ? gCurrentEvent->_type : 0;
}

QFClassDescription* QFEvent::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFEvent, _type, 'i'),
        QF_ATTRIBUTE(QFEvent, _keyFlags, 'i'),
        QF_OBJECT_ATTRIBUTE(QFEvent, _keySequence, "QFString"),
        QF_ATTRIBUTE(QFEvent, _mouseWheelAxis, 'i'),
        // A point: the declared type must be as wide as the two floats it stores.
        QF_ATTRIBUTE(QFEvent, _mouseLocation, 'P'),
        QF_ATTRIBUTE(QFEvent, _mouseWheelDelta, 'i'),
        QF_ATTRIBUTE(QFEvent, _mouseButton, 'i'),
        QF_ATTRIBUTE(QFEvent, _clickCount, 'i'),
        QF_ATTRIBUTE(QFEvent, _keyTitleCharacter, 's'),
    };
    static constexpr QFClassRecord kRecord { "QFEvent", "QFObject", &QFMakeBare<QFEvent>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFEvent::releaseObjects()
{
    QFRelease(_keySequence);
    QFObject::releaseObjects();
}

bool QFEvent::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    auto* event = dynamic_cast<QFEvent*>(other);
    // Only key-down events go further, so two identical mouse events are unequal unless they are
    // the same object.
    if (!event || !isMemberOfClassOfObject(event) || _type != QFKeyDownEvent || event->_type != QFKeyDownEvent)
        return false;
    // Special-key events compare flags only: Left arrow with Shift is 0x104 on both sides, and the
    // two are equal whatever their sequence or title.
    if (_keyFlags & kQFSpecialKeyMask)
        return _keyFlags == event->_keyFlags;
    if (_keyFlags != event->_keyFlags)
        return false;
    // The sequence decides only when this event's sequence is not empty; "s" against "s" is equal.
    if (_keySequence && event->_keySequence && _keySequence->getLength() > 0)
        return _keySequence->isEqual(event->_keySequence);
    // A title 'a' against 'A' is equal because both upper-case to 'A'.
    if (_keyTitleCharacter && event->_keyTitleCharacter)
        return _keyTitleCharacter == event->_keyTitleCharacter || upperCased(_keyTitleCharacter) == upperCased(event->_keyTitleCharacter);
    // Otherwise the two are equal only when neither carries a sequence or title; title 'S' against
    // none is unequal.
    return !_keySequence && !event->_keySequence && !_keyTitleCharacter && !event->_keyTitleCharacter;
}

QFString* QFEvent::getObjectDescription()
{
    return QFString::createWithFormat("%@ eventType:%d clickCount:%d", QFObject::getObjectDescription(), _type, _clickCount);
}

void QFEvent::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("QFEvent"), kClassVersion);
    coder->encodeInt(_type);
    // Non-key-down events archive only their type, and initWithCoder stops at the same point.
    if (_type != QFKeyDownEvent)
        return;
    coder->encodeInt(_keyFlags);
    coder->encodeObject(_keySequence);
    coder->encodeInt(_keyTitleCharacter);
}

void QFEvent::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("QFEvent"));
    _type = coder->decodeInt();
    if (_type != QFKeyDownEvent)
        return;
    _keyFlags = coder->decodeInt();
    // The sequence is decoded as a QFString.
    QFAssign(_keySequence, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    if (version < 1)
        return;
    const int32_t title = coder->decodeInt();
    // A title character is one UTF-16 unit.
    if (title < 0 || title > 0xFFFF) {
        coder->recordFailure("A key event's title character %d is no UTF-16 unit.", title);
        return;
    }
    _keyTitleCharacter = static_cast<char16_t>(title);
}
