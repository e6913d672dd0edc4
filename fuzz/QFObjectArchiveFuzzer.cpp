// Binary object archives arrive from outside: a host's song file holds the plug-in's state as
// one, and program and key-mapping files are others. Whatever the bytes, decoding answers a
// whole graph or null; a graph that comes back must archive and decode again.
#include "QFFuzzSupport.h"

#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Values/QFData.h"

namespace {

// The unarchiver registers the foundation's archivable classes; those of the audio layer are
// registered here, as the plug-in does at launch, so that archives can name them.
void registerAudioClasses()
{
    static const bool registered = [] {
        QFScopedRelease<QFAudioProcessor>(QFNew<QFAudioProcessor>())->getClassDescription();
        return true;
    }();
    (void)registered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        registerAudioClasses();
        // Object numbers decide who holds whom, so inputs make objects that hold each other;
        // reference counting never frees such a cycle, decoded or refused.
        QFFuzzCyclesMayStay cyclesMayStay;
        QFData* bytes = QFData::createWithBytes(data, static_cast<int32_t>(size));
        QFObject* root = QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(bytes);
        if (!root)
            return;
        QFData* again = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root);
        if (again)
            QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(again);
    });
}
