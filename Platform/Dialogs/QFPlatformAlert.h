#pragma once

#include "Platform/Display/QFPlatformIntRect.h"

#include <cstdint>
#include <string>
#include <vector>

class QFPlatformDisplay;
class QFPlatformFont;

// Our own alert window: the stand-in for the original platform's message box built from a
// dialog template. The toolkit lays the alert out (sizes, the places of the icon, the text and
// the buttons); this draws what it is given (a classic face, the exclamation icon, the text
// wrapped in its frame, raised buttons, the first the default) in a top-level dialog window,
// transient for the host's top-level, and waits in a nested turn of the run loop until a button
// is pressed: a click (press and release on the same button) or Return, which presses the
// default button. Escape and the window manager's close box do nothing: an alert has no cancel.
// Each alert keeps its own layout, so an alert opened while another waits (from a timer) takes
// nothing of the first. A scripted back end answers instead when one is installed
// (QFPlatformDialogScript).
//
// User-interface thread only.

struct QFPlatformAlertButton {
    std::string title;
    QFPlatformIntRect frame; // in the window
};

struct QFPlatformAlertLayout {
    std::string title; // the window's
    std::string text; // UTF-8; line feeds break lines
    int32_t width = 0; // the window's inside
    int32_t height = 0;
    QFPlatformIntRect iconFrame;
    QFPlatformIntRect textFrame;
    std::vector<QFPlatformAlertButton> buttons; // one to three; the first is the default
    QFPlatformFont* font = nullptr; // the text's and the buttons' (the system's dialog font); must outlive the alert
};

/** The index of the button pressed, or -1 when the alert could not be shown (no display, no
 *  button, the window could not be made or went away). `owner` is a window of the host's (its
 *  top-level is looked up), 0 for none. */
int32_t QFPlatformRunAlert(QFPlatformDisplay* display, uint32_t owner, const QFPlatformAlertLayout& layout);

/** Draws the alert as its window shows it, with `pressed` (or -1) held down. */
void QFPlatformDrawAlert(class QFPlatformSurface& surface, const QFPlatformAlertLayout& layout, int32_t pressed);
