#pragma once

#include "Platform/Graphics/QFPlatformPath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QFPlatformCanvas;

// One font of a QFPlatformFontSystem: a family, an em size in pixels and a style, with its cell
// metrics and the measuring and drawing of text. Texts are UTF-8; invalid sequences count as
// U+FFFD, and byte ranges count bytes of the text as given. Lines break at line feeds and lie one
// line height apart.
//
// Cell metrics come from the face's OS/2 table, as the original platform's cell metrics did:
// ascent = usWinAscent × size / unitsPerEm, descent = usWinDescent × size / unitsPerEm, line
// height = ascent + descent. They are the same for every rendering style, and so are widths.
//
// User-interface thread only; the font system must outlive the font.
//
//     auto font = fonts->createFont("MS Sans Serif", 12, false, false);
//     font->drawString(canvas, "Play", 10, 10 + font->getAscent(), 0xFF000000,
//         QFPlatformTextRendering::bilevel);

/** How glyphs are drawn: the numbers are the system's rendering styles. */
enum class QFPlatformTextRendering { standard = 0, grey = 1, bilevel = 2 };

class QFPlatformFont {
public:
    ~QFPlatformFont();
    QFPlatformFont(const QFPlatformFont&) = delete;
    QFPlatformFont& operator=(const QFPlatformFont&) = delete;

    /** The family as asked for. */
    const std::string& getRequestedFamily() const { return _requestedFamily; }
    /** The family of the face the aliases led to. */
    const std::string& getFamilyName() const { return _familyName; }
    /** The face file's name within the font folder. */
    const std::string& getFaceFileName() const { return _faceFileName; }
    double getSize() const { return _size; }
    bool isBold() const { return _bold; }
    bool isItalic() const { return _italic; }

    double getAscent() const { return _ascent; }
    double getDescent() const { return _descent; }
    double getLineHeight() const { return _ascent + _descent; }

    /**
     * The box of the characters in the byte range [start, start + length) of the text, laid out
     * from (0, 0): x and width from the characters' advances (spaces included), y and height
     * whole lines. The range is clipped to the text.
     */
    QFPlatformRect measureRange(std::string_view text, size_t start, size_t length);
    /** The whole text: the widest line and the lines' height; an empty text is one empty line. */
    QFPlatformRect measureString(std::string_view text);
    /** The box of `character` as it stands before `next` (a space when next is 0). */
    QFPlatformRect measureCharacter(char32_t character, char32_t next);

    /** Draws the text with its first baseline at y, starting at x, in straight ARGB. */
    void drawString(QFPlatformCanvas& canvas, std::string_view text, double x, double baselineY, uint32_t argb,
        QFPlatformTextRendering rendering);

    struct Native;

private:
    friend class QFPlatformFontSystem;
    QFPlatformFont() = default;

    std::unique_ptr<Native> _native;
    std::string _requestedFamily;
    std::string _familyName;
    std::string _faceFileName;
    double _size = 0;
    bool _bold = false;
    bool _italic = false;
    double _ascent = 0;
    double _descent = 0;
};
