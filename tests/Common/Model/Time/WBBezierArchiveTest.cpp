// Time handles and their segments in binary object archives: every version they were written
// in, and archives that come from outside and may hold anything.
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Values/QFData.h"
#include "WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace FENNIC_TEST_UNIT {

namespace {

// Fixture that registers the Bezier classes before each test and keeps the unarchiver of the last
// decode, so that a test can read its error after a refused archive.
class WBBezierArchiveTest : public testing::Test {
protected:
    void SetUp() override { registerBezierClasses(); }

    // Makes a fresh unarchiver on each call and stores it in the member, so getError reports on
    // this decode only; the next decode replaces it.
    QFObject* decode(QFData* data)
    {
        unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        return unarchiver->getRootObjectForData(data);
    }
    // Encodes with the library's archiver rather than by hand, so the first test checks the writer
    // and reader against each other.
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }

    QFUnarchiver* unarchiver = nullptr;
};

// Values an archive from outside can hold, used to show that numbers that are not finite are
// refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One segment as the root of an archive of the version, with the points given in the units
// that version stored.
QFData* segmentArchive(int32_t version, const WBPoints& points)
{
    // The segment is the only object. Versions above 2 store each point as two doubles in seconds;
    // versions 0 to 2 go through writeFloatPoint, so every value given here is rounded to float
    // first.
    return handWrittenArchive({ { "WBBezierSegment", version } }, { 1 }, [&](QFTypedStream* stream) {
        for (const WBBezierPoint& point : points) {
            if (version > 2) {
                stream->writeDouble(point.x);
                stream->writeDouble(point.y);
            } else {
                writeFloatPoint(stream, static_cast<float>(point.x), static_cast<float>(point.y));
            }
        }
        // Read back, as the second test shows, as start joint smooth, end joint smooth, linear and
        // checking moves: here false, true, false, true.
        writeFlags(stream, { false, true, false, true });
        // Version 4 adds the segment's owner as an object number after the flags, and 0 gives
        // none.
        if (version > 3)
            stream->writeInt(0);
    });
}

} // namespace

// A handle goes through the archiver and back; the checks cover every stored flag, the owner link
// from segment to handle, and the angle and the scale set through _setTempoCompensation.
TEST_F(WBBezierArchiveTest, AHandleComesBackWithItsSegmentAngleScaleAndFlags)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    WBBezierSegment* segment = handle->getBezierSegment();
    segment->setPoints(0.125, 1.0, 0.3, 1.1, 0.9, 1.7, 1.25, 2.0);
    segment->_setStartPointSmooth(false);
    segment->_setIsLinear(true);
    segment->setChecksMoves(false);
    handle->_setManualEditedSpeedAngle(0.6);
    handle->_setTempoCompensation(1.75);

    // The cast gives null if the root comes back as another class.
    auto* decoded = dynamic_cast<TRBezierTimeHandle*>(decode(encode(handle)));
    ASSERT_NE(decoded, nullptr);
    WBBezierSegment* decodedSegment = decoded->getBezierSegment();
    expectSamePoints(pointsOf(decodedSegment), pointsOf(segment));
    EXPECT_FALSE(decodedSegment->isStartPointSmooth());
    EXPECT_TRUE(decodedSegment->isEndPointSmooth());
    EXPECT_TRUE(decodedSegment->isLinear());
    EXPECT_FALSE(decodedSegment->isCheckingMoves());
    // The move-checking switch is separate from the checks-moves flag: it reads true after
    // decoding while isCheckingMoves reads false.
    EXPECT_TRUE(decodedSegment->isMoveCheckingEnabled());
    // The decoded segment's owner is the decoded handle and not the original, and the root handle
    // has no owner.
    EXPECT_EQ(decodedSegment->getSuperobject(), decoded);
    EXPECT_EQ(decoded->getManualEditedSpeedAngle(), 0.6);
    EXPECT_EQ(decoded->getScale(), 1.75);
    EXPECT_EQ(decoded->getSuperobject(), nullptr);
    // The polynomial follows the decoded points.
    EXPECT_NEAR(decodedSegment->getPointAt(1.0).x, 1.25, 1e-15);
}

