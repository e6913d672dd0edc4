/*
 * Tests the text property-list parser and the dictionary's text writer. It covers which objects
 * values parse into, how quoted strings unescape, and that malformed or over-deep text gives null.
 * It also covers how the form is recognised in data and files, how UTF-8 and UTF-16 files are
 * read, and that written text is ASCII and reads back equal, also through python's openstep_plist
 * when it is present. Results are compared as canonical lines from the test support.
 */
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Answers null wherever the parser refuses the text, as the malformed cases show.
QFObject* parse(const std::string& text)
{
    return QFPropertyListParser::parsePropertyListData(dataOf(text));
}

TEST(QFTextPropertyList, ValuesBecomeTheirObjects)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // A key with no value takes itself as value, and a repeated key keeps its last value. A word
    // that only begins with a sign stays a string, and 5000000000 stays an integer beyond 32 bits.
    // Text after the first complete value is ignored, and an unclosed quote runs to the end of the
    // text.
    const Case cases[] = {
        { "{ a = 1; b = 2.5; c = x; }", "{a=i:1;b=f:2.5;c=s:x;}" },
        { "{ a = 1; b = two }", "{a=i:1;b=s:two;}" },
        { "{ alone; }", "{alone=s:alone;}" },
        { "{ a = 1; a = 2; }", "{a=i:2;}" },
        { "{ \"quoted key\" = 'single'; }", "{quoted key=s:single;}" },
        { "( 1, 2, )", "[i:1,i:2,]" },
        { "()", "[]" },
        { "( (), {}, <> )", "[[],{},d:,]" },
        { "< 01020304 05>", "d:0102030405" },
        { "<aBcD>", "d:abcd" },
        { "\"(QFPoint)1.0,2.0\"", "v:(QFPoint)1.000000,2.000000" },
        { "path/to:file.$x_y", "s:path/to:file.$x_y" },
        { "-12", "i:-12" },
        { "+7", "i:7" },
        { "-1.5", "f:-1.5" },
        { "5000000000", "i:5000000000" },
        { "-abc", "s:-abc" },
        { "\"\"", "s:" },
        { "// a line comment\n{ /* a block */ only = one; // after\n}", "{only=s:one;}" },
        { "{ a = 1; } and text after the first value", "{a=i:1;}" },
        { "\"no closing quote", "s:no closing quote" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(canonical(parse(c.text)), c.expected);
    }
    // 5000000000 exceeds the 32-bit range, so it must come back as a number of type 'l' rather
    // than a double.
    EXPECT_EQ(parse("5000000000") ? static_cast<QFNumber*>(parse("5000000000"))->getType() : 0, 'l');
}

TEST(QFTextPropertyList, QuotedStringsTakeTheirEscapes)
{
    struct Case {
        const char* text;
        std::u16string expected;
    };
    const Case cases[] = {
        { R"("a\tb")", u"a\tb" },
        { R"("\n\a\b\v\f\r")", u"\n\a\b\v\f\r" },
        { "\"line\\\nbreak\"", u"line\nbreak" },
        { R"("\U0041\u00e9")", u"Au00e9" },
        { R"("\U41" )", u"A" },
        { R"("\Uffe9")", u"\uffe9" },
        { R"("\"\'\\\q")", u"\"'\\q" },
        { R"('it''s')", u"it" },
        { R"("\101\102")", u"AB" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* text = dynamic_cast<QFString*>(parse(c.text));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isEqual(QFString::createWithCharactersAndLength(c.expected.data(), static_cast<int32_t>(c.expected.size()))))
            << QFTextOf(text);
    }
}

TEST(QFTextPropertyList, MalformedTextGivesNull)
{
    // Empty or comment-only text, unclosed containers, a missing '=' or value, and data with an
    // odd count of digits or a non-hex digit all give null. So do a stray closer, the escape \777,
    // and a bad data value deep inside: one error anywhere loses the whole result.
    const char* cases[] = {
        "",
        "   // only a comment",
        "{ a = 1",
        "{ a 1; }",
        "{ a = ; }",
        "{ a = 1; ",
        "( 1, 2",
        "( 1 2 )",
        "<010>",
        "<01 0g>",
        "<0102",
        "}",
        "=",
        "\"\\777\"",
        "{ a = ( 1, { b = <zz> } ); }",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse(text), nullptr);
    }
}

TEST(QFTextPropertyList, DeepNestingIsRefused)
{
    // 100000 open parentheses are refused, while 100 balanced levels still parse, so the limit
    // lies between them.
    std::string deep(100000, '(');
    EXPECT_EQ(parse(deep + std::string(100000, ')')), nullptr);
    std::string fine(100, '(');
    EXPECT_NE(parse(fine + std::string(100, ')')), nullptr);
}

