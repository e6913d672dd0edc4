/*
 * Builds the eight image file types on first request, keeps them for the process, and gathers them
 * into one list that the image test and the registry both use. Each accessor holds its type in a
 * function-local static, so later calls return the same object. QFImageFileTypes calls all eight
 * accessors, so its list holds those same objects whichever accessor ran first. QFIsImageFile
 * compares a path's type with each entry of that list.
 */
#include "QFUserInterface/Graphics/QFImageFileTypes.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Strings/QFString.h"

#include <initializer_list>

namespace {

// Made once and kept for the process, as every file type of the registry is.
QFFileType* makeType(const char* title, const char* name, std::initializer_list<const char*> extensions,
    std::initializer_list<const char*> codes)
{
    // The new type goes into a caller's static and is never released, so it lives as long as the
    // process.
    QFFileType* type = QFNew<QFFileType>();
    type->setName(QFString::createWithCString(name));
    type->setTitle(QFLocalizedString(title, "Images"));
    for (const char* extension : extensions)
        type->addExtension(QFString::createWithCString(extension));
    // An empty code list adds nothing. Of the eight types, only TIFF (two codes) and JPEG (one
    // code) get HFS type codes.
    for (const char* code : codes)
        type->addHFSType(QFString::createWithCString(code));
    return type;
}

} // namespace

QFFileType* QFTIFFFileType()
{
    // A function-local static is initialised once, on the first call, so makeType runs at most
    // once per type.
    static QFFileType* type = makeType("TIFF (Tagged Image File Format)", "global.image.tiff", { "tif", "tiff" }, { "TIFF", "tiff" });
    return type;
}

QFFileType* QFPNGFileType()
{
    static QFFileType* type = makeType("PNG (Portable Network Graphic)", "global.image.png", { "png" }, {});
    return type;
}

QFFileType* QFGIFFileType()
{
    static QFFileType* type = makeType("GIF (Graphics Interchange Format)", "global.image.gif", { "gif" }, {});
    return type;
}

QFFileType* QFICOFileType()
{
    static QFFileType* type = makeType("ICO (Windows Icon)", "global.image.ico", { "ico" }, {});
    return type;
}

QFFileType* QFBMPFileType()
{
    static QFFileType* type = makeType("BMP (Windows Bitmap)", "global.image.bmp", { "bmp" }, {});
    return type;
}

QFFileType* QFTGAFileType()
{
    static QFFileType* type = makeType("TGA (Targa)", "global.image.tga", { "tga" }, {});
    return type;
}

QFFileType* QFJPEGFileType()
{
    static QFFileType* type = makeType("JPEG", "global.image.jpeg", { "jpg", "jpe", "jpeg" }, { "JPEG" });
    return type;
}

QFFileType* QFQBFFileType()
{
    static QFFileType* type = makeType("QBF (Quintara Bitmap Format)", "global.image.qbf", { "qbf" }, {});
    return type;
}

QFList* QFImageFileTypes()
{
    // The list is retained once and never released, so every call returns the same list. Its order
    // differs from the order of the accessors: ICO and TGA come last.
    static QFList* list = QFRetain(QFList::createWithObjects(QFTIFFFileType(), QFPNGFileType(), QFGIFFileType(),
        QFBMPFileType(), QFJPEGFileType(), QFQBFFileType(), QFICOFileType(), QFTGAFileType()));
    return list;
}

bool QFIsImageFile(QFFilePath* path)
{
    // A null path is never an image file.
    if (!path)
        return false;
    QFFileType* type = path->getFileType();
    QFList* types = QFImageFileTypes();
    for (int32_t i = 0; i < types->getCount(); i++) {
        // A path without a file type matches nothing. Matching uses isEqual, not identity, so an
        // equal type made elsewhere also counts.
        if (type && type->isEqual(types->getObjectAtIndex(i)))
            return true;
    }
    return false;
}

void QFRegisterImageFileTypes()
{
    QFFileType::registerFileTypes(QFImageFileTypes());
}
