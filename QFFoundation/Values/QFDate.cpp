/*
 * Keeps a date as whole seconds in `_time` and derives everything else from that value. Calendar
 * fields are recomputed on every call from the platform's local-time conversion. Titles come from
 * four lists built on first use. getStringWithFormat walks the pieces from QFSplitDateFormat and
 * appends each directive's field. The factories turn double intervals into seconds through
 * wholeSeconds and saturatedSum, so input far out of range clamps to the int64 limits instead of
 * overflowing.
 */
#include "QFFoundation/Values/QFDate.h"

#include "Platform/System/QFPlatformTime.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFDateFormat.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// For example, 2.9 gives 2, -2.9 gives -2, NaN gives 0, and 1e20 gives the int64 maximum.
int64_t wholeSeconds(double seconds)
{
    // Truncation toward zero, defined for every input: beyond the 64-bit range saturates.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (std::isnan(seconds))
        return 0;
    // 2^63 is exact in a double but one past the int64 maximum, so any value at or above it is
    // clamped; -2^63 itself still converts exactly.
    if (seconds >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (seconds < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(seconds);
}

int64_t saturatedSum(int64_t a, int64_t b)
{
    int64_t sum;
    // Overflow can only happen when both values have the same sign, so b's sign tells which limit
    // was passed; for example, the maximum minus 1 plus 5 gives the maximum.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

QFPlatformCalendarFields fieldsOf(int64_t time)
{
    QFPlatformCalendarFields fields;
    // The success result is ignored here, so callers get whatever fields the conversion leaves.
    QFPlatformGetLocalTimeFields(time, &fields);
    return fields;
}

// The title lists, taken from the locale current at their first use and kept for the process.
struct Titles {
    QFList* weekdays;
    QFList* abbreviatedWeekdays;
    QFList* months;
    QFList* abbreviatedMonths;
};

// The locale's list when it is one of `count` strings, else the English names.
QFList* titleList(const char* key, int32_t count, std::initializer_list<const char*> english)
{
    // A list of the wrong length, or with any element that is not a string, falls back to the
    // English names and is logged.
    QFLocale* locale = QFLocale::getCurrentLocale();
    QFObject* entry = locale ? locale->getObjectForKey(QFString::createStaticWithConstCString(key)) : nullptr;
    if (entry && entry->isKindOfClassWithName(QFSTR("QFList"))) {
        QFList* list = static_cast<QFList*>(entry);
        bool usable = list->getCount() == count;
        for (int32_t i = 0; usable && i < count; i++) {
            QFObject* title = list->getObjectAtIndex(i);
            usable = title && title->isKindOfClassWithName(QFSTR("QFString"));
        }
        // The retain matches the owned new list on the other path; either way the result is kept
        // for the process by the static table.
        if (usable)
            return QFRetain(list);
        QFLog("The locale's %s are not %d texts; the English ones are used.", key, count);
    }
    QFList* names = QFNew<QFList>();
    for (const char* name : english)
        names->addObject(QFString::createStaticWithConstCString(name));
    return names;
}

const Titles& titles()
{
    // A function-local static is built once, on the first call, so the locale current at that
    // moment decides the titles for the rest of the process.
    static const Titles kTitles {
        titleList("WeekdayTitles", 7, { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" }),
        titleList("AbbreviatedWeekdayTitles", 7, { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" }),
        titleList("MonthTitles", 12, { "January", "February", "March", "April", "May", "June", "July", "August",
                                       "September", "October", "November", "December" }),
        titleList("AbbreviatedMonthTitles", 12, { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
                                                  "Nov", "Dec" }),
    };
    return kTitles;
}

QFString* titleAt(QFList* list, int32_t index)
{
    // An index out of range, such as month 0 minus 1, gives the empty string instead of reading
    // past the list.
    if (index < 0 || index >= list->getCount())
        return QFString::getEmptyString();
    return static_cast<QFString*>(list->getObjectAtIndex(index));
}

void appendNumber(QFString* text, const char* format, int64_t value)
{
    char digits[32];
    // Every format passed here takes a long long, hence the cast; 32 bytes hold any int64 in
    // decimal.
    std::snprintf(digits, sizeof digits, format, static_cast<long long>(value));
    text->appendCString(digits);
}

} // namespace

QFDate::QFDate() : _time(QFPlatformGetCurrentTime()) { }

QFClassDescription* QFDate::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFDate", "QFObject", &QFMakeBare<QFDate> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFDate* QFDate::createWithTimeInterval(double seconds)
{
    QFDate* date = new QFDate(wholeSeconds(seconds));
    date->init();
    return QFAutorelease(date);
}

QFDate* QFDate::createWithTimeIntervalSinceNow(double seconds)
{
    QFDate* date = new QFDate(saturatedSum(QFPlatformGetCurrentTime(), wholeSeconds(seconds)));
    date->init();
    return QFAutorelease(date);
}

QFDate* QFDate::createByAddingTimeInterval(double seconds)
{
    QFDate* date = new QFDate(saturatedSum(_time, wholeSeconds(seconds)));
    date->init();
    return QFAutorelease(date);
}

QFDate* QFDate::createWithComponents(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    QFPlatformCalendarFields fields;
    fields.year = year;
    fields.month = month;
    fields.day = day;
    fields.hour = hour;
    fields.minute = minute;
    fields.second = second;
    // The -1 preset is the time kept when the conversion fails.
    int64_t time = -1; // what the system's conversion answers when it fails
    QFPlatformMakeLocalTime(fields, &time);
    QFDate* date = new QFDate(time);
    date->init();
    return QFAutorelease(date);
}

QFString* QFDate::getObjectDescription()
{
    QFPlatformCalendarFields fields = fieldsOf(_time);
    // Month first, then day, then the four-digit year.
    return QFString::createWithFormat("%02i-%02i-%04i %02i:%02i", fields.month, fields.day, fields.year, fields.hour, fields.minute);
}

bool QFDate::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    auto* date = dynamic_cast<QFDate*>(other);
    return date && date->_time == _time;
}

uintptr_t QFDate::getHash()
{
    // Equal times give equal hashes; a negative time wraps modulo the width of uintptr_t.
    return static_cast<uintptr_t>(_time);
}

int32_t QFDate::compare(QFObject* other)
{
    auto* date = dynamic_cast<QFDate*>(other);
    // Both checks must pass; 0 is the answer only if the raise returns.
    if (!date || !isKindOfClassOfObject(other)) {
        QFExceptionRaise(QFSTR("QFInvalidArgumentException"), "QFDate::compare() needs a date, not %@", other);
        return 0;
    }
    return _time < date->_time ? -1 : (_time > date->_time ? 1 : 0);
}

bool QFDate::supportsAutomaticCoding()
{
    return true;
}

double QFDate::getTimeIntervalSince1970()
{
    return static_cast<double>(_time);
}

double QFDate::getTimeIntervalSinceDate(QFDate* date)
{
    QFAssertOr(date, return 0.0);
    // The result is positive when this date is later than the argument.
    return static_cast<double>(_time) - static_cast<double>(date->_time);
}

double QFDate::getTimeIntervalSinceNow()
{
    return static_cast<double>(_time) - static_cast<double>(QFPlatformGetCurrentTime());
}

int32_t QFDate::getYear()
{
    return fieldsOf(_time).year;
}

int32_t QFDate::getMonth()
{
    return fieldsOf(_time).month;
}

int32_t QFDate::getDay()
{
    return fieldsOf(_time).day;
}

int32_t QFDate::getHour()
{
    return fieldsOf(_time).hour;
}

int32_t QFDate::getMinute()
{
    return fieldsOf(_time).minute;
}

int32_t QFDate::getSecond()
{
    return fieldsOf(_time).second;
}

QFString* QFDate::getWeekdayTitle()
{
    QFPlatformCalendarFields fields;
    // Unlike fieldsOf, this checks the conversion result, so a failed conversion gives the empty
    // string.
    return QFPlatformGetLocalTimeFields(_time, &fields) ? titleAt(titles().weekdays, fields.weekday) : QFString::getEmptyString();
}

QFString* QFDate::getAbbreviatedWeekdayTitle()
{
    QFPlatformCalendarFields fields;
    return QFPlatformGetLocalTimeFields(_time, &fields) ? titleAt(titles().abbreviatedWeekdays, fields.weekday)
                                                        : QFString::getEmptyString();
}

QFString* QFDate::getMonthTitle()
{
    // Months 1 to 12 map to indexes 0 to 11.
    return titleAt(titles().months, fieldsOf(_time).month - 1);
}

QFString* QFDate::getAbbreviatedMonthTitle()
{
    return titleAt(titles().abbreviatedMonths, fieldsOf(_time).month - 1);
}

QFString* QFDate::getStringWithFormat(QFString* format)
{
    QFAssertOr(format, return nullptr);
    // The fields are converted once for the whole format; only "%a" and "%A" convert again through
    // their getters.
    const QFPlatformCalendarFields fields = fieldsOf(_time);
    QFString* text = QFAutorelease(QFNew<QFString>());
    for (const QFDateFormatPiece& piece : QFSplitDateFormat(format)) {
        if (!piece.isDirective()) {
            text->appendString(piece.text);
            continue;
        }
        switch (piece.directive) {
        case 'd':
            appendNumber(text, "%02lld", fields.day);
            break;
        case 'D':
            // Integer division truncates toward zero, so 36 hours ahead gives 129600 / 86400 = 1,
            // shown as "+1", and 36 hours back gives "-1".
            appendNumber(text, "%+lld", saturatedSum(_time, -QFPlatformGetCurrentTime()) / 86400);
            break;
        case 'e':
            appendNumber(text, "%lld", fields.day);
            break;
        case 'j':
            appendNumber(text, "%03lld", fields.dayOfYear);
            break;
        case 'w':
            appendNumber(text, "%lld", fields.weekday);
            break;
        case 'a':
            text->appendString(getAbbreviatedWeekdayTitle());
            break;
        case 'A':
            text->appendString(getWeekdayTitle());
            break;
        case 'm':
            appendNumber(text, "%02lld", fields.month);
            break;
        case 'b':
            text->appendString(titleAt(titles().abbreviatedMonths, fields.month - 1));
            break;
        case 'B':
            text->appendString(titleAt(titles().months, fields.month - 1));
            break;
        case 'Y':
            appendNumber(text, "%04lld", fields.year);
            break;
        case 'y': {
            char year[32];
            // The year is padded to four digits and the last two are kept: 2007 gives "07", and 5
            // gives "0005" and then "05".
            int32_t length = std::snprintf(year, sizeof year, "%04d", fields.year);
            text->appendCString(year + (length > 2 ? length - 2 : 0));
            break;
        }
        case 'H':
            appendNumber(text, "%02lld", fields.hour);
            break;
        case 'I':
            // Hours 13 to 23 become 1 to 11; 0 and 12 stay as they are.
            appendNumber(text, "%02lld", fields.hour >= 13 ? fields.hour - 12 : fields.hour);
            break;
        case 'p':
            // Only hours from 13 onward are "PM", so 12:30 shows "AM".
            text->appendCString(fields.hour >= 13 ? "PM" : "AM");
            break;
        case 'M':
            appendNumber(text, "%02lld", fields.minute);
            break;
        case 'S':
            appendNumber(text, "%02lld", fields.second);
            break;
        default:
            // Nothing is appended for an unknown directive.
            QFLog("Unknown date directive %s", piece.text->getCString());
            break;
        }
    }
    return text;
}

bool QFDateFormatHasDateDirective(QFString* format)
{
    return QFDateFormatHasDirectiveOf(format, "aAbBdDejmwyY");
}

bool QFDateFormatHasTimeDirective(QFString* format)
{
    return QFDateFormatHasDirectiveOf(format, "HIMpS");
}
