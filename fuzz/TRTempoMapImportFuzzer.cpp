// Tempo maps arrive from hosts: time stamps (system time, song time, beat) and environments
// (tempo, signature) of whatever values the host sends. The bytes describe such a list; every
// import kind runs on a default map and on an imported one, and each must leave a map that is
// not empty, whose times, tempos and individual beats are finite, whose definitions follow
// each other strictly in time, and must do so without raising and within seconds.
//
// Bytes: tempo tolerance (byte / 16), range tolerance (byte / 8), then records. A record's tag
// byte has bit 0 clear for a stamp, set for an environment; bits 1 to 3 say which values
// follow. A stamp's system time, song time and beat are each two bytes, a signed step of 1/256
// from the value before, or the step -32768 and eight bytes of a double taken as they are. An
// environment's tempo is two bytes in 64ths (65535 and eight bytes: a double), its signature a
// signed numerator byte and a denominator byte (127: two ints of four bytes follow).
#include "QFFuzzSupport.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// More records than any host sends in one import; longer inputs only repeat.
constexpr int32_t kMaximumRecords = 4096;
// An import that takes longer than this is a finding, as a hang would be.
constexpr double kSecondsPerImport = 10.0;

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size)
        : _data(data)
        , _size(size)
    {
    }
    bool isEmpty() const { return _at >= _size; }
    uint8_t byte() { return _at < _size ? _data[_at++] : 0; }
    uint16_t twoBytes()
    {
        const uint16_t high = byte();
        return static_cast<uint16_t>(high << 8 | byte());
    }
    template <class Value>
    Value raw()
    {
        uint8_t bytes[sizeof(Value)] {};
        for (uint8_t& b : bytes)
            b = byte();
        Value value;
        std::memcpy(&value, bytes, sizeof(Value));
        return value;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

struct Input {
    double tempoTolerance = 1.0;
    double rangeTolerance = 1.0;
    QFList* objects = nullptr;
};

double steppedValue(Bytes& bytes, double& previous)
{
    const auto step = static_cast<int16_t>(bytes.twoBytes());
    previous = step == INT16_MIN ? bytes.raw<double>() : previous + step / 256.0;
    return previous;
}

// A new list each time: the beat-sequence kinds change the stamps they are given.
Input read(const uint8_t* data, size_t size)
{
    Bytes bytes(data, size);
    Input input;
    input.tempoTolerance = bytes.byte() / 16.0;
    input.rangeTolerance = bytes.byte() / 8.0;
    input.objects = QFList::createWithObjects();
    double systemTime = 0.0;
    double songTime = 0.0;
    double beat = 0.0;
    for (int32_t record = 0; record < kMaximumRecords && !bytes.isEmpty(); ++record) {
        const uint8_t tag = bytes.byte();
        if ((tag & 1) == 0) {
            auto* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
            if (tag & 2)
                stamp->setSystemTime(steppedValue(bytes, systemTime));
            if (tag & 4)
                stamp->setSongTime(steppedValue(bytes, songTime));
            if (tag & 8)
                stamp->setBeat(steppedValue(bytes, beat));
            input.objects->addObject(stamp);
        } else {
            auto* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
            if (tag & 2) {
                const uint16_t tempo = bytes.twoBytes();
                environment->setTempo(tempo == 0xFFFF ? bytes.raw<double>() : tempo / 64.0);
            }
            if (tag & 4) {
                int32_t numerator = static_cast<int8_t>(bytes.byte());
                int32_t denominator = bytes.byte();
                if (numerator == 127) {
                    numerator = bytes.raw<int32_t>();
                    denominator = bytes.raw<int32_t>();
                }
                environment->setSignature(numerator, denominator);
            }
            input.objects->addObject(environment);
        }
    }
    return input;
}

[[noreturn]] void finding(const char* what, int32_t kind)
{
    std::fprintf(stderr, "TRTempoMapImportFuzzer: %s (kind %d)\n", what, kind);
    __builtin_trap();
}

void checkMap(TRTimeTrack* track, int32_t kind)
{
    QFList* definitions = track->getBarPositions();
    if (definitions->getCount() < 1)
        finding("the map is empty", kind);
    double previousStart = 0.0;
    for (int32_t i = 0; i < definitions->getCount(); ++i) {
        auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        const double start = definition->getExternalTime();
        if (!std::isfinite(start) || !std::isfinite(definition->getExternalTimeAnchor()))
            finding("a definition starts at a time that is not finite", kind);
        if (!(definition->getTempo() >= TRBarTimeDefinition::kMinimumTempo && definition->getTempo() <= TRBarTimeDefinition::kMaximumTempo))
            finding("a tempo lies outside 15..960", kind);
        if (definition->getNumerator() < 1 || definition->getDenominator() < 1)
            finding("a signature has no beats", kind);
        if (!TRBarTimeDefinition::areValidIndividualBeats(definition->getIndividualBeats()))
            finding("individual beats are not finite", kind);
        if (i > 0 && !(start > previousStart))
            finding("definitions do not follow each other in time", kind);
        previousStart = start;
    }
}

void import(TRTimeTrack* track, const uint8_t* data, size_t size, int32_t kind)
{
    const Input input = read(data, size);
    const auto started = std::chrono::steady_clock::now();
    QFGuard([&] { track->importTempoMap(input.tempoTolerance, input.rangeTolerance, input.objects, kind); },
        [&](QFException*) { finding("the import raised", kind); });
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > kSecondsPerImport)
        finding("the import took too long", kind);
    checkMap(track, kind);
    // What the map is used for next: the click's beat table and conversions.
    track->refresh();
    const double start = track->getFirstDefinition()->getExternalTime();
    for (double quarters : { -1.0, 0.0, 3.5, 17.0, 1000.0 })
        track->getQuartersForTime(track->getTimeForQuarters(quarters));
    track->getBarBeatTickForTime(start + 1.0);
}

// A map an earlier import made, so that recordings are spliced into it.
TRTimeTrack* importedMap()
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    QFList* objects = QFList::createWithObjects();
    const double beats[] { 0.0, 6.0, 13.5, 40.0 };
    const double tempos[] { 96.0, 132.0, 110.0, 110.0 };
    for (size_t i = 0; i < 4; ++i) {
        auto* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
        stamp->setBeat(beats[i]);
        objects->addObject(stamp);
        auto* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
        environment->setTempo(tempos[i]);
        environment->setSignature(i == 1 ? 3 : 4, 4);
        objects->addObject(environment);
    }
    track->importTempoMap(1.0, 1.0, objects, 1);
    return track;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        for (int32_t kind = 0; kind <= 4; ++kind) {
            import(QFAutorelease(QFNew<TRTimeTrack>()), data, size, kind);
            import(importedMap(), data, size, kind);
        }
    });
}
