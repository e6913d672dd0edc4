// Replays fuzz inputs (files or folders of files) through a target built without libFuzzer, so
// the ordinary test build checks every seed and every past finding once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Resolves to whichever fuzz target is linked into this build; the replayer calls it directly in
// place of libFuzzer's driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replayFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened is never run and counts as one failure.
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    // The target's return value is ignored: a finding shows up as a crash or a sanitizer abort,
    // not as a failure count.
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int failures = 0;
    int replayed = 0;
    for (int i = 1; i < argc; i++) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            // Only regular files directly inside the folder are replayed; subfolders are not
            // entered.
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            // Sorted because directory_iterator's order is unspecified, so every run replays in
            // the same order.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                failures += replayFile(file);
                replayed++;
            }
        } else {
            failures += replayFile(path);
            replayed++;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    // Exits with 1 if any input could not be read.
    return failures == 0 ? 0 : 1;
}
