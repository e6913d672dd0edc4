// A resource archive from outside ("Resources.rrr" beside the plug-in): the walk that collects
// its images by type and language ends within its bounds whatever the tree, and every image it
// finds either loads whole or is refused.
#include "QFFuzzSupport.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFResourceLocation.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Graphics/QFImageFileTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    return QFFuzzRun([&] {
        QFFile* file = QFAutorelease(QFNew<QFFile>());
        file->openDataForReading(QFData::createWithBytes(data, int32_t(size)));
        QFFileArchive* archive = QFAutorelease(QFNew<QFFileArchive>());
        archive->openWithFile(file, int64_t(size));
        QFFilePath* root = archive->getRootPath();
        QFList* languages = QFList::createWithObjects(QFSTR("German"), QFSTR("English"));
        QFList* images = QFResourceLocation::collectResourceFiles(QFImageFileTypes(), root, languages)->getObjects();
        for (int32_t i = 0; i < images->getCount() && i < 16; i++)
            QFImage::createWithContentsOfFile(static_cast<QFFilePath*>(images->getObjectAtIndex(i)));
        // Named look-ups go through the same tree.
        QFApplication::setResourceDirectory(root);
        QFImage::getStandardImageWithId(150);
        QFImage::getImageNamed(QFSTR("Logo"));
        QFApplication::setResourceDirectory(nullptr);
        QFImage::releaseCaches();
        archive->close();
    });
}
