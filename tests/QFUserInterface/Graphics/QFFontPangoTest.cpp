// Label widths through QFFont against pango's own layout of the same strings, in a separate
// Python process on a font configuration with the same files and aliases and the same options
// (glyph positions not rounded, no kerning or ligatures).
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFFont.h"

#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Reads the font folder from stdin's first line and one request per later line, as
// family|bold|size|text. Each request is split at most three times, so its text may hold '|' but
// no newline. FONTCONFIG_FILE points at a temporary configuration (that folder, a fresh cache
// folder, the two aliases) before the font map is created. Sizes are set as absolute units,
// kerning and ligatures are off, and each layout's logical width is printed to six decimals, one
// line per non-empty request, in request order.
constexpr const char* kPangoWidths = R"(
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
for request in requests:
    if not request:
        continue
    family, bold, size, text = request.split('|', 3)
    description = Pango.FontDescription.from_string(family)
    description.set_absolute_size(float(size) * Pango.SCALE)
    if bold == '1':
        description.set_weight(Pango.Weight.BOLD)
    layout = Pango.Layout.new(context)
    layout.set_font_description(description)
    attributes = Pango.AttrList()
    attributes.insert(Pango.attr_font_features_new('kern 0, liga 0, clig 0'))
    layout.set_attributes(attributes)
    layout.set_text(text, -1)
    print('%.6f' % (layout.get_extents()[1].width / Pango.SCALE))
os.unlink(conf.name)
)";

TEST(QFFontPango, LabelWidthsAreThoseOfPangosOwnLayout)
{
    graphicsTestFontSystem();
    struct Case {
        const char* family;
        int32_t flags;
        float size;
        const char* text;
    };
    const Case cases[] = {
        { "Arial", 0, 12, "The quick brown fox" },
        { "Arial", 1, 11, "Transpose by octaves" },
        { "Arial", 0, 12, "AV fi ffl" },
        { "Tahoma", 0, 11, "Play \xC3\x84\xC3\x96\xC3\x9C 1/4" },
        { "Courier New", 0, 12, "0123456789" },
        { "Arial", 0, 13.5f, "Wave, Tempo & Pitch" },
    };
    // The folder goes first because the script takes stdin's first line as it; std::to_string
    // turns 13.5f into "13.500000", which the script reads back with float(), and only flags "1"
    // makes it bold.
    std::string requests = graphicsTestFontFolder();
    for (const Case& c : cases)
        requests += "\n" + std::string(c.family) + "|" + std::to_string(c.flags) + "|" + std::to_string(c.size) + "|" + c.text;
    const QFPythonResult pango = runPython(kPangoWidths, requests);
    ASSERT_EQ(pango.status, 0) << pango.output;
    std::istringstream widths(pango.output);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double expected = -1;
        // Widths come back in request order, so the n-th number belongs to the n-th case; a short
        // output fails here instead of comparing against -1.
        ASSERT_TRUE(widths >> expected);
        QFFont* font = QFFont::getFontWithNameFlagsSize(QFString::createWithCString(c.family), c.flags, c.size);
        ASSERT_TRUE(font);
        // The length is the UTF-8 byte count, not the character count, since the text is handed
        // over as encoded bytes.
        QFString* text = QFString::createWithBytesLengthAndEncoding(c.text, int32_t(std::string(c.text).size()), QFStringEncodingUTF8);
        // Both sides lay out with unrounded positions and no kerning or ligatures, so they must
        // agree within 1/1024.
        EXPECT_NEAR(font->getSizeOfString(text).width, expected, 1.0 / 1024);
    }
    // Empties the process-wide font caches so fonts made here do not carry into other tests.
    QFFont::releaseCaches();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
