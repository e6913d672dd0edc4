/*
 * Builds a transformation filter for a target wave segment from a model segment, one filter row
 * per pitch period, and holds the harmonic-count, analysis-size and row-smoothing helpers that
 * both builders share. Each segment gets a TRFilterWaveReader, which keeps its period curve locked
 * for the whole build. For each row, the reader reads one wrapped period from the sound file and
 * transforms it into a TRPeriodSpectrum. The row count comes from rowsForNotes before newFilter
 * allocates the filter. The spectrum data is then locked, zeroed and summed into with +=, and
 * finishFilter averages, smooths, unlocks and hands the filter to the target. One pair of points
 * and bins vectors is shared by every analysis in a build and resized to each period's size.
 */
#include "Common/Model/Filters/TRTransformationFilterBuilders.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Filters/TRComputeRealSpectrum.h"
#include "Common/Model/Filters/TRTransformationFilter.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFObject.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Bins per filter row. Harmonic k sits in bin k - 1, and there are at most 255 harmonics, so at
// least the top bin is always left to addRamp.
constexpr int32_t kBins = 256;
constexpr int32_t kMostHarmonics = 255;
// Harmonics are counted up to this frequency in hertz; see TRTransformationHarmonicCount.
constexpr double kHighestHarmonic = 20000.0;
// Floor for magnitudes used as divisors, so a silent harmonic gives a large finite ratio instead
// of a division by zero.
constexpr float kLeastMagnitude = 0.0000001f;
// Samples read on either side of the two periods a reading spans.
constexpr int32_t kReadMargin = 100;
// Index passed to TRTirandelApplication::getTestParameter to get the smoothing setting.
constexpr int32_t kSmoothingParameterIndex = 9;
// Wider windows than this smooth no differently than it over any note's rows.
constexpr int32_t kWidestSmoothing = 1 << 16;

bool positiveAndFinite(double x)
{
    // Also false for NaN, since every comparison with NaN fails.
    return std::isfinite(x) && x > 0.0;
}

/** The spectrum of one period: magnitude and phase per bin (harmonic bin + 1), the bins above
 *  the last harmonic not yet filled. */
struct TRPeriodSpectrum {
    // How many harmonics the last successful analysePeriod filled. Only indexes below it hold this
    // period's values; higher ones keep whatever an earlier period left.
    int32_t harmonics = 0;
    float magnitudes[kBins] {};
    float phases[kBins] {};
};

/** One source wave as the builders read it: its period curve locked for the build, its sound
 *  file read into the wave's own read window. */
class TRFilterWaveReader {
public:
    // Each member falls back to null or zero when the segment has no source wave, period curve or
    // sound file, so hasPeriods and canReadPeriod return false instead of reading through null.
    // The curve stays locked until the destructor, which keeps _periods valid for the reader's
    // whole life.
    explicit TRFilterWaveReader(TRWaveSegment* segment)
    {
        TRSourceWave* wave = segment->getSourceWave();
        _curve = wave ? wave->getPeriodCurve() : nullptr;
        if (_curve) {
            _curve->lockBytes();
            _periods = static_cast<const float*>(_curve->bytes());
            // The curve's length is in bytes, with one float per frame.
            _periodCount = _curve->getLength() / static_cast<int32_t>(sizeof(float));
        }
        _file = wave ? wave->getSoundFile() : nullptr;
        // The read window is taken only when a file exists; a null window makes canReadPeriod
        // refuse every period.
        _window = _file ? wave->getLeftSampleBuffer() : nullptr;
        _sampleCount = _file ? _file->getSampleCount() : 0;
        _rate = wave ? wave->getSampleRate() : 0.0;
        _frameRate = segment->getSourceFrameRate();
    }
    ~TRFilterWaveReader()
    {
        if (_curve)
            _curve->unlockBytes();
    }
    // Copying is deleted because each copy's destructor would unlock the curve again.
    TRFilterWaveReader(const TRFilterWaveReader&) = delete;
    TRFilterWaveReader& operator=(const TRFilterWaveReader&) = delete;

