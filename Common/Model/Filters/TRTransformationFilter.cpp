/*
 * Gives the filter its object life: class description, release, copy, allocation and archiving.
 * Each spectrum buffer comes from newSpectrum as a table of 4-byte floats. Decoding runs in two
 * steps. initWithCoder reads the counts and holds the decoded buffer in _archivedSpectrum.
 * awakeAfterUnarchiving then checks that buffer's byte length against frames x bins (doubled for
 * the complex form) and copies it into a fresh table.
 */
#include "Common/Model/Filters/TRTransformationFilter.h"

#include "Common/Model/Curves/TRData.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <limits>
#include <utility>

namespace {

constexpr int32_t kArchiveVersion = 1;
constexpr int32_t kFloatSize = 4;

// A new TRData of floatCount x 4 bytes, swapped as float32 units; the caller owns it (for example
// 512 floats give 2048 bytes).
TRData* newSpectrum(int32_t floatCount)
{
    TRData* spectrum = QFNew<TRData>();
    spectrum->setLength(floatCount * kFloatSize);
    spectrum->setUnitSize(0, kFloatSize);
    spectrum->setByteSwapElementSize(QFSwapKindFloat32);
    return spectrum;
}

} // namespace

QFClassDescription* TRTransformationFilter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRTransformationFilter", "QFModelObject", &QFMakeBare<TRTransformationFilter> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRTransformationFilter::releaseObjects()
{
    QFRelease(_spectrumData);
    QFRelease(_archivedSpectrum);
    QFModelObject::releaseObjects();
}

QFObject* TRTransformationFilter::copy()
{
    auto* copy = static_cast<TRTransformationFilter*>(QFModelObject::copy());
    if (_spectrumData) {
        const int32_t length = _spectrumData->getLength();
        // The copy gets its own buffer rather than sharing the source's, and bytes are copied
        // under the source's lock only when there are any.
        copy->_spectrumData = newSpectrum(length / kFloatSize);
        if (length > 0) {
            _spectrumData->lockBytes();
            copy->_spectrumData->setBytes(_spectrumData->bytes(), length);
            _spectrumData->unlockBytes();
        }
    }
    copy->_binsPerFrame = _binsPerFrame;
    copy->_filterFrameCount = _filterFrameCount;
    copy->_filterValue = _filterValue;
    copy->_filterFlag = _filterFlag;
    return copy;
}

void TRTransformationFilter::allocateSpectrum(int32_t floatCount)
{
    // The upper bound keeps floatCount x 4 within int32, so at most 536870911 floats.
    QFAssertOr(floatCount >= 0 && floatCount <= std::numeric_limits<int32_t>::max() / kFloatSize, return);
    TRData* spectrum = newSpectrum(floatCount);
    // The new buffer is built before the old one is released.
    QFRelease(_spectrumData);
    _spectrumData = spectrum;
}

void TRTransformationFilter::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRTransformationFilter"), kArchiveVersion);
    coder->encodeObject(_spectrumData);
    coder->encodeInt(_binsPerFrame);
    coder->encodeInt(_filterFrameCount);
    coder->encodeFloat(_filterValue);
    coder->encodeBool(_filterFlag);
}

void TRTransformationFilter::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("TRTransformationFilter"));
    auto* spectrum = QFDecodeObjectOfClass<QFData>(coder, "QFData");
    const int32_t bins = coder->decodeInt();
    const int32_t frames = coder->decodeInt();
    const float value = coder->decodeFloat();
    // Archives older than version 1 carry no flag and decode as the simple form.
    const bool flag = version >= 1 ? coder->decodeBool() : false;
    // On a coder error or bad counts nothing is assigned, so the object keeps its earlier values.
    if (coder->getError())
        return;
    if (bins < 0 || frames < 0) {
        coder->recordFailure("A transformation filter of %d frames of %d bins.", frames, bins);
        return;
    }
    // The spectrum's bytes are read after this object's values: awakeAfterUnarchiving checks them.
    QFAssign(_archivedSpectrum, spectrum);
    // The spectrum stays null until awakeAfterUnarchiving takes the checked buffer.
    QFRelease(_spectrumData);
    _binsPerFrame = bins;
    _filterFrameCount = frames;
    _filterValue = value;
    _filterFlag = flag;
}

void TRTransformationFilter::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // Clearing the member and holding the buffer in a scoped release frees it on every return
    // below.
    QFScopedRelease<QFData> spectrum(std::exchange(_archivedSpectrum, nullptr));
    // The play structure reads frames x bins floats (twice that in the complex form).
    const int64_t floats = int64_t { _filterFrameCount } * _binsPerFrame * (_filterFlag ? 2 : 1);
    // A missing spectrum counts as 0 bytes and passes only when the counts give 0 floats: 10
    // frames x 256 bins in the complex form need 5120 floats, 20480 bytes.
    const int64_t bytes = spectrum.get() ? spectrum->getLength() : 0;
    // Compared as floats: the counts may give more bytes than any number holds.
    if (bytes % kFloatSize != 0 || bytes / kFloatSize != floats) {
        QFRecordDecodingFailure(unarchiverOrLoader, "A transformation filter's spectrum does not hold frames x bins floats.");
        return;
    }
    // With no spectrum and zero counts the filter keeps no spectrum.
    if (!spectrum.get())
        return;
    // Kept as a table of floats, whatever kind of buffer the archive held.
    _spectrumData = newSpectrum(static_cast<int32_t>(floats));
    if (bytes > 0) {
        spectrum->lockBytes();
        _spectrumData->setBytes(spectrum->bytes(), static_cast<int32_t>(bytes));
        spectrum->unlockBytes();
    }
}
