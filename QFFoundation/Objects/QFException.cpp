/*
 * Raises and catches exceptions through a per-thread chain of handler frames, and handles uncaught
 * exceptions and fatal errors. QFExceptionHandlerPush links a frame as innermost and records the
 * outer frame, the autorelease pool depth and the count of in-flight C++ exceptions. raise unlinks
 * the innermost frame, stores a retained exception in it and throws an Unwind that carries the
 * frame. Caught then releases the pools opened since the push and drops the exception when it is
 * destroyed. With no fitting frame, raise calls the uncaught handler, which reports the first such
 * exception through QFFatalError, and QFFatalError logs once, calls an optional hook and ends the
 * current task unless termination is disabled.
 */
#include "QFFoundation/Objects/QFException.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFCLocaleScope.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Threads/QFThread.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

using UncaughtHandler = void (*)(QFException*);

// Null until the first raise installs reportUncaughtException; after the first report it is
// swapped for ignoreUncaughtException.
std::atomic<UncaughtHandler> gUncaughtHandler { nullptr };
std::atomic<void (*)(const char*)> gFatalErrorHook { nullptr };
std::atomic<bool> gFatalErrorOccurred { false };
std::atomic<bool> gTerminationDisabled { false };

// Expected failures that callers test for routinely; logging them would only be noise.
constexpr const char* kQuietNames[] = {
    "QFKeyValueCodingException",
    "QFSoundFileFormatNotSupportedException",
    "QFSoundFileCannotReadFileException",
    "QFSoundFileCannotOpenFileException",
    "QFUnsupportedFileFormatException",
};

// Null strings print as empty text.
const char* textOf(QFString* string)
{
    return string ? string->getCString() : "";
}

void ignoreUncaughtException(QFException*)
{
}

void reportUncaughtException(QFException* exception)
{
    // Only the first uncaught exception of the process is reported; later ones are ignored.
    UncaughtHandler expected = &reportUncaughtException;
    // The compare-and-swap lets exactly one caller report, even when several threads reach this at
    // once.
    if (!gUncaughtHandler.compare_exchange_strong(expected, &ignoreUncaughtException))
        return;
    QFFatalError("Uncaught exception %s, reason: %s", textOf(exception->getName()), textOf(exception->getReason()));
}

// An exact, case-sensitive match against kQuietNames.
bool isQuiet(QFString* name)
{
    if (!name)
        return false;
    const char* text = name->getCString();
    for (const char* quiet : kQuietNames) {
        if (std::strcmp(text, quiet) == 0)
            return true;
    }
    return false;
}

} // namespace

QFClassDescription* QFException::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFException", "QFObject", &QFMakeBare<QFException> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFException::releaseObjects()
{
    QFRelease(_name);
    QFRelease(_reason);
    QFRelease(_userInfo);
    QFObject::releaseObjects();
}

void QFException::setNameReasonAndUserInfo(QFString* name, QFString* reason, QFObject* userInfo)
{
    QFAssign(_name, name);
    QFAssign(_reason, reason);
    QFAssign(_userInfo, userInfo);
}

void QFException::raise()
{
    UncaughtHandler none = nullptr;
    // Installs the reporter only when no handler is set, so a handler already swapped to ignore
    // after a report stays in place.
    gUncaughtHandler.compare_exchange_strong(none, &reportUncaughtException);

    if (!isQuiet(_name))
        QFLog("Realexception %s %s", textOf(_name), textOf(_reason));

    QFThread* thread = QFThread::getCurrentThread();
    QFExceptionHandlerFrame* frame = thread ? thread->getInnermostHandlerFrame() : nullptr;
    // A clean-up that an unwinding runs may raise only to a frame it opened itself: a throw
    // past its own end would stop the process.
    if (!frame || std::uncaught_exceptions() != frame->uncaughtExceptions) {
        // If the handler returns, because later exceptions are ignored after the first report or
        // because termination is disabled, raise returns to its caller.
        gUncaughtHandler.load()(this);
        return;
    }
    // The frame is unlinked before the throw, so a raise from the catching code goes to the next
    // outer frame.
    thread->setInnermostHandlerFrame(frame->link);
    // This retain is dropped by Caught's destructor.
    frame->caughtException = QFRetain(this);
    throw QFExceptionDetail::Unwind { frame };
}

QFString* QFException::getName()
{
    return _name;
}

QFString* QFException::getReason()
{
    return _reason;
}

QFObject* QFException::getUserInfo()
{
    return _userInfo;
}

void QFException::log()
{
    if (_reason)
        QFLog("%s: %s", textOf(_name), textOf(_reason));
    else
        QFLog("%s", textOf(_name));
}

bool QFException::hasName(const char* name)
{
    return _name && name && std::strcmp(_name->getCString(), name) == 0;
}