    bool hasPeriods() const { return _periodCount > 0; }
    double sampleRate() const { return _rate; }

    /** The period (samples) at a sample position, read linearly between the curve's frames;
     *  0 where the rates give no frame. */
    double periodAt(double position) const
    {
        if (_periodCount < 1 || !positiveAndFinite(_rate) || !std::isfinite(_frameRate))
            return 0.0;
        // Sample position becomes a curve frame. At 44100 Hz with 100 frames per second, sample
        // 22050 is frame 50. Positions before the start or past the end hold the first or last
        // frame.
        const double frame = std::clamp(position / _rate * _frameRate, 0.0, static_cast<double>(_periodCount - 1));
        const auto index = static_cast<int32_t>(frame);
        const int32_t nextIndex = std::min(index + 1, _periodCount - 1);
        const double fraction = frame - index;
        return (1.0 - fraction) * _periods[index] + fraction * _periods[nextIndex];
    }

    /** A period of `period` samples at `position` can be read: it is positive and finite, its
     *  reading fits the window and it ends before the wave does. */
    bool canReadPeriod(double position, double period) const
    {
        if (!positiveAndFinite(period) || !_window || !(position >= 0.0))
            return false;
        // A reading spans two periods plus a margin on each side, and the whole span must fit the
        // window's capacity.
        if (2.0 * period + 2.0 * kReadMargin > _window->capacity)
            return false;
        // The + 1 keeps the interpolation partner of the last sample read, one past position +
        // period, inside the file.
        return position + period + 1.0 < _sampleCount;
    }

    /** Reads and analyses one period at `position`; false, changing nothing, when it cannot. */
    bool analysePeriod(double position, double period, TRPeriodSpectrum* spectrum, std::vector<double>& points,
                       std::vector<double>& bins)
    {
        const int32_t harmonics = TRTransformationHarmonicCount(_rate, period);
        if (harmonics < 1 || !canReadPeriod(position, period))
            return false;
        // The read starts one period plus a margin before position, because each point also reads
        // the sample one period back. At position 1000 with period 441 it starts at 459 and asks
        // for 1082 samples; the start is held at 0.
        const int64_t wanted = std::max<int64_t>(static_cast<int64_t>(position - period) - kReadMargin, 0);
        const auto start = static_cast<int32_t>(wanted);
        // The length is cut short where the file ends.
        const auto length = static_cast<int32_t>(std::min<double>(2.0 * kReadMargin + 2.0 * period, _sampleCount - start));
        if (length < 1 || !_file->readSamplesIntoWindow(_window, 0, start, length))
            return false;
        // The read span is recorded so sampleAtIndex gives 0, not old window contents, outside it.
        _readStart = start;
        _readEnd = start + length;

        // For example, 200 harmonics give 512 points; see TRTransformationAnalysisSize.
        const int32_t n = TRTransformationAnalysisSize(harmonics);
        points.resize(static_cast<size_t>(n));
        // Harmonic k is read from bins 2k and 2k + 1, which reach 2 x harmonics + 1. The analysis
        // size is always above twice the harmonics, so n + 2 entries cover that index.
        bins.resize(static_cast<size_t>(n) + 2);
        // Each point blends the sample with the one a period earlier, the weight moving from
        // the first to the second over the period, so the period wraps without a step.
        for (int32_t k = 0; k < n; k++) {
            const double along = static_cast<double>(k) / n;
            const double at = position + k * period / n;
            // At k = 0 the point is the sample at position. As k nears n, the point nears the
            // sample just before position, so the last point leads into the first.
            points[static_cast<size_t>(k)] = (1.0 - along) * sampleAt(at) + along * sampleAt(at - period);
        }
        if (!TRComputeRealSpectrum(bins, n, points))
            return false;
        spectrum->harmonics = harmonics;
        // Harmonic k takes bins 2k and 2k + 1 as real and imaginary parts and is stored at index k
        // - 1. The magnitude comes from hypot and the phase, in radians within [-pi, pi], from
        // atan2.
        for (int32_t k = 1; k <= harmonics; k++) {
            const double re = bins[static_cast<size_t>(2 * k)];
            const double im = bins[static_cast<size_t>(2 * k + 1)];
            spectrum->magnitudes[k - 1] = static_cast<float>(std::hypot(re, im));
            spectrum->phases[k - 1] = static_cast<float>(std::atan2(im, re));
        }
        return true;
    }

private:
    /** The sample at a fractional position, linear between samples; 0 outside what was read. */
    double sampleAt(double position) const
    {
        // std::floor rather than a cast, so positions below zero still round down; they then fall
        // outside the read span and give 0.
        const double floor = std::floor(position);
        const auto index = static_cast<int64_t>(floor);
        const double fraction = position - floor;
        return (1.0 - fraction) * sampleAtIndex(index) + fraction * sampleAtIndex(index + 1);
    }
    double sampleAtIndex(int64_t index) const
    {
        if (index < _readStart || index >= _readEnd)
            return 0.0;
        // The mask wraps the index into the window's ring buffer.
        return _window->buffer[index & _window->mask];
    }

