// Property lists arrive inside soundbanks, keyed archives and preference exports: reading any
// bytes must end in a dictionary, null or a named exception, and free what it built.
#include "QFFuzzSupport.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Values/QFData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        if (size > 1 << 20)
            return;
        QFDictionary::createWithXMLPropertyListData(QFData::createWithBytes(data, static_cast<int32_t>(size)));
    });
}
