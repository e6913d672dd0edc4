#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"

#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The XML parser descends one call per element and has no limit of its own, so how deep a
// text would take it must be known before it runs. Any scan with rules of its own can be led
// astray: markup it reads as a comment, declaration or attribute while the parser reads
// elements (or the reverse) hides levels from it. So the text is followed exactly as the
// parser reads it: the parser's own readers take every node that holds no elements
// (declarations, comments, CDATA sections, unknown markup, text) and every attribute, and only
// the walk through elements, the part that recurses in the parser, is done here, with a count
// in place of the recursion.

namespace {

class NestingScanner : public TiXmlDocument {
public:
    int32_t deepest(const char* p, int32_t limit);

private:
    // An element's start tag, the parser's element reader up to its content: past the tag, or
    // null where the parser fails. `empty` for a tag that closes itself.
    const char* _readStartTag(const char* p, TiXmlEncoding encoding, std::string* name, bool* empty);
    // The end tag of the named element: past it, or null where the parser fails.
    const char* _readEndTag(const char* p, const std::string& name, TiXmlEncoding encoding);
};

int32_t NestingScanner::deepest(const char* p, int32_t limit)
{
    // A UTF-8 byte-order mark decides the encoding; else a declaration may.
    TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN;
    if (p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF')
        encoding = TIXML_ENCODING_UTF8;
    std::vector<std::string> open; // the elements whose content is being read, outermost first
    int32_t deepest = 0;
    p = SkipWhiteSpace(p, encoding);
    const char* withWhiteSpace = p;
    while (p && *p && deepest <= limit) {
        if (!open.empty() && *p != '<') {
            // Text up to the next markup, entities included.
            TiXmlText text("");
            p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, encoding);
        } else if (!open.empty() && StringEqual(p, "</", false, encoding)) {
            p = _readEndTag(p, open.back(), encoding);
            open.pop_back();
        } else {
            std::unique_ptr<TiXmlNode> node(Identify(p, encoding));
            if (!node)
                break; // at the top level the parser stops there; inside an element it fails
            if (node->ToElement()) {
                std::string name;
                bool empty = false;
                deepest = std::max(deepest, static_cast<int32_t>(open.size()) + 1);
                p = _readStartTag(p, encoding, &name, &empty);
                if (p && !empty)
                    open.push_back(std::move(name));
            } else {
                p = node->Parse(p, nullptr, encoding);
                // A declaration at the top level names the encoding of the rest.
                if (open.empty() && encoding == TIXML_ENCODING_UNKNOWN && node->ToDeclaration()) {
                    const char* named = node->ToDeclaration()->Encoding();
                    encoding = !*named || StringEqual(named, "UTF-8", true, TIXML_ENCODING_UNKNOWN)
                            || StringEqual(named, "UTF8", true, TIXML_ENCODING_UNKNOWN)
                        ? TIXML_ENCODING_UTF8
                        : TIXML_ENCODING_LEGACY;
                }
            }
        }
        withWhiteSpace = p;
        if (p)
            p = SkipWhiteSpace(p, encoding);
    }
    return deepest;
}

const char* NestingScanner::_readStartTag(const char* p, TiXmlEncoding encoding, std::string* name, bool* empty)
{
    p = SkipWhiteSpace(p, encoding);
    if (!p || *p != '<')
        return nullptr;
    p = ReadName(SkipWhiteSpace(p + 1, encoding), name, encoding);
    if (!p || !*p)
        return nullptr;
    std::vector<std::string> attributeNames;
    while (true) {
        p = SkipWhiteSpace(p, encoding);
        if (!p || !*p)
            return nullptr;
        if (*p == '/') {
            *empty = true;
            return p[1] == '>' ? p + 2 : nullptr;
        }
        if (*p == '>')
            return p + 1;
        TiXmlAttribute attribute;
        attribute.SetDocument(this);
        p = attribute.Parse(p, nullptr, encoding);
        if (!p || !*p)
            return nullptr;
        // The parser refuses an attribute named twice.
        if (std::find(attributeNames.begin(), attributeNames.end(), attribute.NameTStr()) != attributeNames.end())
            return nullptr;
        attributeNames.push_back(attribute.NameTStr());
    }
}

const char* NestingScanner::_readEndTag(const char* p, const std::string& name, TiXmlEncoding encoding)
{
    const std::string endTag = "</" + name;
    if (!StringEqual(p, endTag.c_str(), false, encoding))
        return nullptr;
    p = SkipWhiteSpace(p + endTag.size(), encoding);
    return p && *p == '>' ? p + 1 : nullptr;
}

} // namespace

int32_t QFXMLElementNesting(const char* text, int32_t limit)
{
    NestingScanner scanner;
    return scanner.deepest(text, limit);
}
