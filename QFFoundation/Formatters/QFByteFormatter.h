#pragma once

#include "QFFoundation/Formatters/QFFormatter.h"

/**
 * Byte counts for people: "1999 Byte", "1.95 KByte" from 2000 bytes, "1.95 MByte" from
 * 2048000 bytes (2000 KByte), with two decimals below ten units, one below a hundred, none
 * above. Counts are shown, not read: every text reads as 0.
 */
class QFByteFormatter : public QFFormatter {
public:
    QFClassDescription* getClassDescription() override;

    QFString* getStringForInt(int32_t value) override;
    int32_t getIntForString(QFString* string) override;
    /** The count of a QFNumber (or a subclass); null for anything else. */
    QFString* getStringForObject(QFObject* object) override;
};
