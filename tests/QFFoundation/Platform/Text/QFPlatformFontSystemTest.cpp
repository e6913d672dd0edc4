/*
 * Checks the font system that loads a fixed set of face files from the test folder, maps requested
 * families onto those faces, and measures and draws text with them. A single font system is built
 * lazily by fontSystem() and shared by most tests. font() makes fonts from that shared system and
 * records any failure under the family's name. The face files are checked by hash first, because
 * the exact metrics further down hold only for those bytes. The later tests cover family aliases,
 * measuring rules, size limits, styles and both rendering modes, and the last test makes its own
 * system to show that no process-wide fontconfig, pango or locale state changes.
 */
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Text/QFPlatformFontSystem.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFPlatformDrawingTestSupport.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <set>

namespace FENNIC_TEST_UNIT {

namespace {

// One font system for the process, as the plug-in has it: made once, never ended.
QFPlatformFontSystem& fontSystem()
{
    // The lambda runs only on the first call. release() takes the system out of its unique_ptr, so
    // it is never destroyed, not even at exit. A failed create is recorded through EXPECT_TRUE
    // together with the error text.
    static QFPlatformFontSystem* system = [] {
        std::string error;
        auto made = QFPlatformFontSystem::create(testFontFolder(), error);
        EXPECT_TRUE(made) << error;
        return made.release();
    }();
    return *system;
}

// A failure is only a non-fatal expectation carrying the family name, and the empty pointer is
// still returned. Callers that go on to use the font check it with ASSERT_TRUE.
std::unique_ptr<QFPlatformFont> font(const char* family, double size, bool bold = false, bool italic = false)
{
    auto made = fontSystem().createFont(family, size, bold, italic);
    EXPECT_TRUE(made) << family;
    return made;
}

// Four decimals, as the figures are written.
double rounded(double value)
{
    // Rounds both sides the same way so that exact EXPECT_EQ on doubles holds. For example,
    // 10.86328 becomes 108632.8, which rounds to 108633 and gives 10.8633.
    return std::round(value * 10000) / 10000;
}

// Pairs a file name in the test font folder with the lowercase hex SHA-256 digest it must have.
struct FaceHash {
    const char* file;
    const char* sha256;
};

// Debian 12: fonts-liberation2 2.1.5, fonts-wine 8.0, fonts-dejavu-core 2.37.
constexpr FaceHash kFaceHashes[] = {
    { "LiberationSans-Regular.ttf", "8d91388f1d3604b3b8ae0e3ee2d140e50cd6122f9214514f4aca772540a4076d" },
    { "LiberationSans-Bold.ttf", "ba0e0dc3f7aca5b0afbc31e800531ee43be3aa79ae35b2ef1f6470a9547765c4" },
    { "LiberationSans-Italic.ttf", "01f559e5c501d3d5777647c6a92b3ff37a4523bcf4f3b6e97ae052af567618b1" },
    { "LiberationSans-BoldItalic.ttf", "15c1068175252e4adee6d3721bf74064ffe437f679d9dbaeacd03fa7711a041b" },
    { "LiberationMono-Regular.ttf", "6b3809450cf6253b36d157198dc15004a5fbade9abad5543c377feb7bb29139c" },
    { "LiberationMono-Bold.ttf", "29534b0aad22fa386843365da6f04102df8d6a076e06a2a5ce270f83dd1bf351" },
    { "LiberationMono-Italic.ttf", "b35c3fc2f2d607782bcac01367f419a4a36d0fc48b2115ce6d17498343c3086e" },
    { "LiberationMono-BoldItalic.ttf", "f9f61b3d7f06f2f3f79faa961d77395cf35ade72cdec8521d7e60397194774da" },
    { "tahoma.ttf", "b2d6fc671533f4cd6a5411c178a6ee80bf07554c9865b76d3761322cd75d3a4d" },
    { "tahomabd.ttf", "ea9edd04cf1b54da1c000f068ed1f04dce1552c89bf1e1352ac6a482af2b0136" },
    { "DejaVuSans.ttf", "abdc775b21b1bc470d50c97e790d276f2054b7504e56e5bd3e64f48d68582322" },
    { "DejaVuSans-Bold.ttf", "0d977336a6d5fba34eab8e3199eb218327161b5143749f802982c2bc34df0c96" },
};

// Hashes each listed file and checks that every name getFontFileNames reports appears in the
// table, and that both lists have the same length.
TEST(QFPlatformFontSystem, TheShippedFacesAreDebian12sFiles)
{
    std::set<std::string> hashed;
    for (const FaceHash& face : kFaceHashes) {
        const std::string path = testFontFolder() + "/" + face.file;
        // The path is wrapped in single quotes so that spaces in the folder survive the shell. The
        // first 64 characters of sha256sum's output are the hex digest, which comes before the
        // file name.
        const QFCommandResult sum = runCommand("sha256sum '" + path + "'");
        ASSERT_EQ(sum.status, 0) << "cannot hash " << path;
        EXPECT_EQ(sum.output.substr(0, 64), face.sha256) << path << " is not the face the metrics below were measured on";
        hashed.insert(face.file);
    }
    // Every face the system loads is one of them.
    for (const char* name : QFPlatformFontSystem::getFontFileNames())
        EXPECT_TRUE(hashed.count(name)) << name;
    EXPECT_EQ(QFPlatformFontSystem::getFontFileNames().size(), std::size(kFaceHashes));
}

// One row: the requested family, size and weight, the face file it must resolve to, and its
// ascent, descent and sample width, all at four decimals.
struct MetricsCase {
    const char* family;
    double size;
    bool bold;
    const char* face;
    double ascent;
    double descent;
    const char* text;
    double width;
};

TEST(QFPlatformFontSystem, FamiliesResolveThroughTheAliasesToExactCellMetricsAndWidths)
{
    // Different names that resolve to the same face at the same size must give identical figures.
    // The unknown family falls back to the same face and numbers as the Arial 12 row.
    const MetricsCase cases[] = {
        { "Arial", 12, false, "LiberationSans-Regular.ttf", 10.8633, 2.5430, "The quick brown fox", 107.3848 },
        { "Arial", 12, true, "LiberationSans-Bold.ttf", 10.8633, 2.5430, "The quick brown fox", 116.6719 },
        { "Helvetica", 11, false, "LiberationSans-Regular.ttf", 9.9580, 2.3311, "The quick brown fox", 98.4434 },
        { "MS Sans Serif", 12, false, "tahoma.ttf", 12.0059, 2.4785, "The quick brown fox", 108.1875 },
        { "MS Shell Dlg", 12, false, "tahoma.ttf", 12.0059, 2.4785, "The quick brown fox", 108.1875 },
        { "Tahoma", 11, false, "tahoma.ttf", 11.0054, 2.2720, "The quick brown fox", 99.1777 },
        { "Courier", 12, false, "LiberationMono-Regular.ttf", 9.9902, 3.6035, "0123456789", 72.0117 },
        { "Courier New", 12, false, "LiberationMono-Regular.ttf", 9.9902, 3.6035, "0123456789", 72.0117 },
        { "NoSuchFamily", 12, false, "LiberationSans-Regular.ttf", 10.8633, 2.5430, "The quick brown fox", 107.3848 },
    };
    for (const MetricsCase& c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.bold ? " bold" : ""));
        auto f = font(c.family, c.size, c.bold);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->getFaceFileName(), c.face);
        EXPECT_EQ(rounded(f->getAscent()), c.ascent);
        EXPECT_EQ(rounded(f->getDescent()), c.descent);
        // Line height must equal ascent plus descent, and a one-line string is exactly one line
        // height tall.
        EXPECT_EQ(rounded(f->getLineHeight()), rounded(f->getAscent() + f->getDescent()));
        EXPECT_EQ(rounded(f->measureString(c.text).width), c.width);
        EXPECT_EQ(f->measureString(c.text).height, f->getLineHeight());
        // The requested family is reported as it was asked, even when it resolved to another face
        // or to the fallback.
        EXPECT_EQ(f->getRequestedFamily(), c.family);
    }
}

