/*
 * Checks the parametric equalizers (peaking, low shelf and high shelf) against the cookbook
 * formulas, evaluated in Python through numpy and scipy: impulse responses, coefficients and
 * magnitude curves. It also covers the parameters (gain in dB, frequency in octaves from 659.2551
 * Hz, log2 of Q), their names and texts, class registration, the supported channel formats, posted
 * and undoable edits, allocation-free blocks at interrupt level, subnormal flushing, stability
 * under any value a caller can set, and recovery after non-finite samples. Each equalizer comes
 * autoreleased from makeEqualizer, is configured and run by start before it processes, and is
 * stopped at the end. When Python lacks a module, pythonNumbers returns too few numbers, and the
 * size assertions report it.
 */
#include "QFAudio/Effects/QFHiShelfEqualizer.h"
#include "QFAudio/Effects/QFLoShelfEqualizer.h"
#include "QFAudio/Effects/QFParametricEqualizer.h"
#include "QFAudio/Effects/QFPeakingEqualizer.h"

#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFInterruptLevel.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "QFAllocationCounter.h"
#include "QFPythonCheck.h"

namespace FENNIC_TEST_UNIT {

namespace {

enum class Form { peaking, lowShelf, highShelf };

// Returns autoreleased objects, so tests never release them; the final nullptr is reached only for
// a value outside the enum.
QFParametricEqualizer* makeEqualizer(Form form)
{
    switch (form) {
    case Form::peaking:
        return QFAutorelease(QFNew<QFPeakingEqualizer>());
    case Form::lowShelf:
        return QFAutorelease(QFNew<QFLoShelfEqualizer>());
    case Form::highShelf:
        return QFAutorelease(QFNew<QFHiShelfEqualizer>());
    }
    return nullptr;
}

const char* formName(Form form)
{
    switch (form) {
    case Form::peaking:
        return "peaking";
    case Form::lowShelf:
        return "low shelf";
    case Form::highShelf:
        return "high shelf";
    }
    return "";
}

/** Configures and starts an equalizer: the coefficients follow the sample rate from run on. */
void start(QFParametricEqualizer* eq, double sampleRate, QFAudioChannelFormat format)
{
    eq->setSampleRate(sampleRate);
    eq->setBufferSize(1024);
    // Input and output get the same format because only matching mono or stereo pairs are
    // processed.
    eq->setInputChannelFormat(format);
    eq->setOutputChannelFormat(format);
    eq->run();
}

std::string text(QFString* string)
{
    // Null maps to "(null)", so a missing string fails the comparison without being dereferenced.
    return string ? std::string(string->getCString()) : std::string("(null)");
}

/** A model root that owns an undo manager, as a mixer does. */
class QFUndoRoot : public QFModelObject {
public:
    // Creates the undo manager after the base initialisation; releaseObjects releases it before
    // the base tears down.
    void initObject() override
    {
        QFModelObject::initObject();
        _undoManager = QFNew<QFUndoManager>();
    }
    void releaseObjects() override
    {
        QFRelease(_undoManager);
        QFModelObject::releaseObjects();
    }
    // The undo test makes this object the equalizer's superobject and undoes through this manager.
    QFUndoManager* getUndoManager() override { return _undoManager; }

private:
    QFUndoManager* _undoManager = nullptr;
};

// The cookbook in double precision with each term rounded to float32 and divided by a0 in
// float32; the rows of `inputs[0]` are form (0 peaking, 1 low, 2 high shelf), gain, Hz, Q, rate.
constexpr const char* kCookbook = R"(
def coefficients(form, gain, f0, q, fs):
    A = 10.0 ** (gain / 40.0)
    w0 = 6.283185307179586 * f0 / fs
    s, c = np.sin(w0), np.cos(w0)
    alpha = s / (2.0 * q)
    k = np.sqrt(A) / q * s
    if form == 0:
        t = [1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A]
    elif form == 1:
        t = [A * ((A + 1) - (A - 1) * c + k), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - k),
             (A + 1) + (A - 1) * c + k, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - k]
    else:
        t = [A * ((A + 1) + (A - 1) * c + k), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - k),
             (A + 1) - (A - 1) * c + k, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - k]
    t = np.array(t, dtype=np.float32)
    b = (t[0:3] / t[3]).astype(np.float64)
    a = np.array([1.0, t[4] / t[3], t[5] / t[3]], dtype=np.float64)
    return b, a
rows = inputs[0].astype(np.float64).reshape(-1, 5)
)";

// One row of the Python table; settingRows flattens the rows into five floats each, matching
// reshape(-1, 5).
struct Setting {
    Form form;
    float gain;
    float hertz;
    float q;
    double sampleRate;
};