    QFData* _curve = nullptr;
    const float* _periods = nullptr;
    int32_t _periodCount = 0;
    QFSoundFile* _file = nullptr;
    QFAudioIndexFifo* _window = nullptr;
    int32_t _sampleCount = 0;
    double _rate = 0.0;
    double _frameRate = 0.0;
    // Half-open span [_readStart, _readEnd) of the last successful read.
    int64_t _readStart = 0;
    int64_t _readEnd = 0;
};

/** The notes that sound: neither silence, noise nor muted. */
std::vector<TRMelodyNote*> soundingNotes(TRWaveSegment* segment)
{
    std::vector<TRMelodyNote*> notes;
    QFList* list = segment->getNotes();
    // The notes list may be null. Objects that are not TRMelodyNote are skipped by the
    // dynamic_cast.
    for (int32_t i = 0; list && i < list->getCount(); i++) {
        auto* note = dynamic_cast<TRMelodyNote*>(list->getObjectAtIndex(i));
        if (note && !note->isSilenceOrNoise() && !note->isMuted())
            notes.push_back(note);
    }
    return notes;
}

/** The periods from the note's anchor until the walk passes its end, stopping at `limit`. */
int32_t periodCount(const TRFilterWaveReader& reader, TRMelodyNote* note, int32_t limit)
{
    const double rate = reader.sampleRate();
    // Note times multiplied by the reader's rate give sample positions, and the walk steps by the
    // reader's own periods.
    double position = note->getTimeAnchorInSourceWave() * rate;
    const double end = note->getEndInSourceWave() * rate;
    int32_t count = 0;
    // With <= a period starting exactly at the note's end still counts; limit lets callers cap the
    // walk.
    while (position <= end && count < limit) {
        const double period = reader.periodAt(position);
        if (!reader.canReadPeriod(position, period))
            break;
        position += period;
        count++;
    }
    return count;
}

/** The rows for the smallest period count among the notes: 0.95 of it. */
int32_t rowsForNotes(const TRFilterWaveReader& reader, const std::vector<TRMelodyNote*>& notes, int32_t smallest)
{
    for (TRMelodyNote* note : notes)
        smallest = periodCount(reader, note, smallest);
    return static_cast<int32_t>(0.95 * smallest);
}

/** Bins from `harmonics` to the last fall in equal steps from `last` towards 0. */
void addRamp(float* row, int32_t stride, int32_t harmonics, float last)
{
    // With 200 harmonics there are 56 steps: bin 200 gains last x 55/56, and bin 255 gains 0. The
    // ramp is added to what the bins already hold.
    const int32_t steps = kBins - harmonics;
    for (int32_t i = 0; i < steps; i++)
        row[(harmonics + i) * stride] += last - static_cast<float>(i + 1) * last / static_cast<float>(steps);
}