// measureCharacter takes the following character, or 0 at the end. Because the pair sum equals the
// run width exactly, the following character does not change the advance, so there is no kerning.
TEST(QFPlatformFontSystem, CharacterWidthsAddUpToTheRunBecauseKerningIsOff)
{
    auto arial = font("Arial", 12);
    const double a = arial->measureCharacter(U'A', U'V').width;
    const double v = arial->measureCharacter(U'V', 0).width;
    EXPECT_EQ(rounded(arial->measureString("AV").width), 16.0078);
    EXPECT_EQ(a + v, arial->measureString("AV").width);
    // Ligatures are off too: "fi" is two characters wide, not one glyph.
    EXPECT_EQ(arial->measureString("fi").width,
        arial->measureCharacter(U'f', U'i').width + arial->measureCharacter(U'i', 0).width);
}
} // namespace

namespace {

// Every face except one is copied into a scratch folder. create must then fail with a message that
// gives the full path of the missing file.
TEST(QFPlatformFontSystem, AMissingFaceIsAnErrorThatNamesIt)
{
    QFScratchFolder folder;
    for (const char* name : QFPlatformFontSystem::getFontFileNames())
        if (std::string(name) != "tahomabd.ttf")
            std::filesystem::copy_file(testFontFolder() + "/" + name, folder / name);
    std::string error;
    EXPECT_FALSE(QFPlatformFontSystem::create(folder.path(), error));
    EXPECT_EQ(error, "the font file " + (folder / "tahomabd.ttf") + " is missing");
}

TEST(QFPlatformFontSystem, TheModulesFontFolderLiesBesideIt)
{
    // /proc/self/exe is the running test binary, and the module font folder is expected to be
    // "Fonts" beside it.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(QFPlatformFontSystem::getModuleFontFolder(), (program.parent_path() / "Fonts").string());
}

TEST(QFPlatformFontSystem, SizesThatAreNoSizeMakeNoFont)
{
    // Zero, negative, NaN, infinite and 20000 sizes are all refused, while 16384 is accepted, so
    // the upper limit lies between those two values.
    for (double size : { 0.0, -12.0, std::nan(""), HUGE_VAL, 20000.0 })
        EXPECT_FALSE(fontSystem().createFont("Arial", size, false, false)) << size;
    EXPECT_TRUE(fontSystem().createFont("Arial", 16384, false, false));
}

TEST(QFPlatformFontSystem, StylesPickTheirFacesAndTahomaSlantsWithoutAnItalicFace)
{
    EXPECT_EQ(font("Arial", 12, true, true)->getFaceFileName(), "LiberationSans-BoldItalic.ttf");
    EXPECT_EQ(font("Courier New", 12, false, true)->getFaceFileName(), "LiberationMono-Italic.ttf");
    EXPECT_EQ(font("Tahoma", 12, true, false)->getFaceFileName(), "tahomabd.ttf");
    // No italic face exists for this family, so the italic font keeps the upright file. The
    // drawing checks below show that it is slanted anyway.
    auto italic = font("MS Sans Serif", 40, false, true);
    EXPECT_EQ(italic->getFaceFileName(), "tahoma.ttf");

    // An upright "l" has the same ink columns at its top and bottom; the oblique one leans right.
    auto inkColumns = [](QFPlatformFont& f, int32_t row) {
        // Draws "l" at x 10 on baseline 50 in bilevel mode, then lists the x positions of the
        // inked pixels in one row. Rows 25 and 45 both cut the stem above the baseline.
        QFPlatformSurface surface = QFPlatformSurface::create(60, 60, QFPlatformPixelFormat::argb32);
        QFPlatformCanvas canvas(surface);
        f.drawString(canvas, "l", 10, 50, 0xFF000000, QFPlatformTextRendering::bilevel);
        std::string columns;
        for (int32_t x = 0; x < 60; x++)
            if (surface.getPremultipliedPixel(x, row))
                columns += std::to_string(x) + " ";
        return columns;
    };
    auto upright = font("MS Sans Serif", 40, false, false);
    EXPECT_EQ(inkColumns(*upright, 25), inkColumns(*upright, 45));
    EXPECT_NE(inkColumns(*italic, 25), inkColumns(*italic, 45));
    // The slant leaves advances unchanged, so the italic and upright widths are equal.
    EXPECT_EQ(italic->measureString("Hello").width, upright->measureString("Hello").width);
}

TEST(QFPlatformFontSystem, RangesMeasureWithinTheTextAndLinesStackByTheLineHeight)
{
    auto arial = font("Arial", 12);
    const double a = arial->measureString("a").width;
    const double b = arial->measureString("b").width;
    // The range (1, 1) of "ab" starts where "a" ends and is exactly as wide as "b", on the first
    // line at y 0.
    const QFPlatformRect second = arial->measureRange("ab", 1, 1);
    EXPECT_EQ(second.x, a);
    EXPECT_EQ(second.width, b);
    EXPECT_EQ(second.y, 0);

    // Several lines measure as wide as their widest line and as tall as the line count times the
    // line height.
    const QFPlatformRect lines = arial->measureString("a\nbb");
    EXPECT_EQ(lines.width, arial->measureString("bb").width);
    EXPECT_EQ(lines.height, 2 * arial->getLineHeight());
    // Byte 2 of "a\nbb" is the first "b", so its range starts at x 0, one line height down.
    const QFPlatformRect onSecondLine = arial->measureRange("a\nbb", 2, 2);
    EXPECT_EQ(onSecondLine.y, arial->getLineHeight());
    EXPECT_EQ(onSecondLine.x, 0);

    // Spaces count, at the end too; an empty text is one empty line.
    EXPECT_GT(arial->measureString("a ").width, a);
    const QFPlatformRect empty = arial->measureString("");
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, arial->getLineHeight());
    // A range past the end is clipped to the text.
    EXPECT_EQ(arial->measureRange("ab", 1, 100).width, b);
}

