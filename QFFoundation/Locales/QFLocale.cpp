/*
 * Keeps every locale made in one process-wide list, plus two global choices: the default, which is
 * the English locale, and the current one. Lookups of texts and settings fall back to the default.
 * Locales are made from a dictionary of language definitions, which can be read from an XML
 * property list file; initializing each locale adds it to the list and may make it the default or
 * the current one. getLocalizedString builds a lookup text from the key and its comment, tries
 * this locale's translations and then the default's, and answers the key itself when neither has a
 * non-empty entry.
 */
#include "QFFoundation/Locales/QFLocale.h"

#include "Platform/System/QFPlatformLanguage.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <atomic>

namespace {

// Locales are made at launch and read from any thread afterwards; the two choices are atomic
// so a reader never sees a half-written pointer.
std::atomic<QFLocale*> gCurrentLocale { nullptr };
std::atomic<QFLocale*> gDefaultLocale { nullptr };

// Answers the entry only when it is a string, so an entry of any other kind counts as missing.
QFString* stringEntry(QFDictionary* dictionary, QFObject* key)
{
    QFObject* entry = dictionary->getObjectForKey(key);
    return entry && entry->isKindOfClassWithName(QFSTR("QFString")) ? static_cast<QFString*>(entry) : nullptr;
}

// Accepts a null dictionary and answers null for a missing entry or one that is not a dictionary.
QFDictionary* dictionaryEntry(QFDictionary* dictionary, const char* key)
{
    QFObject* entry = dictionary ? dictionary->getObjectForKey(QFString::createStaticWithConstCString(key)) : nullptr;
    return entry && entry->isKindOfClassWithName(QFSTR("QFDictionary")) ? static_cast<QFDictionary*>(entry) : nullptr;
}

// A table with no keys counts the same as no table.
bool hasTranslations(QFDictionary* translations)
{
    return translations && translations->getKeys()->getCount() > 0;
}

} // namespace

QFClassDescription* QFLocale::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFLocale", "QFObject", &QFMakeBare<QFLocale> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFLocale::releaseObjects()
{
    // Locales in the list live for the process; this runs only for one never entered there.
    QFRelease(_language);
    QFRelease(_dateFormat);
    QFRelease(_timeFormat);
    QFRelease(_translations);
    QFRelease(_definition);
    QFObject::releaseObjects();
}

// The fields are set first, then the locale joins the list (only once, even when initialized
// again), and only then are the globals updated.
QFLocale* QFLocale::initWithLanguageAndDictionary(QFString* language, QFDictionary* definition)
{
    QFAssertOr(language, return this);
    QFList* locales = getLocales();
    QFAssignCopy(_language, language);
    QFAssign(_dateFormat, definition ? definition->getObjectForKey(QFSTR("DateFormat")) : nullptr);
    QFAssign(_timeFormat, definition ? definition->getObjectForKey(QFSTR("TimeFormat")) : nullptr);
    QFAssign(_translations, dictionaryEntry(definition, "Translations"));
    // Tables of hundreds of texts are looked up for every text shown: by hash, not by scanning.
    if (_translations)
        _translations->setIndexed(true);
    QFAssign(_definition, definition);
    if (!locales->containsObjectIdenticalTo(this))
        locales->addObject(this);

    // The English locale becomes the default, and becomes current only if no current locale is set
    // yet. A locale of the user's language then becomes current whichever comes first: with
    // English and German loaded for a German user, German is current in either order.
    if (_language->isEqual(QFSTR("English"))) {
        gDefaultLocale.store(this, std::memory_order_release);
        QFLocale* none = nullptr;
        gCurrentLocale.compare_exchange_strong(none, this, std::memory_order_acq_rel);
    }
    if (_language->isEqual(getUserLanguageName()))
        gCurrentLocale.store(this, std::memory_order_release);
    return this;
}

QFString* QFLocale::getLanguage()
{
    return _language;
}

