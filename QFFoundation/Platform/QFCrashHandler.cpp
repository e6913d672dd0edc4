/*
 * Installs a crash filter that, on a crash, writes a report into a temporary folder opened at
 * set-up and logs the outcome between two banner lines. gEnabled gates set-up, and gSetUp tells
 * the filter whether to write. QFCrashHandlerSetUp fills the folder descriptor and both path
 * buffers once; QFWriteCrashReport only reads them and makes the report through the held
 * descriptor. QFDisableCrashHandler clears both flags, removes the filter and closes the
 * descriptor, so calling it before set-up makes set-up return at once.
 */
#include "QFFoundation/Platform/QFCrashHandler.h"

#include "Platform/Files/QFPlatformUserFolders.h"
#include "QFFoundation/Objects/QFLog.h"

#include <atomic>
#include <climits>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kReportName = "qfminidump.dmp";

// Once cleared by QFDisableCrashHandler it is never set again, and set-up checks it first.
std::atomic<bool> gEnabled { true };
// True only after the filter was installed; the filter writes nothing while it is false.
std::atomic<bool> gSetUp { false };
// Found at set-up: a crash may ask nothing that allocates, and looks up no path, so that what
// is put at the folder's path after set-up is never followed.
char gFolder[PATH_MAX];
// The folder path followed by the report name, shown only in log lines.
char gReportPath[PATH_MAX]; // for the log
// -1 while no folder is held; the exchange in QFDisableCrashHandler lets only one caller close it.
std::atomic<int> gFolderDescriptor { -1 };

// Joins two strings into a fixed buffer without allocating. It answers false when they and the
// terminator do not fit, leaving the target unterminated. With capacity 4, "ab" and "c" give
// "abc"; "ab" and "cd" fail on the "d", since 3 + 1 >= 4.
bool copyText(char* target, size_t capacity, const char* first, const char* second)
{
    size_t length = 0;
    for (const char* piece : { first, second }) {
        for (; *piece; piece++) {
            if (length + 1 >= capacity)
                return false;
            target[length++] = *piece;
        }
    }
    target[length] = '\0';
    return true;
}

// Writes straight to standard output's descriptor through QFPlatformCrashText, because it runs
// inside the signal handler.
void logLine(const char* first, const char* second = nullptr, const char* third = nullptr)
{
    QFPlatformCrashText text;
    text.append(first).append(second).append(third).writeLine(STDOUT_FILENO);
}

} // namespace

void QFDisableCrashHandler()
{
    gEnabled.store(false);
    // Only a caller that sees true removes the filter and closes the folder, so neither happens
    // twice.
    if (gSetUp.exchange(false)) {
        QFPlatformRemoveCrashFilter();
        int folder = gFolderDescriptor.exchange(-1);
        if (folder != -1)
            ::close(folder);
    }
}

void QFCrashHandlerSetUp()
{
    if (!gEnabled.load() || gSetUp.load())
        return;
    std::string folder;
    int descriptor = -1;
    // Both buffers must fit before the folder is opened; the first copy only puts the folder path
    // into gFolder.
    if (QFPlatformGetTemporaryDirectory(&folder) && copyText(gFolder, sizeof gFolder, folder.c_str(), "")
        && copyText(gReportPath, sizeof gReportPath, folder.c_str(), kReportName))
        descriptor = QFPlatformOpenCrashFolder(gFolder);
    // The filter is still installed without a folder; a crash then logs "No Temp Dir" and writes
    // nothing.
    if (descriptor == -1)
        gFolder[0] = gReportPath[0] = '\0';
    QFPlatformPrepareCrashReport();
    // The descriptor and the flag are published only after installation succeeds; otherwise the
    // opened folder is closed here.
    if (QFPlatformInstallCrashFilter(&QFUnhandledExceptionFilter)) {
        gFolderDescriptor.store(descriptor);
        gSetUp.store(true);
    } else if (descriptor != -1) {
        ::close(descriptor);
    }
}

void QFUnhandledExceptionFilter(const QFCrashInformation* information)
{
    if (gSetUp.load())
        QFWriteCrashReport(information);
}

void QFWriteCrashReport(const QFCrashInformation* information)
{
    // Switched on first so that the lines below appear even when logging was off.
    QFEnableLogging();
    logLine("-- begin callstack ----------------------------------------------------------");
    int folder = gFolderDescriptor.load();
    if (!information) {
        logLine("no real crash");
    } else if (folder == -1) {
        logLine("No Temp Dir");
    } else if (!QFPlatformCrashFolderIsPresent(folder)) {
        // Checked through the descriptor, because the folder may have been removed since set-up.
        logLine("No Temp Dir @ ", gFolder);
    } else {
        int report = QFPlatformCreateCrashReportFile(folder, kReportName);
        if (report == -1) {
            logLine("Failed to create ", gReportPath);
        } else {
            bool written = QFPlatformWriteCrashReport(report, information);
            // close comes first in the expression, so it runs even when the write failed; the
            // report counts as written only when both succeed.
            written = ::close(report) == 0 && written;
            if (written)
                logLine("Writing ", gReportPath, " succeeded");
            else
                logLine("Failed to write ", gReportPath);
        }
    }
    logLine("-- end callstack ------------------------------------------------------------");
}
