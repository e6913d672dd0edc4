#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/PropertyLists/QFPropertyListParser.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

struct Form {
    const char* name;
    const char* module; // the independent reader and writer
    QFData* (QFDictionary::*write)();
    QFObject* (*read)(QFData* data);
    // Reads the file on standard input, writes its "t" strings with its own writer, one file.
    const char* python;
};

const Form kForms[] = {
    { "XML", "plistlib", &QFDictionary::getXMLPropertyListData,
      [](QFData* data) -> QFObject* { return QFDictionary::createWithXMLPropertyListData(data); },
      "import plistlib, sys\n"
      "p = plistlib.loads(sys.stdin.buffer.read())\n"
      "assert all(isinstance(t, str) for t in p['t'])\n"
      "sys.stdout.buffer.write(plistlib.dumps({'t': p['t']}))\n" },
    { "text", "openstep_plist", &QFDictionary::getTextPropertyListData, &QFPropertyListParser::parsePropertyListData,
      "import openstep_plist, sys\n"
      "p = openstep_plist.loads(sys.stdin.buffer.read().decode('ascii'))\n"
      "assert all(isinstance(t, str) for t in p['t'])\n"
      "sys.stdout.write(openstep_plist.dumps({'t': p['t']}))\n" },
};

struct Case {
    const char* text;
    const char* expected; // as the canonical line of the test support
};

// Texts that merely begin like a typed value stay strings; the typed text of a value
// becomes that value.
const Case kCases[] = {
    { "(QFChar)", "s:(QFChar)" },
    { "(QFChar)ab", "s:(QFChar)ab" },
    { "(QFChar) note", "s:(QFChar) note" },
    { "(QFChar)\xC3\xA9", "s:(QFChar)\xC3\xA9" },
    { "(QFPoint) my note", "s:(QFPoint) my note" },
    { "(QFPoint)1,2,3", "s:(QFPoint)1,2,3" },
    { "(QFPoint)1;2", "s:(QFPoint)1;2" },
    { "(QFSize)", "s:(QFSize)" },
    { "(QFRect)1,2,3", "s:(QFRect)1,2,3" },
    { "(QFRect)1,,2,3", "s:(QFRect)1,,2,3" },
    { "(QFRange)1.5,2", "s:(QFRange)1.5,2" },
    { "(QFRange)", "s:(QFRange)" },
    { "(QFChar)x", "v:(QFChar)x" },
    { "(QFPoint)1,2", "v:(QFPoint)1.000000,2.000000" },
    { "(QFSize) 3.5 , -4", "v:(QFSize)3.500000,-4.000000" },
    { "(QFRect)0,0,100.5,.25", "v:(QFRect)0.000000,0.000000,100.500000,0.250000" },
    { "(QFRange)-3,4", "v:(QFRange)-3,4" },
};

QFString* utf8(const char* text)
{
    return QFString::createWithBytesLengthAndEncoding(text, static_cast<int32_t>(std::strlen(text)), QFStringEncodingUTF8);
}

// The texts as strings, in a list and each as a key of its own.
QFDictionary* userTexts()
{
    QFList* texts = QFAutorelease(QFNew<QFList>());
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(texts, QFSTR("t"));
    for (const Case& c : kCases) {
        texts->addObject(utf8(c.text));
        dictionary->setObjectForKey(utf8(c.text), utf8(c.text));
    }
    return dictionary;
}

TEST(QFPropertyListTypedText, AStringReadsBackAsAStringUnlessItSpellsAValue)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        QFObject* back = nullptr;
        EXPECT_EQ(raisedExceptionName([&] { back = form.read((userTexts()->*form.write)()); }), "");
        auto* dictionary = dynamic_cast<QFDictionary*>(back);
        ASSERT_NE(dictionary, nullptr);
        auto* texts = dynamic_cast<QFList*>(dictionary->getObjectForKey(QFSTR("t")));
        ASSERT_NE(texts, nullptr);
        ASSERT_EQ(texts->getCount(), static_cast<int32_t>(std::size(kCases)));
        for (int32_t i = 0; i < texts->getCount(); i++) {
            SCOPED_TRACE(kCases[i].text);
            EXPECT_EQ(canonical(texts->getObjectAtIndex(i)), kCases[i].expected);
            EXPECT_EQ(canonical(dictionary->getObjectForKey(utf8(kCases[i].text))), kCases[i].expected) << "as a key";
        }
    }
}

// plistlib and openstep_plist read our files as strings and write them back as strings of
// their own making, which read as the same strings (or values) again.
TEST(QFPropertyListTypedText, FilesOfPythonsReadersRoundTrip)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        if (!pythonHas(form.module))
            continue;
        bool ran = false;
        const std::string theirs = runPython(form.python, stringOfBytes((userTexts()->*form.write)()), &ran);
        EXPECT_TRUE(ran) << "python read something other than strings";
        QFObject* back = nullptr;
        EXPECT_EQ(raisedExceptionName([&] { back = form.read(dataOf(theirs)); }), "");
        auto* dictionary = dynamic_cast<QFDictionary*>(back);
        ASSERT_NE(dictionary, nullptr) << theirs;
        std::string expected = "{t=[";
        for (const Case& c : kCases)
            expected += std::string(c.expected) + ",";
        EXPECT_EQ(canonical(dictionary), expected + "];}");
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
