/*
 * Installs one handler for a fixed set of fatal signals and remembers each disposition it
 * replaced, so that it can chain to it and later restore it. The first signal to arrive calls the
 * registered filter once with the signal, its code, the fault address and the process and thread
 * ids. After that, the handler puts the previous disposition back and lets the fault recur, or
 * raises the signal again, so that the earlier handler or the default action runs. The other
 * functions are what a filter uses from inside the handler: a fixed-capacity line builder, a
 * folder opened at set-up, a report file created through that folder's descriptor, and a writer of
 * the signal details, the backtrace and the memory map. Calling QFPlatformPrepareCrashReport ahead
 * of time makes the first stack walk happen outside the handler.
 */
#include "Platform/Crash/QFPlatformCrashHandler.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A signal's position in this table is also its slot in gPrevious; indexOfSignal maps a signal
// number back to that slot.
constexpr int kCrashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS };
constexpr int kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
// The most frames the report walks and prints.
constexpr int kLargestStack = 64;

// Filled by install with the dispositions that were replaced; read back by remove and by the
// handler to chain.
struct sigaction gPrevious[kSignalCount];
std::atomic<QFPlatformCrashFilter> gFilter { nullptr };
std::atomic<bool> gInstalled { false };
// Set on the first entry to the handler, so the filter runs once per process even when several
// threads crash or the filter itself faults; removing the filter does not clear it.
std::atomic<bool> gReported { false };

// Large enough for the filter, its text buffers and the stack walk.
alignas(16) char gAlternateStack[128 * 1024];

// Linear search over the table; returns -1 for a signal that is not in it.
int indexOfSignal(int signal)
{
    for (int i = 0; i < kSignalCount; i++) {
        if (kCrashSignals[i] == signal)
            return i;
    }
    return -1;
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
    }
}

// Retries on EINTR and advances past partial writes: if write returns 3 of 10 bytes, the next call
// sends the remaining 7. A write of zero bytes or any other error gives false.
bool writeAll(int descriptor, const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Streams the file through a stack buffer with only open, read, write and close. A read error or a
// failed write gives false, and the source is closed on every path after a successful open.
bool copyFile(const char* path, int descriptor)
{
    int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source == -1)
        return false;
    char bytes[4096];
    bool copied = true;
    for (;;) {
        ssize_t count = ::read(source, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            copied = false;
        if (count <= 0)
            break;
        if (!writeAll(descriptor, bytes, static_cast<size_t>(count))) {
            copied = false;
            break;
        }
    }
    ::close(source);
    return copied;
}

void handleCrash(int signal, siginfo_t* info, void* context)
{
    (void)context;
    // The filter and sigaction can change errno, and the interrupted code may still be about to
    // read it, so it is put back before returning.
    int savedError = errno;
    int index = indexOfSignal(signal);
    // exchange lets exactly one entry see false, even when two threads fault at once.
    if (!gReported.exchange(true)) {
        if (QFPlatformCrashFilter filter = gFilter.load()) {
            QFPlatformCrashInformation information { signal, info ? info->si_code : 0, info ? info->si_addr : nullptr,
                                                     static_cast<int32_t>(::getpid()), static_cast<int32_t>(::gettid()) };
            filter(&information);
        }
    }
    // The crash goes on to the handler that was there before; an ignored crash signal ends
    // the process by default all the same.
    struct sigaction previous = gPrevious[index];
    // With SA_SIGINFO set the handler field holds a three-argument function, so SIG_IGN is only
    // tested when that flag is clear.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
        previous.sa_handler = SIG_DFL;
    ::sigaction(signal, &previous, nullptr);
    errno = savedError;
    // A fault comes again when its instruction runs again after this handler; a signal that
    // was sent, and a trap, which does not repeat, is sent again.
    if (!info || info->si_code <= 0 || signal == SIGTRAP)
        ::raise(signal);
}

// Leaves an existing alternate stack in place; otherwise points the calling thread's alternate
// stack at the static buffer.
void useAlternateStack()
{
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return; // the thread has one already (a sanitizer's, or its own)
    stack_t stack {};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof gAlternateStack;
    ::sigaltstack(&stack, nullptr);
}

// Disables the alternate stack only when it is the static buffer and the thread is not running on
// it at that moment, so a stack set by other code is left alone.
void leaveAlternateStack()
{
    stack_t current;
    if (::sigaltstack(nullptr, &current) != 0 || current.ss_sp != gAlternateStack || (current.ss_flags & SS_ONSTACK))
        return;
    stack_t disabled {};
    disabled.ss_flags = SS_DISABLE;
    ::sigaltstack(&disabled, nullptr);
}

} // namespace

// A second call while installed returns true and keeps the first filter. Each handler runs with an
// empty mask, and SA_ONSTACK sends it to the alternate stack, so a SIGSEGV from stack overflow
// still has room to run.
bool QFPlatformInstallCrashFilter(QFPlatformCrashFilter filter)
{
    if (gInstalled.load())
        return true;
    gFilter.store(filter);
    struct sigaction action {};
    action.sa_sigaction = &handleCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; i++) {
        // On the first failure, the signals already switched are put back in order, which leaves
        // nothing installed.
        if (::sigaction(kCrashSignals[i], &action, &gPrevious[i]) != 0) {
            for (int j = 0; j < i; j++)
                ::sigaction(kCrashSignals[j], &gPrevious[j], nullptr);
            return false;
        }
    }
    // Only the calling thread gets the alternate stack; other threads use whatever they have.
    useAlternateStack();
    gInstalled.store(true);
    return true;
}

