/*
 * Exercises TRData, a byte table that also keeps a unit size, a unit count and one dirty range
 * counted in units, and checks how it is archived. Each test gets a fresh autoreleased table from
 * the fixture. decode and encode wrap the unarchiver and the archiver, and a null decode result
 * stands for a refused archive. The tests mark ranges dirty and read back the single merged range,
 * and check that bad arguments raise QFAssertionException and leave every field as it was. They
 * also round-trip a table through its archive and feed in hand-written archives whose unit and
 * range fields must fit the byte count.
 */
#include "Common/Model/Curves/TRData.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/QFTestSupport.h"
#include "Time/WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        table = QFAutorelease(QFNew<TRData>());
        table->getClassDescription(); // archives name the class
    }

    // Refused archives are expected to come back as null here; the dynamic_cast also gives null
    // for a root object of another class.
    TRData* decode(QFData* archive) { return dynamic_cast<TRData*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(archive)); }
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }

    TRData* table = nullptr;
};

void expectRange(QFRange range, int32_t location, int32_t length)
{
    EXPECT_EQ(range.location, location);
    EXPECT_EQ(range.length, length);
}

// A table as the archive holds it: bytes (of element kind 0), then the four ints.
QFData* tableArchive(int32_t byteLength, int32_t dirtyLocation, int32_t dirtyLength, int32_t unitSize, int32_t unitCount)
{
    return handWrittenArchive({ { "TRData", 0 } }, { 1 }, [&](QFTypedStream* stream) {
        // Every byte is 7; only the count matters, because decoded tables are checked only for
        // their range and unit count. A byteLength of 0 gives an empty vector, so no bytes follow
        // the length.
        const std::vector<unsigned char> bytes(static_cast<size_t>(byteLength), 7);
        stream->writeInt(0);
        stream->writeInt(byteLength);
        stream->writeBytes(bytes.data(), byteLength);
        for (int32_t value : { dirtyLocation, dirtyLength, unitSize, unitCount })
            stream->writeInt(value);
    });
}

} // namespace

TEST_F(TRDataTest, DirtyRangesMergeIntoOneRangeOverTheGaps)
{
    // With no unit size set, units are bytes, so this gives 100 units; a clean table reports the
    // range (-1, 0).
    table->setLength(100);
    EXPECT_TRUE(table->isClean());
    expectRange(table->getDirtyRange(), -1, 0);
    struct Step {
        int32_t location;
        int32_t length;
        int32_t mergedLocation;
        int32_t mergedLength;
    };
    // Each step holds a location and length, then the expected merged range. (5,3) stands alone.
    // Adding 20..22 spans 5..22, so (5,17). 0..1 extends it to (0,22). 10..12 lies inside and
    // changes nothing. 90..100 stretches it to (0,100), all 100 units, which is why the table is
    // then all dirty.
    const Step steps[] { { 5, 3, 5, 3 }, { 20, 2, 5, 17 }, { 0, 1, 0, 22 }, { 10, 2, 0, 22 }, { 90, 10, 0, 100 } };
    for (const Step& step : steps) {
        table->markRangeDirty(step.location, step.length);
        expectRange(table->getDirtyRange(), step.mergedLocation, step.mergedLength);
        EXPECT_FALSE(table->isClean());
    }
    EXPECT_TRUE(table->isAllDirty());
    // Cleaning resets the range, so a wholly dirty table is afterwards neither dirty nor all
    // dirty.
    table->markClean();
    EXPECT_TRUE(table->isClean());
    EXPECT_FALSE(table->isAllDirty());

    // An empty range still makes a clean table dirty.
    table->markRangeDirty(40, 0);
    EXPECT_FALSE(table->isClean());
    // The zero-length range keeps its location instead of showing the clean (-1, 0).
    expectRange(table->getDirtyRange(), 40, 0);
}

TEST_F(TRDataTest, UnitsCountBytesUntilASizeIsSet)
{
    // A new table with no bytes still reports a unit size of 1 and one unit.
    EXPECT_EQ(table->getUnitSize(), 1);
    EXPECT_EQ(table->getUnitCount(), 1);
    table->setLength(64);
    EXPECT_EQ(table->getUnitCount(), 64);
    // A count of 0 derives the count from the length: 64 bytes / 8 = 8 units.
    table->setUnitSize(0, 8);
    EXPECT_EQ(table->getUnitCount(), 8);
    // An explicit count wins even when it is below what the bytes allow: 5 units of 4 use only 20
    // of the 64 bytes.
    table->setUnitSize(5, 4);
    EXPECT_EQ(table->getUnitCount(), 5);
    table->markAllDirty();
    // The dirty range is measured in units, not bytes: all 5 units, not 20 bytes.
    expectRange(table->getDirtyRange(), 0, 5);
    EXPECT_TRUE(table->isAllDirty());

    // Dirty but starting later is not all dirty.
    table->markClean();
    table->markRangeDirty(1, 4);
    EXPECT_FALSE(table->isAllDirty());
}

