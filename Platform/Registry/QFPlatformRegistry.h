#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Stand-in for the system registry: a tree of keys below two roots, each key holding named,
// typed values and a default (unnamed) value. Each root lives in one file under the per-user
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), "fennic/registry/<root name>",
// read anew whenever another writer replaced it, so tests point it elsewhere by setting the
// variable. Names are kept as first spelled and matched without regard to ASCII case;
// subkeys enumerate in sorted order.
//
// Every change rewrites the root's file beside itself and renames it into place under a lock
// that covers the threads of this process (a mutex) and other processes (a lock on a file
// beside the store), so readers see the store before or after a change, never between. A
// corrupt store reads as an empty tree and stays as it is until the first change, which first
// moves it aside to "<root name>.corrupt".
//
// Functions answer the system's error codes below. A handle is closed once; the root handles
// are never closed.

inline constexpr int32_t QFRegistrySuccess = 0;
inline constexpr int32_t QFRegistryErrorFileNotFound = 2;
inline constexpr int32_t QFRegistryErrorAccessDenied = 5;
inline constexpr int32_t QFRegistryErrorInvalidHandle = 6;
inline constexpr int32_t QFRegistryErrorInvalidParameter = 87;
inline constexpr int32_t QFRegistryErrorMoreData = 234;
inline constexpr int32_t QFRegistryErrorNoMoreItems = 259;
inline constexpr int32_t QFRegistryErrorKeyDeleted = 1018;
inline constexpr int32_t QFRegistryErrorCannotWrite = 1013;

inline constexpr uint32_t QFRegistryTypeString = 1; // text, without a terminator
inline constexpr uint32_t QFRegistryTypeBinary = 3;
inline constexpr uint32_t QFRegistryTypeNumber = 4; // 32 bits, little-endian

inline constexpr uint32_t QFRegistryAccessRead = 0x20019;
inline constexpr uint32_t QFRegistryAccessAll = 0xF003F;

struct QFRegistryKey;

enum class QFRegistryRoot { currentUser, localMachine };

/** The handle of a root; it may be given to every function and needs no closing. */
QFRegistryKey* QFRegistryGetRootKey(QFRegistryRoot root);

/** Opens the key at the path below the parent ("a\\b\\c"; an empty path opens the parent
 *  again), creating the missing keys, with all access. */
int32_t QFRegistryCreateKey(QFRegistryKey* parent, const char* path, QFRegistryKey** key);
/** Opens an existing key; the access decides whether the handle may change it. */
int32_t QFRegistryOpenKey(QFRegistryKey* parent, const char* path, uint32_t access, QFRegistryKey** key);
void QFRegistryCloseKey(QFRegistryKey* key);

/** The name of the subkey at the index in sorted order; QFRegistryErrorNoMoreItems past the last. */
int32_t QFRegistryEnumerateKey(QFRegistryKey* key, uint32_t index, std::string* name);
/** A value's type and data; null or "" names the default value. */
int32_t QFRegistryQueryValue(QFRegistryKey* key, const char* name, uint32_t* type, std::string* data);
int32_t QFRegistrySetValue(QFRegistryKey* key, const char* name, uint32_t type, const void* data, size_t length);
/** Deletes a subkey that has no subkeys of its own (QFRegistryErrorAccessDenied otherwise). */
int32_t QFRegistryDeleteKey(QFRegistryKey* key, const char* name);
