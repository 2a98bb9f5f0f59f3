// Requests on their workers against servers of this test on 127.0.0.1: servers
// that trickle their answers hold at most their own server's workers, however
// they are named and through whatever redirects, and an answer too slow to finish
// within its time limit ends its request with a failure. The bounds a test waits are generous; the mechanism answers at once.
#include "HttpBuiltins.h"
#include "HttpRequests.h"

#include "AsyncRequests.h"
#include "CDS_Map.h"
#include "CurlTransport.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "RefString.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any loaded machine; what is waited for comes well before.
constexpr auto kPatience = std::chrono::seconds(60);

// A server on 127.0.0.1: each connection's request head is read, then answer runs
// on a thread of its own with the connection and the server's stop flag (and the
// bytes read, for an answer that looks at the request). It counts the requests it
// answered and the most it answered at once.
class LocalServer {
public:
    using Answer = std::function<void(int connection, const std::atomic<bool>& stopping)>;
    using ReadingAnswer =
        std::function<void(int connection, const std::atomic<bool>& stopping, const std::string& request)>;

    explicit LocalServer(Answer answer)
        : LocalServer(ReadingAnswer([answer = std::move(answer)](int connection, const std::atomic<bool>& stopping,
                                                                  const std::string&) { answer(connection, stopping); }))
    {
    }
    explicit LocalServer(ReadingAnswer answer) : m_answer(std::move(answer))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 64);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~LocalServer()
    {
        m_stopping = true;
        m_acceptor.join();
        close(m_listener);
        std::lock_guard<std::mutex> hold(m_lock);
        for (std::thread& t : m_connections)
            t.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int Port() const { return m_port; }
    int Answered() const { return m_answered; }
    int MostAtOnce() const { return m_most; }

private:
    void Accept()
    {
        while (!m_stopping) {
            pollfd one{m_listener, POLLIN, 0};
            if (poll(&one, 1, 50) != 1)
                continue;
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::lock_guard<std::mutex> hold(m_lock);
            m_connections.emplace_back([this, connection] {
                std::string head;
                if (ReadHead(connection, &head)) {
                    ++m_answered;
                    const int now = ++m_now;
                    for (int most = m_most; now > most && !m_most.compare_exchange_weak(most, now);) {
                    }
                    m_answer(connection, m_stopping, head);
                    --m_now;
                }
                close(connection);
            });
        }
    }
    bool ReadHead(int connection, std::string* read) const
    {
        std::string& head = *read;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos && !m_stopping) {
            pollfd one{connection, POLLIN, 0};
            if (poll(&one, 1, 50) != 1)
                continue;
            const ssize_t got = recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            head.append(chunk, static_cast<size_t>(got));
        }
        return !m_stopping;
    }

    ReadingAnswer m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_answered{0};
    std::atomic<int> m_now{0};
    std::atomic<int> m_most{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::vector<std::thread> m_connections;
};