TEST_F(TRDataTest, RangesOutsideTheUnitsAndSizesBelowOneAreRefused)
{
    table->setLength(40);
    table->setUnitSize(0, 4); // 10 units
    table->markRangeDirty(2, 2);
    struct Case {
        const char* what;
        void (*call)(TRData* table);
    };
    // Every case must raise and leave the range at (2,2), the size at 4 and the count at 10. "past
    // the units" ends at 9 + 2 = 11 > 10. The last location-and-length case would pass INT32_MAX
    // if the two were added as int32, and it is still refused.
    const Case cases[] {
        { "negative location", [](TRData* t) { t->markRangeDirty(-1, 2); } },
        { "negative length", [](TRData* t) { t->markRangeDirty(3, -2); } },
        { "past the units", [](TRData* t) { t->markRangeDirty(9, 2); } },
        { "far past the units", [](TRData* t) { t->markRangeDirty(0x7fffffff, 0x7fffffff); } },
        { "unit size 0", [](TRData* t) { t->setUnitSize(0, 0); } },
        { "negative count", [](TRData* t) { t->setUnitSize(-1, 4); } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raisedExceptionName([&] { c.call(table); }), "QFAssertionException") << c.what;
        expectRange(table->getDirtyRange(), 2, 2);
        EXPECT_EQ(table->getUnitSize(), 4);
        EXPECT_EQ(table->getUnitCount(), 10);
    }
    table->markRangeDirty(8, 2); // up to the last unit is fine
    // The accepted (8,2) ends exactly at unit 10 and merges with (2,2) into units 2..10, that is
    // (2,8).
    expectRange(table->getDirtyRange(), 2, 8);
}

TEST_F(TRDataTest, ATableComesBackFromItsArchiveWithBytesUnitsAndDirtyRange)
{
    const float values[] { 1.5f, -2.0f, 0.25f, 8.0f };
    // Four floats make 16 bytes; with the unit size of 4 set below they form 4 units, and (1,2)
    // covers units 1 and 2.
    table->setLength(sizeof values);
    table->setByteSwapElementSize(2);
    // Writes through bytes() happen between lockBytes and unlockBytes; the decoded table's bytes
    // are read the same way.
    table->lockBytes();
    std::memcpy(table->bytes(), values, sizeof values);
    table->unlockBytes();
    table->setUnitSize(0, 4);
    table->markRangeDirty(1, 2);

    TRData* decoded = decode(encode(table));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getUnitSize(), 4);
    EXPECT_EQ(decoded->getUnitCount(), 4);
    expectRange(decoded->getDirtyRange(), 1, 2);
    ASSERT_EQ(decoded->getLength(), static_cast<int32_t>(sizeof values));
    decoded->lockBytes();
    EXPECT_EQ(std::memcmp(decoded->bytes(), values, sizeof values), 0);
    decoded->unlockBytes();

    // A new table without bytes, clean or wholly dirty, reads back as it was.
    auto* fresh = QFAutorelease(QFNew<TRData>());
    // The order matters: markAllDirty is never undone, so the false pass must run first to see a
    // clean new table.
    for (bool dirty : { false, true }) {
        if (dirty)
            fresh->markAllDirty();
        TRData* again = decode(encode(fresh));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->getUnitCount(), 1);
        EXPECT_EQ(again->isClean(), !dirty);
    }
}

TEST_F(TRDataTest, ArchivesWithUnitsOrRangesPastTheirBytesAreRefused)
{
    struct Case {
        const char* what;
        int32_t bytes, dirtyLocation, dirtyLength, unitSize, unitCount;
        bool accepted;
    };
    // With 16 bytes and a unit size of 4, at most 4 units fit, and a dirty range must end by the
    // unit count: (1,3) ends at 4 and passes, while (2,3) ends at 5 and fails. A clean range is
    // exactly (-1,0), so (-1,3) fails. An empty table may still claim one unit of size 1, as a new
    // table does, but not two.
    const Case cases[] {
        { "clean", 16, -1, 0, 4, 4, true },
        { "dirty to the end", 16, 1, 3, 4, 4, true },
        { "unit size 0", 16, -1, 0, 0, 4, false },
        { "negative unit size", 16, -1, 0, -4, 4, false },
        { "more units than bytes", 16, -1, 0, 4, 5, false },
        { "negative unit count", 16, -1, 0, 4, -1, false },
        { "range past the units", 16, 2, 3, 4, 4, false },
        { "range overflowing", 16, 2, 0x7fffffff, 4, 4, false },
        { "negative location", 16, -2, 1, 4, 4, false },
        { "negative length", 16, 1, -1, 4, 4, false },
        { "clean with a length", 16, -1, 3, 4, 4, false },
        { "one unit of an empty table", 0, 0, 1, 1, 1, true },
        { "two units of an empty table", 0, 0, 2, 1, 2, false },
    };
    for (const Case& c : cases) {
        TRData* decoded = decode(tableArchive(c.bytes, c.dirtyLocation, c.dirtyLength, c.unitSize, c.unitCount));
        EXPECT_EQ(decoded != nullptr, c.accepted) << c.what;
        if (decoded) {
            // Accepted archives must restore the range and the count exactly as written.
            expectRange(decoded->getDirtyRange(), c.dirtyLocation, c.dirtyLength);
            EXPECT_EQ(decoded->getUnitCount(), c.unitCount) << c.what;
        }
    }
}

} // namespace FENNIC_TEST_UNIT
