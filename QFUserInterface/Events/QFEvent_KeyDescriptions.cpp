// Key descriptions: the texts menus and short cuts name keys with ("Command-Shift-F10").

#include "QFUserInterface/Events/QFEvent.h"

#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>

namespace {

// A modifier's written prefix and the flag it adds when that prefix is found.
struct ModifierWord {
    const char* word;
    int32_t flag;
};

// Read anywhere in a description, each once.
constexpr ModifierWord kParsedModifiers[] = {
    { "Command-", QFCommandKeyMask },
    { "Control-", QFControlKeyMask },
    { "Alt-", QFAlternateKeyMask },
    { "Shift-", QFShiftKeyMask },
};

// A key name with the flag it sets and its title character; in these tables each row gives one or
// the other, never both.
struct KeyName {
    const char* name;
    int32_t flag;
    char16_t titleCharacter;
};

// Compared with the whole key part, in this order.
constexpr KeyName kParsedKeys[] = {
    { "Left", QFLeftArrowKeyMask, 0 },
    { "Right", QFRightArrowKeyMask, 0 },
    { "Down", QFDownArrowKeyMask, 0 },
    { "Up", QFUpArrowKeyMask, 0 },
    { "Return", 0, 13 },
    { "Esc", 0, 27 },
    { "Delete", QFDeleteKeyMask, 0 },
    { "Backspace", QFBackspaceKeyMask, 0 },
};

// Written in this order; the command flag is labelled "Control-" on the keys themselves.
struct WrittenModifier {
    int32_t flag;
    const char* word;
    const char* localizedWord;
};

// This order fixes the order of the words in a description: Shift with Command gives
// "Command-Shift-", whatever order the flags were set in.
constexpr WrittenModifier kWrittenModifiers[] = {
    { QFCommandKeyMask, "Command-", "Control-" },
    { QFControlKeyMask, "Control-", "Control-" },
    { QFAlternateKeyMask, "Alt-", "Alt-" },
    { QFShiftKeyMask, "Shift-", "Shift-" },
};

// The first special key of the flags names the key.
constexpr KeyName kWrittenSpecialKeys[] = {
    { "Delete", QFDeleteKeyMask, 0 },
    { "Insert", QFInsertKeyMask, 0 },
    { "Help", QFHelpKeyMask, 0 },
    { "Left", QFLeftArrowKeyMask, 0 },
    { "Right", QFRightArrowKeyMask, 0 },
    { "Down", QFDownArrowKeyMask, 0 },
    { "Up", QFUpArrowKeyMask, 0 },
    { "Backspace", QFBackspaceKeyMask, 0 },
};

// Characters written by name.
constexpr KeyName kWrittenCharacters[] = {
    { "Backspace", 0, 8 },
    { "Tab", 0, 9 },
    { "Line Feed", 0, 10 },
    { "Form Feed", 0, 12 },
    { "Return", 0, 13 },
    { "Escape", 0, 27 },
    { "Space Bar", 0, 32 },
};

constexpr const char* kNumericPadSuffix = " (Num)";
// Must equal the length of kNumericPadSuffix, because parsing cuts exactly this many characters
// off the end of the text.
constexpr int32_t kNumericPadSuffixLength = 6;

bool isLowercaseLetter(char16_t unit)
{
    return unit >= u'a' && unit <= u'z';
}

// The number after the 'F' of a function key: its leading decimal digits.
char16_t functionKeyNumber(QFString* key)
{
    int32_t number = 0;
    // Stopping once the number reaches 0xFFFF keeps the next step (at most 0xFFFF*10+9) within
    // int32 range; the result is then clamped to 0xFFFF.
    for (int32_t i = 1; i < key->getLength() && number < 0xFFFF; i++) {
        const char16_t unit = key->getCharacterAtIndex(i);
        if (unit < u'0' || unit > u'9')
            break;
        number = number * 10 + (unit - u'0');
    }
    return static_cast<char16_t>(number > 0xFFFF ? 0xFFFF : number);
}

bool isFunctionKeyName(QFString* key)
{
    // Needs 'F' followed by a digit 1 to 9, so "F" alone or "F0" is not a function key; a lone "F"
    // then parses as the letter F.
    if (key->getLength() < 2 || key->getCharacterAtIndex(0) != u'F')
        return false;
    const char16_t digit = key->getCharacterAtIndex(1);
    return digit >= u'1' && digit <= u'9';
}

} // namespace

