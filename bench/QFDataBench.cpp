// Data buffers: growing in small pieces (as archives are written), Base64 (property lists),
// and what the safe save costs over writing in place.

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each append adds 16 bytes, so a round makes 65536 / 16 = 4096 appends to build one 64 KiB
// buffer.
constexpr int32_t kPiece = 16;
constexpr int32_t kBufferSize = 65536;

// The caller owns the reference this retain adds and must release it.
QFData* filledData(int32_t length)
{
    std::vector<char> bytes(static_cast<size_t>(length));
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<char>(i * 131 + 7);
    QFData* data = QFData::createWithBytes(bytes.data(), length);
    data->retain();
    return data;
}

} // namespace

static void DataAppendSmallPieces(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    const char piece[kPiece] = {};
    for (auto _ : state) {
        // A new empty buffer each round, so each round measures growth from nothing.
        QFData* data = QFNew<QFData>();
        for (int32_t i = 0; i < kBufferSize / kPiece; i++)
            data->appendBytes(piece, kPiece);
        benchmark::DoNotOptimize(data->getLength());
        data->release();
    }
    state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(DataAppendSmallPieces);

static void VectorAppendSmallPieces(benchmark::State& state)
{
    const char piece[kPiece] = {};
    for (auto _ : state) {
        // The standard vector peer: the same 4096 inserts of 16 bytes into a vector that starts
        // empty each round.
        std::vector<char> data;
        for (int32_t i = 0; i < kBufferSize / kPiece; i++)
            data.insert(data.end(), piece, piece + kPiece);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(VectorAppendSmallPieces);

static void DataBase64Encode(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFData* data = filledData(kBufferSize);
    for (auto _ : state) {
        // Drained every round, so whatever the encoding leaves in the pool does not pile up across
        // iterations.
        QFAutoreleasePoolScope inner;
        benchmark::DoNotOptimize(data->getBase64String());
    }
    data->release();
    // Bytes are the 64 KiB of raw input, not the longer Base64 text.
    state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(DataBase64Encode);

static void DataBase64Decode(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFData* data = filledData(kBufferSize);
    // Encoded once outside the loop so only decoding is timed; the retain is balanced by the
    // release after the loop.
    QFString* text = QFRetain(data->getBase64String());
    for (auto _ : state) {
        QFAutoreleasePoolScope inner;
        benchmark::DoNotOptimize(QFData::createWithBase64String(text));
    }
    text->release();
    data->release();
    state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(DataBase64Decode);

// Arguments: 1 writes atomically (temporary file, flush to the device, rename), 0 in place.
static void DataWriteOneMegabyte(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    constexpr int32_t kLength = 1 << 20;
    QFData* data = filledData(kLength);
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder,
    // writing through the string's buffer.
    std::string folder = (std::filesystem::temp_directory_path() / "fennic-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    QFFilePath* path = QFRetain(QFFilePath::createWithPosixPath(QFString::createWithCString((folder + "/take.fenp").c_str())));
    for (auto _ : state)
        benchmark::DoNotOptimize(data->writeToFileAtomically(path, state.range(0) != 0));
    path->release();
    data->release();
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(state.iterations() * kLength);
}
BENCHMARK(DataWriteOneMegabyte)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
