// Addresses cut for the connection: the port after the host, the secure rule, what
// the request line receives, and the password that never leaves the address.
#include "HttpRequests.h"
#include "HttpURL.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the address parser over two tables, one pairing addresses with the parts expected from them
// and one of addresses it must refuse, then checks request methods separately. Each row starts
// with a fresh result struct, and a parsed one is freed before the next row. The tests share only
// constant tables, so their order does not matter.
struct UrlCase {
    const char* url;
    const char* host;
    int port;
    bool secure;
    const char* path;
    // Null when the address names no user; "bob:secret@" must yield just "bob".
    const char* user;
};

// Either an https scheme or port 443 makes a row secure, so http on 443 is secure and https on 80
// stays so. Escapes already present are kept (%41 is not decoded), while a line break becomes
// %0D%0A, which keeps the path on one line.
const UrlCase kCases[] = {
    {"http://example.test/", "example.test", 80, false, "/", nullptr},
    {"http://example.test", "example.test", 80, false, "/", nullptr},
    {"https://example.test/a", "example.test", 443, true, "/a", nullptr},
    {"http://example.test:443/a", "example.test", 443, true, "/a", nullptr},
    {"https://example.test:8443/", "example.test", 8443, true, "/", nullptr},
    {"HTTPS://Example.test:80/", "Example.test", 80, true, "/", nullptr},
    {"http://127.0.0.1:8080/p/q.txt?a=1&b=two", "127.0.0.1", 8080, false, "/p/q.txt?a=1&b=two", nullptr},
    {"http://h:81?x=1", "h", 81, false, "/?x=1", nullptr},
    {"http://h/a b/c\"d<e>?q=a b", "h", 80, false, "/a%20b/c%22d%3Ce%3E?q=a%20b", nullptr},
    {"http://h/a/./b/../c", "h", 80, false, "/a/c", nullptr},
    {"http://h/../../x", "h", 80, false, "/x", nullptr},
    {"http://h/%41%20/x", "h", 80, false, "/%41%20/x", nullptr},
    {"http://h/p#frag", "h", 80, false, "/p", nullptr},
    {"http://h/\xc3\xa9\x01", "h", 80, false, "/%C3%A9%01", nullptr},
    {"http://h/a?x=1\r\nHost: evil", "h", 80, false, "/a?x=1%0D%0AHost:%20evil", nullptr},
    {"http://bob:secret@h:9/", "h", 9, false, "/", "bob"},
    {"http://bob@h/", "h", 80, false, "/", "bob"},
    {"http://[::1]:8080/v6", "[::1]", 8080, false, "/v6", nullptr},
    {"http://h:/", "h", 80, false, "/", nullptr},
};

// A space is refused in the host though it is escaped in a path; 99999 exceeds the largest port,
// 65535.
const char* const kRefused[] = {
    "ftp://h/", "h/", "", "http://", "http://:80/", "http://h:99999/", "http://h:8x/", "http://h h/",
    "http://h\r\n/", "http://[::1/",
};

TEST(HttpURL, CutsHostPortPathAndUser)
{
    for (const UrlCase& c : kCases) {
        SCOPED_TRACE(c.url);
        HttpUrlParts parts;
        ASSERT_TRUE(HTTP_ParseURL(c.url, &parts));
        EXPECT_STREQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.secure, c.secure);
        EXPECT_STREQ(parts.path, c.path);
        if (c.user)
            EXPECT_STREQ(parts.userName, c.user);
        else
            EXPECT_EQ(parts.userName, nullptr);
        HTTP_FreeURLParts(&parts);
    }
}

TEST(HttpURL, RefusesWhatCannotBeCut)
{
    for (const char* url : kRefused) {
        SCOPED_TRACE(url);
        HttpUrlParts parts;
        EXPECT_FALSE(HTTP_ParseURL(url, &parts));
        // Nothing is freed in this loop, so a refusal must leave these null even when the host was
        // readable, as with "h:8x".
        EXPECT_EQ(parts.host, nullptr);
        EXPECT_EQ(parts.path, nullptr);
    }
}

TEST(HttpURL, MethodMustBeOneToken)
{
    for (const char* good : {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "M-SEARCH", "x_y.z!"})
        EXPECT_TRUE(HTTP_MethodIsToken(good)) << good;
    // Spaces, control bytes including DEL, and separators such as "(" or ":" each disqualify the
    // whole method.
    for (const char* bad : {"", "GET\r\nX: y", "GET /x", "GE T", "GET\t", "G\x7f", "G(ET)", "GET:"})
        EXPECT_FALSE(HTTP_MethodIsToken(bad)) << bad;
    EXPECT_FALSE(HTTP_MethodIsToken(nullptr));
}

} // namespace
