#pragma once

#include "Vask/KSPluginApplication.h"

class QFAtomicRootView;
class QFLock;

/**
 * The one application object of a process the plug-in is loaded into, made by the wrapper on
 * the first host call that needs it and released when the last plug-in instance goes. It keeps
 * the root views of every editor open in a host window, from any instance: its idle painting
 * serves them all, and framework code that walks the windows reaches them.
 *
 * Errors inside the host end in an internal-error alert (handleFatalError,
 * handleRunloopException), never in the end of the host's process.
 *
 * Ownership: retains its bundle identifier and the listed root views. Thread: the host's
 * user-interface thread; the root-view list is guarded by its own recursive lock, because several
 * instances may open, idle and close editors.
 *
 *     QFPlugInApplication* application = QFNew<QFPlugInApplication>();
 *     application->setBundleIdentifier(QFSTR("com.harvenlo.fennicinstrument.vst"));
 *     application->launchInHost();
 *     QFPlugInApplicationRegisterResourceFile();
 */
class QFPlugInApplication : public KSPluginApplication {
public:
    /** The process's application when it is a plug-in application; null otherwise. */
    static QFPlugInApplication* getPlugInApplication();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** False. */
    bool isStandaloneApplication() override;
    /** The base's, with "QFTitleInfo" = "QFPlugInApplication" added where it is missing. */
    QFDictionary* getInfoDictionary() override;
    /** The base's windows, then every embedded root view, under the lock. */
    void displayAllWindowsIfNeeded() override;
    /** The internal-error alert with the message. */
    void handleFatalError(QFString* message) override;
    /** The internal-error alert with "<name>: <reason>". */
    void handleRunloopException(QFException* exception) override;

    QFString* getBundleIdentifier() const { return _bundleIdentifier; }
    /** Retained. */
    void setBundleIdentifier(QFString* identifier);

    /**
     * The start-up inside the host: the preferences opened at the registry path (else as the
     * preferences file); the resource location and the locale list checked, an "English" locale
     * made from the default locale dictionary when there is none; the launch; then
     * "QFApplicationFinishedLaunchingNotification" posted for the next idle time. Raises
     * "QFAssertionException" ("preferences != 0", "resourceFilePath != 0", "locales != 0").
     */
    void launchInHost();

    /** Appends the root view unless it is listed already. */
    void addEmbeddedWindow(QFAtomicRootView* rootView);
    /** Removes the root view, by identity; nothing when it is not listed. */
    void removeEmbeddedWindow(QFAtomicRootView* rootView);
    /** A new autoreleased copy of the list, taken under the lock. */
    QFList* getEmbeddedWindows();

    /**
     * "<title> detected an internal error. It's recommended to restart the host application to
     * avoid data loss." with "OK" (0) and "Show details" (1); the details are a second alert with
     * the text, whose answer is then returned.
     */
    int32_t showInternalErrorAlert(QFString* text);

private:
    QFString* _bundleIdentifier = nullptr;
    QFList* _embeddedRootViews = nullptr;
    QFLock* _embeddedRootViewsLock = nullptr;
};

/** Adds the application's resource folder to the folders resource look-ups search first, so the
 *  editor's documents are found; nothing without a plug-in application. */
void QFPlugInApplicationRegisterResourceFile();
