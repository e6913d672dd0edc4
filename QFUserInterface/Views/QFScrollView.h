#pragma once

#include "QFUserInterface/Views/QFView.h"

#include <cstdint>

class QFClipView;
class QFImage;
class QFRulerView;
class QFScroller;

/**
 * The container showing a document view through a clip view, with what goes around it laid out
 * by tile: scrollers, rulers in ruler clip views that follow the clip view, a corner view where
 * the rulers meet, a horizontal client between the rulers and the document, auxiliary views at
 * the scrollers' ends (the zoom buttons are such views), a border drawn by the appearance and an
 * error badge for a document whose value failed validation. The clip view does the scrolling.
 *
 * Ownership: retains the clip view, scrollers, ruler clip views, clients, the corner view and the
 * validation error; the four scroller auxiliary views are kept by the subview list only.
 * User-interface thread only.
 *
 *     QFScrollView* scroll = QFAutorelease(QFNew<QFScrollView>());
 *     scroll->setFrame(0, 0, 300, 200);
 *     scroll->setDocumentView(document);
 *     scroll->setHasVerticalScroller(true); // scroller (284, 0, 16, 200)
 */
class QFScrollView : public QFView {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** After the view's fields: twelve objects, then border style, keeps-space and the
     *  reserved flag. A field of the wrong class fails the read. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;

    // Recorded edits: each announces the new value for its key, then sets it. By name:
    // "_editHasVerticalScroller", "_editHasHorizontalScroller", "_editBorderStyle",
    // "_editKeepsSpaceForWindowResizeButton".
    void editHasVerticalScroller(bool flag);
    void editHasHorizontalScroller(bool flag);
    void editBorderStyle(int32_t style);
    void editKeepsSpaceForWindowResizeButton(bool flag);

    QFClipView* getClipView() { return _clipView; }
    void setDocumentView(QFView* view);
    QFView* getDocumentView();

    bool hasHorizontalScroller() const { return _horizontalScroller != nullptr; }
    bool hasVerticalScroller() const { return _verticalScroller != nullptr; }
    QFScroller* getHorizontalScroller() { return _horizontalScroller; }
    QFScroller* getVerticalScroller() { return _verticalScroller; }
    void setHasHorizontalScroller(bool flag);
    void setHasVerticalScroller(bool flag);
    /** Installs without adding as subview: such a scroller takes no room in the layout. */
    void setHorizontalScroller(QFScroller* scroller);
    void setVerticalScroller(QFScroller* scroller);

    void setHorizontalRulerView(QFRulerView* ruler);
    void setVerticalRulerView(QFRulerView* ruler);
    QFRulerView* getHorizontalRulerView();
    QFRulerView* getVerticalRulerView();
    QFClipView* getHorizontalRulerClipView() { return _horizontalRulerClipView; }
    QFClipView* getVerticalRulerClipView() { return _verticalRulerClipView; }
    void setHorizontalClient(QFClipView* client);
    QFClipView* getHorizontalClient() { return _horizontalClient; }

    void setRulerAuxiliaryView(QFView* view);
    void setVerticalBottomAuxiliaryView(QFView* view);
    void setVerticalTopAuxiliaryView(QFView* view);
    void setHorizontalRightAuxiliaryView(QFView* view);
    void setHorizontalLeftAuxiliaryView(QFView* view);
    QFView* getRulerAuxiliaryView() { return _rulerAuxiliaryView; }
    QFView* getHorizontalRightAuxiliaryView() { return _horizontalRightAuxiliaryView; }
    QFView* getVerticalBottomAuxiliaryView() { return _verticalBottomAuxiliaryView; }

    int32_t getBorderStyle() const { return _borderStyle; }
    void setBorderStyle(int32_t style);
    void setHasBorder(bool flag);
    bool keepsSpaceForWindowResizeButton() const { return _keepsSpaceForWindowResizeButton; }
    void setKeepsSpaceForWindowResizeButton(bool flag);
    /** Zoom buttons at the ends of the present scrollers, sending to the clip view. */
    void addZoomButtons();
    /** The zoom images: the resource's, else drawn ones; made once per process. */
    static QFImage* getZoomInImage();
    static QFImage* getZoomOutImage();

    bool showsValidationError() const { return _showsValidationError; }
    QFObject* getValidationError() { return _validationError; }
    /** Nothing when the flag stays; otherwise redisplays the bounds grown by 4 and keeps the error. */
    void setShowsValidationError(bool flag, QFObject* error);

    virtual void tile();
    void frameDidChange() override;
    void drawRect(QFRect rect) override;
    void drawSubviews(QFRect rect) override;
    bool canBecomeKeyView() override;
    void takeKeyboardFocus() override;
    bool showsDropHighlight() override { return false; }

private:
    bool _isSubview(QFView* view) { return view && view->getSuperview() == this; }
    void _setAuxiliaryView(QFView*& slot, QFView* view, int32_t mask);
    QFClipView* _makeRulerClipView(QFRulerView* ruler, int32_t mask, QFClipView* master);
    void _detachRulerClipView(QFClipView*& slot);

    QFClipView* _clipView = nullptr;
    QFScroller* _horizontalScroller = nullptr;
    QFScroller* _verticalScroller = nullptr;
    QFClipView* _horizontalRulerClipView = nullptr;
    QFClipView* _verticalRulerClipView = nullptr;
    QFClipView* _verticalClient = nullptr;
    QFClipView* _horizontalClient = nullptr;
    QFView* _rulerAuxiliaryView = nullptr;
    QFView* _verticalBottomAuxiliaryView = nullptr;
    QFView* _verticalTopAuxiliaryView = nullptr;
    QFView* _horizontalRightAuxiliaryView = nullptr;
    QFView* _horizontalLeftAuxiliaryView = nullptr;
    int32_t _borderStyle = 0;
    bool _keepsSpaceForWindowResizeButton = false;
    bool _reserved = false;
    bool _showsValidationError = false;
    QFObject* _validationError = nullptr;
};
