// The libcurl transport against a local Python peer: only the final response's
// headers after a redirect, no redirect to another scheme, a user name sent
// without the address's password, and each connection reported before its
// request goes out.
#include "CurlTransport.h"
#include "HttpTransport.h"
#include "HttpURL.h"
#include "PeerReady.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class RecordingSink final : public HttpResponseSink {
public:
    void Headers(int32_t status_, const char* rawHeaders, int64_t length_) override
    {
        ++calls;
        status = status_;
        headers = rawHeaders;
        length = length_;
    }
    bool Body(const uint8_t* bytes, size_t count) override
    {
        body.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    bool Cancelled() override { return false; }
    bool Connected(const HttpHop& hop) override
    {
        hops.push_back({hop.server, hop.url, hop.method, hop.redirects});
        return static_cast<int>(hops.size()) <= connectionsAllowed;
    }

    struct Hop {
        std::string server, url, method;
        int32_t redirects;
        bool operator==(const Hop&) const = default;
    };
    std::vector<Hop> hops;
    int connectionsAllowed = 100;
    int calls = 0;
    int32_t status = 0;
    std::string headers;
    int64_t length = -2;
    std::string body;
};

class CurlTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char name[] = "/tmp/net_peer_XXXXXX";
        const int fd = mkstemp(name);
        close(fd);
        unlink(name);
        s_portFile = name;
        s_peer = popen(("python3 " NET_TEST_DIR "/redirect_peer.py " + s_portFile).c_str(), "w");
        for (int i = 0; i < nettest::kPeerStartPolls && s_port == 0; ++i) {
            std::ifstream in(s_portFile);
            if (!(in >> s_port))
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    static void TearDownTestSuite()
    {
        if (s_peer)
            pclose(s_peer);
        unlink(s_portFile.c_str());
    }
    void SetUp() override
    {
        ASSERT_NE(s_port, 0) << "the peer did not start";
        CurlHttp_Install();
        ASSERT_EQ(HttpTransport.open(), 0);
        int32_t error = 0;
        m_handle = HttpTransport.openWorker(&error);
        ASSERT_NE(m_handle, nullptr);
    }
    void TearDown() override
    {
        if (s_port == 0)
            return; // SetUp stopped before installing anything
        if (m_handle)
            HttpTransport.closeWorker(m_handle);
        HttpTransport.close();
        CurlHttp_Remove();
    }

    int32_t Get(const std::string& address, RecordingSink* sink, HttpStep* step, int32_t stallSeconds = kHttpStallSeconds)
    {
        HttpUrlParts parts;
        EXPECT_TRUE(HTTP_ParseURL(address.c_str(), &parts));
        HttpTransfer transfer;
        transfer.url = &parts;
        transfer.stallSeconds = stallSeconds;
        const int32_t code = HttpTransport.perform(m_handle, transfer, sink, step);
        HTTP_FreeURLParts(&parts);
        return code;
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(s_port); }

    static FILE* s_peer;
    static std::string s_portFile;
    static int s_port;
    void* m_handle = nullptr;
};

FILE* CurlTransportTest::s_peer = nullptr;
std::string CurlTransportTest::s_portFile;
int CurlTransportTest::s_port = 0;

TEST_F(CurlTransportTest, RedirectKeepsOnlyTheFinalResponsesHeaders)
{
    RecordingSink sink;
    HttpStep step = HttpStep::Open;
    EXPECT_EQ(Get(Base() + "/start", &sink, &step), 0);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.status, 200);
    EXPECT_EQ(sink.headers.rfind("HTTP/1.0 200", 0), 0u) << sink.headers;
    EXPECT_NE(sink.headers.find("X-Final: 2\r\n"), std::string::npos);
    EXPECT_EQ(sink.headers.find("X-First"), std::string::npos);
    EXPECT_EQ(sink.length, 4);
    EXPECT_EQ(sink.body, "none");
}

// Each request is reported with the server its connection reached before it goes
// out; one the sink holds ends the transfer with nothing reported after it, not
// even the redirect's headers.
TEST_F(CurlTransportTest, EachRequestIsReportedWithItsServerBeforeItGoesOut)
{
    const std::string server = "127.0.0.1:" + std::to_string(s_port);
    const std::vector<RecordingSink::Hop> both = {{server, Base() + "/start", "GET", 0},
                                                  {server, Base() + "/final", "GET", 1}};
    RecordingSink sink;
    HttpStep step = HttpStep::Open;
    EXPECT_EQ(Get("http://localhost:" + std::to_string(s_port) + "/final", &sink, &step), 0);
    ASSERT_EQ(sink.hops.size(), 1u);
    EXPECT_EQ(sink.hops[0].server, server) << "the server is the address reached, not the name";

    for (int allowed = 0; allowed <= 2; ++allowed) {
        SCOPED_TRACE(allowed);
        RecordingSink held;
        held.connectionsAllowed = allowed;
        const int32_t code = Get(Base() + "/start", &held, &step);
        const size_t seen = std::min<size_t>(allowed + 1, 2);
        EXPECT_EQ(held.hops, std::vector<RecordingSink::Hop>(both.begin(), both.begin() + seen));
        EXPECT_EQ(code == 0, allowed == 2);
        EXPECT_EQ(held.calls, allowed == 2 ? 1 : 0);
        EXPECT_EQ(held.body, allowed == 2 ? "none" : "");
    }
}

TEST_F(CurlTransportTest, NoRedirectToAnotherScheme)
{
    RecordingSink sink;
    HttpStep step = HttpStep::Open;
    EXPECT_NE(Get(Base() + "/ftp", &sink, &step), 0);
    EXPECT_EQ(sink.body, "");
}

TEST_F(CurlTransportTest, UserNameSentWithoutThePassword)
{
    RecordingSink sink;
    HttpStep step = HttpStep::Open;
    EXPECT_EQ(Get("http://bob:secret@127.0.0.1:" + std::to_string(s_port) + "/final", &sink, &step), 0);
    // "bob:" in base64: the name and an empty password.
    EXPECT_EQ(sink.body, "Basic Ym9iOg==");
}

// A transfer that receives nothing for the stall time ends with an error charged
// to the body's read, keeping what came before. (The requests give it a minute;
// the runner-wide case is net.HttpStalledRequestsEndAfterAMinute.)
TEST_F(CurlTransportTest, ATransferThatStallsEndsAfterTheStallTime)
{
    RecordingSink sink;
    HttpStep step = HttpStep::Open;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(Get(Base() + "/stall", &sink, &step, 2), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 20.0);
    EXPECT_EQ(step, HttpStep::Read);
    EXPECT_EQ(sink.status, 200);
    EXPECT_EQ(sink.body, "01234");
}

} // namespace