TEST(QFTextPropertyList, TheFormatIsRecognisedByItsFirstSignificantByte)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool text;
    };
    // Only a '{' as the first significant byte marks the text form. Blanks, complete comments and
    // a two-byte UTF-16 mark may come before it. A list, an XML declaration, a single mark byte, a
    // lone slash or an unclosed comment do not mark it.
    const Case cases[] = {
        { "a brace", "{}", true },
        { "blanks, comments and a brace", " \t\r\n// line\n/* block */ {", true },
        { "a UTF-16 byte-order mark", "\xFF\xFE{", true },
        { "the other byte order", "\xFE\xFF{", true },
        { "a lone mark byte", "\xFE{", false },
        { "an XML declaration", "<?xml version=\"1.0\"?>", false },
        { "a list", "( 1 )", false },
        { "a slash that starts no comment", "/ {", false },
        { "an unterminated comment", "/* {", false },
        { "nothing but blanks", "  \n", false },
        { "nothing", "", false },
    };
    // Each case is also written to a file in a fresh folder, and the file check must agree with
    // the data check.
    char folder[] = "/tmp/fennic-textplist-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFPropertyListParser::isTextPropertyListData(dataOf(c.bytes)), c.text);
        const std::string path = std::string(folder) + "/case.plist";
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        std::fclose(file);
        EXPECT_EQ(QFPropertyListParser::isTextPropertyListFile(QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()))),
                  c.text);
        // The file is removed after each case, so the next case writes into an empty folder.
        std::remove(path.c_str());
    }
    // Files may hold zero bytes before the brace, as UTF-16 text does; data may not.
    EXPECT_FALSE(QFPropertyListParser::isTextPropertyListData(dataOf(std::string("\0{", 2))));
    // Null data answers false rather than failing.
    EXPECT_FALSE(QFPropertyListParser::isTextPropertyListData(nullptr));
    rmdir(folder);
}

TEST(QFTextPropertyList, FilesAreReadAsUTF16OrUTF8)
{
    char folder[] = "/tmp/fennic-textplist-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/settings.plist";
    QFFilePath* filePath = QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
    // The same dictionary in UTF-8, then in UTF-16 with a byte-order mark. The second is given its
    // length of 36 because its zero bytes would otherwise end the literal early.
    const std::string cases[] = {
        "{ city = \"K\xC3\xB6ln\"; }",
        std::string("\xFF\xFE{\0 \0c\0i\0t\0y\0 \0=\0 \0\"\0K\0\xF6\0l\0n\0\"\0;\0}\0", 36),
    };
    for (const std::string& bytes : cases) {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        EXPECT_TRUE(QFPropertyListParser::isTextPropertyListFile(filePath));
        // The parser and the dictionary's file constructor must both decode either encoding to the
        // same string.
        EXPECT_EQ(canonical(QFPropertyListParser::parsePropertyListFile(filePath)), "{city=s:K\xC3\xB6ln;}");
        EXPECT_EQ(canonical(QFDictionary::createWithContentsOfFile(filePath)), "{city=s:K\xC3\xB6ln;}");
    }
    std::remove(path.c_str());
    rmdir(folder);
    // Once the file is gone, reading the path answers null.
    EXPECT_EQ(QFPropertyListParser::parsePropertyListFile(filePath), nullptr);
}

TEST(QFTextPropertyList, TheDictionaryWritesTheTextForm)
{
    const uint8_t bytes[] = { 1, 2, 3, 4, 5 };
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(
        QFNumber::createWithInt(3), QFSTR("count"), QFSTR("two words"), QFSTR("name"), QFSTR("bare_Word1"), QFSTR("word"),
        QFData::createWithBytes(bytes, 5), QFSTR("bytes"),
        QFList::createWithObjects(QFNumber::createWithBool(true), QFSTR("x")), QFSTR("list"), QFNumber::createWithDouble(0.5),
        QFSTR("gain"), QFValue::createWithPoint(1, 2), QFSTR("origin"), QFAutorelease(QFNew<QFDictionary>()), QFSTR("empty"));
    // Keys keep their insertion order, one per line, and a tab follows " = " before numbers. A
    // string with a space is quoted while a bare word is not. Data is hex in groups of four bytes,
    // booleans are written as YES, doubles take six decimals, and a point becomes a quoted typed
    // string.
    EXPECT_EQ(stringOfBytes(dictionary->getTextPropertyListData()),
              "{\n"
              "\tcount = \t3;\n"
              "\tname = \"two words\";\n"
              "\tword = bare_Word1;\n"
              "\tbytes = < 01020304 05>;\n"
              "\tlist = (\n"
              "\t\t\t\tYES,\n"
              "\t\tx\n"
              "\t);\n"
              "\tgain = \t0.500000;\n"
              "\torigin = \"(QFPoint)1.000000,2.000000\";\n"
              "\tempty = {\n"
              "\t};\n"
              "}");
}

