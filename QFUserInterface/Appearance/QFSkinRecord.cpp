/*
 * Parses skin texts (numbers, number lists, colours, rects, stretching names) and draws a skin
 * record. Drawing cuts the state's image into a three-by-three grid around the bounds. It asks
 * QFLayOutSkinSlices once per axis how long each slice becomes and draws each non-empty slice
 * scaled into its place.
 */
#include "QFUserInterface/Appearance/QFSkinRecord.h"

#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Strings/QFString.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A leading '+' is stripped because from_chars does not take one; from_chars also ignores the
// locale. The whole trimmed text must be consumed and the result finite, so "1.5x", "" and "inf"
// fail.
bool parseNumber(std::string_view text, double* value)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

/** Splits at commas into at most `capacity` numbers; answers how many, or -1 when a piece is no
 *  number or there are more pieces. */
int32_t parseNumberList(std::string_view text, double* values, int32_t capacity)
{
    // An empty piece fails, so "1,,2" and "1,2," answer -1; with capacity 4 a fifth piece fails
    // before it is read.
    int32_t count = 0;
    for (;;) {
        const size_t comma = text.find(',');
        if (count == capacity || !parseNumber(text.substr(0, comma), &values[count]))
            return -1;
        ++count;
        if (comma == std::string_view::npos)
            return count;
        text.remove_prefix(comma + 1);
    }
}

int32_t hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct StretchingName {
    const char* name;
    int32_t flag;
};

// Two spellings per flag. Names match as substrings, so any separator works and a name anywhere in
// the text sets its flag.
constexpr StretchingName kStretchingNames[] {
    { "stretchLeft", QFViewFlexibleLeftMargin },
    { "QFViewMinXMargin", QFViewFlexibleLeftMargin },
    { "stretchWidth", QFViewFlexibleWidth },
    { "QFViewWidthSizable", QFViewFlexibleWidth },
    { "stretchRight", QFViewFlexibleRightMargin },
    { "QFViewMaxXMargin", QFViewFlexibleRightMargin },
    { "stretchTop", QFViewFlexibleTopMargin },
    { "QFViewMinYMargin", QFViewFlexibleTopMargin },
    { "stretchHeight", QFViewFlexibleHeight },
    { "QFViewHeightSizable", QFViewFlexibleHeight },
    { "stretchBottom", QFViewFlexibleBottomMargin },
    { "QFViewMaxYMargin", QFViewFlexibleBottomMargin },
};

} // namespace

QFSkinRecord::~QFSkinRecord()
{
    // Releases the four state images; the sub-record goes with its unique_ptr.
    keepImage(image, nullptr);
    keepImage(alternateImage, nullptr);
    keepImage(pressedImage, nullptr);
    keepImage(disabledImage, nullptr);
}

void QFSkinRecord::keepImage(QFImage*& slot, QFImage* newImage)
{
    QFAssign(slot, newImage);
}

QFRect QFSkinRecord::getDrawingRect(QFRect rect) const
{
    // Without an image the bounds' own size is used, leaving only the shift by the bounds' origin.
    // Image 20 by 10, bounds (2, 3, 16, 4) and rect (100, 50, 40, 8) give (98, 47, 44, 14).
    const QFSize size = image ? image->getSize() : QFSize { bounds.width, bounds.height };
    return { rect.x - bounds.x, rect.y - bounds.y, rect.width + size.width - bounds.width,
        rect.height + size.height - bounds.height };
}

QFSkinSlices QFLayOutSkinSlices(int32_t imageLength, int32_t start, int32_t length, float change, bool flexibleBefore,
    bool flexibleSize, bool flexibleAfter)
{
    const int32_t after = imageLength - start - length;
    QFSkinSlices slices { { start, length, after }, { float(start), float(length), float(after) } };
    if (flexibleSize) {
        slices.destination[1] += change;
    } else if (flexibleBefore && flexibleAfter) {
        // Image 20 with the bounds at 4, 12 long and a change of 10 gives margins 4 and 4, share
        // floor(10 · 4 / 8) = 5, and destinations 9, 12, 9.
        const int32_t margins = start + after;
        // Two margins of no length share the change half and half.
        const float share = margins > 0 ? std::floor(change * float(start) / float(margins)) : std::floor(change / 2);
        slices.destination[0] += share;
        slices.destination[2] += change - share;
    } else if (flexibleBefore) {
        slices.destination[0] += change;
    } else if (flexibleAfter) {
        slices.destination[2] += change;
    }
    // A shrinking frame can drive a slice negative; it is clamped to 0, and draw skips slices of
    // 0.
    for (float& destination : slices.destination)
        destination = std::max(destination, 0.0f);
    return slices;
}

