#include "Common/Model/Playback/TRTirandelProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QFAudio/QFAllocationCounter.h"
#include "TRRenderTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

class TRTirandelProcessorSpectralTest : public TRRenderTest {
protected:
    /** A sound file written by numpy from `lines` (which set `samples`, one row per channel, at
     *  `rate`), opened for reading. */
    QFSoundFile* numpySource(const std::string& name, const std::string& lines, double rate = kRate)
    {
        const std::string path = folder / name;
        const std::vector<double> written = pythonNumbers("import soundfile\n" + lines
                + "\nsoundfile.write('" + path + "', np.atleast_2d(samples).T, " + std::to_string(static_cast<int>(rate))
                + ", subtype='FLOAT')\nout = [1]\n",
            {});
        EXPECT_EQ(written.size(), 1u) << "python3 with numpy and soundfile";
        QFSoundFile* file = QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str())));
        EXPECT_NE(file, nullptr) << path;
        if (file)
            files.push_back(QFRetain(file));
        return file;
    }
};

// The first and last frame (in seconds) louder than a hundredth of the loudest.
std::pair<double, double> spectralSoundingSpan(const std::vector<float>& samples)
{
    float loudest = 0.0f;
    for (float s : samples)
        loudest = std::max(loudest, std::fabs(s));
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        if (std::fabs(samples[i]) > loudest * 0.01f) {
            first = std::min(first, i);
            last = i;
        }
    }
    return { first / 44100.0, last / 44100.0 };
}

double spectralRms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / std::max<size_t>(samples.size(), 1));
}

/** The amplitude numpy's Hann-windowed FFT finds at `hertz` in the samples (44.1 kHz). */
double spectralAmplitudeAt(const std::vector<float>& samples, double hertz)
{
    const std::vector<double> found = pythonNumbers("x = np.asarray(inputs[0], dtype=float)\n"
                                                    "w = np.hanning(len(x))\n"
                                                    "spectrum = np.abs(np.fft.rfft(x * w)) * 2 / w.sum()\n"
                                                    "k = int(round(inputs[1][0] * len(x) / 44100.0))\n"
                                                    "out = [spectrum[max(k - 3, 0):k + 4].max()]\n",
        { samples, { static_cast<float>(hertz) } });
    return found.empty() ? -1.0 : found[0];
}

constexpr const char* kSpectralTone = "1.0 sine 196 sine 392 sine 588 vol 0.3";

} // namespace

// The phase vocoder raises the pitch by the pitch factor alone; stretching the time table makes
// the same pitch last longer.
TEST_F(TRTirandelProcessorSpectralTest, PitchFollowsThePitchFactorWhileTimeFollowsTheTable)
{
    const double semitones3 = std::pow(2.0, 3.0 / 12.0);
    for (double pitch : { 1.0, semitones3 }) {
        for (double timeFactor : { 1.0, 1.25 }) {
            SCOPED_TRACE("pitch x " + std::to_string(pitch) + ", time x " + std::to_string(timeFactor));
            TearDown();
            SetUp();
            QFSoundFile* source = soxSource("tone.wav", kSpectralTone);
            addSegment({ .playMode = 4, .timeFactor = timeFactor, .frequency = 196.0, .ramp = 0.005 }, source);
            params.pitchFactor = static_cast<float>(pitch);
            startAt(0.0);
            const std::vector<float> out = render(0.0, 1.4)[0];
            const std::vector<double> found = aubioPitch(slice(out, 0.1, timeFactor - 0.1));
            ASSERT_EQ(found.size(), 1u) << "aubiopitch (aubio-tools)";
            EXPECT_LT(std::fabs(cents(found[0], 196.0 * pitch)), 5.0) << found[0];
            const auto [first, last] = spectralSoundingSpan(out);
            EXPECT_LT(first, 0.01);
            EXPECT_NEAR(last, timeFactor, 0.03);
            // The level holds over the stretched phrase.
            EXPECT_NEAR(spectralRms(slice(out, 0.2, timeFactor - 0.2)), spectralRms(slice(out, 0.2, 0.4)), 0.05);
        }
    }
}

