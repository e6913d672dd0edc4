#include "QFFoundation/Archiving/QFBzip2Compressor.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <bzlib.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int kBlockSize100k = 5;
constexpr int kWorkFactor = 30;
constexpr size_t kLargestData = std::numeric_limits<int32_t>::max();

bool beginsWithSignature(QFData* data)
{
    if (data->getLength() < 3)
        return false;
    data->lockBytes();
    bool found = std::memcmp(data->bytes(), "BZh", 3) == 0;
    data->unlockBytes();
    return found;
}

// Holds a data buffer's bytes locked for the library's calls.
class LockedBytes {
public:
    explicit LockedBytes(QFData* data) : _data(data) { _data->lockBytes(); }
    ~LockedBytes() { _data->unlockBytes(); }
    LockedBytes(const LockedBytes&) = delete;
    LockedBytes& operator=(const LockedBytes&) = delete;
    char* get() const { return static_cast<char*>(_data->bytes()); }

private:
    QFData* _data;
};

} // namespace

QFClassDescription* QFBzip2Compressor::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFBzip2Compressor", "QFCompressor", &QFMakeBare<QFBzip2Compressor> };
    static QFClassSlot slot;
    return slot.describe<QFCompressor>(kRecord, this);
}

QFCompressor* QFBzip2Compressor::getSharedCompressor()
{
    // The lookup is by name: make sure the class is registered before the first one.
    static const bool registered = [] {
        QFBzip2Compressor* probe = QFNew<QFBzip2Compressor>();
        probe->getClassDescription();
        probe->release();
        return true;
    }();
    (void)registered;
    return QFCompressor::getCompressorWithClassname(QFSTR("QFBzip2Compressor"));
}

QFData* QFBzip2Compressor::compressData(QFData* plainData)
{
    QFAssertOr(plainData, return nullptr);
    // Compressing twice changes nothing.
    if (beginsWithSignature(plainData))
        return QFData::createWithData(plainData);

    const int32_t length = plainData->getLength();
    // bzip2 never grows its input by more than about one per cent plus a fixed overhead, so
    // incompressible data still ends complete in one buffer; the loop below is the safety net.
    std::vector<char> output(static_cast<size_t>(length) + length / 100 + 600);
    bz_stream stream {};
    if (BZ2_bzCompressInit(&stream, kBlockSize100k, 0, kWorkFactor) != BZ_OK) {
        QFLog("QFBzip2Compressor: cannot start compressing");
        return nullptr;
    }
    LockedBytes input(plainData);
    stream.next_in = length > 0 ? input.get() : nullptr;
    stream.avail_in = static_cast<unsigned int>(length);
    size_t produced = 0;
    int result = BZ_FINISH_OK;
    while (result == BZ_FINISH_OK || result == BZ_RUN_OK) {
        if (produced == output.size())
            output.resize(output.size() * 2);
        stream.next_out = output.data() + produced;
        stream.avail_out = static_cast<unsigned int>(output.size() - produced);
        result = BZ2_bzCompress(&stream, BZ_FINISH);
        produced = output.size() - stream.avail_out;
    }
    BZ2_bzCompressEnd(&stream);
    if (result != BZ_STREAM_END || produced > kLargestData) {
        QFLog("QFBzip2Compressor: compressing failed (%d)", result);
        return nullptr;
    }
    return QFData::createWithBytes(output.data(), static_cast<int32_t>(produced));
}

QFData* QFBzip2Compressor::decompressData(QFData* compressedData)
{
    QFAssertOr(compressedData, return nullptr);
    // Plain data passes through.
    if (!beginsWithSignature(compressedData))
        return QFData::createWithData(compressedData);

    bz_stream stream {};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        QFLog("QFBzip2Compressor: cannot start decompressing");
        return nullptr;
    }
    const int32_t length = compressedData->getLength();
    LockedBytes input(compressedData);
    stream.next_in = input.get();
    stream.avail_in = static_cast<unsigned int>(length);

    // The output grows by doubling; a stream may hold any number of blocks.
    std::vector<char> output(std::max<size_t>(static_cast<size_t>(length) * 4, 4096));
    size_t produced = 0;
    int result = BZ_OK;
    while (result == BZ_OK) {
        if (produced == output.size()) {
            if (output.size() >= kLargestData) {
                result = BZ_MEM_ERROR;
                break;
            }
            output.resize(std::min(output.size() * 2, kLargestData));
        }
        stream.next_out = output.data() + produced;
        stream.avail_out = static_cast<unsigned int>(output.size() - produced);
        const unsigned int inputBefore = stream.avail_in;
        result = BZ2_bzDecompress(&stream);
        const size_t before = produced;
        produced = output.size() - stream.avail_out;
        // A stream cut before its end marker: the library answers BZ_OK without using input
        // or producing output; it would do so for ever.
        if (result == BZ_OK && produced == before && stream.avail_in == inputBefore) {
            result = BZ_UNEXPECTED_EOF;
            break;
        }
    }
    BZ2_bzDecompressEnd(&stream);
    if (result != BZ_STREAM_END) {
        QFLog("QFBzip2Compressor: damaged or incomplete data (%d)", result);
        return nullptr;
    }
    return QFData::createWithBytes(output.data(), static_cast<int32_t>(produced));
}
