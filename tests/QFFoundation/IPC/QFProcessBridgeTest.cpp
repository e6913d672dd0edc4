/*
 * Tests QFProcessBridge, a request/answer link between a server side (true) and a requester side
 * (false) that share one id. They pass messages of up to kLargestMessage bytes, and objectName
 * rebuilds the names of the shared objects so the tests can inspect or tamper with them.
 * EchoServer runs a server bridge on its own thread, echoing each request with a short receive
 * timeout. The peer roles run a server, or a requester that exits at once, in a child process. The
 * tests cover round trips, missing and second servers, size limits, false lengths, and
 * reconnecting after a server or requester dies.
 */
#include "QFFoundation/IPC/QFProcessBridge.h"

#include "Platform/IPC/QFPlatformSharedMemory.h"
#include "Platform/IPC/QFPlatformSharedName.h"
#include "Platform/IPC/QFPlatformSharedSync.h"
#include "QFTestPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The largest payload; one byte more is refused.
constexpr int32_t kLargest = QFProcessBridge::kLargestMessage;

// Ids of this test process alone: ctest runs tests side by side.
uint32_t uniqueId()
{
    static std::atomic<uint32_t> count { 0 };
    // The counter fills the low byte and the process id the rest. For example, the first call in
    // process 1234 gives 1234 << 8 | 1 = 315905.
    return static_cast<uint32_t>(::getpid()) << 8 | ++count;
}

// The contract's name of a bridge object: the template with the id's bytes, little-endian.
QFPlatformSharedName objectName(const char* nameTemplate, uint32_t id, char side = 0)
{
    std::string name = nameTemplate;
    for (int i = 0; i < 4; i++)
        name[static_cast<size_t>(i)] = static_cast<char>(id >> (8 * i));
    if (side)
        name[4] = side;
    return QFPlatformSharedName(name);
}

// The buffer holds the largest message. The raw length is reported, and a negative one is cut to
// empty bytes.
std::vector<char> received(QFProcessBridge& bridge, int32_t timeout, int32_t* length)
{
    std::vector<char> buffer(kLargest);
    *length = bridge.receiveMessage(buffer.data(), timeout);
    buffer.resize(static_cast<size_t>(std::max(*length, 0)));
    return buffer;
}

// Nothing received gives an empty string, which the serving loops skip.
std::string receivedText(QFProcessBridge& bridge, int32_t timeout)
{
    int32_t length = 0;
    std::vector<char> bytes = received(bridge, timeout, &length);
    return std::string(bytes.begin(), bytes.end());
}

int32_t sendText(QFProcessBridge& bridge, const std::string& text)
{
    return bridge.sendMessage(text.data(), static_cast<int32_t>(text.size()));
}

// Answers each request with "echo:" and the request, until stopped.
class EchoServer {
public:
    // Members are built in the order declared (_bridge, _stop, _thread), so the thread starts only
    // once the bridge and flag exist.
    explicit EchoServer(uint32_t id) : _bridge(true, id), _thread([this] { serve(); }) { }
    // Stopping takes at most one receive timeout, since serve checks _stop after each receive.
    ~EchoServer()
    {
        _stop = true;
        _thread.join();
    }
    QFProcessBridge& bridge() { return _bridge; }

private:
    void serve()
    {
        while (!_stop) {
            std::string request = receivedText(_bridge, 20);
            if (!request.empty())
                sendText(_bridge, "echo:" + request);
        }
    }

    QFProcessBridge _bridge;
    std::atomic<bool> _stop { false };
    std::thread _thread;
};

QFTestPeerRole gBridgeServer("bridge-server", [](const std::vector<std::string>& arguments) {
    // The id comes from the command line. The child exits with 1 if it cannot serve, or else
    // answers until killed.
    QFProcessBridge bridge(true, static_cast<uint32_t>(std::stoul(arguments.at(0))));
    if (!bridge.isConnected())
        return 1;
    QFTestPeerSay("ready");
    for (;;) {
        std::string request = receivedText(bridge, 100);
        if (!request.empty())
            sendText(bridge, "peer:" + request);
    }
});

QFTestPeerRole gBridgeRequesterThatDies("bridge-requester-dies", [](const std::vector<std::string>& arguments) {
    QFProcessBridge bridge(false, static_cast<uint32_t>(std::stoul(arguments.at(0))));
    // A result of 0 means nothing was sent.
    if (sendText(bridge, "last words") == 0)
        return 1;
    QFTestPeerSay("sent");
    std::_Exit(0); // ends holding the buffer's mutex, which stays mapped until then
});