// 659.2551 Hz is the equalizers' initial frequency; each form is tested there at 6 dB and again at
// another frequency, gain, Q and rate.
const Setting kSettings[] {
    { Form::peaking, 6.0f, 659.2551f, 1.0f, 44100.0 },
    { Form::peaking, -12.0f, 100.0f, 4.0f, 48000.0 },
    { Form::lowShelf, 6.0f, 659.2551f, 0.8f, 44100.0 },
    { Form::lowShelf, -9.0f, 200.0f, 0.5f, 96000.0 },
    { Form::highShelf, 6.0f, 659.2551f, 0.8f, 44100.0 },
    { Form::highShelf, 4.0f, 5000.0f, 1.5f, 48000.0 },
};

std::vector<float> settingRows()
{
    std::vector<float> rows;
    for (const Setting& s : kSettings) {
        // The form becomes 0, 1 or 2 for the Python branches; 44100, 48000 and 96000 narrow to
        // float exactly.
        rows.insert(rows.end(), { static_cast<float>(s.form), s.gain, s.hertz, s.q, static_cast<float>(s.sampleRate) });
    }
    return rows;
}

QFParametricEqualizer* makeWith(const Setting& s, QFAudioChannelFormat format)
{
    QFParametricEqualizer* eq = makeEqualizer(s.form);
    // The parameters are set before start, so the run designs the filter with them at
    // s.sampleRate.
    eq->setDbGain(s.gain);
    eq->setFreq(s.hertz);
    eq->setQ(s.q);
    start(eq, s.sampleRate, format);
    return eq;
}

// Each channel runs on its own state; the impulse responses are scipy's lfilter of the
// cookbook coefficients.
TEST(QFParametricEqualizer, ImpulseResponsesFollowTheCookbookLikeScipy)
{
    constexpr int32_t kFrames = 256;
    // Each setting's 256-point impulse response is concatenated, so setting i occupies
    // expected[i*256] to expected[i*256 + 255].
    const std::vector<double> expected = pythonNumbers(std::string(kCookbook) + R"(
impulse = np.zeros(256); impulse[0] = 1.0
out = [scipy.signal.lfilter(*coefficients(*row), impulse) for row in rows]
)",
                                                       { settingRows() });
    ASSERT_EQ(expected.size(), std::size(kSettings) * kFrames) << "python3-scipy is needed for this check";
    for (size_t i = 0; i < std::size(kSettings); i++) {
        const Setting& s = kSettings[i];
        SCOPED_TRACE(testing::Message() << formName(s.form) << " " << s.gain << " dB at " << s.hertz << " Hz");
        QFParametricEqualizer* eq = makeWith(s, QFAudioStereo);
        std::vector<float> left(kFrames, 0.0f);
        std::vector<float> right(kFrames, 0.0f);
        left[0] = 1.0f;
        // The right impulse is half the left one, so a correct right channel answers with exactly
        // half the reference; history shared with the left channel would spoil that ratio.
        right[0] = 0.5f;
        float* buffers[2] = { left.data(), right.data() };
        // The split at frame 100 makes the second call continue from the state the first one left.
        eq->processSamples(buffers, buffers, 100); // two blocks: the state carries over
        float* rest[2] = { left.data() + 100, right.data() + 100 };
        eq->processSamples(rest, rest, kFrames - 100);
        for (int32_t n = 0; n < kFrames; n++) {
            const double reference = expected[i * kFrames + static_cast<size_t>(n)];
            ASSERT_NEAR(left[static_cast<size_t>(n)], reference, 2e-6) << "frame " << n;
            ASSERT_NEAR(right[static_cast<size_t>(n)], 0.5 * reference, 2e-6) << "frame " << n;
        }
        eq->stop();
    }
}

TEST(QFParametricEqualizer, PeakingCoefficientsAreTheKnownOnes)
{
    QFParametricEqualizer* eq = makeWith(kSettings[0], QFAudioMono);
    // Fed an impulse, the recursion answers b0, then b1 - a1 b0, then b2 - a1 h1 - a2 b0.
    float samples[3] = { 1.0f, 0.0f, 0.0f };
    float* buffers[1] = { samples };
    eq->processSamples(buffers, buffers, 3);
    // These are the cookbook values for kSettings[0] (6 dB, 659.2551 Hz, Q 1, 44100 Hz). For a
    // peak, b1 equals a1, since both are -2cos(w0)/a0. Traced: h1 = -1.927203 + 1.927203·1.03198 ≈
    // 0.061632.
    const double b0 = 1.03198, b1 = -1.927203, b2 = 0.903755, a1 = -1.927203, a2 = 0.935735;
    const double h1 = b1 - a1 * b0;
    EXPECT_NEAR(samples[0], b0, 1e-5);
    EXPECT_NEAR(samples[1], h1, 1e-5);
    EXPECT_NEAR(samples[2], b2 - a1 * h1 - a2 * b0, 1e-5);
    eq->stop();
}

