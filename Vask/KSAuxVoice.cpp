/*
 * Runs the audition voice's playback. On the user-interface thread, playArrangements waits until
 * the voice is not rendering, loads its two own key mappings with the arrangements, builds one
 * processor list per mapping and binds the first. On the audio thread, arrangementDidEnd unbinds
 * the finished mapping and binds the other one when it holds an arrangement. Binding publishes
 * either a prebuilt list or a single track processor through release stores, so the render side
 * only reads pointers that were built beforehand. stopPlaying deactivates the voice, waits, and
 * clears the bindings and both mappings' arrangements.
 */
#include "Vask/KSAuxVoice.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Threads/QFThread.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSProgram.h"

QFClassDescription* KSAuxVoice::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "KSAuxVoice", "KSVoice", &QFMakeBare<KSAuxVoice> };
    static QFClassSlot slot;
    return slot.describe<KSVoice>(kRecord, this);
}

void KSAuxVoice::initObject()
{
    KSVoice::initObject();
    _setGains(1.0f, 1.0f);
    // No owner yet: the instrument that makes this voice sets itself right after creating it.
    setInstrument(nullptr);
    for (KSKeyMapping*& mapping : _mappings) {
        mapping = QFNew<KSKeyMapping>();
        // The back link is cleared again in releaseObjects before the mapping is released.
        mapping->setAuditionVoice(this);
    }
    setChainsArrangements(true);
}

void KSAuxVoice::releaseObjects()
{
    // The render side's list pointer is cleared first, so it never points at a list released
    // below.
    _processorList.store(nullptr);
    _setKeyMapping(nullptr);
    for (int32_t i = 0; i < 2; i++) {
        if (_mappings[i])
            _mappings[i]->setAuditionVoice(nullptr);
        QFRelease(_mappings[i]);
        QFRelease(_processorLists[i]);
    }
    KSVoice::releaseObjects();
}

void KSAuxVoice::_waitWhileRendering()
{
    // Returns at once when no block is inside the voice; otherwise it spins, yielding, until the
    // render side clears its flag.
    while (isRenderingVoice())
        QFThread::yield();
}

int32_t KSAuxVoice::_indexOf(KSKeyMapping* mapping) const
{
    for (int32_t i = 0; i < 2; i++) {
        // A null mapping never matches, even against an empty slot; a mapping that is not one of
        // the two gives -1.
        if (mapping && mapping == _mappings[i])
            return i;
    }
    return -1;
}

void KSAuxVoice::playArrangement(TRArrangement* arrangement)
{
    playArrangements(arrangement, nullptr);
}

void KSAuxVoice::playArrangements(TRArrangement* arrangement, TRArrangement* next)
{
    _waitWhileRendering();
    KSInstrument* owner = _owner();
    KSProgram* program = owner ? owner->getProgram() : nullptr;
    // Kept before the audition gain takes over; 0 when there is no owner or no program.
    _savedProgramGain = program ? program->getGain() : 0.0f;
    setAuditionGainActive(true);
    stopPlaying();
    // Waits once more, so no block is inside the voice while the mappings' arrangements change
    // below.
    _waitWhileRendering();
    _mappings[0]->setArrangement(arrangement);
    _mappings[1]->setArrangement(next);
    _makeProcessorList(0);
    _makeProcessorList(1);
    // Both mappings share this time stamp. A lone arrangement whose sound starts at 1.5 starts at
    // 1.5; with a follower, playback starts at 0.
    _timeStamp->setSongTime(!next && arrangement ? arrangement->getSoundStartTime() : 0.0);
    bindKeyMapping(_mappings[0]);
    // The mapping is bound before activation, so the first block that renders the voice already
    // finds its processors in place.
    setActive(true);
}

