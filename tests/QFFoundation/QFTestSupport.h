#pragma once

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <functional>
#include <string>

/** The name of the exception the body raised, or an empty text when it raised none. */
std::string raisedExceptionName(const std::function<void()>& body);

/** The reason of the exception the body raised, or an empty text. */
std::string raisedExceptionReason(const std::function<void()>& body);

/** What the body wrote to standard output (the log). */
std::string capturedLog(const std::function<void()>& body);

/** Counts the instances of a test class alive; each test class derives from it. */
class QFCountedObject : public QFObject {
public:
    QFCountedObject() { liveCount++; }
    ~QFCountedObject() override { liveCount--; }
    static inline int32_t liveCount = 0;
};