// Sources far from 44 kHz are brought near it: a 22.05 kHz source is doubled, a 96 kHz one
// summed in pairs with the gain halved. Either plays its tone at its pitch and level.
TEST_F(TRTirandelProcessorSpectralTest, SourceRatesAreBroughtNearTheProcessingRate)
{
    for (double rate : { 22050.0, 44100.0, 96000.0 }) {
        SCOPED_TRACE(rate);
        TearDown();
        SetUp();
        QFSoundFile* source = soxSource("tone.wav", "1.0 sine 440 vol 0.5", 1, rate);
        addSegment({ .playMode = 4, .sourceFrames = static_cast<int32_t>(rate), .sourceRate = rate, .frequency = 440.0 }, source);
        startAt(0.0);
        const std::vector<float> out = slice(render(0.0, 1.0)[0], 0.2, 0.8);
        EXPECT_NEAR(spectralAmplitudeAt(out, 440.0), 0.5 * 1.2, 0.08) << "the tone, with the bins' full age factor";
        EXPECT_LT(spectralAmplitudeAt(out, 880.0), 0.02);
    }
}

// A stereo source on a stereo output goes through mid and side and comes back as its own left and right.
TEST_F(TRTirandelProcessorSpectralTest, StereoComesBackThroughMidAndSide)
{
    useOutputChannels(2);
    QFSoundFile* source = soxSource("stereo.wav", "1.0 sine 300 sine 500 vol 0.4", 2);
    addSegment({ .playMode = 4, .frequency = 300.0 }, source);
    startAt(0.0);
    const std::vector<std::vector<float>> out = render(0.0, 1.0);
    const std::vector<float> left = slice(out[0], 0.2, 0.8);
    const std::vector<float> right = slice(out[1], 0.2, 0.8);
    EXPECT_GT(spectralAmplitudeAt(left, 300.0), 0.3);
    EXPECT_LT(spectralAmplitudeAt(left, 500.0), 0.03);
    EXPECT_GT(spectralAmplitudeAt(right, 500.0), 0.3);
    EXPECT_LT(spectralAmplitudeAt(right, 300.0), 0.03);
}

// An octave up reads the buffer at twice the rate: what would pass the output's Nyquist is cut
// in the spectrum instead of folding back.
TEST_F(TRTirandelProcessorSpectralTest, AnOctaveUpCutsWhatWouldFoldBack)
{
    QFSoundFile* source = soxSource("bright.wav", "1.0 sine 440 sine 15000 vol 0.4");
    addSegment({ .playMode = 4, .frequency = 440.0 }, source);
    params.pitchFactor = 2.0f;
    startAt(0.0);
    const std::vector<float> out = slice(render(0.0, 1.0)[0], 0.2, 0.8);
    // sox mixes the two tones at half their level each.
    EXPECT_GT(spectralAmplitudeAt(out, 880.0), 0.2);
    EXPECT_LT(spectralAmplitudeAt(out, 44100.0 - 30000.0), 0.005) << "no fold-back of 30 kHz";
}

// With limitOutput each gain-scaled sample passes the soft saturation: a tone driven past full
// scale stays inside it; without the flag it does not.
TEST_F(TRTirandelProcessorSpectralTest, LimitedOutputStaysInsideFullScale)
{
    for (bool limit : { true, false }) {
        SCOPED_TRACE(limit);
        TearDown();
        SetUp();
        QFSoundFile* source = soxSource("loud.wav", "1.0 sine 440 vol 0.9");
        TRPlaySegStruct* segment = addSegment({ .playMode = 4, .frequency = 440.0, .amplitude = 1.3f }, source);
        segment->limitOutput = limit;
        startAt(0.0);
        const std::vector<float> out = slice(render(0.0, 1.0)[0], 0.2, 0.8);
        float loudest = 0.0f;
        for (float s : out)
            loudest = std::max(loudest, std::fabs(s));
        if (limit) {
            EXPECT_LT(loudest, 1.0f);
        } else {
            EXPECT_GT(loudest, 1.1f);
        }
    }
}

