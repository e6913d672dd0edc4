/*
 * Measures and draws UTF-8 text for QFPlatformFont with Pango on cairo. Each call first repairs
 * the text through ValidText and sets it on the font's layout for one rendering style. It then
 * reads positions back in Pango units, PANGO_SCALE per pixel, after mapping the caller's byte
 * offsets into the repaired text. Layouts are made lazily, one per rendering style, and released
 * with the font. measureCharacter keeps its results in the font's measuredPairs map.
 */
#include "Platform/Text/QFPlatformFont.h"

#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Text/QFPlatformText_Internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

/** The text as the text library takes it: valid UTF-8 without NUL bytes. Each byte that
 *  starts no valid sequence, and each NUL, becomes U+FFFD. */
class ValidText {
public:
    // _view first points at the caller's text. Valid text is used without a copy, so the object
    // must not outlive that text.
    explicit ValidText(std::string_view text)
        : _view(text)
    {
        // Fast path: valid text builds no offset table, and map only clamps.
        if (g_utf8_validate(text.data(), gssize(text.size()), nullptr))
            return;
        // One entry per byte of the given text, plus one for its end.
        _offsets.resize(text.size() + 1);
        size_t at = 0;
        while (at < text.size()) {
            _offsets[at] = _repaired.size();
            const gunichar character = g_utf8_get_char_validated(text.data() + at, gssize(text.size() - at));
            // g_utf8_get_char_validated answers -1 for an invalid sequence and -2 for a cut-off
            // one, and NUL is refused as well. Each such case consumes one byte and emits the
            // three bytes of U+FFFD. "a\xFFb" becomes "a", U+FFFD, "b", with offsets 0, 1, 4 and
            // end 5.
            if (character == 0 || character == gunichar(-1) || character == gunichar(-2)) {
                _repaired += "\xEF\xBF\xBD";
                at++;
                continue;
            }
            // The continuation bytes map to the start of their character, so an offset inside a
            // character snaps to that character's start.
            const size_t length = size_t(g_utf8_skip[uint8_t(text[at])]);
            for (size_t i = 1; i < length; i++)
                _offsets[at + i] = _repaired.size();
            _repaired.append(text.substr(at, length));
            at += length;
        }
        _offsets[text.size()] = _repaired.size();
        // Points the view at the owned repaired copy.
        _view = _repaired;
    }

    std::string_view get() const { return _view; }
    /** Where a byte offset of the given text lies in the valid one (at most its end). */
    size_t map(size_t offset) const
    {
        if (_offsets.empty())
            return std::min(offset, _view.size());
        // An offset past the end clamps to the last entry, the repaired text's end.
        return _offsets[std::min(offset, _offsets.size() - 1)];
    }

private:
    std::string _repaired;
    std::string_view _view;
    std::vector<size_t> _offsets; // only for a repaired text
};

void appendUTF8(std::string& text, char32_t character)
{
    // g_unichar_to_utf8 writes at most six bytes and no terminator.
    char buffer[6];
    const gint count = g_unichar_to_utf8(gunichar(character), buffer);
    text.append(buffer, size_t(count));
}

} // namespace

QFPlatformFont::Native::~Native()
{
    for (PangoLayout* layout : layouts)
        if (layout)
            g_object_unref(layout);
    if (description)
        pango_font_description_free(description);
}

PangoLayout* QFPlatformFont::Native::getLayout(QFPlatformTextRendering rendering)
{
    // Taken by reference, so the layout made below stays in the array for later calls.
    PangoLayout*& layout = layouts[int(rendering)];
    if (!layout) {
        // The context fixes the rendering options of this style, and the system's attribute list
        // turns off kerning and ligatures.
        layout = pango_layout_new(system->contexts[int(rendering)]);
        pango_layout_set_font_description(layout, description);
        pango_layout_set_attributes(layout, system->attributes);
        pango_layout_set_single_paragraph_mode(layout, FALSE);
    }
    return layout;
}

QFPlatformFont::~QFPlatformFont() = default;

