/*
 * Implements the model of a mixer track: setters that record undo steps by selector name and
 * report change kinds, a derived processing flag published atomically for the audio thread, a
 * queue of recorded sound files, and a versioned archive. Mute, invisibility and exclusion all
 * feed _updateProcessingState. That function runs again after unarchiving, because decoding sets
 * these flags directly. initWithCoder reads every field into locals, checks them and only then
 * assigns, so a failed or refused archive leaves the track untouched. The lists are created in
 * initObject, so the other methods use them without null checks.
 */
#include "QFAudio/Mixer/QFAudioMixerTrack.h"

#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

// Selectors reachable through invokeSelectorWithArguments. Every name that a setter here passes to
// registerUndoWithSelector is listed, so replaying an undo step by name reaches that setter.
constexpr QFMethodRow<QFAudioMixerTrack> kMethods[] {
    QF_METHOD(QFAudioMixerTrack, setOutProcessor),
    QF_METHOD(QFAudioMixerTrack, setIsInvisible),
    QF_METHOD(QFAudioMixerTrack, setGainFloatValue),
    QF_METHOD(QFAudioMixerTrack, setTitle),
    QF_METHOD(QFAudioMixerTrack, setChannelFormat),
    QF_METHOD(QFAudioMixerTrack, setIsMuted),
    QF_METHOD(QFAudioMixerTrack, setIsSolo),
    QF_METHOD(QFAudioMixerTrack, _setMixer),
};

// The class version that encodeWithCoder writes. initWithCoder reads a field added at versions 1
// to 8 only when the archive's version has reached it.
constexpr int32_t kArchiveVersion = 8;

// Builds a change kind from a C string. Each getter below calls this once through a static local,
// so each kind name maps to a single object for the program's lifetime.
QFModelObjectChangeKind* changeKind(const char* name)
{
    return QFModelObjectChangeKind::createWithName(QFString::createWithCString(name));
}

} // namespace

QFModelObjectChangeKind* QFAudioMixerTrack::getTitleChangeKind()
{
    static QFModelObjectChangeKind* const kind = changeKind("titleChangeKind");
    return kind;
}

QFModelObjectChangeKind* QFAudioMixerTrack::getGainChangeKind()
{
    static QFModelObjectChangeKind* const kind = changeKind("gainChangeKind");
    return kind;
}

QFModelObjectChangeKind* QFAudioMixerTrack::getChannelFormatChangeKind()
{
    static QFModelObjectChangeKind* const kind = changeKind("channelFormatChangeKind");
    return kind;
}

QFModelObjectChangeKind* QFAudioMixerTrack::getMuteChangeKind()
{
    static QFModelObjectChangeKind* const kind = changeKind("muteChangeKind");
    return kind;
}

QFModelObjectChangeKind* QFAudioMixerTrack::getSoloChangeKind()
{
    static QFModelObjectChangeKind* const kind = changeKind("soloChangeKind");
    return kind;
}

QFModelObjectChangeKind* QFAudioMixerTrack::getRecordingChangeKind()
{
    static QFModelObjectChangeKind* const kind = changeKind("recordingChangeKind");
    return kind;
}

QFModelObjectChangeKind* QFAudioMixerTrack::getConfigurationChangeKind()
{
    static QFModelObjectChangeKind* const kind = changeKind("configurationChangeKind");
    return kind;
}

QFClassDescription* QFAudioMixerTrack::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioMixerTrack", "QFModelObject", &QFMakeBare<QFAudioMixerTrack> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void QFAudioMixerTrack::initObject()
{
    QFModelObject::initObject();
    // Created here so every later method can use the lists without null checks. Decoding keeps
    // these lists when the archive holds a null list.
    _inserts = QFNew<QFList>();
    _equalizers = QFNew<QFList>();
    _recordedFiles = QFNew<QFList>();
    _auxSends = QFNew<QFStorage>();
    // The aux sends are stored as raw float values, not object references. initWithCoder refuses a
    // non-empty archived storage whose element size differs from a float's.
    _auxSends->setRefersToElements(false);
    _auxSends->setElementSize(static_cast<int32_t>(sizeof(float)));
}

