/*
 * Checks the tone-title look-up in two child processes, one with locales loaded from the build
 * folder and one with no titles at all. Each child gathers its checks into booleans and ends with
 * exit code 0 only when all of them hold. The parent compares that code and nothing else. Running
 * each case in a fresh child keeps titles cached by one case from being seen by the other.
 */
#include "Common/UserInterface/Application/TRToneTitles.h"

#include "Common/Model/Scales/WBToneScale.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Tone titles are read once per process, so each test runs its look-ups in a process of its own.

namespace FENNIC_TEST_UNIT {

TEST(TRToneTitlesTest, TheShippedLocalesNameTheNotesWithTwentyOneTitles)
{
    // ctest sets FENNIC_BUILD_DIR; run by hand without it, the locale file cannot be found and the
    // test is skipped rather than failed.
    const char* buildDirectory = std::getenv("FENNIC_BUILD_DIR");
    if (!buildDirectory)
        GTEST_SKIP() << "FENNIC_BUILD_DIR names the build folder; ctest sets it";
    const std::string path = std::string(buildDirectory) + "/resources/Locales.xml";
    // Two calls must return the same list. A retain count of at least three after two calls, with
    // both released at the end, shows each call hands its caller a reference. std::_Exit skips
    // destructors and atexit handlers, so nothing after the verdict can change the exit code.
    EXPECT_EXIT(
        {
            QFAutoreleasePoolScope pool;
            QFList* locales = QFLocale::createLocalesWithContentsOfFile(QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str())));
            // German has no titles of its own and reads the English ones.
            QFLocale::setCurrentLocale(QFLocale::getLocaleForLanguage(QFSTR("German")));
            QFList* titles = TRGetToneTitles();
            QFList* again = TRGetToneTitles();
            const bool same = titles && titles == again;
            const bool retainedForCaller = titles && titles->getRetainCount() >= 3;
            const bool complete = titles && titles->getCount() == 21 &&
                                  std::strcmp(static_cast<QFString*>(titles->getObjectAtIndex(18))->getCString(), "B") == 0 &&
                                  std::strcmp(static_cast<QFString*>(titles->getObjectAtIndex(20))->getCString(), "Cb") == 0;
            QFRelease(again);
            QFRelease(titles);
            QFString* name = WBToneScale::getDefaultToneScale()->getNoteNameWithOctave(61);
            const bool names = name && std::strcmp(name->getCString(), "C# 3") == 0;
            std::_Exit(locales && same && retainedForCaller && complete && names ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// With no locale loaded, each look-up reports the fatal error and answers null; the second call
// shows the failure is not remembered as a success.
TEST(TRToneTitlesTest, WithoutTitlesEachLookUpIsAFatalErrorAndAnswersNull)
{
    // QFDisableTermination keeps the fatal error from ending the child. The hook stores the
    // error's text in gFatalText, which is then compared with the expected message.
    EXPECT_EXIT(
        {
            QFAutoreleasePoolScope pool;
            QFDisableTermination();
            QFSetFatalErrorHook(&recordFatalError);
            QFList* first = TRGetToneTitles();
            const bool reported = std::strcmp(gFatalText, "Tone titles not defined.") == 0;
            QFList* second = TRGetToneTitles();
            // Names need titles; without them a scale names nothing and parses only letters.
            WBToneScale* scale = WBToneScale::getDefaultToneScale();
            const bool unnamed = scale->getNoteNameWithOctave(60) == nullptr;
            const bool parses = WBToneScale::parseNoteName(QFSTR("B3"), nullptr) == 71;
            std::_Exit(!first && !second && reported && unnamed && parses ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace FENNIC_TEST_UNIT
