/*
 * Checks the process-wide effects of QFUserInterfaceSetUp. It returns the default notification
 * center and runs on the main thread. It seeds the project's random generator with the current
 * time in seconds and leaves the C run time's generator unseeded. It registers the framework's
 * user-interface classes so they can be found by name. Each test needs a fresh process because the
 * set-up changes this state only once.
 */
#include "QFUserInterface/Application/QFApplication.h"

#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFRandom.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace FENNIC_TEST_UNIT {

namespace {

// Reseeds the project's generator and answers its first draw, so a candidate seed can be replayed
// and compared.
int32_t firstDrawOfSeed(uint32_t seed)
{
    QFSeedRandom(seed);
    return QFRandom();
}

// The set-up changes process-wide state once: each test has a process of its own.
TEST(QFUserInterfaceSetUpInOwnProcess, SeedsTheProjectsGeneratorWithTheTimeAndLeavesTheRunTimesAlone)
{
    // The seed time is only known to lie between these two readings. For example, 1000 and 1001
    // mean both seconds are tried, and one of them must reproduce the draw.
    const uint32_t before = static_cast<uint32_t>(QFGetTime());
    QFNotificationCenter* center = QFUserInterfaceSetUp();
    const uint32_t after = static_cast<uint32_t>(QFGetTime());
    const int32_t drawn = QFRandom();

    EXPECT_EQ(center, QFNotificationCenter::getDefaultCenter());
    EXPECT_TRUE(QFThread::getCurrentThread()->isMainThread());
    bool seededWithTheTime = false;
    for (uint32_t seconds = before; seconds <= after; seconds++)
        seededWithTheTime |= firstDrawOfSeed(seconds) == drawn;
    EXPECT_TRUE(seededWithTheTime) << "drew " << drawn << " for a time between " << before << " and " << after;

    // The C run time's generator is still unseeded, as at the start of a process.
    const int32_t runTimeDraw = std::rand();
    std::srand(1);
    EXPECT_EQ(runTimeDraw, std::rand());
}

TEST(QFUserInterfaceSetUpInOwnProcess, RegistersTheFrameworksClassesSoLoadersFindThemByName)
{
    const char* const names[] { "QFEvent", "QFResponder", "QFWindow", "QFMenu", "QFMenuItem", "QFWindowController" };
    // None of these names resolves before the set-up, and each one does after it.
    for (const char* name : names)
        EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFString::createWithCString(name)), nullptr) << name << " before";
    QFUserInterfaceSetUp();
    for (const char* name : names)
        EXPECT_NE(QFClassDescription::getClassDescriptionWithName(QFString::createWithCString(name)), nullptr) << name;
}

} // namespace

} // namespace FENNIC_TEST_UNIT
