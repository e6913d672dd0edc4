#include "QFUserInterface/Application/QFApplication.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

QFAlertPanelHook gAlertPanelHook = nullptr;
void* gAlertPanelContext = nullptr;
QFOpenPanelHook gOpenPanelHook = nullptr;
void* gOpenPanelContext = nullptr;

bool hasText(QFString* text)
{
    return text && text->getLength() > 0;
}

} // namespace

QFApplication* QFApplication::getApplication()
{
    static QFApplication* const application = QFNew<QFApplication>();
    return application;
}

void QFApplication::setAlertPanelHook(QFAlertPanelHook hook, void* context)
{
    gAlertPanelHook = hook;
    gAlertPanelContext = hook ? context : nullptr;
}

void QFApplication::setOpenPanelHook(QFOpenPanelHook hook, void* context)
{
    gOpenPanelHook = hook;
    gOpenPanelContext = hook ? context : nullptr;
}

QFClassDescription* QFApplication::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFApplication", "QFObject", &QFMakeBare<QFApplication> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

int32_t QFApplication::runAlertPanel(QFString* title, QFString* text, QFString* firstButton, QFString* secondButton, QFString* thirdButton)
{
    QFAssertOr(text != 0, return -1);
    QFString* first = hasText(firstButton) ? firstButton : QFSTR("OK");
    QFString* second = hasText(secondButton) ? secondButton : nullptr;
    QFString* third = hasText(thirdButton) ? thirdButton : nullptr;
    if (gAlertPanelHook)
        return gAlertPanelHook(title, text, first, second, third, gAlertPanelContext);
    QFLog("Alert%s%s: %s [%s]", title ? " " : "", title ? title->getCString() : "", text->getCString(), first->getCString());
    return 0;
}

QFList* QFApplication::runOpenPanel(QFFilePath* startFolder, QFList* fileTypes, int32_t flags)
{
    QFList* chosen = QFAutorelease(QFNew<QFList>());
    if (!gOpenPanelHook) {
        QFLog("Open panel%s%s: no one to choose, cancelled", startFolder ? " in " : "",
              startFolder && startFolder->getPosixPath() ? startFolder->getPosixPath()->getCString() : "");
        return chosen;
    }
    QFList* answer = gOpenPanelHook(startFolder, fileTypes, flags, gOpenPanelContext);
    for (int32_t i = 0; answer && i < answer->getCount(); i++) {
        if (auto* path = dynamic_cast<QFFilePath*>(answer->getObjectAtIndex(i)))
            chosen->addObject(path);
    }
    return chosen;
}
