/*
 * Converts between the in-memory key tree and its byte form, and keeps each key's subkeys sorted
 * by case-folded name. Serializing writes the magic and then the root depth-first. Parsing checks
 * the magic, then parseNode reads a key and recurses into its subkeys through a Reader that
 * refuses any read past the end. The subkey lookups binary-search with QFRegistryCompareNames, the
 * same order parseNode requires, so parsed and edited trees agree.
 */
#include "Platform/Registry/QFPlatformRegistryStore.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

constexpr char kMagic[8] = { 'Q', 'F', 'R', 'E', 'G', 'S', 'T', '1' };
// The fewest bytes a value and a key can take, so a count can be checked against what is left.
constexpr size_t kSmallestValue = 2 + 4 + 4;
// A key takes at least its name-length byte and two counts, and a value its name length, type and
// data length. With 90 bytes left, a value count above 9 is refused before resize could allocate
// it.
constexpr size_t kSmallestKey = 1 + 4 + 4;

// Only a to z are raised, to A to Z. Bytes at or above 0x80 stay as they are, so non-ASCII names
// compare exactly.
char folded(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// A key for the duplicate check, under which "Name" and "NAME" are equal.
std::string foldedName(std::string_view name)
{
    std::string result(name);
    for (char& c : result)
        c = folded(c);
    return result;
}

void putU8(std::string& out, uint8_t v) { out.push_back(char(v)); }
// Low byte first, as is every number in the file.
void putU16(std::string& out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
// 0x01020304 goes out as the bytes 04 03 02 01.
void putU32(std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(char((v >> shift) & 0xFF));
}

// The narrowing casts rely on limits kept elsewhere: splitPath caps key names at 255 bytes, and
// SetValue caps value names at 16383 bytes and data at 32 bits.
void serializeNode(std::string& out, const QFRegistryNode& node)
{
    putU8(out, uint8_t(node.name.size()));
    out += node.name;
    putU32(out, uint32_t(node.values.size()));
    for (const QFRegistryValue& value : node.values) {
        putU16(out, uint16_t(value.name.size()));
        out += value.name;
        putU32(out, value.type);
        putU32(out, uint32_t(value.data.size()));
        out += value.data;
    }
    putU32(out, uint32_t(node.subkeys.size()));
    for (const auto& subkey : node.subkeys)
        serializeNode(out, *subkey);
}

// A cursor over the bytes after the magic. Each read checks the bytes left first and advances only
// on success, so a truncated store fails a read rather than running past the end.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t length) : _bytes(bytes), _left(length) {}

    size_t left() const { return _left; }

    // at points into the caller's buffer; nothing is copied.
    bool take(size_t count, const uint8_t** at)
    {
        if (count > _left)
            return false;
        *at = _bytes;
        _bytes += count;
        _left -= count;
        return true;
    }
    bool u8(uint32_t* v)
    {
        const uint8_t* at;
        if (!take(1, &at))
            return false;
        *v = at[0];
        return true;
    }
    bool u16(uint32_t* v)
    {
        const uint8_t* at;
        if (!take(2, &at))
            return false;
        *v = uint32_t(at[0]) | uint32_t(at[1]) << 8;
        return true;
    }
    bool u32(uint32_t* v)
    {
        const uint8_t* at;
        if (!take(4, &at))
            return false;
        *v = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        return true;
    }
    bool text(size_t length, std::string* out)
    {
        const uint8_t* at;
        if (!take(length, &at))
            return false;
        out->assign(reinterpret_cast<const char*>(at), length);
        return true;
    }

private:
    const uint8_t* _bytes;
    size_t _left;
};

// depth 0 is the root, whose name may be empty. Deeper names must be non-empty and free of
// backslashes, which separate path parts. It fails at the first rule broken and leaves node partly
// filled for the caller to discard.
bool parseNode(Reader& reader, QFRegistryNode& node, size_t depth)
{
    uint32_t nameLength;
    if (!reader.u8(&nameLength) || !reader.text(nameLength, &node.name))
        return false;
    if (depth > 0 && (node.name.empty() || node.name.find('\\') != std::string::npos))
        return false;
    uint32_t valueCount;
    if (!reader.u32(&valueCount) || valueCount > reader.left() / kSmallestValue)
        return false;
    node.values.resize(valueCount);
    std::unordered_set<std::string> seen;
    for (QFRegistryValue& value : node.values) {
        uint32_t length;
        // length is reused for the data length just below.
        if (!reader.u16(&length) || length > QFRegistryMaximumValueNameLength || !reader.text(length, &value.name))
            return false;
        // Two value names of one key that fold alike make the store corrupt.
        if (!seen.insert(foldedName(value.name)).second)
            return false;
        if (!reader.u32(&value.type) || !reader.u32(&length) || !reader.text(length, &value.data))
            return false;
    }
    uint32_t subkeyCount;
    if (!reader.u32(&subkeyCount) || subkeyCount > reader.left() / kSmallestKey)
        return false;
    // Subkeys are refused beyond QFRegistryMaximumDepth, which also bounds the recursion.
    if (subkeyCount > 0 && depth >= QFRegistryMaximumDepth)
        return false;
    node.subkeys.reserve(subkeyCount);
    for (uint32_t i = 0; i < subkeyCount; i++) {
        auto subkey = std::make_unique<QFRegistryNode>();
        if (!parseNode(reader, *subkey, depth + 1))
            return false;
        // Each subkey must sort strictly after the previous one. This makes the order the binary
        // searches rely on and rejects duplicates such as "A" followed by "a".
        if (!node.subkeys.empty() && QFRegistryCompareNames(node.subkeys.back()->name, subkey->name) >= 0)
            return false;
        node.subkeys.push_back(std::move(subkey));
    }
    return true;
}

} // namespace

