#include "QFUserInterface/Application/QFApplication.h"

#include "Platform/Files/QFPlatformModuleFolder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <string>

namespace {

QFAlertPanelHook gAlertPanelHook = nullptr;
QFFilePath* gResourceDirectory = nullptr;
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

void QFApplication::setResourceDirectory(QFFilePath* folder)
{
    QFAssign(gResourceDirectory, folder);
}

QFFilePath* QFApplication::getResourceDirectory()
{
    if (gResourceDirectory)
        return gResourceDirectory;
    const std::string folder = QFPlatformGetModuleFolder() + "/Resources";
    return QFFilePath::createWithPosixPath(QFString::createWithCString(folder.c_str()));
}

QFFilePath* QFApplication::findResourceWithNameAndTypes(QFString* name, QFList* types)
{
    if (!name || name->getLength() == 0)
        return nullptr;
    QFList* fileTypes = types ? QFFileType::getFileTypesForTypesOrExtensions(types) : nullptr;
    const auto isOfTypes = [fileTypes](QFFilePath* path) {
        if (!fileTypes)
            return true;
        QFFileType* type = path->getFileType();
        for (int32_t i = 0; i < fileTypes->getCount(); i++) {
            if (type && type->isEqual(fileTypes->getObjectAtIndex(i)))
                return true;
        }
        return false;
    };
    if (fileTypes) {
        for (int32_t i = 0; i < fileTypes->getCount(); i++) {
            QFList* extensions = static_cast<QFFileType*>(fileTypes->getObjectAtIndex(i))->getExtensions();
            for (int32_t j = 0; extensions && j < extensions->getCount(); j++) {
                QFString* suffix = QFString::createWithFormat("%@%@", QFSTR("."), extensions->getObjectAtIndex(j));
                if (name->hasSuffix(suffix) && name->getLength() > suffix->getLength()) {
                    name = name->getSubstringToIndex(name->getLength() - suffix->getLength());
                    break;
                }
            }
        }
    }
    QFFilePath* folder = getResourceDirectory();
    QFList* entries = folder ? folder->getDirectoryContent() : nullptr;
    for (int32_t i = 0; entries && i < entries->getCount(); i++) {
        auto* entry = static_cast<QFFilePath*>(entries->getObjectAtIndex(i));
        QFString* posix = entry->getPosixPath();
        if (!posix || !posix->containsString(name))
            continue;
        QFString* last = entry->getLastPathComponent();
        if (last && last->isEqual(name))
            return entry;
        QFString* stem = entry->getLastPathComponentWithoutExtension();
        if (stem && stem->isEqual(name) && isOfTypes(entry))
            return entry;
    }
    return nullptr;
}
