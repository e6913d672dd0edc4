/*
 * Test helpers for drawing: a sheet that pairs a platform surface with a graphics context drawing
 * into it, a character mask of its pixels, and lookups for the build, font and source folders.
 * They also create fonts from a font system made once per process and run a Python script on given
 * input. The sheet locks the context's focus when it is built and unlocks it when destroyed only
 * if it is still current. The font and source helpers all depend on graphicsTestBuildFolder.
 */
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Text/QFPlatformFontSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <sys/wait.h>

// The surface is built first in the member list, so the target can point at it. The context owns
// the target and is retained here, balanced by the release in the destructor. Focus is locked so
// tests can draw at once.
QFContextSheet::QFContextSheet(int32_t width, int32_t height, bool antialias, QFPlatformPixelFormat format)
    : surface(QFPlatformSurface::create(width, height, format))
{
    auto target = std::make_unique<QFGraphicsTarget>();
    target->image = &surface;
    gc = QFRetain(QFGraphicsContext::createWithTarget(std::move(target)));
    gc->lockFocus();
    gc->setAntialiasing(antialias);
}

QFContextSheet::~QFContextSheet()
{
    // The sheet unlocks only if its context is still on top, so a test that already unlocked it
    // does not cause an unbalanced unlock.
    if (QFGraphicsContext::getCurrentContext() == gc)
        gc->unlockFocus();
    gc->release();
}

// One string per row, top to bottom. A pixel whose premultiplied value equals background is '.',
// and any other pixel is '#'.
std::vector<std::string> QFContextSheet::mask(uint32_t background) const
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

std::string graphicsTestBuildFolder()
{
    if (const char* build = std::getenv("FENNIC_BUILD_DIR"))
        return build;
    // Without the variable, the build folder is taken to be two levels above the running
    // executable, so /b/tests/run becomes /b.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

std::string graphicsTestFontFolder()
{
    return graphicsTestBuildFolder() + "/vst/Fonts";
}

QFPlatformFontSystem& graphicsTestFontSystem()
{
    // The font folder is set before the first getFontSystem, and the static makes both happen once
    // per process.
    static QFPlatformFontSystem* system = [] {
        QFFont::setFontFolder(graphicsTestFontFolder());
        QFPlatformFontSystem* made = QFFont::getFontSystem();
        EXPECT_TRUE(made) << "no fonts in " << graphicsTestFontFolder();
        return made;
    }();
    return *system;
}

QFFont* createTestFont(const char* family, double size, bool bold)
{
    return QFAutorelease(QFFont::newWithPlatformFont(graphicsTestFontSystem().createFont(family, size, bold, false)));
}

std::string sourceFolderOf(const char* file)
{
    std::filesystem::path path(file);
    // The compiler ran in the build folder, and ccache names sources relative to it.
    if (path.is_relative())
        path = std::filesystem::path(graphicsTestBuildFolder()) / path;
    return std::filesystem::weakly_canonical(path).parent_path().string();
}

// If no temporary folder can be made, the result is returned as default-constructed. If popen
// fails, the output stays empty. The status is the exit code, or -1 when python3 did not exit
// normally. The folder is always removed.
QFPythonResult runPython(const std::string& script, const std::string& input)
{
    QFPythonResult result;
    char folder[] = "/tmp/fennic-python-XXXXXX";
    if (!mkdtemp(folder))
        return result;
    const std::string scriptPath = std::string(folder) + "/script.py";
    const std::string inputPath = std::string(folder) + "/input";
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath, std::ios::binary) << input;
    if (FILE* pipe = popen(("/usr/bin/python3 " + scriptPath + " < " + inputPath).c_str(), "r")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.output.append(buffer, count);
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::remove_all(folder);
    return result;
}

// fontconfig keeps the arrays of its patterns and character sets as offsets from their owners,
// not as pointers, so the leak checker cannot follow them and reports everything a live font
// configuration holds. Its allocations are left out of the leak reports of this program.
extern "C" const char* __lsan_default_suppressions()
{
    // Suppresses every leak whose stack passes through libfontconfig.so.
    return "leak:libfontconfig.so\n";
}