TEST(QFParametricEqualizer, MagnitudesAreTheCornerGainsAndAgreeWithFreqz)
{
    struct Point {
        Form form;
        float hertz;
        float dB;
    };
    // A peak gives its full 6 dB at the centre and 0 dB far away; a shelf gives 6 dB on its shelf
    // side, half of it (3 dB) at the corner and 0 dB on the other side.
    const Point points[] {
        { Form::peaking, 659.2551f, 6.0f }, { Form::peaking, 10.0f, 0.0f }, { Form::peaking, 20000.0f, 0.0f },
        { Form::lowShelf, 10.0f, 6.0f }, { Form::lowShelf, 659.2551f, 3.0f }, { Form::lowShelf, 20000.0f, 0.0f },
        { Form::highShelf, 10.0f, 0.0f }, { Form::highShelf, 659.2551f, 3.0f }, { Form::highShelf, 20000.0f, 6.0f },
    };
    for (const Point& p : points) {
        SCOPED_TRACE(testing::Message() << formName(p.form) << " at " << p.hertz << " Hz");
        QFParametricEqualizer* eq = makeEqualizer(p.form);
        start(eq, 44100.0, QFAudioStereo);
        // The gain is set after run, so the magnitude must reflect a change made while running.
        eq->setDbGain(6.0f);
        EXPECT_NEAR(eq->getMagnitudeAtFrequency(p.hertz), p.dB, 0.01f);
        eq->stop();
    }

    std::vector<float> frequencies;
    // Forty log-spaced points: i = 0 gives 20 Hz, and i = 39 gives 20·1000 = 20 kHz.
    for (int32_t i = 0; i < 40; i++)
        frequencies.push_back(20.0f * std::pow(1000.0f, static_cast<float>(i) / 39.0f));
    // freqz evaluates the response at the given frequencies with fs taken from the row's rate, and
    // 20·log10 of the absolute value gives dB; setting i fills expected[i*40] onwards.
    const std::vector<double> expected = pythonNumbers(std::string(kCookbook) + R"(
out = [20 * np.log10(np.abs(scipy.signal.freqz(*coefficients(*row), worN=inputs[1].astype(np.float64), fs=row[4])[1]))
       for row in rows]
)",
                                                       { settingRows(), frequencies });
    ASSERT_EQ(expected.size(), std::size(kSettings) * frequencies.size()) << "python3-scipy is needed for this check";
    for (size_t i = 0; i < std::size(kSettings); i++) {
        SCOPED_TRACE(testing::Message() << formName(kSettings[i].form) << " " << kSettings[i].gain << " dB");
        QFParametricEqualizer* eq = makeWith(kSettings[i], QFAudioStereo);
        for (size_t f = 0; f < frequencies.size(); f++)
            ASSERT_NEAR(eq->getMagnitudeAtFrequency(frequencies[f]), expected[i * frequencies.size() + f], 0.01) << frequencies[f] << " Hz";
        eq->stop();
    }
}

// At exactly 0 dB the signal passes and the state waits: the filter resumes where it stood.
TEST(QFParametricEqualizer, ZeroGainPassesTheSignalAndKeepsTheState)
{
    constexpr int32_t kFrames = 64;
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> first(kFrames), pause(kFrames), last(kFrames);
    for (std::vector<float>* block : { &first, &pause, &last })
        for (float& sample : *block)
            sample = distribution(generator);

    for (Form form : { Form::peaking, Form::lowShelf, Form::highShelf }) {
        SCOPED_TRACE(formName(form));
        QFParametricEqualizer* paused = makeEqualizer(form);
        // straight never sees the 0 dB block, so matching it later proves the paused filter left
        // its state untouched during that block.
        QFParametricEqualizer* straight = makeEqualizer(form);
        std::vector<float> pausedOut(kFrames), straightOut(kFrames);
        for (QFParametricEqualizer* eq : { paused, straight }) {
            start(eq, 48000.0, QFAudioMono);
            eq->setDbGain(9.0f);
        }
        auto run = [](QFParametricEqualizer* eq, std::vector<float>& in, std::vector<float>& out) {
            float* inputs[1] = { in.data() };
            float* outputs[1] = { out.data() };
            eq->processSamples(inputs, outputs, kFrames);
        };
        run(paused, first, pausedOut);
        run(straight, first, straightOut);

        paused->setDbGain(0.0f);
        // The output is pre-filled with -5, so the pass-through must write every frame.
        std::vector<float> through(kFrames, -5.0f);
        run(paused, pause, through);
        EXPECT_EQ(through, pause);
        // The pass-through is also checked with the input and output buffers being the same.
        std::vector<float> inPlace = pause;
        run(paused, inPlace, inPlace);
        EXPECT_EQ(inPlace, pause);

        paused->setDbGain(9.0f);
        run(paused, last, pausedOut);
        run(straight, last, straightOut);
        // Exact equality holds only if both equalizers entered the last block with the state left
        // by the first block.
        EXPECT_EQ(pausedOut, straightOut);
        paused->stop();
        straight->stop();
    }
}

