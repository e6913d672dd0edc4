#include "QFFoundation/Values/QFDate.h"

#include "Platform/System/QFPlatformTime.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFScanner.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"
#include "QFFoundation/Values/QFDateFormat.h"

#include <cstring>
#include <optional>

// Reading a date back from text: each directive of the format reads its field, the fields are
// checked and completed, and the date is accepted only when formatting it gives the text again.

std::vector<QFDateFormatPiece> QFSplitDateFormat(QFString* format)
{
    // Read in place: formats are mostly literals that several threads share.
    const QFStringContent content(format);
    const int32_t length = content.getLength();
    std::vector<QFDateFormatPiece> pieces;
    int32_t runStart = 0;
    auto endRun = [&](int32_t end) {
        if (end > runStart)
            pieces.push_back({ format->getSubstringWithRange({ runStart, end - runStart }), 0 });
    };
    for (int32_t i = 0; i < length; i++) {
        if (content.unitAt(i) != u'%')
            continue;
        endRun(i);
        if (i + 1 >= length || content.unitAt(i + 1) == u'%') {
            pieces.push_back({ QFSTR("%"), 0 });
        } else {
            pieces.push_back({ format->getSubstringWithRange({ i, 2 }), content.unitAt(i + 1) });
        }
        i++;
        runStart = i + 1;
    }
    endRun(length);
    return pieces;
}

bool QFDateFormatHasDirectiveOf(QFString* format, const char* letters)
{
    if (!format)
        return false;
    for (const QFDateFormatPiece& piece : QFSplitDateFormat(format)) {
        if (piece.isDirective() && piece.directive < 128 && std::strchr(letters, static_cast<char>(piece.directive)))
            return true;
    }
    return false;
}

