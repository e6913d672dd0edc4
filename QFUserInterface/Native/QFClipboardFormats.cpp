/*
 * Turns clipboard format names into 16-bit numbers, reads a format's bytes from a data object or
 * from the current display's clipboard, publishes a data object's formats to that clipboard, and
 * converts between drag operations and drop effects. Name look-ups go first to a process-wide
 * dictionary of registered names and only then to the platform layer. The number found is what
 * both readers match formats against. The drag conversions are pure switches and bit tests, with
 * no shared state.
 */
#include "QFUserInterface/Native/QFClipboardFormats.h"

#include "Platform/Clipboard/QFPlatformClipboard.h"
#include "Platform/Clipboard/QFPlatformClipboardFormats.h"
#include "Platform/Display/QFPlatformDisplay.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Native/QFWindowsDataObject.h"

#include <string>

namespace {

// Name to number of the names registered through this layer; made on first use, kept for the
// process like the system's own table.
QFDictionary* formatRegistry()
{
    // The dictionary is made on first use and never released. It maps names to QFNumber values.
    static QFDictionary* const registry = QFNew<QFDictionary>();
    return registry;
}

std::string utf8Of(QFString* string)
{
    // A null or empty encoding gives an empty string.
    QFData* data = string->getDataWithEncoding(QFStringEncodingUTF8);
    if (!data || data->getLength() == 0)
        return {};
    data->lockBytes();
    // The copy takes exactly the data's length while the bytes are locked, so no terminator is
    // needed.
    std::string text(static_cast<const char*>(data->bytes()), size_t(data->getLength()));
    data->unlockBytes();
    return text;
}

QFData* dataOfBytes(const uint8_t* bytes, size_t size)
{
    // QFData lengths are int32_t, so a block larger than INT32_MAX gives null instead of a
    // truncated copy.
    if (size > size_t(INT32_MAX))
        return nullptr;
    return QFData::createWithBytes(bytes, int32_t(size));
}

QFData* readDataObject(QFWindowsDataObject* dataObject, uint16_t number)
{
    QFEnumFORMATETC* formats = nullptr;
    if (dataObject->EnumFormatEtc(QF_DATADIR_GET, &formats) != QF_S_OK)
        return nullptr;
    QFData* result = nullptr;
    QFFormatEtc format;
    uint32_t fetched = 0;
    // The loop stops at the first format that yields a copy. A format whose GetData fails is
    // skipped and the search goes on. Only formats that offer a memory block under exactly this
    // number are considered.
    while (!result && formats->Next(1, &format, &fetched) == QF_S_OK && fetched == 1) {
        if (!(format.tymed & QF_TYMED_HGLOBAL) || format.format != number)
            continue;
        QFStgMedium medium;
        medium.tymed = QF_TYMED_HGLOBAL;
        if (dataObject->GetData(&format, &medium) == QF_S_OK) {
            // The bytes are copied before the medium is released. A block too large for QFData
            // leaves result null, so the loop keeps looking.
            result = dataOfBytes(QFGlobalLock(medium.block), QFGlobalSize(medium.block));
            QFReleaseStgMedium(&medium);
        }
    }
    // The enumerator is released on every path once enumeration has started.
    formats->Release();
    return result;
}

} // namespace

uint16_t QFClipboardFormatForName(QFString* name)
{
    if (!name)
        return 0;
    // A remembered name answers without asking the platform layer.
    if (auto* known = static_cast<QFNumber*>(formatRegistry()->getObjectForKey(name)))
        return uint16_t(known->getIntValue());
    const std::string text = utf8Of(name);
    const uint32_t number = QFPlatformClipboardFormatForName(text);
    // 0 and numbers above 16 bits are refused and not remembered. For example, 0x10000 gives 0.
    if (number == 0 || number > 0xFFFF)
        return 0;
    // Only registered numbers are remembered. A standard number such as 1 for "CF_TEXT" is looked
    // up anew each time. The key is an immutable copy, so later changes to the caller's string
    // cannot change it.
    if (number >= kQFPlatformFirstRegisteredFormat)
        formatRegistry()->setObjectForKey(QFNumber::createWithInt(int32_t(number)), name->getImmutableString());
    return uint16_t(number);
}

