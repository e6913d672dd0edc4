// Dates come back from text in archives and from what users type: any format and any text must
// read as a date or null, never past either text.
#include "QFFuzzSupport.h"

#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFDate.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        // The format, a zero byte, the text.
        const auto* bytes = reinterpret_cast<const char*>(data);
        const auto* split = static_cast<const char*>(std::memchr(bytes, 0, size));
        if (!split)
            return;
        const int32_t formatLength = static_cast<int32_t>(split - bytes);
        QFString* format = QFString::createWithBytesLengthAndEncoding(bytes, formatLength, QFStringEncodingUTF8);
        QFString* text = QFString::createWithBytesLengthAndEncoding(split + 1, static_cast<int32_t>(size) - formatLength - 1,
                                                                    QFStringEncodingUTF8);
        if (QFDate* date = QFDate::createWithStringAndFormat(text, format))
            date->getStringWithFormat(format);
    });
}
