#include "QFFoundation/Platform/QFPlatformDrawingTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/wait.h>

std::string testFontFolder()
{
    if (const char* build = std::getenv("FENNIC_BUILD_DIR"))
        return std::string(build) + "/vst/Fonts";
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    return (program.parent_path().parent_path() / "vst" / "Fonts").string();
}

std::vector<std::string> pixelMask(const QFPlatformSurface& surface, uint32_t background)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < surface.getHeight(); y++) {
        std::string row;
        for (int32_t x = 0; x < surface.getWidth(); x++)
            row += surface.getPremultipliedPixel(x, y) == background ? '.' : '#';
        rows.push_back(row);
    }
    return rows;
}

QFCommandResult runCommand(const std::string& command)
{
    QFCommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, count);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// fontconfig keeps the arrays of its patterns and character sets as offsets from their owners,
// not as pointers, so the leak checker cannot follow them and reports everything a live font
// configuration holds. Its allocations are left out of the leak reports of this program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
