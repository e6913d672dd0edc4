#pragma once

#include "Platform/Files/QFPlatformFile.h"

#include <string>

// Stand-ins for the system's special folders, after the XDG base-directory conventions.
// Each answers a UTF-8 path without a final "/" unless the function says otherwise and without
// repeated slashes, or false (with errno) when the folder cannot be named. Environment variables
// are read at every call, so tests may point them at a folder of their own; a variable that is
// empty or holds a relative path is ignored, as the conventions say.

/** The user's per-user temporary folder, with a final "/": "fennic-<uid>" in $TMPDIR (in /tmp
 *  when $TMPDIR names no folder), created with permissions 0700 when missing. An existing one
 *  is used only when it is a real folder (not a link) owned by the user; access for others is
 *  taken away from it. */
bool QFPlatformGetTemporaryDirectory(std::string* path);

/** Creates a file in the temporary folder, open for reading and writing, with permissions
 *  0600, exclusively and without following a link planted at the name; a file already there
 *  under the name is replaced. The name is one path component. `path` receives the file's
 *  path when given. */
QFPlatformFileHandle QFPlatformCreateTemporaryFile(const char* name, std::string* path);

/** The user's documents folder: XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs when it
 *  names an existing folder, else the home folder ($HOME, else the account's). */
bool QFPlatformGetDocumentsDirectory(std::string* path);

/** The user's application-data folder: $XDG_DATA_HOME, else ~/.local/share. */
bool QFPlatformGetApplicationDataDirectory(std::string* path);

/** The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config. */
bool QFPlatformGetConfigurationDirectory(std::string* path);
