/*
 * Tests QFMessagePort request/reply between threads and processes. The fixture creates a server
 * port under a unique name, using the answer handler and a 64-byte room, and opens a client on it
 * by name. Each sendRequest reaches answer on the server's side. The handler counts calls in
 * gHandled and replies with its port's context text, or "peer", before the request. Certain
 * request texts make it reply null, raise, reply too large, or sleep, so refusals, timeouts and
 * shutdown can be seen. The process tests run the server in a QFTestPeer child, so killing it
 * separates a disconnect from a timeout.
 */
#include "QFFoundation/IPC/QFMessagePort.h"

#include "Platform/IPC/QFPlatformSharedName.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFData.h"
#include "QFTestPeer.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The length counts only the text's bytes, with no terminating zero.
QFData* dataOf(const std::string& text)
{
    return QFData::createWithBytes(text.data(), static_cast<int32_t>(text.size()));
}

// Null data becomes nullopt, so a null reply is told apart from an empty one. The bytes are read
// between lockBytes and unlockBytes.
std::optional<std::string> textOf(QFData* data)
{
    if (!data)
        return std::nullopt;
    data->lockBytes();
    std::string text(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlockBytes();
    return text;
}

// The process id and a counter keep names apart across test processes running side by side and
// across repeated fixtures in one process.
std::string uniqueName(const char* what)
{
    static std::atomic<int> count { 0 };
    return std::string("test-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

QFString* stringOf(const std::string& text)
{
    return QFString::createWithCString(text.c_str());
}

// These are atomic because the handler runs on the server's thread while the test reads them.
std::atomic<int> gHandled { 0 };
std::atomic<bool> gSlowStarted { false };
std::atomic<bool> gSlowFinished { false };

// Replies with the context's text before what came; a few requests ask for something else.
QFData* answer(QFMessagePort* port, QFData* request)
{
    gHandled++;
    // The peer process's port has no context, so its replies start with "peer".
    std::string prefix = port->getContext() ? static_cast<QFString*>(port->getContext())->getCString() : "peer";
    std::optional<std::string> text = textOf(request);
    // Both a null request and an empty one arrive here as null.
    if (!text)
        return dataOf(prefix + ":(none)");
    if (*text == "silence")
        return nullptr;
    if (*text == "raise")
        QFExceptionRaise(QFSTR("QFTestException"), "raised on request");
    if (*text == "big")
        return QFData::createWithLength(65);
    if (*text == "slow") {
        gSlowStarted = true;
        // The sleep outlasts the 0.3-second timeouts of the process tests, and lets the release
        // test catch the handler mid-run.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        gSlowFinished = true;
    }
    return dataOf(prefix + ":" + *text);
}

// The room is in bytes per message. A request of 60 'x' comes back as "srv:" plus 60, which is
// exactly 64.
constexpr int32_t kRoom = 64;

// The child creates its port with no context, then retains it so it outlives any autorelease. It
// reports "ready" and waits in pause until the test kills it.
QFTestPeerRole gPortServer("port-server", [](const std::vector<std::string>& arguments) {
    QFMessagePort* port = QFMessagePort::createPortWithName(stringOf(arguments.at(0)), &answer, kRoom,
                                                           QFThreadPriorityTimeCritical, nullptr);
    if (!port)
        return 1;
    port->retain();
    QFTestPeerSay("ready");
    ::pause(); // serves until the test ends the process
    return 0;
});

// Returns the name of the exception sendRequest raised with this timeout.
std::string raisedBy(QFMessagePort* port, const std::string& request, double timeout)
{
    return raisedExceptionName([&] { port->sendRequest(dataOf(request), timeout); });
}

class QFMessagePortTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Counts start from zero in each test, since the handler is shared.
        gHandled = 0;
        name = uniqueName("port");
        {
            // The fixture holds the one reference, so releasing it ends the port.
            QFAutoreleasePoolScope pool;
            server = QFRetain(QFMessagePort::createPortWithName(stringOf(name), &answer, kRoom,
                                                                 QFThreadPriorityTimeCritical, QFSTR("srv")));
        }
        ASSERT_NE(server, nullptr);
        client = QFMessagePort::openPortWithName(stringOf(name));
        ASSERT_NE(client, nullptr);
    }

    void TearDown() override { QFRelease(server); }

    std::string name;
    QFMessagePort* server = nullptr;
    QFMessagePort* client = nullptr;
};

TEST_F(QFMessagePortTest, RequestsReachTheHandlerAndItsRepliesComeBack)
{
    // Six sends are made, and each reaches the handler, including the null and empty requests. A
    // reply of null and a handler that raises both reach the client as null.
    struct Case {
        const char* what;
        QFData* request;
        std::optional<std::string> reply;
    } cases[] = {
        { "a request", dataOf("hello"), "srv:hello" },
        { "an empty request reaches the handler as null", QFData::createWithLength(0), "srv:(none)" },
        { "no request", nullptr, "srv:(none)" },
        { "a null reply arrives as null", dataOf("silence"), std::nullopt },
        { "a handler that raises answers nothing", dataOf("raise"), std::nullopt },
        { "a request that fills the room", dataOf(std::string(kRoom - 4, 'x')), "srv:" + std::string(kRoom - 4, 'x') },
    };
    for (const Case& c : cases) {
        std::optional<std::string> reply;
        // capturedLog keeps the raising handler's log out of the test output.
        capturedLog([&] { reply = textOf(client->sendRequest(c.request, 5.0)); });
        EXPECT_EQ(reply, c.reply) << c.what;
    }
    EXPECT_EQ(gHandled, 6);
    EXPECT_EQ(server->getContext(), QFSTR("srv"));
    EXPECT_EQ(client->getContext(), nullptr);
}

TEST_F(QFMessagePortTest, MessagesBeyondTheRoomAreRefusedAndNeverOverrunTheBuffer)
{
    // The client refuses a request one byte over the room before sending it, logs why, and returns
    // null.
    std::string log = capturedLog([&] { EXPECT_EQ(client->sendRequest(dataOf(std::string(kRoom + 1, 'x')), 5.0), nullptr); });
    EXPECT_NE(log.find("does not fit the port's 64 bytes"), std::string::npos) << log;
    EXPECT_EQ(gHandled, 0) << "the request was never sent";

    // An oversized reply is refused on the server's side. The client gets null, and the next
    // request still gets its answer.
    log = capturedLog([&] { EXPECT_EQ(client->sendRequest(dataOf("big"), 5.0), nullptr); });
    EXPECT_NE(log.find("a message of 65 bytes"), std::string::npos) << log;
    EXPECT_EQ(textOf(client->sendRequest(dataOf("after"), 5.0)), "srv:after") << "the port still works";
}

TEST_F(QFMessagePortTest, NamesNoServerMadeOrAlreadyServedOrTooLongGiveNoPort)
{
    EXPECT_EQ(QFMessagePort::openPortWithName(stringOf(uniqueName("nobody"))), nullptr);
    // A second server on a served name gets no port, and the first keeps answering.
    EXPECT_EQ(QFMessagePort::createPortWithName(stringOf(name), &answer, kRoom, 0, nullptr), nullptr)
        << "a second server under a served name";
    EXPECT_EQ(textOf(client->sendRequest(dataOf("still"), 5.0)), "srv:still") << "the first server serves on";

    // Names of 257 and 258 characters are refused, whether creating or opening.
    std::string longest(257, 'n');
    QFMessagePort* port = QFMessagePort::createPortWithName(stringOf(longest), &answer, kRoom, 0, nullptr);
    EXPECT_EQ(port, nullptr) << "more than the system takes in a name";
    EXPECT_EQ(QFMessagePort::openPortWithName(stringOf(std::string(258, 'n'))), nullptr);
}

TEST_F(QFMessagePortTest, RequestersOnSeveralThreadsEachGetTheirOwnReply)
{
    // Four threads share one client for 100 requests in all. Each reply must match its own "t/i"
    // request, so replies never cross between threads.
    constexpr int kThreads = 4, kRequests = 25;
    std::atomic<int> matched { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            // Each thread drains its own autoreleased data.
            QFAutoreleasePoolScope pool;
            for (int i = 0; i < kRequests; i++) {
                std::string request = std::to_string(t) + "/" + std::to_string(i);
                if (textOf(client->sendRequest(dataOf(request), 10.0)) == "srv:" + request)
                    matched++;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(matched, kThreads * kRequests);
}

TEST_F(QFMessagePortTest, ReleasingTheServerWaitsForItsThreadAndRemovesItsNames)
{
    gSlowStarted = false;
    gSlowFinished = false;
    std::optional<std::string> reply;
    std::thread requester([&] {
        QFAutoreleasePoolScope pool;
        reply = textOf(client->sendRequest(dataOf("slow"), 5.0));
    });
    // Waits until the handler is inside the slow request, so the release below meets a round in
    // progress.
    while (!gSlowStarted)
        std::this_thread::yield();
    // Dropping the fixture's only reference ends the server. The release returns only after the
    // handler has finished, and both shared names are removed.
    QFRelease(server);
    EXPECT_TRUE(gSlowFinished) << "the handler ran to its end before the release returned";
    EXPECT_FALSE(QFPlatformSharedObjectExists(QFPlatformSharedName("MF" + name)));
    EXPECT_FALSE(QFPlatformSharedObjectExists(QFPlatformSharedName("BR" + name)));
    requester.join();
    EXPECT_EQ(reply, "srv:slow") << "the round in progress ended with its reply";
    // After the release, requests through the old client raise a disconnect within 0.2 seconds.
    EXPECT_EQ(raisedBy(client, "hello", 0.2), "QFMessagePortDisconnectException");

    auto start = std::chrono::steady_clock::now();
    {
        QFAutoreleasePoolScope pool;
        EXPECT_NE(QFMessagePort::createPortWithName(stringOf(name), &answer, kRoom, 0, nullptr), nullptr)
            << "the name is free again";
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0)
        << "an idle server stops at once";
}

// The server runs in a peer process; the test requests.
class QFMessagePortProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Waits for the child's "ready" line before opening, so the port exists. Members are built
        // in the order they are declared, so name is ready before peer gets it as its argument.
        ASSERT_EQ(peer.readLine(20), "ready");
        client = QFMessagePort::openPortWithName(stringOf(name));
        ASSERT_NE(client, nullptr);
    }

    std::string name = uniqueName("peer-port");
    QFTestPeer peer { "port-server", { name } };
    QFMessagePort* client = nullptr;
};

TEST_F(QFMessagePortProcessTest, ATimeOutWhileTheServerRunsIsTellingApartFromItsDisappearance)
{
    EXPECT_EQ(textOf(client->sendRequest(dataOf("hello"), 5.0)), "peer:hello");

    // The live server is still busy with "slow", so the client raises a timeout, not a disconnect.
    EXPECT_EQ(raisedBy(client, "slow", 0.3), "QFMessagePortTimeoutException");

    peer.kill(SIGKILL);
    // Waiting confirms the child died of the signal before the disconnect is checked.
    ASSERT_TRUE(WIFSIGNALED(peer.wait(20)));
    EXPECT_EQ(raisedBy(client, "hello", 0.3), "QFMessagePortDisconnectException");

    // A new server replaces what the killed one left; the old requester still speaks to the dead one.
    QFMessagePort* server = QFMessagePort::createPortWithName(stringOf(name), &answer, kRoom, 0, QFSTR("new"));
    ASSERT_NE(server, nullptr);
    server->retain();
    // The old client stays bound to the dead server even though the name now has a new one; only
    // reopening reaches "new".
    EXPECT_EQ(raisedBy(client, "hello", 0.3), "QFMessagePortDisconnectException");
    QFMessagePort* reopened = QFMessagePort::openPortWithName(stringOf(name));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(textOf(reopened->sendRequest(dataOf("hello"), 5.0)), "new:hello");
    server->release();
}

TEST_F(QFMessagePortProcessTest, ARequestThatGaveUpNeverPassesItsLateReplyToTheNextOne)
{
    EXPECT_EQ(raisedBy(client, "slow", 0.3), "QFMessagePortTimeoutException");
    // The server answers "slow" while this request waits: that reply is dropped, and this
    // request is served after it.
    EXPECT_EQ(textOf(client->sendRequest(dataOf("next"), 10.0)), "peer:next");
    EXPECT_EQ(textOf(client->sendRequest(dataOf("after"), 10.0)), "peer:after");
    // A null request gets the "(none)" reply from the peer.
    EXPECT_EQ(textOf(client->sendRequest(nullptr, 10.0)), "peer:(none)");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
