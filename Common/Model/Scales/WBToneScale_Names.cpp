// Note names of 12-step scales, written and read through the locale's tone titles.
#include "Common/Model/Scales/WBToneScale.h"

#include "Common/Model/Scales/WBToneScale_Internal.h"
#include "Common/UserInterface/Application/TRToneTitles.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <limits>

namespace {

// The tone title of each semitone with sharps and with flats ("C", "C#", "Db", "D", ...).
constexpr int32_t kSharpTitles[12] { 0, 1, 3, 4, 6, 9, 10, 12, 13, 15, 16, 18 };
constexpr int32_t kFlatTitles[12] { 0, 2, 3, 5, 6, 9, 11, 12, 14, 15, 17, 18 };
// The title of B, which in German naming is "H" (and B then the flat seventh).
constexpr int32_t kTitleOfB = 18;

/** The tone title at the index; null without titles or when the locale's list has no string there. */
QFString* toneTitleAtIndex(int32_t index)
{
    QFScopedRelease<QFList> titles(TRGetToneTitles());
    if (!titles.get() || index < 0 || index >= titles->getCount())
        return nullptr;
    return dynamic_cast<QFString*>(titles->getObjectAtIndex(index));
}

bool namesBAsH()
{
    QFString* title = toneTitleAtIndex(kTitleOfB);
    return title && title->containsCharacter('H');
}

int32_t semitoneOfLetter(char16_t c, bool bIsH)
{
    switch (c) {
    case u'C': case u'c': return 0;
    case u'D': case u'd': return 2;
    case u'E': case u'e': return 4;
    case u'F': case u'f': return 5;
    case u'G': case u'g': return 7;
    case u'A': case u'a': return 9;
    case u'B': case u'b': return bIsH ? 10 : 11;
    case u'H': case u'h': return bIsH ? 11 : -1;
    default: return -1;
    }
}

} // namespace

QFString* WBToneScale::getNoteNameForStep(int32_t step, bool forceSharps)
{
    if (_notesPerOctave != 12 || (step < 0 && step % 12 != 0))
        return nullptr;
    const bool sharps = forceSharps || getKeySignature() >= 0;
    const int32_t semitone = WBToneScaleFloorMod(step, 12);
    return toneTitleAtIndex(sharps ? kSharpTitles[semitone] : kFlatTitles[semitone]);
}

QFString* WBToneScale::getNoteNameWithOctave(int32_t step)
{
    QFString* name = getNoteNameForStep(step, false);
    if (!name)
        return nullptr;
    const int64_t octave = static_cast<int64_t>(WBToneScaleFloorDiv(step, 12)) - getOctaveNumberOffset();
    return QFString::createWithFormat("%@ %d", name, static_cast<int32_t>(std::clamp<int64_t>(octave, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

int32_t WBToneScale::parseNoteName(QFString* text, bool* hasOctave)
{
    if (hasOctave)
        *hasOctave = false;
    const int32_t length = text ? text->getLength() : 0;
    if (length == 0)
        return -1;
    const bool bIsH = namesBAsH();
    int32_t letter = -1;
    int32_t semitone = -1;
    for (int32_t i = 0; i < length && letter < 0; i++) {
        semitone = semitoneOfLetter(text->getCharacterAtIndex(i), bIsH);
        if (semitone >= 0)
            letter = i;
    }
    if (letter < 0)
        return -1;
    for (int32_t i = letter + 1; i < length; i++) {
        const char16_t c = text->getCharacterAtIndex(i);
        if (c == u'#')
            semitone++;
        else if (c == u'b')
            semitone--;
    }

    int64_t sign = 1;
    int64_t octave = 0;
    bool foundDigits = false;
    bool digitsEnded = false;
    for (int32_t i = 0; i < length; i++) {
        const char16_t c = text->getCharacterAtIndex(i);
        if (c == u'-')
            sign = -sign;
        if (c >= u'0' && c <= u'9' && !digitsEnded) {
            foundDigits = true;
            // Octave numbers far beyond any pitch saturate instead of overflowing.
            octave = std::min<int64_t>(octave * 10 + (c - u'0'), std::numeric_limits<int32_t>::max());
        } else if (foundDigits) {
            digitsEnded = true;
        }
    }
    if (!foundDigits)
        return semitone;
    if (hasOctave)
        *hasOctave = true;
    const int64_t step = semitone + (octave * sign + getOctaveNumberOffset()) * 12;
    return static_cast<int32_t>(std::clamp<int64_t>(step, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
