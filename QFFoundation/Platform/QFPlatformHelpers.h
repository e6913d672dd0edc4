#pragma once

#include "Platform/Files/QFPlatformFile.h"

#include <string>

class QFList;
class QFScanner;
class QFString;
struct QFRegistryKey;

// Free functions that keep the system's details from the rest of the framework: how names
// cross to system calls, registry reads, deletions and listings, opening a file with compact
// mode bits, the process-wide main window handle, and two text helpers of the date parser. Safe on any thread; the main window handle
// is set by the user-interface thread before other threads read it.

/** Whether system calls take their wide-character form. Names cross to this system as UTF-8
 *  made from the full text, never from a string's 8-bit form, which is the wide family's way:
 *  always true. */
bool QFIsWindowsNT();

/** The system's window handle of the main window; null until the user-interface layer sets it. */
void* QFGetMainWindowHandle();
void QFSetMainWindowHandle(void* handle);

/** The string's text as a UTF-8 system name: from its UTF-16 units where it has them, else
 *  from its 8-bit (Windows-1252) text converted character by character. False with errno
 *  EINVAL for null or a text holding a zero character, which no system name can carry. */
bool QFGetSystemName(QFString* string, std::string* name);

/** Opens or creates the file at the path with the mode bits of QFPlatformOpenFile; the
 *  invalid handle (errno set) when the mode is refused, the path cannot be named or the
 *  system fails. */
QFPlatformFileHandle QFOpenFile(QFString* path, int32_t mode);

/** A new autoreleased string: the text without the whitespace " \t\n\r" and without every
 *  character of `characters` (may be null), then with the leading zeros of each number
 *  dropped where a digit 1 to 9 follows them, so a number of zeros alone keeps them.
 *  Null text is an assertion failure and answers null. */
QFString* QFStringStrippedForParsing(QFString* text, QFString* characters);

/** The value of the next numeric field of a date text: with a delimiter, the text up to it;
 *  failing that, exactly `count` characters, else one fewer, down to 1; the first text the
 *  scanner delivers is read as an int (QFString::getIntValue). 2147483647 when there is no
 *  scanner or it delivers nothing. */
int32_t QFScanIntField(QFScanner* scanner, QFString* delimiter, int32_t count);

/** A registry value as a new autoreleased string: the key path below the root (a root key of
 *  QFRegistryGetRootKey) opened for reading and the value's text up to its first zero byte,
 *  taken as UTF-8 whatever its type. Null when the key or the value is missing, or the value
 *  holds 520 bytes or more. */
QFString* QFRegistryReadString(QFString* valueName, QFString* keyPath, QFRegistryKey* rootKey);
/** QFRegistryReadString below HKEY_LOCAL_MACHINE. */
QFString* QFRegistryReadMachineString(QFString* keyPath, QFString* valueName);
/** QFRegistryReadString below HKEY_CURRENT_USER. */
QFString* QFRegistryReadUserString(QFString* keyPath, QFString* valueName);
/** Deletes the named subkey of the key path below HKEY_LOCAL_MACHINE; it must have no subkeys
 *  of its own. True on success. */
bool QFRegistryDeleteKey(QFString* keyPath, QFString* subkeyName);
/** The names of the key path's subkeys below HKEY_LOCAL_MACHINE in sorted order, as a new
 *  autoreleased list of strings; empty when the key cannot be opened. The listing ends at a
 *  name of 520 bytes or more, which the system's buffer would not hold. */
QFList* QFRegistryGetSubkeyNames(QFString* keyPath);
/** Deletes the named subkey of the parent with all its subkeys (without a name: the parent's
 *  subkeys); 0 on success and for a subkey that is not there, else the registry's error code,
 *  which is logged. */
int32_t QFRegistryDeletePath(QFRegistryKey* parent, const char* subkeyName);
