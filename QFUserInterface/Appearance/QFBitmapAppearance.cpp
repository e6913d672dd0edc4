/*
 * Implements an appearance whose look comes from a skin folder: an Info dictionary read from the
 * bundle path, with an optional Info_W32.plist in the same folder merged into it, becomes a
 * QFBitmapSkin holding title, identifier, fonts, colors, a window background image and per-control
 * image records. setBundle stores the path, lists the folder and reads the skin, and activate
 * reads it again. A reading builds a fresh skin and replaces _skin only after it returns, so a
 * failure raised through failReading leaves the previous skin in place. Getters and drawing
 * methods use the skin's values and defined records, and otherwise fall back to QFAppearance.
 * Images are found by file name or stem in the folder listing and cached by requested name.
 */
#include "QFUserInterface/Appearance/QFBitmapAppearance.h"

#include "QFUserInterface/Appearance/QFSkinRecord.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <cmath>

/** Everything one reading of the Info dictionary gives; replaces the previous one only whole. */
struct QFBitmapSkin {
    QFBitmapSkin() = default;
    // The skin holds one reference to each non-null object below and gives them all back here.
    ~QFBitmapSkin()
    {
        QFRelease(title);
        QFRelease(identifier);
        QFRelease(black);
        QFRelease(white);
        QFRelease(lightGray);
        QFRelease(darkGray);
        QFRelease(systemFont);
        QFRelease(smallSystemFont);
        QFRelease(userFont);
        QFRelease(fixedWidthFont);
        QFRelease(windowImage);
        QFRelease(colors);
    }
    // Copying is deleted because the destructor releases raw pointers, so a copy would release
    // them a second time.
    QFBitmapSkin(const QFBitmapSkin&) = delete;
    QFBitmapSkin& operator=(const QFBitmapSkin&) = delete;

    QFString* title = nullptr;
    QFString* identifier = nullptr;
    QFColor* black = nullptr;
    QFColor* white = nullptr;
    QFColor* lightGray = nullptr;
    QFColor* darkGray = nullptr;
    QFFont* systemFont = nullptr;
    QFFont* smallSystemFont = nullptr;
    QFFont* userFont = nullptr;
    QFFont* fixedWidthFont = nullptr;
    QFImage* windowImage = nullptr;
    // Created with the skin so that getSkinColorForKey can look up a key without checking for a
    // missing dictionary.
    QFDictionary* colors = QFNew<QFDictionary>();
    // Both arrays are indexed by the position of a name in kControlTypeNames; knobs are filled
    // from entries whose type name is a control name followed by "Knob".
    QFSkinRecord controls[QFControlTypeNamedCount];
    QFSkinRecord knobs[QFControlTypeNamedCount];
};

