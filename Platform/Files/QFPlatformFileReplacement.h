#pragma once

#include "Platform/Files/QFPlatformFile.h"

#include <string>
#include <sys/types.h>

/**
 * Replaces a file safely: the new content goes into a temporary file beside the target,
 * which is flushed to the device and then renamed over the target, so the target holds
 * either its old content or the complete new one, never a part. An uncommitted replacement
 * is abandoned (the temporary file deleted) when the object goes.
 *
 * A target that is a link is followed, so the file it names is replaced and the link stays
 * (a link that names nothing is itself replaced by the file).
 * A target that exists and is not a regular file is refused (EISDIR for a folder, EINVAL
 * otherwise), and so is a name longer than the system allows (ENAMETOOLONG): nothing is
 * created then. The replaced file keeps its permissions and, where the caller may, its owner;
 * a new file gets 0666 less the umask. While it is written, the temporary file admits no
 * reader the finished file will not: it is 0600 when it replaces a file, and setPermissions
 * narrows it at once.
 *
 * The temporary file is named ".fennic-", then 16 hexadecimal digits standing for the target's
 * name, "-" and 12 random letters and digits; it is locked (flock) while it is written. A save
 * that is killed leaves it behind, so each replacement first removes the temporary files of its
 * own target that are stale: regular files of this user, unwritten for ten minutes and locked
 * by no process. Anything else, however it is named, is left alone.
 *
 * Failures answer false with errno set. One thread at a time per object.
 *
 *     QFPlatformFileReplacement replacement;
 *     size_t done;
 *     bool saved = replacement.begin("/home/me/song.fenp")
 *         && QFPlatformWriteFile(replacement.getHandle(), bytes, length, &done)
 *         && replacement.commit();
 */
class QFPlatformFileReplacement {
public:
    QFPlatformFileReplacement() = default;
    ~QFPlatformFileReplacement();
    QFPlatformFileReplacement(const QFPlatformFileReplacement&) = delete;
    QFPlatformFileReplacement& operator=(const QFPlatformFileReplacement&) = delete;

    /** Creates the temporary file beside the target. */
    bool begin(const char* target);
    /** The temporary file, open for writing. */
    QFPlatformFileHandle getHandle() const;
    /** The permission bits the file gets instead of the old file's. */
    void setPermissions(mode_t permissions);
    /** Flushes the temporary file and renames it over the target. */
    bool commit();
    /** Deletes the temporary file; the target is untouched. Keeps errno. */
    void abandon();

private:
    std::string _target;
    std::string _temporary;
    QFPlatformFileHandle _file = QFPlatformInvalidFileHandle;
    bool _hasPermissions = false;
    mode_t _permissions = 0;
    bool _hasOwner = false;
    uid_t _owner = 0;
    gid_t _group = 0;
};
