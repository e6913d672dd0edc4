#include "QFUserInterface/Application/QFApplication.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

QFAlertPanelHook gAlertPanelHook = nullptr;
void* gAlertPanelContext = nullptr;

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
