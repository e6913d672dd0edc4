/*
 * Loads, creates, caches and draws bitmap images. An image gets its pixels from one of four
 * sources: a named resource file found through the application or by scanning the language and
 * resource folders, a numbered PNG resource, a QBF byte buffer, or a blank offscreen surface. Each
 * loaded image owns a platform surface and a graphics context whose target points at that surface.
 * Drawing goes through compositeRectToPoint, which clips the source, tests visibility, applies any
 * scaled size and color-keys the background color. Two process-wide dictionaries cache images by
 * name and by number. A termination handler or QFImageStopGraphics empties them, together with the
 * cached list of candidate files.
 */
#include "QFUserInterface/Graphics/QFImage.h"

#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFResourceLocation.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImageFileTypes.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformImageReader.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The largest offscreen image: views larger than this are a mistake of the caller.
constexpr float kMaximumOffscreenWidth = 10000.0f;
constexpr float kMaximumOffscreenHeight = 5000.0f;

// Created on first use by cache(). Keys are resource name strings; emptied, released and set back
// to null by releaseCaches.
QFDictionary* gImagesByName = nullptr;
// Keys are QFNumber objects made from the resource number, and values are images. getResourceId
// searches it backwards, from image to number.
QFDictionary* gImagesById = nullptr;
// Cleared by releaseCaches, so the next cache use or new image adds the termination handler again.
bool gHandlerRegistered = false;

// The handler's context argument is ignored; registerTerminationHandler passes nullptr for it.
void releaseCachesAtTermination(void*)
{
    QFImage::releaseCaches();
}

void registerTerminationHandler()
{
    if (!gHandlerRegistered) {
        gHandlerRegistered = true;
        QFTask::getCurrentTask()->addTerminationHandler(&releaseCachesAtTermination, nullptr);
    }
}

// The global is passed by reference, so the first call stores the new dictionary into that very
// global. Registering the handler here means any dictionary made is released when the task ends.
QFDictionary* cache(QFDictionary*& dictionary)
{
    registerTerminationHandler();
    if (!dictionary)
        dictionary = QFNew<QFDictionary>();
    return dictionary;
}

// The reason is passed as the argument of "%s", not as the format, so a '%' in it is printed as
// is.
void raiseResource(const char* reason)
{
    QFExceptionRaise(QFSTR("QFResourceException"), "%s", reason);
}

/** Truncated toward zero; values that are not numbers count as 0 and huge ones are held to a
 *  range integers can take. */
float truncated(float value)
{
    // Not-a-number and infinities give 0. The clamp to plus or minus 1e9 keeps later int32_t casts
    // in range. Examples: 3.7 gives 3, -3.7 gives -3, and 5e12 gives 1e9.
    if (!std::isfinite(value))
        return 0.0f;
    return std::trunc(std::clamp(value, -1e9f, 1e9f));
}