void QFAudioMixerTrack::releaseObjects()
{
    QFRelease(_inserts);
    QFRelease(_equalizers);
    QFRelease(_recordedFiles);
    QFRelease(_auxSends);
    QFRelease(_outProcessor);
    QFRelease(_title);
    QFRelease(_outGroupTrack);
    QFRelease(_reWireSource);
    QFModelObject::releaseObjects();
}

intptr_t QFAudioMixerTrack::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFAudioMixerTrack>* row = QFFindMethod<QFAudioMixerTrack>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFAudioMixerTrack::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFAudioMixerTrack>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool QFAudioMixerTrack::hasSuperobject()
{
    return true;
}

QFModelObject* QFAudioMixerTrack::getSuperobject()
{
    return _mixer;
}

void QFAudioMixerTrack::_updateProcessingState()
{
    // For example, a track muted by the user, visible and not excluded gives muted true and
    // processing false. The same track made invisible gives muted false and processing true. An
    // excluded track always gives false. The release store pairs with the acquire load in
    // isProcessing.
    const bool muted = (_isMuted || _isApplicationMuted) && !_isInvisible;
    _isProcessing.store(!_isExcluded && !muted, std::memory_order_release);
}

// Setters

void QFAudioMixerTrack::setOutProcessor(QFAudioProcessor* processor)
{
    // There is no equality check, so setting the same processor still records an undo step and
    // reports a configuration change.
    registerUndoWithSelector("setOutProcessor", "v@", static_cast<QFObject*>(_outProcessor));
    QFAssign(_outProcessor, processor);
    notifyAboutChange(getConfigurationChangeKind());
}

void QFAudioMixerTrack::setIsInvisible(bool invisible)
{
    // An unchanged value records no undo step and sends no notification.
    if (invisible == _isInvisible)
        return;
    registerUndoWithSelector("setIsInvisible", "vc", _isInvisible);
    _isInvisible = invisible;
    _updateProcessingState();
    notifyAboutChange(getConfigurationChangeKind());
}

void QFAudioMixerTrack::setIsExcluded(bool excluded)
{
    // This records no undo step and reports no change; only the processing flag follows.
    _isExcluded = excluded;
    _updateProcessingState();
}

void QFAudioMixerTrack::setGainFloatValue(float gain)
{
    // The previous gain is read through getGain, because the field is atomic.
    registerUndoWithSelector("setGainFloatValue", "vf", getGain());
    _gain.store(gain, std::memory_order_relaxed);
    notifyAboutChange(getGainChangeKind());
}

void QFAudioMixerTrack::setTitle(QFString* title)
{
    // The refusal happens before any undo is recorded, so a rejected title leaves no undo step.
    // Tracks of other types may use this title.
    if (_type == kGroupTrack && title && title->isEqual(QFSTR("Main"))) {
        QFLog("Cannot use %s as a group tracks title.", title->getCString());
        return;
    }
    registerUndoWithSelector("setTitle", "v@", static_cast<QFObject*>(_title));
    QFAssign(_title, title);
    notifyAboutChange(getTitleChangeKind());
}

void QFAudioMixerTrack::setChannelFormat(int32_t format)
{
    // An invalid format returns before any undo is recorded.
    QFAssertOr(format == QFAudioMono || format == QFAudioStereo, return);
    registerUndoWithSelector("setChannelFormat", "vi", _channelFormat);
    _channelFormat = format;
    notifyAboutChange(getChannelFormatChangeKind());
}

void QFAudioMixerTrack::setIsMuted(bool muted)
{
    registerUndoWithSelector("setIsMuted", "vc", _isMuted);
    _isMuted = muted;
    _updateProcessingState();
    notifyAboutChange(getMuteChangeKind());
}

