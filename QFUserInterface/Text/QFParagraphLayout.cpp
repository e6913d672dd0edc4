/*
 * Lays out one paragraph, the part of its string given by _substringRange, into lines inside the
 * layout's container, and answers geometry, hit-test and drawing queries from those lines.
 * Character formats are kept as a storage of format runs, each with a first character and a
 * retained format, sorted by start and beginning at 0 so every index falls in some run.
 * layoutCharacterRange rebuilds every line each time, with _layOutLine filling one line's runs and
 * the per-character widths, backing off any overflow and aligning the result. Queries call
 * ensureLayout and then read the lines and the cached widths.
 */
#include "QFUserInterface/Text/QFParagraphLayout.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFLayoutLine.h"
#include "QFUserInterface/Text/QFParagraphFormat.h"
#include "QFUserInterface/Text/QFTextBase.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>
#include <vector>

namespace {

// Equal by identity, or both non-null and equal by isEqual; two nulls count as the same format.
bool sameFormat(QFCharacterFormat* a, QFCharacterFormat* b)
{
    return a == b || (a && b && a->isEqual(b));
}

bool isSpaceCharacter(char16_t c)
{
    // Only these four characters count as white space for runs and justification; every other
    // character is treated as visible.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

QFStorage* newStorageByValue(int32_t elementSize)
{
    QFStorage* storage = QFNew<QFStorage>();
    // Used for format runs, layout runs, widths and rects, each stored as fixed-size elements of
    // elementSize bytes.
    storage->setRefersToElements(false);
    storage->setElementSize(elementSize);
    return storage;
}

QFRect roundedRect(QFRect rect)
{
    // Each field rounds half up: 2.5 becomes 3 and -2.5 becomes -2.
    return QFRect { std::floor(rect.x + 0.5f), std::floor(rect.y + 0.5f), std::floor(rect.width + 0.5f),
        std::floor(rect.height + 0.5f) };
}

/** Ends measuring however a pass or a drawing ends. */
struct QFParagraphMeasuring {
    QFParagraphMeasuring() { QFTextBeginMeasuring(); }
    ~QFParagraphMeasuring() { QFTextEndMeasuring(); }
    QFParagraphMeasuring(const QFParagraphMeasuring&) = delete;
    QFParagraphMeasuring& operator=(const QFParagraphMeasuring&) = delete;
};

// Shifts a line's runs for right, centred or justified alignment inside W, measuring to the end of
// the last visible run so trailing white space never pulls text to the left.
void alignLine(QFLayoutLine* line, int32_t alignment, float W)
{
    if (line->_runCount == 0)
        return;
    auto* runs = static_cast<QFLayoutRun*>(line->_runs->getBytes());
    int32_t lastVisible = line->_runCount - 1;
    // Trailing white-space runs are skipped, but run 0 is used even if it is white space.
    while (lastVisible > 0 && runs[lastVisible].isWhiteSpace)
        lastVisible--;
    // The 1.0f lets the last visible pixel sit at W - 1: with W = 200 and the last run ending at
    // 150, free is 51, so right alignment shifts by 51 and centring by floor(25.5) = 25.
    const float free = W - (runs[lastVisible].x + runs[lastVisible].width - 1.0f);
    float shift = 0.0f;
    // Only the low four bits choose the mode; 0 and any unlisted value leave the runs where they
    // are.
    switch (alignment & 0xF) {
    case 1:
        shift = std::floor(free);
        break;
    case 2:
        shift = std::floor(free / 2.0f);
        break;
    case 3: {
        int32_t spaces = 0;
        // Counts only the white-space runs before the last visible run.
        for (int32_t r = 0; r < lastVisible; r++)
            spaces += runs[r].isWhiteSpace ? 1 : 0;
        // A line with no inner space, such as a single word, stays left-aligned.
        if (spaces == 0)
            return;
        const float extra = free / float(spaces);
        float accumulated = 0.0f;
        // Each white-space run, trailing ones included, widens by extra, and every run shifts by
        // what the white space before it added: with free 30 and 3 inner spaces, each space grows
        // by 10 and the last word moves 30.
        for (int32_t r = 0; r < line->_runCount; r++) {
            runs[r].x += accumulated;
            if (runs[r].isWhiteSpace) {
                runs[r].width += extra;
                accumulated += extra;
            }
        }
        return;
    }
    default:
        return;
    }
    for (int32_t r = 0; r < line->_runCount; r++)
        runs[r].x += shift;
}

} // namespace

QFClassDescription* QFParagraphLayout::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFParagraphLayout, _paragraphFormat, "QFParagraphFormat"),
        QF_ATTRIBUTE(QFParagraphLayout, _substringRange, 'C'),
    };
    static constexpr QFClassRecord kRecord { "QFParagraphLayout", "QFTypographicLayout", &QFMakeBare<QFParagraphLayout>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFTypographicLayout>(kRecord, this);
}

