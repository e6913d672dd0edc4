#pragma once

#include <locale.h>

/** Numbers in text read the same whatever locale the host process set: inside this scope the C
 *  library formats and parses under the "C" locale. The switch is per thread, so other threads
 *  keep theirs, and the process locale is never touched. */
class QFCLocaleScope {
public:
    QFCLocaleScope() : _previous(uselocale(cLocale())) { }
    ~QFCLocaleScope() { uselocale(_previous); }
    QFCLocaleScope(const QFCLocaleScope&) = delete;
    QFCLocaleScope& operator=(const QFCLocaleScope&) = delete;

private:
    static locale_t cLocale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t());
        return c;
    }

    locale_t _previous;
};
