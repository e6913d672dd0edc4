#include "QFFoundation/Model/QFUndoManager.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// A manager with an unnamed step under a named one. The steps are never performed, so their
// target needs no methods.
QFUndoManager* managerWithTwoSteps()
{
    QFUndoManager* manager = QFAutorelease(QFNew<QFUndoManager>());
    QFString* target = QFAutorelease(QFNew<QFString>());
    manager->registerUndoWithTarget(target, "setCString", "v*", "a");
    manager->closeFrame();
    manager->registerUndoWithTarget(target, "setCString", "v*", "b");
    manager->setActionName(QFSTR("Moving Melody"));
    manager->closeFrame();
    return manager;
}

// The plain titles are translated once per process, so the test runs in a fresh one.
TEST(QFUndoManagerTitles, TitlesAreTranslatedThroughTheUndoManagerTable)
{
    EXPECT_EXIT(
        {
            QFMakeLocale("English", {});
            QFLocale::setCurrentLocale(QFMakeLocale("German", {
                                                                  { "Undo // UndoManager", "Widerrufen" },
                                                                  { "Undo %@ // UndoManager", "%@ widerrufen" },
                                                              }));
            QFUndoManager* manager = managerWithTwoSteps();
            const std::string named = QFTextOf(manager->getUndoMenuTitle());
            QFList* titles = manager->getUndoMenuTitles();
            const std::string first = QFTextOf(static_cast<QFString*>(titles->getObjectAtIndex(0)));
            const std::string plain = QFTextOf(static_cast<QFString*>(titles->getLastObject()));
            const std::string redo = QFTextOf(manager->getRedoMenuTitle());
            // Named titles follow the current locale at every call; plain ones keep their first text.
            QFLocale::setCurrentLocale(nullptr);
            const std::string namedLater = QFTextOf(manager->getUndoMenuTitle());
            const std::string plainLater = QFTextOf(static_cast<QFString*>(manager->getUndoMenuTitles()->getLastObject()));
            if (named != "Moving Melody widerrufen" || first != named || plain != "Widerrufen" || redo != "Redo" ||
                namedLater != "Undo Moving Melody" || plainLater != "Widerrufen") {
                std::fprintf(stderr, "%s | %s | %s | %s | %s | %s\n", named.c_str(), first.c_str(), plain.c_str(),
                             redo.c_str(), namedLater.c_str(), plainLater.c_str());
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
