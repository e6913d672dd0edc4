#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFUserInterface/Views/QFView.h"
#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

// A controller without a view loads a plain 64 × 64 one when first asked, once; installing
// loads it too. An all-zero rectangle keeps the view's frame, any other becomes it; uninstalling
// takes the view out again.
TEST(QFViewControllerTest, AViewIsLoadedWhenFirstNeededAndInstalledWithItsOwnFrameOrTheOneGiven)
{
    QFAutoreleasePoolScope pool;
    QFScopedRelease<QFViewController> controller(QFNew<QFViewController>());
    QFView* view = controller->getView();
    ASSERT_NE(view, nullptr);
    const QFRect frame = view->getFrame();
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 0);
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 64);
    EXPECT_EQ(controller->getView(), view) << "loaded once";

    QFScopedRelease<QFView> superview(QFNew<QFView>());
    superview->setFrame(0, 0, 300, 200);
    QFScopedRelease<QFViewController> installing(QFNew<QFViewController>());
    installing->installViewInView(superview.get(), 0, 0, 0, 0);
    QFView* installed = installing->getView();
    EXPECT_EQ(installed->getSuperview(), superview.get());
    EXPECT_EQ(installed->getFrame().width, 64) << "all zeros keep the frame";
    installing->uninstallView();
    EXPECT_EQ(installed->getSuperview(), nullptr);
    EXPECT_EQ(superview->getSubviews()->getCount(), 0);

    QFView* given = QFAutorelease(QFNew<QFView>());
    installing->setView(given);
    installing->installViewInView(superview.get(), 10, 20, 30, 40);
    EXPECT_EQ(installing->getView(), given);
    EXPECT_EQ(given->getFrame().x, 10);
    EXPECT_EQ(given->getFrame().height, 40);
}

} // namespace FENNIC_TEST_UNIT
