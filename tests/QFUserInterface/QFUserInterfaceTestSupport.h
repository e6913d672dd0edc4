#pragma once

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFApplication.h"

#include <cstdint>
#include <string>
#include <vector>

// What the end-of-event step did, in order: activities as their numbers, the application's
// hooks as these marks.
inline constexpr int32_t kDeliveredMark = -1;
inline constexpr int32_t kIdleMark = -2;
inline constexpr int32_t kDisplayMark = -3;
inline constexpr int32_t kIdleTasksMark = -4;

/** An application that records its hooks into a shared trace and names itself, so no base
 *  operation logs that a subclass should fill it. */
class QFTestApplication : public QFApplication {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTestApplication", "QFApplication", &QFMakeBare<QFTestApplication> };
        static QFClassSlot slot;
        return slot.describe<QFApplication>(kRecord, this);
    }
    QFDictionary* getInfoDictionary() override { return info; }
    void idle() override
    {
        record(kIdleMark);
        if (idleHook)
            idleHook();
    }
    void displayAllWindowsIfNeeded() override
    {
        record(kDisplayMark);
        QFApplication::displayAllWindowsIfNeeded();
    }
    void performIdleTasks() override
    {
        record(kIdleTasksMark);
        QFApplication::performIdleTasks();
    }
    void handleRunloopException(QFException* exception) override;

    void record(int32_t mark)
    {
        if (trace)
            trace->push_back(mark);
    }

    std::vector<int32_t>* trace = nullptr;
    QFDictionary* info = nullptr;
    void (*idleHook)() = nullptr;
    std::vector<std::string> runloopExceptions;
};
