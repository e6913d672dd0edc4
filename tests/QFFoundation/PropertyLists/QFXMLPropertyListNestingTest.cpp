/*
 * Tests that the XML reader's nesting limit holds whatever markup surrounds the elements.
 * QFXMLElementNesting must count the same depth that the TinyXML parser builds, also across
 * comments, instructions, CDATA, declarations and quoted attributes. Text past the limit must then
 * be refused on a small thread stack, by dictionaries and keyed archives alike. treeDepth measures
 * the built tree with its own stack and parsedDepth feeds it text; repeated and readsOnSmallStack
 * build and run the cases.
 */
#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A host's thread may have far less stack than a test's main thread; 512 levels fit in it.
constexpr size_t kSmallStack = 512 * 1024;

// The deepest element of the tree the parser built, walked without recursion.
int32_t treeDepth(const TiXmlNode* root)
{
    // Walks with an explicit stack of node and depth, and only elements add a level, so text,
    // comments and declarations sit at their parent's depth. For example, <a><b/></a> gives 2.
    int32_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int32_t>> pending { { root, 0 } };
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            const int32_t childDepth = depth + (child->ToElement() ? 1 : 0);
            deepest = std::max(deepest, childDepth);
            pending.emplace_back(child, childDepth);
        }
    }
    return deepest;
}

int32_t parsedDepth(const std::string& text)
{
    TiXmlDocument document;
    // The parse's result is not checked, so the depth is that of whatever tree it leaves, failed
    // or not.
    document.Parse(text.c_str());
    return treeDepth(&document);
}

// Reads the text on a thread of a host's size, in a pool of its own as every entry does;
// answers whether a dictionary came back.
bool readsOnSmallStack(const std::string& text)
{
    bool read = false;
    runOnStackOfSize(kSmallStack, [&] {
        QFAutoreleasePoolScope pool;
        // The pool drains on the small thread itself, so whatever the read autoreleases goes
        // within that thread.
        read = QFDictionary::createWithXMLPropertyListData(dataOf(text)) != nullptr;
    });
    return read;
}

std::string repeated(const std::string& piece, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; i++)
        text += piece;
    return text;
}

// Markup that a scan with rules of its own would read otherwise than the parser does.
const std::vector<std::string>& leadingMarkup()
{
    static const std::vector<std::string> markup {
        "",
        "<?x >",
        "<?x ?>",
        "<?xml version=\">\"?>",
        "<?xml version=\"1.0\" ?>",
        "<!-- <!-- -->",
        "<!-->",
        "<!DOCTYPE plist [ <!ENTITY e \"x\"> ]>",
        "<!x>",
        "<![CDATA[ ]]>",
        "<![cdata[ > ]]>",
        "<k a=\">\">",
        "<k a='\"'>",
        "<k a=b>",
        "\xEF\xBB\xBF",
        "text &#x41; &amp; ",
    };
    return markup;
}

TEST(QFXMLPropertyListNesting, TheLimitHoldsWhateverMarkupComesFirst)
{
    // 200000 unclosed elements are placed at the very start, after a declaration and plist, and
    // inside a dictionary entry. Each of the three texts must be refused.
    const std::string deep = repeated("<a>", 200000);
    for (const std::string& lead : leadingMarkup()) {
        SCOPED_TRACE(lead);
        for (const std::string& text : { lead + deep, "<?xml version=\"1.0\"?><plist>" + lead + deep,
                                         "<plist><dict><key>k</key>" + lead + deep }) {
            bool read = true;
            // capturedLog takes the log the refusal writes, so it does not reach the test output.
            capturedLog([&] { read = readsOnSmallStack(text); });
            EXPECT_FALSE(read);
        }
    }
}

TEST(QFXMLPropertyListNesting, TheDeepestAcceptedFileReadsOnASmallStack)
{
    // "plist", the dictionaries, then a string.
    auto nested = [](int32_t dictionaries) {
        return "<plist>" + repeated("<dict><key>k</key>", dictionaries) + "<string>x</string>" + repeated("</dict>", dictionaries) + "</plist>";
    };
    // The XML depth counts plist and the string element, so this many dictionaries reach exactly
    // the limit, which parsedDepth confirms. One more dictionary must be refused with "nested too
    // deeply" in the log.
    const std::string deepest = nested(QFPropertyListDeepestNesting - 2);
    ASSERT_EQ(parsedDepth(deepest), QFPropertyListDeepestNesting);
    EXPECT_TRUE(readsOnSmallStack(deepest));
    std::string log = capturedLog([&] { EXPECT_FALSE(readsOnSmallStack(nested(QFPropertyListDeepestNesting - 1))); });
    EXPECT_NE(log.find("nested too deeply"), std::string::npos) << log;
}