TEST(QFParametricEqualizer, TheBaseClassPassesTheSignalButFlushesSubnormals)
{
    QFParametricEqualizer* eq = QFAutorelease(QFNew<QFParametricEqualizer>());
    start(eq, 44100.0, QFAudioMono);
    // The base class passes the signal through despite a 3 dB gain.
    eq->setDbGain(3.0f);
    const float subnormal = 1e-40f;
    // 1.2e-38 lies above the smallest normal float (about 1.1755e-38) and stays; ±1e-40 lies below
    // it and becomes zero. Comparing bits also shows that -0.0 comes out as +0.0.
    float samples[] = { 1.0f, subnormal, -0.0f, -subnormal, 0.25f, -3.5f, 1.2e-38f };
    const std::vector<float> expected { 1.0f, 0.0f, 0.0f, 0.0f, 0.25f, -3.5f, 1.2e-38f };
    float* buffers[1] = { samples };
    eq->processSamples(buffers, buffers, 7);
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(std::bit_cast<uint32_t>(samples[i]), std::bit_cast<uint32_t>(expected[i])) << "sample " << i;
    }
    eq->stop();
}

// A decaying tail reaches exact zeros instead of running on in subnormals.
TEST(QFParametricEqualizer, TailsEndInExactZerosNeverSubnormals)
{
    // kSettings[1] is -12 dB at 100 Hz with Q 4 at 48 kHz.
    QFParametricEqualizer* eq = makeWith(kSettings[1], QFAudioMono); // a narrow peak: a long ring
    std::vector<float> samples(48000, 0.0f);
    // A 1e-30 impulse makes the ringing decay into the subnormal range quickly.
    samples[0] = 1e-30f;
    float* buffers[1] = { samples.data() };
    eq->processSamples(buffers, buffers, static_cast<int32_t>(samples.size()));
    size_t lastNonZero = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        ASSERT_TRUE(samples[i] == 0.0f || std::fabs(samples[i]) >= 1.1754944e-38f) << "sample " << i << " is subnormal";
        if (samples[i] != 0.0f)
            lastNonZero = i;
    }
    EXPECT_GT(lastNonZero, 0u);
    // Every sample from frame 47000 on must be exactly zero.
    EXPECT_LT(lastNonZero, samples.size() - 1000) << "the tail ends";
    eq->stop();
}

TEST(QFParametricEqualizer, ParametersAreDecibelsOctavesAndLog2Q)
{
    QFParametricEqualizer* eq = makeEqualizer(Form::peaking);
    QFStorage* observer = QFAutorelease(QFNew<QFStorage>());
    eq->addParameterObserver(observer);
    // The observer gets one element per parameter; the test reads each element as a char flag that
    // a change sets to 1.
    ASSERT_EQ(observer->getCount(), 3);

    eq->setParameterValue(1.0f, 1);
    // One octave above 659.2551 Hz.
    EXPECT_FLOAT_EQ(eq->getFreq(), 1318.5103f);
    EXPECT_NEAR(eq->getParameterValue(1), 1.0f, 1e-6f);
    EXPECT_NEAR(eq->getLogFrequency(), 1.0f, 1e-6f);
    EXPECT_EQ(*static_cast<char*>(observer->getElementAtIndex(1)), 1);

    eq->setParameterValue(-1.0f, 2);
    EXPECT_NEAR(eq->getParameterValue(2), -1.0f, 1e-6f);
    EXPECT_NEAR(eq->getLogQ(), -1.0f, 1e-6f);
    eq->setLogQ(0.0f);
    EXPECT_NEAR(eq->getLogQ(), 0.0f, 1e-6f);

    eq->setParameterValue(-4.5f, 0);
    EXPECT_EQ(eq->getDbGain(), -4.5f);
    EXPECT_EQ(eq->getParameterValue(0), -4.5f);
    eq->setLogFrequency(-2.0f);
    EXPECT_FLOAT_EQ(eq->getFreq(), 659.2551f / 4.0f);

    EXPECT_NEAR(QFParametricEqualizer::logFrequencyForFrequency(659.2551f), 0.0f, 1e-6f);
    EXPECT_NEAR(QFParametricEqualizer::logFrequencyForFrequency(659.2551f * 8.0f), 3.0f, 1e-5f);

    // An index it does not have changes nothing and tells nobody.
    for (int32_t i = 0; i < 3; i++)
        *static_cast<char*>(observer->getElementAtIndex(i)) = 0;
    eq->setParameterValue(0.5f, 3);
    eq->setParameterValue(0.5f, -1);
    // An unknown index reads as 0.
    EXPECT_EQ(eq->getParameterValue(3), 0.0f);
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(*static_cast<char*>(observer->getElementAtIndex(i)), 0) << i;
    eq->removeParameterObserver(observer);
}

