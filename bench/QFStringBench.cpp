// Strings' hot paths (creation, hashing, "%@" formatting) against the standard library's.

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// Letters a to z, repeating: length 28 gives "abcdefghijklmnopqrstuvwxyzab".
std::string textOfLength(int64_t length)
{
    std::string text;
    for (int64_t i = 0; i < length; i++)
        text += static_cast<char>('a' + i % 26);
    return text;
}

} // namespace

static void CreateWithCString(benchmark::State& state)
{
    std::string text = textOfLength(state.range(0));
    QFAutoreleasePoolScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QFString::createWithCString(text.c_str()));
        // Drained every pass so the autoreleased strings don't pile up; freeing each one is part
        // of the measured time.
        scope.getPool()->drain();
    }
}
BENCHMARK(CreateWithCString)->Arg(8)->Arg(64)->Arg(1024);

static void StdStringFromCString(benchmark::State& state)
{
    std::string text = textOfLength(state.range(0));
    for (auto _ : state) {
        // The standard constructor finds the length by scanning for the terminator before copying.
        std::string copy(text.c_str());
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(StdStringFromCString)->Arg(8)->Arg(64)->Arg(1024);

// A mutable string never keeps its hash, so every call computes it: the cost of a first hash.
static void HashComputed(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFString* string = QFAutorelease(QFNew<QFString>());
    // Appended into a mutable string, so, as the comment above says, each call computes the hash
    // again.
    string->appendCString(textOfLength(state.range(0)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(string->getHash());
}
BENCHMARK(HashComputed)->Arg(8)->Arg(64)->Arg(1024);

static void HashCached(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFString* string = QFString::createWithCString(textOfLength(state.range(0)).c_str());
    // Computes the hash once, outside the timing, so the loop measures only the later calls.
    string->getHash();
    for (auto _ : state)
        benchmark::DoNotOptimize(string->getHash());
}
BENCHMARK(HashCached)->Arg(8)->Arg(64)->Arg(1024);

static void StdHash(benchmark::State& state)
{
    std::string text = textOfLength(state.range(0));
    std::hash<std::string> hash;
    for (auto _ : state) {
        // Keeps the compiler from hashing the unchanging text once and reusing the result.
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(hash(text));
    }
}
BENCHMARK(StdHash)->Arg(8)->Arg(64)->Arg(1024);

static void FormatObjects(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    // Two string objects, one for each %@ placeholder.
    QFString* note = QFSTR("C#4");
    QFString* track = QFString::createWithCString("Lead Sheet");
    for (auto _ : state) {
        benchmark::DoNotOptimize(QFString::createWithFormat("Note %@ in %@", note, track));
        // Each formatted result is freed in the same pass that made it.
        scope.getPool()->drain();
    }
}
BENCHMARK(FormatObjects);

static void SnprintfStrings(benchmark::State& state)
{
    std::string note = "C#4";
    std::string track = "Lead Sheet";
    for (auto _ : state) {
        char buffer[256];
        int length = std::snprintf(buffer, sizeof buffer, "Note %s in %s", note.c_str(), track.c_str());
        // Turned into a std::string so both sides end with an owned copy of the formatted text, 22
        // characters here.
        std::string text(buffer, static_cast<size_t>(length));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SnprintfStrings);

static void FormatIntegers(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    int32_t bar = 0;
    for (auto _ : state) {
        // bar++ makes the formatted number differ from pass to pass.
        benchmark::DoNotOptimize(QFString::createWithFormat("Bar %d of %d", bar++, 128));
        scope.getPool()->drain();
    }
}
BENCHMARK(FormatIntegers);

static void SnprintfIntegers(benchmark::State& state)
{
    int32_t bar = 0;
    for (auto _ : state) {
        char buffer[64];
        // The 64-byte buffer easily holds the longest result, such as "Bar 2147483647 of 128" at
        // 21 characters.
        int length = std::snprintf(buffer, sizeof buffer, "Bar %d of %d", bar++, 128);
        std::string text(buffer, static_cast<size_t>(length));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SnprintfIntegers);
