/*
 * Tests the raw note separation model: creating it from time, strength and kind, sorting by
 * strength, copying, and archiving through an archiver and unarchiver. Hand-written archives of
 * versions 1 to 5 check how older layouts read back, including kinds that older versions store
 * differently and the direction that version 5 adds. Archives with non-finite times or missing
 * fields must decode to null.
 */
#include "Common/Model/Detection/TRRawNoteSeparation.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "Time/WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRRawNoteSeparationTest : public testing::Test {
protected:
    void SetUp() override { TRRawNoteSeparation::createWithTimeStrengthAndKind(0.0, 0.0f, 0)->getClassDescription(); }

    TRRawNoteSeparation* decode(QFData* archive)
    {
        // dynamic_cast yields nullptr when there is no root or the root is of another class, so a
        // refused archive tests as null.
        return dynamic_cast<TRRawNoteSeparation*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(archive));
    }
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }
};

// Every field is set away from its default and to a value distinct from the others, so a field
// that is dropped or swapped shows up as a mismatch.
TRRawNoteSeparation* fullSeparation()
{
    auto* separation = TRRawNoteSeparation::createWithTimeStrengthAndKind(1.25, 0.75f, TRRawNoteSeparation::kPitchChange);
    separation->setOnsetTime(1.2);
    separation->setLinkedStrength(0.5f);
    separation->setLevel(0.3f);
    separation->setLowBandRise(1.5f);
    separation->setHighBandRise(2.5f);
    separation->setLowBandPeak(3.5f);
    separation->setHighBandPeak(4.5f);
    separation->setDirection(-1);
    return separation;
}

void expectSameFields(TRRawNoteSeparation* actual, TRRawNoteSeparation* expected)
{
    // Comparisons are exact, so copying and archiving must keep every float and double unchanged.
    EXPECT_EQ(actual->getTime(), expected->getTime());
    EXPECT_EQ(actual->getOnsetTime(), expected->getOnsetTime());
    EXPECT_EQ(actual->getStrength(), expected->getStrength());
    EXPECT_EQ(actual->getLinkedStrength(), expected->getLinkedStrength());
    EXPECT_EQ(actual->getLevel(), expected->getLevel());
    EXPECT_EQ(actual->getLowBandRise(), expected->getLowBandRise());
    EXPECT_EQ(actual->getHighBandRise(), expected->getHighBandRise());
    EXPECT_EQ(actual->getLowBandPeak(), expected->getLowBandPeak());
    EXPECT_EQ(actual->getHighBandPeak(), expected->getHighBandPeak());
    EXPECT_EQ(actual->getKind(), expected->getKind());
    EXPECT_EQ(actual->getDirection(), expected->getDirection());
}

// A separation of the version with time 2.0, onset 1.9, features 0.1 to 0.7 and the kind; an
// extra float for version 2 and the direction from version 5 on.
QFData* separationArchive(int32_t version, int32_t kind, int32_t direction, double time = 2.0)
{
    // The stream holds the time, the onset, seven floats whose first is the strength (0.1) and
    // last the high band peak (0.7), and then the kind.
    return handWrittenArchive({ { "TRRawNoteSeparation", version } }, { 1 }, [&](QFTypedStream* stream) {
        stream->writeDouble(time);
        stream->writeDouble(1.9);
        for (int32_t i = 1; i <= 7; i++)
            stream->writeFloat(static_cast<float>(i) / 10.0f);
        stream->writeInt(kind);
        // Only version 2 carries this extra float, and it has to be passed over for the fields
        // after it to line up.
        if (version == 2)
            stream->writeFloat(99.0f);
        if (version >= 5)
            stream->writeInt(direction);
    });
}

} // namespace

