// Compressed archives come from outside like plain ones: a damaged or cut stream must end in
// null, never in a loop, a read past the input or a partial result; what decompresses must
// compress and decompress to the same bytes.
#include "QFFuzzSupport.h"

#include "QFFoundation/Archiving/QFBzip2Compressor.h"
#include "QFFoundation/Values/QFData.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        // Other bytes pass through as they are; only streams are worth the round trip.
        if (size < 3 || std::memcmp(data, "BZh", 3) != 0)
            return;
        QFCompressor* bzip2 = QFBzip2Compressor::getSharedCompressor();
        QFData* packed = QFData::createWithBytes(data, static_cast<int32_t>(size));
        QFData* plain = bzip2->decompressData(packed);
        if (!plain)
            return;
        // Plain bytes that begin like a stream pass through compression unchanged.
        plain->lockBytes();
        const bool looksPacked = plain->getLength() >= 3 && std::memcmp(plain->bytes(), "BZh", 3) == 0;
        plain->unlockBytes();
        if (looksPacked)
            return;
        QFData* again = bzip2->decompressData(bzip2->compressData(plain));
        if (!again || again->getLength() != plain->getLength())
            std::abort();
        plain->lockBytes();
        again->lockBytes();
        const bool same = plain->getLength() == 0 || std::memcmp(plain->bytes(), again->bytes(), size_t(plain->getLength())) == 0;
        again->unlockBytes();
        plain->unlockBytes();
        if (!same)
            std::abort();
    });
}
