#include "Platform/Network/QFPlatformURLLoader.h"

#include <curl/curl.h>
#include <mutex>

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
    size_t length = size * count;
    // Any count other than `length` makes libcurl stop with a write error.
    return length == 0 || transfer->piece(bytes, length, transfer->context) ? length : 0;
}

bool globalSetUp()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

} // namespace

QFPlatformURLResult QFPlatformLoadURL(const char* url, const char* agent, QFPlatformURLPieceFunction piece,
                                      void* context, int32_t* error)
{
    *error = CURLE_FAILED_INIT;
    if (!globalSetUp())
        return QFPlatformURLResult::sessionFailed;
    CURL* session = curl_easy_init();
    if (!session)
        return QFPlatformURLResult::sessionFailed;

    Transfer transfer { piece, context };
    curl_easy_setopt(session, CURLOPT_URL, url);
    if (agent && *agent)
        curl_easy_setopt(session, CURLOPT_USERAGENT, agent);
    curl_easy_setopt(session, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
    curl_easy_setopt(session, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(session, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(session, CURLOPT_MAXREDIRS, kMaximumRedirects);
    curl_easy_setopt(session, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(session, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(session, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(session, CURLOPT_NOSIGNAL, 1L); // other threads may be loading too
    curl_easy_setopt(session, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(session, CURLOPT_WRITEDATA, &transfer);

    CURLcode result = curl_easy_perform(session);
    curl_easy_cleanup(session);
    *error = result;
    return result == CURLE_OK ? QFPlatformURLResult::loaded : QFPlatformURLResult::requestFailed;
}
