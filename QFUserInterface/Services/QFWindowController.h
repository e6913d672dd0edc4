#pragma once

#include "QFUserInterface/Responders/QFResponder.h"

#include <cstdint>

class QFDocument;
class QFWindow;

/**
 * Owns one window and shows it for a document: the controller makes its window with a style
 * mask, becomes the window's next responder and hands on to its document.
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
    QFWindow* createWindowWithStyleMask(int32_t styleMask);
    QFWindow* getWindow() { return _window; }
    /** Shows the window as the key window. */
    void showWindow();

    QFDocument* getDocument() { return _document; }
    void setDocument(QFDocument* document) { _document = document; }

private:
    QFWindow* _window = nullptr;
    QFDocument* _document = nullptr;
};