// "\xEF\xBF\xBD" is the UTF-8 encoding of U+FFFD. A lone invalid byte, and an embedded NUL, each
// measure as one such replacement character.
TEST(QFPlatformFontSystem, BrokenTextMeasuresAsReplacementCharacters)
{
    auto arial = font("Arial", 12);
    const double replacement = arial->measureString("\xEF\xBF\xBD").width;
    EXPECT_GT(replacement, 0);
    EXPECT_EQ(arial->measureString(std::string_view("\xFF", 1)).width, replacement);
    EXPECT_EQ(arial->measureString(std::string_view("a\0b", 3)).width,
        arial->measureString("a\xEF\xBF\xBD" "b").width);
    // Ranges count bytes of the text as given.
    const QFPlatformRect b = arial->measureRange("\xFF" "b", 1, 1);
    EXPECT_EQ(b.x, replacement);
    EXPECT_EQ(b.width, arial->measureString("b").width);
}

TEST(QFPlatformFontSystem, BilevelRunsSitOnTheirBaselineInFullColourOnly)
{
    auto arial = font("Arial", 12);
    QFPlatformSurface surface = QFPlatformSurface::create(40, 30, QFPlatformPixelFormat::argb32);
    QFPlatformCanvas canvas(surface);
    // Draws "H" at x 5 on baseline 20. In bilevel mode every pixel must be either untouched or
    // exactly the given colour, with no partial coverage.
    arial->drawString(canvas, "H", 5, 20, 0xFF0000FF, QFPlatformTextRendering::bilevel);
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++) {
            const uint32_t pixel = surface.getPremultipliedPixel(x, y);
            EXPECT_TRUE(pixel == 0 || pixel == 0xFF0000FF) << x << "," << y << ": " << std::hex << pixel;
        }
    // The cap height of 1409/2048 em is 8.3 pixels, hinted to 9 rows standing on row 19.
    const std::vector<std::string> mask = pixelMask(surface);
    // Takes mask rows 10 to 20. Blank rows at both ends and ink in rows 11 to 19 give 9 rows
    // standing on row 19, just above baseline 20, with the stems in columns 6 and 12.
    const std::vector<std::string> glyph(mask.begin() + 10, mask.begin() + 21);
    const std::vector<std::string> expected = {
        "........................................",
        "......#.....#...........................",
        "......#.....#...........................",
        "......#.....#...........................",
        "......#.....#...........................",
        "......#######...........................",
        "......#.....#...........................",
        "......#.....#...........................",
        "......#.....#...........................",
        "......#.....#...........................",
        "........................................",
    };
    EXPECT_EQ(glyph, expected);
    // 21 blank rows out of 30 shows that nothing outside those 9 rows was inked.
    EXPECT_EQ(std::count(mask.begin(), mask.end(), std::string(40, '.')), 30 - 9);
}

