#pragma once

#include "QFUserInterface/Controls/QFControl.h"

class QFImage;

/**
 * A push button: the appearance's bezel of its border style (when bordered) with an image
 * centred on it. A left press highlights it until the release and clicks when released inside.
 *
 * Ownership: retains its image. User-interface thread only.
 *
 *     QFButton* zoom = QFAutorelease(QFNew<QFButton>());
 *     zoom->setImage(image);
 *     zoom->setActionName(QFSTR("QFZoomInHorizontally"));
 */
class QFButton : public QFControl {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    int32_t getBorderStyle() const { return _borderStyle; }
    void setBorderStyle(int32_t style);
    QFImage* getImage() { return _image; }
    /** Retained; the button redisplays. */
    void setImage(QFImage* image);
    bool isBordered() const { return _bordered; }
    void setBordered(bool flag);

    void drawRect(QFRect rect) override;
    bool wantsMouseTracking() override { return isEnabled(); }
    void mouseDown(float x, float y, int32_t flags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t flags) override;
    void mouseUp(float x, float y, int32_t flags) override;

private:
    int32_t _borderStyle = 0;
    QFImage* _image = nullptr;
    bool _bordered = false;
};