// Percussive hits stay where the time table puts them when the phrase is stretched: the
// sequence restarts at each note onset from frames with their own phases, so the attack is
// neither smeared before the onset nor moved by the hop grid. Notes whose bin flags say no
// restart carry their phases on, and their hits come early.
TEST_F(TRTirandelProcessorSpectralTest, OnsetsStayInPlaceWhenTimeIsStretched)
{
    const std::vector<double> hits { 0.1, 0.35, 0.6, 0.85 };
    struct Case {
        double timeFactor;
        bool restarts;
    };
    for (const Case c : { Case { 1.0, true }, Case { 1.25, true }, Case { 1.6, true }, Case { 1.6, false } }) {
        SCOPED_TRACE(std::to_string(c.timeFactor) + (c.restarts ? " restarting" : " carried on"));
        TearDown();
        SetUp();
        QFSoundFile* source = numpySource("hits.wav",
            "t = np.arange(44100) / 44100.0\n"
            "samples = np.zeros(44100)\n"
            "for h in (0.1, 0.35, 0.6, 0.85):\n"
            "    on = t >= h\n"
            "    samples[on] += 0.6 * np.exp(-(t[on] - h) * 40) * np.sin(2 * np.pi * 660 * (t[on] - h))\n");
        TRPlaySegStruct* segment = addSegment({ .playMode = 4, .timeFactor = c.timeFactor, .frequency = 660.0 }, source);
        std::vector<std::pair<double, double>> notes { { 660.0, 0.0 } };
        for (double hit : hits)
            notes.push_back({ 660.0, hit * c.timeFactor });
        segment->setTableData(TRPlaySegTable::noteTable, noteTable(notes));
        // Per note 1024 bin flags: the first 3 restarts at the onset, 0 does not.
        QFData* flags = QFData::createWithLength(static_cast<int32_t>(notes.size()) * 1024);
        flags->lockBytes();
        auto* bytes = static_cast<uint8_t*>(flags->bytes());
        for (size_t i = 0; i < notes.size(); i++) {
            std::fill(bytes + i * 1024, bytes + (i + 1) * 1024, uint8_t { 1 });
            bytes[i * 1024] = c.restarts ? 3 : 0;
        }
        flags->unlockBytes();
        segment->setTableData(TRPlaySegTable::noteBinFlags, flags);
        startAt(0.0);
        const std::vector<float> out = render(0.0, c.timeFactor + 0.05)[0];
        // Each hit's onset: the first sample above a fifth of the loudest one near it.
        std::vector<float> expected;
        for (double hit : hits)
            expected.push_back(static_cast<float>(hit * c.timeFactor));
        const std::vector<double> onsets = pythonNumbers("x = np.abs(np.asarray(inputs[0], dtype=float))\n"
                                                         "out = []\n"
                                                         "for h in inputs[1]:\n"
                                                         "    a, b = int((h - 0.08) * 44100), int((h + 0.1) * 44100)\n"
                                                         "    span = x[a:b]\n"
                                                         "    out.append((a + np.argmax(span > 0.2 * span.max())) / 44100.0)\n",
            { out, expected });
        ASSERT_EQ(onsets.size(), hits.size());
        double latest = 0.0;
        for (size_t i = 0; i < hits.size(); i++) {
            if (c.restarts) {
                EXPECT_NEAR(onsets[i], expected[i], 0.001) << "hit " << i;
            }
            latest = std::max(latest, expected[i] - onsets[i]);
        }
        if (!c.restarts) {
            EXPECT_GT(latest, 0.003) << "without restarts the hop grid and the carried phases move hits early";
        }
    }
}

// Blocks allocate and free nothing, restarts at onsets included.
TEST_F(TRTirandelProcessorSpectralTest, BlocksAllocateNothing)
{
    for (int32_t outputs : { 1, 2 }) {
        SCOPED_TRACE(outputs);
        TearDown();
        SetUp();
        useOutputChannels(outputs);
        QFSoundFile* source = soxSource("stereo.wav", "1.0 sine 300 sine 500 vol 0.4", 2);
        TRPlaySegStruct* segment = addSegment({ .playMode = 4, .frequency = 300.0 }, source);
        segment->setTableData(TRPlaySegTable::noteTable, noteTable({ { 300.0, 0.0 }, { 300.0, 0.1 }, { 300.0, 0.2 } }));
        startAt(0.0);
        std::vector<std::vector<float>> channels(outputs, std::vector<float>(512));
        float* pointers[2] { channels[0].data(), outputs == 2 ? channels[1].data() : nullptr };
        setBlockTime(0.0, 512 / kRate);
        QFAllocationCounter counter;
        for (int32_t b = 0; b < 30; b++) {
            stamp->setSongTime(b * 512 / kRate);
            processor->processSamples(nullptr, pointers, 512);
        }
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
        EXPECT_EQ(counter.getFrees(), 0);
        EXPECT_TRUE(std::any_of(channels[0].begin(), channels[0].end(), [](float s) { return s != 0.0f; })) << "it rendered";
    }
}

} // namespace FENNIC_TEST_UNIT
