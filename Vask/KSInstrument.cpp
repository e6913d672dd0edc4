/*
 * Turns MIDI and host parameters into sound through a current KSProgram that can be swapped while
 * audio runs. setProgram and setParameterState run off the audio thread under the model lock, then
 * the program lock, and put a retained program in a pending slot. processSamples adopts that
 * program at the start of each block and pushes the old one onto a lock-free chain. The chain is
 * released once a quiet block (no key held, no voice sounding) has ended after the swap, or at
 * once while processing is stopped. Chunks for hosts are archives of the program plus the
 * parameter values, and only a fixed list of classes may be decoded from them. Key flags,
 * parameter values, the block counters and the rendering flag are atomics shared with the audio
 * thread. Each block renders the voices, then the audition voice, then a soft limiter with the
 * program's gain.
 */
#include "Vask/KSInstrument.h"

#include "QFAudio/Effects/QFSimpleLimiter.h"
#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Filters/TRTransformationFilter.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeMarker.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerAux.h"
#include "QFAudio/Mixer/QFAudioMixerInsert.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "Vask/KSAuxVoice.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSParameterMapping.h"
#include "Vask/KSProgram.h"
#include "Vask/KSVoice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The value sent to parameter observers for the keys, program and tempo channels.
constexpr uint8_t kChanged = 1;
// MIDI's All Sound Off controller number.
constexpr uint8_t kAllSoundOffController = 120;
// Eight stereo pairs: named descriptions are given only when the output has 16 channels.
constexpr int32_t kOutputPairs = 8;

// Immortal: made once per process, read from any thread.
QFList* parameterNames()
{
    // Index i gets the name "Fennic Parameter i+1", so parameter 0 is "Fennic Parameter 1".
    static QFList* const names = [] {
        QFList* list = QFNew<QFList>();
        for (int32_t i = 0; i < KSInstrument::kParameterCount; i++)
            list->addObject(QFAutorelease(QFString::createWithCFormat("Fennic Parameter %i", i + 1)));
        return list;
    }();
    return names;
}

// What a program chunk consists of: the program, its mappings and the classes of the phrases
// they play. A chunk naming any other class is refused before it makes anything, so no host's
// bytes reach the decoders of the rest of the framework (processors of mixer inserts above all).
QFList* chunkClassNames()
{
    static QFList* const names = [] {
        QFList* list = QFNew<QFList>();
        for (const char* name : { "KSProgram", "KSParameterMapping", "KSKeyMapping", "QFString", "QFList", "QFDictionary",
                                  "QFNumber", "QFData", "QFStorage", "TRArrangement", "TRTrack", "TRMelody", "TRMelodyNote",
                                  "TRBezierTimeHandle", "WBBezierSegment", "TRWaveSegment", "TRPlayAlgorithmParams",
                                  "TRTransformationFilter", "TRTimeTrack", "TRTimeMarker", "TRBarTimeDefinition",
                                  "WBToneScale", "QFAudioMixer", "QFAudioMixerTrack", "QFAudioMixerAux",
                                  "QFAudioMixerEqualizer" })
            list->addObject(QFString::createWithCString(name));
        return list;
    }();
    return names;
}

template <class T>
void registerChunkClass()
{
    // Asking a fresh instance for its class description is what makes the class known by name; the
    // scope releases the instance at once.
    QFScopedRelease<T>(QFNew<T>())->getClassDescription();
}

