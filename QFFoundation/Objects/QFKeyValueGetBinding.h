#pragma once

#include "QFFoundation/Model/QFInstanceVariable.h"
#include "QFFoundation/Objects/QFObject.h"

class QFAttribute;
class QFMethodInvocation;
class QFRelationship;

/**
 * The way a key was last read successfully in a class, kept by the class description so that
 * later reads of the key skip the search for an accessor. Subclasses read through a getter or
 * straight from the instance variable.
 *
 * Ownership: made by key-value coding on a key's first successful read and kept by the class
 * description for the process. Thread: a binding serves one read at a time.
 * Raises "QFNotImplementedException" from the base's getValueOfObject.
 */
class QFKeyValueGetBinding : public QFObject {
public:
    QFClassDescription* getClassDescription() override;

    /** The key's value in the object, an object of the binding's class. Not retained. */
    virtual QFObject* getValueOfObject(QFObject* object);
};

/** Reads through a getter: the getter's invocation, kept without target between reads. */
class QFMethodInvocationKeyValueGetBinding : public QFKeyValueGetBinding {
public:
    /** Autoreleased; the selector text is copied. */
    static QFMethodInvocationKeyValueGetBinding* createWithGetterName(const char* selector);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** Keeps neither the object nor the value once the read is done. */
    QFObject* getValueOfObject(QFObject* object) override;

private:
    QFMethodInvocation* _invocation = nullptr;
};

/** Reads straight from the instance variable the class description declares for the key. */
class QFDirectAccessKeyValueGetBinding : public QFKeyValueGetBinding {
public:
    /** Autoreleased; copies the entry, retains the attribute and the relationship (either may be null). */
    static QFDirectAccessKeyValueGetBinding* createWithInstanceVariable(const QFInstanceVariable& entry, QFAttribute* attribute,
                                                                       QFRelationship* relationship);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    QFObject* getValueOfObject(QFObject* object) override;

private:
    QFInstanceVariable _entry {};
    QFAttribute* _attribute = nullptr;
    QFRelationship* _relationship = nullptr;
};
