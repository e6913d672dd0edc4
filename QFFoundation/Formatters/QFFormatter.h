#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFDictionary;
class QFString;

/**
 * Converts between values and the texts that controls show and the user types, and steps a
 * shown value when the user drags over it. The base answers neutral values: no text for a
 * value, 0 for a text, every text valid; stepping gives the text back unchanged, so a
 * formatter without stepping of its own leaves a dragged value as it is.
 *
 * Ownership: texts and objects answered are autoreleased. Thread: formatters are shared by the
 * controls of the user-interface thread; their conversions change nothing.
 */
class QFFormatter : public QFObject {
public:
    QFClassDescription* getClassDescription() override;

    virtual QFString* getStringForInt(int32_t value);
    virtual int32_t getIntForString(QFString* string);
    virtual QFString* getStringForFloat(float value);
    virtual float getFloatForString(QFString* string);
    /** The text as the formatter would show what it means: here the text itself. */
    virtual QFString* getNormalizedString(QFString* string);
    virtual QFString* getStringForObject(QFObject* object);
    virtual QFObject* getObjectForString(QFString* string);
    /** The text after `steps` steps (the pixels a drag moved); here the text itself. */
    virtual QFString* getStringByStepping(QFString* string, int32_t steps);
    /** How many steps one pixel of a drag is meant to be: 0.333. */
    virtual double getStepScale();
    virtual bool isValidString(QFString* string);
    virtual bool isAcceptableString(QFString* string);
    /** Whether a text being typed may become valid; `errorInfo` is not filled. */
    virtual bool isValidPartialString(QFString* string, QFDictionary** errorInfo);
};
