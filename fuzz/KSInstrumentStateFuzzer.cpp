// The host's state chunk (and a program file) arrives as any bytes: the instrument must refuse
// it whole or take a whole program with the phrases of its keys, play a block and a note of its
// first mapped key with it, take a new tempo, let go of a removed key mapping and write it out
// again.
#include "QFFuzzSupport.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Values/QFData.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSProgram.h"

namespace {

void playBlock(KSInstrument* instrument)
{
    float left[64] = {};
    float right[64] = {};
    float* outputs[2] = { left, right };
    instrument->processSamples(nullptr, outputs, 64);
}

// A note of the first key that has a mapping: struck, held for a few blocks, released.
void playNote(KSInstrument* instrument)
{
    KSProgram* program = instrument->getProgram();
    int32_t key = 0;
    while (key < KSProgram::kKeyCount && !program->getKeyMapping(key))
        key++;
    if (key == KSProgram::kKeyCount)
        return;
    QFList* none = QFAutorelease(QFNew<QFList>());
    instrument->setBlockEvents(QFList::createWithObjects(
        QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, key, 100), 13)));
    playBlock(instrument);
    instrument->setBlockEvents(none);
    playBlock(instrument);
    instrument->setBlockEvents(QFList::createWithObjects(
        QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOff(0, key, 0), 7)));
    playBlock(instrument);
    instrument->setBlockEvents(none);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        KSInstrument::registerClasses();
        // A chunk's lists and dictionaries may hold each other or the program; reference
        // counting never frees such a cycle, taken or refused.
        QFFuzzCyclesMayStay cyclesMayStay;
        QFScopedRelease<KSInstrument> instrument(QFNew<KSInstrument>());
        instrument->createVoices();
        instrument->setSampleRate(44100.0);
        instrument->setBufferSize(64);
        instrument->setOutputChannelFormat(2);
        // Odd sizes arrive while blocks run, so the program waits for the next block.
        if (size % 2)
            instrument->run();
        instrument->setParameterState(QFData::createWithBytes(data, static_cast<int32_t>(size)));
        playBlock(instrument.get());
        playNote(instrument.get());
        instrument->setTempo(90.0);
        KSProgram* program = instrument->getProgram();
        for (int32_t key = 0; key < KSProgram::kKeyCount; key++) {
            KSKeyMapping* mapping = program->getKeyMapping(key);
            if (mapping && mapping->getArrangement()) {
                mapping->setCycleEnd(mapping->getArrangement()->getPlayRangeEndTime() + 1.0);
                program->removeKeyMapping(mapping);
                break;
            }
        }
        playBlock(instrument.get());
        program->purgeRemovedKeyMappings();
        if (QFData* state = instrument->getParameterState())
            instrument->setParameterState(state);
        instrument->stop();
    });
}
