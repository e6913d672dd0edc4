/*
 * Treats a code point as combining when glib classes it as a mark, or when it is U+200C or U+200D.
 */
#include "Platform/Text/QFPlatformCharacters.h"

#include <glib.h>

bool QFPlatformIsCombiningCharacter(char32_t character)
{
    return character == 0x200C || character == 0x200D || g_unichar_ismark(gunichar(character));
}
