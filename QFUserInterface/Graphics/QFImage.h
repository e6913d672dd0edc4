#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class QFClassDescription;
class QFCoder;
class QFColor;
class QFFilePath;
class QFGraphicsContext;
class QFPlatformSurface;
class QFString;

/**
 * The framework's bitmap: pixels in a Platform surface, loaded from a file (QBF by our own
 * reader, PNG, JPEG, BMP, GIF, TGA, TIFF and ICO through Platform's), from QBF bytes, or made as
 * an offscreen surface that views draw into between lockFocus and unlockFocus. An image draws
 * itself into the current graphics context with a compositing operation (1 copy, 2 over, 3 and 4
 * over at half opacity), at its scaled size when one is set, with its background colour as a key
 * that is drawn transparent.
 *
 * Loaded images are shared through two process-wide caches, by name and by number, which a
 * termination handler of the current task releases (hosts unload the library, so static
 * destructors are not relied on).
 *
 * Outside data: QBF bytes are checked whole (header, sizes within the offscreen limits, and the
 * pixel data within the given length) before any pixel is read; bad input raises
 * "QFResourceException" and leaves no partial image. Image names with a path separator or ".."
 * are refused before any look-up. An offscreen image too large or too small reports the fatal
 * error and stays empty: it draws nothing.
 *
 * Ownership: the image owns its pixels and retains its context, name and colour. User-interface
 * thread only.
 *
 *     QFImage* icon = QFImage::createWithContentsOfFile(path); // null when it cannot be read
 *     icon->compositeToPoint(4, 4, 2);
 */
class QFImage : public QFObject {
public:
    QFImage();
    ~QFImage() override;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    QFString* getObjectDescription() override;
    /** Only images of a resource name can be archived: the name, read back by loading it.
     *  Others raise "QFNotImplementedException" in unkeyed archives. */
    void encodeWithCoder(QFCoder* coder) override;
    void initWithCoder(QFCoder* coder) override;
    /** Loads the archived resource name. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    /** Loads the image file of that name among the image types from the application's
     *  resources; failing that, logs and takes the first file named so, of any type, from the
     *  language and resource folders (listed once per resource folder). Raises
     *  "QFResourceException" ("Resource named %@ not found", or "... cannot be loaded" when the
     *  file found cannot be decoded). Names with a path separator or ".." are not looked up. */
    virtual void initWithResourceNamed(QFString* name);
    /** The numbered bitmap (the PNG resource named by the number) with the key colour as its
     *  background colour; opaque exactly without a key. Raises "QFResourceException" when
     *  there is none, leaving a 0 × 0 image. */
    virtual void initWithResourceId(int32_t number, QFColor* keyColor);
    /** Reads the file by its type; raises "QFResourceException" when it cannot be decoded. A
     *  file that cannot be read leaves the image as it was. */
    virtual void initWithContentsOfFile(QFFilePath* path);
    /** Decodes QBF bytes into an offscreen image with alpha; raises "QFResourceException" with a
     *  reason for a short or oversized header or pixel data beyond the length. */
    virtual void initWithQBFBytes(const uint8_t* bytes, size_t length);
    /** An offscreen surface, cleared; the depth does not matter (always 32 bits). */
    virtual void initOffscreenWithSize(float width, float height, int32_t depth, bool alpha);
    void initOpaqueWithSize(float width, float height);
    void initTransparentWithSize(float width, float height);
    void initClearedWithSize(float width, float height, int32_t depth, bool alpha, QFColor* color);
    /** A copy of what the current context shows in the rectangle (image or window targets). */
    virtual void initWithCurrentContextRect(float x, float y, float width, float height);

    void lockFocus();
    void unlockFocus();
    /** Clears the whole drawing area of the current context: transparent white, or for an
     *  opaque image its background colour (opaque white without one). */
    void clearRect(float x, float y, float width, float height);

