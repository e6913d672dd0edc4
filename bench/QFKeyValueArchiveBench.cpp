// Keyed archives: the binary archive benchmark's graph of 10,000 objects written and read in
// each of the three forms (user-interface files, appearances and settings go this way), a list
// of growing length and a graph written back over many passes, whose times must grow in step
// with them, and the property-list readers on their own.

#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <benchmark/benchmark.h>

#include <vector>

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

// `count` elements, texts stored in place and references to one shared list by turns: one
// dictionary of `count` keys. Belongs to the caller.
QFList* newListOfElements(int64_t count)
{
    QFList* list = QFNew<QFList>();
    QFList* shared = QFList::createWithObjects(QFSTR("shared"));
    for (int64_t i = 0; i < count; i++)
        list->addObject(i % 2 ? static_cast<QFObject*>(shared) : QFString::createWithFormat("element %d", static_cast<int32_t>(i)));
    return list;
}

// Points at one object and owns another, written by hand.
class QFBenchLink : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFBenchLink", "QFObject", &QFMakeBare<QFBenchLink> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    bool supportsAutomaticCoding() override { return false; }
    void releaseObjects() override
    {
        QFRelease(pointed);
        QFRelease(owned);
        QFObject::releaseObjects();
    }
    void encodeWithCoder(QFCoder* coder) override
    {
        coder->encodeObjectReferenceForKey(pointed, QFSTR("pointed"));
        coder->encodeObjectForKey(owned, QFSTR("owned"));
    }

    QFObject* pointed = nullptr;
    QFObject* owned = nullptr;
};

// A spine of links, each pointing at a second link and owning the next; the last owns its
// second link, and each second link owns the one before it. The second links are numbered on
// the way down and written on the way back. Answers the first, retained.
QFBenchLink* newBackwardChain(int64_t length)
{
    std::vector<QFBenchLink*> spine, back;
    for (int64_t i = 0; i < length; i++) {
        spine.push_back(QFNew<QFBenchLink>());
        back.push_back(QFNew<QFBenchLink>());
    }
    for (size_t i = 0; i < spine.size(); i++) {
        QFAssign(spine[i]->pointed, back[i]);
        QFAssign(spine[i]->owned, i + 1 < spine.size() ? static_cast<QFObject*>(spine[i + 1]) : back[i]);
        if (i > 0)
            QFAssign(back[i]->owned, back[i - 1]);
    }
    for (size_t i = 0; i < spine.size(); i++) {
        if (i > 0)
            spine[i]->release();
        back[i]->release();
    }
    return spine.front();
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

// Arguments: the form, the number of elements.
static void KeyedArchiveListOfElements(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFList* list = newListOfElements(state.range(1));
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
        archiver->setFormat(static_cast<int32_t>(state.range(0)));
        benchmark::DoNotOptimize(archiver->getDataForRootObject(list));
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
    list->release();
}
BENCHMARK(KeyedArchiveListOfElements)
    ->ArgNames({ "form", "elements" })
    ->ArgsProduct({ { 0, 1, 2 }, { 10000, 40000 } })
    ->Unit(benchmark::kMillisecond);

// The object-stream form: the readers of the other two are measured below.
static void KeyedUnarchiveListOfElements(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFList* list = newListOfElements(state.range(0));
    QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    archiver->setFormat(QFKeyValueArchiveFormatBinary);
    QFData* data = QFRetain(archiver->getDataForRootObject(list));
    list->release();
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        benchmark::DoNotOptimize(QFAutorelease(QFNew<QFKeyValueUnarchiver>())->getRootObjectForData(data));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    data->release();
}
BENCHMARK(KeyedUnarchiveListOfElements)->ArgName("elements")->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Argument: the spine's length (twice as many objects), written as text.
static void KeyedArchiveBackwardChain(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFBenchLink* chain = newBackwardChain(state.range(0));
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
        archiver->setFormat(QFKeyValueArchiveFormatText);
        benchmark::DoNotOptimize(archiver->getDataForRootObject(chain));
    }
    state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
    chain->release();
}
BENCHMARK(KeyedArchiveBackwardChain)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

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
