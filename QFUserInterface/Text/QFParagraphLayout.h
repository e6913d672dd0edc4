#pragma once

#include "QFUserInterface/Text/QFTypographicLayout.h"

class QFColor;
class QFFont;
class QFLayoutLine;
class QFParagraphFormat;

/** Which character format applies from which character of the substring on; kept by value in
 *  the layout's run storage, the format retained (may be null). */
struct QFFormatRun {
    int32_t firstCharacter;
    QFCharacterFormat* format;
};

/**
 * One paragraph of formatted text, laid out into lines of its container, measured, hit-tested
 * and drawn. Text views edit through it, and fixed labels are drawn with it.
 *
 * Lines break where the text no longer fits the container's width, after a line feed, a
 * carriage return, U+2028 or U+2029; a word wider than the line is cut at the character that
 * overflows, and each line takes at least one character, so a container narrower than one
 * character (or of negative width) holds one character per line. White space that does not fit
 * moves to the next line. Alignment (the paragraph format's) shifts lines right or to the
 * centre, or widens the white space before a line's last word; against an unbounded width
 * lines stay where they were laid.
 *
 * A pass measures every character once and keeps its width, so geometry and hit testing never
 * measure again. Indices count UTF-16 units of the substring.
 *
 * Failures raise "QFAssertionException": an index outside the text, replacing while not
 * editable, a run without a format or font, drawing without a graphics context.
 *
 * Ownership: retains its paragraph format, the formats of its runs, its lines and its graphics
 * context. User-interface thread only.
 *
 *     QFParagraphLayout* label = QFNew<QFParagraphLayout>();
 *     label->initWithStringAndFont(QFSTR("120 bpm"), QFFont::getSystemFont());
 *     label->getContainer()->setWidth(60);
 *     label->drawInRect(bounds);
 *     QFRelease(label);
 */
class QFParagraphLayout : public QFTypographicLayout {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Gives the first run the default character format when it has none. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    /** Sets the whole substring to the string; the format runs stay. */
    void setString(QFString* string) override;
    /** Raises "QFAssertionException" unless editable or for a null string. */
    void replaceCharactersInRange(int32_t location, int32_t length, QFString* string) override;
    /** (0, substring length). */
    QFRange getCharacterRange() override;
    void setCharacterFormatForRange(QFCharacterFormat* format, int32_t location, int32_t length) override;
    QFCharacterFormat* getCharacterFormatAtIndex(int32_t index, QFRange* range) override;
    /** Lays out the whole substring, whatever the range. */
    void layoutCharacterRange(int32_t location, int32_t length) override;
    QFRect getBoundingRect() override;
    QFStorage* getLineRects(QFStorage* storage) override;
    int32_t getLineCount() override;
    /** -1 when no line holds the index. */
    int32_t getLineIndexForCharacter(int32_t index) override;
    /** Index 0 to length - 1. */
    QFRect getCharacterRect(int32_t index) override;

    /** The text view's set-up: an empty editable text in the system font. */
    void initWithDefaults();
    void initWithStringAndFont(QFString* string, QFFont* font);
    void initWithStringFontAndColor(QFString* string, QFFont* font, QFColor* color);

    QFParagraphFormat* getParagraphFormat() { return _paragraphFormat; }
    /** Retains the format; the owner invalidates. */
    void setParagraphFormat(QFParagraphFormat* format);
    QFRange getSubstringRange() const { return _substringRange; }
    /** The lines of the last pass (no pass is made). */
    QFList* getLines() { return _lines; }
    /** The widths of the substring's characters of the last pass. */
    QFStorage* getCharacterWidths() { return _characterWidths; }
    int32_t getFormatRunCount();
    QFFormatRun getFormatRun(int32_t index);

    QFRange getLineCharacterRange(int32_t lineIndex);
    /** The line's rectangle with the line spacing added to its height. */
    QFRect getLineRect(int32_t lineIndex);
    /** The first line whose rectangle with its spacing holds the point, else -1. */
    int32_t getLineIndexAtPoint(float x, float y);
    /** The character rectangle rounded to whole pixels, the line spacing added to its height. */
    QFRect getRoundedCharacterRect(int32_t index);
    /** The caret's rectangle before the index (0 to length), 1 pixel wide. */
    QFRect getInsertionPointRect(int32_t index);
    /** Selection rectangles (QFRect by value) into the storage, emptied first, or into a new
     *  autoreleased one when null. */
    QFStorage* getRectsForCharacterRange(int32_t location, int32_t length, QFStorage* storage);
    QFRect getBoundingRectForCharacterRange(int32_t location, int32_t length);
    /** The character under the point, the index past the line's end when the point is beside
     *  the line's characters, or -1 outside every line. */
    int32_t getCharacterIndexAtPoint(float x, float y);
    /** Draws the lines that meet the rectangle into the layout's graphics context, clipped. */
    void drawInRect(QFRect rect);
    void ensureFirstRunHasFormat();

private:
    QFStorage* _characterWidths = nullptr;
    QFParagraphFormat* _paragraphFormat = nullptr;
    QFList* _lines = nullptr;
    QFRange _substringRange {};
    QFStorage* _formatRuns = nullptr;

    /** False when a run has no format or font. */
    bool _layOutLine(QFLayoutLine* line, int32_t& index, float width, QFCharacterFormat*& format, QFRange& formatRange);
    void _drawLine(QFLayoutLine* line);
    QFLayoutLine* _getLine(int32_t lineIndex);
    float _lineSpacing();
};