    void compositeRectToPoint(float sx, float sy, float sw, float sh, float x, float y, int32_t operation);
    void compositeToPoint(float x, float y, int32_t operation);
    void drawAtPoint(float x, float y);
    void drawRectAtPoint(QFRect source, float x, float y);

    QFSize getSize() const { return QFSize { _width, _height }; }
    QFRect getBounds() const { return QFRect { 0, 0, _width, _height }; }
    QFSize getScaledSize() const { return QFSize { _scaledWidth, _scaledHeight }; }
    void resetScaledSize();
    void setScaledSize(float width, float height);
    void scaleToFit(float maximumWidth, float maximumHeight);
    void setBackgroundColor(QFColor* color);
    QFColor* getBackgroundColor() { return _backgroundColor; }
    bool isOffscreen() const { return _offscreen; }
    bool isOpaque() const { return _opaque; }
    /** The number under which the by-number cache holds the image, else 0 (logged). */
    int32_t getResourceId();
    QFString* getResourceName() { return _resourceName; }
    QFGraphicsContext* getGraphicsContext() { return _context; }
    /** The pixels; null for an empty image. */
    const QFPlatformSurface* getSurface() const { return _bitmap.get(); }
    /** The pixels as the image draws them: those of the background colour transparent when it
     *  has one; null for an empty image. */
    const QFPlatformSurface* getDrawnSurface() const;

    /** The resource image of that name (no appearance supplies images yet). */
    static QFImage* getImageNamed(QFString* name);
    /** The by-name cache's image, else the resource loaded and cached; null when it cannot be
     *  loaded (nothing is cached then) and for refused names. */
    static QFImage* getResourceImageNamed(QFString* name);
    /** getImageWithId with the key colour of the number: white from 1000, pure green for 102
     *  and 150 to 999 except 159, else none. */
    static QFImage* getStandardImageWithId(int32_t number);
    /** The by-number cache's image, else the standard table's name, else the numbered bitmap;
     *  cached when it has pixels. Null, logged, when nothing loads. */
    static QFImage* getImageWithId(int32_t number, QFColor* keyColor);
    /** The key colour of a standard image number, autoreleased, or null. */
    static QFColor* getKeyColorForId(int32_t number);
    /** A new autoreleased image with the pixels of the standard image, or null when it cannot
     *  be loaded; appearances take it as their fallback (number 13). */
    static QFImage* createWithStandardId(int32_t number);
    /** A new autoreleased image of the file, or null when it cannot be loaded. */
    static QFImage* createWithContentsOfFile(QFFilePath* path);
    /** A new autoreleased transparent offscreen image, or null. */
    static QFImage* createTransparentImageWithSize(float width, float height);
    /** The image itself for depth −2, −1 or 32, else a new autoreleased copy drawn over a cleared one. */
    QFImage* createCopyWithBitDepth(int32_t depth);
    /** Sets an image into the by-number cache, as a loader of numbered images does. */
    static void cacheImageWithId(QFImage* image, int32_t number);
    static QFImage* getCachedImageWithId(int32_t number);
    /** Empties and releases both caches; the termination handler calls it. */
    static void releaseCaches();

private:
    /** Drops the pixels and context, leaving an empty image of the given kind. */
    void _reset(bool offscreen, bool opaque);
    /** Takes the surface as the image's pixels and makes its context. */
    void _adoptSurface(QFPlatformSurface surface);

    bool _offscreen = false;
    bool _opaque = false;
    float _width = 0;
    float _height = 0;
    float _scaledWidth = 0;
    float _scaledHeight = 0;
    QFColor* _backgroundColor = nullptr;
    QFGraphicsContext* _context = nullptr;
    QFString* _resourceName = nullptr;
    std::unique_ptr<QFPlatformSurface> _bitmap;
};

/** Opens the Platform drawing and text services once per process (the font system); nothing
 *  while they are open. Called when the plug-in's application is made. */
void QFImageStartGraphics();
/** Releases the image and font caches and closes what QFImageStartGraphics opened; nothing
 *  when it is not open. Called when the last plug-in instance goes. */
void QFImageStopGraphics();
