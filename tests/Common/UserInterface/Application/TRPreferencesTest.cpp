/*
 * Checks that TRPreferences takes its flags from a settings store, that its setter writes the new
 * value back into that store, and that reading from no store keeps the values it already holds.
 */
#include "Common/UserInterface/Application/TRPreferences.h"

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

// Where the settings live is process-wide and set once.
TEST(TRPreferencesInOwnProcess, TheRenderersCopiesFollowTheSettingsAndTheSettersWriteThem)
{
    QFScratchFolder folder;
    // The settings file is pointed into a scratch folder before the default preferences are
    // fetched, so every value written here lands in a file of the test's own.
    QFPreferences::setFilePath(QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "engine.plist").c_str())));
    QFPreferences* settings = QFPreferences::getDefaultPreferences();
    ASSERT_NE(settings, nullptr);
    settings->setObjectForKey(QFNumber::createWithBool(true), QFSTR("TRProcessStereoChannelsSeparately"));
    TRPreferences::readFromPreferences(settings);
    EXPECT_FALSE(TRPreferences::alwaysUsesBestQuality()) << "absent is off";
    EXPECT_TRUE(TRPreferences::processesStereoChannelsSeparately());

    TRPreferences::setAlwaysUsesBestQuality(true);
    EXPECT_TRUE(TRPreferences::alwaysUsesBestQuality());
    EXPECT_TRUE(settings->getBoolForKey(QFSTR("TRAlwaysUseBestQuality")));
    // A null store changes nothing: the true written by the setter just above survives.
    TRPreferences::readFromPreferences(nullptr);
    EXPECT_TRUE(TRPreferences::alwaysUsesBestQuality()) << "nothing read from no settings";
}

} // namespace FENNIC_TEST_UNIT
