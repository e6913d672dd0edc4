#pragma once

// Shared by the time manager's source files only.

class QFAudioDevice;
class QFAudioTimeEnvironment;
class QFAudioTimeStamp;

/** What a block reads of its manager, published as a whole and never changed afterwards.
 *  Holds a reference to each object. */
struct QFAudioTimeManagerState {
    QFAudioTimeStamp* playRangeStart = nullptr;
    QFAudioTimeStamp* playRangeEnd = nullptr;
    QFAudioTimeStamp* cycleStart = nullptr;
    QFAudioTimeStamp* cycleEnd = nullptr;
    QFAudioTimeEnvironment* environment = nullptr;
    QFAudioDevice* device = nullptr;
};

/** Releases what the state holds and the state itself. */
void QFAudioTimeManagerDeleteState(QFAudioTimeManagerState* state);

