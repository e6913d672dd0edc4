#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Strings/QFFormatArgument.h"

#include <cstdint>
#include <span>

/**
 * A named failure with a reason text and optional user info. Raised exceptions travel to the
 * innermost handler frame of the raising thread; the one way to catch them is QFGuard:
 *
 *     QFGuard([&] { file->readHeader(); },
 *             [&](QFException* e) {
 *                 if (!e->hasName("QFFileException"))
 *                     e->raise(); // passes it on to the enclosing frame
 *             });
 *
 * With no frame in place the first uncaught exception of the process becomes a fatal error and
 * `raise` returns; code after a failed check then goes on (the plug-in never ends the host).
 * The caught exception is valid while the handler runs; retain it to keep it longer.
 */
class QFException : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    virtual void setNameReasonAndUserInfo(QFString* name, QFString* reason, QFObject* userInfo);
    /** Does not return while a handler frame is in place. */
    virtual void raise();
    virtual QFString* getName();
    virtual QFString* getReason();
    virtual QFObject* getUserInfo();
    /** Logs "name: reason", or the name alone. */
    virtual void log();

    bool hasName(const char* name);

private:
    QFString* _name = nullptr;
    QFString* _reason = nullptr;
    QFObject* _userInfo = nullptr;
};

/** A frame of the per-thread handler chain; lives on the stack of QFGuard. */
struct QFExceptionHandlerFrame {
    QFExceptionHandlerFrame* link;
    QFException* caughtException;
    int32_t poolDepth; // autorelease pools above this depth were abandoned by a raise
    // C++ exceptions in flight when the frame was pushed; a raise can reach the frame only
    // while the count is the same, so never from a clean-up that a later unwinding runs.
    int32_t uncaughtExceptions;
};

void QFExceptionHandlerPush(QFExceptionHandlerFrame* frame);
void QFExceptionHandlerPop();
QFExceptionHandlerFrame* QFExceptionGetInnermostHandlerFrame();

/** Raises an exception whose reason is formatted with "%@" formatting. */
void QFExceptionRaiseWithArguments(QFString* name, const char* format, std::span<const QFFormatArgument> arguments);

template <class... Args>
void QFExceptionRaise(QFString* name, const char* format, const Args&... args)
{
    const QFFormatArgument arguments[] = { QFFormatArgument(args)..., QFFormatArgument(nullptr) };
    QFExceptionRaiseWithArguments(name, format, std::span(arguments, sizeof...(Args)));
}

/** Raises an exception with a name and no reason. */
void QFExceptionRaiseWithName(QFString* name);

/** The part of a source path after its last "/" or "\". */
const char* QFAssertionFileName(const char* path);

/** Logs the first fatal error of the process, hands it to the hook and ends the process
 *  unless termination is off. Later fatal errors are ignored. Texts are cut at 1023 bytes. */
void QFFatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void QFSetFatalErrorHook(void (*hook)(const char* text));
bool QFHasFatalErrorOccurred();
void QFDisableTermination();
bool QFIsTerminationDisabled();
/** Ends the process through the current task unless termination is off. */
void QFCallAbortHook();

void QFAssertionFailed(int32_t line, const char* file, const char* condition);
void QFRaiseNotImplemented(int32_t line, const char* file);
void QFRaiseObsolete(int32_t line, const char* file);

/** Checks a precondition; on failure raises "QFAssertionException" and, if that returns
 *  (no handler frame), runs `onFailure` so the method can leave safely. */
#define QFAssertOr(condition, onFailure)                               \
    do {                                                               \
        if (!(condition)) [[unlikely]] {                               \
            QFAssertionFailed(__LINE__, __FILE__, #condition);         \
            onFailure;                                                 \
        }                                                              \
    } while (0)

#define QFAssert(condition) QFAssertOr(condition, (void)0)
#define QFNotImplemented() QFRaiseNotImplemented(__LINE__, __FILE__)
#define QFObsolete() QFRaiseObsolete(__LINE__, __FILE__)

namespace QFExceptionDetail {

// Carries a raise to its frame. Only QFGuard catches it, so C++ locals in between unwind.
struct Unwind {
    QFExceptionHandlerFrame* frame;
};

// Takes a frame out of the chain when it is still the innermost one.
void unlink(QFExceptionHandlerFrame* frame);

// Keeps a guard's frame in the chain exactly as long as the guard's stack lives: however the
// body ends (normally, by another frame's raise, by a C++ exception or by the unwinding that
// ends a thread), the frame leaves the chain with it. A raise to this frame unlinked it already.
class FrameLink {
public:
    explicit FrameLink(QFExceptionHandlerFrame* frame) : _frame(frame) { QFExceptionHandlerPush(frame); }
    ~FrameLink() { unlink(_frame); }
    FrameLink(const FrameLink&) = delete;
    FrameLink& operator=(const FrameLink&) = delete;

private:
    QFExceptionHandlerFrame* _frame;
};

// Releases the pools a raise abandoned and holds the caught exception while the handler runs.
class Caught {
public:
    explicit Caught(QFExceptionHandlerFrame* frame);
    ~Caught();
    Caught(const Caught&) = delete;
    Caught& operator=(const Caught&) = delete;

private:
    QFException* _exception;
};

} // namespace QFExceptionDetail

/** Runs `body` inside a handler frame; an exception raised in it goes to `handler`. C++
 *  exceptions pass through untouched, and the frame leaves the chain with them. */
template <class Body, class Handler>
void QFGuard(Body&& body, Handler&& handler)
{
    QFExceptionHandlerFrame frame;
    QFExceptionDetail::FrameLink link(&frame);
    try {
        body();
    } catch (const QFExceptionDetail::Unwind& unwind) {
        if (unwind.frame != &frame)
            throw;
        QFExceptionDetail::Caught caught(&frame);
        handler(frame.caughtException);
    }
}
