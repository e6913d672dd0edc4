/*
 * Checks WBPosValue and its subclass WBPosValue2, which adds a second value: sorting by value,
 * copying and archiving. SetUp asks a throwaway WBPosValue2 for its class description before any
 * archive is decoded. Current archives are produced by the archiver and read back. Older version 0
 * and 1 archives holding floats are written by hand with handWrittenArchive.
 */
#include "Common/Model/Curves/WBPosValue.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "Time/WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class WBPosValueTest : public testing::Test {
protected:
    void SetUp() override { WBPosValue2::createWithPositionAndValues(0.0, 0.0, 0.0)->getClassDescription(); }

    QFObject* decode(QFData* archive) { return QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(archive); }
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }
};

// Every element is cast to WBPosValue, which also covers WBPosValue2 items.
std::vector<double> valuesOf(QFList* list)
{
    std::vector<double> values;
    for (int32_t i = 0; i < list->getCount(); i++)
        values.push_back(static_cast<WBPosValue*>(list->getObjectAtIndex(i))->getValue());
    return values;
}

} // namespace

TEST_F(WBPosValueTest, SortingByValuePutsTheLargestFirst)
{
    QFList* list = QFList::createWithObjects(WBPosValue::createWithPositionAndValue(0.0, 1.0), WBPosValue::createWithPositionAndValue(1.0, 3.0),
                                             WBPosValue::createWithPositionAndValue(2.0, 2.0), WBPosValue2::createWithPositionAndValues(3.0, -1.0, 9.0));
    // compareByValue puts the largest value first; the WBPosValue2 is sorted by its first value,
    // -1, not by its second, 9. Position 1.0 belongs to the entry with value 3.0.
    list->sortUsingFunction(&WBPosValue::compareByValue, nullptr);
    EXPECT_EQ(valuesOf(list), (std::vector<double> { 3.0, 2.0, 1.0, -1.0 }));
    EXPECT_EQ(static_cast<WBPosValue*>(list->getObjectAtIndex(0))->getPosition(), 1.0);
}

TEST_F(WBPosValueTest, CopiesKeepEveryValueAndAreIndependent)
{
    WBPosValue2* original = WBPosValue2::createWithPositionAndValues(1.5, 2.5, 3.5);
    // The dynamic_cast checks that the copy is still a WBPosValue2. The original is zeroed
    // afterwards, so the copy keeping the old values shows it holds its own.
    auto* copy = dynamic_cast<WBPosValue2*>(QFAutorelease(original->copy()));
    ASSERT_NE(copy, nullptr);
    original->setValue(0.0);
    original->setSecondValue(0.0);
    EXPECT_EQ(copy->getPosition(), 1.5);
    EXPECT_EQ(copy->getValue(), 2.5);
    EXPECT_EQ(copy->getSecondValue(), 3.5);
}

TEST_F(WBPosValueTest, ArchivesHoldDoublesAndOlderOnesFloats)
{
    // Neither 0.1 nor -1e-300 survives a round trip through float (-1e-300 underflows to -0 in
    // float), so exact equality shows the current archive keeps doubles.
    auto* decoded = dynamic_cast<WBPosValue*>(decode(encode(WBPosValue::createWithPositionAndValue(0.1, -1e-300))));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getPosition(), 0.1);
    EXPECT_EQ(decoded->getValue(), -1e-300);

    // The second value has no place in the archive.
    auto* pair = dynamic_cast<WBPosValue2*>(decode(encode(WBPosValue2::createWithPositionAndValues(4.0, 5.0, 6.0))));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->getPosition(), 4.0);
    EXPECT_EQ(pair->getValue(), 5.0);
    EXPECT_EQ(pair->getSecondValue(), 0.0);

    for (int32_t version : { 0, 1 }) {
        QFData* archive = handWrittenArchive({ { "WBPosValue", version } }, { 1 }, [](QFTypedStream* stream) {
            stream->writeFloat(0.1f);
            stream->writeFloat(7.25f);
        });
        auto* old = dynamic_cast<WBPosValue*>(decode(archive));
        ASSERT_NE(old, nullptr) << version;
        // Float 0.1 widened to double differs from the double 0.1, hence the cast; 7.25 is exact
        // in float, so it needs none.
        EXPECT_EQ(old->getPosition(), static_cast<double>(0.1f));
        EXPECT_EQ(old->getValue(), 7.25);
    }
    // Cut short, an archive is refused.
    QFData* cut = handWrittenArchive({ { "WBPosValue", 2 } }, { 1 }, [](QFTypedStream* stream) { stream->writeDouble(1.0); });
    EXPECT_EQ(decode(cut), nullptr);
}

} // namespace FENNIC_TEST_UNIT
