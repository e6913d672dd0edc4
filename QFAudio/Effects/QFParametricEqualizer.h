#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>

/**
 * A second-order recursive filter (biquad) over a mono or stereo signal, with three parameters:
 * 0 the gain in dB, 1 the frequency as octaves above or below 659.2551 Hz, 2 log2 of Q. This
 * class holds the parameters, the coefficients (divided by a0, so the recursion runs with
 * a0 = 1), the filter state and the processing; it computes no coefficients itself and so
 * passes the signal through. QFPeakingEqualizer, QFLoShelfEqualizer and QFHiShelfEqualizer
 * compute theirs in updateCoefficients.
 *
 * A gain of exactly 0 dB bypasses the filter: the input is copied and the state kept. Otherwise
 * every output sample that is zero or subnormal is stored as exactly 0.0, so the recursion
 * never runs on subnormals.
 *
 * Every setting gives a stable filter: the parameters are stored as they come, but the
 * coefficients are designed from values held inside a working range (the frequency below half
 * the sample rate, Q and gain within bounds, NaN at its neutral value), and coefficients that
 * float rounding left on or outside the edge of stability are pulled inside it. A block whose
 * input or output leaves the state non-finite (a NaN or infinite sample) clears the state at
 * its end, so the next block starts from silence.
 *
 * Threads: parameters and coefficients are atomic, written on the calling thread without a
 * lock, by direct setters or by parameter events at the start of a block on the audio thread;
 * a block reads the coefficients once. editParameterAtIndex is the undoable edit of the user
 * interface: it records its inverse and posts the change as an event. Processing allocates
 * nothing and takes no lock.
 *
 *     auto* eq = QFNew<QFPeakingEqualizer>();  // belongs to the caller
 *     eq->setSampleRate(44100.0);
 *     eq->setInputChannelFormat(QFAudioStereo);
 *     eq->setOutputChannelFormat(QFAudioStereo);
 *     eq->setDbGain(6.0f);
 *     eq->run();
 *     eq->processSamples(buffers, buffers, frames); // audio thread; in place is fine
 */
class QFParametricEqualizer : public QFAudioProcessor {
public:
    /** The frequency that parameter value 0 stands for. */
    static constexpr float kReferenceFrequency = 659.2551f;

    QFParametricEqualizer();

    QFClassDescription* getClassDescription() override;
    /** "setDbGain", "setFreq", "setQ" (float) and "editParameterAtIndex" (float, int); other
     *  selectors go to the base. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;

    /** The base's preparation, the coefficients for the current sample rate, a cleared state. */
    void prepareForProcessing() override;
    void releaseProcessingResources() override;
    /** Clears the state of both channels. */
    void reset() override;
    bool canProcessInPlace() override;
    /** Mono in and out, or stereo in and out. */
    bool supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat outputFormat) override;
    QFString* getName() override;
    /** Writes nothing unless the formats are mono to mono or stereo to stereo. */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;

    int32_t getParameterCount() override;
    /** Any index but 0 to 2 does nothing. */
    void setParameterValue(float value, int32_t index) override;
    float getParameterValue(int32_t index) override;
    QFString* getParameterName(int32_t index) override;
    /** The value passed in with "%f" (for frequency and Q that is the parameter value). */
    QFString* getParameterValueText(int32_t index, float value) override;
    QFString* getParameterUnit(int32_t index) override;

    /** Computes b0, b1, b2, a1 and a2 from gain, frequency, Q and the sample rate; nothing here.
     *  Subclasses leave the coefficients as they are while no sample rate is set. */
    virtual void updateCoefficients();

    void setDbGain(float dB);
    float getDbGain();
    /** Stores Hz as they come, tells the observers about parameter 1, updates the coefficients. */
    void setFreq(float hertz);
    float getFreq();
    /** Stores Q as it comes, tells the observers about parameter 2, updates the coefficients. */
    void setQ(float q);
    void setLogFrequency(float value);
    float getLogFrequency();
    void setLogQ(float value);
    float getLogQ();
    /** Octaves above or below 659.2551 Hz: where the display places a frequency. */
    static float logFrequencyForFrequency(float hertz);

    /**
     * The undoable edit: records "editParameterAtIndex" with the parameter's current value once
     * per undo frame, then posts the change, which takes effect at the start of the next block
     * (or when pending events are next delivered). An index outside 0 to 2 raises
     * "QFAssertionException" and changes nothing.
     */
    void editParameterAtIndex(float value, int32_t index);

    /** The response in dB of the stored coefficients at the frequency, whatever the gain;
     *  0 dB while no sample rate is set. */
    float getMagnitudeAtFrequency(float hertz);

    /** The recursion's coefficients, divided by a0: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. */
    struct Coefficients {
        float b0, b1, b2, a1, a2;
    };
    /** The stored coefficients, read one by one: while another thread changes a parameter
     *  the set may mix two designs. */
    Coefficients getCoefficients();

protected:
    /** For the shelves, whose Q starts at 0.8. */
    explicit QFParametricEqualizer(float initialQ);

    /** What the cookbook formulas start from. */
    struct CookbookTerms {
        double a;        // 10^(gain / 40)
        double sinW0;
        double cosW0;
        double alpha;    // sin(w0) / (2 Q)
        double sqrtAOverQTimesSinW0; // 2 sqrt(A) alpha, as sqrt(A) / Q x sin(w0)
    };

    /** The terms of the gain, frequency and Q held inside the range every design is stable in.
     *  False while no sample rate is set: there is nothing to compute the terms from. */
    bool _getCookbookTerms(CookbookTerms* terms);
    /** Rounds a0 and the five terms to float, divides each by a0, pulls a1 and a2 inside the
     *  stable range where rounding left them on or past its edge, and stores them. */
    void _storeCoefficients(double b0, double b1, double b2, double a0, double a1, double a2);

    enum class Shelf { low, high };
    /** The cookbook shelf on the given side; nothing while no sample rate is set. */
    void _updateShelfCoefficients(Shelf shelf);

private:
    struct ChannelState {
        float x1, x2, y1, y2;
    };

    void _clearState();
    void _setParameter(std::atomic<float>& field, float value, int32_t index);
    static void _filter(const float* input, float* output, int32_t frames, const Coefficients& c, ChannelState& state);

    std::atomic<float> _gain { 0.0f };
    std::atomic<float> _frequency { kReferenceFrequency };
    std::atomic<float> _q;
    std::atomic<float> _b0 { 1.0f };
    std::atomic<float> _b1 { 0.0f };
    std::atomic<float> _b2 { 0.0f };
    std::atomic<float> _a1 { 0.0f };
    std::atomic<float> _a2 { 0.0f };
    ChannelState _left {};  // audio thread, or while not running
    ChannelState _right {};
};
