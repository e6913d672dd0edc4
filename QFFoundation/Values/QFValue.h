#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"
#include "QFFoundation/Values/QFRange.h"

#include <cstdint>
#include <cstring>

/** The bytes a value of the type letter takes: 0 for none and 'v'; 1 for 'b' and 'c'; 2 for 's';
 *  4 for 'f' and 'i'; 8 for 'C', 'P', 'S' and 'd'; 16 for 'R'; pointer-sized for '*', '@' and '^'.
 *  Any other letter (the 64-bit 'l' included) raises "QFNotImplementedException" and answers 0. */
int32_t QFGetTypeSize(char type);
/** The same for a type given as a one-character string; any other string raises
 *  "QFNotImplementedException" and answers 0. */
int32_t QFGetTypeSizeOfString(QFString* type);

/**
 * One small plain value boxed as an object, so that it can live in lists and dictionaries:
 * a point 'P', a size 'S', a rectangle 'R', a range 'C' or a character 'c', tagged with the
 * type letter that method signatures use. QFNumber derives from it for booleans and numbers.
 *
 * A value is set once, when it is made, and does not change afterwards, so property lists and
 * dictionaries share values freely across threads.
 *
 * Text forms: "1,2" for a range, "1.000000,2.000000" for a point or size, four such numbers for
 * a rectangle, the character itself for a character; the typed text puts "(QFRange)", "(QFPoint)",
 * "(QFSize)", "(QFRect)" or "(QFChar)" in front, so that a size and a point read back apart.
 * Numbers in text are read and written the same whatever locale the host process set.
 *
 * Raises "QFInvalidTypeException" from a typed getter of another type, and
 * "QFInvalidArgumentException" for text that cannot become a value.
 *
 *     QFValue* v = QFValue::createWithTypedString(QFSTR("(QFPoint)1,2")); // autoreleased
 *     QFPoint p = v->getPointValue();
 */
class QFValue : public QFObject {
public:
    static QFValue* createWithPoint(float x, float y);
    static QFValue* createWithSize(float width, float height);
    static QFValue* createWithRect(float x, float y, float width, float height);
    static QFValue* createWithRange(int32_t location, int32_t length);
    static QFValue* createWithChar(char c);
    /** A QFNumber for 'b', 'd', 'f', 'i' and 'l', a QFValue for any other type. Unlike the other
     *  factories it answers the value retained: the caller owns it. */
    static QFValue* createWithTypeAndBytes(char type, const void* bytes);
    /** Text containing "," makes a value (see initWithString), any other text a number. */
    static QFValue* createWithString(QFString* text);
    /** The value of a typed text; text that does not begin with "(" goes to createWithString.
     *  Raises "QFInvalidArgumentException" for an unknown prefix or a "(QFChar)" text that is not
     *  followed by exactly one character. */
    static QFValue* createWithTypedString(QFString* text);
    /** True for text that begins with one of the five type prefixes. */
    static bool isTypedString(QFString* text);

    QFClassDescription* getClassDescription() override;
    /** The text form without type prefix. */
    QFString* getObjectDescription() override;
    /** True for a value of the same class and type with the same content. */
    bool isEqual(QFObject* other) override;
    /** Derived from the content, so that equal values hash alike. */
    uintptr_t getHash() override;
    /** The type letter and the value's bytes, values of more than 4 bytes as big-endian 32-bit
     *  elements. Values that hold pointers ('*', '@', '^') cannot be archived: the run fails. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    /** Stores the type and copies the type's size in bytes (8 for 'l' too); asserts the bytes.
     *  An unknown type raises "QFNotImplementedException" and leaves the value unchanged. */
    void setBytesWithType(char type, const void* data);
    /** The type letter; 0 for a value not set yet. */
    char getType();
    /** Point and size serve each other; any other type raises and answers zeros. */
    QFPoint getPointValue();
    QFSize getSizeValue();
    /** Any type but 'R' raises and answers zeros. */
    QFRect getRectValue();
    /** Any type but 'C' raises and answers location -1, length 0. */
    QFRange getRangeValue();
    /** Any type but 'c' raises and answers 0. */
    char getCharValue();

    /** The text form without type prefix; raises "QFInternalInconsistencyException" for a type
     *  that has none. */
    virtual QFString* getStringValue();
    /** The text form with its type prefix; numbers have none. */
    virtual QFString* getTypedStringValue();
    /** Sets a value from comma-separated text: four pieces make a rectangle; two make a range
     *  when neither holds a ".", else a point; other counts raise "QFInvalidArgumentException".
     *  A size never comes from untyped text. */
    virtual void initWithString(QFString* text);

protected:
    template <class T>
    T _read() const
    {
        static_assert(sizeof(T) <= sizeof _bytes);
        T value;
        std::memcpy(&value, _bytes, sizeof value);
        return value;
    }

    template <class T>
    void _store(char type, T value)
    {
        static_assert(sizeof(T) <= sizeof _bytes);
        _clear();
        std::memcpy(_bytes, &value, sizeof value);
        _type = type;
    }

private:
    void _clear();

    // Every type fits, so a value never allocates and has nothing to free.
    alignas(8) unsigned char _bytes[16] = {};
    char _type = 0;
};