void QFParagraphLayout::initObject()
{
    QFTypographicLayout::initObject();
    // _lines is the paragraph's own list; each pass adds the same lines to the container as well.
    if (!_lines)
        _lines = QFNew<QFList>();
    _isEditable = true;
    // A new layout starts with one run at character 0 with no format; ensureFirstRunHasFormat
    // later gives that run the paragraph format's default.
    if (!_formatRuns) {
        _formatRuns = newStorageByValue(sizeof(QFFormatRun));
        const QFFormatRun first { 0, nullptr };
        _formatRuns->addElement(&first);
    }
    if (!_characterWidths)
        _characterWidths = newStorageByValue(sizeof(float));
}

void QFParagraphLayout::releaseObjects()
{
    if (_formatRuns) {
        // Each run holds a retained format, which is released before the storage itself.
        for (int32_t i = 0; i < _formatRuns->getCount(); i++)
            QFRelease(static_cast<QFFormatRun*>(_formatRuns->getElementAtIndex(i))->format);
        QFRelease(_formatRuns);
    }
    QFRelease(_paragraphFormat);
    QFRelease(_lines);
    QFRelease(_characterWidths);
    QFTypographicLayout::releaseObjects();
}

void QFParagraphLayout::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFTypographicLayout::awakeAfterUnarchiving(unarchiverOrLoader);
    // An archive's text comes back immutable; an editable layout edits its own copy.
    if (_isEditable && _string && !_string->isMutable())
        setStringDirectly(_string);
    // A range that does not lie inside the decoded text would make every pass fail: the
    // paragraph is then the whole text.
    const int32_t available = _string ? _string->getLength() : 0;
    // The sum is taken in 64 bits so it cannot wrap: a location of 10 and length of 5 over an
    // 8-character text resets the range to {0, 8}.
    if (_substringRange.location < 0 || _substringRange.length < 0
        || int64_t(_substringRange.location) + _substringRange.length > available)
        _substringRange = QFRange { 0, available };
    // Run 0 gets the default character format if it has none, and its start is pinned to character
    // 0.
    ensureFirstRunHasFormat();
}

// ---- Text and formats ----

void QFParagraphLayout::setString(QFString* string)
{
    // A null string gives an empty paragraph; the paragraph becomes the whole new text and all of
    // it is invalidated.
    const int32_t length = string ? string->getLength() : 0;
    setStringDirectly(string);
    _substringRange = QFRange { 0, length };
    invalidateCharacterRange(0, length);
}

QFRange QFParagraphLayout::getCharacterRange()
{
    // The range is relative to the substring, so it starts at 0 whatever _substringRange.location
    // is.
    return QFRange { 0, _substringRange.length };
}

int32_t QFParagraphLayout::getFormatRunCount()
{
    return _formatRuns->getCount();
}

QFFormatRun QFParagraphLayout::getFormatRun(int32_t index)
{
    // An out-of-range index fails the assertion and returns an empty run with a null format.
    QFAssertOr(index >= 0 && index < _formatRuns->getCount(), return (QFFormatRun { 0, nullptr }));
    return *static_cast<QFFormatRun*>(_formatRuns->getElementAtIndex(index));
}

