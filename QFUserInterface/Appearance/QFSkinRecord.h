#pragma once

#include "QFUserInterface/Views/QFView.h"

#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>
#include <memory>

class QFColor;
class QFGraphicsContext;
class QFImage;
class QFString;

/**
 * What a skin draws for one control type (or its knob): images by state, the part of the
 * image ("bounds") that stands for the control's rectangle, how that part follows the
 * rectangle's size (autoresizing bits, as views use them), horizontal margins and an optional
 * record drawn on top. Images are retained; the record owns its sub-record.
 */
struct QFSkinRecord {
    QFSkinRecord() = default;
    ~QFSkinRecord();
    QFSkinRecord(const QFSkinRecord&) = delete;
    QFSkinRecord& operator=(const QFSkinRecord&) = delete;

    /** Retains the image in the slot, releasing what was there. */
    static void keepImage(QFImage*& slot, QFImage* image);

    /**
     * Draws the image piece by piece: the parts outside the bounds at their natural size, the
     * bounds part over the rect; the size change goes to the flexible slices by the
     * autoresizing rule, the margins inset the frame horizontally. The sub-record follows.
     */
    void draw(QFGraphicsContext* context, QFRect rect, QFImage* image) const;
    /** The rect grown by the image area outside the bounds. */
    QFRect getDrawingRect(QFRect rect) const;

    QFImage* image = nullptr;
    QFImage* alternateImage = nullptr;
    QFImage* pressedImage = nullptr;
    QFImage* disabledImage = nullptr;
    /** In image pixels, within the image. */
    QFRect bounds {};
    bool defined = false;
    int32_t stretching = QFViewFlexibleWidth | QFViewFlexibleHeight;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    std::unique_ptr<QFSkinRecord> sub;
};

/** One axis of a record's layout: the three slices of the image (before, bounds, after) and
 *  the lengths they take in the frame. */
struct QFSkinSlices {
    int32_t source[3];
    float destination[3];
};

/**
 * The slices of an image axis of `imageLength` with the bounds part at `start`, `length` long,
 * drawn into a frame `change` longer than the image; the flags are the axis's flexible before
 * margin, size and after margin. A flexible size takes the whole change; otherwise both
 * flexible margins share it in proportion to their lengths (half each when both are 0, the
 * before one rounded down), or the one flexible margin takes it. No slice is drawn shorter
 * than 0.
 */
QFSkinSlices QFLayOutSkinSlices(int32_t imageLength, int32_t start, int32_t length, float change, bool flexibleBefore,
    bool flexibleSize, bool flexibleAfter);

/** The flags named in a stretching text ("stretchRight | stretchBottom", "QFViewWidthSizable"). */
int32_t QFParseSkinStretching(QFString* text);

/**
 * A colour text: six hexadecimal digits for red, green and blue, or three or four numbers in
 * 0..1 separated by commas, each scaled by 255 and truncated. Numbers are read without the C
 * locale. Answers false for a text of another form; `outOfRange` tells a component outside
 * 0..255 apart.
 */
bool QFParseSkinColorBytes(const char* text, uint8_t bytes[4], bool* outOfRange);

/** Four comma-separated finite numbers (x, y, width, height), none negative; false otherwise. */
bool QFParseSkinRect(const char* text, QFRect* rect);

/** A finite number that fills the whole text (spaces around allowed), read without the C locale. */
bool QFParseSkinNumber(const char* text, double* value);
