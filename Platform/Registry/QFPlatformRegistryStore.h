#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The registry stand-in's tree of keys and its file form. Kept apart from the locking and the
// handles so the reader of the file can be exercised on its own.
//
// File form, little-endian throughout: the 8 bytes "QFREGST1", then the root key. A key is its
// name (1 length byte, up to 255 bytes), a 32-bit value count and its values, a 32-bit subkey
// count and its subkeys. A value is its name (16-bit length, up to 16383 bytes; empty for the
// default value), its 32-bit type and its 32-bit data length and data. Subkeys stand in
// ascending order of their folded names, no two names of a key fold alike, and nothing follows
// the root key; anything else is a corrupt store.

/** Longest key name and value name, in bytes; keys nest at most this deep below a root. */
inline constexpr size_t QFRegistryMaximumKeyNameLength = 255;
inline constexpr size_t QFRegistryMaximumValueNameLength = 16383;
inline constexpr size_t QFRegistryMaximumDepth = 512;

struct QFRegistryValue {
    std::string name; // as first spelled; empty for the default value
    uint32_t type = 0;
    std::string data;
};

struct QFRegistryNode {
    std::string name; // as first spelled
    std::vector<QFRegistryValue> values; // in the order they were first set
    std::vector<std::unique_ptr<QFRegistryNode>> subkeys; // by folded name

    ~QFRegistryNode();

    /** The subkey whose name folds like the given one, or null. */
    QFRegistryNode* findSubkey(std::string_view name) const;
    /** The subkey of that name, added in its sorted place when missing. */
    QFRegistryNode* findOrAddSubkey(std::string_view name);
    /** False when there is no such subkey. */
    bool removeSubkey(std::string_view name);
    QFRegistryValue* findValue(std::string_view name);
};

/** Names compare as the system does: ASCII letters without regard to case, other bytes as they are. */
int QFRegistryCompareNames(std::string_view a, std::string_view b);

/** The tree as the file form. */
std::string QFRegistrySerialize(const QFRegistryNode& root);

/** The tree of a file's bytes; null for anything that is not a whole, well-formed store. */
std::unique_ptr<QFRegistryNode> QFRegistryParse(const void* bytes, size_t length);