namespace {

// The position of each name is the type number that controlTypeNumber returns and that indexes the
// skin's controls and knobs arrays, so the order must not change.
constexpr const char* kControlTypeNames[QFControlTypeNamedCount] { "Generic", "PushButton", "SwitchButton",
    "RadioButton", "PopUpButton", "PullDownButton", "ColorWell", "Label", "ProgressBar", "Scroller",
    "ScrollerLeftButton", "ScrollerRightButton", "ScrollerUpButton", "ScrollerDownButton", "Slider", "CircularSlider",
    "VolumeSlider", "TextField", "TextFieldArrowUp", "TextFieldArrowDown", "Triangle", "Separator", "HeaderField",
    "DataField", "ComboBox", "ComboBoxButton", "HorizontalScrollerButton", "VerticalScrollerButton",
    "HorizontalSliderButton", "VerticalSliderButton", "HorizontalProgressBar", "VerticalProgressBar", "SquareButton",
    "HorizontalSlider", "VerticalSlider", "HorizontalScroller", "VerticalScroller", "HorizontalVolumeSlider",
    "VerticalVolumeSlider", "LevelMeter", "SplitViewDevider", "Tab", "FontWell" };

// Font substitutions already reported, "requested->substituted", for the process.
QFList* gReportedSubstitutions = nullptr;

// Raises a QFAppearanceException with the formatted message; because it is noreturn, callers can
// use a value right after the check that rejects it.
template <class... Args>
[[noreturn]] void failReading(const char* format, const Args&... args)
{
    QFExceptionRaise(QFSTR("QFAppearanceException"), format, args...);
    __builtin_unreachable();
}

// dynamic_cast yields null both for a null object and for an object of another type, so one call
// tests and converts a dictionary value.
template <class T>
T* as(QFObject* object)
{
    return dynamic_cast<T*>(object);
}

// Never returns null: a null string or one without characters becomes empty text, so the result
// can always be passed to a %s format.
const char* cStringOf(QFString* string)
{
    const char* chars = string ? string->getCString() : nullptr;
    return chars ? chars : "";
}

// Returns null when the key is absent, which callers treat as an optional entry left out.
QFObject* valueOf(QFDictionary* dictionary, const char* key)
{
    return dictionary->getObjectForKey(QFString::createWithCString(key));
}

// Linear search over the names; for example "Slider" gives 14 and an unknown name gives -1.
int32_t controlTypeNumber(QFString* name)
{
    for (int32_t i = 0; i < QFControlTypeNamedCount; ++i)
        if (name->isEqual(QFString::createWithCString(kControlTypeNames[i])))
            return i;
    return -1;
}

/** A finite number from a number or a numeric text; false for anything else. */
bool numberOf(QFObject* value, double* result)
{
    if (auto* number = as<QFNumber>(value)) {
        *result = number->getDoubleValue();
        return std::isfinite(*result);
    }
    if (auto* string = as<QFString>(value))
        return QFParseSkinNumber(string->getCString(), result);
    return false;
}

// Shows a modal alert when an application object exists and only logs the text otherwise.
void alertUser(QFString* text)
{
    if (QFApplication* application = QFApplication::getApplication())
        application->runAlertPanel(QFSTR("Appearance"), text, QFSTR("OK"), nullptr, nullptr);
    else
        QFLog("%s", cStringOf(text));
}

// An exception while reading becomes a null result, so the caller can raise its own, clearer
// message.
QFDictionary* readDictionary(QFFilePath* path)
{
    QFDictionary* dictionary = nullptr;
    QFGuard([&] { dictionary = QFDictionary::createWithContentsOfFile(path); }, [&](QFException*) { dictionary = nullptr; });
    return dictionary;
}

// Like readDictionary, an unreadable or undecodable file gives null instead of an exception.
QFImage* loadImage(QFFilePath* path)
{
    QFImage* image = nullptr;
    QFGuard([&] { image = QFImage::createWithContentsOfFile(path); }, [&](QFException*) { image = nullptr; });
    return image;
}

// kFontSlots and kFontRoles are parallel: the role name at index i fills the slot at index i, and
// the same order is used for the current fonts in _readFonts.
QFFont* QFBitmapSkin::*const kFontSlots[] { &QFBitmapSkin::systemFont, &QFBitmapSkin::smallSystemFont,
    &QFBitmapSkin::userFont, &QFBitmapSkin::fixedWidthFont };
constexpr const char* kFontRoles[] { "system", "smallSystem", "user", "fixedWidth" };

// kBaseColorSlots and kBaseColorKeys are parallel in the same way: the key at index i fills the
// slot at index i.
QFColor* QFBitmapSkin::*const kBaseColorSlots[] { &QFBitmapSkin::black, &QFBitmapSkin::white, &QFBitmapSkin::darkGray,
    &QFBitmapSkin::lightGray };
constexpr const char* kBaseColorKeys[] { "blackColor", "whiteColor", "darkGrayColor", "lightGrayColor" };

} // namespace

QFBitmapAppearance::QFBitmapAppearance() = default;

QFBitmapAppearance::~QFBitmapAppearance() = default;

