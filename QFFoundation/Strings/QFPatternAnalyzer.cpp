#include "QFFoundation/Strings/QFPatternAnalyzer.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"

#include <string>

QFClassDescription* QFPatternAnalyzer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPatternAnalyzer", "QFStringAnalyzer", &QFMakeBare<QFPatternAnalyzer> };
    static QFClassSlot slot;
    return slot.describe<QFStringAnalyzer>(kRecord, this);
}

char16_t QFPatternAnalyzer::readCharacter()
{
    if (isAtEnd())
        return 0;
    if (getCurrentCharacter() == '\\')
        nextCharacter();
    return QFStringAnalyzer::readCharacter();
}

QFString* QFPatternAnalyzer::readSet()
{
    std::u16string set;
    for (;;) {
        // A backslash at the very end leaves nothing to read either.
        char16_t character = isAtEnd() ? 0 : readCharacter();
        if (character == 0 && isAtEnd()) {
            QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "Bad pattern %@ for qualifier", getString());
            break;
        }
        if (character == ']')
            break;
        if (character == '-') {
            // A range is kept as "-", lower, upper; its lower bound is the unit before the "-".
            // A "-" that opens the set has none and stands for itself: the range "-" to "-".
            char16_t lower = set.empty() ? u'-' : set.back();
            set.push_back(u'-');
            set.push_back(lower);
            if (set.size() == 2)
                set.push_back(u'-');
            continue;
        }
        set.push_back(character);
    }
    return QFString::createWithCharactersAndLength(set.data(), static_cast<int32_t>(set.size()));
}

bool QFIsPatternCharacter(char16_t character)
{
    return character == '*' || character == '?' || character == '[' || character == ']';
}

bool QFCharacterSetContainsCharacter(QFString* set, char16_t character)
{
    QFStringContent content(set);
    int32_t length = content.getLength();
    for (int32_t i = 0; i < length; i++) {
        char16_t member = content.unitAt(i);
        if (member != '-') {
            if (member == character)
                return true;
            continue;
        }
        // A set text cut short reads its missing bounds as 0, which nothing lies between.
        char16_t lower = i + 1 < length ? content.unitAt(i + 1) : 0;
        char16_t upper = i + 2 < length ? content.unitAt(i + 2) : 0;
        if (lower <= character && character <= upper)
            return true;
        i += 2;
    }
    return false;
}

namespace {

// The match compares lowered texts; they are fresh copies, so they may as well be immutable
// and spare the analyzers a copy of their own.
QFString* immutableLowercase(QFString* string)
{
    QFString* lowered = string->getLowercaseString();
    lowered->makeImmutable();
    return lowered;
}

} // namespace

bool QFStringMatchesPattern(QFString* string, QFString* pattern, bool caseInsensitive)
{
    if (!string)
        return false;
    QFAssertOr(pattern, return false);
    if (caseInsensitive) {
        string = immutableLowercase(string);
        pattern = immutableLowercase(pattern);
    }
    QFPatternAnalyzer* patternReader = QFAutorelease(QFNew<QFPatternAnalyzer>());
    QFStringAnalyzer* textReader = QFAutorelease(QFNew<QFStringAnalyzer>());
    patternReader->setString(pattern);
    textReader->setString(string);

    // Only the latest "*" keeps a place to resume from. Between two stars every pattern unit takes
    // exactly one text unit, so once a later star has tried every place after it, resuming an
    // earlier star could only bring the later one to a place further on, with fewer choices left:
    // older resume points can never lead to a match, and the match stays linear in each text.
    bool canResume = false;
    int32_t resumeText = 0;
    int32_t resumePattern = 0;
    auto keepResumePoint = [&] {
        canResume = true;
        resumeText = textReader->getPosition(); // just after t
        resumePattern = patternReader->getPosition() - 1; // at p
    };

    char16_t p = patternReader->readCharacter();
    char16_t t = textReader->readCharacter();
    bool starSearch = false;
    for (;;) {
        if (starSearch) {
            // The "*" before p takes text up to the next unit that p could match.
            starSearch = false;
            if (p == '?') {
                if (t != 0)
                    keepResumePoint();
            } else {
                while (t != p && t != 0)
                    t = textReader->readCharacter();
                if (t == p)
                    keepResumePoint();
            }
        }
        if (p == 0 && t == 0)
            return true;
        if (p == '*') {
            do
                p = patternReader->readCharacter();
            while (p == '*');
            canResume = false;
            starSearch = true;
            continue;
        }
        if (p == '[' && t != 0) {
            if (!QFCharacterSetContainsCharacter(patternReader->readSet(), t))
                return false;
        } else if (!(p == '?' && t != 0) && p != t) {
            if (!canResume)
                return false;
            canResume = false;
            textReader->setPosition(resumeText);
            textReader->refreshCurrentCharacter();
            patternReader->setPosition(resumePattern);
            patternReader->refreshCurrentCharacter();
            starSearch = true;
        }
        p = patternReader->readCharacter();
        t = textReader->readCharacter();
    }
}