QFCharacterFormat* QFParagraphLayout::getCharacterFormatAtIndex(int32_t index, QFRange* range)
{
    const int32_t count = _formatRuns->getCount();
    auto* runs = static_cast<QFFormatRun*>(_formatRuns->getBytes());
    int32_t found = 0;
    // Finds the last run starting at or before index, relying on runs being sorted; any index
    // before run 1's start, negative ones included, maps to run 0.
    for (int32_t i = 1; i < count && runs[i].firstCharacter <= index; i++)
        found = i;
    if (range) {
        // The last run extends to the paragraph's length: with runs at 0 and 5 in a 12-character
        // paragraph, index 7 gets the range {5, 7}.
        const int32_t end = found + 1 < count ? runs[found + 1].firstCharacter : _substringRange.length;
        *range = QFRange { runs[found].firstCharacter, end - runs[found].firstCharacter };
    }
    return runs[found].format;
}

void QFParagraphLayout::setCharacterFormatForRange(QFCharacterFormat* format, int32_t location, int32_t length)
{
    if (length == 0)
        return;
    const int32_t n = _substringRange.length;
    QFAssertOr(location >= 0 && length > 0 && int64_t(location) + length <= n, return);
    // The formats are expanded to one per character, overwritten in the range, and then compressed
    // back into runs, so the cost is linear in the paragraph length.
    std::vector<QFCharacterFormat*> formats(size_t(n), nullptr);
    for (int32_t i = 0; i < n; i++)
        formats[size_t(i)] = getCharacterFormatAtIndex(i, nullptr);
    for (int32_t i = location; i < location + length; i++)
        formats[size_t(i)] = format;

    QFStorage* runs = newStorageByValue(sizeof(QFFormatRun));
    for (int32_t i = 0; i < n; i++) {
        // The assertion above guarantees that n is at least 1, so run 0 always exists; a new run
        // starts only where the format differs from the previous character's, which merges
        // neighbours with equal formats.
        if (i == 0 || !sameFormat(formats[size_t(i)], formats[size_t(i - 1)])) {
            // Each new run retains its format, and the old runs are released only after the swap,
            // so a format used in both stays alive throughout.
            const QFFormatRun run { i, QFRetain(formats[size_t(i)]) };
            runs->addElement(&run);
        }
    }
    std::swap(runs, _formatRuns);
    for (int32_t i = 0; i < runs->getCount(); i++)
        QFRelease(static_cast<QFFormatRun*>(runs->getElementAtIndex(i))->format);
    QFRelease(runs);
    invalidateCharacterRange(location, length);
}

void QFParagraphLayout::replaceCharactersInRange(int32_t location, int32_t length, QFString* string)
{
    QFAssertOr(_isEditable, return);
    QFAssertOr(string, return);
    QFAssertOr(location >= 0 && length >= 0 && int64_t(location) + length <= _substringRange.length, return);
    QFAssertOr(_string, return);
    const int32_t inserted = string->getLength();
    // The edit goes into the whole string at the substring's offset; only the paragraph's length
    // changes.
    _string->replaceCharactersInRange(_substringRange.location + location, length, string);
    const int32_t difference = inserted - length;
    _substringRange.length += difference;

    // Runs after the one holding the location move with the text; a run that started inside the
    // replaced characters now starts after the new ones.
    QFRange holding {};
    getCharacterFormatAtIndex(location, &holding);
    auto* runs = static_cast<QFFormatRun*>(_formatRuns->getBytes());
    // With runs at 0, 4 and 10, replacing the 3 characters from 5 with 1 character gives a
    // difference of -2: the run at 4 holds the location and stays, and the run at 10 moves to 8.
    for (int32_t i = 0; i < _formatRuns->getCount(); i++) {
        if (runs[i].firstCharacter <= holding.location)
            continue;
        if (runs[i].firstCharacter >= location + length)
            runs[i].firstCharacter += difference;
        else
            runs[i].firstCharacter = location + inserted;
    }
    // Runs left empty go, so starts keep increasing and stay inside the text.
    for (int32_t i = 1; i < _formatRuns->getCount();) {
        // The bytes are read again on every step because removing an element changes the storage.
        runs = static_cast<QFFormatRun*>(_formatRuns->getBytes());
        // A run starting at or past the end covers no characters, so it is dropped together with
        // its format.
        if (runs[i].firstCharacter >= _substringRange.length) {
            QFRelease(runs[i].format);
            _formatRuns->removeElementAtIndex(i);
        } else if (runs[i].firstCharacter <= runs[i - 1].firstCharacter) {
            // Two runs with the same start mean the earlier one is empty, so it goes; run 0 is
            // then pinned back to 0 so the first run still starts at the first character.
            QFRelease(runs[i - 1].format);
            _formatRuns->removeElementAtIndex(i - 1);
            static_cast<QFFormatRun*>(_formatRuns->getElementAtIndex(0))->firstCharacter = 0;
        } else {
            i++;
        }
    }
    // Invalidates from the location over the inserted characters.
    invalidateCharacterRange(location, inserted);
}