void registerChunkClasses()
{
    // A function-local static runs its initializer once, even with concurrent callers. Every
    // allowed chunk class is registered here except QFString, QFList, QFDictionary, QFNumber,
    // QFData and QFStorage.
    static const bool registered = [] {
        // New model objects autorelease some of what they make.
        QFAutoreleasePoolScope pool;
        registerChunkClass<KSProgram>();
        registerChunkClass<KSParameterMapping>();
        registerChunkClass<KSKeyMapping>();
        registerChunkClass<TRArrangement>();
        registerChunkClass<TRTrack>();
        registerChunkClass<TRMelody>();
        registerChunkClass<TRMelodyNote>();
        registerChunkClass<TRBezierTimeHandle>();
        registerChunkClass<WBBezierSegment>();
        registerChunkClass<TRWaveSegment>();
        registerChunkClass<TRPlayAlgorithmParams>();
        registerChunkClass<TRTransformationFilter>();
        registerChunkClass<TRTimeTrack>();
        registerChunkClass<TRTimeMarker>();
        registerChunkClass<TRBarTimeDefinition>();
        registerChunkClass<WBToneScale>();
        registerChunkClass<QFAudioMixer>();
        registerChunkClass<QFAudioMixerTrack>();
        registerChunkClass<QFAudioMixerAux>();
        registerChunkClass<QFAudioMixerEqualizer>();
        return true;
    }();
    (void)registered;
}

// The parameter values a decoded program carries: null when it has none, else its list, whose
// first entries must all be numbers; `valid` is false when they are not.
QFList* indexedParametersOf(KSProgram* program, bool* valid)
{
    *valid = true;
    QFDictionary* dictionary = program->getParameterDictionary();
    QFObject* stored = dictionary ? dictionary->getObjectForKey(QFSTR("indexedParameters")) : nullptr;
    // A program without the key, or without a dictionary, is valid and simply has no values.
    if (!stored)
        return nullptr;
    if (!stored->isKindOfClassWithName(QFSTR("QFList"))) {
        *valid = false;
        return nullptr;
    }
    auto* values = static_cast<QFList*>(stored);
    // Entries beyond the parameter count are neither checked nor applied later.
    const int32_t count = std::min(values->getCount(), KSInstrument::kParameterCount);
    for (int32_t i = 0; i < count; i++) {
        QFObject* value = values->getObjectAtIndex(i);
        // A null entry also fails, so a list such as [0.5, null] makes the whole chunk invalid.
        if (!value || !value->isKindOfClassWithName(QFSTR("QFNumber")))
            *valid = false;
    }
    return values;
}

// Clears the rendering flag on every way out of a block, a raise included.
class RenderingScope {
public:
    // Sequentially consistent: a thread that marks a key mapping as changing and then finds the
    // flag clear knows that the next block finds the mark.
    explicit RenderingScope(std::atomic<uint8_t>& flag) : _flag(flag) { _flag.store(1, std::memory_order_seq_cst); }
    ~RenderingScope() { _flag.store(0, std::memory_order_seq_cst); }
    // Not copyable, so exactly one scope clears the flag.
    RenderingScope(const RenderingScope&) = delete;
    RenderingScope& operator=(const RenderingScope&) = delete;

private:
    std::atomic<uint8_t>& _flag;
};

} // namespace

float KSPowFloat(float base, float exponent)
{
    return std::pow(base, exponent);
}

KSInstrument::KSInstrument() = default;

KSInstrument::~KSInstrument() = default;

void KSInstrument::registerClasses()
{
    // Runs once per process: chunk classes first, then the instrument's own class.
    static const bool registered = [] {
        registerChunkClasses();
        QFScopedRelease<KSInstrument>(QFNew<KSInstrument>())->getClassDescription();
        return true;
    }();
    (void)registered;
}

QFClassDescription* KSInstrument::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "KSInstrument", "QFPolyMidiInstrument", &QFMakeBare<KSInstrument> };
    static QFClassSlot slot;
    return slot.describe<QFPolyMidiInstrument>(kRecord, this);
}

void KSInstrument::initObject()
{
    QFPolyMidiInstrument::initObject();
    // Each voice renders its own pair and adds it into its outputs.
    setRendersVoicesSeparately(false);
    // The instrument is the audition voice's owner, and releaseObjects stops and detaches it.
    _auditionVoice = QFNew<KSAuxVoice>();
    _auditionVoice->setInstrument(this);
    _programLock = QFNew<QFLock>();
    for (auto& held : _keyHeld)
        held.store(0, std::memory_order_relaxed);
    // Starts at the default tempo, so a host tempo that equals the default never counts as a
    // change.
    _lastHostTempo = kDefaultTempo;
    _rendering.store(0, std::memory_order_relaxed);
    for (auto& value : _parameterValues)
        value.store(0.0f, std::memory_order_relaxed);
    QFScopedRelease<KSProgram> program(QFNew<KSProgram>());
    // _makeCurrent takes its own reference, so the program stays after the scope releases its own.
    setProgram(program.get());
}

