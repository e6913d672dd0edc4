// Numbers through the formatters (every value a text field shows or reads) against the C
// library's printf and strtod, and a translated text look-up.

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Formatters/QFDecibelFormatter.h"
#include "QFFoundation/Formatters/QFNumberFormatter.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFDate.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Two decimals, unit "Hz", range 0 to 20000; the caller owns the result and each benchmark
// releases it.
QFNumberFormatter* hertzFormatter()
{
    QFNumberFormatter* formatter = QFNew<QFNumberFormatter>();
    formatter->setPrecision(2);
    formatter->setUnit(QFSTR("Hz"));
    formatter->setMinValue(0.0f);
    formatter->setMaxValue(20000.0f);
    return formatter;
}

// A German locale over an English one, each with a table of 500 texts, the German one current.
QFLocale* germanLocale()
{
    // The lambda runs once, on the first call, so both benchmarks that set this locale share one
    // built object for the whole run.
    static QFLocale* german = [] {
        QFDictionary* english = QFNew<QFDictionary>();
        QFDictionary* germanTable = QFNew<QFDictionary>();
        for (int i = 0; i < 500; i++) {
            // Each key is the text and its comment joined by " // ", the shape that
            // LocalizedString's first case looks up as "Text number 250" with the comment "Table".
            QFString* key = QFString::createWithFormat("Text number %i // Table", i);
            // The German table maps each key to its German text; the English one maps each key to
            // itself.
            germanTable->setObjectForKey(QFString::createWithFormat("Text Nummer %i", i), key);
            english->setObjectForKey(key, key);
        }
        QFLocale* englishLocale = QFNew<QFLocale>();
        englishLocale->initWithLanguageAndDictionary(QFSTR("English"),
                                                     QFDictionary::createWithObjectsAndKeys(english, QFSTR("Translations")));
        QFLocale* locale = QFNew<QFLocale>();
        // Arguments alternate object and key, so the German definition holds the translations and
        // a comma as its decimal separator.
        QFDictionary* definition = QFDictionary::createWithObjectsAndKeys(germanTable, QFSTR("Translations"), QFSTR(","),
                                                                          QFSTR("DecimalSeparator"));
        return locale->initWithLanguageAndDictionary(QFSTR("German"), definition);
    }();
    return german;
}

} // namespace

static void FormatterStringForFloat(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFNumberFormatter* formatter = hertzFormatter();
    float value = 440.125f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatter->getStringForFloat(value));
        // Draining every iteration keeps the autoreleased strings from piling up; the drain falls
        // inside the timed loop, so its cost is part of the result.
        scope.getPool()->drain();
    }
    formatter->release();
}
BENCHMARK(FormatterStringForFloat);

static void SnprintfFloat(benchmark::State& state)
{
    float value = 440.125f;
    char text[64];
    for (auto _ : state) {
        // The same two decimals and unit as the formatter; the float is widened to double as
        // printf's variable arguments take it.
        std::snprintf(text, sizeof text, "%0.2f Hz", static_cast<double>(value));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SnprintfFloat);

static void FormatterFloatForString(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFNumberFormatter* formatter = hertzFormatter();
    // Written with '.' grouping thousands and ',' before the decimals, whereas the strtod and
    // scanner benchmarks read "1234.56 Hz".
    QFString* text = QFSTR("1.234,56 Hz");
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatter->getFloatForString(text));
        scope.getPool()->drain();
    }
    formatter->release();
}
BENCHMARK(FormatterFloatForString);

static void StrtodOfText(benchmark::State& state)
{
    const char* text = "1234.56 Hz";
    // strtod stops at the space before the unit; the end pointer is not asked for.
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strtod(text, nullptr));
}
BENCHMARK(StrtodOfText);

static void StringFloatValueByScanner(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFString* text = QFSTR("1234.56 Hz");
    for (auto _ : state) {
        benchmark::DoNotOptimize(text->getFloatValue());
        scope.getPool()->drain();
    }
}
BENCHMARK(StringFloatValueByScanner);

static void DecibelStringForFloat(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFDecibelFormatter* formatter = QFNew<QFDecibelFormatter>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatter->getStringForFloat(0.5f));
        scope.getPool()->drain();
    }
    formatter->release();
}
BENCHMARK(DecibelStringForFloat);

static void FormatterStringForFloatInGerman(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    // Set before the formatter is made, and reset to null at the end so that benchmarks run later
    // are not left in German.
    QFLocale::setCurrentLocale(germanLocale());
    QFNumberFormatter* formatter = hertzFormatter();
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatter->getStringForFloat(440.125f));
        scope.getPool()->drain();
    }
    formatter->release();
    QFLocale::setCurrentLocale(nullptr);
}
BENCHMARK(FormatterStringForFloatInGerman);

static void SteppingByTen(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFNumberFormatter* formatter = hertzFormatter();
    QFString* text = QFSTR("440.12 Hz");
    for (auto _ : state) {
        // The same text goes in each time, so every call starts again from 440.12.
        benchmark::DoNotOptimize(formatter->getStringByStepping(text, 10));
        scope.getPool()->drain();
    }
    formatter->release();
}
BENCHMARK(SteppingByTen);

// Translations: an exact hit with comment, a hit in the English table, and a text neither has
// with a comment (the scan over the German keys).
static void LocalizedString(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFLocale::setCurrentLocale(germanLocale());
    // Case 1 has the same text as case 0 but the comment "Other", so the German key "Text number
    // 250 // Table" is not an exact match for it.
    static const char* const kKeys[] = { "Text number 250", "Text number 250", "Missing text" };
    static const char* const kComments[] = { "Table", "Other", "Table" };
    // Arguments run from 0 to 2, one per case above; any other value would read past both arrays.
    const int64_t which = state.range(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QFLocalizedString(kKeys[which], kComments[which]));
        scope.getPool()->drain();
    }
    QFLocale::setCurrentLocale(nullptr);
}
BENCHMARK(LocalizedString)->Arg(0)->Arg(1)->Arg(2);

static void DateFormatting(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    // Built once outside the loop, so only the formatting is timed.
    QFDate* date = QFDate::createWithComponents(2007, 5, 24, 13, 7, 9);
    for (auto _ : state) {
        benchmark::DoNotOptimize(date->getStringWithFormat(QFSTR("%d.%m.%Y %H:%M:%S")));
        scope.getPool()->drain();
    }
}
BENCHMARK(DateFormatting);

static void DateParsing(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    for (auto _ : state) {
        // The same date and format as DateFormatting, read back from text, so the two results
        // measure the two directions of one round trip.
        benchmark::DoNotOptimize(QFDate::createWithStringAndFormat(QFSTR("24.05.2007 13:07:09"), QFSTR("%d.%m.%Y %H:%M:%S")));
        scope.getPool()->drain();
    }
}
BENCHMARK(DateParsing);