bool QFEvent::parseKeyDescription(QFString* description, int32_t* keyFlags, char16_t* titleCharacter)
{
    int32_t flags = 0;
    char16_t title = 0;
    // Writes only the outputs whose pointers are non-null, and zeroes both on failure, so callers
    // never see flags that were half parsed.
    auto answer = [&](bool parsed) {
        if (keyFlags)
            *keyFlags = parsed ? flags : 0;
        if (titleCharacter)
            *titleCharacter = parsed ? title : 0;
        return parsed;
    };
    if (!description || description->getLength() == 0)
        return answer(false);

    // The key starts after whichever modifier word ends farthest in. In "Shift-Command-A",
    // "Command-" ends at 14, so the key is "A". Each word counts once, wherever it appears.
    int32_t keyStart = 0;
    for (const ModifierWord& modifier : kParsedModifiers) {
        const QFRange found = description->getRangeOfString(QFString::createStaticWithConstCString(modifier.word));
        if (found.location < 0)
            continue;
        flags |= modifier.flag;
        keyStart = std::max(keyStart, found.location + found.length);
    }
    int32_t keyEnd = description->getLength();
    // The suffix may appear anywhere but is assumed to end the text. In "Shift-5 (Num)" (13 long),
    // keyEnd drops to 7 and keyStart is 6, giving the key "5".
    if (description->getRangeOfString(QFString::createStaticWithConstCString(kNumericPadSuffix)).location >= 0) {
        flags |= QFNumericPadKeyMask;
        keyEnd -= kNumericPadSuffixLength;
    }
    // If the suffix overlaps the modifier words, the clamp makes the key empty instead of giving a
    // negative length.
    QFString* key = description->getSubstringWithRange({ keyStart, std::max(0, keyEnd - keyStart) });

    // The match is exact and case-sensitive. Arrows and Delete add a flag, while Return and Esc
    // give only a title (13, 27).
    for (const KeyName& name : kParsedKeys) {
        if (key->isEqual(QFString::createStaticWithConstCString(name.name))) {
            flags |= name.flag;
            title = name.titleCharacter;
            return answer(true);
        }
    }
    if (isFunctionKeyName(key)) {
        flags |= QFFunctionKeyMask;
        // The title holds the key's number, not a character: "Shift-F10" gives the function flag
        // plus Shift, with title 10.
        title = functionKeyNumber(key);
        return answer(true);
    }
    // Any other name longer than one character fails, e.g. "Tab" or "Home", and reports nothing
    // through the outputs.
    if (key->getLength() > 1) {
        QFLog("QFEvent::createKeyEventWithKeyDescription(): key sequence '%s' is too long", key->getCString());
        return answer(false);
    }
    // An empty key such as in "Shift-" still succeeds, with title 0 and only the modifier flags.
    if (key->getLength() == 1) {
        const char16_t unit = key->getCharacterAtIndex(0);
        title = isLowercaseLetter(unit) ? static_cast<char16_t>(unit - 0x20) : unit;
    }
    return answer(true);
}

QFString* QFEvent::getKeyDescription()
{
    return _describeKey(false);
}

QFString* QFEvent::getLocalizedKeyDescription()
{
    return _describeKey(true);
}

QFString* QFEvent::_describeKey(bool localized)
{
    // When localized, each word is looked up in the "Keyboard" strings table; otherwise the
    // English text is used as it stands.
    auto word = [localized](const char* text) {
        return localized ? QFLocalizedString(text, "Keyboard") : QFString::createStaticWithConstCString(text);
    };
    char16_t character = _keyTitleCharacter;
    // Events made without a title character fall back to their key sequence when it is a single
    // character.
    if (character == 0 && _keySequence && _keySequence->getLength() == 1) {
        QFLog("QFEvent::getKeyDescription(): keyTitleCharacter == 0, using keySequence");
        character = _keySequence->getCharacterAtIndex(0);
    }
    QFString* description = QFAutorelease(QFNew<QFString>());
    for (const WrittenModifier& modifier : kWrittenModifiers) {
        if (_keyFlags & modifier.flag)
            description->appendString(word(localized ? modifier.localizedWord : modifier.word));
    }
    const KeyName* named = nullptr;
    // For a function key the title character stores the number, so title 10 is written "F10".
    if (_keyFlags & QFFunctionKeyMask) {
        description->appendString(QFString::createWithFormatString(word("F%i"), static_cast<int32_t>(character)));
    } else {
        // The first special-key flag in table order wins, so Delete is named before any arrow.
        for (const KeyName& key : kWrittenSpecialKeys) {
            if (_keyFlags & key.flag) {
                named = &key;
                break;
            }
        }
        // Named characters apply only when no special key matched; the !named test keeps the first
        // match, e.g. 13 writes "Return" and 32 writes "Space Bar".
        for (const KeyName& key : kWrittenCharacters) {
            if (!named && character != 0 && character == key.titleCharacter)
                named = &key;
        }
        if (named) {
            description->appendString(word(named->name));
        } else if (character != 0) {
            // Other characters are written upper-cased: 's' with the command flag gives
            // "Command-S".
            const char16_t written = isLowercaseLetter(character) ? static_cast<char16_t>(character - 0x20) : character;
            description->appendCharacters(&written, 1);
        } else if (_keySequence) {
            description->appendString(_keySequence);
        }
    }
    // The suffix always comes last, e.g. "Shift-5 (Num)", which is the form that
    // parseKeyDescription trims.
    if (_keyFlags & QFNumericPadKeyMask)
        description->appendString(word(kNumericPadSuffix));
    return description;
}