void KSInstrument::releaseObjects()
{
    // Programs let go here take their key mappings, model code, out of playback.
    QFModelLockScope locked;
    if (_programLock) {
        QFLockScope lock(_programLock);
        // Passing true frees the whole chain without waiting for a quiet block.
        _releaseReplacedPrograms(true);
    }
    for (std::atomic<KSProgram*>* slot : { &_pendingProgram, &_program }) {
        // The pending slot is emptied before the current one; the exchange guarantees that no
        // other reader still takes the program from its slot.
        if (KSProgram* program = slot->exchange(nullptr, std::memory_order_acq_rel)) {
            program->setOwner(nullptr);
            program->release();
        }
    }
    QFRelease(_programLock);
    QFRelease(_keptChunk);
    if (_auditionVoice) {
        // The voice is stopped before it is detached from its owner.
        _auditionVoice->stop();
        _auditionVoice->setInstrument(nullptr);
        QFRelease(_auditionVoice);
    }
    _freeScratch();
    QFPolyMidiInstrument::releaseObjects();
}

// Programs

void KSInstrument::setProgram(KSProgram* program)
{
    _makeCurrent(program);
}

bool KSInstrument::_makeCurrent(KSProgram* program)
{
    // A null program is refused, and nothing changes.
    QFAssertOr(program, return false);
    // The reserved mode is refused before anything changes, so the program that plays stays.
    if (program->getVoiceMode() == KSVoiceModeReserved) {
        QFNotImplemented();
        return false;
    }
    // The model lock first, then the program lock: the editor changes programs under the first.
    QFModelLockScope locked;
    QFLockScope lock(_programLock);
    // A new program replaces the chunk that getParameterState would otherwise hand back.
    QFRelease(_keptChunk);
    const bool stopped = !isRunning();
    // While running, the chain goes only if a quiet block has ended since the last swap; while
    // stopped, it goes at once.
    _releaseReplacedPrograms(stopped);
    // This reference belongs to the pending slot and later moves to the current slot.
    program->retain();
    program->setOwner(this);
    // Prepared before the audio thread can see it, so no block prepares anything.
    program->prepareTrackProcessors();
    // The new program takes the instrument's tempo, not the one it was saved with.
    program->setTempo(getTempo());
    // A program handed in before the audio thread took the last one never played: it goes at once.
    if (KSProgram* unplayed = _pendingProgram.exchange(program, std::memory_order_acq_rel)) {
        // Example: setProgram(A) then setProgram(B) before any block. A comes back here and is
        // neither current nor B, so it loses its owner. Setting the same program twice keeps its
        // owner and drops only the extra reference.
        if (unplayed != program && unplayed != _program.load(std::memory_order_acquire))
            unplayed->setOwner(nullptr);
        unplayed->release();
    }
    // While stopped, no block will adopt the program, so it is adopted here.
    if (stopped)
        _adoptWhileStopped();
    return true;
}

void KSInstrument::_adoptWhileStopped()
{
    // A block that began before the stop may still be ending.
    while (isRendering())
        QFThread::yield();
    // Releasing before adoption clears the older chain. Releasing after it frees the program that
    // adoption has just pushed, since stopped means nothing can still sound it.
    _releaseReplacedPrograms(true);
    _adoptPendingProgram();
    _releaseReplacedPrograms(true);
}