TEST(QFProcessBridgeTest, ARequestAndItsAnswerMakeTheRoundTrip)
{
    // The second id has two zero bytes and 0x2F, and its top byte comes from this process's id.
    // Names built from it must still work.
    struct Case {
        const char* what;
        uint32_t id;
    } cases[] = {
        { "an id of this process", uniqueId() },
        { "an id whose bytes are zero or not letters", (uniqueId() & 0xFF00u) << 16 | 0x0000002Fu },
    };
    for (const Case& c : cases) {
        EchoServer server(c.id);
        ASSERT_TRUE(server.bridge().isConnected()) << c.what;
        // A running server makes isPeerRunning true and creates the mapping under the contract's
        // name.
        EXPECT_TRUE(QFProcessBridge::isPeerRunning(c.id));
        EXPECT_TRUE(QFPlatformSharedObjectExists(objectName("xxxx_QUINTARA_AUDIO_BRIDGE_MAPP", c.id))) << c.what;
        QFProcessBridge requester(false, c.id);
        // sendMessage returns the number of bytes sent.
        EXPECT_EQ(sendText(requester, "block 1"), 7);
        EXPECT_TRUE(requester.isConnected());
        EXPECT_EQ(receivedText(requester, 2000), "echo:block 1") << c.what;
        EXPECT_EQ(sendText(requester, "block 2"), 7);
        EXPECT_EQ(receivedText(requester, 2000), "echo:block 2") << c.what;
    }
}

TEST(QFProcessBridgeTest, ARequesterWithoutServerSendsNothingAndMakesNothing)
{
    uint32_t id = uniqueId();
    QFProcessBridge requester(false, id);
    EXPECT_FALSE(QFProcessBridge::isPeerRunning(id));
    // With no server, sending and receiving both give 0 and the requester stays unconnected. It
    // creates none of the four bridge objects but does leave its own running marker.
    EXPECT_EQ(sendText(requester, "anyone?"), 0);
    int32_t length = -1;
    received(requester, 10, &length);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(requester.isConnected());
    for (const char* name : { "xxxx_QUINTARA_AUDIO_BRIDGE_MAPP", "xxxx_QUINTARA_AUDIO_BRIDGE_EXEC",
                              "xxxx_QUINTARA_AUDIO_BRIDGE_DONE", "xxxx_QUINTARA_AUDIO_BRIDGE_FREE" })
        EXPECT_FALSE(QFPlatformSharedObjectExists(objectName(name, id))) << name;
    EXPECT_TRUE(QFPlatformSharedObjectExists(objectName("xxxxy_IS_RUNNING", id, 'A'))) << "it marks itself alive";
}

TEST(QFProcessBridgeTest, ASecondServerOfAnIdOpensNothingAndTheFirstServesOn)
{
    uint32_t id = uniqueId();
    EchoServer first(id);
    ASSERT_TRUE(first.bridge().isConnected());
    {
        // The second server gets nothing and cannot connect or send. Its destruction leaves the
        // first one serving.
        QFProcessBridge second(true, id);
        EXPECT_FALSE(second.isConnected());
        EXPECT_FALSE(second.connect());
        EXPECT_EQ(sendText(second, "stolen"), 0);
    }
    QFProcessBridge requester(false, id);
    EXPECT_EQ(sendText(requester, "still there"), 11);
    EXPECT_EQ(receivedText(requester, 2000), "echo:still there");
}

TEST(QFProcessBridgeTest, TheLargestMessageFillsTheBufferAndLongerOnesAreRefused)
{
    uint32_t id = uniqueId();
    QFProcessBridge server(true, id);
    QFProcessBridge requester(false, id);
    std::vector<char> largest(static_cast<size_t>(kLargest));
    // Multiplying by 7 gives each position a varying byte, so a shifted or shortened copy would
    // not compare equal.
    for (size_t i = 0; i < largest.size(); i++)
        largest[i] = static_cast<char>(i * 7);
    EXPECT_EQ(requester.sendMessage(largest.data(), kLargest + 1), 0);
    ASSERT_EQ(requester.sendMessage(largest.data(), kLargest), kLargest);
    int32_t length = 0;
    // Both bridges run on this thread: the request is taken before the answer is sent, so neither
    // side waits on the other.
    std::vector<char> request = received(server, 2000, &length);
    EXPECT_EQ(length, kLargest);
    EXPECT_EQ(request, largest);
    ASSERT_EQ(server.sendMessage(largest.data(), kLargest), kLargest);
    EXPECT_EQ(received(requester, 2000, &length), largest);
}