uint16_t bigEndian16(const uint8_t* bytes)
{
    // Most significant byte first: bytes 0x01, 0x02 give 0x0102, which is 258.
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

uint32_t colorARGB(QFColor* color)
{
    // Each component is clamped to 0..1, scaled to 0..255 and truncated: a red of 0.5 gives 127,
    // since 127.5 truncates. Alpha takes the top byte, so opaque pure green packs to 0xFF00FF00.
    const auto channel = [](float value) { return uint32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
    return channel(color->getAlphaComponent()) << 24 | channel(color->getRedComponent()) << 16
        | channel(color->getGreenComponent()) << 8 | channel(color->getBlueComponent());
}

// The standard images that come by name before the numbered bitmaps.
struct QFStandardImage {
    int32_t number;
    const char* name;
};
// getImageWithId scans this table. A number listed here loads by name through
// getResourceImageNamed instead of as a numbered PNG.
constexpr QFStandardImage kStandardImages[] = {
    { 1, "ZoomIn" }, { 2, "ZoomOut" }, { 150, "Play" }, { 151, "Stop" }, { 152, "Record" },
    { 153, "FastForward" }, { 154, "Rewind" }, { 160, "RecordOn" }, { 163, "Stereo" }, { 164, "Mono" },
    { 500, "InfoPanelBackground" },
};

// Set by QFImageStartGraphics and cleared by QFImageStopGraphics, so repeated calls of either one
// do nothing until the other runs.
bool gGraphicsStarted = false;

// Where the original raised "not implemented", named as its messages name it.
constexpr const char* kSourceFile = "QFUserInterface/QFImage";
// Passed with kSourceFile to QFRaiseNotImplemented by the encoder, the decoder and the
// unsupported-target branch of initWithCurrentContextRect, in that order.
constexpr int32_t kUnnamedEncodingLine = 691;
constexpr int32_t kUnnamedDecodingLine = 677;
constexpr int32_t kOtherTargetCopyLine = 1211;

/** Names that could leave the resource folder are not names of resources. */
bool isRefusedName(QFString* name)
{
    const char* text = name->getCString();
    // A null text, any slash or backslash, or ".." anywhere is refused. So "../x" and "a/b" are
    // refused, and so is "a..b", while "Play" passes.
    return !text || std::strchr(text, '/') || std::strchr(text, '\\') || std::strstr(text, "..");
}

// The files of the language and resource folders, listed once for the folder they were made for.
QFList* gCandidateFiles = nullptr;
// The resource folder gCandidateFiles was built for; candidateFiles compares it with isEqual to
// decide whether the list is still good.
QFFilePath* gCandidateFolder = nullptr;

/** The files of the current and the default locale's language folders, then of the resource
 *  folder; listed again only when the resource folder has changed. */
QFList* candidateFiles()
{
    QFApplication* application = QFApplication::getApplication();
    // Without an application object, the default resource directory and QFResourceLocation stand
    // in for the application's folders.
    QFFilePath* resources = application ? application->getResourceDirectory() : QFApplication::getDefaultResourceDirectory();
    // The cached list is reused only when both the stored folder and the current one are non-null
    // and equal. A null resource folder makes every call rebuild the list.
    if (gCandidateFiles && gCandidateFolder && resources && gCandidateFolder->isEqual(resources))
        return gCandidateFiles;
    QFAssign(gCandidateFolder, resources);
    QFAssign(gCandidateFiles, QFList::createWithObjects());
    QFList* folders = QFList::createWithObjects();
    // Current locale first, then default, then the resource folder. Since findCandidateFileNamed
    // returns the first match, a file in the current language wins over the same name elsewhere.
    for (QFLocale* locale : { QFLocale::getCurrentLocale(), QFLocale::getDefaultLocale() }) {
        QFString* language = locale ? locale->getLanguage() : nullptr;
        QFFilePath* localized = application ? application->getLocalizedResourceDirectory(language)
                                            : QFResourceLocation::getLocalizedFolder(resources, language);
        if (localized)
            folders->addObject(localized);
    }
    if (resources)
        folders->addObject(resources);
    // A folder whose content cannot be listed gives null and is skipped.
    for (int32_t i = 0; i < folders->getCount(); i++) {
        if (QFList* content = static_cast<QFFilePath*>(folders->getObjectAtIndex(i))->getDirectoryContent())
            gCandidateFiles->addObjectsFromList(content);
    }
    return gCandidateFiles;
}

/** The first candidate in a path containing the name whose last component, with or without
 *  its extension, is the name; of any type. */
QFFilePath* findCandidateFileNamed(QFString* name)
{
    QFList* files = candidateFiles();
    for (int32_t i = 0; i < files->getCount(); i++) {
        auto* file = static_cast<QFFilePath*>(files->getObjectAtIndex(i));
        QFString* posix = file->getPosixPath();
        // containsString is a quick filter on the whole path before the exact component tests
        // below.
        if (!posix || !posix->containsString(name))
            continue;
        QFString* last = file->getLastPathComponent();
        QFString* stem = file->getLastPathComponentWithoutExtension();
        // For the name "Play": ".../Play.png" matches by its stem and ".../Play" by its last
        // component. ".../Player.png" passes the filter but fails both tests.
        if ((last && last->isEqual(name)) || (stem && stem->isEqual(name)))
            return file;
    }
    return nullptr;
}

} // namespace

QFImage::QFImage()
{
    // Registering here means even an image built without touching a cache arranges for the caches
    // to be released when the task ends.
    registerTerminationHandler();
}

QFImage::~QFImage() = default;

QFClassDescription* QFImage::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFImage", "QFObject", &QFMakeBare<QFImage> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFImage::releaseObjects()
{
    // The context is released before the surface is freed, because the context's target holds a
    // raw pointer into _bitmap.
    QFRelease(_resourceName);
    QFRelease(_context);
    QFRelease(_backgroundColor);
    _bitmap.reset();
    QFObject::releaseObjects();
}

QFString* QFImage::getObjectDescription()
{
    // %0.0f rounds, so a 99.6 by 20 image prints as "QFImage (100 x 20)".
    return QFAutorelease(QFString::createWithCFormat("QFImage (%0.0f x %0.0f)", double(_width), double(_height)));
}

void QFImage::encodeWithCoder(QFCoder* coder)
{
    QFAssertOr(coder != nullptr, return);
    // Keyed archives store only the resource name, so pixels are never archived. An unnamed image
    // falls back to the base class encoding.
    if (coder->isKeyedArchiver()) {
        if (_resourceName)
            coder->encodeObjectForKey(_resourceName, QFSTR("resourceName"));
        else
            QFObject::encodeWithCoder(coder);
        return;
    }
    if (!_resourceName) {
        QFRaiseNotImplemented(kUnnamedEncodingLine, kSourceFile);
        return;
    }
    // The true flag written here is what initWithCoder reads first, before the name.
    coder->encodeBool(true);
    coder->encodeObject(_resourceName);
}

void QFImage::initWithCoder(QFCoder* coder)
{
    QFAssertOr(coder != nullptr, return);
    // The name's text may be filled in after this object, so the image loads when it awakes.
    if (coder->isKeyedUnarchiver()) {
        // dynamic_cast turns a decoded object that is not a string into null, which takes the base
        // class path.
        auto* name = dynamic_cast<QFString*>(coder->decodeObjectForKey(QFSTR("resourceName")));
        if (name)
            QFAssign(_resourceName, name);
        else
            QFObject::initWithCoder(coder);
        return;
    }
    // A false flag means no name follows, and it raises like unnamed encoding does.
    if (!coder->decodeBool()) {
        QFRaiseNotImplemented(kUnnamedDecodingLine, kSourceFile);
        return;
    }
    QFAssign(_resourceName, dynamic_cast<QFString*>(coder->decodeObject()));
}

void QFImage::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // Loads only when a name arrived and no pixels exist yet, so an image already loaded is not
    // loaded again.
    if (_resourceName && !_bitmap)
        initWithResourceNamed(_resourceName);
}