void KSInstrument::_adoptPendingProgram()
{
    // The pending slot's reference becomes the current slot's reference.
    KSProgram* program = _pendingProgram.exchange(nullptr, std::memory_order_acq_rel);
    if (!program)
        return;
    // The old program's reference moves onto the chain below.
    KSProgram* old = _program.exchange(program, std::memory_order_acq_rel);
    if (old == program) {
        // Made current again: only the pending slot's reference goes, and the program keeps
        // the one it has as the current program, so nothing is freed here.
        program->release();
    } else if (old) {
        // Released off this thread: the chain grows here and is emptied as a whole there.
        _replacedMark.store(_blockEnds.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
        // Compare-exchange push: on failure, head is reloaded and the link is written again. Each
        // program's link lives in its own _nextReplaced.
        KSProgram* head = _replacedPrograms.load(std::memory_order_relaxed);
        do
            old->_nextReplaced = head;
        while (!_replacedPrograms.compare_exchange_weak(head, old, std::memory_order_release, std::memory_order_relaxed));
    }
    _noteOnModeFor(program);
    // Observers hear of the change from the thread that adopted the program, which is the audio
    // thread during playback.
    notifyParameterObservers(KSInstrumentChannelProgram, kChanged);
}

void KSInstrument::_releaseReplacedPrograms(bool stopped)
{
    // A voice may still sound what the old program gave it.
    if (!stopped && !hasLetGoOfKeyMappingsSince(_replacedMark.load(std::memory_order_seq_cst)))
        return;
    // Takes the whole chain in one exchange; programs pushed after this wait for the next call.
    KSProgram* program = _replacedPrograms.exchange(nullptr, std::memory_order_acquire);
    while (program) {
        KSProgram* next = program->_nextReplaced;
        program->_nextReplaced = nullptr;
        // A program that was replaced and then handed in again keeps its owner, because it is
        // still in use.
        if (program != _program.load(std::memory_order_acquire) && program != _pendingProgram.load(std::memory_order_acquire))
            program->setOwner(nullptr);
        program->release();
        program = next;
    }
}

void KSInstrument::applyVoiceMode()
{
    KSProgram* program = getProgram();
    if (!program)
        return;
    if (program->getVoiceMode() == KSVoiceModeReserved) {
        QFNotImplemented();
        return;
    }
    _noteOnModeFor(program);
}

void KSInstrument::_noteOnModeFor(KSProgram* program)
{
    // Polyphonic sets note-on mode 0 and monophonic sets mode 1; any other mode leaves the mode as
    // it is.
    switch (program->getVoiceMode()) {
    case KSVoiceModePolyphonic:
        setNoteOnMode(0);
        break;
    case KSVoiceModeMonophonic:
        setNoteOnMode(1);
        break;
    default:
        break;
    }
}

void KSInstrument::setTempo(double tempo)
{
    // Zero, negative, infinite and NaN tempos are ignored.
    if (!std::isfinite(tempo) || tempo <= 0.0)
        return;
    QFModelLockScope locked;
    _tempo.store(tempo, std::memory_order_relaxed);
    if (KSProgram* program = getProgram())
        program->setTempo(tempo);
}

bool KSInstrument::hasLetGoOfKeyMappingsSince(uint64_t mark)
{
    // Stopped: waits for the last block to end, then reports true whatever the mark.
    if (!isRunning()) {
        // A block that began before the stop may still be ending.
        while (isRendering())
            QFThread::yield();
        return true;
    }
    // Strictly greater: the quiet block must have ended after the swap's mark was taken.
    return _lastQuietBlockEnd.load(std::memory_order_seq_cst) > mark;
}

bool KSInstrument::_isAnyVoiceSounding()
{
    QFList* voices = getVoices();
    const int32_t count = voices ? voices->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        if (static_cast<QFPolyMidiInstrumentVoice*>(voices->getObjectAtIndex(i))->isActive())
            return true;
    }
    return false;
}

void KSInstrument::_reportBlockEnd()
{
    // Voices take key mappings only for held keys and keep them until they end, so a block
    // that ends with no key held and no voice sounding leaves no voice on a mapping it took.
    const bool quiet = !isAnyKeyHeld() && !_isAnyVoiceSounding();
    // fetch_add returns the earlier count, so +1 is this block's number: the first block is 1.
    const uint64_t ended = _blockEnds.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (quiet)
        _lastQuietBlockEnd.store(ended, std::memory_order_seq_cst);
}

