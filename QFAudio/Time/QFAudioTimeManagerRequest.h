#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFAudioTimeStamp;

/** What a queued request asks the time manager to do. The numbers are the kinds' own. */
enum QFAudioTimeManagerRequestKind : int32_t {
    QFAudioTimeManagerStartRequest = 1,
    QFAudioTimeManagerStopRequest = 2,
    QFAudioTimeManagerCycleRequest = 3,
    QFAudioTimeManagerPlayRangeRequest = 4,
    QFAudioTimeManagerTempoRequest = 5,
    QFAudioTimeManagerSignatureRequest = 6,
    QFAudioTimeManagerDeviceTransferRequest = 7,
    QFAudioTimeManagerExternalTimeSourceRequest = 8,
    QFAudioTimeManagerSampleRateRequest = 9,
};

/**
 * One command for a time manager that arrived on another thread (from a host, a MIDI clock or
 * time code): its kind and the arguments that kind uses. Made by the manager's enqueue
 * operations, carried out and released by `QFAudioTimeManager::executeRequests`.
 *
 * Ownership: retains its stamps and the external time source. Thread: filled by the thread
 * that enqueues it, read only afterwards on the manager's thread.
 */
class QFAudioTimeManagerRequest : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    void setKind(int32_t kind) { _kind = kind; }
    int32_t getKind() const { return _kind; }
    void setPlayMode(int32_t playMode) { _playMode = playMode; }
    int32_t getPlayMode() const { return _playMode; }
    void setCycleFlag(int32_t flag) { _cycleFlag = flag; }
    int32_t getCycleFlag() const { return _cycleFlag; }
    /** Retained. */
    void setPlayRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end);
    QFAudioTimeStamp* getPlayRangeStart() const { return _playRangeStart; }
    QFAudioTimeStamp* getPlayRangeEnd() const { return _playRangeEnd; }
    /** Retained. */
    void setCycleRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end);
    QFAudioTimeStamp* getCycleStart() const { return _cycleStart; }
    QFAudioTimeStamp* getCycleEnd() const { return _cycleEnd; }
    /** Retained. */
    void setExternalTimeSource(QFObject* source);
    QFObject* getExternalTimeSource() const { return _externalTimeSource; }
    void setDeviceArguments(int32_t first, int32_t second, int32_t third);
    /** The device argument at index 0 to 2. */
    int32_t getDeviceArgument(int32_t index) const;
    void setTempo(double tempo) { _tempo = tempo; }
    double getTempo() const { return _tempo; }
    void setSampleRate(double sampleRate) { _sampleRate = sampleRate; }
    double getSampleRate() const { return _sampleRate; }
    void setSignature(int32_t numerator, int32_t denominator);
    int32_t getSignatureNumerator() const { return _signatureNumerator; }
    int32_t getSignatureDenominator() const { return _signatureDenominator; }

private:
    int32_t _kind = 0;
    int32_t _playMode = 0;
    int32_t _cycleFlag = 0;
    QFAudioTimeStamp* _playRangeStart = nullptr;
    QFAudioTimeStamp* _playRangeEnd = nullptr;
    QFAudioTimeStamp* _cycleStart = nullptr;
    QFAudioTimeStamp* _cycleEnd = nullptr;
    QFObject* _externalTimeSource = nullptr;
    int32_t _deviceArguments[3] = { 0, 0, 0 };
    double _tempo = 0.0;
    double _sampleRate = 0.0;
    int32_t _signatureNumerator = 0;
    int32_t _signatureDenominator = 0;
};
