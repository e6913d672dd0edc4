// Text files and text inside other formats arrive in any byte sequence: decoding must never
// read past the input or build a string it cannot measure.
#include "QFFuzzSupport.h"

#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        if (size < 1)
            return;
        // The first byte picks the encoding; the rest is the text.
        static constexpr QFStringEncoding kEncodings[] = {
            QFStringEncodingMacOSRoman, QFStringEncodingWindowsLatin1, QFStringEncodingISOLatin1,
            QFStringEncodingNextStep,   QFStringEncodingASCII,         QFStringEncodingUnicode,
            QFStringEncodingUTF8,       QFStringEncodingURL,
        };
        const QFStringEncoding encoding = kEncodings[data[0] % std::size(kEncodings)];
        QFData* bytes = QFData::createWithBytes(data + 1, int32_t(size - 1));
        QFString* text = QFString::createWithDataAndEncoding(bytes, encoding);
        if (!text)
            return;
        // Whatever was read must survive the way back out.
        text->getDataWithEncoding(QFStringEncodingUTF8);
        text->getDataWithEncoding(encoding);
    });
}
