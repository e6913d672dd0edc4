#pragma once

#include "QFUserInterface/Views/QFView.h"

#include <cstdint>

class QFImage;
class QFString;

/**
 * A titled frame grouping other views: the appearance draws a border of the box's style (its
 * control type) and the title. getContentRectForFrame says where the content lies inside the
 * border, so owners lay out within it. Subviews are clipped to the box.
 *
 * Ownership: retains its title and background tile (archived; nothing draws the tile).
 * User-interface thread only.
 */
class QFBoxView : public QFView {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    int32_t getBorderStyle() const { return _borderStyle; }
    void setBorderStyle(int32_t style);
    QFString* getTitle() { return _title; }
    /** An equal title (two nulls included) changes nothing and redisplays nothing. */
    void setTitle(QFString* title);
    bool localizesTitle() const { return _localizesTitle; }
    void setLocalizesTitle(bool flag) { _localizesTitle = flag; }
    /** The rectangle inside the border of a box whose frame would be rect; needs an appearance. */
    QFRect getContentRectForFrame(QFRect rect);

    void drawRect(QFRect rect) override;
    void drawSubviews(QFRect rect) override;
    QFRect getDisplayFrame() override;
    void localize(QFObject* localeSource, QFString* table) override;

private:
    int32_t _borderStyle = 3;
    QFImage* _backgroundTile = nullptr;
    QFString* _title = nullptr;
    bool _localizesTitle = true;
};
