/*
 * Implements an attribute descriptor as a QFProperty that holds a type and a default formatter.
 * Every create function goes through newWithKeyAndType, which answers an object the caller owns,
 * and the create variants autorelease that result. Each edit method registers its inverse with the
 * current value before calling the plain setter. The method table makes the accessors and edits
 * callable by selector name, and any selector not in it is passed on to QFProperty.
 */
#include "QFFoundation/Model/QFAttribute.h"

#include "QFFoundation/Formatters/QFFormatter.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

QFAttribute* QFAttribute::createWithKeyTypeAndFormatter(QFString* key, QFAttributeType* type, QFFormatter* formatter)
{
    // The owned result is autoreleased before the formatter is set, so a caller gets it the same
    // way as from createWithKeyAndType.
    QFAttribute* attribute = QFAutorelease(newWithKeyAndType(key, type));
    attribute->setDefaultFormatter(formatter);
    return attribute;
}

QFAttribute* QFAttribute::createWithKeyAndType(QFString* key, QFAttributeType* type)
{
    return QFAutorelease(newWithKeyAndType(key, type));
}

QFAttribute* QFAttribute::createWithAttribute(QFAttribute* attribute)
{
    // A null source raises through QFAssertOr and answers null instead of a copy.
    QFAssertOr(attribute, return nullptr);
    // The type and formatter pointers are handed on unchanged, so the copy refers to the same type
    // and formatter objects as the original. The transient flag is copied on the next line.
    QFAttribute* copy = createWithKeyTypeAndFormatter(attribute->getKey(), attribute->getType(), attribute->getDefaultFormatter());
    copy->setIsTransient(attribute->isTransient());
    return copy;
}

QFAttribute* QFAttribute::newWithKeyAndType(QFString* key, QFAttributeType* type)
{
    auto* attribute = QFNew<QFAttribute>();
    attribute->setKey(key);
    attribute->setType(type);
    return attribute;
}

QFClassDescription* QFAttribute::getClassDescription()
{
    // Only the type and the formatter are listed here as to-one references. The key and the
    // transient flag come from the QFProperty part of the description.
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFAttribute, _type, "QFAttributeType"),
        QF_TO_ONE(QFAttribute, _defaultFormatter, "QFFormatter"),
    };
    static constexpr QFClassRecord kRecord { "QFAttribute", "QFProperty", &QFMakeBare<QFAttribute>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFProperty>(kRecord, this);
}

void QFAttribute::releaseObjects()
{
    QFRelease(_type);
    QFRelease(_defaultFormatter);
    // The own references are dropped first, and then the superclass releases the key and the rest
    // of its part.
    QFProperty::releaseObjects();
}

QFString* QFAttribute::getName()
{
    return getKey();
}

void QFAttribute::setName(QFString* name)
{
    setKey(name);
}

QFAttributeType* QFAttribute::getType()
{
    return _type;
}

void QFAttribute::setType(QFAttributeType* type)
{
    QFAssign(_type, type);
}

QFFormatter* QFAttribute::getDefaultFormatter()
{
    return _defaultFormatter;
}

void QFAttribute::setDefaultFormatter(QFFormatter* formatter)
{
    QFAssign(_defaultFormatter, formatter);
}

void QFAttribute::_editName(QFString* name)
{
    // The undo step has to record the old key before setName runs; after it, getName would answer
    // the new one.
    registerUndoWithSelector("_editName", "v@", getName());
    setName(name);
}

void QFAttribute::_editType(QFAttributeType* type)
{
    registerUndoWithSelector("_editType", "v@", _type);
    setType(type);
}

void QFAttribute::_editDefaultFormatter(QFFormatter* formatter)
{
    registerUndoWithSelector("_editDefaultFormatter", "v@", _defaultFormatter);
    setDefaultFormatter(formatter);
}

// Methods callable by name

namespace {

// invokeSelectorWithArguments finds every row, but the three edit rows are unannounced, so
// respondsToSelector reports only the accessor rows.
constexpr QFMethodRow<QFAttribute> kMethods[] {
    QF_METHOD(QFAttribute, setName),
    QF_METHOD(QFAttribute, getName),
    QF_METHOD(QFAttribute, setType),
    QF_METHOD(QFAttribute, getType),
    QF_METHOD(QFAttribute, setDefaultFormatter),
    QF_METHOD(QFAttribute, getDefaultFormatter),
    QF_UNANNOUNCED_METHOD(QFAttribute, _editName),
    QF_UNANNOUNCED_METHOD(QFAttribute, _editType),
    QF_UNANNOUNCED_METHOD(QFAttribute, _editDefaultFormatter),
};

} // namespace

intptr_t QFAttribute::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // A null selector or null argument storage raises and answers 0 without dispatching.
    QFAssertOr(selector, return 0);
    QFAssertOr(arguments, return 0);
    if (const QFMethodRow<QFAttribute>* row = QFFindMethod<QFAttribute>(kMethods, selector))
        return row->invoke(this, arguments);
    // A selector not in the table goes to QFProperty, which handles the key and the transient
    // flag.
    return QFProperty::invokeSelectorWithArguments(selector, arguments);
}

bool QFAttribute::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFAttribute>(kMethods, selector) || QFProperty::respondsToSelector(selector);
}