TEST(QFParametricEqualizer, ParameterNamesUnitsAndTexts)
{
    QFParametricEqualizer* eq = makeEqualizer(Form::lowShelf);
    EXPECT_EQ(eq->getParameterCount(), 3);
    struct Row {
        int32_t index;
        const char* name;
        const char* unit;
        float value;
        const char* text;
    };
    // The value text is the raw value with six decimals, not converted to Hz or Q. Indices 3 and
    // -1 must give empty strings, not null, since text() would turn null into "(null)".
    const Row rows[] {
        { 0, "Gain", "dB", 6.0f, "6.000000" },
        { 1, "Frequency", "Hz", 0.5f, "0.500000" },
        { 2, "Q", "", -1.25f, "-1.250000" },
        { 3, "", "", 1.0f, "" },
        { -1, "", "", 1.0f, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(text(eq->getParameterName(row.index)), row.name);
        EXPECT_EQ(text(eq->getParameterUnit(row.index)), row.unit);
        EXPECT_EQ(text(eq->getParameterValueText(row.index, row.value)), row.text);
    }
}

TEST(QFParametricEqualizer, EachFormHasItsNameRegistrationAndInitialValues)
{
    struct Row {
        const char* classname;
        const char* name;
        float q;
    };
    const Row rows[] {
        { "QFParametricEqualizer", "Parametric Equalizer", 1.0f },
        { "QFPeakingEqualizer", "Peaking Equalizer", 1.0f },
        { "QFLoShelfEqualizer", "Low Shelving Equalizer", 0.8f },
        { "QFHiShelfEqualizer", "High Shelving Equalizer", 0.8f },
    };
    // Each class registers on its first getClassDescription.
    for (Form form : { Form::peaking, Form::lowShelf, Form::highShelf })
        makeEqualizer(form)->getClassDescription();
    // The base class is registered the same way, by its first getClassDescription.
    QFAutorelease(QFNew<QFParametricEqualizer>())->getClassDescription();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.classname);
        QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(QFString::createWithCString(row.classname));
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->getSuperClassDescription(), nullptr) << "registered without a base class";
        // Each description must create an object that really is a QFParametricEqualizer.
        auto* eq = dynamic_cast<QFParametricEqualizer*>(QFAutorelease(description->createNewObject()));
        ASSERT_NE(eq, nullptr);
        EXPECT_EQ(text(eq->getClassDescription()->getClassname()), row.classname);
        EXPECT_EQ(text(eq->getName()), row.name);
        EXPECT_EQ(eq->getDbGain(), 0.0f);
        // The initial frequency is also the octave reference: log frequency 0.
        EXPECT_EQ(eq->getFreq(), 659.2551f);
        // The initial Q is 1 for the peak and the base class and 0.8 for the shelves, whose log2
        // is about -0.3219.
        EXPECT_NEAR(eq->getLogQ(), std::log2(row.q), 1e-6f);
        EXPECT_TRUE(eq->canProcessInPlace());
    }
}

TEST(QFParametricEqualizer, OnlyMonoToMonoAndStereoToStereoAreProcessed)
{
    QFParametricEqualizer* eq = makeEqualizer(Form::peaking);
    struct Row {
        QFAudioChannelFormat input;
        QFAudioChannelFormat output;
        bool supported;
    };
    const Row rows[] {
        { QFAudioMono, QFAudioMono, true },
        { QFAudioStereo, QFAudioStereo, true },
        { QFAudioMono, QFAudioStereo, false },
        { QFAudioStereo, QFAudioMono, false },
        { QFAudioNoChannels, QFAudioNoChannels, false },
        { QFAudioFrontRearStereo, QFAudioFrontRearStereo, false },
        { QFAudioChannelFormatBus | 1, QFAudioChannelFormatBus | 1, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.input << " to " << row.output);
        EXPECT_EQ(eq->supportsChannelFormats(row.input, row.output), row.supported);
    }

    // Mono to stereo is unsupported but is run anyway, to see what processing does.
    eq->setSampleRate(44100.0);
    eq->setInputChannelFormat(QFAudioMono);
    eq->setOutputChannelFormat(QFAudioStereo);
    eq->run();
    eq->setDbGain(6.0f);
    float in[4] = { 1.0f, 0.5f, 0.25f, 0.125f };
    // The sentinels 7 and 8 must survive, so an unsupported pair writes nothing to the outputs.
    float left[4] = { 7, 7, 7, 7 };
    float right[4] = { 8, 8, 8, 8 };
    float* inputs[1] = { in };
    float* outputs[2] = { left, right };
    eq->processSamples(inputs, outputs, 4);
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_EQ(left[i], 7.0f);
        EXPECT_EQ(right[i], 8.0f);
    }
    eq->stop();
}