// Versions 0 and 1 hold points in sample positions, the seconds times 44100, so (1.0, 0.5) is
// stored as (44100, 22050); every version must read back the same seconds.
TEST_F(WBBezierArchiveTest, SegmentsOfEveryVersionReadAsSeconds)
{
    const WBPoints seconds { { { 1.0, 0.5 }, { 1.25, 0.75 }, { 1.5, 1.0 }, { 2.0, 1.5 } } };
    WBPoints samples {};
    for (size_t i = 0; i < 4; i++)
        samples[i] = WBBezierPoint { seconds[i].x * 44100.0, seconds[i].y * 44100.0 };
    struct Case {
        int32_t version;
        // Held by reference, so each case points at one of the two arrays above.
        const WBPoints& stored;
    };
    const Case cases[] { { 0, samples }, { 1, samples }, { 2, seconds }, { 3, seconds }, { 4, seconds } };
    for (const Case& c : cases) {
        // The cast gives null if the root does not decode as a segment.
        auto* segment = dynamic_cast<WBBezierSegment*>(decode(segmentArchive(c.version, c.stored)));
        ASSERT_NE(segment, nullptr) << c.version;
        expectSamePoints(pointsOf(segment), seconds, 1e-12);
        EXPECT_FALSE(segment->isStartPointSmooth());
        EXPECT_TRUE(segment->isEndPointSmooth());
        EXPECT_FALSE(segment->isLinear());
        EXPECT_TRUE(segment->isCheckingMoves());
    }
}

// Handle archives of versions 1 to 4, each over a version-1 segment; version 1 stores no angle or
// scale and must give π/4 and 1.0, version 2 stores floats, 3 and 4 doubles, and 4 adds a trailing
// integer.
TEST_F(WBBezierArchiveTest, HandlesOfOlderVersionsKeepTheDefaultsTheyLacked)
{
    struct Case {
        int32_t version;
        double angle;
        double scale;
    };
    const Case cases[] {
        { 1, std::numbers::pi / 4.0, 1.0 },
        { 2, 0.5, 1.5 }, // floats
        { 3, 0.6, 1.25 },
        { 4, 0.7, 2.5 },
    };
    for (const Case& c : cases) {
        // The handle is object 1 and the segment object 2, which is the number the handle writes
        // first.
        QFData* data = handWrittenArchive({ { "TRBezierTimeHandle", c.version }, { "WBBezierSegment", 1 } }, { 1, 2 }, [&](QFTypedStream* stream) {
            stream->writeInt(2); // the segment
            if (c.version >= 3) {
                stream->writeDouble(c.angle);
                stream->writeDouble(c.scale);
            } else if (c.version == 2) {
                stream->writeFloat(static_cast<float>(c.angle));
                stream->writeFloat(static_cast<float>(c.scale));
            }
            if (c.version >= 4)
                stream->writeInt(0);
            // A version-1 segment in sample positions.
            writeFloatPoint(stream, 44100.0f, 0.0f);
            writeFloatPoint(stream, 44100.0f * 1.5f, 44100.0f * 0.5f);
            writeFloatPoint(stream, 44100.0f * 2.5f, 44100.0f * 1.5f);
            writeFloatPoint(stream, 44100.0f * 3.0f, 44100.0f * 2.0f);
            writeFlags(stream, { true, true, false, true });
        });
        auto* handle = dynamic_cast<TRBezierTimeHandle*>(decode(data));
        ASSERT_NE(handle, nullptr) << c.version;
        // Only version 2 passes its angle through float, so the expected value is rounded the same
        // way; 0.5 is exact in float either way.
        EXPECT_DOUBLE_EQ(handle->getManualEditedSpeedAngle(), static_cast<double>(c.version == 2 ? static_cast<float>(c.angle) : c.angle));
        EXPECT_DOUBLE_EQ(handle->getScale(), c.scale);
        EXPECT_EQ(handle->getBezierSegment()->getSuperobject(), handle);
        // The segment's first sample position 44100 comes back as 1.0 second, and its end y of
        // 88200 as 2.0.
        EXPECT_EQ(handle->getBezierSegment()->getStartPoint().x, 1.0);
        EXPECT_EQ(handle->getBezierSegment()->getEndPoint().y, 2.0);
    }
}