QFString* QFClipboardFormatName(uint16_t format)
{
    // An empty platform name answers null.
    const std::string name = QFPlatformClipboardFormatName(format);
    if (name.empty())
        return nullptr;
    return QFString::createWithBytesLengthAndEncoding(name.data(), int32_t(name.size()), QFStringEncodingUTF8);
}

QFData* QFReadPasteboardData(QFWindowsDataObject* dataObject, QFString* type)
{
    // A null or refused type gives 0 here, and the read answers null.
    const uint16_t number = QFClipboardFormatForName(type);
    if (number == 0)
        return nullptr;
    // A data object, when given, is read instead of the system clipboard.
    if (dataObject)
        return readDataObject(dataObject, number);
    QFPlatformDisplay* display = QFPlatformDisplay::getCurrent();
    if (!display)
        return nullptr;
    const std::optional<std::string> bytes = display->getClipboard().read(number);
    // A missing format and an empty one both answer null.
    if (!bytes || bytes->empty())
        return nullptr;
    return dataOfBytes(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

bool QFSetClipboardDataObject(QFWindowsDataObject* dataObject)
{
    QFPlatformDisplay* display = QFPlatformDisplay::getCurrent();
    if (!display)
        return false;
    QFPlatformClipboard& clipboard = display->getClipboard();
    // A null data object empties the clipboard and counts as success.
    if (!dataObject) {
        clipboard.clear();
        return true;
    }
    QFPlatformClipboardContents contents;
    QFEnumFORMATETC* formats = nullptr;
    // If enumeration fails, the clipboard is left as it was.
    if (dataObject->EnumFormatEtc(QF_DATADIR_GET, &formats) != QF_S_OK)
        return false;
    QFFormatEtc format;
    uint32_t fetched = 0;
    // Every format whose GetData succeeds is added in enumeration order. The bytes are copied into
    // the string before the medium is released.
    while (formats->Next(1, &format, &fetched) == QF_S_OK && fetched == 1) {
        QFStgMedium medium;
        medium.tymed = QF_TYMED_HGLOBAL;
        if (dataObject->GetData(&format, &medium) != QF_S_OK)
            continue;
        const auto* bytes = reinterpret_cast<const char*>(QFGlobalLock(medium.block));
        contents.push_back({ format.format, std::string(bytes, QFGlobalSize(medium.block)), false });
        QFReleaseStgMedium(&medium);
    }
    formats->Release();
    // The clipboard's own answer decides the result.
    return clipboard.publish(std::move(contents));
}

int32_t QFDragOperationsForDropEffects(uint32_t effects)
{
    // Only exact values are matched. A mix without its own case, such as 5 (copy and link),
    // becomes generic, as 3 (copy and move) does.
    switch (effects) {
    case 0:
        return QFDragOperationNone;
    case 1:
        return QFDragOperationCopy;
    case 2:
        return QFDragOperationMove;
    case 3:
        return QFDragOperationGeneric;
    case 4:
        return QFDragOperationLink;
    default:
        return QFDragOperationGeneric;
    }
}

uint32_t QFDropEffectForDragOperation(int32_t operation)
{
    // Combined bits match no case. For example, 17 (copy and move) gives 0.
    switch (operation) {
    case QFDragOperationCopy:
        return 1;
    case QFDragOperationLink:
        return 4;
    case QFDragOperationGeneric:
    case QFDragOperationMove:
        return 2;
    default:
        return 0;
    }
}

uint32_t QFDropEffectsForDragOperations(int32_t operations)
{
    // Generic overrides any other bit. For example, 4 gives 7.
    if (operations & QFDragOperationGeneric)
        return 1 | 2 | 4;
    uint32_t effects = 0;
    // Each remaining bit maps to its own effect. For example, copy with link (3) gives 1 | 4 = 5.
    if (operations & QFDragOperationCopy)
        effects |= 1;
    if (operations & QFDragOperationMove)
        effects |= 2;
    if (operations & QFDragOperationLink)
        effects |= 4;
    return effects;
}
