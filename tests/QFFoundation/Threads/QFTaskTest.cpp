#include "QFFoundation/Threads/QFTask.h"

#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A handler's argument: it notes its letter in the journal the test reads.
struct Mark {
    std::string* journal;
    char letter;
};

void note(void* argument)
{
    auto* mark = static_cast<Mark*>(argument);
    mark->journal->push_back(mark->letter);
}

class QFTaskTest : public testing::Test {
protected:
    QFTask* task = QFTask::getCurrentTask();
    std::string journal;
    Mark a { &journal, 'A' };
    Mark b { &journal, 'B' };
    Mark c { &journal, 'C' };
};

TEST_F(QFTaskTest, HandlersRunFromTheLastRegisteredToTheFirstAndOnlyOnce)
{
    for (Mark* mark : { &a, &b, &c })
        task->addTerminationHandler(&note, mark);

    task->runTerminationHandlers();
    EXPECT_EQ(journal, "CBA");
    task->runTerminationHandlers();
    EXPECT_EQ(journal, "CBA");
}

TEST_F(QFTaskTest, RemovingAHandlerTakesOutOnlyThatPair)
{
    for (Mark* mark : { &a, &b, &c })
        task->addTerminationHandler(&note, mark);
    task->removeTerminationHandler(&note, &b);
    Mark unknown { &journal, 'X' };
    task->removeTerminationHandler(&note, &unknown);

    task->runTerminationHandlers();
    EXPECT_EQ(journal, "CA");
}

TEST_F(QFTaskTest, ReleaseObjectAtTerminationReleasesTheObject)
{
    const int32_t live = QFCountedObject::liveCount;
    task->releaseObjectAtTermination(QFNew<QFCountedObject>());
    task->releaseObjectAtTermination(nullptr);
    EXPECT_EQ(QFCountedObject::liveCount, live + 1);

    task->runTerminationHandlers();
    EXPECT_EQ(QFCountedObject::liveCount, live);
}

// What is pending in the current pool is gone before the handlers run, and what they
// autorelease is gone when the run ends.
TEST_F(QFTaskTest, HandlersRunBetweenTwoDrainsOfTheCurrentPool)
{
    const int32_t live = QFCountedObject::liveCount;
    QFAutorelease(QFNew<QFCountedObject>());
    struct Seen {
        int32_t liveWhenRun = -1;
    } seen;
    task->addTerminationHandler(
        [](void* argument) {
            static_cast<Seen*>(argument)->liveWhenRun = QFCountedObject::liveCount;
            QFAutorelease(QFNew<QFCountedObject>());
        },
        &seen);

    task->runTerminationHandlers();
    EXPECT_EQ(seen.liveWhenRun, live);
    EXPECT_EQ(QFCountedObject::liveCount, live);
}

TEST_F(QFTaskTest, ExitOfAnotherTaskIsObsolete)
{
    QFTask* other = QFAutorelease(QFNew<QFTask>());
    EXPECT_EQ(raisedExceptionName([&] { other->exit(); }), "QFFunctionIsObsoleteException");
}

TEST(QFTaskDeathTest, ExitRunsTheHandlersAndEndsTheProcessWithStatusZero)
{
    EXPECT_EXIT(
        {
            QFTask::getCurrentTask()->addTerminationHandler([](void*) { std::fputs("handlers ran", stderr); }, nullptr);
            QFTask::getCurrentTask()->exit();
        },
        testing::ExitedWithCode(0), "handlers ran");
}

} // namespace
