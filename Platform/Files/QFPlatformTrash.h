#pragma once

#include <string>

// Stand-in for the system's recycle bin: the desktop trash after the freedesktop.org
// convention, so the user can restore what was deleted from the file manager.

/** Moves a file or folder (a link itself, not what it names) into the trash: the user's
 *  trash in $XDG_DATA_HOME/Trash (else ~/.local/share/Trash) when it is on the same device,
 *  else the per-user trash ".Trash-<uid>" at the top of the item's device. The item keeps
 *  its name, numbered when the trash holds one already, and a ".trashinfo" record notes
 *  where it came from and when. False with errno when nothing was moved. */
bool QFPlatformMoveToTrash(const char* path);

/** The user's own trash folder, "Trash" in the data folder ($XDG_DATA_HOME, else
 *  ~/.local/share), joined without a doubled slash whatever that folder is ("/" included).
 *  False with errno when there is no data folder. */
bool QFPlatformGetHomeTrashDirectory(std::string* path);
