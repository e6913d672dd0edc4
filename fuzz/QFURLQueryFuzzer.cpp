// Query strings come from resources, links and users: reading one must never go past the
// text, and what it reads must write back to a URL that reads back the same.
#include "QFFuzzSupport.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Network/QFURL.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        std::string text(reinterpret_cast<const char*>(data), size); // ends at its first zero byte
        QFURL* url = QFURL::createWithQueryString(text.c_str());
        if (!url)
            return;
        QFURL* again = QFURL::createWithQueryString(url->getString()->getCString());
        if (!again || !again->getString()->isEqual(url->getString()))
            std::abort();
        QFDictionary* parameters = url->getParameters();
        QFDictionary* parametersAgain = again->getParameters();
        if ((parameters == nullptr) != (parametersAgain == nullptr) || (parameters && !parameters->isEqual(parametersAgain)))
            std::abort();
    });
}