TEST_F(TRRawNoteSeparationTest, MadeWithTimeStrengthAndKindAndSortedWeakestFirst)
{
    auto* separation = TRRawNoteSeparation::createWithTimeStrengthAndKind(3.5, 0.25f, TRRawNoteSeparation::kHighBandOnset);
    // Until set, the onset time equals the time; level and direction start at zero, and
    // kHighBandOnset reads as 2.
    EXPECT_EQ(separation->getTime(), 3.5);
    EXPECT_EQ(separation->getOnsetTime(), 3.5);
    EXPECT_EQ(separation->getStrength(), 0.25f);
    EXPECT_EQ(separation->getKind(), 2);
    EXPECT_EQ(separation->getLevel(), 0.0f);
    EXPECT_EQ(separation->getDirection(), 0);

    QFList* list = QFList::createWithObjects(TRRawNoteSeparation::createWithTimeStrengthAndKind(0.0, 0.5f, 1),
                                             TRRawNoteSeparation::createWithTimeStrengthAndKind(1.0, 0.1f, 1),
                                             TRRawNoteSeparation::createWithTimeStrengthAndKind(2.0, 0.9f, 1));
    // compareByStrength sorts ascending, weakest first.
    list->sortUsingFunction(&TRRawNoteSeparation::compareByStrength, nullptr);
    std::vector<float> strengths;
    for (int32_t i = 0; i < list->getCount(); i++)
        strengths.push_back(static_cast<TRRawNoteSeparation*>(list->getObjectAtIndex(i))->getStrength());
    EXPECT_EQ(strengths, (std::vector<float> { 0.1f, 0.5f, 0.9f }));
}

TEST_F(TRRawNoteSeparationTest, ACopyEqualsTheOriginalAndIsIndependent)
{
    TRRawNoteSeparation* original = fullSeparation();
    auto* copy = dynamic_cast<TRRawNoteSeparation*>(QFAutorelease(original->copy()));
    ASSERT_NE(copy, nullptr);
    expectSameFields(copy, fullSeparation());
    // Changing the original after copying must leave the copy at strength 0.75 and kind
    // kPitchChange.
    original->setStrength(0.0f);
    original->setKind(0);
    EXPECT_EQ(copy->getStrength(), 0.75f);
    EXPECT_EQ(copy->getKind(), TRRawNoteSeparation::kPitchChange);
}

TEST_F(TRRawNoteSeparationTest, ArchivesOfEveryVersionReadBack)
{
    TRRawNoteSeparation* original = fullSeparation();
    TRRawNoteSeparation* decoded = decode(encode(original));
    ASSERT_NE(decoded, nullptr);
    expectSameFields(decoded, original);

    struct Case {
        int32_t version;
        int32_t storedKind;
        int32_t kind;
        int32_t direction;
    };
    // Versions 2 and 3 turn stored kind 3 into 8 and 6 into 64, while 9 and -1 pass through;
    // version 1 turns 0 into 1. From version 4 on, kinds read as stored, and the direction reads
    // as 0 before version 5.
    const Case cases[] {
        { 1, 0, 1, 0 },  { 2, 3, 8, 0 },  { 3, 3, 8, 0 },  { 3, 6, 64, 0 }, { 3, 9, 9, 0 },
        { 3, -1, -1, 0 }, { 4, 3, 3, 0 },  { 5, 3, 3, 1 },  { 5, 64, 64, -1 },
    };
    for (const Case& c : cases) {
        TRRawNoteSeparation* separation = decode(separationArchive(c.version, c.storedKind, c.direction));
        ASSERT_NE(separation, nullptr) << c.version;
        EXPECT_EQ(separation->getTime(), 2.0);
        EXPECT_EQ(separation->getOnsetTime(), 1.9);
        EXPECT_EQ(separation->getStrength(), 0.1f);
        EXPECT_EQ(separation->getHighBandPeak(), 0.7f) << c.version;
        EXPECT_EQ(separation->getKind(), c.kind) << "version " << c.version << " kind " << c.storedKind;
        EXPECT_EQ(separation->getDirection(), c.direction) << c.version;
    }
}

TEST_F(TRRawNoteSeparationTest, ArchivesWithTimesThatAreNotFiniteOrCutShortAreRefused)
{
    // A NaN or infinite time makes the whole archive refused.
    EXPECT_EQ(decode(separationArchive(5, 1, 0, std::numeric_limits<double>::quiet_NaN())), nullptr);
    EXPECT_EQ(decode(separationArchive(5, 1, 0, std::numeric_limits<double>::infinity())), nullptr);
    // A version-5 reader expects the direction that a version-4 archive lacks.
    QFData* cut = handWrittenArchive({ { "TRRawNoteSeparation", 5 } }, { 1 }, [](QFTypedStream* stream) {
        stream->writeDouble(1.0);
        stream->writeDouble(1.0);
        for (int32_t i = 0; i < 7; i++)
            stream->writeFloat(0.0f);
        // The stream ends after the kind, so reading the direction runs out of data.
        stream->writeInt(1);
    });
    EXPECT_EQ(decode(cut), nullptr);
}

} // namespace FENNIC_TEST_UNIT
