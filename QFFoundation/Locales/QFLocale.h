#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFDictionary;
class QFFilePath;
class QFList;
class QFString;

/**
 * One language: its English name ("English", "German"), its translations and its other
 * language-dependent entries, all from one definition dictionary: "Translations" (English text
 * → translated text), "DateFormat", "TimeFormat", "DecimalSeparator", "PossibleDecimalSeparator",
 * "WeekdayTitles", "AbbreviatedWeekdayTitles", "MonthTitles", "AbbreviatedMonthTitles",
 * "ToneTitles".
 *
 * A translation key is the English text, or for a text with a comment the text, " // " and the
 * comment, which tells two uses of the same English text apart. A text is shown in the current
 * language when its table has it, in the English table's wording when only that one has it,
 * and as the source text otherwise; an empty translation counts as missing.
 *
 * Every locale made is kept in the process-wide locale list for the life of the process. The
 * one named "English" is the default locale (the last such one made); the current locale is the
 * one whose language is the user's, else the first English one, unless the application
 * chooses another. Locales are made during launch and only read afterwards: look-ups take no
 * lock. Raises "QFAssertionException" for null keys.
 *
 *     QFLocalizedString("Undo %@", "UndoManager"); // the current language's "Undo %@"
 */
class QFLocale : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Takes the definition's entries, enters the locale in the locale list, and makes it the
     *  default locale when its language is "English" (and current when none is), the current
     *  locale when its language is the user's. Answers the locale. */
    QFLocale* initWithLanguageAndDictionary(QFString* language, QFDictionary* definition);
    QFString* getLanguage();
    /** The definition's entry, else the default locale's; null when neither has one. */
    QFObject* getObjectForKey(QFString* key);
    /** The translation through this locale, then the default locale; the key when none. */
    QFString* getLocalizedString(QFString* key, QFString* comment);
    /** The same for C texts; the key comes back as its literal string (QFSTR), so pass literals. */
    QFString* getLocalizedCString(const char* key, const char* comment);

    /** Null until a locale exists. */
    static QFLocale* getCurrentLocale();
    /** Texts made before keep their language: the application asks for a restart. */
    static void setCurrentLocale(QFLocale* locale);
    /** The English locale, or null. */
    static QFLocale* getDefaultLocale();
    /** The list of every locale made, in the order made; the list's own, never changed by callers. */
    static QFList* getLocales();
    /** Autoreleased; in the order the locales were made. */
    static QFList* getLanguageNames();
    static QFLocale* getLocaleForLanguage(QFString* language);
    /** The language of the user's language identifier (QFPlatformGetUserDefaultLanguageID). */
    static QFString* getUserLanguageName();
    /** By the primary language (the low 8 bits) alone: 7 "German", 10 "Spanish", 12 "French",
     *  16 "Italian", 17 "Japanese", 29 "Swedish", anything else "English". */
    static QFString* getLanguageNameForLanguageID(int32_t languageID);

    /** Makes a locale of each entry of a dictionary of languages (name → definition), in its
     *  order, as an XML property list like "Locales.xml" holds them. Entries that are no
     *  definition are logged and passed over. Answers the new locales, autoreleased. */
    static QFList* createLocalesWithDictionary(QFDictionary* languages);
    /** createLocalesWithDictionary of the XML property list in the file; null (logged) when the
     *  file cannot be read or holds no dictionary. */
    static QFList* createLocalesWithContentsOfFile(QFFilePath* filePath);

    // The parts of a look-up.
    /** "key // comment", or the key when the comment is null; autoreleased. */
    static QFString* getKeyWithComment(QFString* string, QFString* comment);
    /** The text before the first " // "; the text itself without one; null for null. */
    static QFString* getKeyWithoutComment(QFString* text);
    /** The entry for the text, else for the text without its comment, else (for a text with a
     *  comment) the first entry, in the table's order, whose key has the same text with another
     *  comment. Null when none; entries that are not strings count as missing. */
    static QFString* lookUpTranslation(QFString* text, QFDictionary* translations);

private:
    QFString* _language = nullptr;
    QFObject* _dateFormat = nullptr;
    QFObject* _timeFormat = nullptr;
    QFDictionary* _translations = nullptr;
    QFDictionary* _definition = nullptr;
};

/** The translation of a source text through the current locale (see QFLocale); the key's
 *  literal string when no locale exists. The call behind every user-visible text: pass
 *  literals. */
QFString* QFLocalizedString(const char* key, const char* comment);

/** "QFPreferencesDidChangeNotification", the name the preferences post changes under. */
QFString* QFPreferencesDidChangeNotificationName();
