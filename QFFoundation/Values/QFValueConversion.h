#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"
#include "QFFoundation/Values/QFRange.h"

#include <cstdint>

// Plain values from the objects that key-value coding and method invocations hand around.
// Each takes a QFNumber, a QFValue or a QFString; the class tests are exact, so subclasses do not
// convert. Any other object, null included, raises "QFInvalidTypeException" and answers 0 (a
// range: location -1, length 0). A plain QFValue holds no number, so the bool, int, float and
// double conversions refuse it the same way, and a value of the wrong type is refused by its
// own getter. Numbers in text are read the same whatever the C locale.
//
//     float gain = QFGetFloatFromObject(QFSTR("0.5")); // 0.5

/** A number's bool value; a string is true for "YES", "Yes", "yes" and "true". */
bool QFGetBoolFromObject(QFObject* object);
/** The character of a 'c' value; strings do not convert. */
char QFGetCharFromObject(QFObject* object);
/** A number's int value, or a string's leading integer (blanks skipped, saturated). */
int32_t QFGetIntFromObject(QFObject* object);
float QFGetFloatFromObject(QFObject* object);
/** A number's double value; a string is read at float precision, as its float value. */
double QFGetDoubleFromObject(QFObject* object);
/** A 'P' or 'S' value, or a string of two comma-separated floats (anything else gives zeros). */
QFPoint QFGetPointFromObject(QFObject* object);
QFSize QFGetSizeFromObject(QFObject* object);
/** An 'R' value, or a string of four comma-separated floats (anything else gives zeros). */
QFRect QFGetRectFromObject(QFObject* object);
/** A 'C' value, or a string of two comma-separated integers (anything else gives zeros). */
QFRange QFGetRangeFromObject(QFObject* object);

// Values stored by type letter ('b', 'c', 's', 'i', 'f', 'd', 'C', 'P', 'S', 'R'), as key-value
// coding keeps them in instance variables and invocations in their arguments.

/** True for the number letters 'b', 'c', 's', 'i', 'f' and 'd'. */
bool QFIsNumericTypeLetter(char letter);
/** The stored value as an object: a QFNumber for the number letters ('c' and 's' as ints), a
 *  QFValue for 'C', 'P', 'S' and 'R'; autoreleased. Null for any other letter. */
QFObject* QFCreateObjectForTypeLetter(char letter, const void* bytes);
/** Converts the object into a value of the letter and writes its bytes: numbers from a QFNumber
 *  or a QFString, structures from a QFValue or a QFString, as the getters above read them ('c'
 *  and 's' keep the low bytes of the int). False, with nothing written, for an object of another
 *  class (null included) or another letter. An object of the right class may still refuse to
 *  become the value and raise (a QFValue of another type, a 64-bit number beyond an int); nothing
 *  is written then either. */
bool QFConvertObjectToTypeLetter(char letter, QFObject* object, void* bytes);
