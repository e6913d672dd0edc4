#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFData;
class QFString;

/**
 * Turns a data buffer into a compressed one and back. Compressors are shared: look one up by
 * class name, so a document can name the compressor it needs. The base implements nothing and
 * raises "QFNotImplementedException".
 *
 * Ownership: the shared instances belong to a process-wide cache and live for the process.
 * Thread: the cache is filled under a lock; a compressor itself keeps no state between calls.
 *
 *     QFCompressor* bzip2 = QFCompressor::getCompressorWithClassname(QFSTR("QFBzip2Compressor"));
 *     QFData* packed = bzip2->compressData(plain); // autoreleased
 */
class QFCompressor : public QFObject {
public:
    /** The shared compressor of the class; null for a null name, an unregistered class or one
     *  that is not a compressor. Not retained: the cache keeps it. */
    static QFCompressor* getCompressorWithClassname(QFString* classname);

    QFClassDescription* getClassDescription() override;
    /** A new autoreleased buffer. */
    virtual QFData* compressData(QFData* plainData);
    /** A new autoreleased buffer, or null when the data cannot be decompressed. */
    virtual QFData* decompressData(QFData* compressedData);
};