QFObject* QFLocale::getObjectForKey(QFString* key)
{
    // A key missing from this locale's definition is looked up in the default's; the default has
    // no further fallback.
    QFAssertOr(key != 0, return nullptr);
    if (QFObject* entry = _definition ? _definition->getObjectForKey(key) : nullptr)
        return entry;
    QFLocale* fallback = getDefaultLocale();
    return fallback && fallback != this && fallback->_definition ? fallback->_definition->getObjectForKey(key) : nullptr;
}

// The loop runs at most twice, first for this locale and then for the default, and an empty
// translation counts as missing. With key "Save" and comment "menu", "Save // menu" is looked up
// in this table and then in the default's, and "Save" is answered if neither has it.
QFString* QFLocale::getLocalizedString(QFString* key, QFString* comment)
{
    QFAssertOr(key, return QFString::getEmptyString());
    QFString* text = getKeyWithComment(key, comment);
    for (QFLocale* locale = this;;) {
        QFString* translation = lookUpTranslation(text, locale->_translations);
        if (translation && translation->getLength() > 0)
            return translation;
        QFLocale* fallback = getDefaultLocale();
        if (!fallback || fallback == locale)
            return key;
        locale = fallback;
    }
}

QFString* QFLocale::getLocalizedCString(const char* cString, const char* comment)
{
    QFAssertOr(cString, cString = "");
    QFString* literal = QFString::createStaticWithConstCString(cString);
    // Without any table (the plug-in's case) every text is its source text: no look-up text to make.
    QFLocale* fallback = getDefaultLocale();
    if (!hasTranslations(_translations) && !(fallback && hasTranslations(fallback->_translations)))
        return literal;
    // The comment is copied into a new string only when some table could answer.
    return getLocalizedString(literal, comment ? QFString::createWithCString(comment) : nullptr);
}

QFLocale* QFLocale::getCurrentLocale()
{
    return gCurrentLocale.load(std::memory_order_acquire);
}

void QFLocale::setCurrentLocale(QFLocale* locale)
{
    gCurrentLocale.store(locale, std::memory_order_release);
}

QFLocale* QFLocale::getDefaultLocale()
{
    return gDefaultLocale.load(std::memory_order_acquire);
}

QFList* QFLocale::getLocales()
{
    // Made once and never released, so the locales it holds live for the whole process.
    static QFList* const locales = QFNew<QFList>();
    return locales;
}

QFList* QFLocale::getLanguageNames()
{
    QFList* names = QFAutorelease(QFNew<QFList>());
    QFList* locales = getLocales();
    for (int32_t i = 0; i < locales->getCount(); i++)
        names->addObject(static_cast<QFLocale*>(locales->getObjectAtIndex(i))->getLanguage());
    return names;
}

QFLocale* QFLocale::getLocaleForLanguage(QFString* language)
{
    QFList* locales = getLocales();
    for (int32_t i = 0; i < locales->getCount(); i++) {
        auto* locale = static_cast<QFLocale*>(locales->getObjectAtIndex(i));
        if (locale->getLanguage()->isEqual(language))
            return locale;
    }
    return nullptr;
}

QFString* QFLocale::getUserLanguageName()
{
    return getLanguageNameForLanguageID(QFPlatformGetUserDefaultLanguageID());
}

QFString* QFLocale::getLanguageNameForLanguageID(int32_t languageID)
{
    // Only the low byte of the id selects the name; any byte not listed here, including 0, gives
    // English.
    switch (languageID & 0xFF) {
    case 7:
        return QFSTR("German");
    case 10:
        return QFSTR("Spanish");
    case 12:
        return QFSTR("French");
    case 16:
        return QFSTR("Italian");
    case 17:
        return QFSTR("Japanese");
    case 29:
        return QFSTR("Swedish");
    default:
        return QFSTR("English");
    }
}

