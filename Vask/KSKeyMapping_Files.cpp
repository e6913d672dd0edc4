// Key-mapping files: one mapping with its phrase, moved between programs and machines. A file
// comes from anyone, so it is decoded with the classes of a mapping and its phrase alone.
#include "Vask/KSKeyMapping.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "Vask/KSInstrument.h"

namespace {

// The chunk's classes without the program's own: a mapping file holds no program.
QFList* keyMappingFileClassNames()
{
    // Built on the first call and kept for the process; the names are compared by value, so every
    // entry but those two is copied in the chunk's order.
    static QFList* const names = [] {
        QFList* list = QFNew<QFList>();
        QFList* chunk = KSInstrument::getChunkClassNames();
        for (int32_t i = 0; i < chunk->getCount(); i++) {
            auto* name = static_cast<QFString*>(chunk->getObjectAtIndex(i));
            if (!name->isEqual(QFSTR("KSProgram")) && !name->isEqual(QFSTR("KSParameterMapping")))
                list->addObject(name);
        }
        return list;
    }();
    return names;
}

const char* nameOf(QFFilePath* path)
{
    // A null path, or one without a POSIX path, is logged as "(null)".
    QFString* posixPath = path ? path->getPosixPath() : nullptr;
    return posixPath ? posixPath->getCString() : "(null)";
}

void buildPlayChains(TRArrangement* arrangement)
{
    QFList* tracks = arrangement ? arrangement->getTracks() : nullptr;
    // The tracks are walked from last to first; a null arrangement or track list starts the index
    // at -1, so nothing runs.
    for (int32_t i = tracks ? tracks->getCount() - 1 : -1; i >= 0; i--)
        static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->addAllWaveSegmentsToPlayChain();
}

} // namespace

QFFileType* KSKeyMapping::getFileType()
{
    // Created on the first call and kept for the process, so every caller shares one type.
    static QFFileType* const type = [] {
        QFFileType* fileType = QFNew<QFFileType>();
        fileType->setTitle(QFSTR("Fennic Key Mapping"));
        fileType->setName(QFSTR("org.fennic.keymapping"));
        fileType->addExtension(QFSTR("fenk"));
        return fileType;
    }();
    return type;
}

KSKeyMapping* KSKeyMapping::createWithContentsOfFile(QFFilePath* path)
{
    // The instrument's classes are registered before any decoding.
    KSInstrument::registerClasses();
    // A null path reads nothing and takes the same logged failure as an unreadable file.
    QFData* data = path ? QFData::createWithContentsOfFile(path) : nullptr;
    if (!data) {
        QFLog("KSKeyMapping: Cannot read the key mapping file %s", nameOf(path));
        return nullptr;
    }
    // The model lock is held from decoding through setArrangement and the title fallback.
    QFModelLockScope locked;
    QFObject* root = nullptr;
    {
        // The unarchiver lives only for this block, and it may decode only the names from
        // keyMappingFileClassNames.
        QFScopedRelease<QFUnarchiver> unarchiver(QFNew<QFUnarchiver>());
        unarchiver->setAllowedClassNames(keyMappingFileClassNames());
        root = unarchiver->getRootObjectForData(data);
    }
    KSKeyMapping* mapping = nullptr;
    // Two roots are accepted: a whole mapping, which only gets its arrangement's play chains, or a
    // bare arrangement, which is wrapped in a new mapping whose setArrangement takes the
    // arrangement's values and prepares playback.
    if (root && root->isKindOfClassWithName(QFSTR("KSKeyMapping"))) {
        mapping = static_cast<KSKeyMapping*>(root);
        buildPlayChains(mapping->getArrangement());
    } else if (root && root->isKindOfClassWithName(QFSTR("TRArrangement"))) {
        auto* arrangement = static_cast<TRArrangement*>(root);
        // The play chains are built before setArrangement prepares playback.
        buildPlayChains(arrangement);
        mapping = QFAutorelease(QFNew<KSKeyMapping>());
        mapping->setArrangement(arrangement);
    } else {
        QFLog("KSKeyMapping: %s holds no key mapping", nameOf(path));
        return nullptr;
    }
    // Here the path is not null, because data was read from it; an empty or missing title becomes
    // the file name without its extension, so "Bass.fenk" gives "Bass".
    if (!mapping->getTitle() || mapping->getTitle()->getLength() == 0)
        mapping->setTitle(path->getLastPathComponentWithoutExtension());
    return mapping;
}

bool KSKeyMapping::writeToFile(QFFilePath* path)
{
    if (!path)
        return false;
    // The archive is made under the model lock, and the file is written only after the lock is
    // released.
    QFData* data = nullptr;
    {
        QFModelLockScope locked;
        QFScopedRelease<QFArchiver> archiver(QFNew<QFArchiver>());
        data = archiver->getDataForRootObject(this);
    }
    // A null archive and a failed write both log and return false.
    if (!data || !data->writeToFileAtomically(path, true)) {
        QFLog("KSKeyMapping: Cannot write the key mapping file %s", nameOf(path));
        return false;
    }
    return true;
}