// Each archive is wrong in one way, either a value that is not finite or the wrong kind of object
// in the segment place; every decode must answer null and leave an error on the unarchiver.
TEST_F(WBBezierArchiveTest, ArchivesWithPointsThatAreNotNumbersOrNoSegmentAreRefused)
{
    struct Case {
        const char* what;
        QFData* data;
    };
    // A version-4 handle: segment object number, speed angle, scale, then a trailing 0.
    auto writeHandle = [](QFTypedStream* stream, int32_t segment, double angle, double scale) {
        stream->writeInt(segment);
        stream->writeDouble(angle);
        stream->writeDouble(scale);
        stream->writeInt(0);
    };
    // A version-4 segment of eight finite doubles from 0.0 to 0.7 with owner number 0.
    auto writeSegment = [](QFTypedStream* stream) {
        for (int32_t i = 0; i < 8; i++)
            stream->writeDouble(i * 0.1);
        writeFlags(stream, { true, true, false, true });
        stream->writeInt(0);
    };
    auto handleArchive = [&](int32_t segmentNumber, double angle, double scale) {
        return handWrittenArchive({ { "TRBezierTimeHandle", 4 }, { "WBBezierSegment", 4 } }, { 1, 2 }, [&](QFTypedStream* stream) {
            writeHandle(stream, segmentNumber, angle, scale);
            writeSegment(stream);
        });
    };
    // The segment place holds another handle.
    QFData* handleForSegment = handWrittenArchive({ { "TRBezierTimeHandle", 4 }, { "WBBezierSegment", 4 } }, { 1, 1, 2 }, [&](QFTypedStream* stream) {
        // Handle 1 names object 2, which is the second handle, and that handle names object 3, the
        // segment, so only the kind of object in handle 1's slot is wrong.
        writeHandle(stream, 2, 0.5, 1.0);
        writeHandle(stream, 3, 0.5, 1.0);
        writeSegment(stream);
    });
    // The points cover every stored format: doubles in versions 4 and 3, floats in seconds in
    // version 2 and floats in sample positions in version 1; an infinite double cast to float
    // stays infinite, and NaN stays NaN.
    const Case cases[] {
        { "a NaN point", segmentArchive(4, { { { 0.0, 0.0 }, { kNaN, 0.2 }, { 0.8, 0.8 }, { 1.0, 1.0 } } }) },
        { "an infinite point", segmentArchive(3, { { { 0.0, 0.0 }, { 0.2, 0.2 }, { 0.8, 0.8 }, { 1.0, -kInfinity } } }) },
        { "an infinite float point", segmentArchive(2, { { { 0.0, 0.0 }, { 0.2, 0.2 }, { 0.8, 0.8 }, { kInfinity, 1.0 } } }) },
        { "a NaN sample position", segmentArchive(1, { { { 0.0, kNaN }, { 0.2, 0.2 }, { 0.8, 0.8 }, { 1.0, 1.0 } } }) },
        { "no segment", handleArchive(0, 0.5, 1.0) },
        { "a handle for the segment", handleForSegment },
        { "a NaN scale", handleArchive(2, 0.5, kNaN) },
        { "an infinite speed angle", handleArchive(2, kInfinity, 1.0) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.data), nullptr) << c.what;
        ASSERT_NE(unarchiver->getError(), nullptr) << c.what;
    }
    // The well-formed handle of the same shape decodes.
    EXPECT_NE(decode(handleArchive(2, 0.5, 1.0)), nullptr);
}

TEST_F(WBBezierArchiveTest, ADecodedSegmentLinksOnlyToTheHandleThatHoldsIt)
{
    // The segment of handle 1 names handle 3 as its owner; handle 3 holds another segment and
    // nothing in the graph keeps it, so it ends with the run.
    QFData* data = handWrittenArchive({ { "TRBezierTimeHandle", 4 }, { "WBBezierSegment", 4 } }, { 1, 2, 1, 2 }, [](QFTypedStream* stream) {
        auto writeHandle = [&](int32_t segment) {
            stream->writeInt(segment);
            stream->writeDouble(0.7);
            stream->writeDouble(1.0);
            stream->writeInt(0);
        };
        auto writeSegment = [&](int32_t superobject) {
            for (int32_t i = 0; i < 8; i++)
                stream->writeDouble(i / 7.0);
            writeFlags(stream, { true, true, false, true });
            stream->writeInt(superobject);
        };
        // Handle 1 holds segment 2 and handle 3 holds segment 4, while both segments name object 3
        // as owner.
        writeHandle(2);
        writeSegment(3);
        writeHandle(4);
        writeSegment(3);
    });
    auto* handle = dynamic_cast<TRBezierTimeHandle*>(decode(data));
    ASSERT_NE(handle, nullptr);
    WBBezierSegment* segment = handle->getBezierSegment();
    // The owner link follows the handle that holds the segment, not the number stored in it.
    EXPECT_EQ(segment->getSuperobject(), handle);
    // Changes report to the live handle.
    EXPECT_TRUE(segment->movePointBy(0.01, 0.0, 1));
}

} // namespace FENNIC_TEST_UNIT
