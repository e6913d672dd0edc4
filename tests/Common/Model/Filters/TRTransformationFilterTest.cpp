/*
 * Checks a transformation filter against the object archiver and against its own copy. The fixture
 * makes one autoreleased filter, encodes and decodes it through fresh archiver objects, and writes
 * or reads the spectrum as raw floats between lockBytes and unlockBytes. A hand-written archive
 * builder then gives the decoder spectra whose float count does or does not match bins times
 * frames (doubled when the complex flag is set), to pin down which archives are refused. A last
 * test pins the numeric defaults of a fresh process-soundfile job.
 */
#include "Common/Model/Filters/TRTransformationFilter.h"

#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Parameters/TRProcessSoundfileParams.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/QFTestSupport.h"
#include "Time/WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRTransformationFilterTest : public testing::Test {
protected:
    void SetUp() override
    {
        filter = QFAutorelease(QFNew<TRTransformationFilter>());
        // Both class descriptions are requested before any archive is decoded; the returned values
        // are unused, so only the calls themselves matter here.
        filter->getClassDescription();
        QFAutorelease(QFNew<TRData>())->getClassDescription();
    }

    TRTransformationFilter* decode(QFData* archive)
    {
        // Yields nullptr both when unarchiving fails and when the root is of some other class,
        // since dynamic_cast of a null or foreign pointer gives nullptr.
        return dynamic_cast<TRTransformationFilter*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(archive));
    }
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }

    // Fills the spectrum with 0.5, 1.5, 2.5, ...
    void fillSpectrum(int32_t floats)
    {
        // Replaces whatever spectrum the filter had; with floats of 3 the values are 0.5, 1.5 and
        // 2.5.
        filter->allocateSpectrum(floats);
        TRData* spectrum = filter->getSpectrumData();
        spectrum->lockBytes();
        auto* values = static_cast<float*>(spectrum->bytes());
        for (int32_t i = 0; i < floats; i++)
            values[i] = static_cast<float>(i) + 0.5f;
        spectrum->unlockBytes();
    }

    static std::vector<float> spectrumOf(TRTransformationFilter* f)
    {
        TRData* spectrum = f->getSpectrumData();
        if (!spectrum)
            return {};
        // The count is the byte length divided by four, so any trailing bytes short of a float are
        // dropped; on an empty spectrum the copy is skipped, so bytes() is never read then.
        std::vector<float> values(static_cast<size_t>(spectrum->getLength()) / sizeof(float));
        spectrum->lockBytes();
        if (!values.empty())
            std::memcpy(values.data(), spectrum->bytes(), values.size() * sizeof(float));
        spectrum->unlockBytes();
        return values;
    }

    TRTransformationFilter* filter = nullptr;
};

// A filter archive of the version whose spectrum holds `floats` floats of kind 2.
QFData* filterArchive(int32_t version, int32_t floats, int32_t bins, int32_t frames, bool complex)
{
    return handWrittenArchive({ { "TRTransformationFilter", version }, { "QFData", 0 } }, { 1, 2 }, [&](QFTypedStream* stream) {
        stream->writeInt(2); // the spectrum object
        stream->writeInt(bins);
        stream->writeInt(frames);
        stream->writeFloat(100.0f);
        // Version 0 archives have no complex flag, so the char is written only from version 1 on.
        if (version >= 1)
            stream->writeChar(complex ? 'Y' : 'N');
        // Every byte holds the same value, so only the number of floats is under test, not their
        // values.
        const std::vector<unsigned char> bytes(static_cast<size_t>(floats) * 4, 0x3F);
        // The body of the data object: two header ints, the byte length (floats times 4), then
        // that many bytes.
        stream->writeInt(2);
        stream->writeInt(1);
        stream->writeInt(floats * 4);
        stream->writeBytes(bytes.data(), floats * 4);
    });
}

} // namespace

