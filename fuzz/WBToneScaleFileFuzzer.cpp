// Tone-scale files, and the scales inside arrangements and soundbanks, are object archives from
// outside. Whatever the bytes, decoding answers a graph or null; a scale that comes back is
// searched, named, moved and mapped as the editors would, and must archive and decode again.
#include "QFFuzzSupport.h"

#include "Common/Model/Scales/WBToneScale.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

namespace {

void registerClasses()
{
    static const bool registered = [] {
        QFScopedRelease<WBToneScale> scale(QFNew<WBToneScale>());
        scale->getClassDescription();
        return true;
    }();
    (void)registered;
}

QFObject* decode(QFData* bytes)
{
    // Object numbers decide who holds whom, so inputs make lists and dictionaries that hold
    // each other; reference counting never frees such a cycle. What the edits make is checked.
    QFFuzzCyclesMayStay cyclesMayStay;
    return QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(bytes);
}

void exercise(WBToneScale* scale)
{
    for (float cents : { -1300.0f, 0.0f, 6050.0f, 12799.0f }) {
        scale->getNearestStepForCents(cents);
        scale->getNearestUsedStepForCents(cents);
        scale->getUsedStepAbove(cents);
        scale->getUsedStepBelow(cents);
    }
    for (int32_t step : { -13, 0, 61 }) {
        scale->getStepPitch(step);
        scale->getNextUsedStep(step, 1);
        scale->getNextUsedKeyStepAfter(step);
        scale->getPreviousUsedKeyStepBefore(step);
        scale->getNoteNameWithOctave(step);
    }
    scale->getFifthsCentre();
    WBToneScale::getKeyStepMapping(scale, WBToneScale::getDefaultToneScale(), 2);
    WBToneScale::getKeyStepMapping(WBToneScale::getDefaultToneScale(), scale, 1);
    scale->setTuningForStepFrequency(9, 440.0);
    scale->setScaleBaseNote(3);
    scale->setKeyBaseNote(-5);
    scale->setKeyBaseNoteKeepingKeySteps(2);
    scale->switchToRelativeScale();
    scale->getKeySignature();
    QFScopedRelease<QFObject> copy(scale->copy());
    static_cast<WBToneScale*>(copy.get())->copyFromToneScale(scale);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    registerClasses();
    return QFFuzzRun([&] {
        auto* scale = dynamic_cast<WBToneScale*>(decode(QFData::createWithBytes(data, static_cast<int32_t>(size))));
        if (!scale)
            return;
        exercise(scale);
        QFData* again = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(scale);
        if (again)
            decode(again);
        // The editors' notifications wait for the idle pass, as they would in the application.
        QFEventLoopDidProcessEvent(nullptr);
    });
}