void KSInstrument::prepareForProcessing()
{
    // Prepared here, off the audio thread, so that no block does it.
    if (KSProgram* program = getProgram())
        program->prepareTrackProcessors();
    QFPolyMidiInstrument::prepareForProcessing();
    const int32_t frames = std::max(getBufferSize(), 1);
    // A buffer size of 0 counts as 1 frame; the buffers are reallocated only when the frame count
    // changes.
    if (frames != _scratchFrames) {
        // A block that began before the stop may still be ending.
        while (isRendering())
            QFThread::yield();
        _freeScratch();
        for (float*& channel : _scratch) {
            channel = static_cast<float*>(QFAllocateMemory(static_cast<size_t>(frames) * sizeof(float)));
            // Zeroed, so a buffer that has not been rendered into yet holds silence.
            std::memset(channel, 0, static_cast<size_t>(frames) * sizeof(float));
        }
        _scratchFrames = frames;
    }
    if (_auditionVoice) {
        _auditionVoice->setSampleRate(getSampleRate());
        _auditionVoice->setBufferSize(getBufferSize());
        _auditionVoice->setOutputChannelFormat(getOutputChannelFormat());
        _auditionVoice->setInputChannelFormat(getInputChannelFormat());
        // The audition voice mirrors the instrument's rate, size and formats before it runs.
        _auditionVoice->run();
    }
}

void KSInstrument::_freeScratch()
{
    for (float*& channel : _scratch) {
        QFFreeMemory(channel);
        channel = nullptr;
    }
    _scratchFrames = 0;
}

float* KSInstrument::getCycleScratch(int32_t channel) const
{
    // Only channels 0 and 1 exist; any other channel gives null.
    return channel >= 0 && channel < 2 ? _scratch[channel] : nullptr;
}

void KSInstrument::releaseProcessingResources()
{
    // The audition voice stops before the base releases its resources.
    if (_auditionVoice)
        _auditionVoice->stop();
    QFPolyMidiInstrument::releaseProcessingResources();
    if (_programLock) {
        QFModelLockScope locked;
        QFLockScope lock(_programLock);
        // Processing has stopped, so the pending program becomes current here and the chain is
        // freed.
        _adoptWhileStopped();
    }
}

// State

QFData* KSInstrument::getParameterState()
{
    QFModelLockScope locked;
    QFLockScope lock(_programLock);
    _releaseReplacedPrograms(!isRunning());
    if (KSProgram* current = getProgram())
        current->purgeRemovedKeyMappings();
    if (_keptChunk)
        return _keptChunk;
    KSProgram* program = _pendingProgram.load(std::memory_order_acquire);
    // The pending program is the newest one, even if no block has adopted it yet.
    if (!program)
        program = _program.load(std::memory_order_acquire);
    if (!program)
        return nullptr;
    QFList* values = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < kParameterCount; i++)
        values->addObject(QFNumber::createWithFloat(getParameterValue(i)));
    // Writes the live values into the program itself under the key that _takeParameterState reads
    // back.
    program->getParameterDictionary()->setObjectForKey(values, QFSTR("indexedParameters"));
    QFScopedRelease<QFArchiver> archiver(QFNew<QFArchiver>());
    return archiver->getDataForRootObject(program);
}

QFList* KSInstrument::getChunkClassNames()
{
    return chunkClassNames();
}

void KSInstrument::setParameterState(QFData* data)
{
    _takeParameterState(data);
}

