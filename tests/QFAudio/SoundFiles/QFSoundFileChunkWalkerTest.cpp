/*
 * Tests the chunk walker over RIFF/WAVE and FORM/AIFC files built in memory, recording each chunk
 * it reports as "id size @ start", where start is the first content byte. Helpers build the form
 * header and the chunks in the form's byte order, and walk() calls readForm once and then next()
 * until it fails, letting the reader consume some or all of each chunk. The cases cover pad bytes
 * that are present, missing or non-zero, finding the next chunk however much of the last one was
 * read, and where the walk stops at the form's end, at oversize or negative sizes, or with an
 * exception.
 */
#include "QFAudio/SoundFiles/QFSoundFileChunkWalker.h"

#include "QFFoundation/QFTestSupport.h"
#include "QFSoundFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The form around the chunks, sized to hold them unless a size is given.
std::vector<uint8_t> form(bool aiff, const std::vector<uint8_t>& chunks, int64_t formSize = -1)
{
    QFByteBuilder b;
    b.bigEndian = aiff;
    // The form size counts the four-byte form type plus the chunks; an explicit formSize lets a
    // case make the form shorter or longer than its contents.
    b.text(aiff ? "FORM" : "RIFF").u32(static_cast<uint32_t>(formSize >= 0 ? formSize : 4 + static_cast<int64_t>(chunks.size())));
    b.text(aiff ? "AIFC" : "WAVE").append(chunks);
    return b.bytes;
}

// Every chunk the walk meets as "id size @ start"; the reader reads `consumed` bytes of each
// (or all of it), as a chunk's reader may stop anywhere in it.
std::vector<std::string> walk(bool aiff, const std::vector<uint8_t>& bytes, int32_t consumed = -1)
{
    QFSoundFileChunkReader reader(openBytes(bytes));
    QFSoundFileChunkWalker walker(reader, aiff ? kQFSoundFileAIFFForm : kQFSoundFileWAVEForm);
    std::vector<std::string> met;
    // If the form header is not accepted, no chunk is walked and the list stays empty.
    if (!walker.readForm())
        return met;
    QFSoundFileChunkHeader chunk;
    while (walker.next(&chunk)) {
        // next() leaves the reader at the chunk's content: the first chunk starts at 20, after the
        // 12-byte form header and the 8-byte chunk header.
        EXPECT_EQ(reader.getPosition(), chunk.start);
        met.push_back(std::string(chunk.id.bytes, 4) + " " + std::to_string(chunk.size) + " @ " + std::to_string(chunk.start));
        // A negative `consumed` reads the whole chunk; otherwise at most `consumed` bytes are read
        // and the walker has to skip the rest.
        const int32_t length = consumed < 0 ? chunk.size : std::min(consumed, chunk.size);
        reader.readData(length);
    }
    return met;
}

// The chunk builder uses the same byte order as the form, so the sizes it writes are read
// correctly.
QFByteBuilder chunks(bool aiff)
{
    QFByteBuilder b;
    b.bigEndian = aiff;
    return b;
}

std::vector<uint8_t> filled(size_t count, uint8_t value)
{
    return std::vector<uint8_t>(count, value);
}

TEST(QFSoundFileChunkWalker, PadBytesAreSkippedAndAMissingOneIsGuessedInBothForms)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> wave;
        std::vector<uint8_t> aiff;
        std::vector<std::string> met;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto fill, std::vector<std::string> met) {
        QFByteBuilder wave = chunks(false);
        QFByteBuilder aiff = chunks(true);
        fill(wave);
        fill(aiff);
        cases.push_back({ what, wave.bytes, aiff.bytes, met });
    };
    // "fact" after the pad byte: read there, "\0fac" would be an id and "t" and three bytes a size.
    add("a padded odd chunk, then one of an unknown id",
        [](QFByteBuilder& b) { b.chunk("abcd", filled(3, 1)).chunk("fact", filled(4, 0)).chunk("efgh", filled(1200, 2)); },
        { "abcd 3 @ 20", "fact 4 @ 32", "efgh 1200 @ 44" });
    // Without its pad byte, abcd ends at 23, so the next header is read there and its content
    // starts at 31 instead of 32.
    add("a chunk whose pad byte is missing, then a known one",
        [](QFByteBuilder& b) { b.chunk("abcd", filled(3, 1), false).chunk("bext", filled(2, 0)); }, { "abcd 3 @ 20", "bext 2 @ 31" });
    add("a chunk whose pad byte is missing, then an unknown one of a size the form holds",
        [](QFByteBuilder& b) { b.chunk("abcd", filled(3, 1), false).chunk("wxyz", filled(2, 0)); }, { "abcd 3 @ 20", "wxyz 2 @ 31" });
    add("a pad byte that is not zero, before a known id",
        [](QFByteBuilder& b) { b.chunk("abcd", filled(3, 1), false).u8('x').chunk("regn", filled(4, 0)); }, { "abcd 3 @ 20", "regn 4 @ 32" });
    // An empty chunk's content start is also its end: nada has its header at 22 and content at 30,
    // so wxyz follows at 38.
    add("an empty chunk of an unknown id after an even one",
        [](QFByteBuilder& b) { b.chunk("abcd", filled(2, 1)).chunk("nada", {}).chunk("wxyz", filled(2, 0)); },
        { "abcd 2 @ 20", "nada 0 @ 30", "wxyz 2 @ 38" });
    add("padded odd chunks in a row", [](QFByteBuilder& b) { b.chunk("abcd", filled(1, 1)).chunk("efgh", filled(3, 1)).chunk("ijkl", filled(5, 1)); },
        { "abcd 1 @ 20", "efgh 3 @ 30", "ijkl 5 @ 42" });
    for (const Case& c : cases) {
        EXPECT_EQ(walk(false, form(false, c.wave)), c.met) << "WAVE: " << c.what;
        EXPECT_EQ(walk(true, form(true, c.aiff)), c.met) << "AIFF: " << c.what;
    }
}