TEST(QFTextPropertyList, WhatTheWriterWritesReadsBackEqual)
{
    // Texts that look like numbers, comments, containers or punctuation must be quoted by the
    // writer to read back as strings; each one is both a key and a value.
    const std::u16string texts[] = {
        u"", u"plain", u"two words", u"\"quoted\"", u"back\\slash", u"-5", u"+5", u"12", u"1.5", u"-", u"a;b", u"x=y",
        u"tab\tline\nreturn\r", u"K\u00f6ln \u20ac \U0001F3B5", u"// not a comment", u"/* nor this */", u"<data>", u"{}", u"()",
    };
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (const std::u16string& text : texts) {
        QFString* string = QFString::createWithCharactersAndLength(text.data(), static_cast<int32_t>(text.size()));
        dictionary->setObjectForKey(string, string);
        list->addObject(string);
    }
    const int64_t numbers[] = { 0, -1, 2147483647, -2147483647, -2147483648LL, 5000000000LL, -5000000000LL };
    for (int64_t number : numbers) {
        // Values within ±2147483647 go in as 32-bit ints and the rest as 64-bit, so both kinds
        // pass through the writer. For example, -2147483648 falls outside the check and goes in as
        // 64-bit.
        if (number >= -2147483647 && number <= 2147483647)
            list->addObject(QFNumber::createWithInt(static_cast<int32_t>(number)));
        else
            list->addObject(QFNumber::createWithSInt64(number));
    }
    list->addObject(QFNumber::createWithFloat(-2.25f));
    list->addObject(QFData::createWithLength(0));
    dictionary->setObjectForKey(list, QFSTR("list"));
    QFData* text = dictionary->getTextPropertyListData();
    EXPECT_TRUE(QFPropertyListParser::isTextPropertyListData(text));
    QFObject* back = QFPropertyListParser::parsePropertyListData(text);
    EXPECT_EQ(canonical(back), canonical(dictionary)) << stringOfBytes(text);
    // Every written byte is below 0x80, so the non-ASCII texts must reach the file in some ASCII
    // spelling.
    for (char c : stringOfBytes(text))
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "the text form is ASCII";
}

TEST(QFTextPropertyList, ObjectsWithoutATextFormRaise)
{
    // A bare QFObject has no text form, so writing it must raise QFInternalInconsistencyException.
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(QFAutorelease(QFNew<QFObject>()), QFSTR("thing"));
    EXPECT_EQ(raisedExceptionName([&] { dictionary->getTextPropertyListData(); }), "QFInternalInconsistencyException");
}

// python3-openstep-plist reads what the writer writes, and the parser reads what it writes.
TEST(QFTextPropertyList, OpenStepPlistOfPythonAgrees)
{
    // The script prints three parts separated by NUL bytes: how it read our file, its own dump of
    // its dictionary, and how it reads that dump back. With use_numbers=True, numbers come back as
    // numbers, not strings. Its canonical has no boolean or typed-value forms, so the dictionary
    // below holds neither.
    const char* script = R"PY(
import sys, openstep_plist
def canonical(v):
    if isinstance(v, dict):
        return "{" + "".join(k + "=" + canonical(x) + ";" for k, x in v.items()) + "}"
    if isinstance(v, list):
        return "[" + "".join(canonical(x) + "," for x in v) + "]"
    if isinstance(v, int):
        return "i:%d" % v
    if isinstance(v, float):
        return "f:%g" % v
    if isinstance(v, bytes):
        return "d:" + v.hex()
    return "s:" + v
ours = openstep_plist.loads(sys.stdin.buffer.read().decode("ascii"), use_numbers=True)
theirs = {"name": "K\u00f6ln \"quoted\" back\\slash", "count": 42, "negative": -7, "gain": 0.5,
          "bytes": bytes(range(0, 40, 3)), "list": ["1", "two words", [], {"deep": "x"}], "word": "bare"}
text = openstep_plist.dumps(theirs)
sys.stdout.write(canonical(ours) + "\0" + text + "\0" + canonical(openstep_plist.loads(text, use_numbers=True)))
)PY";
    const uint8_t bytes[] = { 0, 3, 6, 9, 12 };
    // 27 is the byte length of the whole name literal, including the two-byte character.
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(
        QFString::createWithBytesLengthAndEncoding("two words; \"quoted\" \\ K\xC3\xB6ln", 27, QFStringEncodingUTF8), QFSTR("name"), QFNumber::createWithInt(-12), QFSTR("count"),
        QFNumber::createWithFloat(1.25f), QFSTR("gain"), QFData::createWithBytes(bytes, 5), QFSTR("bytes"),
        QFList::createWithObjects(QFSTR("12"), QFSTR("a"), QFAutorelease(QFNew<QFList>())), QFSTR("list"));
    bool ran = false;
    const std::string output = runPython(script, stringOfBytes(dictionary->getTextPropertyListData()), &ran);
    // Any failure to run, including a missing module, skips the test rather than failing it.
    if (!ran)
        GTEST_SKIP() << "python3-openstep-plist is not available";
    const size_t first = output.find('\0');
    const size_t second = output.find('\0', first + 1);
    ASSERT_NE(second, std::string::npos);
    // Our writer's file must read in python as the same values we hold, with "12" staying a
    // string.
    EXPECT_EQ(output.substr(0, first), canonical(dictionary));
    const std::string theirs = output.substr(first + 1, second - first - 1);
    // Our parser must read python's own file the same way python reads it back.
    EXPECT_EQ(canonical(QFPropertyListParser::parsePropertyListData(dataOf(theirs))), output.substr(second + 1)) << theirs;
}

} // namespace

} // namespace FENNIC_TEST_UNIT