void QFAudioMixerTrack::setIsSolo(bool solo)
{
    // A track without a mixer ignores solo changes, and so does a request for the current value.
    if (!_mixer || solo == _isSolo)
        return;
    registerUndoWithSelector("setIsSolo", "vc", _isSolo);
    _isSolo = solo;
    notifyAboutChange(getSoloChangeKind());
}

void QFAudioMixerTrack::_setMixer(QFModelObject* mixer)
{
    // The old mixer is recorded so that undo restores the previous back-reference. The mixer is
    // not retained in either direction.
    registerUndoWithSelector("_setMixer", "v@", static_cast<QFObject*>(_mixer));
    _mixer = mixer;
}

void QFAudioMixerTrack::setIsRecording(bool recording)
{
    if (recording == _isRecording)
        return;
    _isRecording = recording;
    notifyAboutChange(getRecordingChangeKind());
}

void QFAudioMixerTrack::setType(int32_t type)
{
    _type = type;
}

void QFAudioMixerTrack::addRecordedFile(QFObject* soundFile)
{
    if (soundFile)
        _recordedFiles->addObject(soundFile);
}

QFObject* QFAudioMixerTrack::takeNextRecordedFile()
{
    if (_recordedFiles->getCount() == 0)
        return nullptr;
    // The file is retained and autoreleased before it is removed from the list, so it stays valid
    // for the caller until the pool drains.
    QFObject* file = QFAutorelease(QFRetain(_recordedFiles->getObjectAtIndex(0)));
    _recordedFiles->removeObjectAtIndex(0);
    return file;
}

bool QFAudioMixerTrack::hasRecordings()
{
    return _recordedFiles->getCount() > 0;
}

// Archive

void QFAudioMixerTrack::encodeWithCoder(QFCoder* coder)
{
    // Fields are written in exactly the order initWithCoder reads them. Nothing from the
    // model-object base is written.
    coder->setVersionForClassname(QFSTR("QFAudioMixerTrack"), kArchiveVersion);
    coder->encodeInt(_inChannel);
    coder->encodeInt(_outFirstChannel);
    coder->encodeInt(_outChannelCount);
    coder->encodeBool(_reservedFlag1);
    coder->encodeBool(_reservedFlag2);
    coder->encodeObject(_inserts);
    coder->encodeObject(_auxSends);
    coder->encodeFloat(_pan);
    coder->encodeFloat(_reservedLevel);
    coder->encodeFloat(getGain());
    coder->encodeBool(_isInvisible);
    coder->encodeObjectReference(_mixer);
    coder->encodeBool(_isMuted);
    coder->encodeInt(_channelFormat);
    coder->encodeObject(_title);
    coder->encodeInt(_type);
    coder->encodeObject(_equalizers);
    coder->encodeObject(_outGroupTrack);
    coder->encodeObject(_reWireSource);
    coder->encodeInt(_inChannelCount);
    coder->encodeInt(_reWireChannel);
    coder->encodeBool(_isRoutedToMainOut);
    // This is written only for instrument tracks. initWithCoder checks the decoded type the same
    // way, so the two conditions must stay in step.
    if (_type == kInstrumentTrack)
        coder->encodeObject(_outProcessor);
}