void QFImage::_reset(bool offscreen, bool opaque)
{
    // The context goes before the surface it targets. The resource name, background color and
    // scaled size are left as they are.
    QFRelease(_context);
    _bitmap.reset();
    _offscreen = offscreen;
    _opaque = opaque;
    _width = 0;
    _height = 0;
}

void QFImage::_adoptSurface(QFPlatformSurface surface)
{
    // Takes ownership of the surface and reads the image size from it. Callers run _reset first,
    // which releases any earlier context before this one replaces it.
    _bitmap = std::make_unique<QFPlatformSurface>(std::move(surface));
    _width = float(_bitmap->getWidth());
    _height = float(_bitmap->getHeight());
    auto target = std::make_unique<QFGraphicsTarget>();
    // The target stores a raw pointer, so the context stays usable only while _bitmap keeps this
    // surface.
    target->image = _bitmap.get();
    _context = QFRetain(QFGraphicsContext::createWithTarget(std::move(target)));
}

void QFImage::initWithResourceNamed(QFString* name)
{
    QFAssertOr(name != nullptr, return);
    // The name is stored before any check, so even a failed load records it for archiving and
    // awaking.
    QFAssign(_resourceName, name);
    if (isRefusedName(name)) {
        QFExceptionRaise(QFSTR("QFResourceException"), "Resource named %@ not found", name);
        return;
    }
    // The application's search runs first. The folder scan in findCandidateFileNamed runs only
    // when it finds nothing.
    QFFilePath* path = QFApplication::findResource(name, QFImageFileTypes());
    if (!path) {
        QFLog("QFImage::initWithResourceNamed() asking the application failed. Trying the old way.");
        path = findCandidateFileNamed(name);
    }
    if (!path) {
        QFExceptionRaise(QFSTR("QFResourceException"), "Resource named %@ not found", name);
        return;
    }
    bool failed = false;
    // QFGuard runs the first lambda and calls the second if an exception escapes. The file's own
    // error is replaced by one that names the resource.
    QFGuard([&] { initWithContentsOfFile(path); }, [&](QFException*) { failed = true; });
    // An unreadable QBF file returns without raising and without pixels, so a missing bitmap also
    // counts as a failure here.
    if (failed || !_bitmap)
        QFExceptionRaise(QFSTR("QFResourceException"), "Resource named %@ cannot be loaded", name);
}

