/*
 * Wraps Platform font objects as shared QFFont instances and hands them out from three
 * process-wide dictionaries: named fonts keyed by family, flags and size text, and system and
 * variable-pitch stock fonts keyed by the integer part of the size. Every lookup goes through
 * cache(), which creates the dictionary on first use and registers, once, a task termination
 * handler that calls releaseCaches. Creating a font goes through makeFont, which needs the font
 * system that getFontSystem makes on first call, and gives null when that system is absent. The
 * instance methods read metrics from the owned platform font and hand it text as UTF-8. Sized or
 * restyled variants come back through the named-font cache.
 */
#include "QFUserInterface/Graphics/QFFont.h"

#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFFontDescription.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Text/QFPlatformFontSystem.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Values/QFNumber.h"

#include <charconv>
#include <cmath>

namespace {

// The original platform's stock fonts, which this one lacks: face and height of each.
struct QFStockFont {
    const char* face;
    float height;
};
// Used at its own height when a caller asks for size 0; see stockFont.
constexpr QFStockFont kDefaultGUIFont { "MS Shell Dlg", 11.0f };
constexpr QFStockFont kVariablePitchFont { "MS Sans Serif", 11.0f };

// Empty means the module's font folder. It is read only by the first getFontSystem call, so
// setting it afterwards changes nothing.
std::string gFontFolder;
QFPlatformFontSystem* gFontSystem = nullptr;
// Set on the first attempt whether or not it succeeds, so a failed creation is never retried and
// gFontSystem stays null.
bool gFontSystemTried = false;

QFDictionary* gNamedFonts = nullptr;
QFDictionary* gSystemFonts = nullptr;
QFDictionary* gVariableFonts = nullptr;
// Cleared by releaseCaches, so the first cache use after a release registers the handler again.
bool gHandlerRegistered = false;

void releaseCachesAtTermination(void*)
{
    QFFont::releaseCaches();
}

// Returns the dictionary and creates it into the referenced global when it is null. Callers that
// later write through the global directly rely on this call having filled it.
QFDictionary* cache(QFDictionary*& dictionary)
{
    if (!gHandlerRegistered) {
        gHandlerRegistered = true;
        QFTask::getCurrentTask()->addTerminationHandler(&releaseCachesAtTermination, nullptr);
    }
    if (!dictionary)
        dictionary = QFNew<QFDictionary>();
    return dictionary;
}

bool isUsableSize(float size)
{
    // Rejects NaN, both infinities, zero and negatives.
    return std::isfinite(size) && size > 0.0f;
}

// UTF-16 to UTF-8 with every lone surrogate as U+FFFD.
std::string utf8OfCharacters(const char16_t* characters, int32_t count)
{
    std::string text;
    // A lower bound: ASCII text fills it exactly, and wider characters take two to four bytes
    // each.
    text.reserve(size_t(count));
    auto append = [&text](char32_t c) {
        if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += char(0xE0 | (c >> 12));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        } else {
            text += char(0xF0 | (c >> 18));
            text += char(0x80 | ((c >> 12) & 0x3F));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        }
    };
    for (int32_t i = 0; i < count; i++) {
        const char16_t c = characters[i];
        // A high surrogate followed by a low one is one code point; for example D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units are consumed.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && characters[i + 1] >= 0xDC00 && characters[i + 1] < 0xE000) {
            append(0x10000 + ((char32_t(c) - 0xD800) << 10) + (characters[i + 1] - 0xDC00));
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            append(0xFFFD);
        } else {
            append(c);
        }
    }
    return text;
}

std::string utf8Of(QFString* string)
{
    return utf8OfCharacters(string->getCharacters(), string->getLength());
}

// "%f" without the C locale: six decimals.
std::string fixedSix(float value)
{
    char buffer[64];
    // to_chars ignores the locale, so the decimal point is always '.'; 9.5f gives "9.500000". The
    // 64-byte buffer holds any finite float this way, since the largest has 39 integer digits.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// Bit 1 of the flags asks for bold and bit 2 for italic. The result carries the creation
// reference, or is null when there is no font system or the platform makes no font.
QFFont* makeFont(const std::string& family, int32_t flags, float size)
{
    QFPlatformFontSystem* system = QFFont::getFontSystem();
    if (!system)
        return nullptr;
    return QFFont::newWithPlatformFont(system->createFont(family, size, (flags & 1) != 0, (flags & 2) != 0));
}

QFFont* stockFont(QFDictionary*& dictionary, const QFStockFont& stock, float size, const char* failureLog)
{
    QFNumber* key = QFNumber::createWithInt(int32_t(size));
    if (auto* found = static_cast<QFFont*>(cache(dictionary)->getObjectForKey(key)))
        return found;
    QFFont* font = makeFont(stock.face, 0, size == 0.0f ? stock.height : size);
    if (!font) {
        if (failureLog)
            QFLog("%s", failureLog);
        return nullptr;
    }
    // The dictionary is non-null here because cache() filled the global on the lookup above.
    dictionary->setObjectForKey(font, key);
    // Drops the creation reference. The dictionary keeps the font alive, so the returned pointer
    // is valid until releaseCaches empties it.
    font->release();
    return font;
}

} // namespace

