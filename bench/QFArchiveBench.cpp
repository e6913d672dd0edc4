// Binary object archives: a graph of 10,000 objects written and read (the plug-in's state and
// the documents go this way), graphs of growing size and depth, whose times must grow in step
// with them, and bzip2 over 1 MB of archive-like bytes.

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFBzip2Compressor.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int32_t kItems = 3333; // a root list and 3,333 lists of a string and a number: 10,000 objects
// 1 << 20 = 1,048,576 bytes.
constexpr int32_t kMegabyte = 1 << 20;

// Belongs to the caller.
QFList* newGraph()
{
    // The graph holds the root plus, for each of 3,333 items, a list, its string and its number: 1
    // + 3 × 3,333 = 10,000 objects.
    QFList* root = QFNew<QFList>();
    for (int32_t i = 0; i < kItems; i++) {
        QFString* name = QFString::createWithFormat("Phrase %d", i);
        root->addObject(QFList::createWithObjects(name, QFNumber::createWithInt(i)));
    }
    return root;
}

// A root list of `count` lists of a text each. Belongs to the caller.
QFList* newListOfTexts(int64_t count)
{
    // count lists of one string each plus the root make 1 + 2 × count objects, so 10,000 gives
    // 20,001.
    QFList* root = QFNew<QFList>();
    for (int64_t i = 0; i < count; i++)
        root->addObject(QFList::createWithObjects(QFString::createWithFormat("phrase %d", static_cast<int32_t>(i))));
    return root;
}

// Lists each holding the next. Belongs to the caller.
QFList* newNestedLists(int64_t depth)
{
    // Built from the inside out: each outer list takes over its inner one, whose creating
    // reference is released at once, so the caller holds only the outermost. Depth 3 gives three
    // lists, while depth 0 or 1 gives a single empty list.
    QFList* inner = QFNew<QFList>();
    for (int64_t level = 1; level < depth; level++) {
        QFList* outer = QFNew<QFList>();
        outer->addObject(inner);
        inner->release();
        inner = outer;
    }
    return inner;
}

// Text with the repetition of real archives: tags, small numbers, class names.
QFData* newMegabyte()
{
    std::string text;
    // Appends whole records until at least 1 MB is built, then cuts the text to exactly kMegabyte
    // bytes.
    for (int32_t i = 0; static_cast<int32_t>(text.size()) < kMegabyte; i++)
        text += "i\x00\x00\x00" + std::to_string(i % 977) + "*QFString melody " + std::to_string(i * 7919 % 10007);
    text.resize(kMegabyte);
    QFData* data = QFData::createWithBytes(text.data(), kMegabyte);
    // The created data is retained so it outlives the caller's pool, and the caller releases it.
    return QFRetain(data);
}

} // namespace

static void ArchiveGraphOf10000Objects(benchmark::State& state)
{
    // The outer scope drains setup objects, and building the graph stays outside the timed loop.
    QFAutoreleasePoolScope scope;
    QFList* graph = newGraph();
    int64_t bytes = 0;
    for (auto _ : state) {
        // Each iteration's archiver and archive data are drained by its own pool.
        QFAutoreleasePoolScope iteration;
        QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(graph);
        // Only the last archive's size is kept, for the archiveBytes counter.
        bytes = data->getLength();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["archiveBytes"] = static_cast<double>(bytes);
    // Counts 1 + 3 × 3,333 = 10,000 objects per iteration.
    state.SetItemsProcessed(state.iterations() * (1 + kItems * 3));
    graph->release();
}
BENCHMARK(ArchiveGraphOf10000Objects)->Unit(benchmark::kMillisecond);

static void UnarchiveGraphOf10000Objects(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFList* graph = newGraph();
    // The graph is archived once before the loop and retained past the setup pool. The graph
    // itself is then released, so only the bytes stay.
    QFData* data = QFRetain(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(graph));
    graph->release();
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        // The unarchived graph is autoreleased and freed with the iteration's pool.
        QFObject* root = QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * (1 + kItems * 3));
    data->release();
}
BENCHMARK(UnarchiveGraphOf10000Objects)->Unit(benchmark::kMillisecond);

// Argument: how many lists of a text (two objects each).
static void ArchiveListOfTexts(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFList* graph = newListOfTexts(state.range(0));
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        benchmark::DoNotOptimize(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(graph));
    }
    // Counts 1 + 2 × count objects, which is 80,001 per iteration at 40,000.
    state.SetItemsProcessed(state.iterations() * (1 + 2 * state.range(0)));
    graph->release();
}
// 40,000 is four times 10,000, so growth in step shows as about four times the time.
BENCHMARK(ArchiveListOfTexts)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

static void UnarchiveListOfTexts(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFList* graph = newListOfTexts(state.range(0));
    QFData* data = QFRetain(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(graph));
    graph->release();
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        benchmark::DoNotOptimize(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data));
    }
    state.SetItemsProcessed(state.iterations() * (1 + 2 * state.range(0)));
    data->release();
}
BENCHMARK(UnarchiveListOfTexts)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Argument: the depth.
static void ArchiveNestedLists(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFList* graph = newNestedLists(state.range(0));
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        benchmark::DoNotOptimize(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(graph));
    }
    // Counts one item per list, depth of them.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    graph->release();
}
BENCHMARK(ArchiveNestedLists)->Arg(10000)->Unit(benchmark::kMillisecond);

static void Bzip2CompressOneMegabyte(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFData* plain = newMegabyte();
    // The shared compressor is not owned here and is not released.
    QFCompressor* bzip2 = QFBzip2Compressor::getSharedCompressor();
    int64_t packed = 0;
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        packed = bzip2->compressData(plain)->getLength();
        benchmark::DoNotOptimize(packed);
    }
    state.counters["packedBytes"] = static_cast<double>(packed);
    // Counts 1,048,576 bytes of input per iteration.
    state.SetBytesProcessed(state.iterations() * kMegabyte);
    plain->release();
}
BENCHMARK(Bzip2CompressOneMegabyte)->Unit(benchmark::kMillisecond);

static void Bzip2DecompressOneMegabyte(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFData* plain = newMegabyte();
    QFCompressor* bzip2 = QFBzip2Compressor::getSharedCompressor();
    // The data is compressed once before the loop and retained, so only decompression is timed.
    QFData* packed = QFRetain(bzip2->compressData(plain));
    plain->release();
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        benchmark::DoNotOptimize(bzip2->decompressData(packed)->getLength());
    }
    state.SetBytesProcessed(state.iterations() * kMegabyte);
    packed->release();
}
BENCHMARK(Bzip2DecompressOneMegabyte)->Unit(benchmark::kMillisecond);
