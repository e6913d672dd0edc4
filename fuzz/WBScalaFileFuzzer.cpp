// Scala scale files come from anyone. Whatever the bytes, the reader answers a 12-step scale or
// null after its alert; a scale it answers is searched, named, moved and mapped as the melody
// editors would, so every operation must stay safe on any scale a file can make.
#include "QFFuzzSupport.h"

#include "Common/Model/WBToneScale.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One file per process, rewritten for every input.
const std::string& inputPath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/fennic-scala-fuzz-XXXXXX";
        const int descriptor = mkstemp(pattern);
        if (descriptor < 0)
            std::abort();
        close(descriptor);
        return std::string(pattern);
    }();
    return path;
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
    FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return QFFuzzRun([&] {
        WBToneScale* scale = WBToneScale::readScalaFile(QFFilePath::createWithPosixPath(QFString::createWithCString(inputPath().c_str())));
        if (scale)
            exercise(scale);
    });
}
