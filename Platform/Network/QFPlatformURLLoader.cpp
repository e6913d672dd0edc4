/*
 * Fetches a URL through the easy interface of a QFPlatformCurlLibrary, passing each received piece
 * to the caller's function. A Transfer, which libcurl hands back to receive, carries that function
 * and its context. QFPlatformLoadURL uses the shared library, while the WithLibrary form takes
 * any. Each call makes one session, configures it, performs it and cleans it up.
 */
#include "Platform/Network/QFPlatformURLLoader.h"

#include "Platform/Network/QFPlatformCurlLibrary.h"

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;
constexpr long kMaximumRedirects = 10;

struct Transfer {
    QFPlatformURLPieceFunction piece;
    void* context;
};

size_t receive(char* bytes, size_t size, size_t count, void* userData)
{
    auto* transfer = static_cast<Transfer*>(userData);
    // size times count is the byte count; an empty piece is accepted without calling the piece
    // function.
    size_t length = size * count;
    // Any count other than `length` makes libcurl stop with a write error.
    return length == 0 || transfer->piece(bytes, length, transfer->context) ? length : 0;
}

} // namespace

QFPlatformURLResult QFPlatformLoadURL(const char* url, const char* agent, QFPlatformURLPieceFunction piece,
                                      void* context, int32_t* error)
{
    return QFPlatformLoadURLWithLibrary(QFPlatformCurlLibrary::getShared(), url, agent, piece, context, error);
}

QFPlatformURLResult QFPlatformLoadURLWithLibrary(const QFPlatformCurlLibrary& curl, const char* url, const char* agent,
                                                 QFPlatformURLPieceFunction piece, void* context, int32_t* error)
{
    *error = CURLE_FAILED_INIT;
    // error already holds CURLE_FAILED_INIT, so both early returns report it.
    if (!curl.isLoaded())
        return QFPlatformURLResult::sessionFailed;
    CURL* session = curl.easyInit();
    if (!session)
        return QFPlatformURLResult::sessionFailed;

    // Lives on this stack frame through the whole perform, which is the only time receive is
    // handed its address.
    Transfer transfer { piece, context };
    curl.easySetopt(session, CURLOPT_URL, url);
    if (agent && *agent)
        curl.easySetopt(session, CURLOPT_USERAGENT, agent);
    // Limits the first URL to these protocols; redirects are narrower still and never lead to
    // file.
    curl.easySetopt(session, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
    curl.easySetopt(session, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl.easySetopt(session, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easySetopt(session, CURLOPT_MAXREDIRS, kMaximumRedirects);
    curl.easySetopt(session, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Together with the next line, a transfer below 1 byte per second for 60 seconds is aborted.
    curl.easySetopt(session, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easySetopt(session, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl.easySetopt(session, CURLOPT_NOSIGNAL, 1L); // other threads may be loading too
    curl.easySetopt(session, CURLOPT_WRITEFUNCTION, &receive);
    curl.easySetopt(session, CURLOPT_WRITEDATA, &transfer);

    CURLcode result = curl.easyPerform(session);
    curl.easyCleanup(session);
    *error = result;
    // Any libcurl failure, including the write error a stopping piece function causes, becomes
    // requestFailed, with the code in error.
    return result == CURLE_OK ? QFPlatformURLResult::loaded : QFPlatformURLResult::requestFailed;
}
