// The paragraph layout's per-character widths against pango's own layout of the same strings
// (a separate Python process on the same font files and options), and its line starts against
// a greedy breaker written in Python over pango's widths.
#include "../Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"

#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Input: the font folder, then one request a line: family|bold|size|container width|text.
// Output per request: pango's width of the whole text, then the greedy breaker's line starts.
constexpr const char* kPangoBreaker = R"(
import os, sys, tempfile
folder, *requests = sys.stdin.read().split('\n')
conf = tempfile.NamedTemporaryFile('w', suffix='.conf', delete=False)
conf.write('''<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>
<dir>%s</dir><cachedir>%s</cachedir>
<alias binding="same"><family>Arial</family><prefer><family>Liberation Sans</family></prefer></alias>
<alias binding="same"><family>Courier New</family><prefer><family>Liberation Mono</family></prefer></alias>
</fontconfig>''' % (folder, tempfile.mkdtemp()))
conf.close()
os.environ['FONTCONFIG_FILE'] = conf.name
import gi
gi.require_version('Pango', '1.0')
gi.require_version('PangoCairo', '1.0')
from gi.repository import Pango, PangoCairo
context = PangoCairo.FontMap.new().create_context()
context.set_round_glyph_positions(False)

def layout_of(description, text):
    layout = Pango.Layout.new(context)
    layout.set_font_description(description)
    attributes = Pango.AttrList()
    attributes.insert(Pango.attr_font_features_new('kern 0, liga 0, clig 0'))
    layout.set_attributes(attributes)
    layout.set_text(text, -1)
    return layout

def width_of(description, text):
    return layout_of(description, text).get_extents()[1].width / Pango.SCALE

def greedy_starts(text, widths, limit):
    # Fill each line while the visible text fits; then give back whole words, or characters of
    # a first word wider than the line. White space never ends a line by itself.
    starts, i, n = [], 0, len(text)
    while i < n:
        starts.append(i)
        words, pen, visible, after_space, ended = [], 0.0, 0.0, True, False
        while i < n and not ended and visible <= limit:
            c, w = text[i], widths[i]
            space = c in ' \t\n\r'
            if not space and not after_space and words:
                words[-1][1] += 1
                words[-1][2] += w
            else:
                words.append([i, 1, w])
            pen += w
            if not space:
                visible = pen
            i += 1
            after_space, ended = space, c in '\n\r\u2028\u2029'
        if visible > limit:
            while pen > limit:
                if len(words) > 1:
                    first, count, w = words.pop()
                    pen -= w
                    i -= count
                elif words[0][1] > 1:
                    pen -= widths[words[0][0] + words[0][1] - 1]
                    words[0][1] -= 1
                    i -= 1
                else:
                    break
    return starts

for request in requests:
    if not request:
        continue
    family, bold, size, limit, text = request.split('|', 4)
    description = Pango.FontDescription.from_string(family)
    description.set_absolute_size(float(size) * Pango.SCALE)
    if bold == '1':
        description.set_weight(Pango.Weight.BOLD)
    widths = [width_of(description, c) for c in text]
    print('%.6f' % width_of(description, text))
    print(' '.join(str(s) for s in greedy_starts(text, widths, float(limit))))
os.unlink(conf.name)
)";

TEST(QFParagraphLayoutPango, WidthsAddUpToPangosAndLinesStartWhereAGreedyBreakerStarts)
{
    // The same font folder is used here and handed to the Python script, so both sides measure the
    // same font files.
    graphicsTestFontSystem();
    struct Case {
        const char* family;
        int32_t flags;
        float size;
        float width;
        const char* text; // ASCII and Latin-1 only, so Python's indices are UTF-16 units
    };
    // Each case's width is fractional to test non-integral limits. "Short label" at 1000 must stay
    // on one line, and "Overlong-words-are-cut" holds no white space, so at 33.3 it is a single
    // word the breaker has to cut by characters.
    const Case cases[] = {
        { "Arial", 0, 12, 97.3f, "The quick brown fox jumps over the lazy dog" },
        { "Arial", 0, 12, 41.7f, "The quick brown fox jumps over the lazy dog" },
        { "Arial", 1, 11, 60.1f, "Transpose by octaves, then play the loop again" },
        { "Tahoma", 0, 11, 55.3f, "Wave, Tempo & Pitch: 120 bpm" },
        { "Courier New", 0, 12, 50.5f, "0123456789 0123 45678901234 5" },
        { "Arial", 0, 13.5f, 33.3f, "Overlong-words-are-cut and so on" },
        { "Arial", 0, 12, 1000.0f, "Short label" },
    };
    // The script reads the font folder as its first line, then one line per case in the
    // family|bold|size|width|text form it splits. flags fills the bold column, and the script
    // treats only "1" as bold.
    std::string requests = graphicsTestFontFolder();
    for (const Case& c : cases)
        requests += "\n" + std::string(c.family) + "|" + std::to_string(c.flags) + "|" + std::to_string(c.size) + "|"
            + std::to_string(c.width) + "|" + c.text;
    const QFPythonResult pango = runPython(kPangoBreaker, requests);
    // A non-zero status shows the script's whole output, so a missing Python module or font setup
    // failure is visible.
    ASSERT_EQ(pango.status, 0) << pango.output;
    std::istringstream output(pango.output);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double expectedWidth = -1;
        // The script prints two lines per case: the whole text's width, then the line starts
        // separated by spaces.
        ASSERT_TRUE(output >> expectedWidth);
        std::string startsLine;
        // The first getline consumes what is left of the width line after >>, and the second reads
        // the starts line.
        std::getline(output, startsLine);
        std::getline(output, startsLine);
        std::vector<int32_t> expectedStarts;
        std::istringstream starts(startsLine);
        for (int32_t start = 0; starts >> start;)
            expectedStarts.push_back(start);

        QFParagraphLayout* layout = QFAutorelease(QFNew<QFParagraphLayout>());
        QFFont* font = QFFont::getFontWithNameFlagsSize(QFString::createWithCString(c.family), c.flags, c.size);
        ASSERT_TRUE(font);
        layout->initWithStringAndFont(QFString::createWithCString(c.text), font);
        // The width is set before any query, so the first layout pass uses it. A change after a
        // pass would also need the layout invalidated.
        layout->getContainer()->setWidth(c.width);
        std::vector<int32_t> lineStarts;
        for (int32_t l = 0; l < layout->getLineCount(); l++)
            lineStarts.push_back(layout->getLineCharacterRange(l).location);
        // The layout's line starts must equal those of the script's greedy breaker, which was run
        // on pango's per-character widths.
        EXPECT_EQ(lineStarts, expectedStarts);

        double sum = 0;
        QFStorage* widths = layout->getCharacterWidths();
        for (int32_t i = 0; i < widths->getCount(); i++)
            sum += *static_cast<float*>(widths->getElementAtIndex(i));
        // The script turns off kerning and ligatures and keeps glyph positions unrounded, so the
        // sum of single-character advances can match pango's whole-string width to within 1/1024.
        EXPECT_NEAR(sum, expectedWidth, 1.0 / 1024);
    }
    QFFont::releaseCaches();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
