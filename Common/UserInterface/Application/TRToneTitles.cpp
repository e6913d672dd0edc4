/*
 * Looks the locale's tone-title list up once, keeps it retained in a global, and gives each caller
 * its own extra retain on that same list.
 */
#include "Common/UserInterface/Application/TRToneTitles.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

QFList* gToneTitles = nullptr; // kept for the process once found

} // namespace

QFList* TRGetToneTitles()
{
    // A failed lookup leaves the cache empty, so the next call tries again.
    if (!gToneTitles) {
        QFLocale* locale = QFLocale::getCurrentLocale();
        auto* titles = locale ? dynamic_cast<QFList*>(locale->getObjectForKey(QFSTR("ToneTitles"))) : nullptr;
        if (!titles) {
            QFFatalError("Tone titles not defined.");
            return nullptr;
        }
        gToneTitles = QFRetain(titles);
    }
    return QFRetain(gToneTitles);
}
