#pragma once

#include <cstdint>

// Stand-in for the system's user language query. The framework names languages by the primary
// language numbers of the original platform's language identifiers (7 German, 9 English,
// 10 Spanish, 12 French, 16 Italian, 17 Japanese, 29 Swedish); here they come from the locale
// environment of messages.

/** The user's language as a language identifier: the primary language number in the low 10
 *  bits, the default sublanguage (1) above. Read from the first set of LC_ALL, LC_MESSAGES and
 *  LANG ("de_CH.UTF-8" gives German); 0 (no language) for "C", "POSIX", nothing set, and
 *  languages without a number here. */
int32_t QFPlatformGetUserDefaultLanguageID();