QFFont::QFFont() = default;

QFFont::~QFFont() = default;

QFClassDescription* QFFont::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFont", "QFObject", &QFMakeBare<QFFont> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFFont::releaseObjects()
{
    QFRelease(_description);
    QFObject::releaseObjects();
}

QFFontDescription* QFFont::getFontDescription()
{
    // Built once, from the platform font's family, size and traits, and then kept for the font's
    // life.
    if (!_description) {
        _description = QFNew<QFFontDescription>();
        _description->setName(getFamilyName());
        _description->setHeight(getPointSize());
        _description->setStyle(getTraits());
    }
    return _description;
}

QFFont* QFFont::newWithPlatformFont(std::unique_ptr<QFPlatformFont> font)
{
    if (!font)
        return nullptr;
    // The returned font carries the caller's creation reference and goes into no cache.
    auto* made = QFNew<QFFont>();
    made->_platformFont = std::move(font);
    return made;
}

void QFFont::setFontFolder(const std::string& folder)
{
    gFontFolder = folder;
}

QFPlatformFontSystem* QFFont::getFontSystem()
{
    if (!gFontSystemTried) {
        gFontSystemTried = true;
        std::string error;
        // The folder set by setFontFolder wins; otherwise the module's folder is used.
        const std::string folder = gFontFolder.empty() ? QFPlatformFontSystem::getModuleFontFolder() : gFontFolder;
        // Kept for the process: fonts handed out may outlive every cache.
        gFontSystem = QFPlatformFontSystem::create(folder, error).release();
        if (!gFontSystem)
            QFLog("QFFont: no fonts: %s", error.c_str());
    }
    return gFontSystem;
}

QFFont* QFFont::getFontWithNameFlagsSize(QFString* name, int32_t flags, float size)
{
    QFAssertOr(name != nullptr, return nullptr);
    if (!isUsableSize(size))
        return nullptr;
    const std::string family = utf8Of(name);
    // The key keeps the flags as given, while makeFont receives only flags & 3. Family "Tahoma",
    // flags 3 and size 9.5 give the key "Tahoma.3.9.500000".
    const std::string keyText = family + "." + std::to_string(flags) + "." + fixedSix(size);
    QFString* key = QFString::createWithBytesLengthAndEncoding(keyText.data(), int32_t(keyText.size()), QFStringEncodingUTF8);
    // A hit returns the cached instance without adding a reference.
    if (auto* found = static_cast<QFFont*>(cache(gNamedFonts)->getObjectForKey(key)))
        return found;
    QFFont* font = makeFont(family, flags & 3, size);
    if (!font)
        return nullptr;
    gNamedFonts->setObjectForKey(font, key);
    font->release();
    return font;
}

QFFont* QFFont::getSystemFontOfSize(float size)
{
    // Unlike the named lookup, size 0 passes here and means the stock font at its own height.
    if (!std::isfinite(size) || size < 0.0f)
        return nullptr;
    QFNumber* key = QFNumber::createWithInt(int32_t(size));
    if (auto* found = static_cast<QFFont*>(cache(gSystemFonts)->getObjectForKey(key)))
        return found;
    // Sizes between 0 and 12 try Arial from the named cache and also store it here under the
    // truncated key. Size 9.5, for example, is stored under system key 9 and named key
    // "Arial.0.9.500000".
    if (size > 0.0f && size < 12.0f) {
        if (QFFont* arial = getFontWithNameFlagsSize(QFSTR("Arial"), 0, size)) {
            gSystemFonts->setObjectForKey(arial, key);
            return arial;
        }
    }
    // Reached for size 0, for sizes of 12 and up, and when Arial could not be made.
    return stockFont(gSystemFonts, kDefaultGUIFont, size, "createEqualyFont failed");
}

QFFont* QFFont::getSystemFont()
{
    // Size 0 resolves to the default GUI face at its stock height, cached under key 0.
    return getSystemFontOfSize(0.0f);
}

