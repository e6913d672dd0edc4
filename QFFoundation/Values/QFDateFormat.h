#pragma once

#include <cstdint>
#include <vector>

class QFString;

// The pieces of a date format, shared by formatting and parsing.

/** A literal run of the format (directive 0), or a directive: "%" and the unit after it. */
struct QFDateFormatPiece {
    QFString* text; // autoreleased; "%%" gives the literal "%", as does a "%" that ends the format
    char16_t directive;

    bool isDirective() const { return directive != 0; }
};

std::vector<QFDateFormatPiece> QFSplitDateFormat(QFString* format);

/** Whether one of the format's directives is "%" and one of the letters. */
bool QFDateFormatHasDirectiveOf(QFString* format, const char* letters);
