/*
 * Shared text helpers for measuring characters, recognising line breaks and drawing one run of a
 * paragraph layout. Measuring needs a focused graphics context, so QFTextBeginMeasuring focuses a
 * small offscreen image's context when none is current and saves state. QFTextEndMeasuring
 * restores that state and unfocuses the image, so the two calls must be paired. Character widths
 * are cached per font, except for characters whose advance depends on a neighbour. The cache and
 * the image are kept until QFTextReleaseMeasuring, which a termination handler of the current task
 * also calls.
 */
#include "QFUserInterface/Text/QFTextBase.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"
#include "QFUserInterface/Text/QFLayoutLine.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"

#include "Platform/Text/QFPlatformCharacters.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"

#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace {

// Created on first need by QFTextBeginMeasuring, and only when no context is current.
QFImage* gMeasuringImage = nullptr;
// Cleared by QFTextReleaseMeasuring, so a later measurement registers the handler again.
bool gTerminationHandlerRegistered = false;

/** The advances of one font's UTF-16 units, in pages of 256 made on first use; NaN is not
 *  measured yet. The font is retained, so its address cannot be reused by another font while
 *  its widths are kept. */
class QFTextFontWidths {
public:
    explicit QFTextFontWidths(QFFont* font) : _font(QFRetain(font)) {}
    ~QFTextFontWidths() { QFRelease(_font); }
    QFTextFontWidths(const QFTextFontWidths&) = delete;
    QFTextFontWidths& operator=(const QFTextFontWidths&) = delete;

    // The height returned is the one from the most recent character the font was asked about,
    // shared by every character of that font.
    QFSize measure(char16_t character)
    {
        // The high byte picks the page and the low byte the slot, so U+4E2D lands in page 0x4E,
        // slot 0x2D; only pages that are touched get allocated.
        std::unique_ptr<Page>& page = _pages[character >> 8];
        if (!page) {
            page = std::make_unique<Page>();
            page->fill(NAN);
        }
        float& width = (*page)[character & 0xFF];
        if (std::isnan(width)) {
            const QFSize size = _font->getSizeOfCharacter(character, 0);
            width = size.width;
            _lineHeight = size.height;
        } else if (std::isnan(_lineHeight)) {
            _lineHeight = _font->getSizeOfCharacter(character, 0).height;
        }
        return QFSize { width, _lineHeight };
    }

private:
    using Page = std::array<float, 256>;
    QFFont* _font;
    float _lineHeight = NAN;
    std::array<std::unique_ptr<Page>, 256> _pages;
};

/** Fonts whose widths are kept; emptied when more fonts than this were measured, so a long
 *  session of changing sizes keeps no more than these. */
constexpr size_t kMaximumMeasuredFonts = 64;

// Allocated once and never deleted, so the map is still usable during static destruction;
// QFTextReleaseMeasuring empties it.
std::unordered_map<QFFont*, std::unique_ptr<QFTextFontWidths>>& measuredFonts()
{
    static auto* fonts = new std::unordered_map<QFFont*, std::unique_ptr<QFTextFontWidths>>();
    return *fonts;
}

// Matches the task's termination-handler signature; the argument is unused.
void releaseMeasuringAtTermination(void*)
{
    QFTextReleaseMeasuring();
}

void registerTerminationHandler()
{
    if (gTerminationHandlerRegistered)
        return;
    gTerminationHandlerRegistered = true;
    QFTask::getCurrentTask()->addTerminationHandler(&releaseMeasuringAtTermination, nullptr);
}

// Takes both high and low halves, so neither unit of a pair gets a cached width of its own.
bool isSurrogate(char16_t character)
{
    return character >= 0xD800 && character < 0xE000;
}

/** Characters whose advance depends on their neighbour even without kerning and ligatures. */
bool shapesWithNeighbour(char16_t character)
{
    return isSurrogate(character) || QFPlatformIsCombiningCharacter(character);
}

// A format's rendering style of 1 gives grey text and 2 gives bilevel text; any other value keeps
// the target's current rendering.
QFPlatformTextRendering renderingForStyle(int32_t style, QFPlatformTextRendering current)
{
    switch (style) {
    case 1:
        return QFPlatformTextRendering::grey;
    case 2:
        return QFPlatformTextRendering::bilevel;
    default:
        return current;
    }
}

} // namespace

