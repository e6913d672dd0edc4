#pragma once

#include "QFFoundation/Values/QFGeometry.h"
#include "QFUserInterface/Responders/QFResponder.h"

class QFView;

/**
 * Owns a view and puts it into a superview and takes it out again; a root view's sheet is
 * shown through one. It holds a view it is given, or loads one when first asked for it.
 *
 * Ownership: retains its view. User-interface thread only.
 *
 *     QFViewController* controller = QFAutorelease(QFNew<QFViewController>());
 *     controller->setView(panel);
 *     controller->installViewInView(rootView, 0, 0, 0, 0); // all zeros keep the view's frame
 */
class QFViewController : public QFResponder {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** The view; one is loaded (loadView) when there is none, so callers always get one. */
    QFView* getView();
    /** Retained. */
    void setView(QFView* view);
    /** Makes the view when it is first asked for: a plain view of 64 × 64 in the base. */
    virtual void loadView();
    /** Loads the view when there is none; asserts it has no superview; a rectangle that is not
     *  all zeros becomes its frame; then the view is added to the superview. */
    virtual void installViewInView(QFView* superview, float x, float y, float width, float height);
    /** Asserts a view; takes it out of its superview when it has one. */
    virtual void uninstallView();

private:
    QFView* _view = nullptr;
};
