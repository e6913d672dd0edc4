/*
 * Serves HTTP on the loopback address from one background thread. The constructor binds a socket
 * to port 0 so the system picks a free port, listens, and starts _serve. _serve takes one
 * connection at a time: it reads the head with readHead, records it in _requests under _mutex,
 * sends whatever the responder returns, and closes the connection. The destructor sets _stopping
 * and joins the thread before closing the listener, so _serve never polls a closed socket.
 */
#include "QFFoundation/Platform/QFLoopbackHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Short, so the loop in _serve sees _stopping within about 50 ms once the destructor sets it.
constexpr int kPollMilliseconds = 50;
// Bounds each wait for request bytes, so a client that never sends the blank line holds the single
// serving thread for at most 5 s per poll.
constexpr int kRequestMilliseconds = 5000;

int boundLoopbackSocket(uint16_t* port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket == -1)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return socket;
}

// The request up to its blank line, or what arrived before the time ran out.
std::string readHead(int connection)
{
    std::string head;
    char buffer[1024];
    // Reading stops at the first blank line; any bytes that arrive after it in the same recv stay
    // in head, but the loop reads no more.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd wait { connection, POLLIN, 0 };
        if (::poll(&wait, 1, kRequestMilliseconds) <= 0)
            break;
        ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        head.append(buffer, static_cast<size_t>(count));
    }
    return head;
}

} // namespace

QFLoopbackHTTPServer::QFLoopbackHTTPServer(Responder responder) : _responder(std::move(responder))
{
    _listener = boundLoopbackSocket(&_port);
    // With a backlog of 8. If binding or listening fails, no thread starts and connections to url
    // are never answered.
    if (_listener != -1 && ::listen(_listener, 8) == 0)
        _thread = std::thread([this] { _serve(); });
}

QFLoopbackHTTPServer::~QFLoopbackHTTPServer()
{
    // Set before the join, because _serve only leaves its loop when it sees this flag.
    _stopping = true;
    if (_thread.joinable())
        _thread.join();
    if (_listener != -1)
        ::close(_listener);
}

std::string QFLoopbackHTTPServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<std::string> QFLoopbackHTTPServer::requests()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

std::string QFLoopbackHTTPServer::response(int status, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: application/octet-stream\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

uint16_t QFLoopbackHTTPServer::unusedPort()
{
    uint16_t port = 0;
    // The socket is bound but never listens, and closing it frees the port again; nothing keeps
    // another process from taking it afterwards.
    int socket = boundLoopbackSocket(&port);
    if (socket != -1)
        ::close(socket);
    return port;
}

void QFLoopbackHTTPServer::_serve()
{
    while (!_stopping) {
        pollfd wait { _listener, POLLIN, 0 };
        if (::poll(&wait, 1, kPollMilliseconds) <= 0)
            continue;
        int connection = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection == -1)
            continue;
        std::string head = readHead(connection);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _requests.push_back(head);
        }
        std::string answer = _responder(head);
        // send may write only part of the answer, so the loop resumes at the offset already sent.
        // MSG_NOSIGNAL makes a peer that has gone away produce an error here instead of SIGPIPE.
        size_t sent = 0;
        while (sent < answer.size()) {
            ssize_t count = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += static_cast<size_t>(count);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
}