// The base class is registered first so that the parent named in the record is already described.
QFClassDescription* QFBitmapAppearance::registerClass()
{
    QFAppearance::registerClass();
    static constexpr QFClassRecord kRecord { "QFBitmapAppearance", "QFAppearance", &QFMakeBare<QFBitmapAppearance> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFClassDescription* QFBitmapAppearance::getClassDescription()
{
    return registerClass();
}

// Built once on the first call and kept for the process, in kControlTypeNames order.
QFList* QFBitmapAppearance::getControlTypeNames()
{
    static QFList* names = [] {
        QFList* list = QFNew<QFList>();
        for (const char* name : kControlTypeNames)
            list->addObject(QFString::createStaticWithConstCString(name));
        return list;
    }();
    return names;
}

// An empty skin is created before the base initialisation so that _skin is never null for the
// getters, which use it without a check.
void QFBitmapAppearance::initObject()
{
    _imageCache = QFNew<QFDictionary>();
    _skin = std::make_unique<QFBitmapSkin>();
    QFAppearance::initObject();
}

// The skin goes first, so its references are given back before the cache and file listing.
void QFBitmapAppearance::releaseObjects()
{
    _skin.reset();
    QFRelease(_imageCache);
    QFRelease(_files);
    QFRelease(_infoPath);
    QFAppearance::releaseObjects();
}

// Without a bundle path there is nothing to read again. On failure the alert names the title of
// the skin that stays active, plus the exception's reason and name.
void QFBitmapAppearance::activate()
{
    if (!_infoPath)
        return;
    QFGuard([&] { _skin = _readSkin(); },
        [&](QFException* exception) {
            alertUser(QFString::createWithFormatString(QFLocalizedString("Cannot update %s: %s (%s)", "Application"),
                cStringOf(getTitle()), cStringOf(exception->getReason()), cStringOf(exception->getName())));
        });
}

// The folder listing is taken once here and searched by getImageNamed. A null path leaves no
// files, and _readSkin then raises because no Info dictionary can be read; exceptions from the
// reading reach the caller.
void QFBitmapAppearance::setBundle(QFFilePath* infoPath)
{
    QFAssign(_infoPath, infoPath);
    QFFilePath* folder = infoPath ? infoPath->getDirectory() : nullptr;
    QFList* files = folder ? QFRetain(folder->getDirectoryContent()) : nullptr;
    QFRelease(_files);
    _files = files;
    _skin = _readSkin();
}

// Everything is read into a new skin that the unique_ptr frees if any check raises, so a partly
// read skin never becomes _skin. An unreadable variant file is ignored, while title and identifier
// must be strings.
std::unique_ptr<QFBitmapSkin> QFBitmapAppearance::_readSkin()
{
    auto skin = std::make_unique<QFBitmapSkin>();
    QFDictionary* info = _infoPath ? readDictionary(_infoPath) : nullptr;
    if (!info)
        failReading("Info dictionary cannot be read.");
    QFFilePath* folder = _infoPath->getDirectory();
    QFFilePath* variantPath = folder ? folder->getPathToFileWithName(QFSTR("Info_W32.plist")) : nullptr;
    if (variantPath && variantPath->isFile()) {
        if (QFDictionary* variant = readDictionary(variantPath))
            info->addEntriesFromDictionaryRecursively(variant);
    }

    skin->title = QFRetain(as<QFString>(valueOf(info, "title")));
    if (!skin->title)
        failReading("'title' is required.");
    skin->identifier = QFRetain(as<QFString>(valueOf(info, "identifier")));
    if (!skin->identifier)
        failReading("'identifier' is required.");

    if (QFObject* fonts = valueOf(info, "fonts"))
        _readFonts(fonts, *skin);
    if (QFObject* colors = valueOf(info, "colors"))
        _readColors(colors, *skin);
    if (QFObject* window = valueOf(info, "window")) {
        auto* windowInfo = as<QFDictionary>(window);
        if (!windowInfo)
            failReading("type mismatch: 'window' should be a dictionary");
        // A missing or unknown image name leaves windowImage null, and fillBackground then uses
        // the base background.
        skin->windowImage = QFRetain(_findImage(valueOf(windowInfo, "image")));
    }
    if (QFObject* controls = valueOf(info, "controls"))
        _readControls(controls, *skin);
    return skin;
}

// Each role is optional, but a given entry needs a string name and a height in (0, 16384], given
// as a number or as text such as "12". When the font is missing, the current appearance's font for
// the same role, not the skin being read, is resized to that height.
void QFBitmapAppearance::_readFonts(QFObject* fonts, QFBitmapSkin& skin)
{
    auto* fontInfo = as<QFDictionary>(fonts);
    if (!fontInfo)
        failReading("type mismatch: 'fonts' should be a dictionary");
    for (size_t role = 0; role < std::size(kFontRoles); ++role) {
        QFObject* value = valueOf(fontInfo, kFontRoles[role]);
        if (!value)
            continue;
        auto* entry = as<QFDictionary>(value);
        if (!entry)
            failReading("type mismatch: entries in 'fonts' should be dictionaries");
        QFObject* name = valueOf(entry, "name");
        if (!name)
            failReading("fonts require a 'name'");
        if (!as<QFString>(name))
            failReading("type mismatch: a font name should be a string");
        QFObject* heightValue = valueOf(entry, "height");
        if (!heightValue)
            failReading("fonts require a 'height'");
        double height = 0;
        // A size no font can have is no height either.
        if (!numberOf(heightValue, &height) || !(height > 0) || height > 16384)
            failReading("type mismatch: a font height should be a number or a string");
        QFFont* font = QFFont::getFontWithNameFlagsSize(static_cast<QFString*>(name), 0, float(height));
        if (!font) {
            QFFont* const current[] { getSystemFont(), getSmallSystemFont(), getUserFont(), getFixedWidthFont() };
            font = current[role] ? current[role]->getFontWithSize(float(height)) : nullptr;
            // With no current font for the role the slot stays null and the getter falls back
            // later; the substitute is then reported as empty text.
            QFString* substitute = font ? font->getFamilyName() : QFSTR("");
            QFString* pair = QFString::createWithFormat("%s->%s", cStringOf(static_cast<QFString*>(name)), cStringOf(substitute));
            // Each "requested->substituted" pair, for example "Missing->Sans", is reported only
            // once per process even across repeated readings.
            if (!gReportedSubstitutions)
                gReportedSubstitutions = QFNew<QFList>();
            if (!gReportedSubstitutions->containsObject(pair)) {
                gReportedSubstitutions->addObject(pair);
                alertUser(QFString::createWithFormatString(QFLocalizedString("Font '%s' not found. It's highly recommended to have this font installed. For now we are using '%s' instead.", "Application"),
                    cStringOf(static_cast<QFString*>(name)), cStringOf(substitute)));
            }
        }
        QFAssign(skin.*kFontSlots[role], font);
    }
}

// The four base keys fill their fixed slots, and then every key, the base ones included, is also
// stored in skin.colors. Each value must be a color string, because parseColor raises on null, so
// one bad entry stops the whole reading.
void QFBitmapAppearance::_readColors(QFObject* colors, QFBitmapSkin& skin)
{
    auto* colorInfo = as<QFDictionary>(colors);
    if (!colorInfo)
        failReading("type mismatch: 'colors' should be a dictionary");
    for (size_t i = 0; i < std::size(kBaseColorKeys); ++i)
        if (QFObject* value = valueOf(colorInfo, kBaseColorKeys[i]))
            QFAssign(skin.*kBaseColorSlots[i], parseColor(as<QFString>(value)));
    QFList* keys = colorInfo->getKeys();
    for (int32_t i = 0; keys && i < keys->getCount(); ++i) {
        QFObject* key = keys->getObjectAtIndex(i);
        skin.colors->setObjectForKey(parseColor(as<QFString>(colorInfo->getObjectForKey(key))), key);
    }
}

// Entries are dictionaries with a "type" name. An exact control name fills controls; otherwise a
// name ending in "Knob" loses those four characters, so "SliderKnob" gives 14 and fills knobs. A
// later entry of the same type reads over the same record.
void QFBitmapAppearance::_readControls(QFObject* controls, QFBitmapSkin& skin)
{
    auto* list = as<QFList>(controls);
    if (!list)
        failReading("type mismatch: 'control' should be a list of dictionaries");
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* entry = as<QFDictionary>(list->getObjectAtIndex(i));
        if (!entry)
            failReading("type mismatch: 'control' should be a list of dictionaries");
        auto* typeName = as<QFString>(valueOf(entry, "type"));
        if (!typeName)
            failReading("type '%s' undefined.", "");
        int32_t type = controlTypeNumber(typeName);
        QFSkinRecord* records = skin.controls;
        if (type < 0 && typeName->hasSuffix(QFSTR("Knob"))) {
            type = controlTypeNumber(typeName->getSubstringToIndex(typeName->getLength() - 4));
            records = skin.knobs;
        }
        if (type < 0)
            failReading("type '%s' undefined.", cStringOf(typeName));
        _readRecord(entry, records[type]);
    }
}

// Reads one record and, through "sub", any chain below it; bounds, stretching, sub and margins are
// reset first so a repeated type does not keep old values.
void QFBitmapAppearance::_readRecord(QFDictionary* entry, QFSkinRecord& record)
{
    QFSkinRecord::keepImage(record.image, _findImage(valueOf(entry, "image")));
    QFSkinRecord::keepImage(record.alternateImage, _findImage(valueOf(entry, "alternateImage")));
    QFSkinRecord::keepImage(record.pressedImage, _findImage(valueOf(entry, "pressedImage")));
    QFSkinRecord::keepImage(record.disabledImage, _findImage(valueOf(entry, "disabledImage")));
    // Bounds default to the whole main image, or to an empty rect when there is no image.
    const QFSize size = record.image ? record.image->getSize() : QFSize { 0, 0 };
    const QFRect whole { 0, 0, size.width, size.height };
    record.bounds = whole;
    if (QFObject* bounds = valueOf(entry, "bounds")) {
        QFRect parsed {};
        if (!QFParseSkinRect(cStringOf(as<QFString>(bounds)), &parsed))
            failReading("type mismatch: 'bounds' should be four numbers");
        // Whole pixels within the image: the image is drawn from these.
        parsed = { std::round(parsed.x), std::round(parsed.y), std::round(parsed.width), std::round(parsed.height) };
        // For example, with a 20x10 image, bounds "0.4 2.6 30 5" round to 0,3,30,5 and are cut to
        // 0,3,20,5; widths or heights that come out negative are set to zero.
        record.bounds = QFIntersectionRect(parsed, whole);
        record.bounds.width = std::max(record.bounds.width, 0.0f);
        record.bounds.height = std::max(record.bounds.height, 0.0f);
    }
    // Without a "stretching" entry the image stretches in both directions.
    record.stretching = QFViewFlexibleWidth | QFViewFlexibleHeight;
    if (QFObject* stretching = valueOf(entry, "stretching"))
        record.stretching = QFParseSkinStretching(as<QFString>(stretching));
    record.sub.reset();
    if (QFObject* sub = valueOf(entry, "sub")) {
        auto* subEntry = as<QFDictionary>(sub);
        if (!subEntry)
            failReading("type mismatch: 'sub' should be a dictionary");
        record.sub = std::make_unique<QFSkinRecord>();
        _readRecord(subEntry, *record.sub);
    }
    record.leftMargin = 0;
    record.rightMargin = 0;
    if (QFObject* margins = valueOf(entry, "margins")) {
        auto* marginInfo = as<QFDictionary>(margins);
        if (!marginInfo)
            failReading("type mismatch: 'margins' should a dictionaries");
        int32_t* const slots[] { &record.leftMargin, &record.rightMargin };
        const char* const keys[] { "left", "right" };
        // Each margin must be a number in [0, 1e6] and is truncated, so 3.7 becomes 3.
        for (size_t i = 0; i < 2; ++i) {
            QFObject* value = valueOf(marginInfo, keys[i]);
            if (!value)
                continue;
            double margin = 0;
            if (!numberOf(value, &margin) || margin < 0 || margin > 1e6)
                failReading("type mismatch: 'margins' should a dictionaries");
            *slots[i] = int32_t(margin);
        }
    }
    // Set last; only defined records are used for drawing and drawing rects.
    record.defined = true;
}

// A non-string name gives null. The skin folder is searched first, so a skin image hides a shared
// image of the same name.
QFImage* QFBitmapAppearance::_findImage(QFObject* name)
{
    auto* imageName = as<QFString>(name);
    if (!imageName)
        return nullptr;
    if (QFImage* image = getImageNamed(imageName))
        return image;
    return QFImage::getImageNamed(imageName);
}

QFString* QFBitmapAppearance::getTitle()
{
    return _skin->title;
}

QFString* QFBitmapAppearance::getIdentifier()
{
    return _skin->identifier;
}

// The small system and user fonts below fall back to this method, so a skin that sets only the
// system font changes all three.
QFFont* QFBitmapAppearance::getSystemFont()
{
    return _skin->systemFont ? _skin->systemFont : QFAppearance::getSystemFont();
}

QFFont* QFBitmapAppearance::getSmallSystemFont()
{
    return _skin->smallSystemFont ? _skin->smallSystemFont : getSystemFont();
}

QFFont* QFBitmapAppearance::getUserFont()
{
    return _skin->userFont ? _skin->userFont : getSystemFont();
}

QFFont* QFBitmapAppearance::getFixedWidthFont()
{
    return _skin->fixedWidthFont ? _skin->fixedWidthFont : QFAppearance::getFixedWidthFont();
}

QFColor* QFBitmapAppearance::getBlackColor()
{
    return _skin->black ? _skin->black : QFAppearance::getBlackColor();
}

QFColor* QFBitmapAppearance::getWhiteColor()
{
    return _skin->white ? _skin->white : QFAppearance::getWhiteColor();
}

QFColor* QFBitmapAppearance::getDarkGrayColor()
{
    return _skin->darkGray ? _skin->darkGray : QFAppearance::getDarkGrayColor();
}

QFColor* QFBitmapAppearance::getLightGrayColor()
{
    return _skin->lightGray ? _skin->lightGray : QFAppearance::getLightGrayColor();
}

// The base class answers first; skin colors are used only for identifiers it does not know.
QFColor* QFBitmapAppearance::getColorForIdentifier(QFString* identifier)
{
    if (QFColor* own = QFAppearance::getColorForIdentifier(identifier))
        return own;
    return getSkinColorForKey(identifier);
}

// Data fields get no background color here; every other type gets the base class color.
QFColor* QFBitmapAppearance::getBackgroundColorForControlType(int32_t type, bool enabled, bool highlighted)
{
    if (type == QFControlTypeDataField)
        return nullptr;
    return QFAppearance::getBackgroundColorForControlType(type, enabled, highlighted);
}

// Enabled and highlighted states are ignored; every type except a data field with
// dataFieldTextColor gets the black color, the skin's if set.
QFColor* QFBitmapAppearance::getTextColorForControlType(int32_t type, bool, bool)
{
    if (type == QFControlTypeDataField)
        if (QFColor* color = getSkinColorForKey(QFSTR("dataFieldTextColor")))
            return color;
    return getBlackColor();
}

// Only data fields and text fields have skin keys; other types, or a missing key, use the base
// class color.
QFColor* QFBitmapAppearance::getSelectedTextBackgroundColorForControlType(int32_t type, bool focused)
{
    QFColor* color = nullptr;
    if (type == QFControlTypeDataField)
        color = getSkinColorForKey(QFSTR("dataFieldSelectedTextBackgroundColor"));
    else if (type == QFControlTypeTextField)
        color = getSkinColorForKey(QFSTR("textFieldSelectedTextBackgroundColor"));
    return color ? color : QFAppearance::getSelectedTextBackgroundColorForControlType(type, focused);
}

// Same lookup as the background method, with the selected text color keys.
QFColor* QFBitmapAppearance::getSelectedTextColorForControlType(int32_t type, bool focused)
{
    QFColor* color = nullptr;
    if (type == QFControlTypeDataField)
        color = getSkinColorForKey(QFSTR("dataFieldSelectedTextColor"));
    else if (type == QFControlTypeTextField)
        color = getSkinColorForKey(QFSTR("textFieldSelectedTextColor"));
    return color ? color : QFAppearance::getSelectedTextColorForControlType(type, focused);
}

// A name matches a listed file by full name or by name without extension, so "button" finds
// "button.png"; the first match in listing order is used. A file that fails to load gives null
// without being cached, so a later call tries it again.
QFImage* QFBitmapAppearance::getImageNamed(QFString* name)
{
    if (!name)
        return nullptr;
    if (auto* cached = static_cast<QFImage*>(_imageCache->getObjectForKey(name)))
        return cached;
    for (int32_t i = 0; _files && i < _files->getCount(); ++i) {
        auto* file = static_cast<QFFilePath*>(_files->getObjectAtIndex(i));
        QFString* fileName = file->getLastPathComponent();
        QFString* stem = file->getLastPathComponentWithoutExtension();
        if ((fileName && fileName->isEqual(name)) || (stem && stem->isEqual(name))) {
            QFImage* image = loadImage(file);
            if (image)
                _imageCache->setObjectForKey(image, name);
            return image;
        }
    }
    return nullptr;
}

// Only kind 11 is drawn here: a white line two rows above the rect and a gray line one row above,
// from its left edge to its last column.
void QFBitmapAppearance::drawBorder(QFGraphicsContext* context, int32_t kind, QFRect rect)
{
    if (kind != 11) {
        QFAppearance::drawBorder(context, kind, rect);
        return;
    }
    const float right = rect.x + rect.width - 1;
    context->setLineWidth(1);
    context->setColor(QFAppearance::getWhiteColor());
    context->drawLine(rect.x, rect.y - 2, right, rect.y - 2);
    context->setColor(QFColor::createWithRedGreenBlue(0.333f, 0.333f, 0.333f));
    context->drawLine(rect.x, rect.y - 1, right, rect.y - 1);
}

// Returns null for types outside the named range instead of reading past the array.
const QFSkinRecord* QFBitmapAppearance::getControlRecord(int32_t type) const
{
    return type >= 0 && type < QFControlTypeNamedCount ? &_skin->controls[type] : nullptr;
}

const QFSkinRecord* QFBitmapAppearance::getKnobRecord(int32_t type) const
{
    return type >= 0 && type < QFControlTypeNamedCount ? &_skin->knobs[type] : nullptr;
}

// The record and each sub record are drawn into the same rect in chain order, so later parts cover
// earlier ones. A pressed image wins over an alternate one when both states hold.
void QFBitmapAppearance::_drawRecord(QFGraphicsContext* context, const QFSkinRecord& record, QFRect rect, bool highlighted,
    bool on)
{
    for (const QFSkinRecord* part = &record; part; part = part->sub.get()) {
        QFImage* image = part->image;
        if (highlighted && part->pressedImage)
            image = part->pressedImage;
        else if (on && part->alternateImage)
            image = part->alternateImage;
        part->draw(context, rect, image);
    }
}

// Scrollers draw nothing here. A defined record draws images, and an intValue of 1 selects the
// alternate image.
void QFBitmapAppearance::drawControl(QFGraphicsContext* context, int32_t type, QFRect rect, int32_t bezelStyle,
    int32_t intValue, bool enabled, int32_t highlighted, bool)
{
    if (type == QFControlTypeScroller)
        return;
    if (const QFSkinRecord* record = getControlRecord(type); record && record->defined) {
        _drawRecord(context, *record, rect, highlighted != 0, intValue == 1);
        return;
    }
    // For a circular slider of height 21 at x, the center is x + 10.5 and r is 8: a black disk of
    // radius 9, a dark gray disk one pixel higher, then the frame-colored disk of radius 8.
    if (type == QFControlTypeCircularSlider) {
        const float cx = rect.x + rect.height / 2;
        const float cy = rect.y + rect.height / 2;
        const float r = std::trunc(rect.height / 2) - 2;
        context->setColor(getBlackColor());
        context->fillCircle(cx, cy, r + 1);
        context->setColor(getDarkGrayColor());
        context->fillCircle(cx, cy - 1, r);
        context->setColor(getFrameColorForControlType(type, enabled, highlighted != 0));
        context->fillCircle(cx, cy, r);
        return;
    }
    QFAppearance::drawControl(context, type, rect, bezelStyle, intValue, enabled, highlighted, false);
}

// A scroller becomes horizontal when wider than tall, else vertical. Other knobs keep their image
// size and move along the longer side; for a 100x20 rect, a 10x12 knob and value 0.5, x grows by
// 45 and y by 4. Disabled controls use disabledImage where a part has one.
void QFBitmapAppearance::drawControlPart(QFGraphicsContext* context, int32_t type, QFRect rect, float value,
    float proportion, bool enabled, bool highlighted, bool flag)
{
    if (type == QFControlTypeScroller)
        type = rect.width > rect.height ? QFControlTypeHorizontalScroller : QFControlTypeVerticalScroller;
    const QFSkinRecord* record = getKnobRecord(type);
    if (!record || !record->defined) {
        QFAppearance::drawControlPart(context, type, rect, value, proportion, enabled, highlighted, flag);
        return;
    }
    QFRect knob;
    if (type == QFControlTypeHorizontalScroller || type == QFControlTypeVerticalScroller) {
        knob = getKnobRectForControlType(type, rect, value, proportion);
    } else {
        knob = { rect.x, rect.y, record->bounds.width, record->bounds.height };
        if (rect.width > rect.height) {
            knob.x += std::floor((rect.width - knob.width) * value);
            knob.y += std::floor((rect.height - knob.height) / 2);
        } else {
            knob.y += std::floor((rect.height - knob.height) * value);
            knob.x += std::floor((rect.width - knob.width) / 2);
        }
    }
    for (const QFSkinRecord* part = record; part; part = part->sub.get())
        part->draw(context, knob, !enabled && part->disabledImage ? part->disabledImage : part->image);
}

// The skin key, if set, replaces the accent color.
QFColor* QFBitmapAppearance::getFocusRingColor()
{
    if (QFColor* color = getSkinColorForKey(QFSTR("draggingDestinationIndicatorColor")))
        return color;
    return getAccentColor();
}

// A generic scroller is treated as vertical; the control record adjusts the rect first, then the
// knob record adjusts that result.
QFRect QFBitmapAppearance::getDrawingRectForControlType(int32_t type, QFRect rect)
{
    if (type == QFControlTypeScroller)
        type = QFControlTypeVerticalScroller;
    if (const QFSkinRecord* record = getControlRecord(type); record && record->defined)
        rect = record->getDrawingRect(rect);
    if (const QFSkinRecord* knob = getKnobRecord(type); knob && knob->defined)
        rect = knob->getDrawingRect(rect);
    return rect;
}

// Only horizontal and vertical scrollers with a defined knob are handled here, and proportion is
// then ignored. The knob keeps its image length; for a 200-wide track, a 20-wide knob and value
// 0.25, x moves by 45 and the width becomes 20.
QFRect QFBitmapAppearance::getKnobRectForControlType(int32_t type, QFRect rect, float value, float proportion)
{
    if (type == QFControlTypeScroller)
        type = rect.width > rect.height ? QFControlTypeHorizontalScroller : QFControlTypeVerticalScroller;
    const QFSkinRecord* knob = getKnobRecord(type);
    if ((type != QFControlTypeHorizontalScroller && type != QFControlTypeVerticalScroller) || !knob->defined)
        return QFAppearance::getKnobRectForControlType(type, rect, value, proportion);
    QFRect track = getTitleRectForControlType(type, rect);
    if (type == QFControlTypeHorizontalScroller) {
        const float length = knob->bounds.width;
        track.x += value * (track.width - length);
        track.width = length;
    } else {
        const float length = knob->bounds.height;
        track.y += value * (track.height - length);
        track.height = length;
    }
    return track;
}

// The window image is scaled to the rect's size and drawn at the context origin, not at rect.x and
// rect.y; clipRect is not used on this path.
void QFBitmapAppearance::fillBackground(QFGraphicsContext* context, QFRect rect, QFRect clipRect)
{
    QFImage* image = _skin->windowImage;
    if (!image) {
        QFAppearance::fillBackground(context, rect, clipRect);
        return;
    }
    image->setScaledSize(rect.width, rect.height);
    image->drawAtPoint(0, 0);
}

// Titles are at least 16 high, so a base height of 13 becomes 16.
QFSize QFBitmapAppearance::getTitleSizeForString(QFString* string, QFFont* font, bool withCheckColumn)
{
    QFSize size = QFAppearance::getTitleSizeForString(string, font, withCheckColumn);
    size.height = std::max(size.height, 16.0f);
    return size;
}

// A null text raises a format error. Range errors are reported apart from format errors, and each
// byte is divided by 255, so 255 gives 1.0 and 51 gives 0.2, in red, green, blue, alpha order.
QFColor* QFBitmapAppearance::parseColor(QFString* text)
{
    if (!text)
        failReading("color format mistmatch");
    uint8_t bytes[4];
    bool outOfRange = false;
    if (!QFParseSkinColorBytes(text->getCString(), bytes, &outOfRange)) {
        if (outOfRange)
            failReading("color range mistmatch %s", cStringOf(text));
        failReading("color format mistmatch %s", cStringOf(text));
    }
    return QFColor::createWithRedGreenBlueAlpha(float(bytes[0]) / 255.0f, float(bytes[1]) / 255.0f, float(bytes[2]) / 255.0f,
        float(bytes[3]) / 255.0f);
}

// Looks only in the active skin's colors; a null or unknown key gives null, and callers supply
// their own fallback.
QFColor* QFBitmapAppearance::getSkinColorForKey(QFString* key)
{
    return key ? static_cast<QFColor*>(_skin->colors->getObjectForKey(key)) : nullptr;
}
