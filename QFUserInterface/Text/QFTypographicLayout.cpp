/*
 * Holds the string, the editable flag, the containers and the drawing context that a concrete
 * layout works on, and tracks validity through the length last laid out. Every invalidation sets
 * that length to -1; the ensure calls then lay out the whole text through layoutCharacterRange.
 * Formatting, replacement and geometry methods here only raise not-implemented, so an actual
 * layout comes from a subclass that overrides them.
 */
#include "QFUserInterface/Text/QFTypographicLayout.h"

#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFTypographicLayout::getClassDescription()
{
    // Exposes the string and the containers as relations, and the editable flag as an attribute.
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFTypographicLayout, _string, "QFString"),
        QF_ATTRIBUTE(QFTypographicLayout, _isEditable, 'b'),
        QF_TO_MANY(QFTypographicLayout, _containers, "QFLayoutContainer"),
    };
    static constexpr QFClassRecord kRecord { "QFTypographicLayout", "QFObject", &QFMakeBare<QFTypographicLayout>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFTypographicLayout::initObject()
{
    QFObject::initObject();
    _isEditable = true;
    _laidOutLength = -1;
    // The default container is made only when no list exists yet; it is unbounded both ways and
    // points back to this layout, and once the list holds it the local reference is released.
    if (!_containers) {
        _containers = QFNew<QFList>();
        QFLayoutContainer* container = QFNew<QFLayoutContainer>();
        container->setSize(kQFUnboundedLayoutWidth, kQFUnboundedLayoutWidth);
        container->setLayout(this);
        _containers->addObject(container);
        QFRelease(container);
    }
}

void QFTypographicLayout::releaseObjects()
{
    QFRelease(_string);
    QFRelease(_graphicsContext);
    QFRelease(_containers);
    QFObject::releaseObjects();
}

void QFTypographicLayout::setStringDirectly(QFString* string)
{
    // A null string is stored as the empty string.
    if (!string)
        string = QFString::createStaticWithConstCString("");
    // A layout that is not editable shares the caller's string; an editable one copies the
    // characters into a mutable string it owns.
    if (!_isEditable) {
        QFAssign(_string, string);
        return;
    }
    // The given string may be the layout's own immutable one, about to be replaced.
    QFString* source = QFRetain(string);
    // A missing or immutable string is first replaced by a new mutable one, so later edits never
    // touch a string held elsewhere.
    if (!_string || !_string->isMutable()) {
        QFRelease(_string);
        _string = QFNew<QFString>();
    }
    // Copying the owned string onto itself is skipped.
    if (_string != source)
        _string->setString(source);
    QFRelease(source);
}

void QFTypographicLayout::setString(QFString* string)
{
    setStringDirectly(string);
    invalidateCharacterRange(0, _string ? _string->getLength() : 0);
}

QFString* QFTypographicLayout::getString()
{
    return _string;
}

void QFTypographicLayout::replaceCharactersInRange(int32_t, int32_t, QFString*)
{
    QFNotImplemented();
}

QFRange QFTypographicLayout::getCharacterRange()
{
    return QFRange { 0, _string ? _string->getLength() : 0 };
}

void QFTypographicLayout::setCharacterFormatForRange(QFCharacterFormat*, int32_t, int32_t)
{
    QFNotImplemented();
}

QFCharacterFormat* QFTypographicLayout::getCharacterFormatAtIndex(int32_t, QFRange*)
{
    QFNotImplemented();
    return nullptr;
}

void QFTypographicLayout::layoutCharacterRange(int32_t, int32_t)
{
    QFNotImplemented();
}

void QFTypographicLayout::invalidateCharacterRange(int32_t, int32_t)
{
    // The range is ignored: -1 never equals a length, so isValid stays false until the next full
    // pass.
    _laidOutLength = -1;
}

bool QFTypographicLayout::isValid()
{
    // A null string counts as length 0.
    return _laidOutLength == (_string ? _string->getLength() : 0);
}

void QFTypographicLayout::ensureLayoutForCharacterRange(int32_t, int32_t)
{
    // The requested range is ignored: an invalid layout is laid out whole.
    if (isValid())
        return;
    const QFRange range = getCharacterRange();
    layoutCharacterRange(range.location, range.length);
}

void QFTypographicLayout::ensureLayoutForRect(float, float, float, float)
{
    // The rectangle does not narrow the work either.
    const QFRange range = getCharacterRange();
    ensureLayoutForCharacterRange(range.location, range.length);
}

void QFTypographicLayout::ensureLayout()
{
    const QFRange range = getCharacterRange();
    ensureLayoutForCharacterRange(range.location, range.length);
}

QFRect QFTypographicLayout::getBoundingRect()
{
    QFNotImplemented();
    return QFRect {};
}

QFStorage* QFTypographicLayout::getLineRects(QFStorage*)
{
    QFNotImplemented();
    return nullptr;
}

int32_t QFTypographicLayout::getLineCount()
{
    QFNotImplemented();
    return 0;
}

int32_t QFTypographicLayout::getLineIndexForCharacter(int32_t)
{
    QFNotImplemented();
    return -1;
}

QFRect QFTypographicLayout::getCharacterRect(int32_t)
{
    QFNotImplemented();
    return QFRect {};
}

void QFTypographicLayout::setGraphicsContext(QFGraphicsContext* context)
{
    QFAssign(_graphicsContext, context);
}

QFGraphicsContext* QFTypographicLayout::getGraphicsContext()
{
    return _graphicsContext ? _graphicsContext : QFGraphicsContext::getCurrentContext();
}

QFLayoutContainer* QFTypographicLayout::getContainer()
{
    QFAssertOr(_containers, return nullptr);
    // With several containers there is no single answer, so the result is null.
    if (_containers->getCount() != 1)
        return nullptr;
    return static_cast<QFLayoutContainer*>(_containers->getObjectAtIndex(0));
}
