// The samples of a source wave as the model reads them: single samples through the read
// windows, and the check whether a floating-point file goes beyond full scale.
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cmath>

// True only when a sound file is open and has exactly two channels. A file with any other channel
// count counts as mono here, so getSampleAtTime reads only its first channel.
bool TRSourceWave::isStereo()
{
    return _soundFile && _soundFile->getChannelCount() == 2;
}

// Creates the window on the first request and stores it through the pointer, so later calls reuse
// the same window. Callers still check the returned pointer before they use it.
QFAudioIndexFifo* TRSourceWave::_readWindow(QFAudioIndexFifo** window)
{
    if (!*window)
        *window = QFAudioIndexFifoCreate(kReadWindowSize);
    return *window;
}

QFAudioIndexFifo* TRSourceWave::getLeftSampleBuffer()
{
    return _readWindow(&_leftSampleBuffer);
}

QFAudioIndexFifo* TRSourceWave::getRightSampleBuffer()
{
    return _readWindow(&_rightSampleBuffer);
}

// Setting both pointers to null makes the next getLeftSampleBuffer or getRightSampleBuffer call
// create a fresh window instead of reusing a freed one.
void TRSourceWave::_freeReadWindows()
{
    QFAudioIndexFifoFree(_leftSampleBuffer);
    QFAudioIndexFifoFree(_rightSampleBuffer);
    _leftSampleBuffer = nullptr;
    _rightSampleBuffer = nullptr;
}

// Both outputs are set to zero before any check, so every early return yields silence. A mono file
// leaves right at zero. The time becomes a sample index by truncation: 0.5 s at 44100 Hz gives
// index 22050.
void TRSourceWave::getSampleAtTime(double seconds, float* left, float* right)
{
    QFAssertOr(left && right, return);
    *left = 0.0f;
    *right = 0.0f;
    // A NaN time fails the test seconds >= 0.0 and returns here.
    if (!_soundFile || !(seconds >= 0.0) || seconds > _duration)
        return;
    const double position = std::trunc(seconds * _sampleRate);
    // The bound is checked on the double before the cast, so an index past the file's end never
    // reaches the int32 conversion.
    if (!(position < _soundFile->getSampleCount()))
        return;
    const auto index = static_cast<int32_t>(position);
    const int32_t channels = isStereo() ? 2 : 1;
    for (int32_t channel = 0; channel < channels; channel++) {
        QFAudioIndexFifo* window = channel == 0 ? getLeftSampleBuffer() : getRightSampleBuffer();
        // The window is a ring addressed by the absolute sample index masked with the window's
        // mask. The sample is taken only after the read into that slot succeeds.
        if (window && _soundFile->readSamplesIntoWindow(window, channel, index, 1))
            *(channel == 0 ? left : right) = window->buffer[index & window->mask];
    }
}

// Only float32 files can hold samples beyond ±1. The test comes back false once checkFullScale has
// set _fullScaleChecked, so the scan runs once per wave.
bool TRSourceWave::needsFullScaleCheck()
{
    return _soundFile && _soundFile->getCanonicalSampleFormat() == QFAudioSampleFloat32 && !_fullScaleChecked;
}

// Scans channel 0 in window-sized chunks and stops at the first sample above 1 or below -1, or at
// a failed read, which leaves the result false. Every wave segment then gets limitOutput set to
// the opposite of the result.
void TRSourceWave::checkFullScale()
{
    _fullScaleChecked = true;
    _exceedsFullScale = false;
    QFAudioIndexFifo* window = getLeftSampleBuffer();
    const int32_t count = _soundFile ? _soundFile->getSampleCount() : 0;
    for (int32_t start = 0; window && start < count && !_exceedsFullScale; start += kReadWindowSize) {
        // The last chunk is shortened: with a window of 4096 and 10000 samples the chunks are
        // 4096, 4096 and 1808.
        const int32_t length = std::min(kReadWindowSize, count - start);
        if (!_soundFile->readSamplesIntoWindow(window, 0, start, length))
            break;
        for (int32_t i = start; i < start + length; i++) {
            const float sample = window->buffer[i & window->mask];
            if (sample > 1.0f || sample < -1.0f) {
                _exceedsFullScale = true;
                break;
            }
        }
    }
    for (int32_t i = 0; i < _waveSegments->getCount(); i++)
        static_cast<TRWaveSegment*>(_waveSegments->getObjectAtIndex(i))->getPlaySegStruct()->limitOutput = !_exceedsFullScale;
}