void QFPlatformRemoveCrashFilter()
{
    // exchange makes a second call, or a call without install, do nothing.
    if (!gInstalled.exchange(false))
        return;
    for (int i = 0; i < kSignalCount; i++) {
        struct sigaction current;
        // Restores a signal only when its handler is still handleCrash, so a handler that other
        // code installed later is kept.
        if (::sigaction(kCrashSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO)
            && current.sa_sigaction == &handleCrash)
            ::sigaction(kCrashSignals[i], &gPrevious[i], nullptr);
    }
    leaveAlternateStack();
}

bool QFPlatformIsCrashFilterInstalled()
{
    return gInstalled.load();
}

void QFPlatformPrepareCrashReport()
{
    // The first stack walk loads the unwinder, which allocates; during a crash it must not.
    void* frame;
    ::backtrace(&frame, 1);
}

// Copies until the terminating NUL or until the buffer is full, dropping the rest; a null pointer
// appends nothing.
QFPlatformCrashText& QFPlatformCrashText::append(const char* text)
{
    while (text && *text && _length < kCapacity)
        _bytes[_length++] = *text++;
    return *this;
}

QFPlatformCrashText& QFPlatformCrashText::appendDecimal(int64_t value)
{
    char digits[24];
    int count = 0;
    // Negating in unsigned arithmetic handles INT64_MIN: 0 - 2^63 as uint64_t is 2^63. For -42 the
    // magnitude is 42, the digits are stored as "24-", and the loop below emits "-42".
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0)
        digits[count++] = '-';
    // Digits are stored least significant first, so they are copied out backwards; a full buffer
    // cuts the tail.
    while (count > 0 && _length < kCapacity)
        _bytes[_length++] = digits[--count];
    return *this;
}

// Always sixteen zero-padded digits after "0x": 0x1f gives 0x000000000000001f.
QFPlatformCrashText& QFPlatformCrashText::appendHexadecimal(uint64_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    append("0x");
    for (int shift = 60; shift >= 0 && _length < kCapacity; shift -= 4)
        _bytes[_length++] = kDigits[(value >> shift) & 0xF];
    return *this;
}

// A full buffer gives up its last character to the line feed. The text is never NUL-terminated,
// and the length resets even when the write fails.
bool QFPlatformCrashText::writeLine(int descriptor)
{
    if (_length == kCapacity)
        _length--;
    _bytes[_length] = '\n';
    bool written = writeAll(descriptor, _bytes, _length + 1);
    _length = 0;
    return written;
}

// Trailing slashes are trimmed but a lone "/" is kept: "/var/crash//" becomes "/var/crash". An
// empty path, or one that does not fit with its terminator, gives -1.
int QFPlatformOpenCrashFolder(const char* path)
{
    // A final "/" would make the last component's link be followed.
    char trimmed[PATH_MAX];
    size_t length = std::strlen(path);
    while (length > 1 && path[length - 1] == '/')
        length--;
    if (length == 0 || length >= sizeof trimmed)
        return -1;
    std::memcpy(trimmed, path, length);
    trimmed[length] = '\0';
    return ::open(trimmed, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// unlinkat with flag 0 removes a file or link but not a directory, and a missing name is fine.
// O_EXCL then fails if anything has reappeared under the name in between.
int QFPlatformCreateCrashReportFile(int folder, const char* name)
{
    if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT)
        return -1;
    return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Every part is attempted even after an earlier one fails, because each write is evaluated before
// "&& written". The backtrace symbols go straight to the descriptor and do not affect the result.
bool QFPlatformWriteCrashReport(int descriptor, const QFPlatformCrashInformation* information)
{
    QFPlatformCrashText text;
    bool written = text.append("Fennic crash report").writeLine(descriptor);
    written = text.append("Signal: ").appendDecimal(information->signal).append(" (").append(signalName(information->signal))
                  .append("), code ").appendDecimal(information->code).writeLine(descriptor) && written;
    written = text.append("Address: ").appendHexadecimal(reinterpret_cast<uintptr_t>(information->address))
                  .writeLine(descriptor) && written;
    written = text.append("Process: ").appendDecimal(information->processId).writeLine(descriptor) && written;
    written = text.append("Thread: ").appendDecimal(information->threadId).writeLine(descriptor) && written;
    written = text.append("").writeLine(descriptor) && written;

    written = text.append("Call stack:").writeLine(descriptor) && written;
    void* frames[kLargestStack];
    // The walk starts in the caller, so the handler's own frames appear at the top of the stack.
    int count = ::backtrace(frames, kLargestStack);
    ::backtrace_symbols_fd(frames, count, descriptor);
    written = text.append("").writeLine(descriptor) && written;

    // With the map, the addresses above can be read back to functions after the process is gone.
    written = text.append("Memory map:").writeLine(descriptor) && written;
    written = copyFile("/proc/self/maps", descriptor) && written;
    return written;
}

// A directory that was deleted while its descriptor stayed open reports a link count of zero.
bool QFPlatformCrashFolderIsPresent(int folder)
{
    struct stat status;
    return ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_nlink > 0;
}
