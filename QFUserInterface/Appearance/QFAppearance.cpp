/*
 * Keeps a process-wide registry of appearances and supplies the default look that subclasses
 * override. The list is created lazily. loadAppearances fills it with three built-in appearances,
 * then with each resource folder ending in "appearance" whose Info.plist names a QFAppearance
 * subclass. The first appearance registered becomes the only observer of preference changes, so
 * changing the title preference switches the current appearance. The base virtual methods derive
 * colours, fonts, metrics and drawing from a few cached greys and fonts. A termination handler,
 * installed by the first constructed appearance, deactivates the current appearance and empties
 * the list.
 */
#include "QFUserInterface/Appearance/QFAppearance.h"

#include "QFUserInterface/Appearance/QFBitmapAppearance.h"
#include "QFUserInterface/Appearance/QFMetalAppearance.h"
#include "QFUserInterface/Appearance/QFWindowsAppearance.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"

#include <algorithm>
#include <cmath>

namespace {

QFList* gAppearances = nullptr;
// This is a plain pointer. releaseObjects clears it when that appearance goes away, so it is never
// left pointing at a released appearance.
QFAppearance* gCurrent = nullptr;
// The first constructor sets it and the termination handler clears it, so a later construction
// installs the handler again.
bool gTerminationHandlerInstalled = false;
// The appearance that follows the preference changes, and the centre it observes (retained).
QFAppearance* gPreferenceObserver = nullptr;
QFNotificationCenter* gObservedCenter = nullptr;

QFString* titlePreferenceKey()
{
    return QFSTR("QFAppearanceTitle");
}

void emptyRegistryAtTermination(void*)
{
    // The current appearance is deactivated before the list is emptied.
    if (gCurrent)
        gCurrent->deactivate();
    gCurrent = nullptr;
    if (gAppearances) {
        gAppearances->removeAllObjects();
        QFRelease(gAppearances);
    }
    gTerminationHandlerInstalled = false;
}

QFAppearance* firstAppearanceWithTitle(QFObject* title)
{
    // The first match in registration order wins. A null title or an empty registry gives null.
    // The title may be any object, because it is compared with isEqual.
    if (!title || !gAppearances)
        return nullptr;
    for (int32_t i = 0; i < gAppearances->getCount(); ++i) {
        auto* appearance = static_cast<QFAppearance*>(gAppearances->getObjectAtIndex(i));
        QFString* candidate = appearance->getTitle();
        if (candidate && candidate->isEqual(title))
            return appearance;
    }
    return nullptr;
}

QFObject* titlePreference()
{
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    // This is null when there are no default preferences or the key is unset.
    return preferences ? preferences->getObjectForKey(titlePreferenceKey()) : nullptr;
}

QFColor* keptColor(QFColor*& slot, float red, float green, float blue)
{
    // The caller's static is the slot, so each getter keeps its own colour, created on the first
    // call and reused after that.
    if (!slot)
        slot = QFColor::newWithRedGreenBlue(red, green, blue);
    return slot;
}

QFFont* keptFont(QFFont*& slot, const char* family, float size)
{
    // The font is retained because the slot keeps it for the rest of the process.
    if (!slot)
        slot = QFRetain(QFFont::getFontWithNameFlagsSize(QFString::createWithCString(family), 0, size));
    return slot;
}

bool isControlTypeIn(int32_t type, std::initializer_list<int32_t> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

QFRect insetRect(QFRect rect, float d)
{
    return QFExpandRect(rect, -d);
}

// The alert of the registry; without an application there is nobody to show it to, so it goes
// to the log.
void showAppearanceAlert(QFString* text)
{
    if (QFApplication* application = QFApplication::getApplication())
        application->runAlertPanel(QFSTR("Appearance"), text, nullptr, nullptr, nullptr);
    else
        QFLog("%s", text->getCString());
}

void loadBundle(QFFilePath* bundle)
{
    // Every missing step is skipped without a message: no Info.plist, no string "classname", an
    // unknown class, or a class that is not a QFAppearance subclass.
    QFFilePath* infoPath = bundle->getPathToFileWithName(QFSTR("Info.plist"));
    QFDictionary* info = infoPath && infoPath->isFile() ? QFDictionary::createWithContentsOfFile(infoPath) : nullptr;
    QFObject* classname = info ? info->getObjectForKey(QFSTR("classname")) : nullptr;
    if (!classname || !classname->isKindOfClassWithName(QFSTR("QFString")))
        return;
    QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(static_cast<QFString*>(classname));
    if (!description || !description->isSubclassOfClassWithName(QFSTR("QFAppearance")))
        return;
    QFObject* object = description->createNewObject();
    if (!object)
        return;
    // init runs before setBundle and registration, so the appearance is fully set up when it joins
    // the list.
    object->init();
    auto* appearance = static_cast<QFAppearance*>(object);
    // The first block runs, and an exception from it goes to the second block. setBundle is given
    // the Info.plist path, not the folder itself.
    QFGuard(
        [&] {
            appearance->setBundle(infoPath);
            QFAppearance::registerAppearance(appearance);
        },
        [&](QFException* exception) {
            // The message names the bundle folder, then the exception's reason and name, with
            // empty text for whichever is missing.
            QFString* text = QFString::createWithFormatString(QFLocalizedString("Cannot load %s: %s (%s)", "Application"),
                bundle->getLastPathComponent()->getCString(), exception->getReason() ? exception->getReason()->getCString() : "",
                exception->getName() ? exception->getName()->getCString() : "");
            showAppearanceAlert(text);
        });
    // This release balances createNewObject whether or not registration succeeded.
    appearance->release();
}

} // namespace

QFAppearance::QFAppearance()
{
    // The flag makes only one handler exist per task at a time.
    if (!gTerminationHandlerInstalled) {
        gTerminationHandlerInstalled = true;
        QFTask::getCurrentTask()->addTerminationHandler(&emptyRegistryAtTermination, nullptr);
    }
}

QFAppearance::~QFAppearance() = default;

QFClassDescription* QFAppearance::registerClass()
{
    static constexpr QFClassRecord kRecord { "QFAppearance", "QFObject", &QFMakeBare<QFAppearance> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFClassDescription* QFAppearance::getClassDescription()
{
    return registerClass();
}

void QFAppearance::initObject()
{
    // The dictionary backs getColorForIdentifier and setColorForIdentifier; releaseObjects
    // releases it.
    _colors = QFNew<QFDictionary>();
    QFObject::initObject();
}

void QFAppearance::releaseObjects()
{
    // An observer that is going away stops observing and drops the retained centre, so the centre
    // is left holding no stale observer.
    if (gPreferenceObserver == this) {
        gObservedCenter->removeObserver(this, nullptr, nullptr);
        QFRelease(gObservedCenter);
        gPreferenceObserver = nullptr;
    }
    if (gCurrent == this)
        gCurrent = nullptr;
    QFRelease(_colors);
    QFObject::releaseObjects();
}

void QFAppearance::handleNotification(QFNotification* notification)
{
    QFString* name = notification->getName();
    QFDictionary* info = notification->getUserInfo();
    // Only a preference change whose user info names the title key gets through. An unknown title
    // leaves the current appearance unchanged.
    if (!name || !name->isEqual(QFSTR("QFPreferencesDidChangeNotification")) || !info)
        return;
    QFObject* key = info->getObjectForKey(QFSTR("key"));
    if (!key || !key->isEqual(titlePreferenceKey()))
        return;
    if (QFAppearance* appearance = firstAppearanceWithTitle(titlePreference()))
        setCurrentAppearance(appearance);
}

// The registry.

QFList* QFAppearance::getAppearances()
{
    // Created on first use and released by the termination handler.
    if (!gAppearances)
        gAppearances = QFNew<QFList>();
    return gAppearances;
}

void QFAppearance::registerAppearance(QFAppearance* appearance)
{
    QFList* appearances = getAppearances();
    // Only the first registration made while no observer exists installs the observer.
    // handleNotification then switches the current appearance for the whole registry, whichever
    // appearance is observing.
    if (appearances->getCount() == 0 && !gPreferenceObserver) {
        gPreferenceObserver = appearance;
        gObservedCenter = QFRetain(QFNotificationCenter::getDefaultCenter());
        gObservedCenter->addObserver(appearance, QFSTR("QFPreferencesDidChangeNotification"), nullptr);
    }
    appearances->addObject(appearance);
}

void QFAppearance::loadAppearances()
{
    // This runs once: if anything is already registered, even through a direct registerAppearance
    // call, nothing is loaded.
    if (getAppearances()->getCount() > 0)
        return;
    // The plain QFAppearance is registered first, so it becomes the preference observer when none
    // exists. Each built-in is released once it is in the list.
    for (QFAppearance* builtIn : { QFNew<QFAppearance>(), static_cast<QFAppearance*>(QFNew<QFMetalAppearance>()),
             static_cast<QFAppearance*>(QFNew<QFWindowsAppearance>()) }) {
        registerAppearance(builtIn);
        builtIn->release();
    }

    // Bundles name the skin class; it must be known before the first bundle is read.
    QFBitmapAppearance::registerClass();

    QFApplication* application = QFApplication::getApplication();
    QFList* folders = QFList::createWithObjects(
        application ? application->getResourceDirectory() : QFApplication::getDefaultResourceDirectory());
    // The list holds a single resource directory. The extension test ignores case, so
    // "Dark.APPEARANCE" is loaded as well.
    for (int32_t i = 0; i < folders->getCount(); ++i) {
        auto* folder = static_cast<QFFilePath*>(folders->getObjectAtIndex(i));
        if (!folder->isDirectory())
            continue;
        QFList* children = folder->getDirectoryContent();
        for (int32_t j = 0; children && j < children->getCount(); ++j) {
            auto* child = static_cast<QFFilePath*>(children->getObjectAtIndex(j));
            QFString* extension = child->getFileExtension();
            if (child->isDirectory() && extension && extension->isCaseInsensitiveEqualTo(QFSTR("appearance")))
                loadBundle(child);
        }
    }
}

QFAppearance* QFAppearance::getCurrentAppearance()
{
    // The chosen appearance is cached. Choosing one here only assigns gCurrent: it calls no
    // activate and posts no notification.
    if (gCurrent)
        return gCurrent;
    if (getAppearances()->getCount() == 0)
        loadAppearances();
    // The default is the appearance with the "WindowsAppearance" identifier. A title preference
    // that matches some appearance overrides it. If neither matches, null is returned.
    for (int32_t i = 0; i < gAppearances->getCount(); ++i) {
        auto* appearance = static_cast<QFAppearance*>(gAppearances->getObjectAtIndex(i));
        QFString* identifier = appearance->getIdentifier();
        if (identifier && identifier->isEqual(QFSTR("WindowsAppearance"))) {
            gCurrent = appearance;
            break;
        }
    }
    if (QFAppearance* chosen = firstAppearanceWithTitle(titlePreference()))
        gCurrent = chosen;
    return gCurrent;
}

void QFAppearance::setCurrentAppearance(QFAppearance* appearance)
{
    // The old appearance is deactivated only when it changes. Setting the same appearance again
    // still activates it and posts again. Setting null clears the current appearance without a
    // notification.
    if (appearance != gCurrent && gCurrent)
        gCurrent->deactivate();
    if (appearance)
        appearance->activate();
    gCurrent = appearance;
    if (appearance)
        QFNotificationCenter::getDefaultCenter()->postNotificationWithUserInfo(QFSTR("QFAppearanceChangedNotification"),
            appearance, nullptr);
}

QFAppearance* QFAppearance::getAppearanceWithIdentifier(QFString* identifier)
{
    if (getAppearances()->getCount() == 0)
        loadAppearances();
    // A null identifier never matches. A failed lookup logs every registered identifier and
    // returns null.
    for (int32_t i = 0; i < gAppearances->getCount(); ++i) {
        auto* appearance = static_cast<QFAppearance*>(gAppearances->getObjectAtIndex(i));
        QFString* candidate = appearance->getIdentifier();
        if (candidate && identifier && candidate->isEqual(identifier))
            return appearance;
    }
    QFLog("Appearance with identifer %s not found. Available idnetifiers are:", identifier ? identifier->getCString() : "(null)");
    for (int32_t i = 0; i < gAppearances->getCount(); ++i) {
        QFString* candidate = static_cast<QFAppearance*>(gAppearances->getObjectAtIndex(i))->getIdentifier();
        QFLog("%s", candidate ? candidate->getCString() : "(null)");
    }
    return nullptr;
}

QFFileType* QFAppearance::getFileType()
{
    // Built once and shared by all callers.
    static QFFileType* fileType = [] {
        QFFileType* type = QFNew<QFFileType>();
        type->setName(QFSTR("QF Appearance"));
        type->addExtension(QFSTR("appearance"));
        return type;
    }();
    return fileType;
}

// Virtual operations, in slot order.

bool QFAppearance::hasScrollerArrowsAtBothEnds()
{
    // With false, getKnobRectForControlType puts both arrow buttons at the far end of the
    // scroller.
    return false;
}

void QFAppearance::deactivate()
{
}

void QFAppearance::activate()
{
}

// The base appearance has no resources, so it ignores the bundle.
void QFAppearance::setBundle(QFFilePath*)
{
}

QFString* QFAppearance::getTitle()
{
    return QFSTR("Simple Appearance");
}

QFString* QFAppearance::getIdentifier()
{
    return QFSTR("SimpleAppearance");
}

void QFAppearance::setUserObject(QFObject* object)
{
    _userObject = object;
}

QFObject* QFAppearance::getUserObject()
{
    return _userObject;
}

QFFont* QFAppearance::getSystemFont()
{
    static QFFont* font = nullptr;
    // The system and user fonts have the same family and size but separate caches, so each can be
    // obtained on its own.
    return keptFont(font, "MS Sans Serif", 12);
}

QFFont* QFAppearance::getSmallSystemFont()
{
    static QFFont* font = nullptr;
    return keptFont(font, "MS Sans Serif", 10);
}

QFFont* QFAppearance::getUserFont()
{
    static QFFont* font = nullptr;
    return keptFont(font, "MS Sans Serif", 12);
}

QFFont* QFAppearance::getFixedWidthFont()
{
    static QFFont* font = nullptr;
    return keptFont(font, "Courier", 12);
}

QFFont* QFAppearance::getHeadlineFont()
{
    // The base has no headline font, so callers must handle null.
    return nullptr;
}

QFColor* QFAppearance::getBlackColor()
{
    static QFColor* color = nullptr;
    return keptColor(color, 0, 0, 0);
}

QFColor* QFAppearance::getWhiteColor()
{
    static QFColor* color = nullptr;
    return keptColor(color, 1, 1, 1);
}

QFColor* QFAppearance::getDarkGrayColor()
{
    static QFColor* color = nullptr;
    return keptColor(color, 0.6f, 0.625f, 0.65f);
}

QFColor* QFAppearance::getLightGrayColor()
{
    static QFColor* color = nullptr;
    return keptColor(color, 0.825f, 0.85f, 0.8f);
}

QFColor* QFAppearance::getColorForIdentifier(QFString* identifier)
{
    // Colours come only from setColorForIdentifier. A null identifier or an unset one gives null.
    if (!identifier)
        return nullptr;
    return static_cast<QFColor*>(_colors->getObjectForKey(identifier));
}

void QFAppearance::setColorForIdentifier(QFColor* color, QFString* identifier)
{
    // A null colour or a null identifier is rejected, and the dictionary is left unchanged.
    QFAssertOr(color, return);
    QFAssertOr(identifier, return);
    _colors->setObjectForKey(color, identifier);
}

QFColor* QFAppearance::getControlColor()
{
    return getLightGrayColor();
}

QFColor* QFAppearance::getWindowFrameColor()
{
    return getBlackColor();
}

QFColor* QFAppearance::getBackgroundColorForControlType(int32_t type, bool enabled, bool highlighted)
{
    // The order of the tests matters. The level meter gets a mid grey whatever its state, and
    // highlighted scroller buttons turn dark even when disabled. After that, disabled controls
    // turn light grey. For example, type 1 enabled gives the light-grey and white mix, and type 1
    // disabled gives plain light grey.
    if (type == QFControlTypeLevelMeter)
        return _mix(getLightGrayColor(), getDarkGrayColor());
    if (highlighted && type >= QFControlTypeScrollerLeftButton && type <= QFControlTypeScrollerDownButton)
        return getDarkGrayColor();
    if (!enabled)
        return getLightGrayColor();
    if (isControlTypeIn(type, { 1, 4, 5, 10, 11, 12, 13, 25 }))
        return _mix(getLightGrayColor(), getWhiteColor());
    if (isControlTypeIn(type, { 9, 14, 16 }))
        return _mix(getLightGrayColor(), getDarkGrayColor());
    if (isControlTypeIn(type, { 17, 23, 24 }))
        return getWhiteColor();
    return getLightGrayColor();
}

QFColor* QFAppearance::getFrameColorForControlType(int32_t type, bool enabled, bool highlighted)
{
    // Disabled controls all get light grey, before any type is looked at. The triangle and the
    // level meter swap colours when highlighted.
    if (!enabled)
        return getLightGrayColor();
    if (isControlTypeIn(type, { 2, 3, 9, 14, 15, 16 }))
        return _mix(getLightGrayColor(), getWhiteColor());
    if (type == QFControlTypeProgressBar)
        return _mix(getLightGrayColor(), getDarkGrayColor());
    if (type == QFControlTypeTriangle)
        return highlighted ? getDarkGrayColor() : getBlackColor();
    if (type == QFControlTypeLevelMeter)
        return highlighted ? getBlackColor() : getWhiteColor();
    return getLightGrayColor();
}

QFColor* QFAppearance::getTextColorForControlType(int32_t, bool, bool)
{
    return getBlackColor();
}

QFColor* QFAppearance::getSelectedTextBackgroundColorForControlType(int32_t, bool)
{
    return _mix(getLightGrayColor(), getWhiteColor());
}

QFColor* QFAppearance::getSelectionColorForControlType(int32_t type, bool focused)
{
    // This follows the selected text background, so a subclass that overrides that one method
    // changes both.
    return getSelectedTextBackgroundColorForControlType(type, focused);
}

QFColor* QFAppearance::getSelectedTextColorForControlType(int32_t type, bool focused)
{
    return getTextColorForControlType(type, focused, false);
}

QFColor* QFAppearance::getLightBorderColor()
{
    return getLightGrayColor();
}

QFColor* QFAppearance::getAccentColor()
{
    return getDarkGrayColor();
}

QFColor* QFAppearance::getMenuBackgroundColor()
{
    return _mix(getLightGrayColor(), getWhiteColor());
}

QFColor* QFAppearance::getMenuTextColor()
{
    return getBlackColor();
}

QFColor* QFAppearance::getSelectedMenuTextColor()
{
    return getWhiteColor();
}

QFColor* QFAppearance::getSelectedMenuBackgroundColor()
{
    return getDarkGrayColor();
}

QFColor* QFAppearance::getContentBackgroundColor()
{
    return getControlColor();
}

QFImage* QFAppearance::getImageNamed(QFString*)
{
    return nullptr;
}

void QFAppearance::drawBorder(QFGraphicsContext* context, int32_t kind, QFRect rect)
{
    // right and bottom are the last pixel inside the rect; for {10, 10, 20, 5} they are 29 and 14.
    // Kinds 1 and 3 stroke the rect in black or dark grey. Kinds 2 and 8 draw black on the top and
    // left edges and dark grey on the bottom and right. Kinds 4 and 5 draw a bevel. Any other kind
    // draws nothing.
    const float right = rect.x + rect.width - 1;
    const float bottom = rect.y + rect.height - 1;
    context->setLineWidth(1);
    switch (kind) {
    case 1:
    case 3:
        context->setColor(kind == 1 ? getBlackColor() : getDarkGrayColor());
        context->strokeRect(rect.x, rect.y, rect.width, rect.height);
        break;
    case 2:
    case 8:
        context->setColor(getBlackColor());
        context->drawLine(rect.x, rect.y, right, rect.y);
        context->drawLine(rect.x, rect.y, rect.x, bottom);
        context->setColor(getDarkGrayColor());
        context->drawLine(right, bottom, right, rect.y);
        context->drawLine(right, bottom, rect.x, bottom);
        break;
    case 4:
    case 5:
        _drawBevel(context, rect, false);
        break;
    default:
        break;
    }
}

float QFAppearance::getBorderWidthForControlType(int32_t type, int32_t)
{
    // The second argument is the side, which is ignored here: types 1 to 5 and the progress bar
    // get a 1-pixel border on every side.
    return (type >= 1 && type <= 5) || type == QFControlTypeProgressBar ? 1.0f : 0.0f;
}

QFRect QFAppearance::getContentRectForControlType(int32_t type, QFRect rect)
{
    // Sides are queried as 0 top, 1 bottom, 2 left, 3 right. With 1-pixel borders, {0, 0, 50, 20}
    // becomes {1, 1, 48, 18}.
    const float top = getBorderWidthForControlType(type, 0);
    const float bottom = getBorderWidthForControlType(type, 1);
    const float left = getBorderWidthForControlType(type, 2);
    const float right = getBorderWidthForControlType(type, 3);
    return { rect.x + left, rect.y + top, rect.width - left - right, rect.height - top - bottom };
}

void QFAppearance::drawFrameForControlType(QFGraphicsContext* context, int32_t type, QFRect rect)
{
    // Only these two types get an outline. It is traced as a closed path through the last inner
    // pixels.
    if (type != QFControlTypeScrollerDownButton && type != QFControlTypeSlider)
        return;
    const float right = rect.x + rect.width - 1;
    const float bottom = rect.y + rect.height - 1;
    context->moveTo(rect.x, rect.y);
    context->lineTo(right, rect.y);
    context->lineTo(right, bottom);
    context->lineTo(rect.x, bottom);
    context->lineTo(rect.x, rect.y);
}

void QFAppearance::drawTitleForControlType(QFGraphicsContext* context, int32_t type, QFRect rect, QFString* title,
    QFFont* font, int32_t alignment, bool enabled, bool highlighted, bool)
{
    // Button-like types put the title into their title rect. With bit 0x10 set, the line stays at
    // the top. With 0x20 set, it moves down by the whole slack, floored. Otherwise it moves down
    // by half the slack, floored. For example, with a 12-point font the line is 14 high, so in a
    // 20-high rect it drops 3, or 6 with 0x20. A label uses its full rect and the low four
    // alignment bits. Other types draw nothing.
    if (alignment == kQFDefaultTextAlignment)
        alignment = getDefaultTextAlignmentForControlType(type);
    if ((type >= 1 && type <= 5) || type == 17 || (type >= 22 && type <= 24) || type == 41 || type == 45) {
        // A pressed push button shifts its title by the pressed offset before the title rect is
        // computed.
        if (type == QFControlTypePushButton && highlighted) {
            const QFSize offset = getPressedTitleOffset();
            rect.x += offset.width;
            rect.y += offset.height;
        }
        const QFRect r = getTitleRectForControlType(type, rect);
        QFFont* f = font ? font : getSystemFont();
        const float lineHeight = (f ? f->getPointSize() : 0.0f) + 2.0f;
        float y = r.y;
        if (!(alignment & 0x10)) {
            const float d = r.height - lineHeight;
            y += (alignment & 0x20) ? std::floor(d) : std::floor(d / 2);
        }
        context->setFont(f);
        context->setColor(enabled ? getBlackColor() : getDarkGrayColor());
        context->drawStringInRect(title, r.x, y, r.width, lineHeight, alignment);
    } else if (type == QFControlTypeLabel) {
        context->setColor(getBlackColor());
        context->setFont(font ? font : getSystemFont());
        context->drawStringInRect(title, rect.x, rect.y, rect.width, rect.height, alignment & 0x0F);
    }
}

void QFAppearance::drawDecorationForControlType(QFGraphicsContext*, int32_t, QFRect, bool, bool)
{
}

void QFAppearance::drawErrorMark(QFGraphicsContext* context, int32_t type, QFRect rect)
{
    QFImage* image = getErrorMarkImage();
    // The mark is placed by getErrorMarkRect; with no image, nothing is drawn.
    const QFRect place = getErrorMarkRect(context, type, rect);
    if (image)
        image->drawAtPoint(place.x, place.y);
}

void QFAppearance::drawFocusRing(QFGraphicsContext* context, QFRect rect)
{
    context->setColor(getFocusRingColor());
    // The 3-pixel stroke matches the outset of getFocusRingRectForControlType.
    context->setLineWidth(3);
    context->strokeRect(rect.x, rect.y, rect.width, rect.height);
}

void QFAppearance::drawBorderWithTitle(QFGraphicsContext* context, int32_t kind, QFRect rect, QFString* title)
{
    drawBorder(context, kind, rect);
    if (!title || title->getLength() == 0)
        return;
    QFFont* font = getSystemFont();
    // The title band is e high, sits directly above the rect and is indented by e/2. A 12-point
    // font gives e = 16, so the band starts 16 above and 8 to the right. getTitledBorderRect grows
    // the rect by the same e.
    const float e = std::floor((font ? font->getPointSize() : 0.0f) + 4.0f);
    context->setColor(getBlackColor());
    context->setFont(font);
    context->drawStringInRect(title, rect.x + std::floor(e / 2), rect.y - e, rect.width, e, 0x10);
}

QFColor* QFAppearance::getFocusRingColor()
{
    return getAccentColor();
}

QFImage* QFAppearance::getErrorMarkImage()
{
    static QFImage* image = nullptr;
    // The 13×13 image is drawn once and reused: a red disc with a white mark made of two strokes.
    // If no context is current after lockFocus, the image stays transparent.
    if (!image) {
        image = QFNew<QFImage>();
        image->initTransparentWithSize(13, 13);
        image->lockFocus();
        QFGraphicsContext* context = QFGraphicsContext::getCurrentContext();
        if (context) {
            context->setColor(QFColor::createWithRedGreenBlue(1, 0, 0));
            context->fillCircle(7, 7, 5);
            context->setColor(QFColor::createWithRedGreenBlue(1, 1, 1));
            context->setLineWidth(2);
            context->drawLine(7, 4, 7, 7);
            context->drawLine(7, 8, 7, 10);
        }
        image->unlockFocus();
    }
    return image;
}

QFRect QFAppearance::getErrorMarkRect(QFGraphicsContext*, int32_t, QFRect rect)
{
    QFImage* image = getErrorMarkImage();
    const QFSize size = image ? image->getSize() : QFSize { 13, 13 };
    // The mark hangs over the right edge by 4 and over the top by 5. For rect {0, 0, 100, 20} and
    // a 13-pixel mark, x = 100 − 1 − 13 + 4 = 90 and y = −5.
    return { rect.x + rect.width - 1 - size.width + 4, rect.y - 5, size.width, size.height };
}

QFRect QFAppearance::getTitleRectForControlType(int32_t type, QFRect rect)
{
    const float m = getTextMargin();
    // Types 4 and 5 first give up a square the height of the rect on the right, then are treated
    // like type 1. Types 2 and 3 skip a square on the left: {0, 0, 100, 16} becomes {16, 0, 84,
    // 16}. Scroller types 9, 35 and 36 lose two button squares along their long side when buttons
    // are shown, so a width of 200 at height 16 becomes 168 before the inset.
    switch (type) {
    case 4:
    case 5:
        rect.width -= rect.height;
        [[fallthrough]];
    case 1:
    case 17:
    case 22:
    case 23:
        return insetRect({ rect.x + m, rect.y, rect.width - 2 * m, rect.height }, 2);
    case 24: {
        const QFRect inset = insetRect(rect, 2);
        return { rect.x + m, inset.y, inset.width - inset.height - 2 * m, inset.height };
    }
    case 2:
    case 3:
        return { rect.x + rect.height, rect.y, rect.width - rect.height, rect.height };
    case 8:
    case 14:
    case 16:
    case 39:
        return insetRect(rect, 1);
    case 9:
    case 35:
    case 36:
        if (hasScrollerButtons()) {
            if (rect.width > rect.height)
                rect.width -= 2 * rect.height;
            else
                rect.height -= 2 * rect.width;
        }
        return insetRect(rect, 1);
    default:
        return rect;
    }
}

QFRect QFAppearance::getDrawingRectForControlType(int32_t, QFRect rect)
{
    return rect;
}

QFRect QFAppearance::getFocusRingRectForControlType(int32_t type, QFRect rect)
{
    // The rect grows by 3 on each side, matching the width of the ring stroke.
    return QFExpandRect(getDrawingRectForControlType(type, rect), 3);
}

QFRect QFAppearance::getTrackRectForControlType(int32_t type, QFRect rect)
{
    return getTitleRectForControlType(type, rect);
}

QFColor* QFAppearance::getViewBackgroundColor()
{
    return nullptr;
}

QFRect QFAppearance::getKnobRectForControlType(int32_t type, QFRect rect, float value, float proportion)
{
    QFRect r = getTitleRectForControlType(type, rect);
    // Type 8 fills the fraction value of the width. Type 39 fills from the bottom when tall:
    // height 100 and value 0.25 give 25 high, moved down 75. Scroller knobs are proportion of the
    // track long but never shorter than its thickness: width 200, height 16 and proportion 0.1
    // give 20, placed at 180 × value. Types 14 and 16 get a square knob.
    switch (type) {
    case 8:
        r.width *= value;
        return r;
    case 39:
        if (r.height > r.width) {
            const float g = std::trunc(r.height * value);
            r.y += r.height - g;
            r.height = g;
        } else {
            r.width = std::trunc(r.width * value);
        }
        return r;
    case 9:
    case 35:
    case 36:
        if (r.width > r.height) {
            const float length = std::max(r.width * proportion, r.height);
            r.x += (r.width - length) * value;
            r.width = length;
        } else {
            const float length = std::max(r.height * proportion, r.width);
            r.y += (r.height - length) * value;
            r.height = length;
        }
        return r;
    case 14:
    case 16:
        if (r.width > r.height) {
            r.x += (r.width - r.height) * value;
            r.width = r.height;
        } else {
            r.y += (r.height - r.width) * value;
            r.height = r.width;
        }
        return r;
    // Button types 10 to 13 are measured on the whole rect, not the title rect. For {0, 0, 200,
    // 16}, type 11 sits at x 184. Type 10 sits at x 168, or at x 0 when arrows are at both ends.
    case 10:
        if (!hasScrollerArrowsAtBothEnds())
            rect.x += rect.width - 2 * rect.height;
        rect.width = rect.height;
        return rect;
    case 11:
        rect.x += rect.width - rect.height;
        rect.width = rect.height;
        return rect;
    case 12:
        if (!hasScrollerArrowsAtBothEnds())
            rect.y += rect.height - 2 * rect.width;
        rect.height = rect.width;
        return rect;
    case 13:
        rect.y += rect.height - rect.width;
        rect.height = rect.width;
        return rect;
    default:
        return rect;
    }
}

QFRect QFAppearance::getTitledBorderRect(int32_t, QFRect rect, QFString* title)
{
    if (!title || title->getLength() == 0)
        return rect;
    QFFont* font = getSystemFont();
    // The rect grows upward by the same band height that drawBorderWithTitle uses, so the title
    // lies inside it.
    const float d = std::floor((font ? font->getPointSize() : 0.0f) + 4.0f);
    rect.y -= d;
    rect.height += d;
    return rect;
}

bool QFAppearance::isOpaqueForControlType(int32_t, QFRect)
{
    return false;
}

float QFAppearance::getHorizontalScrollerHeight()
{
    return 16;
}

float QFAppearance::getVerticalScrollerWidth()
{
    return 16;
}

bool QFAppearance::hasScrollerButtons()
{
    return true;
}

float QFAppearance::getScrollViewBorderInset()
{
    return 0;
}

QFSize QFAppearance::getMinimumSizeForControlType(int32_t)
{
    return { 0, 0 };
}

QFSize QFAppearance::getPreferredSizeForControlType(int32_t)
{
    return { 21, 21 };
}

QFSize QFAppearance::getMaximumSizeForControlType(int32_t)
{
    // This is in effect no maximum.
    return { 99999, 99999 };
}

QFSize QFAppearance::getPressedTitleOffset()
{
    return { 1, 1 };
}

int32_t QFAppearance::getDefaultTextAlignmentForControlType(int32_t type)
{
    // Types 17, 23, 24 and 43 get alignment 0; all other types get 2.
    return isControlTypeIn(type, { 17, 23, 24, 43 }) ? 0 : 2;
}

void QFAppearance::fillBackground(QFGraphicsContext* context, QFRect rect, QFRect clipRect)
{
    // Only the part inside the clip rect is filled.
    const QFRect area = QFIntersectionRect(rect, clipRect);
    context->setColor(getControlColor());
    context->fillRect(area.x, area.y, area.width, area.height);
}

void QFAppearance::drawWindowDecoration(QFGraphicsContext*, QFRect, QFString*, QFImage*, bool, bool, bool, bool, int32_t,
    int32_t)
{
}

QFSize QFAppearance::getTitleSizeForString(QFString* string, QFFont* font, bool withCheckColumn)
{
    // Height is the point size plus 4; width is the measured width plus 18. The "-" separator is a
    // third as high, truncated. A check column adds the margin plus 12, and half the height is
    // added last. For example, a 12-point font and a 40-wide string give 16 high and 40 + 18 + 8 =
    // 66 wide, or 80 with a check column. A separator is 5 high.
    QFFont* f = font ? font : getSystemFont();
    QFSize size = f && string ? f->getSizeOfString(string) : QFSize { 0, 0 };
    size.height = (f ? f->getPointSize() : 0.0f) + 4;
    size.width += 18;
    if (string && string->isEqual(QFSTR("-")))
        size.height = std::trunc(size.height / 3);
    if (withCheckColumn)
        size.width += getTextMargin() + 12;
    size.width += std::trunc(size.height / 2);
    return size;
}

void QFAppearance::drawMenuBackground(QFGraphicsContext* context, QFRect rect)
{
    context->setColor(getMenuBackgroundColor());
    context->fillRect(rect.x, rect.y, rect.width, rect.height);
    // The menu is drawn with the same bevel that drawBorder kind 4 uses for controls.
    drawBorder(context, 4, rect);
}

void QFAppearance::drawMenuItem(QFGraphicsContext* context, QFRect rect, QFString* title, QFFont* font,
    int32_t alignment, bool hasArrow, bool enabled, bool selected, bool ticked, bool hasCheckColumn,
    int32_t arrowDirection)
{
    const float m = getTextMargin();
    const QFRect r = insetRect(rect, 1);
    if (alignment == kQFDefaultTextAlignment)
        alignment = getDefaultTextAlignmentForControlType(QFControlTypeMenuText);
    QFColor* textColor;
    // The selected fill is one pixel taller than the inner rect. Disabled text blends the text
    // colour halfway into the menu background.
    if (selected) {
        context->setColor(getSelectedMenuBackgroundColor());
        context->fillRect(r.x, r.y, r.width, r.height + 1);
        textColor = getSelectedMenuTextColor();
    } else if (enabled) {
        textColor = getMenuTextColor();
    } else {
        textColor = _mix(getMenuTextColor(), getMenuBackgroundColor());
    }
    const QFRect t = insetRect(r, 1);
    context->setFont(font ? font : getSystemFont());
    float textX = t.x + m;
    float textWidth = t.width - 2 * m;
    // A 12-wide check column at the left pushes the text right by the margin plus 12.
    if (hasCheckColumn) {
        drawMenuCheckMark(context, { textX, t.y, 12, t.height }, enabled, ticked, selected);
        textX += m + 12;
        textWidth -= m + 12;
    }
    context->setColor(textColor);
    // A "-" title is a separator, so no text is drawn for it.
    if (title && !title->isEqual(QFSTR("-")))
        context->drawStringInRect(title, textX, t.y, textWidth, t.height, alignment);
    if (hasArrow)
        QFDrawArrowTriangle(context, arrowDirection, textX + textWidth - 1 - t.height / 2,
            t.y + t.height - 1 - t.height / 2 + 1, 4);
}

void QFAppearance::drawSubmenuItem(QFGraphicsContext* context, QFRect rect, QFString* title, QFFont* font,
    int32_t alignment, bool hasArrow, bool enabled, bool selected, bool ticked, bool hasCheckColumn)
{
    // Submenu items always draw their arrow with direction 3.
    drawMenuItem(context, rect, title, font, alignment, hasArrow, enabled, selected, ticked, hasCheckColumn, 3);
}

void QFAppearance::drawMenuCheckMark(QFGraphicsContext* context, QFRect rect, bool enabled, bool ticked, bool)
{
    // An unticked item draws nothing. A ticked one draws two strokes inside the 12-wide column,
    // dark grey when disabled.
    if (!ticked)
        return;
    context->setLineWidth(2);
    context->setColor(enabled ? getBlackColor() : getDarkGrayColor());
    context->drawLine(rect.x + 1, rect.y + 7, rect.x + 4, rect.y + 10);
    context->drawLine(rect.x + 4, rect.y + 10, rect.x + 11, rect.y + 3);
}

bool QFAppearance::usesNativeMenus()
{
    return false;
}

float QFAppearance::getTextMargin()
{
    return 2;
}

bool QFAppearance::stretchesWindowBackgroundImage()
{
    return false;
}

bool QFAppearance::usesGradientTableRows()
{
    return false;
}

void QFAppearance::drawTableRowGradient(QFGraphicsContext* context, QFRect, QFRect rect, QFColor* startColor)
{
    // The end colour is created once and shared by every call.
    static QFColor* endColor = QFColor::newWithRedGreenBlue(0.6f, 0.65f, 0.7f);
    const float g = getTableRowGradientHeight();
    // A gradient height of zero, a negative one or NaN, or a null start colour draws nothing.
    if (!(g > 0) || !startColor)
        return;
    // The rect is extended 10 pixels down. Each step strokes a ring and then insets by 1. On every
    // fourth step the ring is widened by 2, so it shrinks more slowly from the sides.
    QFRect working { rect.x, rect.y, rect.width, rect.height + 10 };
    // Beyond this many steps the working rect has shrunk to nothing in both directions; it also
    // bounds a height that is not finite.
    const float lastUsefulStep = std::max(working.width, working.height) + 2;
    context->setLineWidth(1);
    for (int32_t i = 0; float(i) < g && float(i) < lastUsefulStep; ++i) {
        // The blend fraction grows as the square root of i / g; with g = 20, step 5 gives 0.5.
        const float t = std::pow(float(i) / g, 0.5f);
        context->setColor(QFColor::createByBlending(endColor, startColor, t));
        context->strokeRect(working.x, working.y, working.width, working.height);
        working = insetRect(working, 1);
        if (i % 4 == 0) {
            working.x -= 1;
            working.width += 2;
        }
    }
}

float QFAppearance::getTableRowGradientHeight()
{
    return 20;
}

void QFAppearance::runAppearanceEditor()
{
}

QFColor* QFAppearance::_mix(QFColor* first, QFColor* second)
{
    // Every _mix is an even blend of the two colours.
    return QFColor::createByBlending(first, second, 0.5f);
}