void QFParagraphLayout::ensureFirstRunHasFormat()
{
    // An empty run storage is left as it is.
    auto* first = static_cast<QFFormatRun*>(_formatRuns->getElementAtIndex(0));
    if (!first)
        return;
    if (!first->format && _paragraphFormat)
        first->format = QFRetain(_paragraphFormat->getDefaultCharacterFormat());
    first->firstCharacter = 0;
}

void QFParagraphLayout::setParagraphFormat(QFParagraphFormat* format)
{
    QFAssign(_paragraphFormat, format);
}

float QFParagraphLayout::_lineSpacing()
{
    // Without a paragraph format, lines get no extra spacing.
    return _paragraphFormat ? _paragraphFormat->getLineSpacing() : 0.0f;
}

// ---- Set-ups ----

void QFParagraphLayout::initWithDefaults()
{
    // Builds a new empty string and a paragraph format whose default character format uses the
    // system font, so run 0 and the caret of the empty text have a font.
    QFCharacterFormat* characterFormat = QFAutorelease(QFNew<QFCharacterFormat>());
    characterFormat->initWithFont(QFFont::getSystemFont());
    QFRelease(_string);
    _string = QFNew<QFString>();
    _substringRange = QFRange { 0, 0 };
    QFParagraphFormat* paragraphFormat = QFAutorelease(QFNew<QFParagraphFormat>());
    paragraphFormat->setDefaultCharacterFormat(characterFormat);
    setParagraphFormat(paragraphFormat);
    ensureFirstRunHasFormat();
    invalidateCharacterRange(0, 0);
}

void QFParagraphLayout::initWithStringAndFont(QFString* string, QFFont* font)
{
    // setString sets the range and invalidates the new text first; ensureFirstRunHasFormat then
    // fills run 0 only if it has no format yet, so a format already there is kept.
    setString(string);
    QFCharacterFormat* characterFormat = QFAutorelease(QFNew<QFCharacterFormat>());
    characterFormat->initWithFont(font);
    QFParagraphFormat* paragraphFormat = QFAutorelease(QFNew<QFParagraphFormat>());
    paragraphFormat->setDefaultCharacterFormat(characterFormat);
    setParagraphFormat(paragraphFormat);
    ensureFirstRunHasFormat();
}

void QFParagraphLayout::initWithStringFontAndColor(QFString* string, QFFont* font, QFColor* color)
{
    initWithStringAndFont(string, font);
    // Run 0 sees this colour only when ensureFirstRunHasFormat gave it this same default format
    // object.
    _paragraphFormat->getDefaultCharacterFormat()->setTextColor(color);
}

// ---- Line breaking ----

void QFParagraphLayout::layoutCharacterRange(int32_t, int32_t)
{
    // The arguments are ignored: every pass lays out the whole paragraph from character 0.
    const int32_t n = _substringRange.length;
    QFLayoutContainer* container = getContainer();
    QFAssertOr(container, return);
    QFAssertOr(n == 0 || (_string && _substringRange.location >= 0 && int64_t(_substringRange.location) + n <= _string->getLength()),
        return);
    // -1 marks the layout as incomplete until the loop finishes; if a line fails, it stays -1 and
    // the lines built so far remain in place.
    _laidOutLength = -1;
    _lines->removeAllObjects();
    container->removeAllLines();
    // One width slot per character, written by _layOutLine and read later by getCharacterRect.
    _characterWidths->setCount(n);
    // Measuring begins here and ends when this object leaves scope, the early return included.
    QFParagraphMeasuring measuring;

    // Each line's rectangle comes from an unbounded proposal, so only the container's width
    // decides where lines break.
    QFRect proposal = container->getLineRectForProposedRect(0, 0, kQFUnboundedLayoutWidth, kQFUnboundedLayoutWidth);
    // format and formatRange carry across lines, so a format run that spans a line break is looked
    // up only once.
    QFCharacterFormat* format = nullptr;
    QFRange formatRange {};
    int32_t i = 0;
    while (i < n) {
        QFLayoutLine* line = QFAutorelease(QFNew<QFLayoutLine>());
        line->_rect.x = proposal.x;
        line->_rect.y = proposal.y;
        // _layOutLine moves i past the characters it took, and it always takes at least one, so
        // the loop ends.
        if (!_layOutLine(line, i, proposal.width, format, formatRange))
            return;
        _lines->addObject(line);
        container->addLine(line);
        // The next line starts below this one's height plus the line spacing: a 14-high line with
        // spacing 2 puts the next one 16 lower.
        const float y = proposal.y + line->_rect.height + _lineSpacing();
        proposal = container->getLineRectForProposedRect(proposal.x, y, kQFUnboundedLayoutWidth, kQFUnboundedLayoutWidth);
    }
    _laidOutLength = n;
}