void QFImage::initWithResourceId(int32_t number, QFColor* keyColor)
{
    // An image with no key color is opaque.
    _reset(false, keyColor == nullptr);
    // The name is the decimal text of the number, so 150 is looked up as "150", and only as a PNG.
    QFString* name = QFString::createWithFormat("%d", number);
    QFFilePath* path = QFApplication::findResource(name, QFList::createWithObjects(QFPNGFileType()));
    QFData* data = path ? QFData::createWithContentsOfFile(path) : nullptr;
    QFPlatformSurface surface;
    std::string error;
    if (!data || !data->bytes() || !QFPlatformReadImage(static_cast<const uint8_t*>(data->bytes()), size_t(std::max(data->getLength(), 0)), surface, error)) {
        QFExceptionRaiseWithName(QFSTR("QFResourceException"));
        return;
    }
    // Set before the surface is adopted, so drawing keys out this color through getDrawnSurface.
    setBackgroundColor(keyColor);
    _adoptSurface(std::move(surface));
}

void QFImage::initWithContentsOfFile(QFFilePath* path)
{
    QFAssertOr(path != nullptr, return);
    QFData* data = QFData::createWithContentsOfFile(path);
    QFFileType* type = path->getFileType();
    // The QBF test goes by the file type of the path, not by the bytes.
    const bool qbf = type && type->isEqual(QFQBFFileType());
    // An unreadable QBF file changes nothing; any other kind is a file that cannot be decoded.
    if (!data && qbf)
        return;
    const auto* bytes = data ? static_cast<const uint8_t*>(data->bytes()) : nullptr;
    // A negative length reported by the data counts as 0.
    const size_t length = data ? size_t(std::max(data->getLength(), 0)) : 0;
    if (qbf) {
        initWithQBFBytes(bytes, length);
        return;
    }
    QFPlatformSurface surface;
    std::string error;
    if (!bytes || !QFPlatformReadImage(bytes, length, surface, error)) {
        // Reset before raising, so an image that fails to decode keeps no old bitmap or context.
        _reset(false, true);
        QFExceptionRaiseWithName(QFSTR("QFResourceException"));
        return;
    }
    _reset(false, true);
    _adoptSurface(std::move(surface));
}

// Reads the header as the code lays it out: a 16-bit big-endian offset at byte 2, width at byte 4
// and height at byte 6. Pixels start at byte 4 plus offset, 4 bytes each, with the bottom row
// first.
void QFImage::initWithQBFBytes(const uint8_t* bytes, size_t length)
{
    // Everything the header claims is checked against the length before a pixel is read.
    if (!bytes || length < 8) {
        _reset(true, false);
        raiseResource("QBF data shorter than its header");
        return;
    }
    const uint32_t offset = bigEndian16(bytes + 2);
    const uint32_t width = bigEndian16(bytes + 4);
    const uint32_t height = bigEndian16(bytes + 6);
    // The bounds match kMaximumOffscreenWidth and kMaximumOffscreenHeight, so every size that
    // passes here is accepted by initOffscreenWithSize.
    if (width < 1 || height < 1 || width > kMaximumOffscreenWidth || height > kMaximumOffscreenHeight) {
        _reset(true, false);
        raiseResource("QBF image size outside 1 x 1 to 10000 x 5000");
        return;
    }
    // Computed in 64 bits. Offset 4, width 2 and height 3 need 4 + 4 + 2·4·3 = 32 bytes.
    const uint64_t needed = 4 + uint64_t(offset) + 4 * uint64_t(width) * height;
    if (needed > length) {
        _reset(true, false);
        raiseResource("QBF pixel data shorter than the image");
        return;
    }
    // A fatal error inside initOffscreenWithSize returns with no bitmap, hence the check that
    // follows.
    initOffscreenWithSize(float(width), float(height), 32, true);
    if (!_bitmap) {
        raiseResource("QBF image cannot be made");
        return;
    }
    uint8_t* rows = _bitmap->getPixelBytes();
    const int32_t stride = _bitmap->getStride();
    for (uint32_t y = 0; y < height; y++) {
        // Image row y reads source row height-1-y: with height 3, row 0 comes from source row 2.
        const uint8_t* source = bytes + 4 + offset + size_t(height - 1 - y) * width * 4;
        // Rows are addressed by the surface's stride, which the code does not assume equals
        // width·4.
        auto* row = reinterpret_cast<uint32_t*>(rows + size_t(y) * size_t(stride));
        for (uint32_t x = 0; x < width; x++, source += 4) {
            // source[0] becomes the lowest byte and source[3] the top, alpha, byte. The platform
            // then premultiplies the value.
            const uint32_t argb = uint32_t(source[0]) | uint32_t(source[1]) << 8 | uint32_t(source[2]) << 16 | uint32_t(source[3]) << 24;
            row[x] = QFPlatformPremultiply(argb);
        }
    }
    // The pixels were written directly, so the surface is told they changed.
    _bitmap->didChangePixels();
}

