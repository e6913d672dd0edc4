#include "Common/Model/Playback/TRPlaySegStruct.h"

#include "Common/Model/Playback/TRTableEntry.h"

#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// The instrument's launch sets 128 s; until then segments start this far around the song time.
std::atomic<double> lookAheadSeconds { 4.0 };

float* makeZeroedFloats(int32_t count)
{
    // Written through here, not merely zeroed by the system: the audio thread that reads the
    // buffers then meets no page it has yet to touch.
    auto* block = static_cast<float*>(QFAllocateMemory(static_cast<size_t>(count) * sizeof(float)));
    std::memset(block, 0, static_cast<size_t>(count) * sizeof(float));
    return block;
}

void freeFloats(float*& block)
{
    QFFreeMemory(block);
    block = nullptr;
}

} // namespace

void TRPlaySegStruct::setLookAhead(double seconds)
{
    lookAheadSeconds.store(seconds, std::memory_order_relaxed);
}

double TRPlaySegStruct::getLookAhead()
{
    return lookAheadSeconds.load(std::memory_order_relaxed);
}

QFClassDescription* TRPlaySegStruct::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRPlaySegStruct", "QFObject", &QFMakeBare<TRPlaySegStruct> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void TRPlaySegStruct::releaseObjects()
{
    // The wave segment gives the client back before it lets go of the segment; when it did
    // not, the client's requests would keep its file's cache alive for nobody.
    if (_soundFileClient)
        QFFatalError("TRPlaySegStruct is still refering to a sound file client.");
    if (getRing(0) || getRing(1)) {
        QFLog("Release: TRPlaySegStruct is having a ring buffer.");
        stop(true);
    }
    if (_soundFileClient)
        _giveBackClient();
    unlockTables();
    for (QFData*& data : _tableData)
        QFAssign(data, static_cast<QFData*>(nullptr));
    setClickTable(nullptr);
    QFAssign(_timeSource, static_cast<QFAudioTimeManager*>(nullptr));
    _freeSpectralBuffers();
    QFObject::releaseObjects();
}

// Spectral buffers

void TRPlaySegStruct::makeSpectralBuffers()
{
    if (spectralSize >= kSpectralSize)
        return;
    _freeSpectralBuffers();
    spectralChannels = kSpectralChannels;
    for (int32_t c = 0; c < kSpectralChannels; c++) {
        // One guard float before the frame lets the cubic read look one sample back.
        overlapAddBuffer[c] = makeZeroedFloats(kSpectralSize + 1);
        overlapAddStart[c] = overlapAddBuffer[c] + 1;
        spectralA[c] = makeZeroedFloats(kSpectralSize / 2);
        spectralB[c] = makeZeroedFloats(kSpectralSize / 2);
        spectralC[c] = makeZeroedFloats(kSpectralSize);
        spectralD[c] = makeZeroedFloats(kSpectralSize);
        spectralE[c] = makeZeroedFloats(kSpectralSize);
        spectralF[c] = makeZeroedFloats(kSpectralSize);
        spectralG[c] = makeZeroedFloats(kSpectralSize);
    }
    binAgeCounters = static_cast<uint8_t*>(QFAllocateMemory(kBinAgeCounterCount));
    std::memset(binAgeCounters, 0, kBinAgeCounterCount);
    spectralScratch = makeZeroedFloats(kSpectralSize);
    spectralSize = kSpectralSize;
}

void TRPlaySegStruct::setPlayMode(int32_t mode)
{
    if (mode == kSpectralPlayMode && active.load())
        makeSpectralBuffers();
    playMode = mode;
}

void TRPlaySegStruct::_freeSpectralBuffers()
{
    for (int32_t c = 0; c < kSpectralChannels; c++) {
        for (float** buffer : { &overlapAddBuffer[c], &spectralA[c], &spectralB[c], &spectralC[c], &spectralD[c], &spectralE[c],
                 &spectralF[c], &spectralG[c] })
            freeFloats(*buffer);
        overlapAddStart[c] = nullptr;
    }
    QFFreeMemory(binAgeCounters);
    binAgeCounters = nullptr;
    freeFloats(spectralScratch);
    spectralSize = 0;
}

// Tables

void TRPlaySegStruct::setTableData(TRPlaySegTable table, QFData* data)
{
    const auto index = static_cast<int32_t>(table);
    QFAssertOr(index >= 0 && index < kTRPlaySegTableCount, return);
    QFData*& slot = _tableData[index];
    if (slot == data)
        return;
    // While the tables are locked the new block is locked and published in the old one's place
    // before the old one is unlocked, so a playing segment never sees a null or unlocked table.
    QFData* old = QFRetain(slot);
    if (tablesLocked && data)
        data->lockBytes();
    if (tablesLocked)
        _setTablePointer(table, data);
    if (tablesLocked && old)
        old->unlockBytes();
    QFAssign(slot, data);
    QFRelease(old);
}

bool TRPlaySegStruct::lockTables()
{
    if (tablesLocked)
        return true;
    bool all = true;
    for (int32_t i = 0; i < kTRPlaySegTableCount; i++) {
        QFData* data = _tableData[i];
        if (!data) {
            all = false;
            continue;
        }
        data->lockBytes();
        _setTablePointer(static_cast<TRPlaySegTable>(i), data);
    }
    tablesLocked = true;
    return all;
}

