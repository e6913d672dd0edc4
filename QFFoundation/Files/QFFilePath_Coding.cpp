/*
 * Reads and writes a path in three archive forms. Positional coders carry the archived dictionary
 * under class version 1, keyed coders carry the string under "posixPath", and the compact form
 * carries version 3 and then the terminated 8-bit string as a byte block. Each decoder ends in
 * initWithPosixPath or initWithFilePathDictionary.
 */
#include "QFFoundation/Files/QFFilePath.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstring>
#include <memory>

namespace {

constexpr int32_t kVersion = 1;
constexpr int32_t kPathVersion = 3;

struct FreeBlock {
    void operator()(void* block) const { QFFreeMemory(block); }
};

} // namespace

QFClassDescription* QFFilePath::getClassDescriptionForCoding()
{
    // The qualified call skips overrides, so a subclass such as an archive path is described as
    // QFFilePath when coded.
    return QFFilePath::getClassDescription();
}

void QFFilePath::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("QFFilePath"), kVersion);
    coder->encodeObject(getFilePathDictionary());
}

void QFFilePath::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    // A missing block, or an object that is not a dictionary, leaves the path untouched.
    if (auto* dictionary = QFDecodeObjectOfClass<QFDictionary>(coder, "QFDictionary"))
        initWithFilePathDictionary(dictionary);
}

void QFFilePath::encodeValuesWithCoder(QFCoder* coder)
{
    QFString* posixPath = getPosixPath();
    if (!posixPath)
        QFExceptionRaise(QFSTR("QFCodingException"), "Cannot archive the path %@ without a string.", this);
    coder->encodeObjectForKey(posixPath, QFSTR("posixPath"));
}

void QFFilePath::decodeValuesWithCoder(QFCoder* coder)
{
    QFObject* posixPath = coder->decodeObjectForKey(QFSTR("posixPath"));
    if (!posixPath || !posixPath->isKindOfClassWithName(QFSTR("QFString")))
        QFExceptionRaise(QFSTR("QFCodingException"), "A path without \"posixPath\".");
    initWithPosixPath(static_cast<QFString*>(posixPath));
}

void QFFilePath::encodePathWithCoder(QFCoder* coder)
{
    QFString* posixPath = getPosixPath();
    // A path without a string is written as a one-byte block holding only the terminator. "/tmp"
    // gives 5 bytes.
    const char* text = posixPath ? posixPath->getCString() : "";
    coder->encodeInt(kPathVersion);
    coder->encodeBytes(text, static_cast<int32_t>(std::strlen(text)) + 1);
}

void QFFilePath::decodePathWithCoder(QFCoder* coder)
{
    const int32_t version = coder->decodeInt();
    int32_t length = 0;
    // The owner frees the block on every return, the refused version included.
    std::unique_ptr<char, FreeBlock> bytes(static_cast<char*>(coder->decodeBytesWithReturnedLength(&length)));
    if (!bytes || version != kPathVersion)
        return;
    // The text ends at its terminator, or at the block's end when it lacks one.
    initWithPosixPath(QFString::createWithBytesAndLength(bytes.get(), static_cast<int32_t>(strnlen(bytes.get(), size_t(length)))));
}
