/*
 * Tests that XML property lists read into QFDictionary objects as expected. writtenByPython has
 * python3's plistlib write a property list and also print its canonical line, and the test
 * compares that line with the dictionary read from the file. The other tests feed hand-written XML
 * through read and plist, and check each element's object, the inputs that read as null with or
 * without a logged parser error, the nesting limit, malformed dictionaries, multi-byte text and a
 * trailing key. All comparisons go through canonical, whose notation (s:, i:, f:, b:, d:) the
 * Python script writes too.
 */
#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFDate.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Wraps the text's bytes, without a terminating NUL, in QFData and parses them; the length is
// narrowed to int32_t.
QFDictionary* read(const std::string& xml)
{
    return QFDictionary::createWithXMLPropertyListData(QFData::createWithBytes(xml.data(), static_cast<int32_t>(xml.size())));
}

// The body brings its own line ends: plist("<dict/>\n") ends in "<dict/>\n</plist>\n".
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "</plist>\n";
}

// python3's plistlib writes the property list; answers its file and the canonical line.
bool writtenByPython(std::string* xml, std::string* expected)
{
    // The script prints the plistlib bytes, a NUL, then the canonical line, so one pipe carries
    // both. The values straddle the 32-bit integer limits and hold markup characters that need
    // escaping, an empty string, every third byte value and four levels of nesting.
    const char* script = R"PY(
import plistlib, sys
value = {
    "name": "Grüße <&'\"> aus Köln",
    "empty": "",
    "count": 42,
    "large": 5000000000,
    "negative": -2147483648,
    "small": -2147483647,
    "gain": 0.5,
    "offset": -2.25,
    "on": True,
    "off": False,
    "bytes": bytes(range(0, 256, 3)),
    "list": [1, "two", [3.0], {"deep": {"deeper": [True]}}],
    "nested": {"b": "first", "a": "second"},
}
def canonical(v):
    if isinstance(v, dict):
        return "{" + "".join(k + "=" + canonical(x) + ";" for k, x in v.items()) + "}"
    if isinstance(v, list):
        return "[" + "".join(canonical(x) + "," for x in v) + "]"
    if isinstance(v, bool):
        return "b:%d" % v
    if isinstance(v, int):
        return "i:%d" % v
    if isinstance(v, float):
        return "f:%g" % v
    if isinstance(v, bytes):
        return "d:" + v.hex()
    return "s:" + v
sys.stdout.buffer.write(plistlib.dumps(value, sort_keys=False))
sys.stdout.buffer.write(b"\0" + canonical(value).encode("utf-8"))
)PY";
    // mkstemp replaces the six X's in place, so the path must be a writable array.
    char path[] = "/tmp/fennic-plist-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    FILE* file = fdopen(fd, "w");
    std::fputs(script, file);
    std::fclose(file);
    std::string output;
    // Standard error is discarded. When python3 is missing the shell still runs but prints
    // nothing, no NUL is found below, and the test is skipped.
    if (FILE* pipe = popen(("/usr/bin/python3 " + std::string(path) + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        pclose(pipe);
    }
    // The script file is removed whether or not the run succeeded.
    std::remove(path);
    const size_t split = output.find('\0');
    if (split == std::string::npos)
        return false;
    *xml = output.substr(0, split);
    *expected = output.substr(split + 1);
    return true;
}

TEST(QFXMLPropertyList, AFileOfPythonsPlistlibReadsTheSame)
{
    std::string xml, expected;
    if (!writtenByPython(&xml, &expected))
        GTEST_SKIP() << "python3 is not available";
    QFDictionary* dictionary = read(xml);
    ASSERT_NE(dictionary, nullptr) << xml;
    EXPECT_EQ(canonical(dictionary), expected);
}

TEST(QFXMLPropertyList, ElementsBecomeTheirObjects)
{
    QFCurrentLocaleScope scope;
    QFDictionary* dictionary = read(plist(
        "<dict>\n"
        "\t<key>point</key><string>(QFPoint)1,2</string>\n"
        "\t<key>sizeText</key><string>(QFSize)3.5,4</string>\n"
        "\t<key>nothing</key><string/>\n"
        "\t<key>real</key><real>1.5e1</real>\n"
        "\t<key>badReal</key><real>fast</real>\n"
        "\t<key>noInteger</key><integer/>\n"
        "\t<!-- comments between elements are passed over -->\n"
        "\t<key>when</key><date>24.12.2006 18:30:15</date>\n"
        "\t<key>partly</key><date>24.12.2006</date>\n"
        "\t<key>blob</key><data>\n\t\tAAEC\n\t\tAwQF\n\t</data>\n"
        "\t<key>noBlob</key><data></data>\n"
        "</dict>\n"));
    ASSERT_NE(dictionary, nullptr);
    auto object = [&](const char* key) { return dictionary->getObjectForKey(QFString::createWithCString(key)); };
    // A string of the form (QFPoint)x,y reads as a QFValue rather than a string, and prints its
    // coordinates with six decimals.
    EXPECT_EQ(QFTextOf(static_cast<QFValue*>(object("point"))->getTypedStringValue()), "(QFPoint)1.000000,2.000000");
    EXPECT_EQ(static_cast<QFValue*>(object("sizeText"))->getType(), 'S');
    EXPECT_EQ(canonical(object("nothing")), "s:");
    EXPECT_EQ(canonical(object("real")), "f:15");
    // Text that is no number reads as 0 instead of failing, as an empty integer element does.
    EXPECT_EQ(canonical(object("badReal")), "f:0");
    EXPECT_EQ(canonical(object("noInteger")), "i:0");
    auto* when = dynamic_cast<QFDate*>(object("when"));
    ASSERT_NE(when, nullptr);
    EXPECT_EQ(QFTextOf(when->getStringWithFormat(QFSTR("%d.%m.%Y %H:%M:%S"))), "24.12.2006 18:30:15");
    auto* partly = dynamic_cast<QFDate*>(object("partly"));
    ASSERT_NE(partly, nullptr);
    // A date without a time of day reads as midnight.
    EXPECT_EQ(QFTextOf(partly->getStringWithFormat(QFSTR("%d.%m.%Y %H:%M:%S"))), "24.12.2006 00:00:00");
    // Line ends and tabs inside the data element are passed over when the Base64 is decoded.
    EXPECT_EQ(canonical(object("blob")), "d:000102030405");
    EXPECT_EQ(canonical(object("noBlob")), "d:");
}

TEST(QFXMLPropertyList, WhatIsNoDictionaryPropertyListReadsAsNull)
{
    struct Case {
        const char* name;
        std::string xml;
        bool logged;
    };
    // logged tells whether the input reaches the XML parser's error log. The first two cases
    // parse, but hold no dictionary under a plist element, so they are refused without a log
    // entry.
    const Case cases[] = {
        { "an array at the root", plist("<array/>\n"), false },
        { "no plist element", "<dict><key>a</key><string>b</string></dict>", false },
        { "a broken element", plist("<dict><key>a</key><string>b</dict>"), true },
        { "no text", "", true },
        { "text that is no XML", "just words", true },
        { "an element that never ends", plist("<dict>"), true },
        // The parser would step over the end of the text by the length the lead byte claims.
        { "a name cut inside a UTF-8 sequence", "<plist><dict><key>a</key><e\xE6", true },
        { "a lead byte without its sequence", plist("<dict><key>a</key><string>\xF7\xC3</string></dict>"), true },
        { "Latin-1 text", plist("<dict><key>a</key><string>K\xF6ln</string></dict>"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFDictionary* dictionary = nullptr;
        // Log output written during the read is captured so the error line can be searched for.
        std::string log = capturedLog([&] { dictionary = read(c.xml); });
        EXPECT_EQ(dictionary, nullptr);
        EXPECT_EQ(log.find("XML Parser Error ID") != std::string::npos, c.logged) << log;
    }
}

TEST(QFXMLPropertyList, DeepNestingIsRefusedBeforeParsing)
{
    // 20000 levels must be refused with the log message while 100 levels read, so the limit lies
    // between the two.
    std::string deep;
    for (int i = 0; i < 20000; i++)
        deep += "<array>";
    for (int i = 0; i < 20000; i++)
        deep += "</array>";
    std::string log = capturedLog([&] { EXPECT_EQ(read(plist("<dict><key>a</key>" + deep + "</dict>")), nullptr); });
    EXPECT_NE(log.find("nested too deeply"), std::string::npos) << log;

    std::string fine;
    for (int i = 0; i < 100; i++)
        fine += "<array>";
    for (int i = 0; i < 100; i++)
        fine += "</array>";
    EXPECT_NE(read(plist("<dict><key>a</key>" + fine + "</dict>")), nullptr);
}

TEST(QFXMLPropertyList, MalformedDictionariesRaiseTheirExceptions)
{
    // A dict whose first child is not a key element fails an assertion, and so does an empty key.
    // A wrong element name puts the failed strcmp into the reason. An unknown value element raises
    // QFNotImplementedException.
    EXPECT_EQ(raisedExceptionName([] { read(plist("<dict><string>a</string><string>b</string></dict>")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionReason([] { read(plist("<dict><value>a</value><string>b</string></dict>")); }).find("strcmp") != std::string::npos, true);
    EXPECT_EQ(raisedExceptionName([] { read(plist("<dict><key/><string>b</string></dict>")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { read(plist("<dict><key>a</key><color>red</color></dict>")); }), "QFNotImplementedException");
}

TEST(QFXMLPropertyList, NamesAndTextsMayHoldAnyCharacter)
{
    // Multi-byte UTF-8 sequences of two, three and four bytes pass through key and value
    // unchanged.
    QFDictionary* dictionary = read(plist("<dict><key>K\xC3\xB6ln \xF0\x9F\x8E\xB5</key><string>\xE2\x82\xAC</string></dict>"));
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(canonical(dictionary), "{K\xC3\xB6ln \xF0\x9F\x8E\xB5=s:\xE2\x82\xAC;}");
}

TEST(QFXMLPropertyList, ALastKeyWithoutValueAddsNothing)
{
    // A key followed directly by the end of the dict is dropped rather than raising or mapping to
    // null.
    QFDictionary* dictionary = read(plist("<dict><key>a</key><string>b</string><key>lonely</key></dict>"));
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(canonical(dictionary), "{a=s:b;}");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
