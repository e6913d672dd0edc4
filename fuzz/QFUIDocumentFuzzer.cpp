// UI documents are keyed archives that the loader reads with more power than a plain decode:
// it substitutes named objects, makes custom classes by name, sets properties by name through
// the document's connections, awakens what it made and localizes windows. Whatever the bytes,
// a load answers true or false (or raises), keeps a caller's Files Owner usable and leaves the
// process-wide switches and folders as they were.
#include "QFFuzzSupport.h"

#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Documents/QFUIDLoader.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One file per process, written again for each input; the loader reads documents from files.
const std::string& documentPath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/fennic-uidoc-fuzz-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd >= 0)
            ::close(fd);
        std::string made = pattern;
        std::atexit([] { std::remove(documentPath().c_str()); });
        return made;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        if (size > 1 << 20)
            return;
        FILE* file = std::fopen(documentPath().c_str(), "wb");
        if (!file)
            return;
        const bool written = std::fwrite(data, 1, size, file) == size;
        std::fclose(file);
        if (!written)
            return;
        QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString(documentPath().c_str()));
        // The bytes changed under the same name: the cached parse is stale.
        QFKeyValueUnarchiver::forgetDocumentForFile(path);
        QFWindow::setCreatesNativeWindowsOnAwake(false);
        QFFuzzCyclesMayStay cyclesMayStay;
        QFViewController* owner = QFAutorelease(QFNew<QFViewController>());
        QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
        names->setObjectForKey(owner, QFSTR("Files Owner"));
        QFUIDLoader* loader = QFAutorelease(QFNew<QFUIDLoader>());
        loader->setMarksFilesOwnerControllingWindow(true);
        if (loader->loadResource(path, names)) {
            QFUIDLoaderFindWindow(owner, names);
            QFUIDLoaderFindDisplayGroup(owner, names);
            owner->getView();
            owner->getNextResponder();
        }
        // The owner stays usable whatever the document set on it.
        owner->breakConnections();
    });
}
