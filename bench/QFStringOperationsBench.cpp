// String search and comparison against std::string_view's find and compare.

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

// Letters without a pattern, so a search cannot skip ahead on repeats; the needle sits at the end.
std::string haystack(int64_t length, const std::string& needle)
{
    // The fixed seed gives every call the same letter sequence. Two calls with the same length and
    // needles of equal size therefore share every letter before the needle, which is what lets the
    // compare benchmarks build texts that differ only at their end.
    std::mt19937 random(3);
    std::string text;
    // The random prefix is the length minus the needle's size, so the result is exactly `length`
    // characters. For example, 64 with the eight-character needle gives 56 letters and then the
    // needle. If the length is shorter than the needle, the loop runs zero times and only the
    // needle is returned.
    for (int64_t i = 0; i < length - static_cast<int64_t>(needle.size()); i++)
        text.push_back(static_cast<char>('a' + random() % 26));
    return text + needle;
}

// Each char is converted to one UTF-16 unit by value, so the ASCII text this file passes keeps the
// same characters, one unit each.
std::u16string widened(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

QFString* utf16(const std::u16string& units)
{
    // The unit count is passed explicitly, so the buffer needs no terminator.
    return QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size()));
}

// The haystack draws only lower-case letters, so this needle, with its capital and digits, can
// match nowhere but at the end. Every search therefore scans the full text.
const std::string kNeedle = "Fennic42";

} // namespace

