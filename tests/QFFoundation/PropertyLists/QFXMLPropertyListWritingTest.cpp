/*
 * Tests the writing side of XML property lists. A sample dictionary must be written as one exact
 * byte sequence, read back with each object in the form the XML holds, and be accepted by xmllint
 * and python3's plistlib. Other tests cover objects with no XML form, Base64 and text white space
 * under both values of the class-wide setPreservesXMLWhiteSpace switch, and the row a parse error
 * names. readBack writes a dictionary and reads it again, so its result shows what survives the
 * round trip.
 */
#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFDate.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

QFDictionary* readBack(QFDictionary* dictionary)
{
    return QFDictionary::createWithXMLPropertyListData(dictionary->getXMLPropertyListData());
}

// Arguments alternate object then key. The values cover XML escaping, an integer next to the
// 32-bit minimum, an empty string, an empty dictionary, data ending in a byte above 127, a bool,
// an integer needing 64 bits, a double and a point.
QFDictionary* sampleDictionary()
{
    const uint8_t bytes[] = { 0, 1, 2, 3, 4, 5, 250 };
    return QFDictionary::createWithObjectsAndKeys(
        QFSTR("a < b & 'c' > \"d\""), QFSTR("text"), QFList::createWithObjects(QFNumber::createWithInt(-2147483647), QFSTR("")),
        QFSTR("list"), QFAutorelease(QFNew<QFDictionary>()), QFSTR("empty"), QFData::createWithBytes(bytes, 7), QFSTR("bytes"),
        QFNumber::createWithBool(true), QFSTR("on"), QFNumber::createWithSInt64(5000000000LL), QFSTR("large"),
        QFNumber::createWithDouble(0.123456789), QFSTR("gain"), QFValue::createWithPoint(1, 2), QFSTR("origin"));
}