/** The filter's floats, or null when rows of `floatsPerRow` floats do not fit one block. */
TRTransformationFilter* newFilter(int32_t rows, int32_t floatsPerRow, bool complex)
{
    // Keeps rows x floatsPerRow x 4 bytes within int32. That allows 2097151 rows of 256 floats, or
    // 1048575 rows of 512.
    if (rows < 1 || rows > std::numeric_limits<int32_t>::max() / static_cast<int32_t>(sizeof(float)) / floatsPerRow)
        return nullptr;
    TRTransformationFilter* filter = QFNew<TRTransformationFilter>();
    filter->setBinsPerFrame(kBins);
    filter->setFilterFrameCount(rows);
    filter->setFilterFlag(complex);
    filter->allocateSpectrum(rows * floatsPerRow);
    return filter;
}

/** Averages over the notes, smooths by the test parameter and gives the target the filter. */
void finishFilter(TRTransformationFilter* filter, float* values, int32_t floatsPerRow, int32_t noteCount, TRWaveSegment* target)
{
    // The caller must have locked the spectrum data; this unlocks it, so it must run exactly once
    // per lock.
    const int32_t rows = filter->getFilterFrameCount();
    const int64_t count = int64_t { rows } * floatsPerRow;
    for (int64_t i = 0; i < count; i++)
        values[i] /= static_cast<float>(noteCount);
    TRSmoothTransformationRows(values, rows, floatsPerRow, TRTirandelApplication::getTestParameter(kSmoothingParameterIndex));
    filter->getSpectrumData()->unlockBytes();
    target->setTransformationFilter(filter);
}

bool canBuild(TRWaveSegment* model, TRWaveSegment* target)
{
    // The model's period curve is not required here; buildComplexTransformationFilter checks it
    // through hasPeriods.
    return model && target && model != target && model->getSourceWave() && target->getSourceWave()
        && target->getSourceWave()->getPeriodCurve();
}

} // namespace

int32_t TRTransformationHarmonicCount(double sampleRate, double period)
{
    if (!positiveAndFinite(sampleRate) || !positiveAndFinite(period))
        return 0;
    // sampleRate / period is the fundamental in hertz. 44100 / 441 gives 100 Hz and 200 harmonics;
    // a 100-sample period gives 441 Hz and trunc(45.35) = 45.
    const double harmonics = std::trunc(kHighestHarmonic / (sampleRate / period));
    // The comparison is done on the double before the cast, so a huge quotient never overflows the
    // int.
    return harmonics >= kMostHarmonics ? kMostHarmonics : static_cast<int32_t>(harmonics);
}

int32_t TRTransformationAnalysisSize(int32_t harmonics)
{
    if (harmonics < 1)
        return 0;
    // Twice the harmonics, rounded down to a power of two, then doubled: 200 gives 400, then 256,
    // then 512; 45 gives 128; 1 gives 4; 255 gives 512. The result is always above twice the
    // harmonics.
    return static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(2 * harmonics)) * 2);
}

void TRSmoothTransformationRows(float* values, int32_t rows, int32_t stride, float parameter)
{
    // A window under one row would take the median of nothing: such a setting smooths nothing.
    if (!(parameter > 0.05f) || rows < 1 || !values)
        return;
    // A parameter of 0.5 gives a 5-row window. A parameter of 0.08 truncates to 0 and returns
    // below.
    const auto width = static_cast<int32_t>(std::min(std::trunc(10.0 * parameter), static_cast<double>(kWidestSmoothing)));
    if (width < 1)
        return;
    std::vector<float> column(static_cast<size_t>(rows));
    std::vector<float> window(static_cast<size_t>(width));
    std::vector<float> medians(static_cast<size_t>(rows));
    for (int32_t c = 0; c < stride; c++) {
        // The column is copied out so that every median reads the original values, not ones
        // already replaced.
        for (int32_t r = 0; r < rows; r++)
            column[static_cast<size_t>(r)] = values[int64_t { r } * stride + c];
        for (int32_t r = 0; r < rows; r++) {
            for (int32_t j = 0; j < width; j++)
                window[static_cast<size_t>(j)] = column[static_cast<size_t>(std::clamp(r - width / 2 + j, 0, rows - 1))];
            medians[static_cast<size_t>(r)] = TRMedianOfFloats(window.data(), width);
        }
        TRSmoothCurveWithEdgeMode(medians.data(), rows, static_cast<float>(width), TRCurveEdgeHold);
        for (int32_t r = 0; r < rows; r++)
            values[int64_t { r } * stride + c] = medians[static_cast<size_t>(r)];
    }
}