TEST(QFXMLPropertyListNesting, MarkupBetweenElementsIsPassedOver)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<!-- a comment holding <dict> and </plist> -->\n"
                             "<plist version=\"1.0\"><?x an instruction ?>\n"
                             "<dict><key>cdata</key><string><![CDATA[<a><b>]]></string>"
                             "<key>entities</key><string>&#x41;&amp;&lt;</string></dict></plist>\n";
    // The comment holds <dict> and </plist> and the CDATA holds <a><b>, yet the count is 3: plist,
    // dict, and the key or string inside it.
    EXPECT_EQ(QFXMLElementNesting(text.c_str(), QFPropertyListDeepestNesting), 3);
    EXPECT_EQ(canonical(QFDictionary::createWithXMLPropertyListData(dataOf(text))), "{cdata=s:<a><b>;entities=s:A&<;}");
}

TEST(QFXMLPropertyListNesting, KeyedArchivesRefuseTheHiddenNestingToo)
{
    // The unarchiver must refuse the same deep elements hidden after the "<?x >" piece.
    const std::string text = "<?xml version=\"1.0\"?><plist><?x >" + repeated("<a>", 200000);
    bool decoded = true;
    capturedLog([&] {
        runOnStackOfSize(kSmallStack, [&] {
            QFAutoreleasePoolScope pool;
            decoded = QFAutorelease(QFNew<QFKeyValueUnarchiver>())->getRootObjectForData(dataOf(text)) != nullptr;
        });
    });
    EXPECT_FALSE(decoded);
}

// The count is the parser's own: on texts made of the pieces that a scan of its own rules
// would misread, it equals the depth of the tree the parser builds, also where it fails.
TEST(QFXMLPropertyListNesting, TheCountIsTheDepthTheParserReaches)
{
    const std::vector<std::string> pieces {
        "<a>", "</a>", "<b/>", "<b />", "</b>", "<a x='>'>", "<a x=\"/>\">", "<a x=y>", "<a x='1' x='2'>", "<?x >", "<?x ?>",
        "<?xml version='1.0'?>", "<?xml version=\">\" ?>", "<?XML encoding='latin1'?>", "<!-- -->", "<!-- <a> -->", "<!--",
        "-->", "<![CDATA[", "]]>", "<![CDATA[<a>]]>", "<!DOCTYPE x>", "<!DOCTYPE x [ <!ENTITY e 'v'> ]>", "<!", ">", "text",
        "&amp;", "&#x41;", "&#x", ";", "&#65;", " ", "\n", "<", "/>", "'", "\"", "=", "<a", "<_c>", "</_c>", "<\xC3\xA9>",
        "</\xC3\xA9>", "\xEF\xBB\xBF", "< a>", "</a >", "</ a>", "<a/ >", "<1>", "<:d>",
    };
    uint32_t seed = 20240601;
    // A linear congruential generator with a fixed seed, so every run builds the same texts.
    // next(range) answers 0 to range−1 from the higher bits.
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (bool condensed : { true, false }) {
        // The setting is global to TinyXML, so both modes are checked and it is set back to its
        // default of true afterwards.
        TiXmlBase::SetCondenseWhiteSpace(condensed);
        for (int32_t round = 0; round < 20000; round++) {
            std::string text;
            // Each text has 1 to 24 pieces, over 20000 rounds per mode.
            const uint32_t count = 1 + next(24);
            for (uint32_t i = 0; i < count; i++)
                text += pieces[next(static_cast<uint32_t>(pieces.size()))];
            // ASSERT stops at the first text where the two counts differ and prints that text.
            ASSERT_EQ(QFXMLElementNesting(text.c_str(), QFPropertyListDeepestNesting), parsedDepth(text)) << text;
        }
    }
    TiXmlBase::SetCondenseWhiteSpace(true);
    for (const std::string& lead : leadingMarkup()) {
        // Each leading piece is placed inside plist before 40 balanced levels, where the counts
        // must still agree.
        const std::string text = "<plist>" + lead + repeated("<a>", 40) + repeated("</a>", 40) + "</plist>";
        EXPECT_EQ(QFXMLElementNesting(text.c_str(), QFPropertyListDeepestNesting), parsedDepth(text)) << text;
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
