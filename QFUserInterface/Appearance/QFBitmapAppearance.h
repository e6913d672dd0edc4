#pragma once

#include "QFUserInterface/Appearance/QFAppearance.h"

#include <memory>

struct QFBitmapSkin;
struct QFSkinRecord;

/**
 * A skin: an appearance whose fonts, colours and control images come from an appearance bundle
 * (a folder "*.appearance" holding "Info.plist" and the images it names). The registry makes it
 * by the bundle's "classname" and hands it the bundle; whatever the skin leaves out falls back
 * to the plain look.
 *
 * The Info dictionary (merged with "Info_W32.plist" beside it, whose entries win recursively)
 * gives "title" and "identifier" (required), "fonts", "colors", "window" and "controls": one
 * record per control type, or per knob ("SliderKnob"), with its images, "bounds" (the part of
 * the image that covers the control's rect), "stretching", "margins" and a "sub" record.
 *
 * Failures: every format error raises "QFAppearanceException" with its text, and nothing read
 * so far replaces what the skin had: the registry then leaves the skin out, a re-read on
 * activation reports "Cannot update %s: %s (%s)" and keeps the previous skin. A font that
 * cannot be made is replaced by the role's current font and reported once per pair.
 *
 * User-interface thread only.
 */
class QFBitmapAppearance : public QFAppearance {
public:
    QFBitmapAppearance();
    ~QFBitmapAppearance() override;

    /** Enters the class in the class registry so that bundles can name it. */
    static QFClassDescription* registerClass();
    /** The 43 control-type names, index = type, made once. */
    static QFList* getControlTypeNames();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    void activate() override;
    void setBundle(QFFilePath* infoPath) override;
    QFString* getTitle() override;
    QFString* getIdentifier() override;
    QFFont* getSystemFont() override;
    QFFont* getSmallSystemFont() override;
    QFFont* getUserFont() override;
    QFFont* getFixedWidthFont() override;
    QFColor* getBlackColor() override;
    QFColor* getWhiteColor() override;
    QFColor* getDarkGrayColor() override;
    QFColor* getLightGrayColor() override;
    QFColor* getColorForIdentifier(QFString* identifier) override;
    /** Null for data fields: they paint no background. */
    QFColor* getBackgroundColorForControlType(int32_t type, bool enabled, bool highlighted) override;
    QFColor* getTextColorForControlType(int32_t type, bool enabled, bool highlighted) override;
    QFColor* getSelectedTextBackgroundColorForControlType(int32_t type, bool focused) override;
    QFColor* getSelectedTextColorForControlType(int32_t type, bool focused) override;
    /** A file of the bundle whose name, with or without extension, is the name; cached. */
    QFImage* getImageNamed(QFString* name) override;
    /** Kind 11: a white line two above the rect and a grey one right above it. */
    void drawBorder(QFGraphicsContext* context, int32_t kind, QFRect rect) override;
    void drawControl(QFGraphicsContext* context, int32_t type, QFRect rect, int32_t bezelStyle, int32_t intValue,
        bool enabled, int32_t highlighted, bool emphasised) override;
    void drawControlPart(QFGraphicsContext* context, int32_t type, QFRect rect, float value, float proportion,
        bool enabled, bool highlighted, bool flag) override;
    QFColor* getFocusRingColor() override;
    QFRect getDrawingRectForControlType(int32_t type, QFRect rect) override;
    QFRect getKnobRectForControlType(int32_t type, QFRect rect, float value, float proportion) override;
    /** The window image stretched over the rect, else the plain fill. */
    void fillBackground(QFGraphicsContext* context, QFRect rect, QFRect clipRect) override;
    /** At least 16 high. */
    QFSize getTitleSizeForString(QFString* string, QFFont* font, bool withCheckColumn) override;

    /** A colour text (six hex digits, or three or four numbers in 0..1); raises
     *  "QFAppearanceException" for another form or a component out of range. */
    virtual QFColor* parseColor(QFString* text);
    /** The skin's colour of that key in "colors"; null when it has none. */
    virtual QFColor* getSkinColorForKey(QFString* key);

    /** The record of a control type or of its knob; null for a type without a name. */
    const QFSkinRecord* getControlRecord(int32_t type) const;
    const QFSkinRecord* getKnobRecord(int32_t type) const;

private:
    /** Reads the Info dictionary into a new skin; raises on a format error. */
    std::unique_ptr<QFBitmapSkin> _readSkin();
    void _readFonts(QFObject* fonts, QFBitmapSkin& skin);
    void _readColors(QFObject* colors, QFBitmapSkin& skin);
    void _readControls(QFObject* controls, QFBitmapSkin& skin);
    void _readRecord(QFDictionary* entry, QFSkinRecord& record);
    /** The appearance's image of that name, else the shared resource image. */
    QFImage* _findImage(QFObject* name);
    /** Draws the record with the image for the state, then its sub-record the same way. */
    void _drawRecord(QFGraphicsContext* context, const QFSkinRecord& record, QFRect rect, bool highlighted, bool on);

    QFFilePath* _infoPath = nullptr;
    QFList* _files = nullptr;
    QFDictionary* _imageCache = nullptr;
    std::unique_ptr<QFBitmapSkin> _skin;
};