QFRegistryNode::~QFRegistryNode()
{
    // A deep tree is taken apart iteratively: destroying it by recursion would spend a stack
    // frame per level.
    std::vector<std::unique_ptr<QFRegistryNode>> pending;
    pending.swap(subkeys);
    while (!pending.empty()) {
        std::unique_ptr<QFRegistryNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& subkey : node->subkeys)
            pending.push_back(std::move(subkey));
        // Clearing the moved-from pointers leaves nothing for this node's own destructor when it
        // is destroyed at the end of the pass.
        node->subkeys.clear();
    }
}

// Bytes are compared unsigned after folding, and a shorter prefix sorts first: "ab" comes before
// "ABC", and "a" before "_" because 'A' (0x41) is below '_' (0x5F).
int QFRegistryCompareNames(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; i++) {
        const unsigned char x = static_cast<unsigned char>(folded(a[i]));
        const unsigned char y = static_cast<unsigned char>(folded(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QFRegistryNode* QFRegistryNode::findSubkey(std::string_view name) const
{
    // lower_bound finds the first name that is not less; an equal comparison there is the match.
    // This requires subkeys to be sorted.
    auto at = std::lower_bound(subkeys.begin(), subkeys.end(), name,
        [](const std::unique_ptr<QFRegistryNode>& node, std::string_view n) { return QFRegistryCompareNames(node->name, n) < 0; });
    return (at != subkeys.end() && QFRegistryCompareNames((*at)->name, name) == 0) ? at->get() : nullptr;
}

QFRegistryNode* QFRegistryNode::findOrAddSubkey(std::string_view name)
{
    auto at = std::lower_bound(subkeys.begin(), subkeys.end(), name,
        [](const std::unique_ptr<QFRegistryNode>& node, std::string_view n) { return QFRegistryCompareNames(node->name, n) < 0; });
    // An existing key keeps its stored spelling, and a new one is inserted at the lower_bound
    // position, which keeps the order.
    if (at != subkeys.end() && QFRegistryCompareNames((*at)->name, name) == 0)
        return at->get();
    auto node = std::make_unique<QFRegistryNode>();
    node->name = name;
    return subkeys.insert(at, std::move(node))->get();
}

bool QFRegistryNode::removeSubkey(std::string_view name)
{
    auto at = std::lower_bound(subkeys.begin(), subkeys.end(), name,
        [](const std::unique_ptr<QFRegistryNode>& node, std::string_view n) { return QFRegistryCompareNames(node->name, n) < 0; });
    if (at == subkeys.end() || QFRegistryCompareNames((*at)->name, name) != 0)
        return false;
    // Erasing the pointer destroys the whole subtree through the iterative destructor.
    subkeys.erase(at);
    return true;
}

QFRegistryValue* QFRegistryNode::findValue(std::string_view name)
{
    // A linear search, so values stay in the order they were first set.
    for (QFRegistryValue& value : values) {
        if (QFRegistryCompareNames(value.name, name) == 0)
            return &value;
    }
    return nullptr;
}

std::string QFRegistrySerialize(const QFRegistryNode& root)
{
    std::string out(kMagic, sizeof kMagic);
    serializeNode(out, root);
    return out;
}

std::unique_ptr<QFRegistryNode> QFRegistryParse(const void* bytes, size_t length)
{
    if (length < sizeof kMagic || std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return nullptr;
    Reader reader(static_cast<const uint8_t*>(bytes) + sizeof kMagic, length - sizeof kMagic);
    auto root = std::make_unique<QFRegistryNode>();
    // Bytes left after the root key, or a root with a name, make the whole store invalid.
    if (!parseNode(reader, *root, 0) || reader.left() != 0 || !root->name.empty())
        return nullptr;
    return root;
}
