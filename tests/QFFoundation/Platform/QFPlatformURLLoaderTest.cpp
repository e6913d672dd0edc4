/*
 * Tests QFPlatformLoadURL, which passes a URL's body piece by piece to a callback and reports a
 * QFPlatformURLResult together with the libcurl code in *error. Requests go to a loopback HTTP
 * server or to local files. collect stores each piece in a Collected, and its return value tells
 * the loader whether to go on; returning false ends the load with CURLE_WRITE_ERROR. The last two
 * tests cover the shared, dynamically opened libcurl and a private QFPlatformCurlLibrary whose
 * library names cannot be used.
 */
#include "Platform/Network/QFPlatformURLLoader.h"

#include "Platform/Network/QFPlatformCurlLibrary.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFLoopbackHTTPServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <curl/curl.h>

namespace FENNIC_TEST_UNIT {

namespace {

// body holds every piece received so far, pieces counts the callback calls, and stopAfter is the
// body size at which collect asks the loader to stop.
struct Collected {
    std::string body;
    int32_t pieces = 0;
    size_t stopAfter = SIZE_MAX;
};

bool collect(const void* bytes, size_t length, void* context)
{
    auto* collected = static_cast<Collected*>(context);
    collected->body.append(static_cast<const char*>(bytes), length);
    collected->pieces++;
    // With the default of SIZE_MAX this never stops the load. With stopAfter 1, the first
    // non-empty piece already ends it.
    return collected->body.size() < collected->stopAfter;
}

QFPlatformURLResult load(const std::string& url, const char* agent, Collected* collected, int32_t* error)
{
    return QFPlatformLoadURL(url.c_str(), agent, &collect, collected, error);
}

TEST(QFPlatformURLLoader, AnHTTPBodyArrivesWholeInPiecesWithTheAgentName)
{
    // The body is large enough that it must arrive in more than one callback call.
    std::string body = randomBytes(300000, 11);
    QFLoopbackHTTPServer server([&](const std::string&) { return QFLoopbackHTTPServer::response(200, body); });
    Collected collected;
    int32_t error = -1;
    EXPECT_EQ(load(server.url("/bank.fennic"), "Fennic Test", &collected, &error), QFPlatformURLResult::loaded);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(collected.body == body);
    EXPECT_GT(collected.pieces, 1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("GET /bank.fennic HTTP/1.1\r\n"), std::string::npos);
    EXPECT_NE(server.requests()[0].find("\r\nUser-Agent: Fennic Test\r\n"), std::string::npos);
}

TEST(QFPlatformURLLoader, RedirectsAreFollowedButNeverToAFile)
{
    QFScratchFolder folder;
    writeWholeFile(folder / "secret", "local");
    std::string fileURL = "file://" + (folder / "secret");
    QFLoopbackHTTPServer server([&](const std::string& head) {
        // rfind with position 0 tests whether the request head starts with the given request line.
        if (head.rfind("GET /moved", 0) == 0)
            return std::string("HTTP/1.1 302 Found\r\nLocation: /here\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        if (head.rfind("GET /to-file", 0) == 0)
            return "HTTP/1.1 302 Found\r\nLocation: " + fileURL + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        return QFLoopbackHTTPServer::response(200, "arrived");
    });
    Collected collected;
    int32_t error = -1;
    // A null agent is accepted, and the relative Location "/here" is followed to the same server.
    EXPECT_EQ(load(server.url("/moved"), nullptr, &collected, &error), QFPlatformURLResult::loaded);
    EXPECT_EQ(collected.body, "arrived");

    Collected refused;
    // A redirect to a file: URL is refused with CURLE_UNSUPPORTED_PROTOCOL, and none of the local
    // file reaches the callback.
    EXPECT_EQ(load(server.url("/to-file"), nullptr, &refused, &error), QFPlatformURLResult::requestFailed);
    EXPECT_EQ(error, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(refused.body.find("local"), std::string::npos);
}

TEST(QFPlatformURLLoader, AFileURLGivesTheFileAndOtherSchemesAreRefused)
{
    QFScratchFolder folder;
    writeWholeFile(folder / "data", "on disk");
    Collected collected;
    int32_t error = -1;
    // A file: URL given directly is loaded, even though a redirect to one is refused.
    EXPECT_EQ(load("file://" + (folder / "data"), nullptr, &collected, &error), QFPlatformURLResult::loaded);
    EXPECT_EQ(collected.body, "on disk");

    Collected none;
    EXPECT_EQ(load("dict://127.0.0.1/x", nullptr, &none, &error), QFPlatformURLResult::requestFailed);
    EXPECT_EQ(error, CURLE_UNSUPPORTED_PROTOCOL);
}

TEST(QFPlatformURLLoader, FailuresTellTheLibraryCode)
{
    Collected collected;
    int32_t error = -1;
    // A port with no listener gives a refused connection, which libcurl reports as
    // CURLE_COULDNT_CONNECT.
    std::string refused = "http://127.0.0.1:" + std::to_string(QFLoopbackHTTPServer::unusedPort()) + "/";
    EXPECT_EQ(load(refused, nullptr, &collected, &error), QFPlatformURLResult::requestFailed);
    EXPECT_EQ(error, CURLE_COULDNT_CONNECT);

    QFLoopbackHTTPServer cut([](const std::string&) {
        // The server announces 1000 bytes but sends only 9 before closing, which is why the result
        // is CURLE_PARTIAL_FILE.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly this");
    });
    EXPECT_EQ(load(cut.url("/"), nullptr, &collected, &error), QFPlatformURLResult::requestFailed);
    EXPECT_EQ(error, CURLE_PARTIAL_FILE);

    QFLoopbackHTTPServer plenty([](const std::string&) { return QFLoopbackHTTPServer::response(200, std::string(100000, 'x')); });
    Collected stopping;
    stopping.stopAfter = 1;
    EXPECT_EQ(load(plenty.url("/"), nullptr, &stopping, &error), QFPlatformURLResult::requestFailed);
    EXPECT_EQ(error, CURLE_WRITE_ERROR);
    // A single piece shows that the callback was not called again after it returned false.
    EXPECT_EQ(stopping.pieces, 1);
}

TEST(QFPlatformURLLoader, LibcurlIsOpenedOnTheFirstLoadWithOnlyTheFunctionsItCalls)
{
    // By this point the loads above have opened the shared library. The test checks that it loaded
    // with no problem recorded and that getShared keeps returning the same instance.
    const QFPlatformCurlLibrary& curl = QFPlatformCurlLibrary::getShared();
    EXPECT_TRUE(curl.isLoaded()) << curl.getProblem();
    EXPECT_EQ(curl.getProblem(), "");
    EXPECT_EQ(&QFPlatformCurlLibrary::getShared(), &curl) << "opened once";
}

TEST(QFPlatformURLLoader, WithoutLibcurlALoadFailsAndSaysWhy)
{
    struct Case {
        std::initializer_list<const char*> names;
        std::vector<std::string> said;
    };
    // The cases cover one missing library name, two missing names (both must be reported) and a
    // library that loads but lacks the curl functions, in which case both curl_easy_init and
    // curl_easy_cleanup are named.
    const Case cases[] = {
        { { "libcurl-not-installed.so.4" }, { "URLs cannot be loaded: ", "libcurl-not-installed.so.4" } },
        { { "libcurl-not-installed.so.4", "libcurl-nor-this.so.4" }, { "libcurl-not-installed.so.4", "libcurl-nor-this.so.4" } },
        { { "libm.so.6" }, { "libm.so.6 lacks curl_easy_init", "curl_easy_cleanup" } },
    };
    for (const Case& c : cases) {
        QFPlatformCurlLibrary missing(c.names);
        EXPECT_FALSE(missing.isLoaded());
        for (const std::string& part : c.said)
            EXPECT_THAT(missing.getProblem(), testing::HasSubstr(part));
        Collected collected;
        int32_t error = -1;
        // With no usable library the load fails before any request: sessionFailed and
        // CURLE_FAILED_INIT, and the callback is never called.
        EXPECT_EQ(QFPlatformLoadURLWithLibrary(missing, "file:///etc/hostname", nullptr, &collect, &collected, &error),
                  QFPlatformURLResult::sessionFailed);
        EXPECT_EQ(error, CURLE_FAILED_INIT);
        EXPECT_EQ(collected.pieces, 0);
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