// The depth argument is unused. Since _reset runs first, a failed assertion or fatal error leaves
// an empty offscreen image.
void QFImage::initOffscreenWithSize(float width, float height, int32_t, bool alpha)
{
    _reset(true, !alpha);
    QFAssertOr(width > 0, return);
    QFAssertOr(height > 0, return);
    // The plug-in survives a fatal error, so the image stays empty and draws nothing.
    if (width > kMaximumOffscreenWidth || height > kMaximumOffscreenHeight) {
        QFFatalError("Cannot create offscreen image. Maybe your displayed objects are too large.");
        return;
    }
    // Sizes below 1 still pass the checks above: a width of 0.5 truncates to 0 and is reported as
    // too small.
    if (int32_t(width) < 1 || int32_t(height) < 1) {
        QFFatalError("Cannot create image of size (%f,%f): Too small.", double(width), double(height));
        return;
    }
    QFPlatformSurface surface = QFPlatformSurface::create(int32_t(width), int32_t(height),
        alpha ? QFPlatformPixelFormat::argb32 : QFPlatformPixelFormat::rgb24);
    if (surface.isEmpty()) {
        raiseResource("Offscreen image memory cannot be had");
        return;
    }
    _adoptSurface(std::move(surface));
    // The stored size is the requested float, so a request of 100.7 keeps _width 100.7 over a
    // 100-pixel surface.
    _width = width;
    _height = height;
    lockFocus();
    clearRect(0, 0, width, height);
    unlockFocus();
}

void QFImage::initOpaqueWithSize(float width, float height)
{
    initOffscreenWithSize(width, height, 32, false);
}

void QFImage::initTransparentWithSize(float width, float height)
{
    // Depth -1 is passed through to initOffscreenWithSize, which ignores it.
    initOffscreenWithSize(width, height, -1, true);
}

// The color parameter is unused. clearRect takes its color from _opaque and _backgroundColor
// instead.
void QFImage::initClearedWithSize(float width, float height, int32_t depth, bool alpha, QFColor*)
{
    initOffscreenWithSize(width, height, depth, alpha);
    if (!_bitmap)
        return;
    lockFocus();
    clearRect(0, 0, width, height);
    unlockFocus();
}

void QFImage::initWithCurrentContextRect(float x, float y, float width, float height)
{
    // Width and height are truncated and must be at least 1 after truncation.
    QFAssertOr(int32_t(truncated(width)) > 0, return);
    QFAssertOr(int32_t(truncated(height)) > 0, return);
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    QFGraphicsTarget* target = gc ? gc->getTarget() : nullptr;
    const QFPlatformSurface* source = nullptr;
    float left = truncated(x), top = truncated(y);
    if (target && target->image) {
        source = target->image;
    } else if (target && target->window) {
        // What the window shows is its backing surface, at the translated position.
        gc->flush();
        source = &target->window->getBackingSurface();
        const QFPoint translation = gc->getTranslation();
        left = truncated(left + translation.x);
        top = truncated(top + translation.y);
    } else {
        QFRaiseNotImplemented(kOtherTargetCopyLine, kSourceFile);
        return;
    }
    initClearedWithSize(width, height, 32, false, nullptr);
    _opaque = true;
    if (!_bitmap || source->isEmpty())
        return;
    const QFRect wanted { left, top, truncated(width), truncated(height) };
    // Only the part inside the source surface is copied. With left -10, width 50, height 20 on a
    // 100 by 100 source, part is {0, 0, 40, 20}.
    const QFRect part = QFIntersectionRect(wanted, QFRect { 0, 0, float(source->getWidth()), float(source->getHeight()) });
    if (part.width <= 0 || part.height <= 0)
        return;
    QFPlatformCanvas canvas(*_bitmap);
    // sourceCopy replaces destination pixels rather than blending, and the copy lands at part
    // minus the requested origin; in the example above, at x 10.
    canvas.setCompositing(QFPlatformCompositing::sourceCopy);
    canvas.drawSurface(*source, int32_t(part.x), int32_t(part.y), int32_t(part.width), int32_t(part.height),
        { part.x - left, part.y - top, part.width, part.height }, 1.0);
}

