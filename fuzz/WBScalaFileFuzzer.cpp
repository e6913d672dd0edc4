// Scala scale files come from anyone. Whatever the bytes, the reader answers a 12-step scale or
// null after its alert; a scale it answers is searched, named, moved and mapped as the melody
// editors would, so every operation must stay safe on any scale a file can make.
#include "QFFuzzSupport.h"

#include "Common/Model/Scales/WBToneScale.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include <string>
#include <unistd.h>

namespace {

// Each input goes through a file of its own, removed once read; in memory where the system
// offers it. An empty answer when no file could be made.
std::string writeInput(const uint8_t* data, size_t size)
{
    for (const char* folder : { "/dev/shm", "/tmp" }) {
        std::string path = std::string(folder) + "/fennic-scala-fuzz-XXXXXX";
        const int descriptor = mkstemp(path.data());
        if (descriptor < 0)
            continue;
        size_t written = 0;
        while (written < size) {
            const ssize_t count = write(descriptor, data + written, size - written);
            if (count <= 0)
                break;
            written += static_cast<size_t>(count);
        }
        close(descriptor);
        return path;
    }
    return {};
}

void exercise(WBToneScale* scale)
{
    for (float cents : { -1300.0f, 0.0f, 6050.0f, 12799.0f }) {
        scale->getNearestUsedStepForCents(cents);
        scale->getUsedStepAbove(cents);
        scale->getUsedStepBelow(cents);
    }
    for (int32_t step : { -13, 0, 61 }) {
        scale->getStepPitch(step);
        scale->getNextUsedStep(step, -1);
        scale->getNoteNameWithOctave(step);
    }
    WBToneScale::getKeyStepMapping(scale, WBToneScale::getDefaultToneScale(), 1);
    WBToneScale::getKeyStepMapping(WBToneScale::getDefaultToneScale(), scale, 2);
    scale->setScaleBaseNote(5);
    scale->setKeyBaseNoteKeepingKeySteps(7);
    scale->switchToRelativeScale();
    scale->getKeySignature();
    QFScopedRelease<QFObject> copy(scale->copy());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeInput(data, size);
    if (path.empty())
        return 0;
    QFFuzzRun([&] {
        WBToneScale* scale = WBToneScale::readScalaFile(QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str())));
        if (scale)
            exercise(scale);
        // The editors' notifications wait for the idle pass, as they would in the application.
        QFEventLoopDidProcessEvent(nullptr);
    });
    unlink(path.c_str());
    return 0;
}
