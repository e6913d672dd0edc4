/*
 * Implements the cached ways of reading a key. The base class raises a not-implemented exception.
 * One subclass calls a stored getter invocation whose signature "@" has only an object result. The
 * other reads the declared instance variable through the object's own stored-value accessor. Both
 * creators answer autoreleased bindings that own their invocation, or their entry name, attribute
 * and relationship, until releaseObjects. The getter binding sets its invocation's target for one
 * read only.
 */
#include "QFFoundation/Objects/QFKeyValueGetBinding.h"

#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFKeyValueGetBinding::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFKeyValueGetBinding", "QFObject", &QFMakeBare<QFKeyValueGetBinding> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFObject* QFKeyValueGetBinding::getValueOfObject(QFObject*)
{
    // Reached only where a subclass keeps the base method; when no handler frame catches, the
    // raise returns and the read answers null.
    QFNotImplemented();
    return nullptr;
}

// Reading through a getter

QFMethodInvocationKeyValueGetBinding* QFMethodInvocationKeyValueGetBinding::createWithGetterName(const char* selector)
{
    // A null selector fails the assertion; when no handler frame catches, the method answers null
    // instead of a binding.
    QFAssertOr(selector, return nullptr);
    auto* binding = QFNew<QFMethodInvocationKeyValueGetBinding>();
    binding->autorelease();
    binding->_invocation = QFNew<QFMethodInvocation>();
    binding->_invocation->setSelector(selector);
    // Signature "@" builds just the result entry, so the getter takes no arguments and invoke
    // answers the object it returned.
    binding->_invocation->setMethodSignature("@");
    return binding;
}

QFClassDescription* QFMethodInvocationKeyValueGetBinding::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMethodInvocationKeyValueGetBinding", "QFKeyValueGetBinding",
                                             &QFMakeBare<QFMethodInvocationKeyValueGetBinding> };
    static QFClassSlot slot;
    return slot.describe<QFKeyValueGetBinding>(kRecord, this);
}

void QFMethodInvocationKeyValueGetBinding::releaseObjects()
{
    QFRelease(_invocation);
    QFKeyValueGetBinding::releaseObjects();
}

QFObject* QFMethodInvocationKeyValueGetBinding::getValueOfObject(QFObject* object)
{
    if (!object || !_invocation)
        return nullptr;
    QFObject* value = nullptr;
    // The binding outlives every read, so it lets go of target and value even when the getter raises.
    struct Reset {
        QFMethodInvocation* invocation;
        ~Reset()
        {
            // Index -1 is the result entry; writing null into it releases the object the getter
            // returned, so the binding keeps no reference to the value.
            invocation->setArgumentAtIndex(nullptr, -1);
            invocation->setTarget(nullptr);
        }
    } reset { _invocation };
    // setTarget retains the object for the call only; Reset drops it again as this frame ends,
    // also when invoke raises.
    _invocation->setTarget(object);
    // For a '@' result, invoke answers the stored object as an integer, so the cast turns it back
    // into the pointer.
    value = reinterpret_cast<QFObject*>(_invocation->invoke());
    return value;
}

// Reading straight from the instance variable

QFDirectAccessKeyValueGetBinding* QFDirectAccessKeyValueGetBinding::createWithInstanceVariable(const QFInstanceVariable& entry,
                                                                                               QFAttribute* attribute,
                                                                                               QFRelationship* relationship)
{
    auto* binding = QFNew<QFDirectAccessKeyValueGetBinding>();
    binding->autorelease();
    binding->_entry = entry;
    // The struct copy carries the caller's name pointer, so the binding takes its own reference,
    // which releaseObjects gives back.
    QFRetain(binding->_entry.name);
    QFAssign(binding->_attribute, attribute);
    QFAssign(binding->_relationship, relationship);
    return binding;
}

QFClassDescription* QFDirectAccessKeyValueGetBinding::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFDirectAccessKeyValueGetBinding", "QFKeyValueGetBinding",
                                             &QFMakeBare<QFDirectAccessKeyValueGetBinding> };
    static QFClassSlot slot;
    return slot.describe<QFKeyValueGetBinding>(kRecord, this);
}

void QFDirectAccessKeyValueGetBinding::releaseObjects()
{
    QFRelease(_entry.name);
    QFRelease(_attribute);
    QFRelease(_relationship);
    QFKeyValueGetBinding::releaseObjects();
}

QFObject* QFDirectAccessKeyValueGetBinding::getValueOfObject(QFObject* object)
{
    if (!object)
        return nullptr;
    // The object converts its own stored value, guided by the cached entry, attribute and
    // relationship; a null object has already answered null.
    return object->_getStoredValueAsObject(&_entry, _attribute, _relationship);
}
