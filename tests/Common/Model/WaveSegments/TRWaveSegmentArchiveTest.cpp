// Wave segments read from archives of older releases: the values each version carries, the
// defaults of those it lacks, and the refusal of a version newer than this program.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "../Time/WBBezierTestSupport.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr char kSegmentArchiveDroppedFile[] = "/nowhere/segment-archive-dropped.wav";

/** A segment of the version (5 to 9) as the root object, naming a sound file the user dropped, with
 *  no notes, melody, play parameters or filter; the ramps as the version stores them. */
QFData* segmentArchiveOfVersion(int32_t version, double rampIn, double rampOut, int32_t detectionRevision)
{
    return handWrittenArchive({ { "TRWaveSegment", version } }, { 1 }, [&](QFTypedStream* stream) {
        // Versions 5 to 9 name the sound file by its path's bytes, UTF-16 from version 7.
        if (version >= 7) {
            std::string units;
            for (char c : std::string(kSegmentArchiveDroppedFile))
                units += std::string { c, '\0' };
            stream->writeBytes(units.data(), static_cast<int32_t>(units.size()));
        } else {
            stream->writeBytes(kSegmentArchiveDroppedFile, sizeof kSegmentArchiveDroppedFile);
        }
        stream->writeInt(0);
        stream->writeInt(0);
        if (version < 3) {
            for (int32_t i = 0; i < 2; i++) {
                if (version < 2)
                    stream->writeInt(3);
                else
                    stream->writeDouble(0.5);
            }
            stream->writeInt(1);
        }
        if (version >= 6) {
            stream->writeDouble(rampIn);
            stream->writeDouble(rampOut);
        } else if (version >= 3) {
            stream->writeFloat(static_cast<float>(rampIn));
            stream->writeFloat(static_cast<float>(rampOut));
        } else {
            stream->writeFloat(static_cast<float>(rampIn));
        }
        if (version < 4) {
            stream->writeInt(2);
            for (int32_t i = 0; i < 3; i++)
                stream->writeFloat(0.25f);
        }
        if (version >= 8)
            stream->writeInt(0);
        if (version >= 9)
            stream->writeInt(0);
        if (version >= 12)
            stream->writeInt(detectionRevision);
    });
}

class TRWaveSegmentArchiveTest : public TRNoteFixture {
protected:
    void SetUp() override
    {
        TRNoteFixture::SetUp();
        registerBezierClasses();
        QFScopedRelease<TRWaveSegment> segment(QFNew<TRWaveSegment>());
        (void)segment->getClassDescription();
        TRSourceWavePool::getDefaultPool()->getDroppedSoundFiles()->addObjectIfAbsent(
            QFString::createWithCString(kSegmentArchiveDroppedFile));
    }

    TRWaveSegment* decode(QFData* data)
    {
        auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        return dynamic_cast<TRWaveSegment*>(unarchiver->getRootObjectForData(data));
    }
};

} // namespace

TEST_F(TRWaveSegmentArchiveTest, EveryVersionReadsItsRampsAndRevisionOrTheirDefaults)
{
    struct Case {
        int32_t version;
        double storedRampIn;
        double storedRampOut;
        double rampIn;
        double rampOut;
        int32_t revision;
    };
    const Case cases[] {
        // Version 5 keeps its two floats.
        { 5, 0.25, 0.125, 0.25, 0.125, -1 },
        { 6, 0.003, 0.004, 0.003, 0.004, -1 },
        // Version 7 has no play parameters; version 9 a filter place but no revision.
        { 7, 0.003, 0.004, 0.003, 0.004, -1 },
        { 9, 0.003, 0.004, 0.003, 0.004, -1 },
    };
    for (const Case& c : cases) {
        TRWaveSegment* segment = decode(segmentArchiveOfVersion(c.version, c.storedRampIn, c.storedRampOut, 7));
        ASSERT_NE(segment, nullptr) << c.version;
        EXPECT_TRUE(segment->isSourceWaveMissing()) << c.version;
        EXPECT_EQ(segment->getSourceWave(), nullptr) << c.version;
        EXPECT_EQ(segment->getRampInTime(), c.rampIn) << c.version;
        EXPECT_EQ(segment->getRampOutTime(), c.rampOut) << c.version;
        EXPECT_EQ(segment->getDetectionRevision(), c.revision) << c.version;
        // Without parameters of its own (version 7 has none) the unset set made at creation stays.
        ASSERT_NE(segment->getPlayAlgorithm(), nullptr) << c.version;
        EXPECT_EQ(segment->getPlayAlgorithm()->getPeriodMultiple(), 0) << c.version;
        EXPECT_EQ(segment->getNotes()->getCount(), 0) << c.version;
    }
}

TEST_F(TRWaveSegmentArchiveTest, AVersionNewerThanThisProgramIsRefused)
{
    EXPECT_EQ(decode(segmentArchiveOfVersion(14, 0.003, 0.004, 7)), nullptr);
}

} // namespace FENNIC_TEST_UNIT
