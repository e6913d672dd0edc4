#pragma once

#include <cstddef>
#include <cstdint>

// Stand-in for the system's unhandled-exception filter: handlers of the signals that end a
// process that crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), and
// async-signal-safe pieces with which a filter writes its report. Everything a filter calls
// runs inside a signal handler on the crashing thread: no allocation, no stdio, no lock.

/** What the system tells about a crash. */
struct QFPlatformCrashInformation {
    int32_t signal;
    /** Why: positive for a fault the thread caused, 0 or negative for a signal sent to it. */
    int32_t code;
    /** The address the fault concerns, where the signal has one. */
    const void* address;
    int32_t processId;
    int32_t threadId;
};

using QFPlatformCrashFilter = void (*)(const QFPlatformCrashInformation* information);

/** Installs the handlers, keeping the ones in place before. The first crash of the process
 *  calls the filter; every crash then goes on to the handler that was there before (the
 *  system's default ends the process). The calling thread gets an alternate signal stack
 *  when it has none, so that it can report the overflow of its own stack. False, with nothing
 *  installed, when a handler cannot be set. */
bool QFPlatformInstallCrashFilter(QFPlatformCrashFilter filter);
/** Puts back the handlers that were in place, for each signal where the crash handler is still
 *  the one installed. */
void QFPlatformRemoveCrashFilter();
bool QFPlatformIsCrashFilterInstalled();

/** Loads what reading the call stack needs, so that nothing is loaded during a crash. */
void QFPlatformPrepareCrashReport();

/** A line of text built in place: pieces that do not fit are cut, never written past. */
class QFPlatformCrashText {
public:
    QFPlatformCrashText& append(const char* text);
    QFPlatformCrashText& appendDecimal(int64_t value);
    QFPlatformCrashText& appendHexadecimal(uint64_t value);
    /** Writes the text and a line end; true when all of it was written. */
    bool writeLine(int descriptor);

private:
    static constexpr size_t kCapacity = 4200; // a path of PATH_MAX bytes and a message
    char _bytes[kCapacity];
    size_t _length = 0;
};

/** Opens the folder that reports go into, at set-up: a real folder (a link at the path is
 *  refused), held open and closed on exec. The descriptor, or -1. */
int QFPlatformOpenCrashFolder(const char* path);
/** Creates the report file anew in the folder held open: what is there under the name is
 *  removed (a link, not what it leads to), then the file is made exclusively, without
 *  following a link, with mode 0600. The folder is never looked up by its path again, so
 *  whatever has since been put at that path is not followed. The descriptor, or -1. */
int QFPlatformCreateCrashReportFile(int folder, const char* name);
/** Writes the signal, the fault address, the process and thread, the call stack and the
 *  memory map of the process into the file; true when every part was written. */
bool QFPlatformWriteCrashReport(int descriptor, const QFPlatformCrashInformation* information);
/** Whether the folder held open is still a folder of the file system, not one removed since. */
bool QFPlatformCrashFolderIsPresent(int folder);
