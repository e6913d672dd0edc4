/*
 * Tests the platform clipboard layer in three parts. The first is the table that maps format
 * numbers to names and to selection targets. The second covers conversions of text, file lists and
 * URI lists between the forms those targets carry. The third is the clipboard itself on a fake
 * display. Two helpers build expected byte strings: utf16 writes each code unit as two bytes, and
 * withZero appends terminating zeros. The fixture makes a fresh QFPlatformFakeDisplay for each
 * test, and ask() requests a CLIPBOARD target the way another program would.
 */
#include "Platform/Clipboard/QFPlatformClipboard.h"
#include "Platform/Clipboard/QFPlatformClipboardFormats.h"
#include "Platform/Clipboard/QFPlatformSelectionData.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Bytes are written low byte first, so u"A" becomes the two bytes 0x41, 0x00. The conversions
// under test are expected to read and write this order.
std::string utf16(std::u16string_view text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

// Text entries in a snapshot end with a zero, and a file list ends with one more zero after the
// zero of its last path.
std::string withZero(std::string text, size_t zeros = 1)
{
    text.append(zeros, '\0');
    return text;
}

} // namespace

// The sixteen standard names map to 1 through 16 in array order, in both directions. Any other
// usable name gets a number from kQFPlatformFirstRegisteredFormat up to 0xFFFF, and asking again
// returns that same number.
TEST(QFPlatformClipboardFormatsTest, StandardNamesKeepTheirNumbersAndOtherNamesAreRegisteredOnce)
{
    const char* standard[] = { "CF_TEXT", "CF_BITMAP", "CF_METAFILEPICT", "CF_SYLK", "CF_DIF", "CF_TIFF", "CF_OEMTEXT", "CF_DIB",
        "CF_PALETTE", "CF_PENDATA", "CF_RIFF", "CF_WAVE", "CF_UNICODETEXT", "CF_ENHMETAFILE", "CF_HDROP", "CF_LOCALE" };
    // Index i holds format i + 1. For example standard[7], "CF_DIB", is 8, and standard[12],
    // "CF_UNICODETEXT", is 13; later tests use both numbers.
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(QFPlatformClipboardFormatForName(standard[i]), i + 1) << standard[i];
        EXPECT_EQ(QFPlatformClipboardFormatName(i + 1), standard[i]);
    }
    const uint32_t ids = QFPlatformClipboardFormatForName("QFObjectIDsPboardType");
    EXPECT_GE(ids, kQFPlatformFirstRegisteredFormat);
    EXPECT_LE(ids, 0xFFFFu);
    EXPECT_EQ(QFPlatformClipboardFormatForName("QFObjectIDsPboardType"), ids) << "answered from the registry";
    EXPECT_NE(QFPlatformClipboardFormatForName("QFClipboardFormatsTestOther"), ids);
    EXPECT_EQ(QFPlatformClipboardFormatName(ids), "QFObjectIDsPboardType");

    // Empty names, names with a blank or a tab, and names of 256 characters give 0. A name of 255
    // characters is still registered.
    for (const std::string& unusable : { std::string(), std::string("two words"), std::string("tab\there"), std::string(256, 'x') })
        EXPECT_EQ(QFPlatformClipboardFormatForName(unusable), 0u) << unusable.size();
    EXPECT_EQ(QFPlatformClipboardFormatForName(std::string(255, 'y')), QFPlatformClipboardFormatForName(std::string(255, 'y')));
    EXPECT_EQ(QFPlatformClipboardFormatName(0), "");
    EXPECT_EQ(QFPlatformClipboardFormatName(17), "");
    EXPECT_EQ(QFPlatformClipboardFormatName(0xFFFF), "");
}

