// A key-mapping file arrives from anyone: the editor must refuse it whole or take a mapping (or
// an arrangement) that a program can place on a key, play a block with, and write out again.
#include "QFFuzzSupport.h"

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSProgram.h"

#include <string>

#include <unistd.h>

namespace {

QFFilePath* scratchFile(const char* name)
{
    static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = folder + "/ks_keymapping_fuzz_" + std::to_string(getpid()) + "_" + name;
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

void playBlock(KSInstrument* instrument)
{
    float left[64] = {};
    float right[64] = {};
    float* outputs[2] = { left, right };
    instrument->processSamples(nullptr, outputs, 64);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        KSInstrument::registerClasses();
        // The phrase's lists and dictionaries may hold each other; reference counting never
        // frees such a cycle, taken or refused.
        QFFuzzCyclesMayStay cyclesMayStay;
        QFFilePath* file = scratchFile("in.fenk");
        QFData::createWithBytes(data, static_cast<int32_t>(size))->writeToFile(file);
        KSKeyMapping* mapping = KSKeyMapping::createWithContentsOfFile(file);
        file->deleteFile();
        if (!mapping)
            return;
        QFScopedRelease<KSInstrument> instrument(QFNew<KSInstrument>());
        instrument->setSampleRate(44100.0);
        instrument->setBufferSize(64);
        instrument->setOutputChannelFormat(2);
        instrument->run();
        KSProgram* program = instrument->getProgram();
        program->setKeyMapping(mapping, 60);
        mapping->setPitchShift(0.5f);
        playBlock(instrument.get());
        QFFilePath* again = scratchFile("out.fenk");
        if (mapping->writeToFile(again))
            KSKeyMapping::createWithContentsOfFile(again);
        again->deleteFile();
        program->removeKeyMapping(mapping);
        playBlock(instrument.get());
        instrument->stop();
        program->purgeRemovedKeyMappings();
    });
}
