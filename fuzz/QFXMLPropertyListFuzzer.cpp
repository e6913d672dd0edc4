// Property lists arrive inside soundbanks, keyed archives and preference exports: reading any
// bytes must end in a dictionary, null or a named exception, and free what it built. The count
// that keeps the parser's recursion within bounds must be the very depth the parser reaches,
// whatever markup the bytes hold; a dictionary that is read writes and reads back in both forms.
#include "QFFuzzSupport.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"
#include "QFFoundation/Values/QFData.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

int32_t treeDepth(const TiXmlNode* root)
{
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

// Parses the text itself where the count lets it, and stops at any difference.
void checkNestingCount(const uint8_t* data, size_t size)
{
    // Both read up to the first zero byte, as the reader gives them the text.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));
    if (!QFIsWellFormedUTF8(text.data(), text.data() + text.size()))
        return;
    text.append(8, '\0'); // the reader's margin for the parser's look-ahead
    const int32_t counted = QFXMLElementNesting(text.c_str(), QFPropertyListDeepestNesting);
    if (counted > QFPropertyListDeepestNesting)
        return;
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (treeDepth(&document) != counted)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        if (size > 1 << 20)
            return;
        checkNestingCount(data, size);
        QFDictionary* dictionary = QFDictionary::createWithXMLPropertyListData(QFData::createWithBytes(data, static_cast<int32_t>(size)));
        if (!dictionary)
            return;
        QFPropertyListParser::parsePropertyListData(dictionary->getTextPropertyListData());
        QFDictionary::createWithXMLPropertyListData(dictionary->getXMLPropertyListData());
    });
}