QFFont* QFFont::getUserFont()
{
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    return appearance ? appearance->getUserFont() : nullptr;
}

QFFont* QFFont::getVariableFontOfSize(float size)
{
    // Size 0 is allowed and selects the stock height; the result is not logged on failure.
    if (!std::isfinite(size) || size < 0.0f)
        return nullptr;
    return stockFont(gVariableFonts, kVariablePitchFont, size, nullptr);
}

void QFFont::releaseCaches()
{
    // Each dictionary is emptied and released, then nulled so the next cache() call makes a new
    // one. Fonts that nobody else retained go away with it.
    for (QFDictionary** dictionary : { &gNamedFonts, &gSystemFonts, &gVariableFonts }) {
        if (*dictionary) {
            (*dictionary)->removeAllObjects();
            (*dictionary)->release();
            *dictionary = nullptr;
        }
    }
    gHandlerRegistered = false;
}

void QFFont::setInCurrentContext()
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    // Without a locked context there is nothing to set the font on.
    QFAssertOr(gc, return);
    gc->setFont(this);
}

float QFFont::getPointSize()
{
    QFAssertOr(_platformFont, return 0.0f);
    return float(_platformFont->getSize());
}

float QFFont::getAscender()
{
    QFAssertOr(_platformFont, return 0.0f);
    return float(_platformFont->getAscent());
}

float QFFont::getDescender()
{
    // For example, size 12 with ascent 10 gives 2.
    return getPointSize() - getAscender();
}

QFString* QFFont::getFamilyName()
{
    QFAssertOr(_platformFont, return nullptr);
    const std::string& family = _platformFont->getRequestedFamily();
    return QFString::createWithBytesLengthAndEncoding(family.data(), int32_t(family.size()), QFStringEncodingUTF8);
}

int32_t QFFont::getTraits()
{
    QFAssertOr(_platformFont, return 0);
    // Uses the same bit values that makeFont reads from its flags.
    return (_platformFont->isBold() ? 1 : 0) | (_platformFont->isItalic() ? 2 : 0);
}

QFFont* QFFont::getFontWithSize(float size)
{
    // The comparison also rejects NaN.
    QFAssertOr(size > 0, return nullptr);
    return getFontWithNameFlagsSize(getFamilyName(), getTraits(), size);
}

QFFont* QFFont::getFontByAddingTraits(int32_t traits)
{
    const int32_t own = getTraits();
    // Traits are added only when they share no bit with the font's own. Own 1 with traits 2 gives
    // 3; own 1 with traits 3 shares bit 1, so the result keeps 1.
    return getFontWithNameFlagsSize(getFamilyName(), (own & traits) ? own : own + traits, getPointSize());
}

QFSize QFFont::getSizeOfString(QFString* string)
{
    QFAssertOr(_platformFont, return QFSize {});
    if (!string || string->getLength() == 0)
        return QFSize { 0.0f, getPointSize() };
    const std::string text = utf8Of(string);
    // Measures the whole UTF-8 byte range, from 0 to its length.
    const QFPlatformRect box = _platformFont->measureRange(text, 0, text.size());
    return QFSize { float(box.width), float(box.height) };
}

QFSize QFFont::getSizeOfCharacter(char16_t character, char16_t next)
{
    QFAssertOr(_platformFont, return QFSize {});
    const float lineHeight = float(_platformFont->getLineHeight());
    const auto isHigh = [](char16_t c) { return c >= 0xD800 && c < 0xDC00; };
    const auto isLow = [](char16_t c) { return c >= 0xDC00 && c < 0xE000; };
    if (isLow(character))
        return QFSize { 0.0f, lineHeight };
    char32_t first = character;
    // A terminating 0 is measured as if a space followed.
    char32_t following = next == 0 ? U' ' : char32_t(next);
    if (isHigh(character))
        first = isLow(next) ? 0x10000 + ((char32_t(character) - 0xD800) << 10) + (next - 0xDC00) : U'\uFFFD';
    // After a complete pair the unit that follows is unknown, so a space stands in; a surrogate
    // next that does not complete a pair is measured as U+FFFD.
    if (isHigh(character) && isLow(next))
        following = U' ';
    else if (isHigh(next) || isLow(next))
        following = U'\uFFFD';
    const QFPlatformRect box = _platformFont->measureCharacter(first, following);
    return QFSize { float(box.width), float(box.height) };
}

QFFont* QFFontForDrawingSize(QFFont* font, float, float)
{
    return font;
}