QFPlatformRect QFPlatformFont::measureRange(std::string_view text, size_t start, size_t length)
{
    const ValidText valid(text);
    const std::string_view laid = valid.get();
    PangoLayout* layout = _native->getLayout(QFPlatformTextRendering::standard);
    // Pango takes an int length, so longer texts are cut at INT_MAX bytes.
    pango_layout_set_text(layout, laid.data(), int(std::min(laid.size(), size_t(std::numeric_limits<int>::max()))));
    // The range is clipped without computing start + length when that could overflow. With a
    // 10-byte text, start 4 and length 100, end is 10.
    const size_t end = valid.map(length > text.size() - std::min(start, text.size()) ? text.size() : start + length);
    const size_t first = valid.map(start);

    double left = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    int firstLine = -1;
    int lastLine = -1;
    const int lineCount = pango_layout_get_line_count(layout);
    for (int i = 0; i < lineCount; i++) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        const size_t lineStart = size_t(line->start_index);
        // A line owns its text and the line break after it.
        const size_t lineEnd = i + 1 < lineCount ? size_t(pango_layout_get_line_readonly(layout, i + 1)->start_index)
                                                 : laid.size();
        // An empty range touches the line that holds its position, or the last line when it sits
        // at the text's end. A non-empty range touches each line it overlaps.
        const bool touched = first == end ? (first >= lineStart && (first < lineEnd || i + 1 == lineCount))
                                          : (first < lineEnd && end > lineStart);
        if (!touched)
            continue;
        if (firstLine < 0)
            firstLine = i;
        lastLine = i;
        const int from = int(std::max(first, lineStart));
        // line->length leaves out the line break, so a range covering only the break ends up empty
        // here.
        const int to = int(std::min(end, lineStart + size_t(line->length)));
        // An empty part gives a zero-width box at the caret position of from.
        if (to <= from) {
            int x = 0;
            pango_layout_line_index_to_x(line, from, FALSE, &x);
            left = std::min(left, x / double(PANGO_SCALE));
            right = std::max(right, x / double(PANGO_SCALE));
            continue;
        }
        int* ranges = nullptr;
        int count = 0;
        // A range can give several x extents, returned in Pango units as start and end pairs; the
        // array must be freed with g_free.
        pango_layout_line_get_x_ranges(line, from, to, &ranges, &count);
        for (int r = 0; r < count; r++) {
            left = std::min(left, ranges[2 * r] / double(PANGO_SCALE));
            right = std::max(right, ranges[2 * r + 1] / double(PANGO_SCALE));
        }
        g_free(ranges);
    }
    // With no line touched, the box has zero width and is one line high.
    if (firstLine < 0 || !std::isfinite(left))
        return { 0, 0, 0, getLineHeight() };
    return { left, firstLine * getLineHeight(), right - left, (lastLine - firstLine + 1) * getLineHeight() };
}

QFPlatformRect QFPlatformFont::measureString(std::string_view text)
{
    return measureRange(text, 0, text.size());
}

QFPlatformRect QFPlatformFont::measureCharacter(char32_t character, char32_t next)
{
    // Paragraph layout measures every character of its text on every pass, mostly the same
    // few pairs again.
    const uint64_t key = (uint64_t(character) << 32) | uint64_t(next);
    if (auto found = _native->measuredPairs.find(key); found != _native->measuredPairs.end())
        return found->second;
    std::string pair;
    appendUTF8(pair, character);
    const size_t firstLength = pair.size();
    // A missing next is measured as a space, so the first character always stands before
    // something.
    appendUTF8(pair, next ? next : U' ');
    const QFPlatformRect box = measureRange(pair, 0, firstLength);
    // At the limit the whole cache is cleared, not trimmed, and refilled from the pairs that come
    // next.
    if (_native->measuredPairs.size() >= Native::kMaximumMeasuredPairs)
        _native->measuredPairs.clear();
    _native->measuredPairs.emplace(key, box);
    return box;
}

void QFPlatformFont::drawString(QFPlatformCanvas& canvas, std::string_view text, double x, double baselineY, uint32_t argb,
    QFPlatformTextRendering rendering)
{
    // Empty text or a non-finite origin draws nothing.
    if (text.empty() || !std::isfinite(x) || !std::isfinite(baselineY))
        return;
    const ValidText valid(text);
    PangoLayout* layout = _native->getLayout(rendering);
    pango_layout_set_text(layout, valid.get().data(), int(std::min(valid.get().size(), size_t(std::numeric_limits<int>::max()))));
    canvas.willDraw();
    cairo_t* context = canvas.getNativeContext();
    // Save and restore keep the source colour set here from reaching the canvas's later drawing.
    cairo_save(context);
    // Straight ARGB carries alpha in the top byte: 0x80FF0000 is red 1 with alpha 128/255, about
    // 0.502.
    cairo_set_source_rgba(context, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
        (argb >> 24) / 255.0);
    const int lineCount = pango_layout_get_line_count(layout);
    for (int i = 0; i < lineCount; i++) {
        // Each line is placed on its own baseline, one cell line height apart, rather than at
        // Pango's spacing. With baseline 20 and line height 15, the second line sits at 35.
        cairo_move_to(context, x, baselineY + i * getLineHeight());
        pango_cairo_show_layout_line(context, pango_layout_get_line_readonly(layout, i));
    }
    cairo_restore(context);
}