void QFAudioMixerTrack::initWithCoder(QFCoder* coder)
{
    const int32_t version = coder->getVersionForClassname(QFSTR("QFAudioMixerTrack"));
    const int32_t inChannel = coder->decodeInt();
    const int32_t outFirstChannel = coder->decodeInt();
    const int32_t outChannelCount = coder->decodeInt();
    const bool reserved1 = coder->decodeBool();
    const bool reserved2 = coder->decodeBool();
    auto* inserts = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* auxSends = QFDecodeObjectOfClass<QFStorage>(coder, "QFStorage");
    const float pan = coder->decodeFloat();
    const float reservedLevel = coder->decodeFloat();
    const float gain = coder->decodeFloat();
    const bool invisible = coder->decodeBool();
    auto* mixer = QFDecodeObjectOfClass<QFModelObject>(coder, "QFModelObject");
    const bool muted = coder->decodeBool();
    // Fields missing from older archives fall back to defaults. The channel format and input
    // channel count keep their current values, the ReWire channel copies the input channel, and
    // main-out routing becomes false. For example, a version 5 archive with input channel 3 gives
    // ReWire channel 3, not routed to main out.
    const int32_t channelFormat = version >= 1 ? coder->decodeInt() : _channelFormat;
    QFString* title = version >= 2 ? QFDecodeObjectOfClass<QFString>(coder, "QFString") : nullptr;
    int32_t type = kAudioTrack;
    QFList* equalizers = nullptr;
    QFAudioMixerTrack* groupTrack = nullptr;
    if (version >= 3) {
        type = coder->decodeInt();
        equalizers = QFDecodeObjectOfClass<QFList>(coder, "QFList");
        groupTrack = QFDecodeObjectOfClass<QFAudioMixerTrack>(coder, "QFAudioMixerTrack");
    }
    QFObject* reWireSource = version >= 4 ? coder->decodeObject() : nullptr;
    const int32_t inChannelCount = version >= 5 ? coder->decodeInt() : _inChannelCount;
    const int32_t reWireChannel = version >= 6 ? coder->decodeInt() : inChannel;
    const bool routedToMainOut = version >= 7 ? coder->decodeBool() : false;
    QFAudioProcessor* outProcessor = nullptr;
    if (version >= 8 && type == kInstrumentTrack)
        outProcessor = QFDecodeObjectOfClass<QFAudioProcessor>(coder, "QFAudioProcessor");
    // A coding error returns before any field is assigned.
    if (coder->getError())
        return;
    if (channelFormat != QFAudioMono && channelFormat != QFAudioStereo) {
        coder->recordFailure("A mixer track holds the channel format %d.", channelFormat);
        return;
    }
    // The accepted range is kAudioTrack to kReWireTrack, that is 0 to 3.
    if (type < kAudioTrack || type > kReWireTrack) {
        coder->recordFailure("A mixer track holds the type %d.", type);
        return;
    }
    if (!std::isfinite(pan) || !std::isfinite(gain) || !std::isfinite(reservedLevel)) {
        coder->recordFailure("A mixer track holds a level that is not a finite number.");
        return;
    }
    // An empty storage is accepted whatever its element size.
    if (auxSends && auxSends->getCount() > 0 && auxSends->getElementSize() != static_cast<int32_t>(sizeof(float))) {
        coder->recordFailure("A mixer track holds aux sends that are not floats.");
        return;
    }
    _inChannel = inChannel;
    _outFirstChannel = outFirstChannel;
    _outChannelCount = outChannelCount;
    _reservedFlag1 = reserved1;
    _reservedFlag2 = reserved2;
    // A null decoded list keeps the list made in initObject. Title, group track and ReWire source,
    // by contrast, are assigned even when null.
    if (inserts)
        QFAssign(_inserts, inserts);
    if (auxSends)
        QFAssign(_auxSends, auxSends);
    _pan = pan;
    _reservedLevel = reservedLevel;
    _gain.store(gain);
    _isInvisible = invisible;
    // The mixer reference is read and not kept: it is not retained, so an archive could make
    // it outlive its object. The mixer that holds the track sets itself (_setMixer).
    (void)mixer;
    _isMuted = muted;
    _channelFormat = channelFormat;
    QFAssign(_title, title);
    _type = type;
    if (equalizers)
        QFAssign(_equalizers, equalizers);
    QFAssign(_outGroupTrack, groupTrack);
    QFAssign(_reWireSource, reWireSource);
    _inChannelCount = inChannelCount;
    _reWireChannel = reWireChannel;
    _isRoutedToMainOut = routedToMainOut;
    // A null decoded processor keeps the current one, as happens for every non-instrument track
    // and for archives older than version 8.
    if (outProcessor)
        QFAssign(_outProcessor, outProcessor);
}

void QFAudioMixerTrack::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // Decoding sets the mute, visibility and exclusion inputs without recomputing the processing
    // flag, so the flag is recomputed here.
    _updateProcessingState();
}
