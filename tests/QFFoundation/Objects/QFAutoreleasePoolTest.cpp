/*
 * Tests drive the autorelease pool through its public calls: autoreleasing counted objects,
 * draining, releasing, nesting pools, and setting the threshold and capacity. Each test reads
 * QFCountedObject::liveCount to see how many counted objects are still alive after a drain or a
 * release. QFAutoreleasePoolScope supplies a pool that tests drain through getPool(). A pool made
 * with QFNew becomes the current pool until it is released.
 */
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Autoreleases two fresh objects when it goes, as objects that hand out results do.
class QFTestSpawner : public QFCountedObject {
public:
    // Autoreleasing during its own release puts two new objects into whichever pool is current
    // while the drain runs. That lets the tests see whether the same drain goes on to release
    // them.
    void releaseObjects() override
    {
        QFAutorelease(new QFCountedObject);
        QFAutorelease(new QFCountedObject);
        QFObject::releaseObjects();
    }
};

class QFAutoreleasePoolTest : public testing::Test {
protected:
    // liveCount is a shared static, so it is zeroed before each test; otherwise counts left by
    // earlier tests would skew every check on it.
    void SetUp() override { QFCountedObject::liveCount = 0; }
};

} // namespace

TEST_F(QFAutoreleasePoolTest, BelowTheThresholdADrainKeepsObjectsAndTheReleaseFreesThem)
{
    auto* pool = QFNew<QFAutoreleasePool>();
    pool->setNumberOfObjects(10);
    for (int i = 0; i < 3; i++)
        QFAutorelease(new QFCountedObject);
    // With 3 pending and a threshold of 10, the drain releases nothing. The three stay pending
    // until the pool itself is released.
    pool->drain();
    EXPECT_EQ(QFCountedObject::liveCount, 3);
    EXPECT_EQ(pool->getPendingCount(), 3);
    pool->release();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST_F(QFAutoreleasePoolTest, OneDrainAlsoReleasesWhatTheReleasesAutorelease)
{
    QFAutoreleasePoolScope scope;
    QFAutorelease(new QFTestSpawner);
    EXPECT_EQ(QFCountedObject::liveCount, 1);
    // The drain releases the spawner, whose release autoreleases two more objects into this same
    // pool. The one drain frees those as well, leaving zero pending.
    scope.getPool()->drain();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
    EXPECT_EQ(scope.getPool()->getPendingCount(), 0);
}

TEST_F(QFAutoreleasePoolTest, ADrainReleasesInRoundsOfTheThreshold)
{
    // The scope's argument sets the pool's threshold, here 3. With that threshold, the drain below
    // releases only while at least three objects are pending.
    QFAutoreleasePoolScope scope(3);
    QFAutorelease(new QFCountedObject);
    QFAutorelease(new QFCountedObject);
    QFAutorelease(new QFTestSpawner);
    scope.getPool()->drain();
    // The round of three released the spawner; the two it autoreleased are below the threshold.
    EXPECT_EQ(QFCountedObject::liveCount, 2);
    EXPECT_EQ(scope.getPool()->getPendingCount(), 2);
}

TEST_F(QFAutoreleasePoolTest, ThresholdBelowOneIsAnAssertion)
{
    QFAutoreleasePoolScope scope;
    // After the threshold of 0 is rejected, the test expects the pool to still report 1.
    EXPECT_EQ(raisedExceptionName([&] { scope.getPool()->setNumberOfObjects(0); }), "QFAssertionException");
    EXPECT_EQ(scope.getPool()->getNumberOfObjects(), 1);
}

TEST_F(QFAutoreleasePoolTest, APoolIsNeverAutoreleased)
{
    QFAutoreleasePool* outer = QFAutoreleasePool::getCurrentPool();
    int32_t pending = outer->getPendingCount();
    auto* inner = QFNew<QFAutoreleasePool>();
    // Autoreleasing a pool logs, returns the pool itself and adds nothing to the outer pool. The
    // inner pool therefore has to be released by hand.
    std::string log = capturedLog([&] { EXPECT_EQ(inner->autorelease(), inner); });
    EXPECT_EQ(log, "Cannot autorelease an QFAutoreleasePool\n");
    EXPECT_EQ(outer->getPendingCount(), pending);
    inner->release();
}

TEST_F(QFAutoreleasePoolTest, TheCurrentPoolIsTheInnermostLeftStanding)
{
    QFAutoreleasePool* outer = QFAutoreleasePool::getCurrentPool();
    auto* middle = QFNew<QFAutoreleasePool>();
    auto* inner = QFNew<QFAutoreleasePool>();
    EXPECT_EQ(QFAutoreleasePool::getCurrentPool(), inner);
    // Releasing a pool from the middle leaves the inner one current.
    middle->release();
    EXPECT_EQ(QFAutoreleasePool::getCurrentPool(), inner);
    inner->release();
    EXPECT_EQ(QFAutoreleasePool::getCurrentPool(), outer);
}

TEST_F(QFAutoreleasePoolTest, DamagedObjectsAreRefused)
{
    struct Crafted : QFObject {
        // Any marker value other than QFObjectStateConstructed makes the pool log and skip the
        // object. repair() restores the marker so that the final release goes through.
        void damage() { _stateMarker = 0x12345678; }
        void repair() { _stateMarker = QFObjectStateConstructed; }
    };
    QFAutoreleasePoolScope scope;
    auto* crafted = QFNew<Crafted>();
    crafted->damage();
    std::string log = capturedLog([&] { scope.getPool()->addObject(crafted); });
    EXPECT_NE(log.find("Autoreleasing damaged object"), std::string::npos);
    EXPECT_EQ(scope.getPool()->getPendingCount(), 0);
    // A null argument raises the assertion, and its reason ends by naming the argument.
    EXPECT_NE(raisedExceptionReason([&] { scope.getPool()->addObject(nullptr); }).find(": autoreleasedObject."), std::string::npos);
    crafted->repair();
    crafted->release();
}

TEST_F(QFAutoreleasePoolTest, CapacityMadeInAdvanceHoldsThatManyObjects)
{
    QFAutoreleasePoolScope scope;
    // Room for 65536 entries is made up front. All 65536 autoreleased objects stay pending until
    // the one drain frees them.
    scope.getPool()->setCapacity(65536);
    for (int i = 0; i < 65536; i++)
        QFAutorelease(new QFCountedObject);
    EXPECT_EQ(scope.getPool()->getPendingCount(), 65536);
    scope.getPool()->drain();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

} // namespace FENNIC_TEST_UNIT
