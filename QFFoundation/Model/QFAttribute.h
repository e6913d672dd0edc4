#pragma once

#include "QFFoundation/Model/QFProperty.h"

class QFAttributeType;
class QFFormatter;
class QFStorage;

/**
 * A declared member that holds a plain value (number, flag, string, geometry value): its type
 * and the formatter that shows it by default.
 *
 * Ownership: retains its type and its formatter. Thread: as QFProperty.
 *
 *     QFAttribute* pitch = QFAttribute::createWithKeyAndType(QFSTR("pitch"),
 *                                                            QFAttributeType::getTypeForCTypeCharacter('i'));
 */
class QFAttribute : public QFProperty {
public:
    /** Autoreleased. */
    static QFAttribute* createWithKeyTypeAndFormatter(QFString* key, QFAttributeType* type, QFFormatter* formatter);
    static QFAttribute* createWithKeyAndType(QFString* key, QFAttributeType* type);
    /** A copy of the key, type, formatter and transient flag. */
    static QFAttribute* createWithAttribute(QFAttribute* attribute);
    /** As createWithKeyAndType, but the attribute belongs to the caller: for registrations,
     *  which may run where no autorelease pool is open. */
    static QFAttribute* newWithKeyAndType(QFString* key, QFAttributeType* type);

    QFClassDescription* getClassDescription() override;
    /** Methods callable by name; see the method table in the source. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    void releaseObjects() override;
    /** Positional coders: the property's part, the type, the default formatter and the
     *  transient flag. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    /** The key under the name an attribute editor shows. */
    QFString* getName();
    void setName(QFString* name);
    QFAttributeType* getType();
    void setType(QFAttributeType* type);
    QFFormatter* getDefaultFormatter();
    void setDefaultFormatter(QFFormatter* formatter);

    // Edits of a class model editor: each records its inverse with the old value (a list as a
    // copy), which the editing context holding the descriptor turns into an undo step, then
    // stores the new value.
    void _editName(QFString* name);
    void _editType(QFAttributeType* type);
    void _editDefaultFormatter(QFFormatter* formatter);

private:
    QFAttributeType* _type = nullptr;
    QFFormatter* _defaultFormatter = nullptr;
};