// When a context is already current it is used as it is; either way the state is saved, so
// measuring leaves the caller's settings unchanged.
void QFTextBeginMeasuring()
{
    if (!QFGraphicsContext::getCurrentContext()) {
        if (!gMeasuringImage) {
            registerTerminationHandler();
            gMeasuringImage = QFNew<QFImage>();
            gMeasuringImage->initTransparentWithSize(48, 48);
        }
        QFGraphicsContext* context = gMeasuringImage->getGraphicsContext();
        QFAssertOr(context, return);
        context->lockFocus();
    }
    QFGraphicsContext::getCurrentContext()->saveGraphicsState();
}

// Only the measuring image's context is unfocused, so a context the caller had focused stays
// focused.
void QFTextEndMeasuring()
{
    QFGraphicsContext* context = QFGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->restoreGraphicsState();
    if (gMeasuringImage && context == gMeasuringImage->getGraphicsContext())
        context->unlockFocus();
}

// Characters that shape with a neighbour, or that precede one, are measured with the next
// character on every call and never cached.
QFSize QFTextMeasureCharacter(QFCharacterFormat* format, char16_t character, char16_t next)
{
    QFAssertOr(format, return QFSize {});
    QFFont* font = format->getFont();
    QFAssertOr(font, return QFSize {});
    if (shapesWithNeighbour(character) || shapesWithNeighbour(next))
        return font->getSizeOfCharacter(character, next);
    auto& fonts = measuredFonts();
    auto found = fonts.find(font);
    if (found == fonts.end()) {
        registerTerminationHandler();
        // At 64 fonts the whole map is dropped rather than one entry, so every font is measured
        // afresh afterwards.
        if (fonts.size() >= kMaximumMeasuredFonts)
            fonts.clear();
        // Keyed by the font's address, which stays valid because the entry retains the font.
        found = fonts.emplace(font, std::make_unique<QFTextFontWidths>(font)).first;
    }
    return found->second->measure(character);
}

// Only a carriage return writes the length: 2 for CR followed by LF, else 1. For the other breaks
// the caller's value is left untouched.
bool QFTextIsLineBreak(char16_t character, char16_t next, int32_t* length)
{
    switch (character) {
    case u'\n':
    case u'\u2028':
    case u'\u2029':
        return true;
    case u'\r':
        if (length)
            *length = next == u'\n' ? 2 : 1;
        return true;
    default:
        return false;
    }
}

void QFTextDrawRun(QFParagraphLayout* layout, QFCharacterFormat* format, QFString* string, const QFLayoutRun& run, float x,
    float baselineY)
{
    QFAssertOr(layout, return);
    QFAssertOr(format, return);
    QFAssertOr(string, return);
    QFGraphicsContext* context = layout->getGraphicsContext();
    QFAssertOr(context, return);
    QFFont* font = format->getFont();
    QFAssertOr(font, return);
    QFColor* color = format->getTextColor();
    QFAssertOr(color, return);
    // Run offsets count from the substring, so a substring at 10 with a run at 3 of 4 characters
    // draws string indices 13 to 16.
    const int32_t first = layout->getSubstringRange().location + run.firstCharacter;
    // Compared against the length minus the start, so a large count cannot overflow an addition.
    QFAssertOr(first >= 0 && run.characterCount > 0 && run.characterCount <= string->getLength() - first, return);
    QFString* characters = string->getSubstringWithRange(QFRange { first, run.characterCount });

    // Recorded before saving, so restoring to this count also pops any state that drawing left
    // pushed.
    const int32_t states = context->getStateCount();
    QFGraphicsTarget* target = context->getTarget();
    const QFPlatformTextRendering previous = target ? target->textRendering : QFPlatformTextRendering::standard;
    // The rendering and the state come back however drawing ends.
    struct Restore {
        QFGraphicsContext* context;
        QFGraphicsTarget* target;
        QFPlatformTextRendering rendering;
        int32_t states;
        ~Restore()
        {
            if (target)
                target->textRendering = rendering;
            context->restoreToStateCount(states);
        }
    } restore { context, target, previous, states };
    context->saveGraphicsState();
    context->setFont(font);
    context->setColor(color);
    if (target)
        target->textRendering = renderingForStyle(format->getRenderingStyle(), previous);
    context->drawStringAtPoint(characters, x, baselineY);
}

// Unfocuses the image's context first when it is the current one, then releases the image;
// resetting the flag lets the next measurement register a new handler.
void QFTextReleaseMeasuring()
{
    measuredFonts().clear();
    if (gMeasuringImage) {
        if (QFGraphicsContext* context = gMeasuringImage->getGraphicsContext(); context == QFGraphicsContext::getCurrentContext())
            context->unlockFocus();
        QFRelease(gMeasuringImage);
    }
    gTerminationHandlerRegistered = false;
}