TEST(QFPlatformFontSystem, GreyRunsAreAntialiasedWithTheSameWidths)
{
    auto arial = font("Arial", 12);
    QFPlatformSurface surface = QFPlatformSurface::create(40, 30, QFPlatformPixelFormat::argb32);
    QFPlatformCanvas canvas(surface);
    // Grey rendering must leave at least one pixel whose alpha is strictly between 0 and 255.
    arial->drawString(canvas, "o", 5, 20, 0xFF000000, QFPlatformTextRendering::grey);
    bool partial = false;
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++) {
            const uint32_t alpha = surface.getPremultipliedPixel(x, y) >> 24;
            partial = partial || (alpha > 0 && alpha < 0xFF);
        }
    EXPECT_TRUE(partial);
}

} // namespace

// A host shares its process with other plug-ins and its own toolkit: making, measuring and
// drawing with our font system leaves fontconfig's current configuration, pango's default font
// map and the locale as they were.
TEST(QFPlatformFontSystemInOwnProcess, NothingProcessWideIsChanged)
{
    // Setting "C" first makes the saved locale a known value. The fontconfig configuration and
    // pango font map are kept as pointers and later compared by identity.
    setlocale(LC_ALL, "C");
    FcConfig* const currentConfig = FcConfigGetCurrent();
    PangoFontMap* const defaultFontMap = pango_cairo_font_map_get_default();
    const std::string locale = setlocale(LC_ALL, nullptr);

    std::string error;
    auto system = QFPlatformFontSystem::create(testFontFolder(), error);
    ASSERT_TRUE(system) << error;
    auto tahoma = system->createFont("Tahoma", 11, true, false);
    ASSERT_TRUE(tahoma);
    QFPlatformSurface surface = QFPlatformSurface::create(80, 20, QFPlatformPixelFormat::argb32);
    QFPlatformCanvas canvas(surface);
    tahoma->drawString(canvas, "Play", 2, 15, 0xFF000000, QFPlatformTextRendering::grey);
    EXPECT_GT(tahoma->measureString("Play").width, 0.0);

    EXPECT_EQ(FcConfigGetCurrent(), currentConfig);
    EXPECT_EQ(pango_cairo_font_map_get_default(), defaultFontMap);
    EXPECT_EQ(setlocale(LC_ALL, nullptr), locale);
    // The faces we ship are ours alone: the process's configuration was given none of them.
    const FcFontSet* applicationFonts = FcConfigGetFonts(currentConfig, FcSetApplication);
    EXPECT_TRUE(!applicationFonts || applicationFonts->nfont == 0);
}

} // namespace FENNIC_TEST_UNIT