void TRPlaySegStruct::unlockTables()
{
    if (!tablesLocked)
        return;
    for (int32_t i = 0; i < kTRPlaySegTableCount; i++) {
        _setTablePointer(static_cast<TRPlaySegTable>(i), nullptr);
        if (QFData* data = _tableData[i])
            data->unlockBytes();
    }
    tablesLocked = false;
}

// The pointer of a locked block, or null. The source curves start at the segment's first frame;
// a first frame past the end of its curve leaves the pointer null rather than outside the block.
void TRPlaySegStruct::_setTablePointer(TRPlaySegTable table, QFData* data)
{
    void* bytes = data ? data->bytes() : nullptr;
    const int32_t length = data ? data->getLength() : 0;
    auto curveFrom = [&](const float*& pointer) {
        const bool inside = bytes && firstFrame >= 0 && firstFrame < length / static_cast<int32_t>(sizeof(float));
        pointer = inside ? static_cast<const float*>(bytes) + firstFrame : nullptr;
    };
    switch (table) {
    case TRPlaySegTable::noteTable:
        // Replaced while playing: a reader bounds the count by the table's own first value, so
        // the pointer may be seen with either length.
        noteTableLength = length / static_cast<int32_t>(sizeof(double));
        TRStoreTablePointer(noteTable, static_cast<const double*>(bytes));
        break;
    case TRPlaySegTable::inverseTimeTable:
        inverseTimeTable = static_cast<const double*>(bytes);
        inverseTimeTableLength = length / static_cast<int32_t>(sizeof(double));
        break;
    case TRPlaySegTable::amplitudeTable:
        amplitudeTable = static_cast<const float*>(bytes);
        break;
    case TRPlaySegTable::frequencyTable:
        frequencyTable = static_cast<const float*>(bytes);
        break;
    case TRPlaySegTable::formantTable:
        formantTable = static_cast<const float*>(bytes);
        break;
    case TRPlaySegTable::formantBaseTable:
        formantBaseTable = static_cast<const float*>(bytes);
        break;
    case TRPlaySegTable::noteBinFlags:
        TRStoreTablePointer(noteBinFlags, static_cast<const uint8_t*>(bytes));
        break;
    case TRPlaySegTable::transformationTable:
        transformationTable = static_cast<const float*>(bytes);
        break;
    case TRPlaySegTable::sourcePeriodCurve:
        curveFrom(sourcePeriodCurve);
        break;
    case TRPlaySegTable::inputLevelCurve:
        curveFrom(inputLevelCurve);
        break;
    case TRPlaySegTable::sourceExtraCurve:
        curveFrom(sourceExtraCurve);
        break;
    }
}

// Time source

void TRPlaySegStruct::setTimeSource(QFAudioTimeManager* timeSource)
{
    QFAssign(_timeSource, timeSource);
}

QFAudioTimeManager* TRPlaySegStruct::getEffectiveTimeSource() const
{
    return _timeSource ? _timeSource : QFAudioTimeManager::getDefaultManager();
}

// Rings

QFAudioIndexFifo* TRPlaySegStruct::getRing(int32_t channel) const
{
    if (channel < 0 || channel > 1)
        return nullptr;
    return ringList[channel].load(std::memory_order_acquire);
}

// Rings are published only after they are filled, and taken back only once no block reads them.
void TRPlaySegStruct::_publishRings(QFAudioIndexFifo* left, QFAudioIndexFifo* right)
{
    ringLeft.store(left, std::memory_order_release);
    ringRight.store(right, std::memory_order_release);
    ringList[0].store(left, std::memory_order_release);
    ringList[1].store(right, std::memory_order_release);
    ringCount.store(right ? 2 : (left ? 1 : 0), std::memory_order_release);
}

void TRPlaySegStruct::_freeRings()
{
    QFAudioIndexFifo* left = ringLeft.load(std::memory_order_acquire);
    QFAudioIndexFifo* right = ringRight.load(std::memory_order_acquire);
    _publishRings(nullptr, nullptr);
    QFAudioIndexFifoFree(left);
    QFAudioIndexFifoFree(right);
}

// Routine state

void TRSaveRoutineState(TRPlaySegStruct* segment, const float* floats, int32_t floatCount, const double* doubles,
    int32_t doubleCount)
{
    QFAssertOr(floatCount >= 0 && floatCount <= TRPlaySegStruct::kRoutineFloatCount, return);
    QFAssertOr(doubleCount >= 0 && doubleCount <= TRPlaySegStruct::kRoutineDoubleCount, return);
    std::copy(floats, floats + floatCount, segment->routineFloats);
    std::copy(doubles, doubles + doubleCount, segment->routineDoubles);
}

void TRLoadRoutineState(const TRPlaySegStruct* segment, float* floats, int32_t floatCount, double* doubles,
    int32_t doubleCount)
{
    QFAssertOr(floatCount >= 0 && floatCount <= TRPlaySegStruct::kRoutineFloatCount, return);
    QFAssertOr(doubleCount >= 0 && doubleCount <= TRPlaySegStruct::kRoutineDoubleCount, return);
    std::copy(segment->routineFloats, segment->routineFloats + floatCount, floats);
    std::copy(segment->routineDoubles, segment->routineDoubles + doubleCount, doubles);
}