bool QFParagraphLayout::_layOutLine(QFLayoutLine* line, int32_t& i, float width, QFCharacterFormat*& format, QFRange& formatRange)
{
    const int32_t n = _substringRange.length;
    // A negative width would take no character and never end: it lays out like 0.
    const float W = width < 0.0f ? 0.0f : width;
    QFStorage* runs = newStorageByValue(sizeof(QFLayoutRun));
    // The line takes ownership of this storage and releases it in its releaseObjects.
    line->_runs = runs;
    line->_characterRange.location = i;
    auto* widths = static_cast<float*>(_characterWidths->getBytes());
    // Indices from here on are relative to the substring's start.
    const char16_t* text = _string->getCharacters() + _substringRange.location;

    float pen = 0.0f, visibleEnd = 0.0f, height = 0.0f;
    // previousWasSpace starts true so that the first visible character opens a run.
    bool previousWasSpace = true, ended = false;
    QFFont* font = format ? format->getFont() : nullptr;
    // Characters are taken until the text ends, a line break has been consumed, or the visible end
    // passes W; the overflowing character is taken and then backed off below.
    while (i < n && !ended && visibleEnd <= W) {
        bool formatChanged = false;
        // The format is looked up again only when i leaves the cached range.
        if (!format || i < formatRange.location || i >= formatRange.location + formatRange.length) {
            QFCharacterFormat* currentCharacterFormat = getCharacterFormatAtIndex(i, &formatRange);
            QFAssertOr(currentCharacterFormat, return false);
            format = currentCharacterFormat;
            font = format->getFont();
            QFAssertOr(font, return false);
            formatChanged = true;
        }
        const char16_t c = text[i];
        // The following character is passed to measuring, with 0 at the end of the paragraph.
        const char16_t next = i + 1 < n ? text[i + 1] : 0;
        const bool space = isSpaceCharacter(c);
        const bool lineBreak = QFTextIsLineBreak(c, 0, nullptr);
        const QFSize size = QFTextMeasureCharacter(format, c, next);
        widths[i] = size.width;
        bool newRun = true;
        // Only visible characters raise the ascender, descender and height; a line-break character
        // also counts toward height, so a line holding only a break still has one.
        if (!space) {
            line->_ascender = std::max(line->_ascender, font->getAscender());
            line->_descender = std::max(line->_descender, font->getDescender());
            height = std::max(height, size.height);
            // A visible character joins the previous run unless that run is white space, the
            // format has changed, or no run exists yet; each white-space character gets a run of
            // its own.
            newRun = previousWasSpace || formatChanged || runs->getCount() == 0;
        } else if (lineBreak) {
            height = std::max(height, size.height);
        }
        if (newRun) {
            const QFLayoutRun run { i, 1, pen, size.width, uint8_t(space ? 1 : 0) };
            runs->addElement(&run);
        } else {
            auto* run = static_cast<QFLayoutRun*>(runs->getLastElement());
            run->characterCount++;
            run->width += size.width;
        }
        pen += size.width;
        // White space moves pen but not visibleEnd, so trailing spaces never force a break.
        if (!space)
            visibleEnd = pen;
        i++;
        previousWasSpace = space;
        ended = lineBreak;
    }

    // Back off what overflows: whole runs from the end, then characters of the first run; the
    // first character of a line always stays.
    int32_t runCount = runs->getCount();
    // Back-off happens only when visible text overflows; trailing spaces past W are otherwise kept
    // in the line.
    if (visibleEnd > W) {
        while (pen > W && runCount > 0) {
            auto* last = static_cast<QFLayoutRun*>(runs->getElementAtIndex(runCount - 1));
            // With W 100 and runs "Hello" 0 to 40, a space 40 to 45 and "world" 45 to 105, "world"
            // goes and i moves back by 5; pen is then 45, and the line keeps "Hello ".
            if (runCount > 1) {
                pen -= last->width;
                i -= last->characterCount;
                runCount--;
            } else if (last->characterCount > 1) {
                const float w = widths[last->firstCharacter + last->characterCount - 1];
                pen -= w;
                last->width -= w;
                last->characterCount--;
                i--;
            } else {
                // The last remaining character stays even if it is wider than W, so each line
                // takes at least one character.
                break;
            }
        }
    }
    // Backed-off runs stay in the storage beyond runCount; readers must stop at _runCount.
    line->_runCount = runCount;
    // Against an unbounded width there is nothing to align to.
    if (width != kQFUnboundedLayoutWidth)
        alignLine(line, _paragraphFormat ? _paragraphFormat->getTextAlignment() : 0, W);
    // The width is the pen position after back-off and does not include the shift that alignment
    // gave the runs.
    line->_rect.width = pen;
    line->_rect.height = height;
    line->_characterRange.length = i - line->_characterRange.location;
    return true;
}