// Records what the catch side checks later: the outer frame, the pool depth for Caught and the
// in-flight exception count for raise. Without a current thread the frame is not linked.
void QFExceptionHandlerPush(QFExceptionHandlerFrame* frame)
{
    QFThread* thread = QFThread::getCurrentThread();
    frame->caughtException = nullptr;
    frame->link = thread ? thread->getInnermostHandlerFrame() : nullptr;
    frame->poolDepth = thread ? thread->getAutoreleasePoolCount() : 0;
    frame->uncaughtExceptions = std::uncaught_exceptions();
    if (thread)
        thread->setInnermostHandlerFrame(frame);
}

// Unlinks the innermost frame, and does nothing when there is no thread or no frame.
void QFExceptionHandlerPop()
{
    QFThread* thread = QFThread::getCurrentThread();
    if (QFExceptionHandlerFrame* frame = thread ? thread->getInnermostHandlerFrame() : nullptr)
        thread->setInnermostHandlerFrame(frame->link);
}

QFExceptionHandlerFrame* QFExceptionGetInnermostHandlerFrame()
{
    QFThread* thread = QFThread::getCurrentThread();
    return thread ? thread->getInnermostHandlerFrame() : nullptr;
}

void QFExceptionDetail::unlink(QFExceptionHandlerFrame* frame)
{
    // Guards inside it have unlinked their own frames on the way out, so a frame still in the
    // chain is the innermost; one that a raise unlinked already stays out.
    QFThread* thread = QFThread::getCurrentThread();
    if (thread && thread->getInnermostHandlerFrame() == frame)
        thread->setInnermostHandlerFrame(frame->link);
}

QFExceptionDetail::Caught::Caught(QFExceptionHandlerFrame* frame)
    : _exception(frame->caughtException)
{
    // Pools opened between the frame and the raise were abandoned: release them, innermost first,
    // so the pool stack never grows with every caught raise.
    QFThread* thread = QFThread::getCurrentThread();
    while (thread && thread->getAutoreleasePoolCount() > frame->poolDepth) {
        QFAutoreleasePool* pool = thread->getInnermostAutoreleasePool();
        thread->removeAutoreleasePool(pool);
        pool->release();
    }
}

QFExceptionDetail::Caught::~Caught()
{
    if (_exception)
        _exception->release();
}

static QFException* newException(QFString* name, QFString* reason)
{
    auto* exception = QFNew<QFException>();
    exception->setNameReasonAndUserInfo(name, reason, nullptr);
    // Autoreleased; the catcher's reference is the separate retain that raise takes.
    exception->autorelease();
    return exception;
}

void QFExceptionRaiseWithArguments(QFString* name, const char* format, std::span<const QFFormatArgument> arguments)
{
    QFString* reason = QFString::createWithFormatArguments(format, arguments);
    newException(name, reason)->raise();
}

void QFExceptionRaiseWithName(QFString* name)
{
    newException(name, nullptr)->raise();
}

// Scans back from the second-to-last character for a separator, so "src/a.cpp" gives "a.cpp". The
// first and last characters are never checked, so "/a" comes back whole.
const char* QFAssertionFileName(const char* path)
{
    if (!path)
        return "";
    size_t length = std::strlen(path);
    for (size_t i = length >= 2 ? length - 2 : 0; i > 0; i--) {
        if (path[i] == '/' || path[i] == '\\')
            return path + i + 1;
    }
    return path;
}

void QFFatalError(const char* format, ...)
{
    bool expected = false;
    // Only the first fatal error is handled, and later calls return at once.
    if (!gFatalErrorOccurred.compare_exchange_strong(expected, true))
        return;
    char text[1024];
    QFCLocaleScope locale;
    va_list arguments;
    va_start(arguments, format);
    // The text is cut to 1023 characters, and on a formatting error it is emptied.
    if (std::vsnprintf(text, sizeof text, format, arguments) < 0)
        text[0] = 0;
    va_end(arguments);
    QFLog("%s", text);
    if (auto hook = gFatalErrorHook.load())
        hook(text);
    // Ends the current task unless QFDisableTermination was called.
    QFCallAbortHook();
}

void QFSetFatalErrorHook(void (*hook)(const char* text))
{
    gFatalErrorHook.store(hook);
}

bool QFHasFatalErrorOccurred()
{
    return gFatalErrorOccurred.load();
}

void QFDisableTermination()
{
    gTerminationDisabled.store(true);
}

bool QFIsTerminationDisabled()
{
    return gTerminationDisabled.load();
}

void QFCallAbortHook()
{
    if (!gTerminationDisabled.load())
        QFTask::getCurrentTask()->exit();
}

void QFAssertionFailed(int32_t line, const char* file, const char* condition)
{
    QFExceptionRaise(QFSTR("QFAssertionException"), "Assertion failed in line %d of %s: %s.", line, QFAssertionFileName(file), condition);
}

void QFRaiseNotImplemented(int32_t line, const char* file)
{
    QFExceptionRaise(QFSTR("QFNotImplementedException"), "Function at line %d not implemented yet in %s.", line, file);
}

void QFRaiseObsolete(int32_t line, const char* file)
{
    QFExceptionRaise(QFSTR("QFFunctionIsObsoleteException"), "Function at line %d in %s is obsolete.", line, file);
}