void QFImage::lockFocus()
{
    // Only offscreen images with a context take focus. Resource images only log.
    if (!_offscreen || !_context) {
        QFLog("Cannot lock focus on resource images");
        return;
    }
    _context->lockFocus();
    // lockFocus saves the state after locking and unlockFocus restores it before unlocking, so the
    // calls must come in pairs.
    _context->saveGraphicsState();
}

void QFImage::unlockFocus()
{
    if (!_offscreen || !_context) {
        QFLog("Cannot unlock focus on resource images ");
        return;
    }
    _context->restoreGraphicsState();
    _context->unlockFocus();
}

// x and y are ignored. The whole drawing area of the current context is cleared, through the
// current context rather than _context.
void QFImage::clearRect(float, float, float width, float height)
{
    QFAssertOr(width >= 0, return);
    QFAssertOr(height >= 0, return);
    if (!_offscreen) {
        QFLog("Cannot draw into resource images ");
        return;
    }
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (!gc)
        return;
    // Not opaque gives transparent white. Opaque gives the background color, or opaque white when
    // there is none.
    uint32_t color = 0x00FFFFFF;
    if (_opaque)
        color = _backgroundColor ? colorARGB(_backgroundColor) : 0xFFFFFFFF;
    gc->clearDrawingArea(color);
}

void QFImage::compositeRectToPoint(float sx, float sy, float sw, float sh, float x, float y, int32_t operation)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (!_bitmap || !gc)
        return;
    const QFRect bounds { 0, 0, float(_bitmap->getWidth()), float(_bitmap->getHeight()) };
    // The source is truncated, normalized and cut to the bitmap. For a 10-pixel-wide bitmap, sx -5
    // with sw 20 becomes x 0, width 10.
    const QFRect source = QFIntersectionRect(QFMakeNormalizedRect(truncated(sx), truncated(sy), truncated(sw), truncated(sh)), bounds);
    if (source.width <= 0 || source.height <= 0)
        return;
    const QFPoint point { truncated(x), truncated(y) };
    QFRect visible = gc->getClipRect();
    // With no clip, the visible area is taken as 10000 by 5000 at the negated translation, the
    // same bounds as the offscreen maximum.
    if (visible.x == kQFNoClipRect.x && visible.y == kQFNoClipRect.y && visible.width == kQFNoClipRect.width
        && visible.height == kQFNoClipRect.height) {
        const QFPoint translation = gc->getTranslation();
        visible = QFRect { -translation.x, -translation.y, 10000, 5000 };
    }
    if (!QFRectsIntersect(QFRect { point.x, point.y, source.width, source.height }, visible))
        return;
    QFRect destination { point.x, point.y, source.width, source.height };
    // A scaled size replaces the destination size whole, even when only part of the source is
    // drawn.
    if (_scaledWidth != 0 && _scaledWidth != _width) {
        destination.width = _scaledWidth;
        destination.height = _scaledHeight;
    }
    const QFPlatformSurface& pixels = *getDrawnSurface();
    // Operations 3 and 4 draw at half opacity. Operation 1 maps to mode 1, operations 2 to 4 to
    // mode 2, and any other value to mode 0.
    const double opacity = (operation == 3 || operation == 4) ? 0.5 : 1.0;
    const int32_t mode = operation == 1 ? 1 : (operation >= 2 && operation <= 4) ? 2 : 0;
    gc->drawSurface(pixels, int32_t(source.x), int32_t(source.y), int32_t(source.width), int32_t(source.height), destination,
        mode, opacity);
}

const QFPlatformSurface* QFImage::getDrawnSurface() const
{
    if (!_bitmap)
        return nullptr;
    // With a background color, the color-keyed copy of the surface is drawn instead of the surface
    // itself.
    return _backgroundColor ? &_bitmap->getColorKeyedCopy(colorARGB(_backgroundColor)) : _bitmap.get();
}

void QFImage::compositeToPoint(float x, float y, int32_t operation)
{
    compositeRectToPoint(0, 0, _width, _height, x, y, operation);
}

