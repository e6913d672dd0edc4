#pragma once

#include "QFFoundation/Values/QFGeometry.h"
#include "QFUserInterface/Responders/QFResponder.h"

#include <cstdint>

class QFDocument;
class QFWindow;

/**
 * Owns one window and shows it for a document: the controller makes its window with a style
 * mask, becomes the window's next responder and hands on to its document. The window tells it
 * about closing, resizing, activation and hiding through the hooks below.
 *
 * Ownership: retains its window; its document is not retained (the document owns its
 * controllers). Thread: the user-interface thread.
 *
 *     QFWindowController* controller = QFAutorelease(QFNew<QFWindowController>());
 *     controller->createWindowWithStyleMask(QFClosableWindowMask | QFFloatingWindowMask);
 *     document->addWindowController(controller);
 */
class QFWindowController : public QFResponder {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** The document. */
    QFResponder* getNextResponder() override;

    /** A new window of that style, the controller's from now on (an earlier one is let go). */
    virtual QFWindow* createWindowWithStyleMask(int32_t styleMask);
    QFWindow* getWindow() { return _window; }
    /** Shows the window as the key window. */
    virtual void showWindow();

    // What the window tells its controller.
    /** Whether the window may close; true in the base. */
    virtual bool windowShouldClose();
    /** The size to use for a proposed content size; unchanged in the base. */
    virtual QFSize windowWillResize(float width, float height);
    /** A root view that is its own first responder hands the focus to its default one. */
    virtual void windowDidBecomeKey();
    virtual void windowDidResignKey();
    virtual void windowDidBecomeMain();
    virtual void windowDidResignMain();
    virtual void windowWillOrderOut();
    virtual void windowDidOrderOut();
    /** Orders the window out and lets it go; the document hears that its controller closed. */
    virtual void closeWindow();

    QFDocument* getDocument() { return _document; }
    void setDocument(QFDocument* document) { _document = document; }

protected:
    // Subclasses that build their window in other ways keep it here too.
    QFWindow* _window = nullptr;
    QFDocument* _document = nullptr;
};
