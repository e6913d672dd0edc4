#pragma once

#include <cstdint>
#include <span>

class QFList;

// The pitch matrix of the note detection: for every 0.02 s frame, how strongly the signal
// repeats at 480 pitch columns (20 cents apart, 60 to the octave from 21.53320313 Hz = 44100 /
// 2048), measured by autocorrelations of windows resampled at seven resolutions one octave
// apart. Only each frame's peaks are kept, as TRPitchMatrixPeak lists; the strongest four are
// re-evaluated by a time-domain periodicity test.
//
// The lag and weight tables are built once per process; all other work space belongs to the
// call, so detections on several threads give the results of one after the other.

/** Columns of a row of the pitch matrix. */
constexpr int32_t TRPitchMatrixColumnCount = 480;
/** The frequency of column 0 (Hz). */
constexpr double TRPitchMatrixLowestFrequency = 21.53320313;
/** Floats of the window buffer and of the autocorrelation buffer a row needs. */
constexpr int32_t TRPitchMatrixWindowLength = 257;
constexpr int32_t TRPitchMatrixAutocorrelationLength = 513;
/** Most peaks a frame keeps, and how many of them are evaluated. */
constexpr int32_t TRPitchMatrixMaximumPeaks = 20;
constexpr int32_t TRPitchMatrixEvaluatedPeaks = 4;

/** The column of a frequency: trunc(60 x 1.442695041 x ln(f / 21.53320313) + 0.5); -1 for a
 *  frequency that is not above 0 and finite. */
int32_t TRDetection_pitchColumnForFrequency(double frequency);
/** The frequency of a column (Hz). */
double TRDetection_frequencyForPitchColumn(double column);

/** Builds the lag table and the three weight tables (120 entries each) once. Thread-safe. */
void TRDetection_buildPitchPeriodTables();
/** The tables, built on first use: lags (resampled points, 128 down to 32) and the weights of
 *  the first, middle and last resolutions. */
std::span<const int32_t> TRDetection_pitchLagTable();
std::span<const float> TRDetection_pitchWeightTable(int32_t resolution);

/**
 * Adds the seven resolutions' contributions to the row (480 floats, zeroed by the caller) for
 * the centre sample and returns the frame energy (the mean of the windows' r[0] / 256). The
 * rate ratio is sample rate / 44100. The window buffer holds TRPitchMatrixWindowLength floats
 * and the autocorrelation buffer TRPitchMatrixAutocorrelationLength; shorter buffers or row, or
 * a rate ratio that is not above 0 and finite, raise "QFAssertionException" and change nothing.
 */
float TRDetection_computePitchMatrixRow(std::span<float> row, std::span<const float> samples, std::span<float> window,
                                        double centreSample, double rateRatio, std::span<float> autocorrelation);

/**
 * The periodicity quality (about 0 to 1) of a period P (samples) at the centre sample: the
 * signal around it is resampled so that a period spans about `samplesPerPeriod` points, and
 * the best of three lags near one period is compared with the signal's mean absolute deviation.
 * 0 for P or samplesPerPeriod below 2 and for too few samples; 0.3333 for a constant signal.
 * Never reads or writes outside the samples or the work buffer (the points are cut to it).
 */
float TRDetection_measurePeriodicity(double period, double samplesPerPeriod, double periodCount, double centreSample,
                                     std::span<const float> samples, std::span<float> work);

/** Re-evaluates every TRPitchMatrixPeak of the list: quality = the periodicity quality of its
 *  column's period over lowest to highest periods (by column), value = octaveFactor^(column / 60)
 *  x quality. */
void TRDetection_evaluatePeakPeriodicity(double lowestPeriodCount, double highestPeriodCount, double samplesPerPeriod,
                                         double octaveFactor, std::span<const float> samples, std::span<float> work,
                                         double centreSample, double sampleRate, QFList* peaks);

/** What the peak search takes beside the samples and the level curve. */
struct TRPitchMatrixPeakSettings {
    float levelThreshold = 0.0f;   // frames at or below this level get no peaks
    int32_t frameCount = 0;        // 0.02 s frames
    float* matrixStorage = nullptr; // frameCount x 480 floats the rows are kept in, or null
    double octaveWeight = 0.9;     // weighting per octave below the top column
    double relativeFloor = 0.2;    // peaks below this share of the strongest go
    double samplesPerPeriod = 172.0;
    double lowestPeriodCount = 2.0;
    double highestPeriodCount = 6.0;
    double octaveFactor = 1.05;    // evaluated values per octave
    bool usesLimits = false;
    double highLimit = 0.0;        // Hz; a limit not above 0 bounds nothing
    double lowLimit = 0.0;
    double sampleRate = 44100.0;
    double frameRate = 441.0;      // of the level curve
};

/**
 * Appends one list of TRPitchMatrixPeak to `frameLists` for each frame, sorted by value with the
 * evaluated peaks among them, at most 20, and posts "QFCodingProgressNotification" from 0.1 to
 * 0.3 from the default notification center when the value advanced by more than 0.01. A frame
 * whose level is not above the threshold, or whose energy is not above its square, gets an empty
 * list. A sample rate or frame rate that is not above 0 and finite raises
 * "QFAssertionException" and appends nothing.
 */
void TRDetection_buildPitchMatrixPeaks(std::span<const float> samples, std::span<const float> levelCurve, QFList* frameLists,
                                       const TRPitchMatrixPeakSettings& settings, std::span<float> work);