// Both text formats travel as the same three targets in preference order, and the file list
// travels as text/uri-list. Any other named format becomes application/x-qf- followed by its name.
// A number with no name, such as 0xFFF0, has no target.
TEST(QFPlatformClipboardFormatsTest, FormatsTravelAsTheirTargets)
{
    const std::vector<std::string> text { "UTF8_STRING", "text/plain;charset=utf-8", "STRING" };
    EXPECT_EQ(QFPlatformClipboardTargetsForFormat(kQFPlatformFormatText), text);
    EXPECT_EQ(QFPlatformClipboardTargetsForFormat(kQFPlatformFormatUnicodeText), text);
    EXPECT_EQ(QFPlatformClipboardTargetsForFormat(kQFPlatformFormatFileList), std::vector<std::string> { "text/uri-list" });
    const uint32_t ids = QFPlatformClipboardFormatForName("QFObjectIDsPboardType");
    EXPECT_EQ(QFPlatformClipboardTargetsForFormat(ids), std::vector<std::string> { "application/x-qf-QFObjectIDsPboardType" });
    EXPECT_EQ(QFPlatformClipboardTargetsForFormat(8), std::vector<std::string> { "application/x-qf-CF_DIB" });
    EXPECT_TRUE(QFPlatformClipboardTargetsForFormat(0xFFF0).empty());

    // Going back from a target, each text target yields 13 before 1, so the UTF-16 format comes
    // first. A prefixed target is accepted only for a format without a dedicated target, so the
    // prefixed names of 13 and 15 give nothing. An empty or unusable name, an unknown type and
    // TARGETS also give nothing.
    struct Case {
        const char* target;
        std::vector<uint32_t> formats;
    } cases[] = {
        { "UTF8_STRING", { 13, 1 } },
        { "STRING", { 13, 1 } },
        { "text/plain;charset=utf-8", { 13, 1 } },
        { "text/uri-list", { 15 } },
        { "application/x-qf-QFObjectIDsPboardType", { ids } },
        { "application/x-qf-CF_DIB", { 8 } },
        { "application/x-qf-CF_UNICODETEXT", {} }, // text comes only as text
        { "application/x-qf-CF_HDROP", {} },
        { "application/x-qf-", {} },
        { "application/x-qf-two words", {} },
        { "image/png", {} },
        { "TARGETS", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFPlatformClipboardFormatsForTarget(c.target), c.formats) << c.target;
}

// Decoding UTF-16 stops at the first zero unit. An unpaired surrogate, or a dangling odd byte at
// the end, becomes one replacement character. Encoding to UTF-16 appends a two-byte zero
// terminator.
TEST(QFPlatformSelectionDataTest, TextConvertsBetweenTheFormsAndInvalidInputBecomesReplacementCharacters)
{
    EXPECT_EQ(QFPlatformUTF8FromUTF16(utf16(u"from xclip \u20AC")), "from xclip \xE2\x82\xAC");
    EXPECT_EQ(QFPlatformUTF8FromUTF16(utf16(u"a\U0001D11Eb")), "a\xF0\x9D\x84\x9E" "b") << "a surrogate pair";
    EXPECT_EQ(QFPlatformUTF8FromUTF16(utf16(u"ab") + utf16(std::u16string_view(u"\0c", 2))), "ab") << "ends at the zero character";
    EXPECT_EQ(QFPlatformUTF8FromUTF16(utf16(u"x") + std::string("\x00\xD8", 2) + utf16(u"y")), "x\xEF\xBF\xBDy") << "unpaired high surrogate";
    EXPECT_EQ(QFPlatformUTF8FromUTF16(std::string("A\0B", 3)), "A\xEF\xBF\xBD") << "an odd last byte";

    EXPECT_EQ(QFPlatformUTF16FromUTF8("abc"), utf16(u"abc") + std::string(2, '\0'));
    EXPECT_EQ(QFPlatformUTF16FromUTF8("\xF0\x9D\x84\x9E"), utf16(u"\U0001D11E") + std::string(2, '\0'));

    // One replacement character is expected per rejected byte. A sequence cut after two of its
    // three bytes gives two, the overlong pair gives two, the encoded surrogate gives three and
    // the four-byte form above the range gives four. A zero byte ends the text.
    struct Case {
        std::string in;
        std::string valid;
    } cases[] = {
        { "plain", "plain" },
        { "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9" },
        { "cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD" },
        { "overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD" },
        { "surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "too high \xF4\x90\x80\x80", "too high \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { std::string("stop\0here", 9), "stop" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFPlatformValidUTF8(c.in), c.valid) << c.in;

    // Latin-1 widens each byte to its UTF-8 form. Going back, a character that Latin-1 cannot hold
    // becomes '?'.
    EXPECT_EQ(QFPlatformUTF8FromLatin1("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(QFPlatformLatin1FromUTF8("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 ?");
}

// Only file URIs are kept, and the scheme may be in any case. The host must be empty, localhost in
// any case, or the given host, and the decoded path must be absolute. A query and fragment are
// dropped, and surrounding blanks are trimmed. A decoded zero, a malformed or short escape, or an
// escape that leaves invalid UTF-8 rejects the line. A line starting with # is a comment.
TEST(QFPlatformSelectionDataTest, UriListsGiveOnlyAbsolutePathsOfFileURIsOfThisHost)
{
    const std::string host = "studio";
    struct Case {
        const char* line;
        std::optional<std::string> path;
    } cases[] = {
        { "file:///home/me/Sound%20Banks/Strings.fenb", "/home/me/Sound Banks/Strings.fenb" },
        { "file://localhost/tmp/a", "/tmp/a" },
        { "file://LOCALHOST/tmp/b", "/tmp/b" },
        { "file://studio/tmp/c", "/tmp/c" },
        { "FILE:///tmp/d", "/tmp/d" },
        { "file:/tmp/e", "/tmp/e" },
        { "file:///tmp/%C3%BCber", "/tmp/\xC3\xBC" "ber" },
        { "file:///tmp/f?query#part", "/tmp/f" },
        { "  file:///tmp/g\t", "/tmp/g" },
        { "file://elsewhere/tmp/h", std::nullopt },
        { "http://localhost/tmp/i", std::nullopt },
        { "file:relative/j", std::nullopt },
        { "file://", std::nullopt },
        { "file:///tmp/k%00l", std::nullopt },
        { "file:///tmp/m%zz", std::nullopt },
        { "file:///tmp/n%4", std::nullopt },
        { "file:///tmp/%FF", std::nullopt },
        { "# a comment file:///tmp/o", std::nullopt },
    };
    for (const Case& c : cases) {
        const std::vector<std::string> paths = QFPlatformPathsFromURIList(c.line, host);
        if (c.path)
            EXPECT_EQ(paths, std::vector<std::string> { *c.path }) << c.line;
        else
            EXPECT_TRUE(paths.empty()) << c.line;
    }
    // Lines may end in CRLF or a bare LF, and blank and comment lines are skipped.
    EXPECT_EQ(QFPlatformPathsFromURIList("file:///a\r\n\r\n# note\r\nfile:///b\nfile:///c", host),
        (std::vector<std::string> { "/a", "/b", "/c" }));
    // With its leading slash, the path is one byte longer than kQFPlatformPathMaximumBytes, so it
    // is rejected.
    EXPECT_TRUE(QFPlatformPathsFromURIList("file:///" + std::string(kQFPlatformPathMaximumBytes, 'p'), host).empty()) << "too long";

    // Identical lines are all kept as separate paths. Lines past the limit are dropped without
    // failing the whole list, so exactly the maximum count comes back.
    std::string many;
    for (size_t i = 0; i < kQFPlatformFileListMaximumCount + 5; i++)
        many += "file:///f\r\n";
    EXPECT_EQ(QFPlatformPathsFromURIList(many, host).size(), kQFPlatformFileListMaximumCount);
}

// A file list is each path followed by a zero, plus one final zero. The URI form escapes space,
// percent, '#', '?' and non-ASCII bytes as %XX and ends each line with CRLF. Parsing it back with
// an empty host gives the same paths.
TEST(QFPlatformSelectionDataTest, FileListsRoundTripThroughUriLists)
{
    const std::vector<std::string> paths { "/tmp/a b/c%d.fenp", "/home/\xC3\xBC/#x?", "/" };
    const std::string list = QFPlatformFileListFromPaths(paths);
    EXPECT_EQ(list, withZero("/tmp/a b/c%d.fenp") + withZero("/home/\xC3\xBC/#x?") + withZero("/") + std::string(1, '\0'));
    EXPECT_EQ(QFPlatformPathsFromFileList(list), paths);
    const std::string uris = QFPlatformURIListFromPaths(paths);
    EXPECT_EQ(uris, "file:///tmp/a%20b/c%25d.fenp\r\nfile:///home/%C3%BC/%23x%3F\r\nfile:///\r\n");
    EXPECT_EQ(QFPlatformPathsFromURIList(uris, ""), paths);
    // Relative and empty paths are left out, so a list with neither kind of usable path gives an
    // empty string.
    EXPECT_EQ(QFPlatformURIListFromPaths({ "relative", "" }), "") << "only absolute paths are offered";
}

// The clipboard on a headless display whose "server" plays the other programs.
class QFPlatformClipboardTest : public testing::Test {
protected:
    // A new display for each test keeps selection ownership from carrying over from one test to
    // the next.
    void SetUp() override { display = std::make_unique<QFPlatformFakeDisplay>(nullptr); }
    std::string ask(const std::string& target)
    {
        std::string bytes;
        // A refused request fails the test here, so callers get bytes only for targets that are
        // actually offered.
        EXPECT_TRUE(display->requestSelection("CLIPBOARD", target, &bytes)) << target;
        return bytes;
    }

    std::unique_ptr<QFPlatformFakeDisplay> display;
};

// Both text formats are published, but only the UTF-16 entry feeds the text targets; the CF_TEXT
// entry is kept only for our own reads. The entry whose third field is true is expected to be
// private: it is left out of TARGETS and refused to others.
TEST_F(QFPlatformClipboardTest, OtherProgramsGetThePublicFormatsInTheirFormsAndNeverThePrivateOnes)
{
    const uint32_t ids = QFPlatformClipboardFormatForName("QFObjectIDsPboardType");
    const uint32_t references = QFPlatformClipboardFormatForName("QFObjectReferencePboardType");
    QFPlatformClipboard& clipboard = display->getClipboard();
    ASSERT_TRUE(clipboard.publish({
        { kQFPlatformFormatUnicodeText, utf16(u"d\u00e9j\u00e0 \u20AC") + std::string(2, '\0') },
        { kQFPlatformFormatText, withZero("ignored: the UTF-16 form wins") },
        { ids, "<ids/>" },
        { references, "0x1234", true },
        { kQFPlatformFormatFileList, QFPlatformFileListFromPaths({ "/tmp/x y" }) },
    }));
    EXPECT_TRUE(clipboard.ownsContents());
    EXPECT_TRUE(display->isSelectionOurs("CLIPBOARD"));

    // TARGETS lists TARGETS and TIMESTAMP first, then each published format's targets in publish
    // order. Each target appears once, even though two formats share the text targets.
    EXPECT_EQ(ask("TARGETS"), "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\nSTRING\n"
                              "application/x-qf-QFObjectIDsPboardType\ntext/uri-list\n");
    EXPECT_EQ(ask("UTF8_STRING"), "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC");
    EXPECT_EQ(ask("text/plain;charset=utf-8"), "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC");
    // STRING gets the Latin-1 form, with '?' for the character that Latin-1 lacks.
    EXPECT_EQ(ask("STRING"), "d\xE9j\xE0 ?");
    EXPECT_EQ(ask("application/x-qf-QFObjectIDsPboardType"), "<ids/>");
    EXPECT_EQ(ask("text/uri-list"), "file:///tmp/x%20y\r\n");
    std::string refused;
    EXPECT_FALSE(display->requestSelection("CLIPBOARD", "application/x-qf-QFObjectReferencePboardType", &refused)) << "private";
    EXPECT_FALSE(display->requestSelection("CLIPBOARD", "image/png", &refused));

    // Our own reads come from the snapshot as written, private entries included.
    EXPECT_EQ(clipboard.getFormats(), (std::vector<uint32_t> { 13, 1, ids, references, 15 }));
    EXPECT_EQ(clipboard.read(kQFPlatformFormatText), withZero("ignored: the UTF-16 form wins"));
    EXPECT_EQ(clipboard.read(references), "0x1234");
    EXPECT_FALSE(clipboard.read(8).has_value());
    // The fake display records each request. Finding no "convert selection" among them shows that
    // our reads were served from the snapshot.
    for (const std::string& request : display->getRequests())
        EXPECT_EQ(request.find("convert selection"), std::string::npos) << "reading our own contents asks no one: " << request;

    clipboard.clear();
    EXPECT_FALSE(clipboard.ownsContents());
    EXPECT_FALSE(display->isSelectionOurs("CLIPBOARD"));
}

// A repeated format keeps its first entry and format 0 is dropped, yet publish still succeeds.
TEST_F(QFPlatformClipboardTest, AFormatPublishedTwiceKeepsItsFirstEntry)
{
    QFPlatformClipboard& clipboard = display->getClipboard();
    ASSERT_TRUE(clipboard.publish({ { 1, withZero("first") }, { 1, withZero("second") }, { 0, "no format" } }));
    EXPECT_EQ(clipboard.getFormats(), std::vector<uint32_t> { 1 });
    EXPECT_EQ(clipboard.read(1), withZero("first"));
}

TEST_F(QFPlatformClipboardTest, AnotherProgramsContentsAreReadInTheFormatsForms)
{
    QFPlatformClipboard& clipboard = display->getClipboard();
    ASSERT_TRUE(clipboard.publish({ { 1, withZero("ours") } }));
    const uint32_t ids = QFPlatformClipboardFormatForName("QFObjectIDsPboardType");
    // Another program taking the selection ends our ownership, so from here on reads go through
    // that program's targets.
    display->setForeignSelection("CLIPBOARD", { { "UTF8_STRING", "from xclip \xE2\x82\xAC" }, { "STRING", "from xclip ?" },
                                                 { "text/uri-list", "file:///tmp/one\r\nhttp://example.org/two\r\nfile:///tmp/three\r\n" },
                                                 { "application/x-qf-QFObjectIDsPboardType", std::string("\0\1\2", 3) }, { "image/png", "png" } });
    EXPECT_FALSE(clipboard.ownsContents()) << "another program took the selection";

    // Each offered target maps back to formats: the text targets give 1 and 13, text/uri-list
    // gives 15, and image/png gives nothing. The test sorts before comparing.
    std::vector<uint32_t> formats = clipboard.getFormats();
    std::sort(formats.begin(), formats.end());
    EXPECT_EQ(formats, (std::vector<uint32_t> { 1, 13, 15, ids }));
    // The UTF-16 read converts the UTF8_STRING offer and adds a two-byte terminator. The CF_TEXT
    // read returns that same UTF-8 with one zero, not the Latin-1 STRING offer.
    EXPECT_EQ(clipboard.read(kQFPlatformFormatUnicodeText), utf16(u"from xclip \u20AC") + std::string(2, '\0'));
    EXPECT_EQ(clipboard.read(kQFPlatformFormatText), withZero("from xclip \xE2\x82\xAC"));
    // Only the file URIs of the offered list survive, and they are turned into a zero-separated
    // file list.
    EXPECT_EQ(clipboard.read(kQFPlatformFormatFileList), QFPlatformFileListFromPaths({ "/tmp/one", "/tmp/three" }));
    EXPECT_EQ(clipboard.read(ids), std::string("\0\1\2", 3));
    EXPECT_FALSE(clipboard.read(8).has_value());

    // Latin-1 text is taken when nothing better is offered; a list without a usable file is nothing.
    display->setForeignSelection("CLIPBOARD", { { "STRING", "caf\xE9" }, { "text/uri-list", "http://example.org/\r\n" } });
    EXPECT_EQ(clipboard.read(kQFPlatformFormatText), withZero("caf\xC3\xA9"));
    EXPECT_FALSE(clipboard.read(kQFPlatformFormatFileList).has_value());

    // An empty foreign selection offers no formats, so each read comes back empty.
    display->setForeignSelection("CLIPBOARD", {});
    EXPECT_TRUE(clipboard.getFormats().empty());
    EXPECT_FALSE(clipboard.read(kQFPlatformFormatText).has_value());
}

} // namespace FENNIC_TEST_UNIT
