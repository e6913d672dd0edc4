#pragma once

#include "QFAudio/Formats/QFAudioChannelFormat.h"
#include "QFFoundation/Model/QFModelObject.h"

#include <atomic>
#include <cstdint>

class QFAudioProcessor;
class QFList;
class QFModelObjectChangeKind;
class QFStorage;
class QFString;

/**
 * One channel strip of the mixer, as far as the model's owners use it: its fields and archive,
 * its source processor, visibility, exclusion, gain, title, channel format, the mute and solo
 * state and the queue of recorded files. Mixing itself (inserts, sends, routing, recording)
 * belongs to the mixer's own work; the insert, equalizer and aux lists are kept and archived
 * as they are.
 *
 * A track is processed unless it is excluded, or muted (by the user or the application) while
 * visible; an invisible track (the click's) is always processed unless excluded.
 *
 * Archive: class "QFAudioMixerTrack" version 8, without a model-object part; every older
 * version is read. Decoding refuses (coding error) places that hold objects of other classes,
 * a channel format other than mono or stereo, a type outside 0 to 3 and levels that are not
 * finite numbers.
 *
 * Ownership: retains its out processor, title, group track, lists and recorded files; the
 * mixer is not retained. Thread: user interface; isProcessing and the gain are atomics for the
 * audio thread.
 *
 *     QFAudioMixerTrack* track = QFNew<QFAudioMixerTrack>();
 *     track->setOutProcessor(processor);
 *     track->setIsInvisible(true);
 *     track->setGainFloatValue(1.0f);
 *     track->release();
 */
class QFAudioMixerTrack : public QFModelObject {
public:
    static constexpr int32_t kAudioTrack = 0;
    static constexpr int32_t kGroupTrack = 1;
    static constexpr int32_t kInstrumentTrack = 2;
    static constexpr int32_t kReWireTrack = 3;

    static QFModelObjectChangeKind* getTitleChangeKind();
    static QFModelObjectChangeKind* getGainChangeKind();
    static QFModelObjectChangeKind* getChannelFormatChangeKind();
    static QFModelObjectChangeKind* getConfigurationChangeKind();
    static QFModelObjectChangeKind* getMuteChangeKind();
    static QFModelObjectChangeKind* getSoloChangeKind();
    static QFModelObjectChangeKind* getRecordingChangeKind();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    QFModelObject* getSuperobject() override;

    // Setters; the undoable ones record their inverse and report their change kind.
    void setOutProcessor(QFAudioProcessor* processor);
    /** Only on change. */
    void setIsInvisible(bool invisible);
    /** Not undoable; the processing state follows. */
    void setIsExcluded(bool excluded);
    void setGainFloatValue(float gain);
    /** A group track refuses "Main" (logged). */
    void setTitle(QFString* title);
    void setChannelFormat(int32_t format);
    void setIsMuted(bool muted);
    void setIsSolo(bool solo);
    void _setMixer(QFModelObject* mixer);
    /** The mixer that holds the track names itself (on waking, or null as it goes); no undo. */
    void nameMixer(QFModelObject* mixer) { _mixer = mixer; }
    /** Record-arms the track (not archived). */
    void setIsRecording(bool recording);
    void setType(int32_t type);
    /** Queues a finished recording (a sound file), oldest first. */
    void addRecordedFile(QFObject* soundFile);
    /** Removes the oldest recorded file and answers it autoreleased, or null. */
    QFObject* takeNextRecordedFile();

    QFAudioProcessor* getOutProcessor() const { return _outProcessor; }
    bool isInvisible() const { return _isInvisible; }
    bool isExcluded() const { return _isExcluded; }
    float getGain() const { return _gain.load(std::memory_order_relaxed); }
    float getPan() const { return _pan; }
    QFString* getTitle() const { return _title; }
    int32_t getChannelFormat() const { return _channelFormat; }
    bool isMuted() const { return _isMuted; }
    bool isSolo() const { return _isSolo; }
    bool isProcessing() const { return _isProcessing.load(std::memory_order_acquire); }
    bool isRecording() const { return _isRecording; }
    bool isRecordingOutput() const { return _isRecordingOutput; }
    bool hasRecordings();
    int32_t getType() const { return _type; }
    QFModelObject* getMixer() const { return _mixer; }
    int32_t getInChannel() const { return _inChannel; }
    int32_t getInChannelCount() const { return _inChannelCount; }
    int32_t getOutFirstChannel() const { return _outFirstChannel; }
    int32_t getOutChannelCount() const { return _outChannelCount; }
    int32_t getReWireChannel() const { return _reWireChannel; }
    bool isRoutedToMainOut() const { return _isRoutedToMainOut; }
    QFAudioMixerTrack* getOutGroupTrack() const { return _outGroupTrack; }
    QFList* getInserts() const { return _inserts; }
    QFList* getEqualizers() const { return _equalizers; }
    QFStorage* getAuxSends() const { return _auxSends; }

private:
    void _updateProcessingState();

    int32_t _outFirstChannel = 0;
    int32_t _outChannelCount = 2;
    int32_t _inChannel = 0;
    int32_t _inChannelCount = 1;
    bool _reservedFlag1 = false;
    bool _reservedFlag2 = false;
    QFList* _inserts = nullptr;
    QFStorage* _auxSends = nullptr;
    float _pan = 0.0f;
    float _reservedLevel = 0.0f;
    std::atomic<float> _gain { 1.0f };
    bool _isInvisible = false;
    QFModelObject* _mixer = nullptr; // not retained
    bool _isMuted = false;
    int32_t _channelFormat = QFAudioMono;
    QFAudioProcessor* _outProcessor = nullptr;
    QFList* _recordedFiles = nullptr;
    bool _isSolo = false;
    bool _isRecording = false;
    bool _isRecordingOutput = false;
    std::atomic<bool> _isProcessing { true };
    bool _isExcluded = false;
    bool _isApplicationMuted = false;
    QFString* _title = nullptr;
    QFList* _equalizers = nullptr;
    QFAudioMixerTrack* _outGroupTrack = nullptr;
    bool _isRoutedToMainOut = true;
    int32_t _type = kAudioTrack;
    QFObject* _reWireSource = nullptr;
    int32_t _reWireChannel = 0;
};