static void SearchEightBit(benchmark::State& state)
{
    // The pool lasts until the function returns, holding anything autoreleased while the strings
    // are made or searched.
    QFAutoreleasePoolScope scope;
    QFString* text = QFString::createWithCString(haystack(state.range(0), kNeedle).c_str());
    QFString* needle = QFString::createWithCString(kNeedle.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(text->getRangeOfString(needle));
}
// The arguments are total text lengths, the needle included.
BENCHMARK(SearchEightBit)->Arg(64)->Arg(1024)->Arg(16384);

static void SearchStringView(benchmark::State& state)
{
    std::string text = haystack(state.range(0), kNeedle);
    std::string_view view(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(view.find(kNeedle));
}
BENCHMARK(SearchStringView)->Arg(64)->Arg(1024)->Arg(16384);

static void SearchUtf16(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    // The text has the same letters as SearchEightBit's, but it is built from UTF-16 units rather
    // than a C string.
    QFString* text = utf16(widened(haystack(state.range(0), kNeedle)));
    QFString* needle = utf16(widened(kNeedle));
    for (auto _ : state)
        benchmark::DoNotOptimize(text->getRangeOfString(needle));
}
BENCHMARK(SearchUtf16)->Arg(64)->Arg(1024)->Arg(16384);

static void SearchU16StringView(benchmark::State& state)
{
    std::u16string text = widened(haystack(state.range(0), kNeedle));
    // The needle is widened once, outside the loop, so only `find` is timed.
    std::u16string needle = widened(kNeedle);
    std::u16string_view view(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(view.find(needle));
}
BENCHMARK(SearchU16StringView)->Arg(64)->Arg(1024)->Arg(16384);

// A long needle in a repetitive text: every position starts a near match that fails only at the
// needle's last unit, the worst case of a candidate-by-candidate search.
static std::string nearMisses(int64_t length, size_t needleLength)
{
    // For example, length 16384 with needle length 1001 gives 16384 + 1000 'a's and then one 'b',
    // 17385 characters. The only match is the final 1001. The needle length must be at least 1,
    // since it is reduced by one as a size_t.
    return std::string(static_cast<size_t>(length), 'a') + std::string(needleLength - 1, 'a') + "b";
}

static void SearchLongNeedleEightBit(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    // The 1001 must equal the length of the needle built on the next line: 1000 'a's plus 'b'.
    QFString* text = QFString::createWithCString(nearMisses(state.range(0), 1001).c_str());
    QFString* needle = QFString::createWithCString((std::string(1000, 'a') + "b").c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(text->getRangeOfString(needle));
}
BENCHMARK(SearchLongNeedleEightBit)->Arg(16384)->Arg(262144);

static void SearchLongNeedleUtf16(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFString* text = utf16(widened(nearMisses(state.range(0), 1001)));
    QFString* needle = utf16(widened(std::string(1000, 'a') + "b"));
    for (auto _ : state)
        benchmark::DoNotOptimize(text->getRangeOfString(needle));
}
BENCHMARK(SearchLongNeedleUtf16)->Arg(16384)->Arg(262144);

static void SearchLongNeedleStringView(benchmark::State& state)
{
    std::string text = nearMisses(state.range(0), 1001);
    std::string needle = std::string(1000, 'a') + "b";
    std::string_view view(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(view.find(needle));
}
BENCHMARK(SearchLongNeedleStringView)->Arg(16384)->Arg(262144);

// Two texts that differ only in their last character: the whole length is compared.
static void CompareEightBit(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    // These two calls use the same seed and length, so `a` and `b` share every letter but the last
    // ('x' against 'y').
    std::string a = haystack(state.range(0), "x");
    std::string b = haystack(state.range(0), "y");
    QFString* first = QFString::createWithCString(a.c_str());
    QFString* second = QFString::createWithCString(b.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(first->compare(second, 0));
}
BENCHMARK(CompareEightBit)->Arg(8)->Arg(64)->Arg(1024);

static void CompareStringView(benchmark::State& state)
{
    std::string a = haystack(state.range(0), "x");
    std::string b = haystack(state.range(0), "y");
    std::string_view first(a);
    std::string_view second(b);
    for (auto _ : state) {
        // Passing the view through DoNotOptimize each iteration stops the compiler from computing
        // the loop-invariant compare once and reusing its result.
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(first.compare(second));
    }
}
BENCHMARK(CompareStringView)->Arg(8)->Arg(64)->Arg(1024);

static void CompareCaseInsensitive(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    std::string a = haystack(state.range(0), "x");
    // The final 'Y' is upper case, so the insensitive compare must fold case at the last
    // character. The texts still differ there, since x and y differ in any case.
    std::string b = haystack(state.range(0), "Y");
    QFString* first = QFString::createWithCString(a.c_str());
    QFString* second = QFString::createWithCString(b.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(first->compare(second, QFStringCaseInsensitiveCompare));
}
BENCHMARK(CompareCaseInsensitive)->Arg(8)->Arg(64)->Arg(1024);

static void CompareStrcasecmp(benchmark::State& state)
{
    std::string a = haystack(state.range(0), "x");
    std::string b = haystack(state.range(0), "Y");
    for (auto _ : state) {
        // This keeps the strcasecmp call from being hoisted out of the loop, as with the views
        // above.
        benchmark::DoNotOptimize(a);
        // strcasecmp stops at the first NUL, and the generated letters contain none, so the whole
        // length is compared.
        benchmark::DoNotOptimize(strcasecmp(a.c_str(), b.c_str()));
    }
}
BENCHMARK(CompareStrcasecmp)->Arg(8)->Arg(64)->Arg(1024);

static void CompareUtf16(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFString* first = utf16(widened(haystack(state.range(0), "x")));
    QFString* second = utf16(widened(haystack(state.range(0), "y")));
    for (auto _ : state)
        benchmark::DoNotOptimize(first->compare(second, 0));
}
BENCHMARK(CompareUtf16)->Arg(8)->Arg(64)->Arg(1024);

static void CompareU16StringView(benchmark::State& state)
{
    std::u16string a = widened(haystack(state.range(0), "x"));
    std::u16string b = widened(haystack(state.range(0), "y"));
    std::u16string_view first(a);
    std::u16string_view second(b);
    for (auto _ : state) {
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(first.compare(second));
    }
}
BENCHMARK(CompareU16StringView)->Arg(8)->Arg(64)->Arg(1024);

static void MatchPattern(benchmark::State& state)
{
    // The outer pool keeps the text for the whole run. The inner scope below is nested in it, so
    // draining the inner pool frees only what each match creates.
    QFAutoreleasePoolScope outer;
    QFString* text = QFString::createWithCString(haystack(state.range(0), ".wav").c_str());
    QFAutoreleasePoolScope scope; // drained after each match, which autoreleases its two analyzers
    for (auto _ : state) {
        benchmark::DoNotOptimize(text->isLike(QFSTR("*a*.wav")));
        // Without this drain, the autoreleased objects would pile up over every iteration, and
        // memory growth would enter the timing.
        scope.getPool()->drain();
    }
}
BENCHMARK(MatchPattern)->Arg(16)->Arg(256);