namespace {

// A numeric field that reads nothing holds what QFScanIntField answers then (2147483647),
// which fails every range check.
struct DateFields {
    std::optional<int32_t> year, month, day, hour, hour12, minute, second;
    std::optional<QFString*> meridiem;
    std::optional<int64_t> offsetDays;
};

int32_t yearOfTwoDigits(int32_t year)
{
    if (year < 0 || year > 99)
        return year;
    return year > 20 ? 1900 + year : 2000 + year;
}

std::optional<int32_t> readYear(QFScanner* scanner, QFString* delimiter)
{
    QFString* field = nullptr;
    if ((delimiter && scanner->scanUpToString(delimiter, &field) && field) || (scanner->scanCharacterCount(4, &field) && field))
        return field->getIntValue();
    return std::nullopt;
}

void readField(DateFields& fields, char16_t directive, QFScanner* scanner, QFString* delimiter)
{
    switch (directive) {
    case 'd':
    case 'e':
        fields.day = QFScanIntField(scanner, delimiter, 2);
        break;
    case 'm':
        fields.month = QFScanIntField(scanner, delimiter, 2);
        break;
    case 'H':
        fields.hour = QFScanIntField(scanner, delimiter, 2);
        break;
    case 'I':
        fields.hour12 = QFScanIntField(scanner, delimiter, 2);
        break;
    case 'M':
        fields.minute = QFScanIntField(scanner, delimiter, 2);
        break;
    case 'S':
        fields.second = QFScanIntField(scanner, delimiter, 2);
        break;
    case 'Y':
        fields.year = readYear(scanner, delimiter);
        break;
    case 'y':
        fields.year = yearOfTwoDigits(QFScanIntField(scanner, delimiter, 2));
        break;
    case 'p': {
        QFString* meridiem = nullptr;
        fields.meridiem = scanner->scanCharacterCount(2, &meridiem) && meridiem ? meridiem->getUppercaseString()
                                                                                : QFString::getEmptyString();
        break;
    }
    case 'D': {
        QFString* days = nullptr;
        if (scanner->scanUpToCharactersFromSet(QFString::getWhitespaceString(), &days) && days &&
            (days->hasPrefix(QFSTR("+")) || days->hasPrefix(QFSTR("-"))))
            fields.offsetDays = days->getIntValue();
        break;
    }
    default:
        break; // titles, weekdays and days of the year are shown, not read
    }
}

bool inRange(const std::optional<int32_t>& field, int32_t low, int32_t high)
{
    return !field || (*field >= low && *field <= high);
}

// Range checks of the fields read; the meridiem moves the hour into the afternoon.
bool checkFields(DateFields& fields)
{
    if (!inRange(fields.hour12, 0, 12))
        return false;
    if (fields.hour12)
        fields.hour = fields.hour12;
    if (fields.meridiem) {
        const bool pm = (*fields.meridiem)->isEqual(QFSTR("PM"));
        if (!pm && !(*fields.meridiem)->isEqual(QFSTR("AM")))
            return false;
        if (pm && fields.hour)
            *fields.hour += 12;
    }
    return inRange(fields.year, 0, 9999) && inRange(fields.month, 1, 12) && inRange(fields.day, 1, 31) &&
           inRange(fields.hour, 0, 24) && inRange(fields.minute, 0, 60) && inRange(fields.second, 0, 60);
}

// A field the text did not give: today's for the date, 0 for the time (so "%H:%M" reads whole
// minutes), unless the format asked for it.
bool completeField(std::optional<int32_t>& field, int32_t value, QFString* format, const char* letters)
{
    if (field)
        return true;
    if (QFDateFormatHasDirectiveOf(format, letters))
        return false;
    field = value;
    return true;
}

bool completeFields(DateFields& fields, QFString* format)
{
    if (!QFDateFormatHasDateDirective(format)) {
        fields.year = 1970;
        fields.month = 1;
        fields.day = 1;
    }
    QFPlatformCalendarFields today;
    QFPlatformGetLocalTimeFields(QFPlatformGetCurrentTime(), &today);
    return completeField(fields.year, today.year, format, "yY") && completeField(fields.month, today.month, format, "m") &&
           completeField(fields.day, today.day, format, "de") && completeField(fields.hour, 0, format, "HI") &&
           completeField(fields.minute, 0, format, "M") && completeField(fields.second, 0, format, "S");
}

// The two texts show the same fields: split where the format's characters and white space
// stand, the pieces agree one by one with the leading zeros of their numbers dropped. The
// pieces are compared apart, so an unpadded field ("8" for "08") reads alike wherever it stands.
bool showSameFields(QFString* given, QFString* formatted, QFString* format)
{
    QFString* set = QFAutorelease(QFNew<QFString>());
    set->appendString(format);
    set->appendString(QFString::getWhitespaceString());
    QFList* ours = given->getComponentsSeparatedByCharacters(set);
    QFList* theirs = formatted->getComponentsSeparatedByCharacters(set);
    if (ours->getCount() != theirs->getCount())
        return false;
    for (int32_t i = 0; i < ours->getCount(); i++) {
        QFString* a = QFStringStrippedForParsing(static_cast<QFString*>(ours->getObjectAtIndex(i)), nullptr);
        QFString* b = QFStringStrippedForParsing(static_cast<QFString*>(theirs->getObjectAtIndex(i)), nullptr);
        if (!a->isEqual(b))
            return false;
    }
    return true;
}

} // namespace

QFDate* QFDate::createWithStringAndFormat(QFString* dateString, QFString* formatString)
{
    QFAssertOr(dateString, return nullptr);
    QFAssertOr(formatString, return nullptr);
    const std::vector<QFDateFormatPiece> pieces = QFSplitDateFormat(formatString);
    QFScanner* scanner = QFScanner::createWithString(dateString);
    DateFields fields;
    for (size_t i = 0; i < pieces.size(); i++) {
        if (!pieces[i].isDirective()) {
            // Text between fields (and before the first) is passed over where the text has it.
            scanner->scanString(pieces[i].text, nullptr);
            continue;
        }
        QFString* delimiter = i + 1 < pieces.size() ? pieces[i + 1].text : nullptr;
        readField(fields, pieces[i].directive, scanner, delimiter);
    }

    if (fields.offsetDays)
        return createWithTimeIntervalSinceNow(static_cast<double>(*fields.offsetDays) * 86400.0);
    if (!checkFields(fields) || !completeFields(fields, formatString))
        return nullptr;
    QFDate* date = createWithComponents(*fields.year, *fields.month, *fields.day, *fields.hour, *fields.minute, *fields.second);
    return showSameFields(dateString, date->getStringWithFormat(formatString), formatString) ? date : nullptr;
}
