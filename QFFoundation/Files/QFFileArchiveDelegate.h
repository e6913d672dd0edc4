#pragma once

#include <cstdint>

class QFData;
class QFString;

/**
 * Transforms the bytes of an archive's files on their way in and out (compression,
 * obfuscation). The two values it hands back with the encoded bytes are kept in the file's
 * record and given back when the bytes are decoded. A class that transforms derives from it
 * (next to QFObject) and answers both operations; the archive does not retain it, so it must
 * outlive every archive it is installed on.
 */
class QFFileArchiveDelegate {
public:
    /** The bytes to store for a file about to be written, plus the two values for its record. */
    virtual QFData* encodeEntryData(QFData* data, QFString* entryName, uint32_t* firstValue, uint32_t* secondValue) = 0;
    /** What a reader of the file gets for the stored bytes and the record's two values. */
    virtual QFData* decodeEntryData(QFData* data, QFString* entryName, uint32_t firstValue, uint32_t secondValue) = 0;

protected:
    ~QFFileArchiveDelegate() = default;
};