// The editor's edit records its inverse once per undo frame and reaches the parameter at the
// next block start.
TEST(QFParametricEqualizer, EditsArePostedAndUndoable)
{
    QFUndoRoot* mixer = QFAutorelease(QFNew<QFUndoRoot>());
    QFUndoManager* undo = mixer->getUndoManager();
    QFParametricEqualizer* eq = makeEqualizer(Form::peaking);
    eq->setSuperobject(mixer);
    start(eq, 44100.0, QFAudioStereo);

    eq->editParameterAtIndex(3.0f, 0);
    // The edit is only posted; deliverPendingEvents applies it.
    EXPECT_EQ(eq->getDbGain(), 0.0f) << "waits for the block start";
    eq->deliverPendingEvents();
    EXPECT_EQ(eq->getDbGain(), 3.0f);
    // A second edit before closeFrame joins the same gesture, so the inverse recorded first (gain
    // 0) stays.
    eq->editParameterAtIndex(5.0f, 0); // the same gesture: no second undo step
    eq->deliverPendingEvents();
    EXPECT_EQ(eq->getDbGain(), 5.0f);
    undo->closeFrame();

    eq->editParameterAtIndex(1.0f, 1);
    eq->deliverPendingEvents();
    // Parameter value 1 means one octave up, 1318.51 Hz.
    EXPECT_NEAR(eq->getFreq(), 2.0f * 659.2551f, 0.001f);
    undo->closeFrame();

    ASSERT_TRUE(undo->canUndo());
    // The first undo reverts only the last frame: the frequency goes back and the gain stays at 5.
    undo->undo();
    eq->deliverPendingEvents();
    EXPECT_NEAR(eq->getFreq(), 659.2551f, 0.001f);
    EXPECT_EQ(eq->getDbGain(), 5.0f);
    ASSERT_TRUE(undo->canUndo());
    // The second undo restores the gain from before the first edit of the gesture.
    undo->undo();
    eq->deliverPendingEvents();
    EXPECT_EQ(eq->getDbGain(), 0.0f) << "back before the whole gesture";

    // Editing an index the equalizer lacks raises an assertion, unlike setParameterValue, which
    // ignores it.
    EXPECT_EQ(raisedExceptionName([&] { eq->editParameterAtIndex(1.0f, 3); }), "QFAssertionException");
    eq->stop();
    undo->removeAllActions();
}

TEST(QFParametricEqualizer, SettersAnswerByName)
{
    QFParametricEqualizer* eq = makeEqualizer(Form::highShelf);
    QFStorage* observer = QFAutorelease(QFNew<QFStorage>());
    eq->addParameterObserver(observer);
    for (const char* selector : { "setDbGain", "setFreq", "setQ", "editParameterAtIndex" })
        EXPECT_TRUE(eq->respondsToSelector(selector)) << selector;

    QFMethodInvocation::createWithTarget(eq, "setDbGain", "vf", 2.5f)->invoke();
    QFMethodInvocation::createWithTarget(eq, "setFreq", "vf", 1000.0f)->invoke();
    QFMethodInvocation::createWithTarget(eq, "setQ", "vf", 2.0f)->invoke();
    EXPECT_EQ(eq->getDbGain(), 2.5f);
    EXPECT_EQ(eq->getFreq(), 1000.0f);
    // setQ(2) is log2 Q = 1.
    EXPECT_NEAR(eq->getLogQ(), 1.0f, 1e-6f);
    // Setters invoked by name notify the observer just as direct calls do.
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(*static_cast<char*>(observer->getElementAtIndex(i)), 1) << i;

    // An edit invoked by name is still only posted, until deliverPendingEvents.
    QFMethodInvocation::createWithTarget(eq, "editParameterAtIndex", "vfi", -6.0f, 0)->invoke();
    eq->deliverPendingEvents();
    EXPECT_EQ(eq->getDbGain(), -6.0f);
    eq->removeParameterObserver(observer);
}

// Parameter events arriving at the block start recompute the coefficients on the audio thread:
// still nothing is allocated or freed.
TEST(QFParametricEqualizer, ABlockWithParameterChangesAllocatesNothing)
{
    constexpr int32_t kFrames = 128;
    QFParametricEqualizer* eq = makeEqualizer(Form::peaking);
    QFStorage* observer = QFAutorelease(QFNew<QFStorage>());
    eq->addParameterObserver(observer);
    start(eq, 48000.0, QFAudioStereo);
    float left[kFrames], right[kFrames];
    float* buffers[2] = { left, right };
    for (int32_t block = 0; block < 4; block++) {
        // The events are created before the counter starts, so their own allocation is not
        // counted.
        eq->postEvent(QFAudioProcessorEvent::createWithParameter(0, 1.5f * static_cast<float>(block), 0));
        eq->postEvent(QFAudioProcessorEvent::createWithParameter(1, -0.25f * static_cast<float>(block), 5));
        for (int32_t i = 0; i < kFrames; i++)
            left[i] = right[i] = std::sin(0.05f * static_cast<float>(i + block * kFrames));

        // The counter spans only the interrupt-level work: delivering the events and processing
        // the block.
        QFAllocationCounter counter;
        QFEnterInterruptLevel();
        eq->deliverPendingEvents();
        eq->processSamples(buffers, buffers, kFrames);
        QFLeaveInterruptLevel();
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0) << "block " << block;
        EXPECT_EQ(counter.getFrees(), 0) << "block " << block;
    }
    // The last block posts a gain of 1.5·3 = 4.5.
    EXPECT_EQ(eq->getDbGain(), 4.5f);
    eq->stop();
    eq->removeParameterObserver(observer);
}

