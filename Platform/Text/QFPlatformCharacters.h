#pragma once

// Character properties of the text library's Unicode tables.

/** True for a combining mark (general categories Mn, Mc and Me) and for the zero-width joiner
 *  and non-joiner: characters that shape together with their neighbour. */
bool QFPlatformIsCombiningCharacter(char32_t character);