// ---- Geometry ----

QFLayoutLine* QFParagraphLayout::_getLine(int32_t lineIndex)
{
    // Out of range, it fails the assertion and returns null.
    QFAssertOr(lineIndex >= 0 && lineIndex < _lines->getCount(), return nullptr);
    return static_cast<QFLayoutLine*>(_lines->getObjectAtIndex(lineIndex));
}

int32_t QFParagraphLayout::getLineCount()
{
    ensureLayout();
    return _lines->getCount();
}

int32_t QFParagraphLayout::getLineIndexForCharacter(int32_t index)
{
    ensureLayout();
    // A linear scan that returns -1 for an index in no line, such as one at or past the
    // paragraph's end.
    for (int32_t l = 0; l < _lines->getCount(); l++) {
        const QFRange range = static_cast<QFLayoutLine*>(_lines->getObjectAtIndex(l))->_characterRange;
        if (index >= range.location && index < range.location + range.length)
            return l;
    }
    return -1;
}

QFRange QFParagraphLayout::getLineCharacterRange(int32_t lineIndex)
{
    ensureLayout();
    QFLayoutLine* line = _getLine(lineIndex);
    return line ? line->_characterRange : QFRange {};
}

QFRect QFParagraphLayout::getLineRect(int32_t lineIndex)
{
    ensureLayout();
    QFLayoutLine* line = _getLine(lineIndex);
    if (!line)
        return QFRect {};
    QFRect rect = line->_rect;
    // Line rectangles are reported with the spacing below them included.
    rect.height += _lineSpacing();
    return rect;
}

QFRect QFParagraphLayout::getCharacterRect(int32_t index)
{
    // Out-of-range indices, and indices that are in no line, get a 1 by 12 rectangle at the
    // origin.
    QFAssertOr(index >= 0, return (QFRect { 0, 0, 1.0f, 12.0f }));
    QFAssertOr(index < _substringRange.length, return (QFRect { 0, 0, 1.0f, 12.0f }));
    ensureLayout();
    const int32_t lineIndex = getLineIndexForCharacter(index);
    if (lineIndex < 0)
        return QFRect { 0, 0, 1.0f, 12.0f };
    QFLayoutLine* line = _getLine(lineIndex);
    const auto* widths = static_cast<const float*>(_characterWidths->getBytes());
    float x = line->_rect.x;
    float width = widths[index];
    // Finds the run holding the index: a white-space run reports its whole width, including any
    // justification, and a visible run adds up the cached widths of the characters before the
    // index.
    for (int32_t r = 0; r < line->_runCount; r++) {
        const QFLayoutRun& run = line->getRun(r);
        if (index < run.firstCharacter || index >= run.firstCharacter + run.characterCount)
            continue;
        x += run.x;
        if (run.isWhiteSpace) {
            width = run.width;
        } else {
            for (int32_t c = run.firstCharacter; c < index; c++)
                x += widths[c];
        }
        break;
    }
    // The height is the line's, not the character's own.
    return QFRect { x, line->_rect.y, width, line->_rect.height };
}

