/*
 * Tests the URL type: completing bare addresses into file or http URLs, escaping a parameter
 * dictionary into the query, reading query strings back into an address and parameters, and
 * parsing a very long query quickly. Helpers convert between UTF-8 std::string and QFString and
 * between ordered pair lists and dictionaries. Parameters compare as pair lists, so key order
 * counts, as taken from getKeys.
 */
#include "QFFoundation/Network/QFURL.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

QFString* text(const std::string& utf8)
{
    // The explicit byte length keeps multi-byte UTF-8 sequences intact.
    return QFString::createWithBytesLengthAndEncoding(utf8.data(), static_cast<int32_t>(utf8.size()), QFStringEncodingUTF8);
}

std::string utf8(QFString* string)
{
    std::string name;
    // Returns "<null>" when conversion fails, so a failed comparison still prints something.
    return QFGetSystemName(string, &name) ? name : "<null>";
}

std::optional<std::string> stringOf(QFURL* url)
{
    // A null URL becomes nullopt, so cases that must fail compare against std::nullopt.
    return url ? std::optional(utf8(url->getString())) : std::nullopt;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

QFDictionary* dictionaryOf(const Pairs& pairs)
{
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    for (const auto& [key, value] : pairs)
        dictionary->setObjectForKey(text(value), text(key));
    return dictionary;
}

Pairs pairsOf(QFDictionary* dictionary)
{
    Pairs pairs;
    // A null dictionary yields no pairs.
    for (int32_t i = 0; dictionary && i < dictionary->getKeys()->getCount(); i++) {
        QFObject* key = dictionary->getKeys()->getObjectAtIndex(i);
        pairs.emplace_back(utf8(static_cast<QFString*>(key)), utf8(static_cast<QFString*>(dictionary->getObjectForKey(key))));
    }
    return pairs;
}

TEST(QFURLTest, AddressesAreCompletedByTheFirstRuleThatApplies)
{
    struct Case {
        const char* address;
        std::optional<std::string> url;
    } cases[] = {
        { "//server/share/take.wav", "file://server/share/take.wav" },
        { "/home/ana/help.html", "file://localhost/home/ana/help.html" },
        { "/x", "file://localhost/x" },
        { "https://example.com/a?b=c", "https://example.com/a?b=c" },
        { "WWW.Example.com/help", "http://WWW.Example.com/help" },
        { "www.example.com", "http://www.example.com" },
        { "C:/Program Files/help.html", "file://localhost/C:/Program Files/help.html" },
        { "ab", std::nullopt },
        { "example", std::nullopt },
        { "wwx.example.com", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringOf(QFURL::createWithString(text(c.address))), c.url) << c.address;
}

// One character or a null string raises an assertion instead of returning null.
TEST(QFURLTest, AStringOfOneCharacterOrNoneFailsTheCheck)
{
    EXPECT_EQ(raisedExceptionName([] { QFURL::createWithString(QFSTR("w")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { QFURL::createWithString(nullptr); }), "QFAssertionException");
}

// Reserved characters in keys and values are escaped as UTF-8 percent codes, while A–Z, a–z, 0–9,
// "-", "_", "." and "~" stay as they are. Parameters join an existing query with "&" and go before
// a fragment. A null dictionary adds nothing and leaves the string immutable, and an address that
// cannot be completed gives null.
TEST(QFURLTest, ParametersAreEscapedIntoTheQueryInTheirOrder)
{
    struct Case {
        const char* address;
        Pairs parameters;
        std::string url;
    } cases[] = {
        { "www.example.com/search", { { "q", "notes" }, { "lang", "de" } }, "http://www.example.com/search?q=notes&lang=de" },
        { "www.example.com", { { "q", "a b&c=d#e" } }, "http://www.example.com?q=a%20b%26c%3Dd%23e" },
        { "www.example.com", { { "key with=", "x" } }, "http://www.example.com?key%20with%3D=x" },
        { "www.example.com", { { "name", "caf\xC3\xA9" } }, "http://www.example.com?name=caf%C3%A9" },
        { "www.example.com", { { "safe", "A-z_0.9~" } }, "http://www.example.com?safe=A-z_0.9~" },
        { "http://h/p?x=1", { { "y", "2" } }, "http://h/p?x=1&y=2" },
        { "http://h/p#part", { { "y", "2" } }, "http://h/p?y=2#part" },
        { "www.example.com", {}, "http://www.example.com" },
    };
    for (const Case& c : cases) {
        QFURL* url = QFURL::createWithStringAndParameters(text(c.address), dictionaryOf(c.parameters));
        EXPECT_EQ(stringOf(url), c.url) << c.address;
    }
    QFURL* url = QFURL::createWithStringAndParameters(QFSTR("www.example.com"), nullptr);
    EXPECT_EQ(stringOf(url), "http://www.example.com");
    EXPECT_EQ(url->getParameters(), nullptr);
    EXPECT_FALSE(url->getString()->isMutable());
    EXPECT_EQ(QFURL::createWithStringAndParameters(QFSTR("plain"), dictionaryOf({ { "a", "b" } })), nullptr);
}

// A repeated key keeps its first place and takes the last value, and a key without "=" ends
// reading there. "+" reads as a space, and %E9 reads as the 8-bit character é. Malformed escapes
// stay literal and are written back as %25. A "#" before "?" leaves no query, and no input raises.
TEST(QFURLTest, QueryStringsAreReadBackIntoAddressAndParameters)
{
    struct Case {
        const char* query;
        std::optional<std::string> url;
        Pairs parameters;
    } cases[] = {
        { "www.example.com?a=1&b=two%20words&a=3", "http://www.example.com?a=3&b=two%20words", { { "a", "3" }, { "b", "two words" } } },
        { "www.example.com?key", "http://www.example.com", {} },
        { "www.example.com?a=1&broken&b=2", "http://www.example.com?a=1", { { "a", "1" } } },
        { "www.example.com?q=a+b%2Bc", "http://www.example.com?q=a%20b%2Bc", { { "q", "a b+c" } } },
        { "www.example.com?utf8=caf%C3%A9&latin=caf%E9", "http://www.example.com?utf8=caf%C3%A9&latin=caf%C3%A9",
          { { "utf8", "caf\xC3\xA9" }, { "latin", "caf\xC3\xA9" } } },
        { "www.example.com?odd=100%&bad=%zz", "http://www.example.com?odd=100%25&bad=%25zz", { { "odd", "100%" }, { "bad", "%zz" } } },
        { "www.example.com?e=&=v", "http://www.example.com?e=&=v", { { "e", "" }, { "", "v" } } },
        { "/home/ana/help.html?page=2", "file://localhost/home/ana/help.html?page=2", { { "page", "2" } } },
        { "www.example.com/help?page=2#notes", "http://www.example.com/help?page=2#notes", { { "page", "2" } } },
        { "www.example.com/help#notes?page=2", "http://www.example.com/help#notes?page=2", {} },
        { "w?x=1", std::nullopt, {} },
        { "plain?x=1", std::nullopt, {} },
    };
    for (const Case& c : cases) {
        QFURL* url = nullptr;
        EXPECT_EQ(raisedExceptionName([&] { url = QFURL::createWithQueryString(c.query); }), "") << c.query;
        EXPECT_EQ(stringOf(url), c.url) << c.query;
        if (url) {
            EXPECT_EQ(pairsOf(url->getParameters()), c.parameters) << c.query;
        }
    }
    // A null query returns null rather than asserting, unlike createWithString.
    EXPECT_EQ(QFURL::createWithQueryString(nullptr), nullptr);
}

TEST(QFURLTest, WhatParametersWriteReadsBackTheSame)
{
    // Values hold "&", "?", "#", "%" and non-ASCII text, so the round trip goes through both
    // escaping and unescaping.
    Pairs parameters { { "take", "7 & 8" }, { "path", "/a/b?c=d#e" }, { "note", "\xC3\xA9t\xC3\xA9 100%" } };
    QFURL* written = QFURL::createWithStringAndParameters(QFSTR("www.example.com"), dictionaryOf(parameters));
    ASSERT_NE(written, nullptr);
    QFURL* read = QFURL::createWithQueryString(written->getString()->getCString());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(pairsOf(read->getParameters()), parameters);
    EXPECT_EQ(stringOf(read), stringOf(written));

    // Bytes that are neither UTF-8 nor characters of the 8-bit text read as U+FFFD, also again.
    QFURL* unmapped = QFURL::createWithQueryString("www.example.com?x=1\x90%90");
    ASSERT_NE(unmapped, nullptr);
    EXPECT_EQ(stringOf(unmapped), "http://www.example.com?x=1%EF%BF%BD%EF%BF%BD");
    QFURL* again = QFURL::createWithQueryString(unmapped->getString()->getCString());
    // The replacement characters read back equal to the first parameters.
    EXPECT_TRUE(again->getParameters()->isEqual(unmapped->getParameters()));
}

TEST(QFURLTest, ALongQueryIsReadInTimeLinearInItsLength)
{
    // Looking each key up among the pairs read so far took about 1 s for 16,000 pairs and 10 s
    // for these, growing with the square of their number; by hash, these take a part of the bound.
    constexpr int kPairs = 60000;
    std::string query = "www.example.com?";
    for (int i = 0; i < kPairs; i++)
        query += "key" + std::to_string(i) + "=value" + std::to_string(i) + "&";
    query += "key0=last"; // a repeated key keeps its place and takes the last value
    // The thread's processor time measures only the parse, not the building of the query.
    double start = threadProcessorSeconds();
    QFURL* url = QFURL::createWithQueryString(query.c_str());
    double seconds = threadProcessorSeconds() - start;
    ASSERT_NE(url, nullptr);
    QFDictionary* parameters = url->getParameters();
    ASSERT_EQ(parameters->getKeys()->getCount(), kPairs);
    EXPECT_EQ(utf8(static_cast<QFString*>(parameters->getKeys()->getObjectAtIndex(0))), "key0");
    EXPECT_EQ(utf8(static_cast<QFString*>(parameters->getObjectForKey(QFSTR("key0")))), "last");
    EXPECT_EQ(utf8(static_cast<QFString*>(parameters->getObjectForKey(QFSTR("key59999")))), "value59999");
    EXPECT_LT(seconds, 5.0);
}

// The part after the scheme starts after the first "//" separator, even for a bare "//" address. A
// URL made without a string asserts on its missing _string.
TEST(QFURLTest, TheStringAfterTheSchemeIsEverythingAfterItsFirstSeparator)
{
    EXPECT_EQ(utf8(QFURL::createWithString(QFSTR("http://www.example.com/a://b"))->getStringAfterScheme()), "www.example.com/a://b");
    EXPECT_EQ(utf8(QFURL::createWithString(QFSTR("//server/x"))->getStringAfterScheme()), "server/x");
    QFURL* unmade = QFAutorelease(QFNew<QFURL>());
    EXPECT_EQ(raisedExceptionReason([&] { unmade->getStringAfterScheme(); }).find("_string != NULL") != std::string::npos, true);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