void buildTransformationFilter(TRWaveSegment* model, TRWaveSegment* target)
{
    if (!canBuild(model, target))
        return;
    TRFilterWaveReader targetReader(target);
    TRFilterWaveReader modelReader(model);
    // Only the target's periods are needed, since the model is also read at positions and periods
    // taken from the target's curve.
    if (!targetReader.hasPeriods())
        return;
    const std::vector<TRMelodyNote*> notes = soundingNotes(target);
    if (notes.empty())
        return;
    const int32_t rows = rowsForNotes(targetReader, notes, std::numeric_limits<int32_t>::max());
    QFScopedRelease<TRTransformationFilter> filter(newFilter(rows, kBins, false));
    if (!filter.get())
        return;
    TRData* data = filter->getSpectrumData();
    data->lockBytes();
    auto* values = static_cast<float*>(data->bytes());
    // The rows are zeroed because every note adds into them with +=.
    std::memset(values, 0, static_cast<size_t>(rows) * kBins * sizeof(float));

    TRPeriodSpectrum targetSpectrum;
    TRPeriodSpectrum modelSpectrum;
    std::vector<double> points;
    std::vector<double> bins;
    const double rate = targetReader.sampleRate();
    bool analysed = false;
    for (TRMelodyNote* note : notes) {
        double position = note->getTimeAnchorInSourceWave() * rate;
        // Every note restarts at its own anchor and fills the same rows from row 0.
        for (int32_t row = 0; row < rows; row++) {
            const double period = targetReader.periodAt(position);
            // Both files are read at the target's positions; a walk that leaves either wave ends.
            if (!targetReader.analysePeriod(position, period, &targetSpectrum, points, bins)
                || !modelReader.analysePeriod(position, period, &modelSpectrum, points, bins))
                break;
            float* rowValues = values + int64_t { row } * kBins;
            float ratio = 0.0f;
            for (int32_t k = 0; k < targetSpectrum.harmonics; k++) {
                // Both magnitudes are floored before the division, so a silent pair gives 1.
                ratio = std::max(modelSpectrum.magnitudes[k], kLeastMagnitude) / std::max(targetSpectrum.magnitudes[k], kLeastMagnitude);
                rowValues[k] += ratio;
            }
            // ratio still holds the last harmonic's value, so the ramp continues down from it.
            addRamp(rowValues, 1, targetSpectrum.harmonics, ratio);
            position += period;
            analysed = true;
        }
    }
    // The scoped holder releases the unused filter on return, and the target keeps its old filter.
    if (!analysed) {
        data->unlockBytes();
        return;
    }
    finishFilter(filter.get(), values, kBins, static_cast<int32_t>(notes.size()), target);
}