QFRect QFParagraphLayout::getRoundedCharacterRect(int32_t index)
{
    // The rectangle is rounded first and the spacing added after, so the rectangles of characters
    // on stacked lines touch.
    QFRect rect = roundedRect(getCharacterRect(index));
    rect.height += _lineSpacing();
    return rect;
}

QFRect QFParagraphLayout::getInsertionPointRect(int32_t index)
{
    QFAssertOr(index >= 0, return (QFRect { 0, 0, 1.0f, 12.0f }));
    QFAssertOr(index <= _substringRange.length, return (QFRect { 0, 0, 1.0f, 12.0f }));
    // Inside the text, the caret is a 1-wide slice at the character's left edge.
    if (index < _substringRange.length) {
        QFRect rect = getRoundedCharacterRect(index);
        rect.width = 1.0f;
        return rect;
    }
    // At the end of the text, the caret follows the last character, or starts the next line at x 0
    // when that character is a line break.
    if (index > 0) {
        const QFRect previous = getRoundedCharacterRect(index - 1);
        QFRect rect { previous.x + previous.width, previous.y, 1.0f, previous.height };
        if (QFTextIsLineBreak(_string->getCharacterAtIndex(_substringRange.location + index - 1), 0, nullptr)) {
            rect.x = 0.0f;
            rect.y = previous.y + previous.height;
        }
        return rect;
    }
    // In an empty paragraph the caret's height is the default font's point size plus the spacing.
    QFCharacterFormat* format = _paragraphFormat ? _paragraphFormat->getDefaultCharacterFormat() : nullptr;
    QFFont* font = format ? format->getFont() : nullptr;
    QFAssertOr(font, return (QFRect { 0, 0, 1.0f, _lineSpacing() }));
    return QFRect { 0, 0, 1.0f, font->getPointSize() + _lineSpacing() };
}

QFStorage* QFParagraphLayout::getRectsForCharacterRange(int32_t location, int32_t length, QFStorage* storage)
{
    // A passed storage is emptied and reused; otherwise a new autoreleased one is returned.
    if (storage) {
        storage->removeAllElements();
    } else {
        storage = QFAutorelease(newStorageByValue(sizeof(QFRect)));
    }
    // An invalid range returns the storage empty.
    QFAssertOr(location >= 0 && length >= 0 && int64_t(location) + length <= _substringRange.length, return storage);
    ensureLayout();
    // An empty range gives the caret rectangle.
    if (length == 0) {
        const QFRect caret = getInsertionPointRect(location);
        storage->addElement(&caret);
        return storage;
    }
    const QFRect a = getRoundedCharacterRect(location);
    if (length == 1) {
        storage->addElement(&a);
        return storage;
    }
    const QFRect b = getRoundedCharacterRect(location + length - 1);
    const int32_t firstLine = getLineIndexForCharacter(location);
    const int32_t lastLine = getLineIndexForCharacter(location + length - 1);
    // On a single line, the first and last character rectangles are unioned; the same happens when
    // either character is in no line.
    if (firstLine == lastLine || firstLine < 0 || lastLine < 0) {
        const QFRect both = QFUnionRect(a, b);
        storage->addElement(&both);
        return storage;
    }
    const float spacing = _lineSpacing();
    // One rectangle per line: the first runs from the first character to the line's end, the last
    // keeps the line's x and is as wide as the last character's right edge, and lines in between
    // are whole.
    for (int32_t l = firstLine; l <= lastLine; l++) {
        const QFRect line = _getLine(l)->_rect;
        QFRect rect { line.x, line.y, line.width, line.height + spacing };
        if (l == firstLine) {
            rect.x = a.x;
            rect.width = line.width - (a.x - line.x);
        } else if (l == lastLine) {
            rect.width = b.x + b.width;
        }
        storage->addElement(&rect);
    }
    return storage;
}

