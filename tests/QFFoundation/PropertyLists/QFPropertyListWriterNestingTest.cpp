/*
 * Checks the depth limit of both property-list writers. A chain of dictionaries exactly as deep as
 * each reader accepts is written, read back on a small stack and, where python3 has the module,
 * counted by an independent reader. Anything deeper, or a dictionary that holds itself, makes the
 * writer raise and answer nothing. Each Form pairs a writer and a reader with the deepest chain
 * that reader takes and a python script, and chain builds the nested dictionaries both tests feed
 * them.
 */
#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Both tests read and write on a thread of this many bytes, so work that grows with depth must fit
// the deepest accepted chain into it.
constexpr size_t kSmallStack = 512 * 1024;

// Dictionaries nested `count` deep, the root included, each holding the next under "k"; the
// innermost holds the string "x".
QFDictionary* chain(int32_t count)
{
    // Built from the inside out, each pass wrapping the last object under "k". For example, count
    // 2 gives the canonical line {k={k=s:x;};}.
    QFObject* inner = QFSTR("x");
    for (int32_t i = 0; i < count; i++)
        inner = QFDictionary::createWithObjectsAndKeys(inner, QFSTR("k"));
    return static_cast<QFDictionary*>(inner);
}

struct Form {
    const char* name;
    const char* module; // the independent reader
    QFData* (QFDictionary::*write)();
    QFObject* (*read)(QFData* data);
    int32_t deepestChain; // the longest chain its reader takes back
    const char* python; // reads the file on standard input, prints the nesting of dictionaries
};

// The XML chain is two dictionaries shorter than the text chain, since its depth also counts the
// plist element and the string element.
const Form kForms[] = {
    { "XML", "plistlib", &QFDictionary::getXMLPropertyListData,
      [](QFData* data) -> QFObject* { return QFDictionary::createWithXMLPropertyListData(data); },
      QFPropertyListDeepestNesting - 2, // "plist" and the string take a level each
      "import plistlib, sys\n"
      "v, n = plistlib.loads(sys.stdin.buffer.read()), 0\n"
      "while isinstance(v, dict):\n"
      "    v, n = v['k'], n + 1\n"
      "print(n, v)\n" },
    { "text", "openstep_plist", &QFDictionary::getTextPropertyListData, &QFPropertyListParser::parsePropertyListData, QFPropertyListDeepestNesting,
      "import openstep_plist, sys\n"
      "v, n = openstep_plist.loads(sys.stdin.buffer.read().decode('ascii')), 0\n"
      "while isinstance(v, dict):\n"
      "    v, n = v['k'], n + 1\n"
      "print(n, v)\n" },
};

TEST(QFPropertyListWriterNesting, TheDeepestFileTheReaderTakesIsWrittenAndReadOnASmallStackAndByOthers)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        QFDictionary* deepest = chain(form.deepestChain);
        QFData* data = (deepest->*form.write)();
        ASSERT_NE(data, nullptr);
        QFObject* back = nullptr;
        // The read runs on the small stack in a pool of its own; the result is retained so it
        // outlives that pool, and released after the comparison.
        runOnStackOfSize(kSmallStack, [&] {
            QFAutoreleasePoolScope pool;
            back = QFRetain(form.read(data));
        });
        EXPECT_EQ(canonical(back), canonical(deepest));
        QFRelease(back);
        // Without the python module only the independent check is skipped; the small-stack round
        // trip above has already run.
        if (!pythonHas(form.module))
            continue;
        bool ran = false;
        const std::string output = runPython(form.python, stringOfBytes(data), &ran);
        EXPECT_TRUE(ran);
        // The script follows "k" until it meets a non-dictionary, so a chain of 3 would print "3
        // x".
        EXPECT_EQ(output, std::to_string(form.deepestChain) + " x\n");
    }
}

TEST(QFPropertyListWriterNesting, DeeperStructuresAreRefusedOnASmallStackAndNothingIsWritten)
{
    QFDictionary* holdsItself = QFDictionary::createWithObjectsAndKeys(QFSTR("x"), QFSTR("k"));
    holdsItself->setObjectForKey(holdsItself, QFSTR("self"));
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        // One level past the limit, far past it, and a dictionary that holds itself under "self",
        // whose nesting never ends.
        for (QFDictionary* dictionary : { chain(form.deepestChain + 1), chain(100000), holdsItself }) {
            std::string reason;
            bool wrote = false;
            runOnStackOfSize(kSmallStack, [&] {
                QFAutoreleasePoolScope pool;
                // When the write raises, the assignment never happens and wrote stays false; the
                // reason must name the limit of 512.
                reason = raisedExceptionReason([&] { wrote = (dictionary->*form.write)() != nullptr; });
            });
            EXPECT_FALSE(wrote);
            EXPECT_NE(reason.find("nested deeper than 512"), std::string::npos) << reason;
        }
    }
    // The dictionary lets go of itself, so it can go.
    holdsItself->removeObjectForKey(QFSTR("self"));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
