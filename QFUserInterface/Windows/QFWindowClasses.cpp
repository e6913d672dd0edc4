/*
 * Keeps one process-wide list of window class records, filled with the two application window
 * classes on the first registration call and handed out read-only afterwards.
 */
#include "QFUserInterface/Windows/QFWindowClasses.h"

namespace {

// The classic palette's index of the 3-D face colour.
constexpr int32_t kFaceColorIndex = 15;

std::vector<QFWindowClassRecord>& registeredClasses()
{
    static std::vector<QFWindowClassRecord> classes;
    return classes;
}

} // namespace

void QFRegisterWindowClasses(void*)
{
    std::vector<QFWindowClassRecord>& classes = registeredClasses();
    // A non-empty list means registration already ran, so repeated calls add no duplicates.
    if (!classes.empty())
        return;
    classes.push_back({ "QFAppWindowFloating", 16, true, "left_ptr", kFaceColorIndex });
    classes.push_back({ "QFAppWindowPanel", 16, true, "left_ptr", kFaceColorIndex });
}

const std::vector<QFWindowClassRecord>& QFGetRegisteredWindowClasses()
{
    return registeredClasses();
}