bool SendAll(int connection, const std::string& bytes)
{
    return send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Waits in slices, so that a stopping server does not wait out the whole pause.
bool Pause(std::chrono::milliseconds pause, const std::atomic<bool>& stopping)
{
    const auto until = Clock::now() + pause;
    while (Clock::now() < until && !stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !stopping;
}

// Headers announcing the length, then 2 bytes a second until the client goes.
LocalServer::Answer TrickleAnnouncing(int64_t length)
{
    return [length](int connection, const std::atomic<bool>& stopping) {
        if (!SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n"))
            return;
        while (Pause(std::chrono::milliseconds(1000), stopping) && SendAll(connection, "ab")) {
        }
    };
}

void Trickle(int connection, const std::atomic<bool>& stopping)
{
    TrickleAnnouncing(100000)(connection, stopping);
}

void Silent(int, const std::atomic<bool>& stopping)
{
    while (Pause(std::chrono::milliseconds(100), stopping)) {
    }
}

// Sends every request on to the address with the status.
LocalServer::Answer Redirect(int status, const std::string& to)
{
    return [status, to](int connection, const std::atomic<bool>&) {
        SendAll(connection, "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + to +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    };
}

void AnswerAtOnce(int connection, const std::atomic<bool>&)
{
    SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
}

// 300,000 announced bytes, 30,000 every half second: 5 s, at 60,000 bytes a second.
void Steady(int connection, const std::atomic<bool>& stopping)
{
    if (!SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\nConnection: close\r\n\r\n"))
        return;
    const std::string piece(30000, 'x');
    for (int i = 0; i < 10 && SendAll(connection, piece); ++i)
        if (i < 9 && !Pause(std::chrono::milliseconds(500), stopping))
            return;
}

class HttpRequestsTest : public ::testing::Test {
protected:
    void SetUp() override { CurlHttp_Install(); }
    void TearDown() override
    {
        HTTP_Shutdown();
        AsyncRequests_FreeAll();
        HTTP_SetTimeLimit(kHttpTimeFloorSeconds, kHttpMinBytesPerSecond);
        CurlHttp_Remove();
    }

    static HTTP_REQ_CONTEXT_WIN32* Record(int32_t id)
    {
        MutexHold http(HttpMutex());
        for (HTTP_REQ_CONTEXT* record = AsyncRequestHead; record; record = record->next)
            if (record->id == id)
                return dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(record);
        return nullptr;
    }
    static int32_t Status(int32_t id)
    {
        HTTP_REQ_CONTEXT_WIN32* record = Record(id);
        return record ? record->status.load() : -1;
    }
    static int32_t Get(const std::string& url)
    {
        return HTTP_Get(url.c_str(), HTTP_CompleteWithText, nullptr, nullptr);
    }
    // Runs the frames' polls until the request finished, for as long as patience
    // lasts; the time it took.
    static double WaitFinished(int32_t id)
    {
        const auto start = Clock::now();
        while (Clock::now() - start < kPatience) {
            HTTP_PollThreads();
            if (Status(id) == kAsyncStatusFinished)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The event map's "status", as a game sees it.
    static double EventStatus(int32_t id)
    {
        int32_t map = -1;
        HTTP_CompleteWithText(Record(id), nullptr, &map);
        double status = -2;
        {
            DsMutexLock ds;
            ScriptValue key;
            MakeStringValue(&key, "status");
            const DsMapPair* pair = DsMap_Lookup(map) ? DsMap_Lookup(map)->Find(&key) : nullptr;
            FreeValuePayload(&key);
            if (pair)
                status = pair->value.real;
        }
        DsMap_Destroy(map);
        return status;
    }
};

// Eight requests to a server that trickles 2 bytes a second of a 100,000-byte
// answer hold eight workers for minutes; a request to another server is carried
// out at once beside them, and a ninth to the trickling server waits for one of
// its own server's places.
TEST_F(HttpRequestsTest, TricklingRequestsLeaveWorkersForOtherServers)
{
    LocalServer trickling(Trickle);
    LocalServer prompt(AnswerAtOnce);
    std::vector<int32_t> slow;
    for (int i = 0; i < kHttpMaxWorkers; ++i)
        slow.push_back(Get(trickling.Base() + "/" + std::to_string(i)));
    const int32_t ninth = Get(trickling.Base() + "/8");
    const int32_t good = Get(prompt.Base() + "/");
    EXPECT_EQ(HTTP_RunningWorkers(), kHttpMaxWorkers + 1);
    WaitFinished(good);
    HTTP_REQ_CONTEXT_WIN32* record = Record(good);
    ASSERT_EQ(Status(good), kAsyncStatusFinished);
    EXPECT_EQ(record->errorText, nullptr) << record->errorText;
    EXPECT_EQ(record->httpStatus, 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->buffer), record->bytesReceived.load()), "ok");
    EXPECT_EQ(EventStatus(good), 0);
    for (const int32_t id : slow)
        EXPECT_NE(Status(id), kAsyncStatusFinished) << "a trickling request ended early";
    EXPECT_EQ(Status(ninth), kAsyncStatusWaitGet);
}

// One trickling server reached as four names of itself, or through four servers
// that redirect to it, 8 requests each: it answers at most 8 at once, the other
// requests wait for its places without holding workers, and a request to a second
// server gets its event at once.
TEST_F(HttpRequestsTest, OneServerTakesAtMostEightWorkersHoweverItIsReached)
{
    for (const bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "four servers redirecting to it" : "four names of it");
        LocalServer trickling(Trickle);
        LocalServer prompt(AnswerAtOnce);
        const std::string port = std::to_string(trickling.Port());
        std::vector<std::unique_ptr<LocalServer>> redirecting;
        std::vector<std::string> ways;
        for (const char* name : {"127.0.0.1", "localhost", "127.1", "2130706433"}) {
            if (!redirected) {
                ways.push_back(std::string("http://") + name + ":" + port);
                continue;
            }
            redirecting.push_back(std::make_unique<LocalServer>(Redirect(302, trickling.Base() + "/slow")));
            ways.push_back(redirecting.back()->Base());
        }
        std::vector<int32_t> slow;
        for (const std::string& way : ways)
            for (int i = 0; i < kHttpMaxWorkers; ++i)
                slow.push_back(Get(way + "/" + std::to_string(i)));
        const int32_t good = Get(prompt.Base() + "/");
        WaitFinished(good);
        ASSERT_EQ(Status(good), kAsyncStatusFinished);
        HTTP_REQ_CONTEXT_WIN32* record = Record(good);
        EXPECT_EQ(record->errorText, nullptr) << record->errorText;
        EXPECT_EQ(EventStatus(good), 0);
        // Once the requests that found it full are back to waiting: 8 of them at
        // the trickling server, the rest waiting for its places, none ended.
        const int wantWaiting = static_cast<int>(slow.size()) - kHttpMaxWorkers;
        int waiting = 0;
        for (const auto start = Clock::now(); waiting != wantWaiting && Clock::now() - start < kPatience;) {
            HTTP_PollThreads();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            waiting = 0;
            for (const int32_t id : slow)
                waiting += Status(id) == kAsyncStatusWaitGet ? 1 : 0;
        }
        EXPECT_EQ(waiting, wantWaiting);
        EXPECT_EQ(HTTP_RunningWorkers(), kHttpMaxWorkers);
        EXPECT_LE(trickling.MostAtOnce(), kHttpMaxWorkers);
        for (const int32_t id : slow)
            EXPECT_NE(Status(id), kAsyncStatusFinished) << "a trickling request ended early";
        HTTP_Shutdown();
        AsyncRequests_FreeAll();
    }
}

// Echoes the request's method, body and credential lines once there is room:
// requests to "/held" are kept until the test lets them go.
LocalServer::ReadingAnswer Echo(const std::atomic<bool>& letGo)
{
    return [&letGo](int connection, const std::atomic<bool>& stopping, const std::string& request) {
        if (request.rfind("GET /held ", 0) == 0) {
            while (!letGo && Pause(std::chrono::milliseconds(20), stopping)) {
            }
            SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nheld");
            return;
        }
        const size_t end = request.find("\r\n\r\n") + 4;
        auto line = [&](const char* name) {
            const size_t at = request.find(std::string("\r\n") + name + ": ");
            return at < end ? request.substr(at + 2, request.find("\r\n", at + 2) - at - 2) : std::string("-");
        };
        const std::string length = line("Content-Length");
        std::string body = request.substr(end);
        const size_t want = length == "-" ? 0 : std::stoul(length.substr(16));
        char chunk[4096];
        while (body.size() < want && !stopping) {
            pollfd one{connection, POLLIN, 0};
            if (poll(&one, 1, 50) != 1)
                continue;
            const ssize_t got = recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            body.append(chunk, static_cast<size_t>(got));
        }
        const std::string echo = request.substr(0, request.find(' ')) + " [" + body + "] " + line("Authorization") +
                                 " " + line("Cookie") + " " + line("X-Game");
        SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(echo.size()) +
                                "\r\nConnection: close\r\n\r\n" + echo);
    };
}

// A request redirected to a server with no place free waits for one and then
// goes on from the redirect as it stood there: the first server is not asked
// again, a 307 keeps the method and body and a 303 makes it a bodyless GET, and
// the credentials meant for the first server do not go to the other.
TEST_F(HttpRequestsTest, ARequestThatWaitsAtARedirectGoesOnFromThere)
{
    struct Row {
        int status;
        const char* echo;
    };
    for (const Row& row : {Row{307, "POST [x=1] - - X-Game: 7"}, Row{303, "GET [] - - X-Game: 7"}}) {
        SCOPED_TRACE(row.status);
        std::atomic<bool> letGo{false};
        LocalServer busy(Echo(letGo));
        LocalServer first(Redirect(row.status, busy.Base() + "/echo"));
        std::vector<int32_t> held;
        for (int i = 0; i < kHttpMaxWorkers; ++i)
            held.push_back(Get(busy.Base() + "/held"));
        const char* headers = "Authorization: Basic Ym9iOg==\r\nCookie: c=1\r\nX-Game: 7\r\n";
        const int32_t id = HTTP_Request((first.Base() + "/form").c_str(), "POST", headers, "x=1", HTTP_CompleteWithText,
                                        nullptr, nullptr, -1);
        const auto start = Clock::now();
        while (Status(id) != kAsyncStatusWaitRequest && Status(id) != kAsyncStatusFinished &&
               Clock::now() - start < kPatience) {
            HTTP_PollThreads();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(Status(id), kAsyncStatusWaitRequest) << "it did not wait for the busy server";
        EXPECT_EQ(first.Answered(), 1);
        letGo = true;
        WaitFinished(id);
        ASSERT_EQ(Status(id), kAsyncStatusFinished);
        HTTP_REQ_CONTEXT_WIN32* record = Record(id);
        EXPECT_EQ(record->errorText, nullptr) << record->errorText;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->buffer), record->bytesReceived.load()), row.echo);
        EXPECT_EQ(first.Answered(), 1) << "the first server was asked again";
        for (const int32_t one : held)
            WaitFinished(one);
        HTTP_Shutdown();
        AsyncRequests_FreeAll();
    }
}

// Echoes the whole request as it came (its request line, every header line in
// order, the body) once there is room: requests to "/held" are kept until the
// test lets them go.
LocalServer::ReadingAnswer EchoWhole(const std::atomic<bool>& letGo)
{
    return [&letGo](int connection, const std::atomic<bool>& stopping, const std::string& request) {
        if (request.rfind("GET /held ", 0) == 0) {
            while (!letGo && Pause(std::chrono::milliseconds(20), stopping)) {
            }
            SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nheld");
            return;
        }
        const size_t end = request.find("\r\n\r\n") + 4;
        const size_t at = request.find("\r\nContent-Length: ");
        const size_t want = at < end ? std::stoul(request.substr(at + 18)) : 0;
        std::string echo = request;
        char chunk[4096];
        while (echo.size() < end + want && !stopping) {
            pollfd one{connection, POLLIN, 0};
            if (poll(&one, 1, 50) != 1)
                continue;
            const ssize_t got = recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            echo.append(chunk, static_cast<size_t>(got));
        }
        SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(echo.size()) +
                                "\r\nConnection: close\r\n\r\n" + echo);
    };
}

// Every redirect code, for a PUT with a 1,000-byte body, a POST and a GET with
// credentials, a host line and a line of the game's own: a request whose target
// server is full waits and goes on from the redirect sending exactly what the one
// that found room there sent (request line, header lines, body). What the
// transport sends on its own follows its rule: a 301, 302 or 303 leaves the body
// behind (a POST becomes a GET, any other method stays), a 307 or 308 keeps both;
// the credentials stay with the first server's port, the host line with its name.
TEST_F(HttpRequestsTest, ARequestThatWaitedAtARedirectSendsWhatItWouldHaveSentWithout)
{
    const std::string thousand(1000, 'b');
    struct Method {
        const char* name;
        const char* body; // null: none
        const char* afterBodyless; // the method a 301, 302 or 303 leaves
    };
    const Method methods[] = {{"PUT", thousand.c_str(), "PUT"}, {"POST", "x=1", "GET"}, {"GET", nullptr, "GET"}};
    const char* headers = "Authorization: Basic Ym9iOg==\r\nCookie: c=1\r\nHost: game.example\r\nX-Game: 7\r\n";
    for (const int status : {301, 302, 303, 307, 308}) {
        for (const Method& method : methods) {
            std::string echoes[2];
            for (const bool full : {false, true}) {
                SCOPED_TRACE(std::to_string(status) + " " + method.name + (full ? ", target full" : ", room"));
                std::atomic<bool> letGo{false};
                LocalServer target(EchoWhole(letGo));
                LocalServer first(Redirect(status, target.Base() + "/echo"));
                std::vector<int32_t> held;
                for (int i = 0; full && i < kHttpMaxWorkers; ++i)
                    held.push_back(Get(target.Base() + "/held"));
                const int32_t id = HTTP_Request((first.Base() + "/put").c_str(), method.name, headers, method.body,
                                                HTTP_CompleteWithText, nullptr, nullptr, -1);
                if (full) {
                    const auto start = Clock::now();
                    while (Status(id) != kAsyncStatusWaitRequest && Status(id) != kAsyncStatusFinished &&
                           Clock::now() - start < kPatience) {
                        HTTP_PollThreads();
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    EXPECT_EQ(Status(id), kAsyncStatusWaitRequest) << "it did not wait for the full server";
                    letGo = true;
                }
                WaitFinished(id);
                ASSERT_EQ(Status(id), kAsyncStatusFinished);
                HTTP_REQ_CONTEXT_WIN32* record = Record(id);
                EXPECT_EQ(record->errorText, nullptr) << record->errorText;
                EXPECT_EQ(first.Answered(), 1) << "the first server was asked again";
                echoes[full] = std::string(reinterpret_cast<const char*>(record->buffer), record->bytesReceived.load());
                for (const int32_t one : held)
                    WaitFinished(one);
                HTTP_Shutdown();
                AsyncRequests_FreeAll();
            }
            SCOPED_TRACE(std::to_string(status) + " " + method.name);
            EXPECT_EQ(echoes[1], echoes[0]) << "waiting changed the request";
            // The transport's own rule, as the request that found room shows it.
            const bool keeps = status == 307 || status == 308;
            const std::string line = std::string(keeps ? method.name : method.afterBodyless) + " /echo HTTP/1.1\r\n";
            EXPECT_EQ(echoes[0].rfind(line, 0), 0u) << echoes[0].substr(0, 200);
            const std::string body = keeps && method.body ? method.body : "";
            EXPECT_EQ(echoes[0].substr(echoes[0].find("\r\n\r\n") + 4), body);
            EXPECT_EQ(echoes[0].find("Authorization"), std::string::npos);
            EXPECT_EQ(echoes[0].find("Cookie"), std::string::npos);
            EXPECT_NE(echoes[0].find("\r\nHost: game.example\r\n"), std::string::npos);
            EXPECT_NE(echoes[0].find("\r\nX-Game: 7\r\n"), std::string::npos);
        }
    }
}

// With a short limit set here (2 s, and a second for every 20,000 bytes that
// came): a trickling answer ends as a failure just past the 2 s floor, whatever
// length it announces (100,000 bytes, the 256 MiB an answer in memory may have, or
// 2^62 bytes to a file, which has no size limit); a silent server's too, charged
// to the request's send; an answer that keeps coming at a fair rate finishes well
// past the floor, its limit grown with what came.
TEST_F(HttpRequestsTest, AnAnswerTooSlowForItsTimeLimitEndsWithAFailure)
{
    HTTP_SetTimeLimit(2, 20000);
    LocalServer trickling(Trickle);
    LocalServer tricklingMost(TrickleAnnouncing(kHttpMaxBody));
    LocalServer tricklingHuge(TrickleAnnouncing(int64_t{1} << 62));
    LocalServer silent(Silent);
    LocalServer steady(Steady);
    char folder[] = "/tmp/http_limit_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/huge.bin";
    struct Row {
        const char* what;
        const LocalServer& server;
        const char* toFile;
        const char* error; // null: a success
    };
    const Row rows[] = {
        {"trickling 100,000 bytes", trickling, nullptr, "InternetReadFile: The answer came too slowly\n"},
        {"trickling 256 MiB", tricklingMost, nullptr, "InternetReadFile: The answer came too slowly\n"},
        {"trickling 2^62 bytes to a file", tricklingHuge, file.c_str(),
         "InternetReadFile: The answer came too slowly\n"},
        {"silent", silent, nullptr, "HttpSendRequest: The answer came too slowly\n"},
        {"steady", steady, nullptr, nullptr},
    };
    std::vector<int32_t> ids;
    const auto start = Clock::now();
    for (const Row& row : rows)
        ids.push_back(HTTP_Get((row.server.Base() + "/").c_str(), HTTP_CompleteWithText, nullptr, nullptr, row.toFile));
    for (size_t i = 0; i < ids.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        WaitFinished(ids[i]);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_EQ(Status(ids[i]), kAsyncStatusFinished);
        HTTP_REQ_CONTEXT_WIN32* record = Record(ids[i]);
        if (!row.error) {
            EXPECT_EQ(record->errorText, nullptr) << record->errorText;
            EXPECT_EQ(record->bytesReceived.load(), 300000);
            EXPECT_EQ(EventStatus(ids[i]), 0);
            // Past the floor: the limit grew with the bytes as they came.
            EXPECT_GT(seconds, 2.0);
            continue;
        }
        // Never before the floor (the time a machine takes only adds to it).
        EXPECT_GE(seconds, 2.0);
        ASSERT_NE(record->errorText, nullptr);
        EXPECT_STREQ(record->errorText, row.error);
        EXPECT_EQ(record->bytesReceived.load(), 0);
        EXPECT_EQ(EventStatus(ids[i]), -1);
    }
    // A failed download leaves no file behind.
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    rmdir(folder);
}

} // namespace