void QFImage::drawAtPoint(float x, float y)
{
    // Operation 2 means mode 2 at full opacity.
    compositeToPoint(x, y, 2);
}

void QFImage::drawRectAtPoint(QFRect source, float x, float y)
{
    compositeRectToPoint(source.x, source.y, source.width, source.height, x, y, 2);
}

void QFImage::resetScaledSize()
{
    _scaledWidth = 0;
    _scaledHeight = 0;
}

void QFImage::setScaledSize(float width, float height)
{
    // Asking for the natural size leaves the scaled size at 0. For a 100 by 50 image,
    // setScaledSize(100, 50) keeps 0, meaning the image draws unscaled.
    if (width == _scaledWidth && height == _scaledHeight)
        return;
    resetScaledSize();
    if (width != _width || height != _height) {
        _scaledWidth = width;
        _scaledHeight = height;
    }
}

void QFImage::scaleToFit(float maximumWidth, float maximumHeight)
{
    // A side that fits has factor 0, so only images too large both ways shrink; the others
    // draw at their natural size.
    const float fx = _width > maximumWidth ? maximumWidth / _width : 0.0f;
    const float fy = _height > maximumHeight ? maximumHeight / _height : 0.0f;
    const float factor = std::min(fx, fy);
    // 200 by 100 into 100 by 80 gives factors 0.5 and 0.8, so 100 by 50. 200 by 50 into 100 by 80
    // gives factor 0, and setScaledSize(0, 0) leaves the image unscaled.
    setScaledSize(truncated(_width * factor), truncated(_height * factor));
}

void QFImage::setBackgroundColor(QFColor* color)
{
    // A non-null color turns on color keying in getDrawnSurface and sets the clear color of opaque
    // images.
    QFAssign(_backgroundColor, color);
}

int32_t QFImage::getResourceId()
{
    // A linear search for this object among the id cache's values. An image loaded only by name is
    // not found.
    if (gImagesById) {
        QFList* keys = gImagesById->getKeys();
        for (int32_t i = 0; i < keys->getCount(); i++) {
            auto* key = static_cast<QFNumber*>(keys->getObjectAtIndex(i));
            if (gImagesById->getObjectForKey(key) == this)
                return key->getIntValue();
        }
    }
    QFString* description = getObjectDescription();
    char* text = description ? description->newBytesWithEncoding(QFStringEncodingUTF8, nullptr) : nullptr;
    QFLog("QFImage::getResourceId(): %s was not loaded from a resource.", text ? text : "");
    // The UTF-8 copy of the description is owned here and freed after logging.
    QFFreeMemory(text);
    return 0;
}

QFImage* QFImage::createWithContentsOfFile(QFFilePath* path)
{
    // Each factory returns an autoreleased image, or nullptr if its init raised. An unreadable QBF
    // file does not raise, so it yields an empty image.
    QFImage* image = QFAutorelease(QFNew<QFImage>());
    bool failed = false;
    QFGuard([&] { image->initWithContentsOfFile(path); }, [&](QFException*) { failed = true; });
    return failed ? nullptr : image;
}

QFImage* QFImage::createTransparentImageWithSize(float width, float height)
{
    QFImage* image = QFAutorelease(QFNew<QFImage>());
    bool failed = false;
    QFGuard([&] { image->initTransparentWithSize(width, height); }, [&](QFException*) { failed = true; });
    return failed ? nullptr : image;
}

QFImage* QFImage::createCopyWithBitDepth(int32_t depth)
{
    // These depths return this very object, not a copy. A failed copy also returns this.
    if (depth == -2 || depth == -1 || depth == 32)
        return this;
    QFImage* copy = QFAutorelease(QFNew<QFImage>());
    bool failed = false;
    QFGuard([&] { copy->initClearedWithSize(_width, _height, depth, !_opaque, nullptr); }, [&](QFException*) { failed = true; });
    if (failed || !copy->_bitmap)
        return this;
    copy->lockFocus();
    // This image is drawn into the copy at 0,0 between the copy's lockFocus and unlockFocus.
    compositeToPoint(0, 0, 2);
    copy->unlockFocus();
    return copy;
}

QFImage* QFImage::getImageNamed(QFString* name)
{
    return getResourceImageNamed(name);
}