bool KSInstrument::_takeParameterState(QFData* data)
{
    // Classes must be known by name before the decoder meets them.
    registerChunkClasses();
    // Decoding and preparing phrases are model code.
    QFModelLockScope locked;
    KSProgram* program = nullptr;
    QFList* missingFiles = nullptr;
    {
        // A host loading a song waits for no question: missing files fail the chunk instead.
        TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
        const bool interactive = pool->isInteractive();
        pool->setInteractive(false);
        QFScopedRelease<QFUnarchiver> unarchiver(QFNew<QFUnarchiver>());
        // The allow list makes a chunk naming any other class fail before anything is made.
        unarchiver->setAllowedClassNames(chunkClassNames());
        unarchiver->setUserInfo(QFAutorelease(QFNew<QFDictionary>()));
        QFObject* root = unarchiver->getRootObjectForData(data);
        // A root of any other class counts as a failure; the missing files are then read from the
        // user info handed to the decoder.
        if (root && root->isKindOfClassWithName(QFSTR("KSProgram")))
            program = static_cast<KSProgram*>(root);
        else
            missingFiles = dynamic_cast<QFList*>(unarchiver->getUserInfo()->getObjectForKey(QFSTR("MissingFiles")));
        // The pool's earlier interactivity comes back once decoding is done.
        pool->setInteractive(interactive);
    }
    // The chunk is kept only when decoding failed with at least one missing file.
    if (!program && missingFiles && missingFiles->getCount() > 0 && data) {
        QFString* missing = nullptr;
        for (int32_t i = 0; i < missingFiles->getCount(); i++) {
            QFObject* item = missingFiles->getObjectAtIndex(i);
            // Entries are joined with "; ", so ["a.wav", "b.wav"] becomes "a.wav; b.wav".
            missing = missing ? QFString::createWithFormat("%@; %@", missing, item) : QFString::createWithFormat("%@", item);
        }
        QFLog("KSInstrument::setParameterState(): The program needs what is missing here (%s); its chunk is kept until the "
              "program changes",
              missing->getCString());
        // A copy is kept; _makeCurrent drops it when the next program arrives.
        QFAssign(_keptChunk, QFData::createWithData(data));
        return false;
    }
    if (!program) {
        QFLog("KSInstrument::setParameterState(): Not a KSProgram");
        return false;
    }
    bool valid = true;
    QFList* values = indexedParametersOf(program, &valid);
    if (!valid) {
        QFLog("KSInstrument::setParameterState(): The parameter values are not numbers");
        // The whole chunk is refused, and the current program keeps playing.
        return false;
    }
    // A program in reserved mode skips preparation, because _makeCurrent refuses it right after.
    if (program->getVoiceMode() != KSVoiceModeReserved)
        program->prepareKeyMappings();
    if (!_makeCurrent(program))
        return false;
    // Values are applied only after the program is current. NaN leaves the old value in place, and
    // everything else is clamped: 1.4 becomes 1 and −0.2 becomes 0.
    const int32_t count = values ? std::min(values->getCount(), kParameterCount) : 0;
    for (int32_t i = 0; i < count; i++) {
        const float value = static_cast<QFNumber*>(values->getObjectAtIndex(i))->getFloatValue();
        if (!std::isnan(value))
            setParameterValue(std::clamp(value, 0.0f, 1.0f), i);
    }
    return true;
}

// Parameters

int32_t KSInstrument::getParameterCount()
{
    return kParameterCount;
}