void buildComplexTransformationFilter(TRWaveSegment* model, TRWaveSegment* target)
{
    if (!canBuild(model, target))
        return;
    TRFilterWaveReader targetReader(target);
    TRFilterWaveReader modelReader(model);
    // Here the model is walked along its own period curve, so the model's curve is required too.
    if (!targetReader.hasPeriods() || !modelReader.hasPeriods())
        return;
    const std::vector<TRMelodyNote*> modelNotes = soundingNotes(model);
    const std::vector<TRMelodyNote*> notes = soundingNotes(target);
    if (modelNotes.empty() || notes.empty())
        return;
    // Only the first sounding model note is used.
    TRMelodyNote* modelNote = modelNotes.front();
    const int32_t modelPeriods = periodCount(modelReader, modelNote, std::numeric_limits<int32_t>::max());
    // Rows are capped by the model note's period count, giving 0.95 of the smallest count among it
    // and the target notes.
    const int32_t rows = rowsForNotes(targetReader, notes, modelPeriods);
    constexpr int32_t kFloatsPerRow = 2 * kBins;
    QFScopedRelease<TRTransformationFilter> filter(newFilter(rows, kFloatsPerRow, true));
    if (!filter.get())
        return;

    // The model note, period by period: magnitude and phase per bin, ramped above its harmonics.
    std::vector<double> points;
    std::vector<double> bins;
    std::vector<float> modelRows(static_cast<size_t>(rows) * kFloatsPerRow, 0.0f);
    int32_t modelRowCount = 0;
    TRPeriodSpectrum spectrum;
    double position = modelNote->getTimeAnchorInSourceWave() * modelReader.sampleRate();
    // The walk can stop early, leaving modelRowCount below rows; later rows are never read.
    for (; modelRowCount < rows; modelRowCount++) {
        const double period = modelReader.periodAt(position);
        if (!modelReader.analysePeriod(position, period, &spectrum, points, bins))
            break;
        float* row = modelRows.data() + static_cast<size_t>(modelRowCount) * kFloatsPerRow;
        for (int32_t k = 0; k < spectrum.harmonics; k++) {
            row[2 * k] = spectrum.magnitudes[k];
            row[2 * k + 1] = spectrum.phases[k];
        }
        // A successful analysis has at least one harmonic, so index harmonics - 1 exists. Stride 2
        // with row and row + 1 ramps magnitudes and phases separately in their interleaved slots.
        addRamp(row, 2, spectrum.harmonics, spectrum.magnitudes[spectrum.harmonics - 1]);
        addRamp(row + 1, 2, spectrum.harmonics, spectrum.phases[spectrum.harmonics - 1]);
        position += period;
    }

    TRData* data = filter->getSpectrumData();
    data->lockBytes();
    auto* values = static_cast<float*>(data->bytes());
    std::memset(values, 0, static_cast<size_t>(rows) * kFloatsPerRow * sizeof(float));
    const double rate = targetReader.sampleRate();
    bool analysed = false;
    for (TRMelodyNote* note : notes) {
        position = note->getTimeAnchorInSourceWave() * rate;
        // The target walks at most modelRowCount rows; filter rows past that stay zero.
        for (int32_t row = 0; row < modelRowCount; row++) {
            const double period = targetReader.periodAt(position);
            if (!targetReader.analysePeriod(position, period, &spectrum, points, bins))
                break;
            const float* modelRow = modelRows.data() + static_cast<size_t>(row) * kFloatsPerRow;
            float* rowValues = values + int64_t { row } * kFloatsPerRow;
            float factor = 0.0f;
            float phase = 0.0f;
            for (int32_t k = 0; k < spectrum.harmonics; k++) {
                // Only the target magnitude is floored, so a silent model harmonic gives a factor
                // of 0.
                factor = modelRow[2 * k] / std::max(spectrum.magnitudes[k], kLeastMagnitude);
                // The phase difference is left as it comes, so it can lie anywhere between -2pi
                // and 2pi.
                phase = modelRow[2 * k + 1] - spectrum.phases[k];
                rowValues[2 * k] += factor;
                rowValues[2 * k + 1] += phase;
            }
            // factor and phase hold the last harmonic's values, so each ramp starts from them.
            addRamp(rowValues, 2, spectrum.harmonics, factor);
            addRamp(rowValues + 1, 2, spectrum.harmonics, phase);
            position += period;
            analysed = true;
        }
    }
    if (!analysed) {
        data->unlockBytes();
        return;
    }
    finishFilter(filter.get(), values, kFloatsPerRow, static_cast<int32_t>(notes.size()), target);
}
