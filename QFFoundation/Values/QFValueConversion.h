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
