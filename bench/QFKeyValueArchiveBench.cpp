// Keyed archives: the binary archive benchmark's graph of 10,000 objects written and read in
// each of the three forms (user-interface files, appearances and settings go this way), and
// the property-list readers on their own.

#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kItems = 3333; // a root list and 3,333 lists of a string and a number: 10,000 objects

// Belongs to the caller.
QFList* newGraph()
{
    QFList* root = QFNew<QFList>();
    for (int32_t i = 0; i < kItems; i++) {
        QFString* name = QFString::createWithFormat("Phrase %d", i);
        root->addObject(QFList::createWithObjects(name, QFNumber::createWithInt(i)));
    }
    return root;
}

// Belongs to the caller.
QFData* newArchive(int32_t format)
{
    QFList* graph = newGraph();
    QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    archiver->setFormat(format);
    QFData* data = QFRetain(archiver->getDataForRootObject(graph));
    graph->release();
    return data;
}

} // namespace

static void KeyedArchiveGraphOf10000Objects(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFList* graph = newGraph();
    int64_t bytes = 0;
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
        archiver->setFormat(static_cast<int32_t>(state.range(0)));
        bytes = archiver->getDataForRootObject(graph)->getLength();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["archiveBytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * (1 + kItems * 3));
    graph->release();
}
BENCHMARK(KeyedArchiveGraphOf10000Objects)->ArgName("form")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

static void KeyedUnarchiveGraphOf10000Objects(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFData* data = newArchive(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        QFObject* root = QFAutorelease(QFNew<QFKeyValueUnarchiver>())->getRootObjectForData(data);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * (1 + kItems * 3));
    data->release();
}
BENCHMARK(KeyedUnarchiveGraphOf10000Objects)->ArgName("form")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

static void ParseXMLPropertyList(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFData* data = newArchive(QFKeyValueArchiveFormatXML);
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        benchmark::DoNotOptimize(QFDictionary::createWithXMLPropertyListData(data));
    }
    state.SetBytesProcessed(state.iterations() * data->getLength());
    data->release();
}
BENCHMARK(ParseXMLPropertyList)->Unit(benchmark::kMillisecond);

static void ParseTextPropertyList(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFData* data = newArchive(QFKeyValueArchiveFormatText);
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        benchmark::DoNotOptimize(QFPropertyListParser::parsePropertyListData(data));
    }
    state.SetBytesProcessed(state.iterations() * data->getLength());
    data->release();
}
BENCHMARK(ParseTextPropertyList)->Unit(benchmark::kMillisecond);
