// Text property lists arrive as preference files and keyed archives: whatever the bytes, the
// parser answers a value or null (or a named exception) and reads nothing past the text; a
// dictionary it answers must write and read back.
#include "QFFuzzSupport.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"
#include "QFFoundation/Values/QFData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        if (size > 1 << 20)
            return;
        QFData* bytes = QFData::createWithBytes(data, static_cast<int32_t>(size));
        QFPropertyListParser::isTextPropertyListData(bytes);
        auto* dictionary = dynamic_cast<QFDictionary*>(QFPropertyListParser::parsePropertyListData(bytes));
        if (!dictionary)
            return;
        QFPropertyListParser::parsePropertyListData(dictionary->getTextPropertyListData());
    });
}
