// The analysis values of source waves arrive in archives from outside: definition files,
// soundbanks and songs hold derived tables, transformation filters, play-algorithm sets,
// separation candidates and position values. Whatever the bytes, decoding answers a graph or
// null; what comes back is used as the renderer and the detection use it (every table unit
// in its dirty range, every spectrum float read), so nothing a decoded object holds may point
// past its bytes, and the graph must archive and decode again.
#include "QFFuzzSupport.h"

#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Filters/TRTransformationFilter.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Values/QFData.h"

#include <cstring>

namespace {

void registerClasses()
{
    static const bool registered = [] {
        // Outside any pool: each object goes with its scope.
        QFScopedRelease<TRData>(QFNew<TRData>())->getClassDescription();
        QFScopedRelease<TRPlayAlgorithmParams>(QFNew<TRPlayAlgorithmParams>())->getClassDescription();
        QFScopedRelease<TRRawNoteSeparation>(QFNew<TRRawNoteSeparation>())->getClassDescription();
        QFScopedRelease<TRTransformationFilter>(QFNew<TRTransformationFilter>())->getClassDescription();
        QFScopedRelease<WBPosValue2>(QFNew<WBPosValue2>())->getClassDescription();
        return true;
    }();
    (void)registered;
}

// Reads every unit of the range as the recompute step of a table does.
float readUnits(TRData* table, QFRange range)
{
    if (range.length <= 0 || table->getLength() == 0)
        return 0.0f;
    float sum = 0.0f;
    table->lockBytes();
    const auto* bytes = static_cast<const unsigned char*>(table->bytes());
    for (int32_t unit = range.location; unit < range.location + range.length; unit++) {
        unsigned char value = 0;
        std::memcpy(&value, bytes + static_cast<int64_t>(unit) * table->getUnitSize(), 1);
        sum += value;
    }
    table->unlockBytes();
    return sum;
}

void use(QFObject* object)
{
    if (auto* table = dynamic_cast<TRData*>(object)) {
        if (table->getLength() / table->getUnitSize() >= table->getUnitCount())
            readUnits(table, table->getDirtyRange());
        table->markAllDirty();
        table->markClean();
    } else if (auto* filter = dynamic_cast<TRTransformationFilter*>(object)) {
        if (TRData* spectrum = filter->getSpectrumData()) {
            const int64_t floats = int64_t { filter->getFilterFrameCount() } * filter->getBinsPerFrame() * (filter->getFilterFlag() ? 2 : 1);
            if (floats > 0) {
                spectrum->lockBytes();
                float last = 0.0f;
                std::memcpy(&last, static_cast<const unsigned char*>(spectrum->bytes()) + (floats - 1) * 4, 4);
                spectrum->unlockBytes();
            }
        }
        QFScopedRelease<QFObject> copy(filter->copy());
    } else if (auto* params = dynamic_cast<TRPlayAlgorithmParams*>(object)) {
        params->getPlayRoutineIndex();
        QFScopedRelease<QFObject> copy(params->copy());
    } else if (auto* separation = dynamic_cast<TRRawNoteSeparation*>(object)) {
        QFScopedRelease<QFObject> copy(separation->copy());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    registerClasses();
    return QFFuzzRun([&] { QFFuzzArchiveRoundTrip(data, size, 16, &use); });
}