void KSAuxVoice::_makeProcessorList(int32_t index)
{
    QFRelease(_processorLists[index]);
    TRArrangement* arrangement = _mappings[index]->getArrangement();
    QFList* tracks = arrangement ? arrangement->getTracks() : nullptr;
    // An arrangement with fewer than two tracks gets no list; bindKeyMapping then uses the first
    // track's processor alone.
    if (!tracks || tracks->getCount() < 2)
        return;
    _processorLists[index] = QFNew<QFList>();
    for (int32_t i = 0; i < tracks->getCount(); i++) {
        // Tracks without a processor are skipped: three tracks, one of them without a processor,
        // give a list of two.
        if (TRTirandelProcessor* processor = static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->getProcessor())
            _processorLists[index]->addObject(processor);
    }
}

void KSAuxVoice::bindKeyMapping(KSKeyMapping* mapping)
{
    // Both mappings are the voice's own and outlive the binding: nothing is retained here, so
    // the switch at a cycle end frees nothing on the audio thread.
    _setKeyMapping(mapping);
    TRArrangement* arrangement = mapping ? mapping->getArrangement() : nullptr;
    if (!arrangement)
        return;
    QFAudioTimeManager* manager = mapping->getTimeManager();
    // 44100 stands in only while no sample rate is set.
    const double sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    // The time advance per block is tempo × frames ÷ rate; for example, 120 × 512 ÷ 44100 ≈ 1.393.
    manager->setTimeAdvancePerBlock(_playTempoOf(mapping) * getBufferSize() / sampleRate);
    manager->setCurrentTimeStamp(_timeStamp);
    manager->setPlaying(true);
    arrangement->resetTrackProcessors();
    const int32_t index = _indexOf(mapping);
    QFList* list = index >= 0 ? _processorLists[index] : nullptr;
    _processorList.store(list, std::memory_order_release);
    QFList* tracks = arrangement->getTracks();
    TRTirandelProcessor* single = !list && tracks && tracks->getCount() > 0
        ? static_cast<TRTrack*>(tracks->getObjectAtIndex(0))->getProcessor()
        : nullptr;
    // Exactly one path is published: with a list the single processor is null, and with one track
    // the list is null and track 0's processor plays.
    _trackProcessor.store(single, std::memory_order_release);
}

void KSAuxVoice::arrangementDidEnd()
{
    // -1 when nothing is bound or the bound mapping is not one of the two; then only the observers
    // are notified.
    const int32_t index = _indexOf(getKeyMapping());
    if (index >= 0) {
        _mappings[index]->getTimeManager()->setPlaying(false);
        _setKeyMapping(nullptr);
        _processorList.store(nullptr, std::memory_order_release);
        _trackProcessor.store(nullptr, std::memory_order_release);
        // 1 − index picks the other slot (0 gives 1, 1 gives 0). With no follower that slot is
        // empty, so the voice falls silent but stays active.
        KSKeyMapping* other = _mappings[1 - index];
        if (other->getArrangement())
            bindKeyMapping(other);
    }
    if (KSInstrument* owner = _owner())
        owner->notifyParameterObservers(KSInstrumentChannelAudition, 1);
}

void KSAuxVoice::stopPlaying()
{
    _waitWhileRendering();
    // An inactive voice has nothing bound, so there is nothing to clear.
    if (!isActive())
        return;
    setActive(false);
    // The block in progress finishes before the pointers it reads are cleared.
    _waitWhileRendering();
    _setKeyMapping(nullptr);
    _processorList.store(nullptr, std::memory_order_release);
    _trackProcessor.store(nullptr, std::memory_order_release);
    for (KSKeyMapping* mapping : _mappings) {
        mapping->getTimeManager()->setPlaying(false);
        // Emptied, so getPlayingArrangement and a later chain switch find nothing.
        mapping->setArrangement(nullptr);
    }
}

TRArrangement* KSAuxVoice::getPlayingArrangement()
{
    KSKeyMapping* mapping = getKeyMapping();
    // Null while inactive, even when a mapping is still bound.
    return isActive() && mapping ? mapping->getArrangement() : nullptr;
}
