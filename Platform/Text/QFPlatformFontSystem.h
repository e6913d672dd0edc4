#pragma once

#include <memory>
#include <span>
#include <string>

class QFPlatformFont;

// The stand-in for the original platform's fonts: the faces we ship, a font configuration of
// our own with a fixed table of family aliases, and the text library's font map over it. The
// process's shared configuration, the text library's defaults and the locale are never
// changed, since the host shares the process.
//
// Aliases, and nothing else: Arial and Helvetica are Liberation Sans; Courier and Courier New
// are Liberation Mono; MS Sans Serif, MS Shell Dlg and Tahoma are the Tahoma look-alike (its
// missing italic is slanted by a synthetic oblique); any other family is Liberation Sans, then
// DejaVu Sans for the characters Liberation lacks. Kerning, ligatures, hinted metrics and
// rounded glyph positions are off, so the width of a run is the sum of its characters' widths.
//
// User-interface thread only. The system must outlive the fonts it made.
//
//     std::string error;
//     auto fonts = QFPlatformFontSystem::create(QFPlatformFontSystem::getModuleFontFolder(), error);
//     if (fonts) {
//         std::unique_ptr<QFPlatformFont> arial = fonts->createFont("Arial", 12, false, false);
//         double width = arial->measureString("The quick brown fox").width; // 107.3848
//     }

class QFPlatformFontSystem {
public:
    ~QFPlatformFontSystem();
    QFPlatformFontSystem(const QFPlatformFontSystem&) = delete;
    QFPlatformFontSystem& operator=(const QFPlatformFontSystem&) = delete;

    /** The face files a font folder holds. */
    static std::span<const char* const> getFontFileNames();

    /** The folder "Fonts" beside the shared object or program that holds this code. */
    static std::string getModuleFontFolder();

    /** A font system over the faces in the folder; null, with a text naming the file, when one
     *  is missing or cannot be read. */
    static std::unique_ptr<QFPlatformFontSystem> create(const std::string& folder, std::string& error);

    /**
     * The font of that family (resolved through the aliases), em size in pixels and style.
     * Null for a size that is not a finite number above 0 and at most 16,384.
     */
    std::unique_ptr<QFPlatformFont> createFont(const std::string& family, double pixelSize, bool bold, bool italic);

    /** Shared with the fonts, behind this header. */
    struct Native;

private:
    explicit QFPlatformFontSystem(std::unique_ptr<Native> native);

    std::unique_ptr<Native> _native;
};
