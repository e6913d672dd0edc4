/*
 * Reads a path's creation or modification time through the platform file API and turns it into a
 * date, and sets the modification time through a handle opened for appending. Both getters resolve
 * the system name first and share one helper that opens the file, queries its times, closes it and
 * logs on failure, answering null when the file cannot be opened or its times are unknown. Setting
 * the creation date only checks its argument, logs and answers false.
 */
#include "QFFoundation/Files/QFFilePath.h"

#include "Platform/Files/QFPlatformFile.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Values/QFDate.h"

#include <cerrno>
#include <string>

// The file times of a path as dates.

namespace {

enum class FileTime { creation, modification };

QFDate* dateOfFile(const std::string& name, bool named, FileTime which)
{
    // When the system name could not be made, the handle starts invalid, so a missing name is
    // logged and answered like a file that cannot be opened.
    QFPlatformFileHandle file = named ? QFPlatformOpenFile(name.c_str(), QFFileModeReading | QFFileModeNotInherited)
                                      : QFPlatformInvalidFileHandle;
    if (file == QFPlatformInvalidFileHandle) {
        QFLog("Cannot open file %s (Lasterror %d)", name.c_str(), errno);
        return nullptr;
    }
    int64_t creation = 0;
    int64_t modification = 0;
    const bool known = QFPlatformGetFileTimes(file, &creation, &modification);
    // errno is saved before closing, since the close call may overwrite it and the log must report
    // the failure of the time query.
    const int error = errno;
    QFPlatformCloseFile(file);
    if (!known) {
        QFLog("GetFileTime failed (Lasterror %d)", error);
        return nullptr;
    }
    return QFDate::createWithTimeInterval(static_cast<double>(which == FileTime::creation ? creation : modification));
}

} // namespace

QFDate* QFFilePath::getCreationDate()
{
    std::string name;
    const bool named = _getSystemName(&name);
    return dateOfFile(name, named, FileTime::creation);
}

QFDate* QFFilePath::getModificationDate()
{
    std::string name;
    const bool named = _getSystemName(&name);
    return dateOfFile(name, named, FileTime::modification);
}

bool QFFilePath::setCreationDate(QFDate* date)
{
    QFAssertOr(date, return false);
    QFLog("QFFilePath::setCreationDate() should be implemented by all concrete subclasses");
    return false;
}

bool QFFilePath::setModificationDate(QFDate* date)
{
    QFAssertOr(date, return false);
    std::string name;
    QFPlatformFileHandle file = QFPlatformInvalidFileHandle;
    if (_getSystemName(&name))
        file = QFPlatformOpenFile(name.c_str(), QFFileModeAppending | QFFileModeNotInherited);
    bool set = false;
    if (file != QFPlatformInvalidFileHandle) {
        _resetCaches(); // the path may have just made the file
        // The cast truncates the date to whole seconds since 1970; e.g. 1.9 seconds becomes 1.
        set = QFPlatformSetFileModificationTime(file, static_cast<int64_t>(date->getTimeIntervalSince1970()));
        QFPlatformCloseFile(file);
    }
    // Logged both when the file could not be opened and when the time could not be set.
    if (!set)
        QFLog("QFFilePath::setModificationDate() should be implemented by all concrete subclasses");
    return set;
}
