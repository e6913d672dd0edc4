#include "Common/UserInterface/Application/TRTirandelApplication.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFModelObject.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <atomic>

namespace {

std::atomic<bool> playingOriginal { false };
std::atomic<bool> playingDetectedPitch { false };
std::atomic<bool> speedControlActive { false };

// The bytes "2613" as a big-endian number.
constexpr int32_t kMelodyDefinitionFileVersion = 842412339;

TRNewerDefinitionFileHandler gNewerFileHandler = nullptr;
void* gNewerFileContext = nullptr;
QFModelObject* gCurrentArrangement = nullptr;
bool gEditorWindowCurrent = false;

} // namespace

bool TRTirandelApplication::isPlayingOriginal()
{
    return playingOriginal.load(std::memory_order_relaxed);
}

void TRTirandelApplication::setPlayingOriginal(bool flag)
{
    playingOriginal.store(flag, std::memory_order_relaxed);
}

bool TRTirandelApplication::isPlayingDetectedPitch()
{
    return playingDetectedPitch.load(std::memory_order_relaxed);
}

void TRTirandelApplication::setPlayingDetectedPitch(bool flag)
{
    playingDetectedPitch.store(flag, std::memory_order_relaxed);
}

bool TRTirandelApplication::isSpeedControlActive()
{
    return speedControlActive.load(std::memory_order_relaxed);
}

void TRTirandelApplication::setSpeedControlActive(bool flag)
{
    speedControlActive.store(flag, std::memory_order_relaxed);
}

int32_t TRTirandelApplication::getMelodyDefinitionFileVersion()
{
    return kMelodyDefinitionFileVersion;
}

bool TRTirandelApplication::handleNewerDefinitionFile(QFFilePath* detectionFilePath)
{
    if (gNewerFileHandler)
        return gNewerFileHandler(detectionFilePath, gNewerFileContext);
    QFString* name = detectionFilePath ? detectionFilePath->getPosixPath() : nullptr;
    QFLog("The melody definition file %s was written by a newer version.", name ? name->getCString() : "");
    return false;
}

void TRTirandelApplication::setNewerDefinitionFileHandler(TRNewerDefinitionFileHandler handler, void* context)
{
    gNewerFileHandler = handler;
    gNewerFileContext = handler ? context : nullptr;
}

QFFilePath* TRTirandelApplication::getAudioFolderForFile(QFFilePath* documentPath)
{
    QFFilePath* folder = documentPath ? documentPath->getDirectory() : nullptr;
    QFString* name = folder ? documentPath->getLastPathComponentWithoutExtension() : nullptr;
    return name ? folder->getPathToFileWithName(QFString::createWithFormat("%@ Audio", name)) : nullptr;
}

QFModelObject* TRTirandelApplication::getCurrentArrangement()
{
    return gCurrentArrangement;
}

void TRTirandelApplication::setCurrentArrangement(QFModelObject* arrangement)
{
    QFAssign(gCurrentArrangement, arrangement);
}

bool TRTirandelApplication::isEditorWindowCurrent()
{
    return gEditorWindowCurrent;
}

void TRTirandelApplication::setEditorWindowCurrent(bool current)
{
    gEditorWindowCurrent = current;
}

float TRTirandelApplication::getTestParameter(int32_t index)
{
    auto* arrangement = dynamic_cast<TRArrangement*>(gCurrentArrangement);
    if (!arrangement || index < 0 || index >= TRArrangementPlayParams::kTestValueCount)
        return 0.0f;
    return arrangement->getPlayParams()->testValues[index].load(std::memory_order_relaxed);
}
