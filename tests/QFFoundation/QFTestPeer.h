#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A second process for tests of what crosses processes: the test program runs again with
// FENNIC_TEST_PEER naming a role, and the role's function runs in place of the tests, its
// answer being the exit status. Roles register where they are used:
//
//     static QFTestPeerRole gEcho("echo-server", [](const std::vector<std::string>& arguments) { ... return 0; });
//
//     QFTestPeer peer("echo-server", { portName });
//     ASSERT_EQ(peer.readLine(10), "ready");

using QFTestPeerFunction = int (*)(const std::vector<std::string>& arguments);

struct QFTestPeerRole {
    QFTestPeerRole(const char* name, QFTestPeerFunction function);
};

/** When FENNIC_TEST_PEER names a role, runs it inside an autorelease pool and answers its
 *  result; -1 otherwise. The test program's main calls it first. */
int QFRunTestPeerIfAsked(int argc, char** argv);

/** Writes the line and a line end to standard output at once, for the test to read. */
void QFTestPeerSay(const std::string& line);

/** A peer process. Its standard output comes to the test through a pipe; its standard error
 *  is the test program's. A peer still running when the object goes is killed and reaped. */
class QFTestPeer {
public:
    /** `environment` adds or replaces variables ("NAME=value"). */
    QFTestPeer(const std::string& role, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {});
    ~QFTestPeer();
    QFTestPeer(const QFTestPeer&) = delete;
    QFTestPeer& operator=(const QFTestPeer&) = delete;

    bool isStarted() const { return _pid > 0; }
    pid_t getPid() const { return _pid; }
    /** The next line the peer writes, without its end; empty when none comes within the seconds. */
    std::string readLine(double seconds);
    /** What the peer writes until it closes its output, within the seconds. */
    std::string readRest(double seconds);
    /** The wait status once the peer ended; -1 when it runs on after the seconds. */
    int wait(double seconds);
    void kill(int signal);

private:
    bool _fill(double seconds);

    pid_t _pid = -1;
    int _output = -1;
    std::string _pending;
    int _status = -1;
};
