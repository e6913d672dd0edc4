// A soundbank arrives from anyone. The first byte chooses what the rest is: even, the Info.plist
// of a soundbank archive built here (an agreement text follows a zero byte); odd, the soundbank
// file itself. Either way the record must answer its identifier, title, colour and agreement,
// or refuse the file, and never read beyond what it holds.
#include "QFFuzzSupport.h"

#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "Vask/KSSoundbank.h"

#include <algorithm>
#include <string>

#include <unistd.h>

namespace {

QFFilePath* bankPath()
{
    static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = folder + "/ks_soundbank_fuzz_" + std::to_string(getpid()) + ".fennic";
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

void storeEntry(QFFileArchive* archive, const char* name, const uint8_t* bytes, size_t length)
{
    QFFile* file = archive->getFilePathForPosixPath(QFString::createWithCString(name))->createFileForWriting();
    if (!file)
        return;
    file->writeBytes(bytes, static_cast<int32_t>(length));
    file->close();
}

void buildBank(QFFilePath* path, const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const uint8_t* split = std::find(data, end, 0);
    QFScopedRelease<QFFileArchive> archive(QFNew<QFFileArchive>());
    archive->openForWritingWithFilePath(path);
    storeEntry(archive.get(), "/Info.plist", data, static_cast<size_t>(split - data));
    if (split != end)
        storeEntry(archive.get(), "/agreement.txt", split + 1, static_cast<size_t>(end - split - 1));
    archive->close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    return QFFuzzRun([&] {
        QFFilePath* path = bankPath();
        path->deleteFile();
        if (data[0] % 2 == 0)
            buildBank(path, data + 1, size - 1);
        else
            QFData::createWithBytes(data + 1, static_cast<int32_t>(size - 1))->writeToFile(path);
        if (KSSoundbank* bank = KSSoundbank::createWithFilePath(path)) {
            bank->getTitle();
            bank->getColor();
            bank->getAgreementText();
            bank->getTextColorNameForKey(QFSTR("sourceFilePosixPath"), false);
            bank->setSourceFilePosixPath(path->getPosixPath());
            bank->getFileArchive();
        }
        path->deleteFile();
    });
}
