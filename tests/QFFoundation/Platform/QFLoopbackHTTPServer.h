#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
 * A tiny HTTP server on 127.0.0.1, on a free port, for tests that load URLs. Each connection
 * gets one answer: the raw bytes the responder makes from the request's head, after which the
 * connection is closed. Waits are bounded, so a test never hangs on it.
 */
class QFLoopbackHTTPServer {
public:
    using Responder = std::function<std::string(const std::string& requestHead)>;

    explicit QFLoopbackHTTPServer(Responder responder);
    ~QFLoopbackHTTPServer();
    QFLoopbackHTTPServer(const QFLoopbackHTTPServer&) = delete;
    QFLoopbackHTTPServer& operator=(const QFLoopbackHTTPServer&) = delete;

    std::string url(const std::string& path) const;
    std::vector<std::string> requests();

    /** A complete response with a Content-Length. */
    static std::string response(int status, const std::string& body);
    /** A port on 127.0.0.1 that nothing listens on (just freed). */
    static uint16_t unusedPort();

private:
    void _serve();

    Responder _responder;
    int _listener = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stopping { false };
    std::mutex _mutex;
    std::vector<std::string> _requests;
    std::thread _thread;
};
