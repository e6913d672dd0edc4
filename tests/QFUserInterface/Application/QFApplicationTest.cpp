#include "QFUserInterface/Application/QFApplication.h"

#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** What an alert showed, and the button the test presses. */
struct AlertRecord {
    int32_t pressed = 0;
    int32_t shown = 0;
    std::vector<std::string> seen;
};

std::string textOrNull(QFString* text)
{
    return text ? text->getCString() : "(null)";
}

int32_t pressButton(QFString* title, QFString* text, QFString* first, QFString* second, QFString* third, void* context)
{
    auto* record = static_cast<AlertRecord*>(context);
    record->shown++;
    record->seen = { textOrNull(title), textOrNull(text), textOrNull(first), textOrNull(second), textOrNull(third) };
    return record->pressed;
}

class QFApplicationTest : public testing::Test {
protected:
    void SetUp() override { QFApplication::setAlertPanelHook(&pressButton, &record); }
    void TearDown() override { QFApplication::setAlertPanelHook(nullptr, nullptr); }

    AlertRecord record;
};

} // namespace

TEST_F(QFApplicationTest, TheHookAnswersForTheUserAndSeesTheButtonsThatExist)
{
    QFApplication* application = QFApplication::getApplication();
    ASSERT_EQ(application, QFApplication::getApplication());
    struct Case {
        QFString* first;
        QFString* second;
        QFString* third;
        std::vector<std::string> buttons;
    };
    const Case cases[] {
        { nullptr, nullptr, nullptr, { "OK", "(null)", "(null)" } },
        { QFSTR(""), QFSTR("Cancel"), QFSTR(""), { "OK", "Cancel", "(null)" } },
        { QFSTR("Always Update"), QFSTR("Don't Update"), QFSTR("Ask"), { "Always Update", "Don't Update", "Ask" } },
    };
    for (const Case& c : cases) {
        record.pressed = 1;
        EXPECT_EQ(application->runAlertPanel(QFSTR("Title"), QFSTR("Text"), c.first, c.second, c.third), 1);
        EXPECT_EQ(std::vector<std::string>(record.seen.begin() + 2, record.seen.end()), c.buttons);
    }
    record.pressed = 0;
    EXPECT_EQ(application->runAlertPanel(nullptr, QFSTR("Only text"), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(record.seen[0], "(null)");
    EXPECT_EQ(record.seen[1], "Only text");
}

TEST_F(QFApplicationTest, WithoutAHookTheAlertIsLoggedAndItsFirstButtonPressed)
{
    QFApplication::setAlertPanelHook(nullptr, nullptr);
    int32_t pressed = -1;
    const std::string log = capturedLog([&] {
        pressed = QFApplication::getApplication()->runAlertPanel(QFSTR("Read Scala Format Scale"), QFSTR("Cannot Read File x.scl!"),
                                                                QFSTR("Yes"), QFSTR("No"), nullptr);
    });
    EXPECT_EQ(pressed, 0);
    EXPECT_NE(log.find("Read Scala Format Scale"), std::string::npos);
    EXPECT_NE(log.find("Cannot Read File x.scl!"), std::string::npos);
    EXPECT_EQ(record.shown, 0);
}

TEST_F(QFApplicationTest, AnAlertWithoutTextIsRefused)
{
    EXPECT_EQ(raisedExceptionName([] { QFApplication::getApplication()->runAlertPanel(QFSTR("Title"), nullptr, nullptr, nullptr, nullptr); }),
              "QFAssertionException");
    EXPECT_EQ(record.shown, 0);
}
