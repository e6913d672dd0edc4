#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFFilePath;
class QFList;
class QFString;

/** Stands in for the user at an alert: gets the panel's title (null for the application's),
 *  text and button titles (the first never null, absent ones null) and answers the index of
 *  the button pressed. */
using QFAlertPanelHook = int32_t (*)(QFString* title, QFString* text, QFString* first, QFString* second, QFString* third, void* context);

/**
 * The one application object and its modal panels. Without a window system the alert has no
 * one to ask: an installed hook answers for the user (tests install one), and without a hook
 * the alert is logged and its first button counts as pressed.
 *
 * Ownership: the application is made on first use and kept for the process. Thread: the
 * user-interface thread. Raises "QFAssertionException" for an alert without text.
 *
 *     int32_t pressed = QFApplication::getApplication()->runAlertPanel(nullptr, QFSTR("Replace it?"),
 *                                                                      QFSTR("Replace"), QFSTR("Cancel"), nullptr);
 */
class QFApplication : public QFObject {
public:
    static QFApplication* getApplication();
    /** Null removes the hook. */
    static void setAlertPanelHook(QFAlertPanelHook hook, void* context);

    QFClassDescription* getClassDescription() override;

    /** An alert with up to three buttons: an empty or missing first title becomes "OK", the
     *  second and third exist only with a title that is not empty. Answers the index of the
     *  pressed button, 0 for the first; -1 for an alert without text. */
    virtual int32_t runAlertPanel(QFString* title, QFString* text, QFString* firstButton, QFString* secondButton, QFString* thirdButton);

    /** Process-wide: the folder getResourceDirectory answers from now on; null goes back to
     *  the "Resources" folder beside the module. Tests and tools point it at their own. */
    static void setResourceDirectory(QFFilePath* folder);
    /** The resource folder ("Resources" beside the module unless set); it need not exist. */
    virtual QFFilePath* getResourceDirectory();
    /**
     * The resource file of that name among the types (file types or extensions; null for any):
     * a name ending in one of the types' extensions loses it. In the resource folder's sorted
     * listing, the first entry whose path contains the name and whose last component is the
     * name, or whose last component without extension is the name and whose type is one of
     * the types. Null when none is.
     */
    virtual QFFilePath* findResourceWithNameAndTypes(QFString* name, QFList* types);
};
