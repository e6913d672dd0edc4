#pragma once

#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The fixture soundbank's phrase, as the fixture maker synthesizes it: four plucks of 220 Hz,
// one every half second.
constexpr double kFixtureFrequency = 220.0;
constexpr double kFixtureNoteSpacing = 0.5;
constexpr int32_t kFixtureRate = 44100;

/** A program of the build folder's tools/, or empty when FENNIC_BUILD_DIR names none. */
inline std::string KSFixtureTool(const std::string& name)
{
    const char* build = std::getenv("FENNIC_BUILD_DIR");
    const std::string path = build ? std::string(build) + "/tools/" + name : std::string();
    return !path.empty() && std::filesystem::exists(path) ? path : std::string();
}

/** Runs the command; its standard output. */
inline std::string KSFixtureRun(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t length = 0;
    while ((length = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, length);
    const int result = pclose(pipe);
    if (status)
        *status = result;
    return output;
}

inline std::vector<uint8_t> KSFixtureBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** Mono 16-bit WAVE of the samples, clipped to full scale. */
inline void KSFixtureWriteWave(const std::string& path, const std::vector<float>& samples)
{
    std::string bytes;
    auto u32 = [&bytes](uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((v >> shift) & 0xff);
    };
    auto u16 = [&bytes](uint32_t v) {
        bytes += static_cast<char>(v & 0xff);
        bytes += static_cast<char>((v >> 8) & 0xff);
    };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    bytes += "RIFF";
    u32(36 + dataBytes);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(kFixtureRate);
    u32(kFixtureRate * 2);
    u16(2);
    u16(16);
    bytes += "data";
    u32(dataBytes);
    for (float sample : samples)
        u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f))));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/** What aubio finds in a rendered note: its median f0 and its onset times. */
struct KSFixtureFindings {
    double f0 = 0.0;
    std::vector<double> onsets;
};

/** aubiopitch (median over the frames it finds voiced, between `from` and `to` seconds) and aubioonset. */
inline KSFixtureFindings KSFixtureAnalyse(const QFScratchFolder& folder, const std::vector<float>& samples, double from, double to)
{
    const std::string wave = folder / "rendered.wav";
    KSFixtureWriteWave(wave, samples);
    KSFixtureFindings findings;
    std::vector<double> pitches;
    double time = 0.0;
    double pitch = 0.0;
    const std::string pitchOutput = KSFixtureRun("aubiopitch -i " + wave + " -r 44100 -u hertz 2>/dev/null");
    for (const char* line = pitchOutput.c_str(); *line;) {
        if (std::sscanf(line, "%lf %lf", &time, &pitch) == 2 && time >= from && time <= to && pitch > 50.0)
            pitches.push_back(pitch);
        const char* next = std::strchr(line, '\n');
        line = next ? next + 1 : line + std::strlen(line);
    }
    if (!pitches.empty()) {
        std::nth_element(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(pitches.size() / 2), pitches.end());
        findings.f0 = pitches[pitches.size() / 2];
    }
    // The plucks decay slowly enough for the default threshold to find onsets inside them.
    const std::string onsetOutput = KSFixtureRun("aubioonset -i " + wave + " -r 44100 -t 0.6 2>/dev/null");
    for (const char* line = onsetOutput.c_str(); *line;) {
        if (std::sscanf(line, "%lf", &time) == 1)
            findings.onsets.push_back(time);
        const char* next = std::strchr(line, '\n');
        line = next ? next + 1 : line + std::strlen(line);
    }
    return findings;
}

/** The fixture's phrase as a key plays it: the semitones and tempo ratio of its mapping, through routine 5 or 4. */
struct KSFixtureCase {
    int32_t routine;
    int32_t semitones;
    double tempo;

    std::string name() const
    {
        return "routine " + std::to_string(routine) + ", " + std::to_string(semitones) + " semitones, tempo x" + std::to_string(tempo);
    }
    std::string arguments() const
    {
        char tempoText[32];
        std::snprintf(tempoText, sizeof tempoText, "%.4f", tempo);
        return " --routine " + std::to_string(routine) + " --semitones " + std::to_string(semitones) + " --tempo " + tempoText;
    }
};

inline std::vector<KSFixtureCase> KSFixtureCases(std::initializer_list<int32_t> routines = { 5, 4 })
{
    std::vector<KSFixtureCase> cases;
    for (int32_t routine : routines) {
        for (int32_t semitones : { 0, 3 }) {
            for (double tempo : { 1.0, 1.25 })
                cases.push_back({ routine, semitones, tempo });
        }
    }
    return cases;
}

/** What aubio finds in the first four note spacings of a rendered note (first channel, the note
 *  on at `noteFrame`): the median f0 and the onsets of the four plucks. */
inline KSFixtureFindings KSFixtureMeasure(const QFScratchFolder& folder, const std::vector<float>& channel, int32_t noteFrame,
                                          const KSFixtureCase& c)
{
    const double start = static_cast<double>(noteFrame) / kFixtureRate;
    const double spacing = kFixtureNoteSpacing / c.tempo;
    KSFixtureFindings found = KSFixtureAnalyse(folder, channel, start + 0.05, start + 4 * spacing - 0.05);
    std::erase_if(found.onsets, [&](double onset) { return onset < start - 0.02 || onset >= start + 4 * spacing - 0.02; });
    return found;
}

/**
 * The cases' findings, in the order of KSFixtureCases: the untransposed note sounds at the
 * phrase's pitch; within a routine, f0 moves from it by the pitch factor alone, whatever the tempo, and the plucks
 * follow each other at the phrase's spacing over the tempo ratio, whatever the pitch (for the
 * routines whose tempo is checked).
 */
inline void KSFixtureExpectPitchAndTempo(const std::vector<KSFixtureCase>& cases, const std::vector<KSFixtureFindings>& findings,
                                         std::initializer_list<int32_t> tempoRoutines = { 5, 4 })
{
    ASSERT_EQ(cases.size(), findings.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const KSFixtureCase& c = cases[i];
        SCOPED_TRACE(c.name());
        const KSFixtureFindings* base = nullptr;
        for (size_t j = 0; j < cases.size(); j++) {
            if (cases[j].routine == c.routine && cases[j].semitones == 0 && cases[j].tempo == 1.0)
                base = &findings[j];
        }
        ASSERT_NE(base, nullptr);
        ASSERT_GT(base->f0, 0.0) << "aubiopitch finds the untransposed note";
        EXPECT_NEAR(1200.0 * std::log2(base->f0 / kFixtureFrequency), 0.0, 15.0) << "the untransposed note at " << base->f0 << " Hz";
        ASSERT_GT(findings[i].f0, 0.0) << "aubiopitch finds the note";
        EXPECT_NEAR(1200.0 * std::log2(findings[i].f0 / base->f0), 100.0 * c.semitones, 15.0)
            << "cents from the untransposed note (" << findings[i].f0 << " Hz against " << base->f0 << " Hz)";
        if (std::find(tempoRoutines.begin(), tempoRoutines.end(), c.routine) == tempoRoutines.end())
            continue;
        const std::vector<double>& onsets = findings[i].onsets;
        ASSERT_EQ(onsets.size(), 4u) << "onsets of the four plucks";
        for (size_t k = 1; k < onsets.size(); k++)
            EXPECT_NEAR(onsets[k] - onsets[k - 1], kFixtureNoteSpacing / c.tempo, 0.015) << "onset " << k;
    }
}
