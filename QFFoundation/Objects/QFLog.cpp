/*
 * Writes formatted log lines to standard output behind one process-wide atomic off switch. Each
 * line is formatted into a heap buffer sized from the format, while a QFCLocaleScope is held, and
 * then goes out with its line end in one flushed write.
 */
#include "QFFoundation/Objects/QFLog.h"

#include "QFFoundation/Objects/QFCLocaleScope.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
std::atomic<bool> gLoggingDisabled { false };
constexpr size_t kUnformattedLength = 8192;
}

void QFDisableLogging()
{
    gLoggingDisabled.store(true, std::memory_order_relaxed);
}

void QFEnableLogging()
{
    gLoggingDisabled.store(false, std::memory_order_relaxed);
}

bool QFIsLoggingEnabled()
{
    return !gLoggingDisabled.load(std::memory_order_relaxed);
}

static void writeLine(const char* text, size_t length)
{
    // One write per line keeps lines of different threads apart.
    std::unique_ptr<char[]> line(new char[length + 1]);
    std::memcpy(line.get(), text, length);
    line[length] = '\n';
    std::fwrite(line.get(), 1, length + 1, stdout);
    std::fflush(stdout);
}

void QFLog(const char* format, ...)
{
    // A null format writes nothing, just as a disabled log does.
    if (gLoggingDisabled.load(std::memory_order_relaxed) || !format)
        return;
    size_t formatLength = std::strlen(format);
    // A format of 8192 bytes or more is written as it stands, with its arguments left unformatted.
    if (formatLength >= kUnformattedLength) {
        writeLine(format, formatLength);
        return;
    }
    // Room is three times the format plus 1024 bytes; a 100-byte format gets 1324 bytes.
    size_t room = 3 * formatLength + 1024;
    std::unique_ptr<char[]> buffer(new char[room]);
    QFCLocaleScope locale;
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(buffer.get(), room, format, arguments);
    va_end(arguments);
    // A formatting error writes nothing.
    if (written < 0)
        return;
    // A text longer than the buffer is cut at its end, never written past it.
    size_t length = static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room - 1;
    writeLine(buffer.get(), length);
}

const char* QFGetLogFilePath()
{
    return nullptr;
}
