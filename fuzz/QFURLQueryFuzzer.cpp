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
        // The parameters are written escaped; an address passes as it came, so only a URL of
        // plain ASCII is sure to survive the 8-bit text the reader takes.
        std::string written = url->getString()->getCString();
        for (char character : written) {
            if (static_cast<unsigned char>(character) < 0x20 || static_cast<unsigned char>(character) > 0x7E)
                return;
        }
        QFURL* again = QFURL::createWithQueryString(written.c_str());
        if (!again || !again->getString()->isEqual(url->getString()))
            std::abort();
        QFDictionary* parameters = url->getParameters();
        QFDictionary* parametersAgain = again->getParameters();
        if ((parameters == nullptr) != (parametersAgain == nullptr) || (parameters && !parameters->isEqual(parametersAgain)))
            std::abort();
    });
}