QFRect QFParagraphLayout::getBoundingRectForCharacterRange(int32_t location, int32_t length)
{
    QFStorage* rects = getRectsForCharacterRange(location, length, nullptr);
    QFRect bounds {};
    for (int32_t r = 0; r < rects->getCount(); r++)
        bounds = QFUnionRect(bounds, *static_cast<QFRect*>(rects->getElementAtIndex(r)));
    return bounds;
}

QFRect QFParagraphLayout::getBoundingRect()
{
    ensureLayout();
    QFRect bounds {};
    for (int32_t l = 0; l < _lines->getCount(); l++)
        bounds = QFUnionRect(bounds, static_cast<QFLayoutLine*>(_lines->getObjectAtIndex(l))->_rect);
    return bounds;
}

QFStorage* QFParagraphLayout::getLineRects(QFStorage* storage)
{
    if (storage) {
        storage->removeAllElements();
    } else {
        storage = QFAutorelease(newStorageByValue(sizeof(QFRect)));
    }
    // Always a single rectangle, the paragraph's bounds, whatever the line count.
    const QFRect bounds = getBoundingRect();
    storage->addElement(&bounds);
    return storage;
}

// ---- Hit testing ----

int32_t QFParagraphLayout::getLineIndexAtPoint(float x, float y)
{
    ensureLayout();
    const float spacing = _lineSpacing();
    for (int32_t l = 0; l < _lines->getCount(); l++) {
        QFRect rect = static_cast<QFLayoutLine*>(_lines->getObjectAtIndex(l))->_rect;
        // Hit areas include the spacing below each line, so a point between two lines lands on the
        // upper one.
        rect.height += spacing;
        if (QFPointInRect(QFPoint { x, y }, rect))
            return l;
    }
    return -1;
}

int32_t QFParagraphLayout::getCharacterIndexAtPoint(float x, float y)
{
    const int32_t lineIndex = getLineIndexAtPoint(x, y);
    if (lineIndex < 0)
        return -1;
    const QFRange range = _getLine(lineIndex)->_characterRange;
    for (int32_t c = range.location; c < range.location + range.length; c++) {
        if (QFPointInRect(QFPoint { x, y }, getRoundedCharacterRect(c)))
            return c;
    }
    // A point on a line but over no character maps to the index just after that line.
    return range.location + range.length;
}

// ---- Drawing ----

void QFParagraphLayout::drawInRect(QFRect rect)
{
    ensureLayout();
    QFGraphicsContext* context = getGraphicsContext();
    QFAssertOr(context, return);
    // The context's state comes back however drawing ends.
    struct Restore {
        QFGraphicsContext* context;
        // The state count is taken before the save, so the destructor undoes the save and the clip
        // even when drawing ends early.
        int32_t states;
        ~Restore() { context->restoreToStateCount(states); }
    } restore { context, context->getStateCount() };
    context->saveGraphicsState();
    context->clipToRect(rect);
    for (int32_t l = 0; l < _lines->getCount(); l++) {
        auto* line = static_cast<QFLayoutLine*>(_lines->getObjectAtIndex(l));
        // Lines outside the rectangle are skipped.
        if (QFRectsIntersect(line->_rect, rect))
            _drawLine(line);
    }
}

void QFParagraphLayout::_drawLine(QFLayoutLine* line)
{
    QFParagraphMeasuring measuring;
    QFCharacterFormat* format = nullptr;
    QFRange formatRange {};
    for (int32_t r = 0; r < line->_runCount; r++) {
        const QFLayoutRun& run = line->getRun(r);
        // White-space runs draw nothing.
        if (run.isWhiteSpace)
            continue;
        if (!format || run.firstCharacter < formatRange.location || run.firstCharacter >= formatRange.location + formatRange.length) {
            QFCharacterFormat* currentCharacterFormat = getCharacterFormatAtIndex(run.firstCharacter, &formatRange);
            QFAssertOr(currentCharacterFormat, return);
            format = currentCharacterFormat;
        }
        // The baseline is the line's top plus its largest ascender.
        QFTextDrawRun(this, format, _string, run, line->_rect.x + run.x, line->_rect.y + line->_ascender);
    }
}