TEST(QFProcessBridgeTest, ALengthBeyondTheBufferIsNeverCopied)
{
    uint32_t id = uniqueId();
    QFProcessBridge server(true, id);
    QFProcessBridge requester(false, id);
    ASSERT_EQ(sendText(requester, "request"), 7);
    // A broken server: its answer claims more than the buffer holds.
    QFPlatformSharedMemory buffer;
    ASSERT_TRUE(buffer.open(objectName("xxxx_QUINTARA_AUDIO_BRIDGE_MAPP", id), QFProcessBridge::kBufferSize));
    QFPlatformNamedEvent done;
    ASSERT_TRUE(done.open(objectName("xxxx_QUINTARA_AUDIO_BRIDGE_DONE", id)));
    // Each claimed length goes little-endian into the buffer's first four bytes, and the done
    // event is then signalled. The destination is filled with '#', so any copy would show, and
    // receiveMessage must return 0 with every '#' left in place.
    for (uint32_t claimed : { 70000u, 65533u, 0xFFFFFFFFu }) {
        auto* bytes = static_cast<unsigned char*>(buffer.getAddress());
        for (int i = 0; i < 4; i++)
            bytes[i] = static_cast<unsigned char>(claimed >> (8 * i));
        done->set();
        std::vector<char> destination(static_cast<size_t>(kLargest), '#');
        EXPECT_EQ(requester.receiveMessage(destination.data(), 2000), 0) << claimed;
        EXPECT_EQ(std::count(destination.begin(), destination.end(), '#'), kLargest) << claimed;
    }
}

TEST(QFProcessBridgeTest, ARequesterNoticesItsServerGoAndConnectsToTheNextOne)
{
    uint32_t id = uniqueId();
    QFProcessBridge requester(false, id);
    auto server = std::make_unique<EchoServer>(id);
    EXPECT_EQ(sendText(requester, "one"), 3);
    EXPECT_EQ(receivedText(requester, 2000), "echo:one");

    // Once the server is gone, sending returns 0 and the requester drops its connection.
    server.reset();
    EXPECT_EQ(sendText(requester, "two"), 0);
    EXPECT_FALSE(requester.isConnected());

    server = std::make_unique<EchoServer>(id);
    // With a new server up, the same requester reconnects on its next send without being made
    // again.
    EXPECT_EQ(sendText(requester, "three"), 5);
    EXPECT_TRUE(requester.isConnected());
    EXPECT_EQ(receivedText(requester, 2000), "echo:three");
}

TEST(QFProcessBridgeProcessTest, AServerInAnotherProcessAnswersUntilItIsKilled)
{
    uint32_t id = uniqueId();
    QFTestPeer peer("bridge-server", { std::to_string(id) });
    ASSERT_EQ(peer.readLine(20), "ready");
    QFProcessBridge requester(false, id);
    EXPECT_EQ(sendText(requester, "ping"), 4);
    EXPECT_EQ(receivedText(requester, 5000), "peer:ping");

    peer.kill(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(peer.wait(20)));
    // The killed child cannot answer, so the send fails and the requester notices the loss.
    EXPECT_EQ(sendText(requester, "ping"), 0);
    EXPECT_FALSE(requester.isConnected());

    // What the killed server left is replaced by the next one, to which the requester connects.
    EchoServer server(id);
    ASSERT_TRUE(server.bridge().isConnected());
    EXPECT_EQ(sendText(requester, "again"), 5);
    EXPECT_EQ(receivedText(requester, 2000), "echo:again");
}

TEST(QFProcessBridgeProcessTest, ARequesterThatDiedHoldingTheBufferDoesNotBlockTheNextOne)
{
    uint32_t id = uniqueId();
    // The server is made before the child, so the child's requester finds it.
    QFProcessBridge server(true, id);
    QFTestPeer peer("bridge-requester-dies", { std::to_string(id) });
    ASSERT_EQ(peer.readLine(20), "sent");
    // The child has exited normally (status 0) by _Exit, without running its bridge's destructor,
    // before its message is read.
    ASSERT_EQ(peer.wait(20), 0);
    EXPECT_EQ(receivedText(server, 2000), "last words");

    QFProcessBridge requester(false, id);
    EXPECT_EQ(sendText(requester, "next"), 4) << "the dead requester's hold on the buffer is taken over";
    EXPECT_EQ(receivedText(server, 2000), "next");
    EXPECT_EQ(sendText(server, "welcome"), 7);
    EXPECT_EQ(receivedText(requester, 2000), "welcome");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