void KSInstrument::setParameterValue(float value, int32_t index)
{
    if (index < 0 || index >= kParameterCount)
        return;
    // Stored here for getParameterValue and the per-key factors, then passed on to the base.
    _parameterValues[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
    QFPolyMidiInstrument::setParameterValue(value, index);
}

float KSInstrument::getParameterValue(int32_t index)
{
    if (index < 0 || index >= kParameterCount)
        return 0.0f;
    // Any index outside the range reads as 0.
    return _parameterValues[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

QFString* KSInstrument::getParameterName(int32_t index)
{
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    return static_cast<QFString*>(parameterNames()->getObjectAtIndex(index));
}

int32_t KSInstrument::getObservedParameterCount()
{
    return KSInstrumentChannelCount;
}

QFString* KSInstrument::getControllerClassName()
{
    return QFSTR("KSProcessorController");
}

QFString* KSInstrument::getName()
{
    return QFSTR("FennicInstrument");
}

bool KSInstrument::supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat outputFormat)
{
    inputFormat &= ~QFAudioChannelFormatBus;
    outputFormat &= ~QFAudioChannelFormatBus;
    // The bus flag is masked off both formats before they are compared.
    return inputFormat == 0 && (outputFormat == 1 || outputFormat == 2 || outputFormat == 16);
}

QFList* KSInstrument::getOutputChannelFormatDescriptions()
{
    // With any other channel count, the base describes the outputs.
    if (getOutputChannelCount() != 2 * kOutputPairs)
        return QFPolyMidiInstrument::getOutputChannelFormatDescriptions();
    QFList* pairs = QFAutorelease(QFNew<QFList>());
    for (int32_t pair = 0; pair < kOutputPairs; pair++) {
        pairs->addObject(QFDictionary::createWithObjectsAndKeys(
            QFNumber::createWithInt(QFAudioStereo), QFSTR("channelFormat"),
            QFAutorelease(QFString::createWithCFormat("Fennic %i-%i", 2 * pair + 1, 2 * pair + 2)), QFSTR("name")));
    }
    return pairs;
}

// Keys and factors

bool KSInstrument::isKeyHeld(int32_t key) const
{
    // Keys outside 0 to 127 are never held.
    return key >= 0 && key < 128 && _keyHeld[static_cast<size_t>(key)].load(std::memory_order_relaxed) != 0;
}

bool KSInstrument::isAnyKeyHeld() const
{
    for (const auto& held : _keyHeld) {
        if (held.load(std::memory_order_acquire))
            return true;
    }
    return false;
}

float KSInstrument::getVolumeFactorForKey(int32_t key)
{
    KSProgram* program = getProgram();
    float factor = 1.0f;
    // Each set bit selects a parameter: mask & (mask − 1) clears the lowest bit, and countr_zero
    // gives its index. Mask 0b101 gives p0 × p2, and an empty mask gives 1.
    for (uint32_t mask = program ? program->getVolumeParameterMask(key) : 0; mask; mask &= mask - 1)
        factor *= getParameterValue(std::countr_zero(mask));
    return factor;
}

float KSInstrument::getPanOffsetForKey(int32_t key)
{
    KSProgram* program = getProgram();
    float offset = 0.0f;
    for (uint32_t mask = program ? program->getPanParameterMask(key) : 0; mask; mask &= mask - 1)
        offset += 2.0f * getParameterValue(std::countr_zero(mask)) - 1.0f;
    return offset;
}

float KSInstrument::_octaveFactor(uint32_t mask)
{
    float factor = 1.0f;
    for (; mask; mask &= mask - 1)
        factor *= KSPowFloat(2.0f, 2.0f * getParameterValue(std::countr_zero(mask)) - 1.0f);
    return factor;
}

float KSInstrument::getPitchFactorForKey(int32_t key)
{
    KSProgram* program = getProgram();
    return _octaveFactor(program ? program->getPitchParameterMask(key) : 0);
}

float KSInstrument::getFormantFactorForKey(int32_t key)
{
    KSProgram* program = getProgram();
    return _octaveFactor(program ? program->getFormantParameterMask(key) : 0);
}

// Audio thread

QFPolyMidiInstrumentVoice* KSInstrument::createVoice()
{
    return QFAutorelease(QFNew<KSVoice>());
}

void KSInstrument::noteOn(QFMidiEvent* event, int32_t frameOffset)
{
    const uint8_t key = event->getKey();
    // Keys of 128 and above are ignored.
    if (key >= 128)
        return;
    _keyHeld[key].store(1, std::memory_order_release);
    _lastKey.store(key, std::memory_order_relaxed);
    // The flag is set before the voice starts, so a block that ends now does not count as quiet.
    notifyParameterObservers(KSInstrumentChannelKeys, kChanged);
    // A key struck again restarts its own voice in its place rather than taking a second one.
    if (QFPolyMidiInstrumentVoice* voice = findVoiceForKey(static_cast<int8_t>(key))) {
        voice->kill();
        voice->startNote(key, event->getVelocity(), frameOffset);
        return;
    }
    QFPolyMidiInstrument::noteOn(event, frameOffset);
}

void KSInstrument::noteOff(QFMidiEvent* event, int32_t frameOffset)
{
    const uint8_t key = event->getKey();
    if (key >= 128)
        return;
    // The base releases the voice first; the key flag is cleared afterwards.
    QFPolyMidiInstrument::noteOff(event, frameOffset);
    if (_lastKey.load(std::memory_order_relaxed) == key)
        _lastKey.store(kNoKey, std::memory_order_relaxed);
    _keyHeld[key].store(0, std::memory_order_release);
    notifyParameterObservers(KSInstrumentChannelKeys, kChanged);
}

void KSInstrument::allNotesOff(QFMidiEvent* event, int32_t frameOffset)
{
    QFPolyMidiInstrument::allNotesOff(event, frameOffset);
    if (!event || !event->isNoteOn())
        _releaseAllKeys();
}

void KSInstrument::handleMidiEvent(QFMidiEvent* event, int32_t frameOffset)
{
    // Only controller 120 is handled here; every other event goes to the base.
    if (event->getStatus() != QFMidiControlChange || event->getControllerNumber() != kAllSoundOffController) {
        QFPolyMidiInstrument::handleMidiEvent(event, frameOffset);
        return;
    }
    QFList* voices = getVoices();
    const int32_t count = voices ? voices->getCount() : 0;
    // Every voice is killed outright, not released.
    for (int32_t i = 0; i < count; i++)
        static_cast<QFPolyMidiInstrumentVoice*>(voices->getObjectAtIndex(i))->kill();
    _releaseAllKeys();
}

void KSInstrument::_releaseAllKeys()
{
    // As after a note off of every key: replaced programs, which wait until no key is held, may go.
    _lastKey.store(kNoKey, std::memory_order_relaxed);
    for (auto& held : _keyHeld)
        held.store(0, std::memory_order_release);
    notifyParameterObservers(KSInstrumentChannelKeys, kChanged);
}

void KSInstrument::processSamples(float** inputs, float** outputs, int32_t frames)
{
    RenderingScope rendering(_rendering);
    // Adoption happens before rendering, so the whole block plays one program.
    _adoptPendingProgram();
    QFPolyMidiInstrument::processSamples(inputs, outputs, frames);
    // The audition plays over the voices; a block longer than announced stays silent.
    if (_auditionVoice && isRunning() && outputs && frames > 0 && frames <= _scratchFrames && _auditionVoice->isActive())
        _auditionVoice->processSamples(inputs, outputs, frames);
    // Read after adoption, so the gain and tempo below belong to the program that has just played.
    KSProgram* program = getProgram();
    if (program) {
        _followHostTempo(program);
        if (isRunning() && outputs && frames > 0)
            _limit(outputs, frames, program->getGain());
    }
    // Reported last, so quietness reflects the keys and voices as this block leaves them.
    _reportBlockEnd();
}

void KSInstrument::_followHostTempo(KSProgram* program)
{
    QFAudioTimeEnvironment* environment = getTimeEnvironment();
    // Only when the host gives a tempo and the program follows it.
    if (!environment || !environment->hasTempo() || !program->followsHostTempo())
        return;
    const double tempo = environment->getTempo();
    // A repeated tempo is ignored: a host reporting 120 in every block notifies the observers
    // once.
    if (!std::isfinite(tempo) || tempo <= 0.0 || tempo == _lastHostTempo)
        return;
    _lastHostTempo = tempo;
    _tempo.store(tempo, std::memory_order_relaxed);
    program->followHostTempo(tempo);
    notifyParameterObservers(KSInstrumentChannelTempo, kChanged);
}

void KSInstrument::_limit(float** outputs, int32_t frames, float gain)
{
    const int32_t channels = getOutputChannelCount();
    for (int32_t channel = 0; channel < channels; channel++) {
        float* samples = outputs[channel];
        // Output channels without a buffer are skipped.
        if (!samples)
            continue;
        for (int32_t i = 0; i < frames; i++)
            samples[i] = QFAudioSoftLimit(gain * samples[i], kLimiterKnee);
    }
}
