/*
 * Models one aux bus of a mixer: a gain, a pre-fader flag and an audio processor it retains, with
 * the mixer held unretained as its superobject. The mixer attaches itself through _setMixer. The
 * gain and processor setters notify observers under their own change kinds, and the gain setter
 * and _setMixer register undo records that replay through the method table.
 */
#include "QFAudio/Mixer/QFAudioMixerAux.h"

#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

// Undo records named "_setMixer" and "setGainFloatValue" are replayed through this table in
// invokeSelectorWithArguments.
constexpr QFMethodRow<QFAudioMixerAux> kMethods[] {
    QF_METHOD(QFAudioMixerAux, _setMixer),
    QF_METHOD(QFAudioMixerAux, setProcessor),
    QF_METHOD(QFAudioMixerAux, setGainFloatValue),
};

} // namespace

QFModelObjectChangeKind* QFAudioMixerAux::getProcessorChangeKind()
{
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("processorChangeKind"));
    return kind;
}

QFModelObjectChangeKind* QFAudioMixerAux::getGainChangeKind()
{
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("gainChangeKind"));
    return kind;
}

QFClassDescription* QFAudioMixerAux::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioMixerAux", "QFModelObject", &QFMakeBare<QFAudioMixerAux> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

// A running processor is stopped before its reference is dropped.
void QFAudioMixerAux::releaseObjects()
{
    if (_processor && _processor->isRunning())
        _processor->stop();
    QFRelease(_processor);
    QFModelObject::releaseObjects();
}

intptr_t QFAudioMixerAux::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFAudioMixerAux>* row = QFFindMethod<QFAudioMixerAux>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFAudioMixerAux::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFAudioMixerAux>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool QFAudioMixerAux::hasSuperobject()
{
    return true;
}

QFModelObject* QFAudioMixerAux::getSuperobject()
{
    return _mixer;
}

// The previous mixer is recorded, so undo restores it; the new one is stored without a retain.
void QFAudioMixerAux::_setMixer(QFModelObject* mixer)
{
    registerUndoWithSelector("_setMixer", "v@", static_cast<QFObject*>(_mixer));
    _mixer = mixer;
}

// Passing the current processor returns early, with no stop and no notification; the old processor
// is stopped if running and autoreleased rather than released here.
void QFAudioMixerAux::setProcessor(QFAudioProcessor* processor)
{
    if (processor == _processor)
        return;
    if (_processor) {
        if (_processor->isRunning())
            _processor->stop();
        QFAutorelease(_processor);
    }
    _processor = QFRetain(processor);
    notifyAboutChange(getProcessorChangeKind());
}

// The old gain is passed as a double under the "vf" signature for undo.
void QFAudioMixerAux::setGainFloatValue(float gain)
{
    registerUndoWithSelector("setGainFloatValue", "vf", static_cast<double>(_gain));
    _gain = gain;
    notifyAboutChange(getGainChangeKind());
}

void QFAudioMixerAux::encodeWithCoder(QFCoder* coder)
{
    coder->setVersionForClassname(QFSTR("QFAudioMixerAux"), kArchiveVersion);
    coder->encodeObjectReference(_mixer);
    coder->encodeFloat(_gain);
    QFAudioProcessorEncodePlugIn(_processor, coder);
    coder->encodeBool(_isPreFader);
}

void QFAudioMixerAux::initWithCoder(QFCoder* coder)
{
    // Version 0 reads the processor as a plain archived object, version 1 and later through the
    // plug-in helper; nothing is assigned until every value is read and the gain is finite.
    const int32_t version = coder->getVersionForClassname(QFSTR("QFAudioMixerAux"));
    coder->decodeObject(); // the mixer names itself when it wakes
    const float gain = coder->decodeFloat();
    QFAudioProcessor* processor = version >= 1 ? QFAudioProcessorDecodePlugIn(coder)
                                               : QFDecodeObjectOfClass<QFAudioProcessor>(coder, "QFAudioProcessor");
    const bool preFader = coder->decodeBool();
    if (coder->getError())
        return;
    if (!std::isfinite(gain)) {
        coder->recordFailure("A mixer aux holds a gain that is not a finite number.");
        return;
    }
    _gain = gain;
    QFAssign(_processor, processor);
    _isPreFader = preFader;
}
