/*
 * Models one insert slot of a mixer track and its equalizer variant: a retained processor, a
 * bypass flag and a back-reference to the owning track. Processor changes go through
 * _replaceProcessor, which stops and autoreleases the old processor, and are reported through
 * change kinds. The method table below lets undo steps be replayed by selector name. The equalizer
 * variant also makes itself the processor's superobject, so the processor's changes come back
 * through subobjectDidChange. Each class archives its own layout, and a failed decode leaves the
 * slot unchanged.
 */
#include "QFAudio/Mixer/QFAudioMixerInsert.h"

#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// Selectors that invokeSelectorWithArguments can reach by name. setIsBypassing and the equalizer's
// setProcessor record their undo steps under names found here, so an undo step reaches the setter
// again.
constexpr QFMethodRow<QFAudioMixerInsert> kMethods[] {
    QF_METHOD(QFAudioMixerInsert, _setTrack),
    QF_METHOD(QFAudioMixerInsert, setProcessor),
    QF_METHOD(QFAudioMixerInsert, setIsBypassing),
};

} // namespace

QFModelObjectChangeKind* QFAudioMixerInsert::getProcessorChangeKind()
{
    // The static local is created on the first call and kept for the program's lifetime, so every
    // call answers the same kind object.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("processorChangeKind"));
    return kind;
}

QFModelObjectChangeKind* QFAudioMixerInsert::getBypassChangeKind()
{
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("bypassChangeKind"));
    return kind;
}

QFClassDescription* QFAudioMixerInsert::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioMixerInsert", "QFModelObject", &QFMakeBare<QFAudioMixerInsert> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void QFAudioMixerInsert::releaseObjects()
{
    // A running processor is stopped before the slot releases it.
    if (_processor && _processor->isRunning())
        _processor->stop();
    QFRelease(_processor);
    QFModelObject::releaseObjects();
}

intptr_t QFAudioMixerInsert::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFAudioMixerInsert>* row = QFFindMethod<QFAudioMixerInsert>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFAudioMixerInsert::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFAudioMixerInsert>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool QFAudioMixerInsert::hasSuperobject()
{
    return true;
}

QFModelObject* QFAudioMixerInsert::getSuperobject()
{
    return _track;
}

void QFAudioMixerInsert::subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind)
{
    // Only changes from the slot's own processor are reported again as the slot's change, with the
    // same kind. The null check keeps a null subobject from matching an empty slot. Every change
    // still goes on to the base class.
    if (subobject && subobject == _processor)
        notifyAboutChange(kind);
    QFModelObject::subobjectDidChange(subobject, kind);
}

void QFAudioMixerInsert::_replaceProcessor(QFAudioProcessor* processor)
{
    if (_processor) {
        if (_processor->isRunning())
            _processor->stop();
        // Autoreleasing rather than releasing keeps the old processor valid until the pool drains,
        // so a caller that still points to it during the current call does not see it freed.
        QFAutorelease(_processor);
    }
    _processor = QFRetain(processor);
}

void QFAudioMixerInsert::setProcessor(QFAudioProcessor* processor)
{
    // Setting the current processor again returns without notifying. Without this check,
    // _replaceProcessor would stop the very processor it is about to store.
    if (processor == _processor)
        return;
    _replaceProcessor(processor);
    notifyAboutChange(getProcessorChangeKind());
}

void QFAudioMixerInsert::setIsBypassing(bool bypassing)
{
    // The old flag is recorded before the assignment, so undo calls setIsBypassing with the
    // previous value. There is no equality check, so setting the same value still records an undo
    // step.
    registerUndoWithSelector("setIsBypassing", "vc", _isBypassing);
    _isBypassing = bypassing;
    notifyAboutChange(getProcessorChangeKind());
}

void QFAudioMixerInsert::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("QFAudioMixerInsert"), kArchiveVersion);
    coder->encodeObjectReference(_track);
    QFAudioProcessorEncodePlugIn(_processor, coder);
    coder->encodeBool(_isBypassing);
}

void QFAudioMixerInsert::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("QFAudioMixerInsert"));
    coder->decodeObject(); // the track names itself
    // Version 0 stored the processor as a plain object. From version 1 the processor uses the
    // plug-in form that encodeWithCoder writes.
    QFAudioProcessor* processor = version >= 1 ? QFAudioProcessorDecodePlugIn(coder)
                                               : QFDecodeObjectOfClass<QFAudioProcessor>(coder, "QFAudioProcessor");
    // Only version 2 archives carry this extra int. It must be read so that the bypass flag after
    // it is read from the right place.
    if (version == 2)
        coder->decodeInt();
    const bool bypassing = version >= 4 ? coder->decodeBool() : false;
    // Every field has been read into locals, so a coding error leaves the slot's processor and
    // flag as they were.
    if (coder->getError())
        return;
    QFAssign(_processor, processor);
    _isBypassing = bypassing;
}

// Equalizer slot

QFClassDescription* QFAudioMixerEqualizer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioMixerEqualizer", "QFAudioMixerInsert", &QFMakeBare<QFAudioMixerEqualizer> };
    static QFClassSlot slot;
    return slot.describe<QFAudioMixerInsert>(kRecord, this);
}

void QFAudioMixerEqualizer::releaseObjects()
{
    // The back-pointer is cleared only while it still names this slot, so a processor that has
    // since been given another superobject keeps that one.
    if (_processor && _processor->getSuperobject() == this)
        _processor->setSuperobject(nullptr);
    QFAudioMixerInsert::releaseObjects();
}

void QFAudioMixerEqualizer::setProcessor(QFAudioProcessor* processor)
{
    if (processor == _processor)
        return;
    // The undo step is recorded before the replacement, while the slot still holds the old
    // processor.
    registerUndoWithSelector("setProcessor", "v@", static_cast<QFObject*>(_processor));
    if (_processor && _processor->getSuperobject() == this)
        _processor->setSuperobject(nullptr);
    _replaceProcessor(processor);
    if (_processor)
        _processor->setSuperobject(this);
    notifyAboutChange(getProcessorChangeKind());
}

void QFAudioMixerEqualizer::encodeWithCoder(QFCoder* coder)
{
    // This calls the model-object base directly and skips QFAudioMixerInsert's encoder, so the
    // equalizer writes only its own class version and fields, with the processor as a plain
    // object.
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("QFAudioMixerEqualizer"), kArchiveVersion);
    coder->encodeObjectReference(_track);
    coder->encodeObject(_processor);
    coder->encodeBool(_isBypassing);
}

void QFAudioMixerEqualizer::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("QFAudioMixerEqualizer"));
    // A version 0 equalizer archive holds nothing after the model-object part, so the slot keeps
    // its defaults.
    if (version == 0)
        return;
    coder->decodeObject(); // the track names itself
    auto* processor = QFDecodeObjectOfClass<QFAudioProcessor>(coder, "QFAudioProcessor");
    const bool bypassing = version >= 2 ? coder->decodeBool() : false;
    if (coder->getError())
        return;
    QFAssign(_processor, processor);
    _isBypassing = bypassing;
}
