#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFClassDescription;
class QFList;
class QFStorage;
class QFString;

/**
 * What every declared member of a class has: its key (the instance-variable name without the
 * leading underscore), whether it is archived, the class description it was added to, and an
 * optional list of potential values. QFAttribute and QFRelationship build on it.
 *
 * Ownership: retains the key and the potential values; the owner description is not retained
 * (the description retains its properties and clears their owner when it lets them go).
 * Thread: made while a class registers, read from any thread afterwards.
 * Raises "QFAssertionException" for a null selector or argument storage given to
 * invokeSelectorWithArguments, here and in the subclasses.
 */
class QFProperty : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    /** Methods callable by name; see the method table in the source. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    void releaseObjects() override;
    /** Positional coders: the key. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    QFString* getKey();
    /** Retained; empties the owner description's relationship cache. */
    void setKey(QFString* key);
    bool isTransient();
    void setIsTransient(bool isTransient);
    QFClassDescription* getOwnerClassDescription();
    /** Set by QFClassDescription::addAttribute and addRelationship; not retained. */
    void setOwnerClassDescription(QFClassDescription* owner);
    QFList* getPotentialValues();
    void setPotentialValues(QFList* potentialValues);

    // Edits of a class model editor: each records its inverse with the old value (a list as a
    // copy), which the editing context holding the descriptor turns into an undo step, then
    // stores the new value.
    void _editKey(QFString* key);
    void _editIsTransient(bool isTransient);

private:
    QFString* _key = nullptr;
    bool _isTransient = false;
    QFClassDescription* _ownerClassDescription = nullptr;
    QFList* _potentialValues = nullptr;
};
