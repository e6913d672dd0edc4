#pragma once

// The benchmarks' sound files: interleaved 16-bit samples as a plain WAVE file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/** Writes the samples (interleaved when `channels` > 1) at `rate` into a new WAVE file at `path`;
 *  false when the file cannot be written whole. */
inline bool QFBenchWriteWaveFile(const std::string& path, const std::vector<int16_t>& samples, int32_t rate, int32_t channels = 1)
{
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    const auto blockBytes = static_cast<uint16_t>(channels * 2);
    const std::string header = "RIFF" + u32(36 + dataBytes) + "WAVEfmt " + u32(16) + u16(1) + u16(static_cast<uint16_t>(channels))
        + u32(static_cast<uint32_t>(rate)) + u32(static_cast<uint32_t>(rate) * blockBytes) + u16(blockBytes) + u16(16) + "data" + u32(dataBytes);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size()
        && std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file) == samples.size();
    return std::fclose(file) == 0 && written;
}
