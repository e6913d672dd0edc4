#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFString;

/**
 * A point in time to the second: seconds since 1970-01-01 00:00:00 UTC. Calendar fields are
 * always read in local time; when the system cannot convert the time, every field reads 0.
 *
 * Dates are shown and read with strftime-like directives: "%d" day, "%e" day without padding,
 * "%m" month, "%b"/"%B" month title, "%a"/"%A" weekday title, "%w" weekday (0 Sunday), "%j" day
 * of the year, "%y"/"%Y" year, "%H" hour, "%I" hour of twelve (0 at midnight, 12 at noon),
 * "%p" "AM" until 12:59 and "PM" from 13:00, "%M" minute, "%S" second, "%D" whole days from
 * now ("+3", "-2"), "%%" a "%". Titles come from the current locale's "WeekdayTitles",
 * "AbbreviatedWeekdayTitles", "MonthTitles" and "AbbreviatedMonthTitles" (English names where
 * it has none), taken once, at their first use, for the process.
 *
 * Ownership: `create...` answers autoreleased dates; a date does not change after it is made,
 * so dates are shared freely across threads. Raises "QFAssertionException" for null formats
 * and texts, and "QFInvalidArgumentException" from compare for anything but a date.
 *
 *     QFDate* d = QFDate::createWithComponents(2007, 5, 24, 13, 7, 9); // autoreleased
 *     d->getStringWithFormat(QFSTR("%d.%m.%Y %H:%M:%S"));               // "24.05.2007 13:07:09"
 */
class QFDate : public QFObject {
public:
    /** The current time. */
    QFDate();

    /** Seconds after 1970-01-01 00:00:00 UTC, truncated toward zero (NaN gives 1970). */
    static QFDate* createWithTimeInterval(double seconds);
    static QFDate* createWithTimeIntervalSinceNow(double seconds);
    /** Local-time fields (month 1 to 12); fields out of their range carry over into the next
     *  ones, and the system decides on daylight saving time. */
    static QFDate* createWithComponents(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
    /** The date the text shows in the format, or null. Each field is read up to the text that
     *  follows its directive in the format (else by its usual width); the date is accepted only
     *  when formatting it gives the text again, fields compared by value ("8" reads as "08"),
     *  so the 31st of February is refused. A format without date directives reads as
     *  1970-01-01; other date fields the format lacks are today's, time fields it lacks are 0.
     *  A text with a "%D" field of "+n" or "-n" is n days from now. */
    static QFDate* createWithStringAndFormat(QFString* text, QFString* format);

    QFDate* createByAddingTimeInterval(double seconds);

    QFClassDescription* getClassDescription() override;
    /** "MM-DD-YYYY hh:mm" in local time. */
    QFString* getObjectDescription() override;
    /** Another date of the same second; false for null and for other objects. */
    bool isEqual(QFObject* other) override;
    /** By time, so that equal dates hash alike. */
    uintptr_t getHash() override;
    /** -1, 0 or 1 by time; null or anything but a date raises "QFInvalidArgumentException". */
    int32_t compare(QFObject* other) override;
    bool supportsAutomaticCoding() override;
    /** Keyed coders: the local time as "%d.%m.%Y %H:%M:%S" under "dateAsString". */
    void encodeValuesWithCoder(QFCoder* coder) override;
    /** Takes the time the text under "dateAsString" shows; a date without such a text, or with
     *  one that is not a date in that format, keeps its time. */
    void decodeValuesWithCoder(QFCoder* coder) override;

    double getTimeIntervalSince1970();
    double getTimeIntervalSinceDate(QFDate* date);
    double getTimeIntervalSinceNow();

    int32_t getYear();
    /** 1 to 12. */
    int32_t getMonth();
    int32_t getDay();
    int32_t getHour();
    int32_t getMinute();
    int32_t getSecond();

    /** The titles of the date's weekday and month; the empty string for a date the system
     *  cannot convert. */
    QFString* getWeekdayTitle();
    QFString* getAbbreviatedWeekdayTitle();
    QFString* getMonthTitle();
    QFString* getAbbreviatedMonthTitle();

    /** The format with every directive replaced; an unknown directive is logged and gives
     *  nothing, a "%" that ends the format stays. Autoreleased. */
    QFString* getStringWithFormat(QFString* format);

private:
    explicit QFDate(int64_t time) : _time(time) { }

    int64_t _time;
};

/** Whether the format holds one of "%a", "%A", "%b", "%B", "%d", "%D", "%e", "%j", "%m", "%w",
 *  "%y", "%Y". */
bool QFDateFormatHasDateDirective(QFString* format);
/** Whether the format holds one of "%H", "%I", "%M", "%p", "%S". */
bool QFDateFormatHasTimeDirective(QFString* format);