// Each key names a language, and its value is that language's definition; entries of other kinds
// are logged and skipped. Each new locale's own reference is dropped after it joins the answered
// list, leaving it held by that list and by the process-wide one.
QFList* QFLocale::createLocalesWithDictionary(QFDictionary* languages)
{
    QFList* made = QFAutorelease(QFNew<QFList>());
    QFList* names = languages ? languages->getKeys() : nullptr;
    for (int32_t i = 0; names && i < names->getCount(); i++) {
        QFObject* name = names->getObjectAtIndex(i);
        QFObject* entry = languages->getObjectForKey(name);
        QFDictionary* definition = entry && entry->isKindOfClassWithName(QFSTR("QFDictionary")) ? static_cast<QFDictionary*>(entry) : nullptr;
        if (!definition || !name->isKindOfClassWithName(QFSTR("QFString"))) {
            QFLog("The locale entry %s is no language definition.", name->getDescription()->getCString());
            continue;
        }
        QFLocale* locale = QFNew<QFLocale>();
        made->addObject(locale->initWithLanguageAndDictionary(static_cast<QFString*>(name), definition));
        locale->release();
    }
    return made;
}

QFList* QFLocale::createLocalesWithContentsOfFile(QFFilePath* filePath)
{
    // Answers null, after a log, when the file cannot be read or is not a dictionary property
    // list.
    QFData* data = QFData::createWithContentsOfFile(filePath);
    QFDictionary* languages = data ? QFDictionary::createWithXMLPropertyListData(data) : nullptr;
    if (!languages) {
        QFString* path = filePath ? filePath->getPosixPath() : nullptr;
        QFLog("No locales could be read from %s.", path ? path->getCString() : "(no path)");
        return nullptr;
    }
    return createLocalesWithDictionary(languages);
}

QFString* QFLocale::getKeyWithComment(QFString* string, QFString* comment)
{
    QFAssertOr(string, return nullptr);
    // Joins the two with " // ", which getKeyWithoutComment splits on: "Open" with "File menu"
    // gives "Open // File menu".
    return comment ? QFString::createWithFormat("%@ // %@", string, comment) : string;
}

QFString* QFLocale::getKeyWithoutComment(QFString* text)
{
    if (!text)
        return nullptr;
    // Cuts at the first separator, so "A // b // c" gives "A"; text without a separator is
    // answered unchanged.
    QFRange separator = text->getRangeOfString(QFSTR(" // "));
    return separator.location < 0 ? text : text->getSubstringToIndex(separator.location);
}

// Tries the full text first, then the bare key, then any entry whose key is the same bare key with
// another comment.
QFString* QFLocale::lookUpTranslation(QFString* text, QFDictionary* translations)
{
    if (!text || !translations)
        return nullptr;
    if (QFString* translation = stringEntry(translations, text))
        return translation;
    QFString* key = getKeyWithoutComment(text);
    if (key == text)
        return nullptr; // no comment: nothing else to try
    if (QFString* translation = stringEntry(translations, key))
        return translation;
    // The same text with another comment: the first such entry, in the table's order.
    QFList* keys = translations->getKeys();
    for (int32_t i = 0; i < keys->getCount(); i++) {
        QFObject* candidate = keys->getObjectAtIndex(i);
        if (!candidate->isKindOfClassWithName(QFSTR("QFString")))
            continue;
        auto* other = static_cast<QFString*>(candidate);
        // hasPrefix is a quick filter before the exact comparison: "Save as // x" starts with
        // "Save", but its bare key is different.
        if (other->hasPrefix(key) && getKeyWithoutComment(other)->isEqual(key))
            return stringEntry(translations, other);
    }
    return nullptr;
}

// Without a current locale, answers the key itself as a static string; a null key gives the empty
// string.
QFString* QFLocalizedString(const char* key, const char* comment)
{
    if (QFLocale* locale = QFLocale::getCurrentLocale())
        return locale->getLocalizedCString(key, comment);
    return QFString::createStaticWithConstCString(key ? key : "");
}

QFString* QFPreferencesDidChangeNotificationName()
{
    // Retained once and kept for the life of the process.
    static QFString* const name = QFRetain(QFSTR("QFPreferencesDidChangeNotification"));
    return name;
}