// Stability: whatever a caller sets, the poles stay inside the unit circle and the output of
// seconds of noise and impulses stays finite and bounded.

const float kInfinity = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

/** Noise in -1..1 with an impulse of 1 every 4096 samples, made once. */
const std::vector<float>& noiseAndImpulses()
{
    // Static, so the 96000 samples are built once and shared by both stability tests.
    static const std::vector<float> samples = [] {
        std::mt19937 generator(11);
        std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
        std::vector<float> made(96000);
        for (size_t i = 0; i < made.size(); i++)
            made[i] = i % 4096 == 0 ? 1.0f : distribution(generator);
        return made;
    }();
    return samples;
}

/**
 * Runs settings of equalizers over seconds of noise and impulses and checks each: the output
 * stays finite and bounded, and (in one numpy call at the end) both poles of the coefficients
 * it ran with lie inside the unit circle.
 */
class StabilityCheck {
public:
    // A gain of +48 dB at the peak is the loudest any setting answers with: the output of noise
    // in -1..1 stays well below this.
    static constexpr float kPeakBound = 2000.0f;

    /** Starts the configured equalizer in mono and runs it for two seconds in blocks of 512. */
    void run(QFParametricEqualizer* eq, double sampleRate, const std::string& label)
    {
        SCOPED_TRACE(label);
        start(eq, sampleRate, QFAudioMono);
        const std::vector<float>& noise = noiseAndImpulses();
        constexpr int32_t kBlock = 512;
        std::vector<float> out(kBlock);
        // Two seconds is 64000 frames at 32 kHz and 384000 at 192 kHz, which is 125 and 750 whole
        // blocks of 512.
        const int64_t frames = static_cast<int64_t>(2.0 * sampleRate);
        float peak = 0.0f;
        for (int64_t done = 0; done < frames; done += kBlock) {
            // The offset wraps modulo 96000 - 512 = 95488, so a 512-sample block always fits in
            // the noise; at done = 95488 it restarts at 0. The output goes to out, a separate
            // buffer.
            float* inputs[1] = { const_cast<float*>(noise.data()) + done % static_cast<int64_t>(noise.size() - kBlock) };
            float* outputs[1] = { out.data() };
            eq->processSamples(inputs, outputs, kBlock);
            for (float y : out)
                peak = std::isfinite(y) ? std::max(peak, std::fabs(y)) : kInfinity;
        }
        EXPECT_LT(peak, kPeakBound);
        const QFParametricEqualizer::Coefficients c = eq->getCoefficients();
        // Inside the triangle of stable denominators: both poles inside the unit circle.
        EXPECT_LT(std::fabs(c.a2), 1.0);
        EXPECT_LT(std::fabs(c.a1), 1.0 + c.a2);
        // The pairs are stored as floats, for one numpy call in expectPolesInside.
        _denominators.insert(_denominators.end(), { c.a1, c.a2 });
        _labels.push_back(label);
        eq->stop();
    }

    /** The largest pole radius of each run, as numpy finds the roots of z^2 + a1 z + a2. */
    void expectPolesInside()
    {
        // np.roots of [1, a1, a2] gives both poles; the row keeps the larger magnitude.
        const std::vector<double> radii = pythonNumbers(
            "out = [np.max(np.abs(np.roots([1.0, a1, a2]))) for a1, a2 in inputs[0].astype(np.float64).reshape(-1, 2)]", { _denominators });
        ASSERT_EQ(radii.size(), _labels.size()) << "python3-numpy is needed for this check";
        for (size_t i = 0; i < radii.size(); i++)
            EXPECT_LT(radii[i], 1.0) << _labels[i];
    }

private:
    std::vector<float> _denominators;
    std::vector<std::string> _labels;
};

TEST(QFParametricEqualizer, EveryFrequencyAndGainACallerCanSetGivesAStableFilter)
{
    StabilityCheck check;
    // The gains include extremes, both infinities and NaN.
    const float gains[] { -100.0f, -24.0f, 6.0f, 24.0f, 100.0f, kInfinity, -kInfinity, kNaN };
    for (double rate : { 32000.0, 192000.0 }) {
        // The frequencies include negative, zero, just below, at and above half the rate, the rate
        // itself, 1e30, infinity and NaN.
        const float frequencies[] { -1000.0f, 0.0f, 5.0f, 1000.0f, static_cast<float>(0.49 * rate), static_cast<float>(0.5 * rate),
                                    20000.0f, static_cast<float>(rate), 1e30f, kInfinity, kNaN };
        for (Form form : { Form::peaking, Form::lowShelf, Form::highShelf }) {
            for (float hertz : frequencies) {
                for (float gain : gains) {
                    QFParametricEqualizer* eq = makeEqualizer(form);
                    eq->setFreq(hertz);
                    eq->setDbGain(gain);
                    check.run(eq, rate, std::string(formName(form)) + " at " + std::to_string(rate) + " Hz: " + std::to_string(gain) + " dB at "
                                  + std::to_string(hertz) + " Hz");
                    // The setter stores the value bit for bit, and comparing bits also lets NaN
                    // match itself.
                    EXPECT_EQ(std::bit_cast<uint32_t>(eq->getFreq()), std::bit_cast<uint32_t>(hertz)) << "the frequency is kept as it came";
                }
            }
        }
    }
    check.expectPolesInside();
}

