#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFAudioProcessor;
class QFModelObjectChangeKind;

/**
 * One insert slot of a mixer track, as far as its owners use it: the processor that works in
 * place on the track's block, the bypass flag and the archive. Running the slot belongs to the
 * mixer's own work. QFAudioMixerEqualizer, below, is the equalizer slot: it owns its processor
 * as the processor's superobject, so parameter changes arrive as subobject changes.
 *
 * Archives: "QFAudioMixerInsert" version 4 after the model-object part: the track (a
 * reference, read past: the track names itself), the processor in the plug-in form (version 0:
 * a plain object; version 2 holds an int after it, read and dropped) and, from version 4, the
 * bypass flag. "QFAudioMixerEqualizer" version 2: the track, the processor as a plain object
 * and, from version 2, the bypass flag; version 0 holds nothing more.
 *
 * Ownership: retains its processor; the track is not retained. Thread: user interface.
 *
 *     QFAudioMixerInsert* slot = QFNew<QFAudioMixerInsert>();
 *     slot->setProcessor(processor);     // "processorChangeKind"
 *     slot->setIsBypassing(true);        // undoable
 *     slot->release();
 */
class QFAudioMixerInsert : public QFModelObject {
public:
    static constexpr int32_t kArchiveVersion = 4;

    static QFModelObjectChangeKind* getProcessorChangeKind();
    static QFModelObjectChangeKind* getBypassChangeKind();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    QFModelObject* getSuperobject() override;
    /** A change of the slot's processor is reported as the same kind. */
    void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind) override;

    /** The old processor is stopped and lives on until the pool drains. */
    virtual void setProcessor(QFAudioProcessor* processor);
    /** Records "setIsBypassing"; reports "processorChangeKind". */
    void setIsBypassing(bool bypassing);
    /** No undo step. */
    void _setTrack(QFModelObject* track) { _track = track; }

    QFAudioProcessor* getProcessor() const { return _processor; }
    QFModelObject* getTrack() const { return _track; }
    bool isBypassing() const { return _isBypassing; }

protected:
    /** Stores the processor (retained), the old one stopped and autoreleased. */
    void _replaceProcessor(QFAudioProcessor* processor);

    QFAudioProcessor* _processor = nullptr;
    QFModelObject* _track = nullptr; // not retained
    bool _isBypassing = false;
};

/** An equalizer slot: see QFAudioMixerInsert. */
class QFAudioMixerEqualizer : public QFAudioMixerInsert {
public:
    static constexpr int32_t kArchiveVersion = 2;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Records "setProcessor" with the old processor; the new one gets the slot as superobject. */
    void setProcessor(QFAudioProcessor* processor) override;
};
