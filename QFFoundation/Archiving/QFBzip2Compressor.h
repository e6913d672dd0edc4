#pragma once

#include "QFFoundation/Archiving/QFCompressor.h"

/**
 * Compresses with the bzip2 library (blocks of 500 000 bytes). Compressed data is a plain
 * bzip2 stream beginning with "BZh"; nothing is stored around it. Data that already begins
 * with "BZh" passes through compression as a copy, and data that does not passes through
 * decompression as a copy, so plain and compressed archives read alike.
 *
 * Raises "QFAssertionException" for null data. A stream that is damaged or ends before its
 * end marker decompresses to null (logged), never to part of its bytes.
 *
 *     QFData* packed = QFBzip2Compressor::getSharedCompressor()->compressData(plain);
 */
class QFBzip2Compressor : public QFCompressor {
public:
    /** Not retained: the compressor cache keeps it. */
    static QFCompressor* getSharedCompressor();

    QFClassDescription* getClassDescription() override;
    QFData* compressData(QFData* plainData) override;
    QFData* decompressData(QFData* compressedData) override;
};