TEST(QFSoundFileChunkWalker, TheNextChunkIsWhereTheLastEndsHoweverMuchOfItWasRead)
{
    QFByteBuilder b = chunks(false);
    b.chunk("abcd", filled(9, 1)).chunk("efgh", filled(20, 2)).chunk("ijkl", filled(2, 3));
    // abcd ends at 29 and is padded to 30, so efgh's content starts at 38; efgh ends at 58, giving
    // ijkl at 66, whether each chunk was read fully, not at all or for four bytes.
    const std::vector<std::string> met { "abcd 9 @ 20", "efgh 20 @ 38", "ijkl 2 @ 66" };
    for (int32_t consumed : { -1, 0, 4 })
        EXPECT_EQ(walk(false, form(false, b.bytes), consumed), met) << consumed;
}

TEST(QFSoundFileChunkWalker, TheWalkEndsWithTheFormAndAtChunksPastIt)
{
    struct Case {
        const char* what;
        bool aiff;
        std::vector<uint8_t> file;
        std::vector<std::string> met;
        std::string exception {};
    };
    QFByteBuilder two = chunks(false);
    two.chunk("abcd", filled(4, 1)).chunk("efgh", filled(4, 2));
    QFByteBuilder twoBig = chunks(true);
    twoBig.chunk("abcd", filled(4, 1)).chunk("efgh", filled(4, 2));
    QFByteBuilder longData = chunks(false);
    longData.chunk("abcd", filled(2, 1)).text("data").u32(1000).zeros(10);
    QFByteBuilder longSound = chunks(true);
    longSound.text("SSND").u32(1000).zeros(10);
    QFByteBuilder longOther = chunks(false);
    longOther.text("abcd").u32(1000).zeros(10);
    QFByteBuilder negative = chunks(true);
    negative.chunk("abcd", filled(2, 1)).text("efgh").u32(0xFFFFFFF0).zeros(4);
    // Only 10 of the 12 form-header bytes remain, so reading the header itself fails.
    std::vector<uint8_t> cut = form(true, twoBig.bytes);
    cut.resize(10);
    // A form size of 4 + 12 holds only the first chunk; sample and sound data that run past the
    // form are still reported, while another oversize id or a negative size ends the walk.
    const Case cases[] {
        { "a form that ends after the first chunk", false, form(false, two.bytes, 4 + 12), { "abcd 4 @ 20" } },
        { "an AIFF form that ends after the first chunk", true, form(true, twoBig.bytes, 4 + 12), { "abcd 4 @ 20" } },
        // WAVE leaves the last nine bytes of its form alone; AIFF walks to the form's end.
        { "a WAVE form with nine bytes after the first chunk", false, form(false, two.bytes, 4 + 12 + 9), { "abcd 4 @ 20" } },
        { "an AIFF form with one byte after the first chunk", true, form(true, twoBig.bytes, 4 + 12 + 1), { "abcd 4 @ 20" } },
        { "sample data that reaches past the form", false, form(false, longData.bytes), { "abcd 2 @ 20", "data 1000 @ 30" } },
        { "sound data that reaches past the form", true, form(true, longSound.bytes), { "SSND 1000 @ 20" } },
        { "another chunk that reaches past the form", false, form(false, longOther.bytes), {} },
        { "a negative size", true, form(true, negative.bytes), { "abcd 2 @ 20" } },
        { "another form", false, form(true, two.bytes), {}, "QFSoundFileFormatNotSupportedException" },
        { "a cut form header", true, cut, {}, "QFSoundFileCannotReadFileException" },
    };
    for (const Case& c : cases) {
        std::vector<std::string> met;
        // With consumed 0 the walker must skip every chunk on its own; the exception name is empty
        // when nothing was raised.
        const std::string exception = raisedExceptionName([&] { met = walk(c.aiff, c.file, 0); });
        EXPECT_EQ(met, c.met) << c.what;
        EXPECT_EQ(exception, c.exception) << c.what;
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