void QFSkinRecord::draw(QFGraphicsContext* context, QFRect rect, QFImage* drawn) const
{
    const QFPlatformSurface* surface = drawn ? drawn->getDrawnSurface() : nullptr;
    // No image, no surface or an empty surface draws nothing.
    if (!surface || surface->getWidth() <= 0 || surface->getHeight() <= 0)
        return;
    const int32_t width = surface->getWidth();
    const int32_t height = surface->getHeight();
    // Bounds were read against the record's own image; another state's image may be smaller.
    const QFRect inImage = QFIntersectionRect(bounds, { 0, 0, float(width), float(height) });
    const int32_t bx = int32_t(inImage.x);
    const int32_t by = int32_t(inImage.y);
    const int32_t bw = std::max(int32_t(inImage.width), 0);
    const int32_t bh = std::max(int32_t(inImage.height), 0);
    // The frame is the rect grown by the image parts outside the bounds; the margins then move its
    // left edge by leftMargin and narrow it by both.
    QFRect frame { rect.x - float(bx), rect.y - float(by), rect.width + float(width - bw), rect.height + float(height - bh) };
    frame.x += float(leftMargin);
    frame.width -= float(leftMargin + rightMargin);
    // The change along each axis is how much longer the frame is than the whole image, negative
    // for a frame smaller than the image.
    const QFSkinSlices columns = QFLayOutSkinSlices(width, bx, bw, frame.width - float(width),
        stretching & QFViewFlexibleLeftMargin, stretching & QFViewFlexibleWidth, stretching & QFViewFlexibleRightMargin);
    const QFSkinSlices rows = QFLayOutSkinSlices(height, by, bh, frame.height - float(height),
        stretching & QFViewFlexibleTopMargin, stretching & QFViewFlexibleHeight, stretching & QFViewFlexibleBottomMargin);
    int32_t sy = 0;
    float dy = frame.y;
    for (int32_t row = 0; row < 3; ++row) {
        int32_t sx = 0;
        float dx = frame.x;
        for (int32_t column = 0; column < 3; ++column) {
            const int32_t sw = columns.source[column];
            const int32_t sh = rows.source[row];
            const float dw = columns.destination[column];
            const float dh = rows.destination[row];
            if (sw > 0 && sh > 0 && dw > 0 && dh > 0)
                context->drawSurface(*surface, sx, sy, sw, sh, { dx, dy, dw, dh }, 2, 1.0);
            // Source and destination positions advance even past skipped slices, keeping later
            // slices in their places.
            sx += sw;
            dx += dw;
        }
        sy += rows.source[row];
        dy += rows.destination[row];
    }
}

int32_t QFParseSkinStretching(QFString* text)
{
    // Null text or no characters answers no flags; "stretchRight | stretchBottom" answers the
    // right and bottom margin flags.
    const char* chars = text ? text->getCString() : nullptr;
    if (!chars)
        return 0;
    int32_t flags = 0;
    for (const StretchingName& entry : kStretchingNames)
        if (std::strstr(chars, entry.name))
            flags |= entry.flag;
    return flags;
}

bool QFParseSkinNumber(const char* text, double* value)
{
    return text && parseNumber(text, value);
}

bool QFParseSkinColorBytes(const char* text, uint8_t bytes[4], bool* outOfRange)
{
    *outOfRange = false;
    if (!text)
        return false;
    const std::string_view view(text);
    // Six hexadecimal digits are tried first: "FF8000" gives 255, 128, 0 with alpha 255. A
    // six-character text that is not all hex, such as "1,0,.5", falls through to the number list.
    if (view.size() == 6) {
        int32_t digits[6];
        bool allHex = true;
        for (size_t i = 0; i < 6; ++i)
            allHex = allHex && (digits[i] = hexDigit(view[i])) >= 0;
        if (allHex) {
            for (int32_t i = 0; i < 3; ++i)
                bytes[i] = uint8_t(digits[2 * i] * 16 + digits[2 * i + 1]);
            bytes[3] = 255;
            return true;
        }
    }
    double values[4];
    const int32_t count = parseNumberList(view, values, 4);
    if (count != 3 && count != 4)
        return false;
    // Alpha stays 255 when only three numbers are given.
    bytes[3] = 255;
    for (int32_t i = 0; i < count; ++i) {
        // Truncated, not rounded: 0.5 gives 127. A product that truncates outside 0..255, such as
        // 1.01 giving 257, sets outOfRange.
        const double scaled = std::trunc(values[i] * 255.0);
        if (scaled < 0 || scaled > 255) {
            *outOfRange = true;
            return false;
        }
        bytes[i] = uint8_t(scaled);
    }
    return true;
}

bool QFParseSkinRect(const char* text, QFRect* rect)
{
    double values[4];
    if (!text || parseNumberList(text, values, 4) != 4)
        return false;
    // Besides no negatives, each value must be at most 1e6.
    for (double value : values)
        if (value < 0 || value > 1e6)
            return false;
    *rect = { float(values[0]), float(values[1]), float(values[2]), float(values[3]) };
    return true;
}
