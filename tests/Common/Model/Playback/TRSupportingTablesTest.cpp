/*
 * Tests TRSupportingTables. The 1024-point fade table follows (1 - cos(πi/1024)) / 2 and the sine
 * table follows sin(πi/1024). getSharedTables returns one instance to every thread. The class is
 * registered by name, so a fresh object can be made through its description, initialised with init
 * and released afterwards.
 */
#include "Common/Model/Playback/TRSupportingTables.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

TEST(TRSupportingTablesTest, FadeRisesFromZeroToJustBelowOneAndSineIsAHalfSine)
{
    TRSupportingTables* tables = TRSupportingTables::getSharedTables();
    ASSERT_EQ(tables->getFadeTableSize(), 1024);
    ASSERT_EQ(tables->getSineTableSize(), 1024);
    const float* fade = tables->getFadeTable();
    const float* sine = tables->getSineTable();
    struct Case {
        int32_t index;
        float fade;
        float sine;
    };
    // At 256: fade (1 - cos(π/4)) / 2 ≈ 0.1464 and sine sin(π/4) ≈ 0.7071. At 512: fade 0.5 and
    // sine 1.
    for (const Case& c : { Case { 0, 0.0f, 0.0f }, Case { 256, 0.14644661f, 0.70710678f }, Case { 512, 0.5f, 1.0f },
             Case { 768, 0.85355339f, 0.70710678f } }) {
        EXPECT_NEAR(fade[c.index], c.fade, 1e-6f) << "fade at " << c.index;
        EXPECT_NEAR(sine[c.index], c.sine, 1e-6f) << "sine at " << c.index;
    }
    // The last index is 1023, not 1024, so the fade stops at about 1 - 2.4e-6: below 1 but above
    // 0.99999.
    EXPECT_LT(fade[1023], 1.0f);
    EXPECT_GT(fade[1023], 0.99999f);
    for (int32_t i = 1; i < 1024; i++)
        ASSERT_LT(fade[i - 1], fade[i]) << i;
}

TEST(TRSupportingTablesTest, EveryThreadGetsTheOneSharedInstanceMadeOnFirstUse)
{
    std::vector<TRSupportingTables*> seen(6);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 6; t++)
        threads.emplace_back([&seen, t] { seen[t] = TRSupportingTables::getSharedTables(); });
    for (std::thread& thread : threads)
        thread.join();
    for (TRSupportingTables* tables : seen)
        EXPECT_EQ(tables, TRSupportingTables::getSharedTables());
}

TEST(TRSupportingTablesTest, TheClassIsRegisteredByNameAndItsFactoryMakesOwnTables)
{
    // The result is discarded; the call comes before the lookup by name below.
    TRSupportingTables::getSharedTables()->getClassDescription();
    QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(QFSTR("TRSupportingTables"));
    ASSERT_NE(description, nullptr);
    // createNewObject returns an object that still needs init. The final release balances it.
    auto* own = static_cast<TRSupportingTables*>(description->createNewObject());
    own->init();
    // A different fade pointer shows that the new object built its own tables rather than sharing
    // the singleton's.
    EXPECT_NE(own->getFadeTable(), TRSupportingTables::getSharedTables()->getFadeTable());
    EXPECT_EQ(own->getSineTable()[512], 1.0f);
    own->release();
}

} // namespace FENNIC_TEST_UNIT
