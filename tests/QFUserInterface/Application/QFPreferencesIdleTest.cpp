/*
 * Checks that the application's idle pass, QFEventLoopDidProcessEvent, writes changed preferences
 * once per pass no matter how many changes came before it, and not at all when nothing changed.
 * QFSavingCounter counts calls to writePreferences and still writes, so the file exists
 * afterwards.
 */
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

class QFSavingCounter : public QFPreferences {
public:
    bool writePreferences() override
    {
        writes++;
        return QFPreferences::writePreferences();
    }
    int32_t writes = 0;
};

TEST(QFPreferencesIdle, TheApplicationsIdlePassSavesTheChangesOfItsCycleOnce)
{
    char folder[] = "/tmp/fennic-preferences-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/settings.xml";
    // Delivers notifications queued before this test, so the write counts below come only from
    // this test's changes.
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    QFPreferences::setRegistryPath(nullptr);
    QFPreferences::setFilePath(QFFilePath::createWithPosixPath(QFString::createWithCString(file.c_str())));
    QFSavingCounter* preferences = QFNew<QFSavingCounter>();

    for (int32_t cycle = 1; cycle <= 2; cycle++) {
        for (int32_t i = 0; i < 10; i++)
            preferences->setObjectForKey(QFNumber::createWithInt(cycle * 100 + i), QFSTR("QFTestCounter"));
        QFEventLoopDidProcessEvent(nullptr);
        EXPECT_EQ(preferences->writes, cycle);
    }
    QFEventLoopDidProcessEvent(nullptr);
    // A third pass with no new change must leave the count at 2.
    EXPECT_EQ(preferences->writes, 2);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));

    QFRelease(preferences);
    std::filesystem::remove_all(folder);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