TEST_F(TRTransformationFilterTest, AFilterComesBackWithItsSpectrumCountsValueAndFlag)
{
    EXPECT_EQ(filter->getSpectrumData(), nullptr);
    EXPECT_EQ(filter->getFilterValue(), 100.0f);
    EXPECT_FALSE(filter->getFilterFlag());
    filter->setBinsPerFrame(4);
    filter->setFilterFrameCount(3);
    filter->setFilterFlag(true);
    filter->setFilterValue(42.0f);
    // With the flag set each bin of each frame takes two floats: 4 bins times 3 frames times 2
    // gives 24, which getUnitCount reports.
    fillSpectrum(4 * 3 * 2);
    EXPECT_EQ(filter->getSpectrumData()->getUnitCount(), 24);

    TRTransformationFilter* decoded = decode(encode(filter));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getBinsPerFrame(), 4);
    EXPECT_EQ(decoded->getFilterFrameCount(), 3);
    EXPECT_TRUE(decoded->getFilterFlag());
    EXPECT_EQ(decoded->getFilterValue(), 42.0f);
    EXPECT_EQ(spectrumOf(decoded), spectrumOf(filter));

    // A copy keeps everything in a spectrum of its own.
    auto* copy = dynamic_cast<TRTransformationFilter*>(QFAutorelease(filter->copy()));
    ASSERT_NE(copy, nullptr);
    const std::vector<float> before = spectrumOf(filter);
    // Reallocating the original to 2 floats must leave the copy's 24 values untouched, which shows
    // the copy owns a separate spectrum.
    fillSpectrum(2);
    EXPECT_EQ(spectrumOf(copy), before);
    EXPECT_EQ(copy->getBinsPerFrame(), 4);
    EXPECT_TRUE(copy->getFilterFlag());
    EXPECT_EQ(copy->getFilterValue(), 42.0f);

    EXPECT_EQ(raisedExceptionName([&] { filter->allocateSpectrum(-1); }), "QFAssertionException");
    // 0x20000000 floats would need 0x80000000 bytes, one past the largest int32.
    EXPECT_EQ(raisedExceptionName([&] { filter->allocateSpectrum(0x20000000); }), "QFAssertionException");
    // The refused calls leave the earlier 2-float spectrum in place.
    EXPECT_EQ(spectrumOf(filter).size(), 2u);
}

TEST_F(TRTransformationFilterTest, ArchivesWhoseSpectrumIsNotFramesTimesBinsFloatsAreRefused)
{
    struct Case {
        const char* what;
        int32_t version, floats, bins, frames;
        bool complex, accepted;
    };
    // A spectrum is accepted only when floats equal bins times frames, times 2 when complex. For 4
    // by 3 that is 12, or 24 when complex, so 11, 13, or 12 with the flag are refused. Negative
    // counts whose product is a positive 12 are still refused. 0x10000 squared is 2^32, which
    // wraps to 0 in 32 bits. 0x7fffffff squared times 2 floats times 4 bytes passes 2^64.
    const Case cases[] {
        { "magnitudes", 1, 12, 4, 3, false, true },
        { "complex", 1, 24, 4, 3, true, true },
        { "version 0 without flag", 0, 12, 4, 3, false, true },
        { "empty", 1, 0, 256, 0, false, true },
        { "too few floats", 1, 11, 4, 3, false, false },
        { "too many floats", 1, 13, 4, 3, false, false },
        { "complex without phases", 1, 12, 4, 3, true, false },
        { "negative bins", 1, 12, -4, -3, false, false },
        { "counts past 32 bits", 1, 4, 0x10000, 0x10000, false, false },
        { "counts past 64 bits in bytes", 1, 4, 0x7fffffff, 0x7fffffff, true, false },
    };
    for (const Case& c : cases) {
        TRTransformationFilter* decoded = decode(filterArchive(c.version, c.floats, c.bins, c.frames, c.complex));
        EXPECT_EQ(decoded != nullptr, c.accepted) << c.what;
        if (decoded) {
            // An accepted archive keeps exactly the floats written, including zero floats for the
            // empty case.
            EXPECT_EQ(spectrumOf(decoded).size(), static_cast<size_t>(c.floats)) << c.what;
        }
    }
}

TEST(TRProcessSoundfileParamsTest, AJobDefaultsToSixteenBitWaveFilesPlayedMelodically)
{
    auto* job = QFAutorelease(QFNew<TRProcessSoundfileParams>());
    EXPECT_FALSE(job->getExportFlag());
    EXPECT_TRUE(job->getSkipIfTargetExists());
    EXPECT_TRUE(job->getSoundFormatsFromSource());
    // The format codes and the sample rate are pinned as plain numbers; the play parameters must
    // exist from construction, with a Fourier size of 4096.
    EXPECT_EQ(job->getSoundFileFormat(), 2);
    EXPECT_EQ(job->getSampleRate(), 44100.0);
    EXPECT_EQ(job->getSampleFormat(), 64);
    ASSERT_NE(job->getPlayAlgorithmParams(), nullptr);
    EXPECT_EQ(job->getPlayAlgorithmParams()->getFourierSize(), 4096);
    EXPECT_EQ(job->getPlayAlgorithmParams()->getAttackValue(), 0.5f);
    EXPECT_EQ(job->getPitchOffset(), 0.0f);
    EXPECT_EQ(job->getFormantOffset(), 0.0f);
    EXPECT_EQ(job->getDurationFactor(), 1.0f);
}

} // namespace FENNIC_TEST_UNIT
