// Soundbanks and resource archives arrive as any bytes: the table must be refused or read
// without reaching outside the input, and every path and file it gives must stay inside too.
#include "QFFuzzSupport.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveDelegate.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <vector>

namespace {

// Hands the stored bytes back unchanged, so reads go through whole copies instead of in place.
class PassingDelegate : public QFFileArchiveDelegate {
public:
    QFData* encodeEntryData(QFData* data, QFString*, uint32_t*, uint32_t*) override { return data; }
    QFData* decodeEntryData(QFData* data, QFString*, uint32_t, uint32_t) override { return data; }
};

void readFile(QFFilePath* path)
{
    QFFile* file = path->createFileForReading();
    if (!file)
        return;
    char piece[97];
    int32_t count = sizeof piece;
    file->readBytes(piece, &count);
    file->setPosition(path->getFileSize() / 2);
    file->readDataToEnd();
    file->close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        QFFile* file = QFAutorelease(QFNew<QFFile>());
        file->openDataForReading(QFData::createWithBytes(data, int32_t(size)));
        QFFileArchive* archive = QFAutorelease(QFNew<QFFileArchive>());
        PassingDelegate delegate;
        if (size % 2)
            archive->setDelegate(&delegate);
        archive->openWithFile(file, int64_t(size));

        // Every entry reachable from the root, a bounded number of them.
        std::vector<QFFilePath*> pending { archive->getRootPath() };
        for (int visits = 0; !pending.empty() && visits < 512; visits++) {
            QFFilePath* path = pending.back();
            pending.pop_back();
            QFString* posixPath = path->getPosixPath();
            if (posixPath && posixPath->getLength() > 0 && posixPath->getCharacterAtIndex(0) == '/')
                archive->getFilePathForPosixPath(posixPath)->isEqual(path);
            path->getDirectory();
            path->findFileWithNameAndType(QFSTR("Info"), QFSTR("plist"));
            if (path->isFile()) {
                readFile(path);
                QFData::createWithContentsOfFile(path);
                continue;
            }
            path->getDirectorySize();
            QFList* content = path->getDirectoryContent();
            for (int32_t i = 0; content && i < content->getCount(); i++)
                pending.push_back(static_cast<QFFilePath*>(content->getObjectAtIndex(i)));
        }
        archive->setDelegate(nullptr);
        archive->close();
    });
}
