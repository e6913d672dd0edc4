#pragma once

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <initializer_list>
#include <string>
#include <utility>

using QFTextPairs = std::initializer_list<std::pair<const char*, const char*>>;

/** A dictionary of texts, made from UTF-8 pairs; autoreleased. */
inline QFDictionary* QFTextDictionary(QFTextPairs pairs)
{
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    for (const auto& [key, value] : pairs) {
        dictionary->setObjectForKey(QFString::createWithCStringAndEncoding(value, QFStringEncodingUTF8),
                                    QFString::createWithCStringAndEncoding(key, QFStringEncodingUTF8));
    }
    return dictionary;
}

/** A new locale of the language with the translations and further definition entries; the
 *  locale list keeps it for the process. */
inline QFLocale* QFMakeLocale(const char* language, QFTextPairs translations, QFTextPairs entries = {})
{
    QFDictionary* definition = QFTextDictionary(entries);
    definition->setObjectForKey(QFTextDictionary(translations), QFSTR("Translations"));
    QFLocale* locale = QFAutorelease(QFNew<QFLocale>());
    return locale->initWithLanguageAndDictionary(QFString::createWithCString(language), definition);
}

/** Locales are process-wide: a test that makes or chooses locales starts without a current one
 *  (or with the one given) and leaves the current locale as it found it. */
class QFCurrentLocaleScope {
public:
    explicit QFCurrentLocaleScope(QFLocale* locale = nullptr) : _previous(QFLocale::getCurrentLocale())
    {
        QFLocale::setCurrentLocale(locale);
    }
    ~QFCurrentLocaleScope() { QFLocale::setCurrentLocale(_previous); }
    QFCurrentLocaleScope(const QFCurrentLocaleScope&) = delete;
    QFCurrentLocaleScope& operator=(const QFCurrentLocaleScope&) = delete;

private:
    QFLocale* _previous;
};

inline std::string QFTextOf(QFString* string)
{
    if (!string)
        return "(null)";
    std::string text;
    QFData* data = string->getDataWithEncoding(QFStringEncodingUTF8);
    if (data->getLength() > 0) {
        data->lockBytes();
        text.assign(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
        data->unlockBytes();
    }
    return text;
}
