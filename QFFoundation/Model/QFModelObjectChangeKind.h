#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFString;

/**
 * Names one kind of change of a model object ("titleChangeKind"), handed to the superobject, the
 * representations and the observers when the change happens. Each owner makes its kinds once,
 * with createWithName, and keeps them for the whole run; such unique kinds are recognised by
 * identity, so two made with the same name stay different. A kind made by the class factory
 * carries no unique flag and equals any kind of the same name.
 *
 * Ownership: retains its name. Thread: any, but a kind is shared state that is made once and
 * then only read. Raises nothing of its own.
 */
class QFModelObjectChangeKind : public QFObject {
public:
    /** Belongs to the caller (not autoreleased): kinds are kept for the run. */
    static QFModelObjectChangeKind* createWithName(QFString* name);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** "ChangeKind: <name>"; without a name the root's description. */
    QFString* getObjectDescription() override;
    /** The same kind; or two kinds not both unique whose names are equal. */
    bool isEqual(QFObject* other) override;
    /** By name, so kinds that isEqual matches hash alike; without a name by identity. */
    uintptr_t getHash() override;

    QFString* getName() { return _name; }
    void setName(QFString* name);
    bool isUnique() const { return _isUnique; }

private:
    QFString* _name = nullptr;
    bool _isUnique = false;
};
