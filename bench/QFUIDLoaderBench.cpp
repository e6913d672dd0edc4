// Loading a UI document of a few hundred objects (a window of 60 rows, each a box with a label,
// a field and a slider-sized view, with outlets from the Files Owner to every field): cold,
// with the parse cache off so every load reads and parses the file, and warm, with the parsed
// document taken from the cache, where only making, connecting and awakening the objects remain.

#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Documents/QFUIDLoader.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Each row adds five objects: a label, a field, a slider, their subview list and the row view.
// Sixty rows make 300 objects.
constexpr int kRows = 60;

// The document as a text property list; ids from 1, the document is 0.
std::string benchDocumentText(int* objectCount)
{
    std::string objects;
    int next = 1;
    // Each object gets the next id and is appended with a leading comma. This lets the list follow
    // the document entry written last, and the returned id is used for references.
    auto add = [&](const std::string& body) {
        const int id = next++;
        objects += ",\n{ \"@id\" = " + std::to_string(id) + "; " + body + " }";
        return id;
    };
    // A list is itself an object: its members go under the keys "@0", "@1" and so on as ids, and
    // the list receives its own id after them.
    auto list = [&](const std::vector<int>& ids) {
        std::string body = "\"@isa\" = QFList; count = " + std::to_string(ids.size()) + ";";
        for (size_t i = 0; i < ids.size(); i++)
            body += " \"@" + std::to_string(i) + "\" = " + std::to_string(ids[i]) + ";";
        return add(body);
    };
    auto frame = [](int x, int y, int w, int h) {
        return "frame = \"" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h) + "\";";
    };
    std::vector<int> rows;
    std::vector<int> fields;
    for (int r = 0; r < kRows; r++) {
        const int label = add("\"@isa\" = QFView; " + frame(4, 2, 80, 16));
        const int field = add("\"@isa\" = QFView; " + frame(90, 2, 120, 16) + " UIDObjectName = \"field" + std::to_string(r) + "\";");
        const int slider = add("\"@isa\" = QFUIDCustomView; " + frame(220, 2, 100, 16) + " UIDCustomClassName = QFBenchSlider;");
        // Rows are stacked 20 apart, so row 59 sits at y 1180 inside the 1200-high root view.
        rows.push_back(add("\"@isa\" = QFView; " + frame(0, r * 20, 340, 20) + " \"@subviews\" = " + std::to_string(list({ label, field, slider })) + ";"));
        fields.push_back(field);
    }
    const int root = add("\"@isa\" = QFRootView; " + frame(0, 0, 340, kRows * 20) + " \"@subviews\" = " + std::to_string(list(rows)) + ";");
    const int window = add("\"@isa\" = QFWindow; styleMask = 0; contentSize = \"340," + std::to_string(kRows * 20)
                           + "\"; \"@rootView\" = " + std::to_string(root) + "; UIDObjectName = Window;");
    const int owner = add("\"@isa\" = QFViewController; UIDObjectName = \"Files Owner\";");
    std::vector<int> connections;
    // This connection sets the owner's window, which loadOnce checks after each load.
    connections.push_back(add("\"@isa\" = QFUIDObjectConnection; \"@object\" = " + std::to_string(owner) + "; propertyName = window; \"@target\" = "
                              + std::to_string(window) + "; needsToBeEstablished = YES;"));
    // Sixty connections set the same property on the owner, each to a different field.
    for (int r = 0; r < kRows; r++)
        connections.push_back(add("\"@isa\" = QFUIDObjectConnection; \"@object\" = " + std::to_string(owner)
                                  + "; propertyName = firstKeyboardNavigationTarget; \"@target\" = " + std::to_string(fields[r])
                                  + "; needsToBeEstablished = YES;"));
    const int rootObjects = list({ window, owner });
    const int connectionList = list(connections);
    *objectCount = next;
    // The document entry goes first; `objects` begins with its own comma, so the array joins
    // correctly.
    return "{ objects = ( { \"@id\" = 0; \"@isa\" = QFUIDesignerDoc; \"@rootObjects\" = " + std::to_string(rootObjects)
        + "; \"@connections\" = " + std::to_string(connectionList) + "; }" + objects + "\n); }\n";
}

struct BenchDocument {
    BenchDocument()
    {
        QFDisableLogging(); // the unregistered custom class is logged on every load
        QFWindow::setCreatesNativeWindowsOnAwake(false);
        // The process id keeps parallel runs from sharing a folder.
        folder = (std::filesystem::temp_directory_path() / ("fennic-uid-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
        // The file name matches the "Inspector" name that loadOnce loads. The file is written
        // before its folder is added to the search path.
        std::ofstream(folder + "/Inspector.qfui") << benchDocumentText(&objects);
        QFUIDLoader::addResourceSearchPath(QFFilePath::createWithPosixPath(QFString::createWithCString(folder.c_str())));
    }
    ~BenchDocument()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    int objects = 0;
};

BenchDocument& benchDocument()
{
    // The document is built on the first call and shared by both benchmarks, so the file is
    // written once.
    static BenchDocument* document = new BenchDocument;
    return *document;
}

void loadOnce(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    // Each load gets a new owner, autoreleased so the pool releases it when loadOnce returns.
    QFViewController* owner = QFAutorelease(QFNew<QFViewController>());
    // SkipWithError marks the run as failed, but the current iteration still completes.
    if (!QFUIDLoader::loadUIDocumentWithFilesOwner(QFSTR("Inspector"), owner) || !owner->getWindow())
        state.SkipWithError("the document did not load");
    owner->breakConnections();
}

void BM_LoadUIDocumentCold(benchmark::State& state)
{
    BenchDocument& document = benchDocument();
    // The previous setting is saved and restored after the loop, so the cold run does not leave
    // caching off for other benchmarks.
    const bool cached = QFKeyValueUnarchiver::cachesDocuments();
    QFKeyValueUnarchiver::setCachesDocuments(false);
    for (auto _ : state)
        loadOnce(state);
    QFKeyValueUnarchiver::setCachesDocuments(cached);
    state.counters["objects"] = document.objects;
}
BENCHMARK(BM_LoadUIDocumentCold)->Unit(benchmark::kMillisecond);

void BM_LoadUIDocumentWithParseCache(benchmark::State& state)
{
    BenchDocument& document = benchDocument();
    QFKeyValueUnarchiver::setCachesDocuments(true);
    // This load fills the cache and runs untimed, so every timed load finds the parsed document.
    // The setting stays on afterwards.
    loadOnce(state); // fills the cache
    for (auto _ : state)
        loadOnce(state);
    state.counters["objects"] = document.objects;
}
BENCHMARK(BM_LoadUIDocumentWithParseCache)->Unit(benchmark::kMillisecond);

} // namespace
