#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

class QFClassDescription;
class QFLayoutLine;
class QFList;
class QFTypographicLayout;

/** The width of a container without a limit: the largest float. */
inline constexpr float kQFUnboundedLayoutWidth = 3.4028235e38f;

/**
 * The area that receives a layout's lines and limits their width. A width of
 * kQFUnboundedLayoutWidth means no limit.
 *
 * Ownership: owns its lines; the layout is a back reference, not retained. User-interface
 * thread only.
 *
 *     QFLayoutContainer* container = layout->getContainer();
 *     container->setWidth(200);
 *     layout->invalidateCharacterRange(0, 0);
 */
class QFLayoutContainer : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    void setSize(float width, float height);
    /** Keeps the height. */
    void setWidth(float width);
    QFSize getSize() const { return _size; }
    /** Raises "QFAssertionException" for a null line. */
    void addLine(QFLayoutLine* line);
    void removeAllLines();
    QFList* getLines() { return _lines; }
    void setLayout(QFTypographicLayout* layout);
    QFTypographicLayout* getLayout() { return _layout; }
    /** The proposal with its width cut down to the container's, unless the container is
     *  unbounded; nothing else changes. */
    QFRect getLineRectForProposedRect(float x, float y, float width, float height);

private:
    QFSize _size {};
    QFList* _lines = nullptr;
    QFTypographicLayout* _layout = nullptr;
};
