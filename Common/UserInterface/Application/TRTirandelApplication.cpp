/*
 * Holds the process-wide answers the model asks of the application. Three play flags live in
 * relaxed atomics for the audio thread. Plain file-scope globals hold the newer-file handler with
 * its context, the current arrangement and melody and the editor-window flag. The filter commands
 * take the model lock and find the first note's wave segment in two places: the current
 * arrangement's track 0 and the current melody. They build only when both exist. getTestParameter
 * reads one bounds-checked atomic test value from the current arrangement's play parameters.
 */
#include "Common/UserInterface/Application/TRTirandelApplication.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Filters/TRTransformationFilterBuilders.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "QFFoundation/Model/QFModelObject.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <atomic>

namespace {

// Each play flag is independent and guards no other data, so relaxed loads and stores are enough.
std::atomic<bool> playingOriginal { false };
std::atomic<bool> playingDetectedPitch { false };
std::atomic<bool> speedControlActive { false };

// The bytes "2613" as a big-endian number.
constexpr int32_t kMelodyDefinitionFileVersion = 842412339;

// The context only means something together with a handler; setNewerDefinitionFileHandler clears
// it when the handler is null.
TRNewerDefinitionFileHandler gNewerFileHandler = nullptr;
void* gNewerFileContext = nullptr;
// These three are plain globals because only the user-interface thread touches them. The two
// pointers are assigned through QFAssign in their setters.
QFModelObject* gCurrentArrangement = nullptr;
TRMelody* gCurrentMelody = nullptr;
bool gEditorWindowCurrent = false;

// The wave segment of the melody's first note, null without one.
TRWaveSegment* firstWaveSegmentOfMelody(TRMelody* melody)
{
    // Each step tolerates null, so a missing melody or a melody without notes both answer null.
    TRMelodyNote* note = melody ? melody->getFirstNote() : nullptr;
    return note ? note->getWaveSegment() : nullptr;
}

// The model and the target of the filter commands; false when either is missing.
bool transformationFilterSegments(TRWaveSegment** model, TRWaveSegment** target)
{
    // dynamic_cast answers null when the current model object is no arrangement, which makes the
    // command do nothing, as when no document is current.
    auto* arrangement = dynamic_cast<TRArrangement*>(gCurrentArrangement);
    TRTrack* track = arrangement ? arrangement->getTrackAtIndex(0) : nullptr;
    *model = firstWaveSegmentOfMelody(track ? track->getMelody() : nullptr);
    *target = firstWaveSegmentOfMelody(gCurrentMelody);
    // Both out-parameters are written even when the answer is false.
    return *model && *target;
}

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
    // An installed handler decides alone. The log line and the false answer are the default, so
    // the read goes on.
    if (gNewerFileHandler)
        return gNewerFileHandler(detectionFilePath, gNewerFileContext);
    // A null path, or a path without a POSIX form, logs an empty name rather than passing null to
    // %s.
    QFString* name = detectionFilePath ? detectionFilePath->getPosixPath() : nullptr;
    QFLog("The melody definition file %s was written by a newer version.", name ? name->getCString() : "");
    return false;
}

void TRTirandelApplication::setNewerDefinitionFileHandler(TRNewerDefinitionFileHandler handler, void* context)
{
    gNewerFileHandler = handler;
    // Dropping the context along with a null handler leaves no pointer from a former handler.
    gNewerFileContext = handler ? context : nullptr;
}

QFFilePath* TRTirandelApplication::getAudioFolderForFile(QFFilePath* documentPath)
{
    // For "/Songs/Tune.trd" the folder is "/Songs", the name "Tune" and the answer "/Songs/Tune
    // Audio". A null at any step answers null.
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

TRMelody* TRTirandelApplication::getCurrentMelody()
{
    return gCurrentMelody;
}

void TRTirandelApplication::setCurrentMelody(TRMelody* melody)
{
    QFAssign(gCurrentMelody, melody);
}

void TRTirandelApplication::generateTransformationFilter()
{
    // The lock is held until return, covering both the segment lookup and the build.
    QFModelLockScope locked;
    TRWaveSegment* model = nullptr;
    TRWaveSegment* target = nullptr;
    if (transformationFilterSegments(&model, &target))
        buildTransformationFilter(model, target);
}

void TRTirandelApplication::generateTransformationFilterUsingPhases()
{
    // As above, one lock spans the lookup and the complex build.
    QFModelLockScope locked;
    TRWaveSegment* model = nullptr;
    TRWaveSegment* target = nullptr;
    if (transformationFilterSegments(&model, &target))
        buildComplexTransformationFilter(model, target);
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
    // The bounds check rejects negative indices and any index at or past kTestValueCount,
    // answering 0 instead of reading outside testValues.
    if (!arrangement || index < 0 || index >= TRArrangementPlayParams::kTestValueCount)
        return 0.0f;
    return arrangement->getPlayParams()->testValues[index].load(std::memory_order_relaxed);
}
