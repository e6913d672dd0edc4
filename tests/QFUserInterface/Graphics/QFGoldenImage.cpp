/*
 * Compares a drawn surface with a stored PNG by writing the surface out and running a Python
 * comparison script, and fails the test with the script's report. With FENNIC_UPDATE_GOLDENS set
 * to exactly 1 it writes the surface as the golden picture instead and compares nothing. Golden
 * pictures live under golden/ beside this source; the drawn picture and any difference picture go
 * under golden-output/ in the build folder.
 */
#include "QFGoldenImage.h"

#include "QFGraphicsTestSupport.h"

#include "Platform/Graphics/QFPlatformSurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <sys/wait.h>

namespace {

// Wraps an argument in single quotes so a path with spaces stays one shell word.
std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

} // namespace

void expectMatchesGolden(const QFPlatformSurface& surface, const std::string& name, int32_t tolerance, int32_t maxDiffering)
{
    const std::filesystem::path sources = sourceFolderOf(__FILE__);
    const std::filesystem::path golden = sources / "golden" / (name + ".png");
    const char* update = std::getenv("FENNIC_UPDATE_GOLDENS");
    if (update && std::string_view(update) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        ASSERT_TRUE(surface.writePNG(golden.string())) << golden;
        std::printf("wrote the golden picture %s\n", golden.c_str());
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << "no golden picture " << golden
                                                 << "; make it with FENNIC_UPDATE_GOLDENS=1 and check it by eye";

    const std::filesystem::path output = std::filesystem::path(graphicsTestBuildFolder()) / "golden-output";
    std::filesystem::create_directories(output);
    const std::filesystem::path actual = output / (name + ".png");
    const std::filesystem::path difference = output / (name + "-diff.png");
    // A difference picture left by an earlier run is removed first, so one is named in the failure
    // only when this comparison wrote it.
    std::filesystem::remove(difference);
    ASSERT_TRUE(surface.writePNG(actual.string())) << actual;

    const std::filesystem::path script = sources.parent_path().parent_path() / "support" / "compare_images.py";
    // Standard error is merged into the pipe, so the report carries the script's errors too.
    const std::string command = "/usr/bin/python3 " + quoted(script.string()) + " " + quoted(actual.string()) + " "
        + quoted(golden.string()) + " --tolerance " + std::to_string(tolerance) + " --max-differing "
        + std::to_string(maxDiffering) + " --diff " + quoted(difference.string()) + " 2>&1";
    std::string report;
    int status = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[1024];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            report.append(buffer, count);
        const int ended = pclose(pipe);
        // The status stays -1 when the pipe cannot be opened or the script did not exit normally,
        // which fails the expectation below.
        status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    }
    EXPECT_EQ(status, 0) << name << ": " << report << "drawn: " << actual.string()
                         << (std::filesystem::exists(difference) ? "\ndifference: " + difference.string() : std::string());
}
