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

/** Stands in for the user at a file chooser: gets the start folder (may be null), the allowed
 *  file types (QFFileType elements, may be null for any) and the flags, and answers the paths
 *  chosen (QFFilePath elements; null or empty for a cancel). */
using QFOpenPanelHook = QFList* (*)(QFFilePath* startFolder, QFList* fileTypes, int32_t flags, void* context);

/**
 * The one application object and its modal panels. Without a window system the panels have no
 * one to ask: an installed hook answers for the user (tests install one); without a hook an
 * alert is logged and its first button counts as pressed, and an open panel is logged and
 * counts as cancelled.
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
    /** Null removes the hook. */
    static void setOpenPanelHook(QFOpenPanelHook hook, void* context);

    QFClassDescription* getClassDescription() override;

    /** An alert with up to three buttons: an empty or missing first title becomes "OK", the
     *  second and third exist only with a title that is not empty. Answers the index of the
     *  pressed button, 0 for the first; -1 for an alert without text. */
    virtual int32_t runAlertPanel(QFString* title, QFString* text, QFString* firstButton, QFString* secondButton, QFString* thirdButton);
    /** A modal file chooser starting in the folder, offering files of the types (QFFileType
     *  elements; null offers every file). Answers a new autoreleased list of the chosen paths
     *  (QFFilePath), empty on cancel; what the hook answers that is no path is left out. */
    virtual QFList* runOpenPanel(QFFilePath* startFolder, QFList* fileTypes, int32_t flags);
};
