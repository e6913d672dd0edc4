#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFStorage;
class QFString;

/**
 * The type of an attribute: a name, the type letters of the value ("i", "f", "@", ...), for
 * object values the class name, an enumeration name and a maximum length (-1: no limit).
 * Types are shared: one per type text and one per class name, kept for the run.
 *
 * Ownership: retains its four strings. Shared types are never released; `create...` answers
 * autoreleased types of one's own.
 * Thread: the shared caches fill under the class registry's lock, so any thread may ask.
 * Raises "QFAssertionException" for a missing type text or class name, and for a null selector
 * or argument storage given to invokeSelectorWithArguments.
 *
 *     QFAttributeType* integer = QFAttributeType::getTypeForCTypeCharacter('i'); // shared
 */
class QFAttributeType : public QFObject {
public:
    /** A type with the name and type text. */
    static QFAttributeType* createWithNameAndCType(QFString* name, QFString* cType);
    /** An object type: the name, the shared type text "@" and the class name. */
    static QFAttributeType* createWithNameAndClassname(QFString* name, QFString* classname);
    /** The shared type of a type text; the first request makes one whose name is the text. */
    static QFAttributeType* getTypeForCType(QFString* cType);
    static QFAttributeType* getTypeForCTypeCharacter(char letter);
    /** The shared object type of a class, named after the class. */
    static QFAttributeType* getTypeForClassname(QFString* classname);

    QFClassDescription* getClassDescription() override;
    /** Methods callable by name; see the method table in the source. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    void releaseObjects() override;
    /** Positional coders (class version 2): name, type text, class name, maximum length and
     *  enumeration name. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    QFString* getName();
    void setName(QFString* name);
    QFString* getCType();
    void setCType(QFString* cType);
    QFString* getClassname();
    void setClassname(QFString* classname);
    QFString* getEnumName();
    void setEnumName(QFString* enumName);
    int32_t getMaxLength();
    void setMaxLength(int32_t maxLength);

    // Edits of a class model editor: each records its inverse with the old value (a list as a
    // copy), which the editing context holding the descriptor turns into an undo step, then
    // stores the new value.
    void _editName(QFString* name);
    void _editCType(QFString* cType);
    void _editClassname(QFString* classname);
    void _editEnumName(QFString* enumName);

private:
    QFString* _name = nullptr;
    QFString* _cType = nullptr;
    QFString* _classname = nullptr;
    QFString* _enumName = nullptr;
    int32_t _maxLength = -1;
};