QFImage* QFImage::getResourceImageNamed(QFString* name)
{
    if (!name)
        return nullptr;
    if (isRefusedName(name)) {
        QFLog("QFImage: refused the image name %s", name->getCString());
        return nullptr;
    }
    // Hits are shared images. Failures are not cached, so a failed name is tried again on the next
    // call.
    if (auto* found = static_cast<QFImage*>(cache(gImagesByName)->getObjectForKey(name)))
        return found;
    QFImage* image = QFAutorelease(QFNew<QFImage>());
    bool failed = false;
    QFGuard([&] { image->initWithResourceNamed(name); }, [&](QFException*) { failed = true; });
    if (failed)
        return nullptr;
    gImagesByName->setObjectForKey(image, name);
    return image;
}

QFColor* QFImage::getKeyColorForId(int32_t number)
{
    // 1000 and above key white. 102 and 150 to 999, except 159, key green. Any other number gets
    // no key and loads opaque; for example, 159 gives nullptr and 1200 gives white.
    if (number >= 1000)
        return QFColor::createWithRedGreenBlue(1, 1, 1);
    if (number == 102 || (number >= 150 && number <= 999 && number != 159))
        return QFColor::createWithRedGreenBlue(0, 1, 0);
    return nullptr;
}

QFImage* QFImage::getStandardImageWithId(int32_t number)
{
    return getImageWithId(number, getKeyColorForId(number));
}

QFImage* QFImage::getImageWithId(int32_t number, QFColor* keyColor)
{
    if (QFImage* cached = getCachedImageWithId(number))
        return cached;
    QFImage* image = nullptr;
    // A table entry loads by name, which also puts the image in the name cache. keyColor then
    // applies only to the numbered PNG path.
    for (const QFStandardImage& standard : kStandardImages) {
        if (standard.number == number)
            image = getResourceImageNamed(QFString::createWithCString(standard.name));
    }
    if (!image) {
        image = QFAutorelease(QFNew<QFImage>());
        bool failed = false;
        QFGuard([&] { image->initWithResourceId(number, keyColor); }, [&](QFException*) { failed = true; });
        if (failed) {
            QFLog("Cannot load resource with id %i", number);
            return nullptr;
        }
    }
    // Only images with a positive size enter the id cache; an empty one is returned but logged.
    if (image->_width > 0 && image->_height > 0)
        cacheImageWithId(image, number);
    else
        QFLog("Cannot load resource with id %i", number);
    return image;
}

QFImage* QFImage::createWithStandardId(int32_t number)
{
    // A copy of the pixels, so the caller may draw into it without touching the shared image.
    QFImage* standard = getStandardImageWithId(number);
    if (!standard || !standard->_bitmap)
        return nullptr;
    QFImage* image = QFAutorelease(QFNew<QFImage>());
    // The copy keeps the shared image's opaque flag and key color, and _adoptSurface gives it its
    // own context on its own copied surface.
    image->_reset(false, standard->_opaque);
    image->setBackgroundColor(standard->_backgroundColor);
    image->_adoptSurface(standard->_bitmap->createCopy());
    return image;
}

void QFImage::cacheImageWithId(QFImage* image, int32_t number)
{
    // A second image for the same number replaces the first.
    if (image)
        cache(gImagesById)->setObjectForKey(image, QFNumber::createWithInt(number));
}

QFImage* QFImage::getCachedImageWithId(int32_t number)
{
    return gImagesById ? static_cast<QFImage*>(gImagesById->getObjectForKey(QFNumber::createWithInt(number))) : nullptr;
}

void QFImage::releaseCaches()
{
    // Each global is set back to null, so cache() creates a fresh dictionary on its next use.
    for (QFDictionary** dictionary : { &gImagesByName, &gImagesById }) {
        if (*dictionary) {
            (*dictionary)->removeAllObjects();
            (*dictionary)->release();
            *dictionary = nullptr;
        }
    }
    QFRelease(gCandidateFiles);
    QFRelease(gCandidateFolder);
    // Cleared, so the next use registers the termination handler again.
    gHandlerRegistered = false;
}

void QFImageStartGraphics()
{
    if (gGraphicsStarted)
        return;
    gGraphicsStarted = true;
    // Called once per start only for its effect; the returned font system is not kept.
    QFFont::getFontSystem();
}

void QFImageStopGraphics()
{
    if (!gGraphicsStarted)
        return;
    gGraphicsStarted = false;
    // Image caches are released before font caches.
    QFImage::releaseCaches();
    QFFont::releaseCaches();
}