TEST(QFXMLPropertyListWriting, TheFileIsWrittenByteForByte)
{
    // Keys appear in the order they were given, indented one tab per level. true is written as the
    // string YES, the double is rounded to six significant digits (0.123456789 becomes 0.123457),
    // and the point is written as its typed string.
    EXPECT_EQ(stringOfBytes(sampleDictionary()->getXMLPropertyListData()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>text</key>\n"
              "\t<string>a &lt; b &amp; &apos;c&apos; &gt; &quot;d&quot;</string>\n"
              "\t<key>list</key>\n"
              "\t<array>\n"
              "\t\t<integer>-2147483647</integer>\n"
              "\t\t<string></string>\n"
              "\t</array>\n"
              "\t<key>empty</key>\n"
              "\t<dict>\n"
              "\t</dict>\n"
              "\t<key>bytes</key>\n"
              "\t<data>AAECAwQF+g==</data>"
              "\t<key>on</key>\n"
              "\t<string>YES</string>\n"
              "\t<key>large</key>\n"
              "\t<integer>5000000000</integer>\n"
              "\t<key>gain</key>\n"
              "\t<real>0.123457</real>\n"
              "\t<key>origin</key>\n"
              "\t<string>(QFPoint)1.000000,2.000000</string>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(QFXMLPropertyListWriting, ObjectsComeBackAsTheFormHoldsThem)
{
    // Two objects come back changed: the bool returns as the string YES, and the point's typed
    // string returns as a value (v:).
    QFDictionary* back = readBack(sampleDictionary());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(canonical(back), "{text=s:a < b & 'c' > \"d\";list=[i:-2147483647,s:,];empty={};bytes=d:000102030405fa;on=s:YES;"
                               "large=i:5000000000;gain=f:0.123457;origin=v:(QFPoint)1.000000,2.000000;}");
    struct Case {
        QFObject* number;
        char type;
    };
    // Each number is written alone and read back to see which type letter its text yields.
    // -2147483647 returns as 'i', but -2147483648 returns as 'l', and a float returns as 'f' like
    // a double.
    const Case cases[] = {
        { QFNumber::createWithInt(-2147483647), 'i' },
        { QFNumber::createWithSInt64(-2147483648LL), 'l' },
        { QFNumber::createWithSInt64(5000000000LL), 'l' },
        { QFNumber::createWithDouble(0.123456789), 'f' },
        { QFNumber::createWithFloat(-1.5f), 'f' },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(canonical(c.number));
        auto* number = dynamic_cast<QFNumber*>(readBack(QFDictionary::createWithObjectsAndKeys(c.number, QFSTR("n")))->getObjectForKey(QFSTR("n")));
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->getType(), c.type);
    }
    // A plain string that looks like a typed value reads back as that value.
    EXPECT_EQ(canonical(readBack(QFDictionary::createWithObjectsAndKeys(QFSTR("(QFSize)3,4"), QFSTR("s")))), "{s=v:(QFSize)3.000000,4.000000;}");
}

TEST(QFXMLPropertyListWriting, ObjectsWithoutAnXMLFormRaise)
{
    struct Case {
        const char* name;
        QFObject* object;
        const char* reason;
    };
    // A date, and a plain QFObject inside a list, have no XML form. Writing either raises
    // QFInternalInconsistencyException with a reason that holds the text failed 2.
    const Case cases[] = {
        { "a date", QFAutorelease(QFNew<QFDate>()), "failed 2" },
        { "a plain object in a list", QFList::createWithObjects(QFAutorelease(QFNew<QFObject>())), "failed 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(c.object, QFSTR("x"));
        // The write runs twice, once for the exception's name and once for its reason.
        EXPECT_EQ(raisedExceptionName([&] { dictionary->getXMLPropertyListData(); }), "QFInternalInconsistencyException");
        EXPECT_NE(raisedExceptionReason([&] { dictionary->getXMLPropertyListData(); }).find(c.reason), std::string::npos);
    }
}

// Base64 broken over lines keeps whatever white space the parser leaves, condensed or not.
TEST(QFXMLPropertyListWriting, DataSplitOverLinesDecodesWithAnyWhiteSpace)
{
    const std::string bodies[] = { "AAECAwQF+g==", "AAEC\nAwQF\n+g==", "\n\t\tAAEC\r\n\t\tAwQF +g==\n\t", "AA EC Aw QF +g ==" };
    // Every body, CRLF and inner spaces included, must decode to the same seven bytes whether
    // white space is kept or condensed.
    for (bool preserves : { false, true }) {
        QFDictionary::setPreservesXMLWhiteSpace(preserves);
        for (const std::string& body : bodies) {
            SCOPED_TRACE(body);
            QFDictionary* dictionary = QFDictionary::createWithXMLPropertyListData(
                dataOf("<?xml version=\"1.0\"?>\n<plist><dict><key>b</key><data>" + body + "</data></dict></plist>"));
            EXPECT_EQ(canonical(dictionary), "{b=d:000102030405fa;}");
        }
    }
    // The setting belongs to the class, not to one dictionary, so it is put back to false for the
    // tests that follow.
    QFDictionary::setPreservesXMLWhiteSpace(false);
}

TEST(QFXMLPropertyListWriting, WhiteSpaceInTextsIsCondensedUnlessPreserved)
{
    const std::string xml = "<plist><dict><key>t</key><string>a  b\n\tc</string></dict></plist>";
    QFDictionary::setPreservesXMLWhiteSpace(true);
    // When preserved, the two spaces, the newline and the tab stay. When condensed, each run of
    // white space becomes one space.
    EXPECT_EQ(canonical(QFDictionary::createWithXMLPropertyListData(dataOf(xml))), "{t=s:a  b\n\tc;}");
    QFDictionary::setPreservesXMLWhiteSpace(false);
    EXPECT_EQ(canonical(QFDictionary::createWithXMLPropertyListData(dataOf(xml))), "{t=s:a b c;}");
}

TEST(QFXMLPropertyListWriting, AParseErrorNamesItsRowAndDescription)
{
    // The unclosed string element sits on the fifth line, counting the declaration as row 1.
    const std::string xml = "<?xml version=\"1.0\"?>\n<plist>\n<dict>\n<key>a</key>\n<string>b</dict>\n</plist>\n";
    QFDictionary* dictionary = nullptr;
    const std::string log = capturedLog([&] { dictionary = QFDictionary::createWithXMLPropertyListData(dataOf(xml)); });
    EXPECT_EQ(dictionary, nullptr);
    EXPECT_NE(log.find("XML Parser Error ID 8 Row 5 - Error reading end tag."), std::string::npos) << log;
}

TEST(QFXMLPropertyListWriting, XmllintAcceptsTheFile)
{
    // --noout makes xmllint parse the file without printing it, so only the exit status counts.
    if (system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not available";
    char path[] = "/tmp/fennic-plist-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    const std::string bytes = stringOfBytes(sampleDictionary()->getXMLPropertyListData());
    // A short write would leave xmllint a truncated file, so all bytes must go in one call.
    ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(file);
    EXPECT_EQ(system(("xmllint --noout " + std::string(path) + " 2>/dev/null").c_str()), 0);
    unlink(path);
}

TEST(QFXMLPropertyListWriting, PythonsPlistlibReadsWhatIsWritten)
{
    // The script reads a property list from standard input and prints it in the canonical notation
    // the C++ side compares.
    const char* script = R"PY(
import plistlib, sys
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
sys.stdout.write(canonical(plistlib.loads(sys.stdin.buffer.read())))
)PY";
    QFDictionary* dictionary = sampleDictionary();
    // Adds a non-ASCII string of nine UTF-8 bytes, to check that plistlib decodes the written
    // encoding.
    dictionary->setObjectForKey(QFString::createWithBytesLengthAndEncoding("K\xC3\xB6ln \xE2\x82\xAC", 9, QFStringEncodingUTF8), QFSTR("city"));
    bool ran = false;
    const std::string output = runPython(script, stringOfBytes(dictionary->getXMLPropertyListData()), &ran);
    if (!ran)
        GTEST_SKIP() << "python3 is not available";
    // Values are typed strings to any other reader.
    std::string expected = canonical(readBack(dictionary));
    // Only this reader turns the point's text back into a value; plistlib sees a plain string. So
    // the nine characters of origin=v: become origin=s:, while the bool already reads as s:YES on
    // both sides.
    expected.replace(expected.find("origin=v:"), 9, "origin=s:");
    EXPECT_EQ(output, expected);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
