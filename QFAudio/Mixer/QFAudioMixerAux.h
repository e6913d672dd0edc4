#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFAudioProcessor;
class QFModelObjectChangeKind;

/**
 * An aux bus of the mixer, as far as its owners use it: its return gain, its effect processor
 * and its pre-fader flag, with the archive. Summing the sends and running the effect belong to
 * the mixer's own work.
 *
 * Archive: class "QFAudioMixerAux" version 1, without a model-object part: the mixer (a
 * reference, read past: the mixer names itself), the gain, the processor in the plug-in form
 * (version 0: a plain object) and the pre-fader flag. A gain that is not finite is refused.
 *
 * Ownership: retains its processor; the mixer is not retained. Thread: user interface.
 *
 *     QFAudioMixerAux* aux = QFNew<QFAudioMixerAux>();   // gain 0.5, no processor
 *     mixer->addAux(aux);
 *     aux->release();
 */
class QFAudioMixerAux : public QFModelObject {
public:
    static constexpr int32_t kArchiveVersion = 1;

    static QFModelObjectChangeKind* getProcessorChangeKind();
    static QFModelObjectChangeKind* getGainChangeKind();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    QFModelObject* getSuperobject() override;

    /** Records "_setMixer" with the old mixer. */
    void _setMixer(QFModelObject* mixer);
    /** Without undo: the mixer names itself as it wakes or goes. */
    void nameMixer(QFModelObject* mixer) { _mixer = mixer; }
    /** Not undoable; the old processor is stopped and lives on until the pool drains. */
    void setProcessor(QFAudioProcessor* processor);
    /** Records "setGainFloatValue" with the old gain. */
    void setGainFloatValue(float gain);

    QFModelObject* getMixer() const { return _mixer; }
    QFAudioProcessor* getProcessor() const { return _processor; }
    float getGain() const { return _gain; }
    bool isPreFader() const { return _isPreFader; }

private:
    float _gain = 0.5f;
    QFModelObject* _mixer = nullptr; // not retained
    QFAudioProcessor* _processor = nullptr;
    bool _isPreFader = false;
};
