#pragma once

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstddef>
#include <functional>
#include <string>

/** The string's characters, "(null)" for none. Test files share it: helpers at global scope
 *  meet every file compiled in the same unit, so they are declared once, here. */
std::string textOf(QFString* string);

/** The name of the exception the body raised, or an empty text when it raised none. */
std::string raisedExceptionName(const std::function<void()>& body);

/** The reason of the exception the body raised, or an empty text. */
std::string raisedExceptionReason(const std::function<void()>& body);

/** What the body wrote to standard output (the log). */
std::string capturedLog(const std::function<void()>& body);

/** Runs the body on a new thread with a stack of the given size and waits for it: a host's
 *  threads may have far smaller stacks than a test program's main thread. */
void runOnStackOfSize(size_t bytes, const std::function<void()>& body);

/** The processor time the calling thread has used, in seconds. Bounds on the work a test does
 *  measure it rather than the wall clock, which a loaded machine stretches many times over. */
double threadProcessorSeconds();

/** The text of the fatal error that recordFatalError saw last. Fatal errors are reported once
 *  per process, so tests check them in a death test's fresh process: install the hook there with
 *  QFSetFatalErrorHook(&recordFatalError), then compare gFatalText and leave with std::_Exit. */
extern char gFatalText[1024];
void recordFatalError(const char* text);

/** Counts the instances of a test class alive; each test class derives from it. */
class QFCountedObject : public QFObject {
public:
    QFCountedObject() { liveCount++; }
    ~QFCountedObject() override { liveCount--; }
    static inline int32_t liveCount = 0;
};
