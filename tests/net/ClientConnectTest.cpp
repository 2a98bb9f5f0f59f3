// The client's login handshake against Python servers written from the wire
// tables on 127.0.0.1, and against a server the same program runs.
#include "CDS_Map.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "NetworkEvents.h"
#include "NetworkService.h"
#include "PosixSockets.h"
#include "SocketPeer.h"
#include "SocketTable.h"
#include "Timing.h"
#include "qzServer.h"
#include "RefString.h"
#include "qzSocket.h"

#include <gtest/gtest.h>

namespace {

// Logs clients in over loopback sockets and checks the return value, the socket state, the log and
// the bytes the server received. In a plain login the server sends a greeting, the client answers,
// and the server's reply completes it. A synchronous call returns the final result; an
// asynchronous one returns 0 at once, and the outcome arrives as an event while the test runs
// network frames. The fixture sets up the socket layer and a log file, and destroys whatever is
// left in the socket table.
const std::string kGreetingHex = "4b5a3a4f6d6e6972612d436f6e6e65637400";
// 32 hex digits, the 16 bytes that the server scripts take with r16.
const std::string kAnswerHex = "c1e0a751f4623b9d1000000000000000";
const std::string kReplyHex = "a7c2846e395df0b10c000000";

// Gives -1 when there is no map or no such key. The value is read as a real without a look at its
// kind, so use it for numeric keys only.
double MapNumber(const char* key)
{
    ScriptValue name;
    MakeStringValue(&name, key);
    CDS_Map* map = DsMap_Lookup(Network_EventMap());
    const DsMapPair* pair = map ? map->Find(&name) : nullptr;
    // Only the lookup key is freed; pair points into the map and stays readable.
    FreeValuePayload(&name);
    return pair ? pair->value.real : -1;
}

// Frames of the network service until a connect-result event (bounded): its
// "succeeded", or -1 when none came.
int ConnectResultAfterFrames(int32_t slot)
{
    // With 2 ms of sleep a round, this waits at least 6 seconds before giving up.
    for (int i = 0; i < 3000; ++i) {
        Network_PrepareEventMap();
        Network_Update();
        if (MapNumber("type") == 4) {
            EXPECT_EQ(MapNumber("socket"), slot);
            return static_cast<int>(MapNumber("succeeded"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

class ClientConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The POSIX layer goes in before the sockets are started, and TearDown removes it last,
        // after the table has been emptied.
        PosixSockets_Install();
        Socket_StartWinsock();
        // The process id keeps test programs running side by side out of each other's logs.
        m_log = "/tmp/net_client_log_" + std::to_string(getpid()) + ".txt";
        Console_SetFile(1, m_log);
    }
    void TearDown() override
    {
        // A global that some tests set; left on, it would turn the next test's synchronous logins
        // into asynchronous ones.
        Socket_AsyncConnect = false;
        Network_DestroyAll();
        Console_SetFile(1, "");
        std::remove(m_log.c_str());
        PosixSockets_Remove();
    }
    // Reads the file afresh on each call. It holds the whole test's log, so a later case also sees
    // the lines of earlier ones.
    std::string Log()
    {
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A login client socket in the table; its index.
    static int32_t NewClient()
    {
        const int32_t slot = Network_AllocSocketSlot();
        auto* socket = new qzSocket(0);
        // Log lines and the connect-result event name the socket by this id, so it must be the
        // table index.
        socket->id = slot;
        socket->AllocReceiveBuffer(65536);
        NetworkSockets[slot].socket = socket;
        return slot;
    }
    std::string m_log;
};

TEST_F(ClientConnectTest, AGreetingAndReplyInPiecesStillLogIn)
{
    struct Case {
        const char* name;
        // The server's script: w sends hex bytes, r16 reads the client's answer, s pauses, and e
        // reads to the end of the stream. Each script starts with a space because it is joined to
        // "serve".
        std::string steps;
    };
    // The greeting is cut at 18 of its 36 hex digits, nine bytes each way, and the reply after
    // five of its twelve bytes. The pause between the pieces makes the client meet a partial
    // message, which it must keep until the rest comes.
    const Case cases[] = {
        {"whole", " w" + kGreetingHex + " r16 w" + kReplyHex + " e"},
        {"greeting split", " w" + kGreetingHex.substr(0, 18) + " s100 w" + kGreetingHex.substr(18) + " r16 w" +
                               kReplyHex + " e"},
        {"reply split", " w" + kGreetingHex + " r16 w" + kReplyHex.substr(0, 10) + " s100 w" + kReplyHex.substr(10) +
                            " e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer("serve" + c.steps);
        const int port = peer.Port();
        ASSERT_GT(port, 0);
        const int32_t slot = NewClient();
        qzSocket* socket = NetworkSockets[slot].socket;
        EXPECT_EQ(socket->ConnectAndHandshake("127.0.0.1", port, 1), 0) << Log();
        EXPECT_EQ(socket->state, kSocketStateConnected);
        // Closes the connection before the output is read, since the script's last step ends only
        // when the client closes.
        Network_Destroy(slot);
        // What the server read: the answer, then the end of the stream.
        EXPECT_EQ(peer.Output(), kAnswerHex + "\n\n");
        const std::string log = Log();
        EXPECT_NE(log.find("synchronous handshake step 2 completed."), std::string::npos) << log;
        EXPECT_EQ(log.find("timed out"), std::string::npos) << log;
    }
}

TEST_F(ClientConnectTest, ASilentOrWrongServerFailsTheLogin)
{
    {
        SCOPED_TRACE("silent");
        Peer peer("serve e");
        const int port = peer.Port();
        ASSERT_GT(port, 0);
        const int32_t slot = NewClient();
        qzSocket* socket = NetworkSockets[slot].socket;
        const int64_t start = Timing_Time();
        EXPECT_EQ(socket->ConnectAndHandshake("127.0.0.1", port, 1), -1);
        const int64_t waited = Timing_Time() - start;
        // The time is in microseconds: the client must wait about 5 seconds for a greeting, and
        // not give up early.
        EXPECT_GE(waited, 4900000);
        EXPECT_LT(waited, 9000000);
        EXPECT_EQ(socket->osSocket, kNoSocket);
        const std::string id = "Socket(" + std::to_string(slot) + "): ";
        // Both lines must carry this socket's id and follow each other directly, the time-out
        // before the failed step.
        EXPECT_NE(Log().find(id + "Synchronous read timed out.\n" + id + "synchronous handshake step 1 failed.\n"),
                  std::string::npos)
            << Log();
        // The server saw no answer, only the close.
        EXPECT_EQ(peer.Output(), "\n");
    }
    {
        SCOPED_TRACE("wrong greeting");
        std::string wrong = kGreetingHex;
        // Changes one hex digit and keeps the length, so the login fails on the content and not by
        // waiting for more bytes.
        wrong[4] = '0';
        Peer peer("serve w" + wrong + " e");
        const int port = peer.Port();
        ASSERT_GT(port, 0);
        const int32_t slot = NewClient();
        EXPECT_EQ(NetworkSockets[slot].socket->ConnectAndHandshake("127.0.0.1", port, 1), -1);
        EXPECT_EQ(peer.Output(), "\n");
    }
    {
        SCOPED_TRACE("wrong reply");
        std::string wrong = kReplyHex;
        wrong[0] = 'b';
        Peer peer("serve w" + kGreetingHex + " r16 w" + wrong + " e");
        const int port = peer.Port();
        ASSERT_GT(port, 0);
        const int32_t slot = NewClient();
        EXPECT_EQ(NetworkSockets[slot].socket->ConnectAndHandshake("127.0.0.1", port, 1), -1);
        // The answer goes out before the reply is checked, so the server has it although the login
        // fails.
        EXPECT_EQ(peer.Output(), kAnswerHex + "\n\n");
        EXPECT_NE(Log().find("synchronous handshake step 2 failed."), std::string::npos) << Log();
    }
}

TEST_F(ClientConnectTest, AGameLogsInToItsOwnServer)
{
    const nettest::HeldPort held;
    const int port = held.Port();
    const int32_t serverSlot = Network_AllocSocketSlot();
    auto* server = new qzServer(false);
    NetworkSockets[serverSlot].server = server;
    ASSERT_EQ(server->Init(0, port, 4, false), 0);
    server->SetId(serverSlot);

    const int32_t slot = NewClient();
    qzSocket* socket = NetworkSockets[slot].socket;
    // The test runs no network frame here, so the server's side of the login has to be served
    // while this call blocks.
    EXPECT_EQ(socket->ConnectAndHandshake("127.0.0.1", port, 1), 0) << Log();
    EXPECT_EQ(socket->state, kSocketStateConnected);
    // The server's side of the login made a table entry for its client.
    int32_t accepted = 0;
    for (const NetworkSlot& entry : NetworkSockets)
        accepted += entry.inUse && entry.acceptedClient ? 1 : 0;
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(Log().find("login failed"), std::string::npos) << Log();
}

TEST_F(ClientConnectTest, AnAsynchronousLoginEndsWithItsEvent)
{
    Socket_AsyncConnect = true;
    {
        SCOPED_TRACE("greeting split");
        Peer peer("serve w" + kGreetingHex.substr(0, 18) + " s100 w" + kGreetingHex.substr(18) + " r16 w" +
                  kReplyHex + " e");
        const int port = peer.Port();
        ASSERT_GT(port, 0);
        const int32_t slot = NewClient();
        qzSocket* socket = NetworkSockets[slot].socket;
        // Here 0 says only that the connect has started; the event below tells how it ended.
        EXPECT_EQ(socket->ConnectAndHandshake("127.0.0.1", port, 1), 0);
        EXPECT_EQ(ConnectResultAfterFrames(slot), 1) << Log();
        EXPECT_EQ(socket->state, kSocketStateConnected);
        Network_Destroy(slot);
        EXPECT_EQ(peer.Output(), kAnswerHex + "\n\n");
        const std::string log = Log();
        for (const char* line : {"Starting KZS handshake for socket(", "Handshake step 1 completed.", "Handshake completed."})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    {
        SCOPED_TRACE("refused");
        const int32_t slot = NewClient();
        // A port with no server on it, so the connect is refused. The call still returns 0, and
        // the failure comes as an event with "succeeded" 0.
        const nettest::HeldPort closed;
        const int64_t start = Timing_Time();
        EXPECT_EQ(NetworkSockets[slot].socket->ConnectAndHandshake("127.0.0.1", closed.Port(), 1), 0);
        EXPECT_EQ(ConnectResultAfterFrames(slot), 0);
        // Well before the 50 s connect time-out.
        EXPECT_LT(Timing_Time() - start, 5000000);
        EXPECT_EQ(NetworkSockets[slot].socket->osSocket, kNoSocket);
    }
    {
        SCOPED_TRACE("wrong reply");
        std::string wrong = kReplyHex;
        wrong[0] = 'b';
        Peer peer("serve w" + kGreetingHex + " r16 w" + wrong + " e");
        const int port = peer.Port();
        ASSERT_GT(port, 0);
        const int32_t slot = NewClient();
        EXPECT_EQ(NetworkSockets[slot].socket->ConnectAndHandshake("127.0.0.1", port, 1), 0);
        EXPECT_EQ(ConnectResultAfterFrames(slot), 0);
        EXPECT_NE(Log().find("Handshake step 2 failed (format mismatch)."), std::string::npos) << Log();
    }
    {
        SCOPED_TRACE("own server");
        const nettest::HeldPort held;
        const int port = held.Port();
        const int32_t serverSlot = Network_AllocSocketSlot();
        auto* server = new qzServer(false);
        NetworkSockets[serverSlot].server = server;
        ASSERT_EQ(server->Init(0, port, 4, false), 0);
        server->SetId(serverSlot);
        const int32_t slot = NewClient();
        EXPECT_EQ(NetworkSockets[slot].socket->ConnectAndHandshake("127.0.0.1", port, 1), 0);
        EXPECT_EQ(ConnectResultAfterFrames(slot), 1) << Log();
    }
}

TEST_F(ClientConnectTest, AnAsynchronousRawConnectSucceedsOnceWritable)
{
    Socket_AsyncConnect = true;
    Peer peer("serve e");
    const int port = peer.Port();
    ASSERT_GT(port, 0);
    const int32_t slot = NewClient();
    // Connect alone, without the login: the event must come although the server sends nothing, and
    // the client must send nothing either.
    EXPECT_EQ(NetworkSockets[slot].socket->Connect("127.0.0.1", port), 0);
    EXPECT_EQ(ConnectResultAfterFrames(slot), 1);
    EXPECT_EQ(Log().find("handshake"), std::string::npos) << Log();
    Network_Destroy(slot);
    EXPECT_EQ(peer.Output(), "\n");
}

TEST_F(ClientConnectTest, AWebSocketClientUpgradesAndLogsInToItsOwnServer)
{
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        Socket_AsyncConnect = async;
        const nettest::HeldPort held;
        const int port = held.Port();
        const int32_t serverSlot = Network_AllocSocketSlot();
        auto* server = new qzServer(false);
        NetworkSockets[serverSlot].server = server;
        // The server and the client below are both made with 6, the WebSocket kind, where the
        // other tests use 0.
        ASSERT_EQ(server->Init(6, port, 4, false), 0);
        server->SetId(serverSlot);
        const int32_t slot = Network_AllocSocketSlot();
        auto* socket = new qzSocket(6);
        socket->id = slot;
        socket->AllocReceiveBuffer(65536);
        NetworkSockets[slot].socket = socket;
        EXPECT_EQ(socket->ConnectAndHandshake("localhost", port, 1), 0) << Log();
        if (async) {
            EXPECT_EQ(ConnectResultAfterFrames(slot), 1) << Log();
        }
        EXPECT_EQ(socket->state, kSocketStateConnected);
        EXPECT_EQ(Log().find("failed"), std::string::npos) << Log();
        // Empties the table before the next round, which makes a new server and client.
        Network_DestroyAll();
    }
}

TEST_F(ClientConnectTest, AWrongAcceptFailsTheUpgrade)
{
    // A well-formed upgrade answer with a fixed accept value. The protocol derives that value from
    // the key in the client's request, so this one does not match.
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    std::string hex;
    // Unsigned, so a byte of 0x80 or more would not be sign-extended and print more than two
    // digits.
    for (const unsigned char c : answer) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    // The server sends its answer after a pause without reading first; the request is collected by
    // the last step.
    Peer peer("serve s300 w" + hex + " e");
    const int port = peer.Port();
    ASSERT_GT(port, 0);
    const int32_t slot = Network_AllocSocketSlot();
    auto* socket = new qzSocket(6);
    socket->id = slot;
    socket->AllocReceiveBuffer(65536);
    NetworkSockets[slot].socket = socket;
    EXPECT_EQ(socket->ConnectAndHandshake("127.0.0.1", port, 0), -1);
    EXPECT_NE(Log().find("synchronous WebSocket handshake failed."), std::string::npos) << Log();
    // What the server read to the end: the request, with its Host line.
    std::string request;
    const std::string out = peer.Output();
    // Turns the hex output back into text, two digits a byte, up to the newline that ends it.
    for (size_t i = 0; i + 1 < out.size() && out[i] != '\n'; i += 2)
        request += static_cast<char>(std::stoi(out.substr(i, 2), nullptr, 16));
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // request begins with these two lines.
    EXPECT_EQ(request.rfind("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Sec-WebSocket-Key: "), std::string::npos) << request;
}

} // namespace
