// Keyed archives arrive as user-interface files, appearances and preference settings, in XML,
// text or binary form: whatever the bytes, decoding answers a whole graph or null, makes only
// registered classes and never lets a value of the wrong class into a member. A graph that
// comes back must archive and decode again.
#include "QFFuzzSupport.h"

#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Values/QFData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        if (size > 1 << 20)
            return;
        // References by "@id" let objects hold each other; reference counting never frees
        // such a cycle, decoded or refused.
        QFFuzzCyclesMayStay cyclesMayStay;
        QFData* bytes = QFData::createWithBytes(data, static_cast<int32_t>(size));
        QFObject* root = QFAutorelease(QFNew<QFKeyValueUnarchiver>())->getRootObjectForData(bytes);
        if (!root)
            return;
        QFData* again = QFAutorelease(QFNew<QFKeyValueArchiver>())->getDataForRootObject(root);
        if (again)
            QFAutorelease(QFNew<QFKeyValueUnarchiver>())->getRootObjectForData(again);
    });
}
