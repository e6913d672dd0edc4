/*
 * Adapts the framework's application object to life inside a host's process. It reports itself as
 * not standalone and fills in a default title in the info dictionary. Fatal errors and run-loop
 * exceptions go to a two-step alert instead of ending the process. Editor root views from every
 * instance sit in one list guarded by its own lock; idle painting walks that list after the base's
 * windows. launchInHost sets the preferences location before the default preferences are first
 * fetched, so it must run before anything else reads preferences.
 */
#include "vst/QFPlugInApplication.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFUserInterface/Views/QFAtomicRootView.h"

QFPlugInApplication* QFPlugInApplication::getPlugInApplication()
{
    // dynamic_cast gives null both when no application exists and when the process's application
    // is of another class.
    return dynamic_cast<QFPlugInApplication*>(QFApplication::getApplication());
}

QFClassDescription* QFPlugInApplication::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPlugInApplication", "KSPluginApplication", &QFMakeBare<QFPlugInApplication> };
    static QFClassSlot slot;
    return slot.describe<KSPluginApplication>(kRecord, this);
}

void QFPlugInApplication::initObject()
{
    KSPluginApplication::initObject();
    // The list and its lock exist from here until releaseObjects; the embedded-window methods use
    // both without checking for null.
    _embeddedRootViews = QFNew<QFList>();
    _embeddedRootViewsLock = QFNew<QFLock>();
}

void QFPlugInApplication::releaseObjects()
{
    KSPluginApplication::releaseObjects();
    QFRelease(_embeddedRootViews);
    QFRelease(_embeddedRootViewsLock);
    QFRelease(_bundleIdentifier);
}

bool QFPlugInApplication::isStandaloneApplication()
{
    return false;
}

QFDictionary* QFPlugInApplication::getInfoDictionary()
{
    // Without a base dictionary, a new one holds only the title. An existing one is changed in
    // place, so a title the base already set is kept.
    QFDictionary* info = KSPluginApplication::getInfoDictionary();
    if (!info)
        return QFDictionary::createWithObjectsAndKeys(QFSTR("QFPlugInApplication"), QFSTR("QFTitleInfo"));
    if (!info->getObjectForKey(QFSTR("QFTitleInfo")))
        info->setObjectForKey(QFSTR("QFPlugInApplication"), QFSTR("QFTitleInfo"));
    return info;
}

void QFPlugInApplication::displayAllWindowsIfNeeded()
{
    KSPluginApplication::displayAllWindowsIfNeeded();
    QFLockScope lock(_embeddedRootViewsLock);
    QFAutoreleasePoolScope pool;
    // A root view may leave the list while another paints (its editor closed from a view's action).
    QFScopedRelease<QFList> painting(QFList::newWithObjects());
    // Walking a snapshot means a root view removed during displayIfNeeded changes only
    // _embeddedRootViews, so this loop's count and indexes stay valid.
    painting->addObjectsFromList(_embeddedRootViews);
    for (int32_t i = 0; i < painting->getCount(); i++)
        static_cast<QFAtomicRootView*>(painting->getObjectAtIndex(i))->displayIfNeeded();
}

void QFPlugInApplication::handleFatalError(QFString* message)
{
    showInternalErrorAlert(message);
}

void QFPlugInApplication::handleRunloopException(QFException* exception)
{
    // The detail text reads "<name>: <reason>", the same form launch failures use in
    // QFVstWrapperEnsureApplication.
    showInternalErrorAlert(QFString::createWithFormat("%@: %@", exception->getName(), exception->getReason()));
}

void QFPlugInApplication::setBundleIdentifier(QFString* identifier)
{
    QFAssign(_bundleIdentifier, identifier);
}

void QFPlugInApplication::launchInHost()
{
    // The registry path takes precedence; the file path is used only when there is no registry
    // path, and with neither, nothing is set here.
    if (QFString* registryPath = getPreferencesRegistryPath())
        QFPreferences::setRegistryPath(registryPath);
    else if (QFFilePath* file = getPreferencesFilePath())
        QFPreferences::setFilePath(file);
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    QFAssert(preferences != 0);

    QFFilePath* resourceFilePath = getResourceDirectory();
    QFAssert(resourceFilePath != 0);

    QFList* locales = QFLocale::getLocales();
    QFAssert(locales != 0);
    // The framework's texts need a default locale even when the resources bring none.
    if (locales->getCount() == 0)
        QFAutorelease(QFNew<QFLocale>())->initWithLanguageAndDictionary(QFSTR("English"), getDefaultLocaleDictionary());

    launch();
    // Posting for idle time lets the caller finish its own steps, such as registering the resource
    // folder, before observers react.
    QFNotificationCenter::getDefaultCenter()->postNotificationWhenIdle(QFSTR("QFApplicationFinishedLaunchingNotification"), this);
}

void QFPlugInApplication::addEmbeddedWindow(QFAtomicRootView* rootView)
{
    if (!rootView)
        return;
    QFLockScope lock(_embeddedRootViewsLock);
    // The identity check keeps each root view listed once, even when addEmbeddedWindow is called
    // twice for it.
    if (!_embeddedRootViews->containsObjectIdenticalTo(rootView))
        _embeddedRootViews->addObject(rootView);
}

void QFPlugInApplication::removeEmbeddedWindow(QFAtomicRootView* rootView)
{
    QFLockScope lock(_embeddedRootViewsLock);
    if (_embeddedRootViews->getCount() > 0)
        _embeddedRootViews->removeObjectIdenticalTo(rootView);
}

QFList* QFPlugInApplication::getEmbeddedWindows()
{
    QFLockScope lock(_embeddedRootViewsLock);
    // Callers get a copy so they can walk it without holding the lock while editors open or close.
    return QFList::createWithList(_embeddedRootViews);
}

int32_t QFPlugInApplication::showInternalErrorAlert(QFString* text)
{
    QFString* title = getApplicationTitle();
    QFString* message = QFString::createWithFormat(
        "%@ detected an internal error. It's recommended to restart the host application to avoid data loss.", title);
    // Only answer 1 ("Show details") goes on to the second alert; "OK" (0) or any other answer is
    // returned as it is.
    const int32_t pressed = runAlertPanel(title, message, QFSTR("OK"), QFSTR("Show details"), nullptr);
    if (pressed != 1)
        return pressed;
    // The second alert passes no button titles, and its answer becomes the return value.
    return runAlertPanel(title, text, nullptr, nullptr, nullptr);
}

void QFPlugInApplicationRegisterResourceFile()
{
    QFAutoreleasePoolScope pool;
    if (QFPlugInApplication* application = QFPlugInApplication::getPlugInApplication())
        application->addResourceDirectory(application->getResourceDirectory());
}