TEST(QFParametricEqualizer, EveryQACallerCanSetGivesAStableFilter)
{
    StabilityCheck check;
    constexpr double kRate = 44100.0;
    // The Q values include negative, zero, tiny, huge, infinite and NaN.
    const float qs[] { -1.0f, 0.0f, 1e-6f, 0.01f, 100.0f, 1e6f, kInfinity, kNaN };
    const float frequencies[] { 20.0f, 1000.0f, static_cast<float>(0.49 * kRate), static_cast<float>(0.6 * kRate) };
    for (Form form : { Form::peaking, Form::lowShelf, Form::highShelf }) {
        for (float q : qs) {
            for (float hertz : frequencies) {
                for (float gain : { -24.0f, 24.0f }) {
                    QFParametricEqualizer* eq = makeEqualizer(form);
                    eq->setQ(q);
                    eq->setFreq(hertz);
                    eq->setDbGain(gain);
                    check.run(eq, kRate, std::string(formName(form)) + ": Q " + std::to_string(q) + ", " + std::to_string(gain) + " dB at "
                                  + std::to_string(hertz) + " Hz");
                }
            }
        }
    }
    check.expectPolesInside();
}

// Half the sample rate and above are out of reach: the design holds the frequency just below
// it, so 20 kHz at 32 kHz sounds as 15.68 kHz does.
TEST(QFParametricEqualizer, FrequenciesFromHalfTheSampleRateUpAreHeldJustBelowIt)
{
    for (Form form : { Form::peaking, Form::lowShelf, Form::highShelf }) {
        SCOPED_TRACE(formName(form));
        QFParametricEqualizer* held = makeEqualizer(form);
        QFParametricEqualizer* below = makeEqualizer(form);
        held->setFreq(20000.0f);
        // 0.49·32000 = 15680 Hz, the frequency that 20 kHz is held at.
        below->setFreq(0.49f * 32000.0f);
        for (QFParametricEqualizer* eq : { held, below }) {
            eq->setDbGain(6.0f);
            start(eq, 32000.0, QFAudioMono);
        }
        for (float hertz : { 100.0f, 10000.0f, 15000.0f })
            EXPECT_NEAR(held->getMagnitudeAtFrequency(hertz), below->getMagnitudeAtFrequency(hertz), 1e-4f) << hertz << " Hz";
        held->stop();
        below->stop();
    }
}

// A NaN or infinite sample spoils the rest of its block, but the block after starts from
// silence: it comes out as from a filter that never heard the bad sample.
TEST(QFParametricEqualizer, ABlockAfterANonFiniteSampleStartsFromSilence)
{
    constexpr int32_t kFrames = 256;
    std::vector<float> next(kFrames);
    for (int32_t i = 0; i < kFrames; i++)
        next[static_cast<size_t>(i)] = 0.5f * std::sin(0.1f * static_cast<float>(i));
    for (float bad : { kNaN, kInfinity, -kInfinity }) {
        for (int32_t at : { 0, 100, kFrames - 1 }) {
            for (Form form : { Form::peaking, Form::lowShelf, Form::highShelf }) {
                SCOPED_TRACE(testing::Message() << formName(form) << ", " << bad << " at frame " << at);
                QFParametricEqualizer* eq = makeEqualizer(form);
                QFParametricEqualizer* fresh = makeEqualizer(form);
                for (QFParametricEqualizer* each : { eq, fresh }) {
                    each->setDbGain(9.0f);
                    start(each, 48000.0, QFAudioStereo);
                }
                // A constant level with one bad sample at frame `at`, in both channels.
                std::vector<float> left(kFrames, 0.25f), right(kFrames, -0.25f);
                left[static_cast<size_t>(at)] = bad;
                right[static_cast<size_t>(at)] = bad;
                float* buffers[2] = { left.data(), right.data() };
                eq->processSamples(buffers, buffers, kFrames);

                std::vector<float> afterLeft = next, afterRight = next, freshLeft = next, freshRight = next;
                float* after[2] = { afterLeft.data(), afterRight.data() };
                float* clean[2] = { freshLeft.data(), freshRight.data() };
                eq->processSamples(after, after, kFrames);
                fresh->processSamples(clean, clean, kFrames);
                // Exact equality with a fresh equalizer fed the same sine shows that no trace of
                // the bad block is left.
                EXPECT_EQ(afterLeft, freshLeft);
                EXPECT_EQ(afterRight, freshRight);
                eq->stop();
                fresh->stop();
            }
        }
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
