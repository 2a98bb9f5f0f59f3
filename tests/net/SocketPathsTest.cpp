// The remaining paths against Python peers on 127.0.0.1: a datagram server's
// events, broadcasts, a hard close, an asynchronous connect, and the login of
// an engine client over WebSocket.
#include "NetEventScene.h"

#include "NetWire.h"
#include "qzServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using nettest::Hex;
using nettest::NetEvent;

// The packet as it travels: magic, header size, payload length, then the payload. "hello" comes to
// 17 bytes with 5 in the third word.
std::string Framed(const std::string& payload)
{
    char header[12];
    Wire_WriteU32(reinterpret_cast<uint8_t*>(header), kPacketMagic);
    Wire_WriteU32(reinterpret_cast<uint8_t*>(header) + 4, kPacketHeaderSize);
    Wire_WriteU32(reinterpret_cast<uint8_t*>(header) + 8, static_cast<uint32_t>(payload.size()));
    return std::string(header, sizeof header) + payload;
}

// A client's masked binary frame (RFC 6455), for payloads up to 125 bytes.
std::string ClientFrame(const std::string& payload)
{
    // Any key would do, as the receiver undoes the XOR with the key sent in the frame. It repeats
    // every four bytes, so payload byte 4 meets key[0] again.
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    // 0x82 is a final frame with the binary opcode. The second byte is the mask bit plus the
    // length, 0x90 for 16 bytes; 126 and 127 there would announce a longer length field, hence the
    // limit of 125.
    std::string frame = {'\x82', static_cast<char>(0x80 | payload.size())};
    frame.append(key, 4);
    for (size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ key[i & 3]);
    return frame;
}

class SocketPathsTest : public nettest::NetEventScene {};

TEST_F(SocketPathsTest, ADatagramServerRaisesAnEventPerDatagramWithItsSender)
{
    StartServer(1, false);
    EXPECT_EQ(NetworkSockets[serverSlot].server->mainSocket->debuggerReplyBuffer->size, 131072);
    // The empty one first: it must not hold up the rest.
    StartPeer("datagrams", {std::to_string(port), "-", Hex(Framed("hello")), Hex("raw!")});
    const std::string sender = PeerOutput();
    ASSERT_FALSE(sender.empty());
    // Each entry is the event type and the payload size. Three datagrams give two events: the
    // empty one raises none, the framed one loses its 12 header bytes, and the raw one passes
    // whole.
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"3:5", "3:4"})) << Log();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, "hello");
    EXPECT_EQ(events[1].payload, "raw!");
    for (const NetEvent& event : events) {
        EXPECT_EQ(event.id, serverSlot);
        EXPECT_EQ(event.ip, "127.0.0.1");
        // The peer reports its own port followed by a line break, so the event's port is brought
        // into the same form.
        EXPECT_EQ(std::to_string(static_cast<int>(event.port)) + "\n", sender);
    }
}

// Broadcasts are sent for real to 127.0.0.1, so nothing leaves the machine.
int64_t (*RealSendTo)(SocketHandle, const SocketAddress&, const uint8_t*, size_t) = nullptr;
SocketAddress BroadcastTarget;
SocketHandle BroadcastSocket = kNoSocket;

// Stands in for the back end's sendTo: notes where the datagram was meant to go and from which
// socket, then changes only the address and keeps the port. RealSendTo must be set before this is
// installed.
int64_t SendToLoopback(SocketHandle socket, const SocketAddress& to, const uint8_t* bytes, size_t length)
{
    BroadcastTarget = to;
    BroadcastSocket = socket;
    SocketAddress loopback = to;
    const uint8_t local[4] = {127, 0, 0, 1};
    std::memcpy(loopback.bytes, local, 4);
    return RealSendTo(socket, loopback, bytes, length);
}

TEST_F(SocketPathsTest, ABroadcastGoesToEveryHostFromASocketOfItsOwn)
{
    StartPeer("udplisten", {});
    const int listening = std::stoi(PeerPort());
    RealSendTo = SocketOS.sendTo;
    // The table is shared by the whole process, so the real function is put back right after the
    // two sends.
    SocketOS.sendTo = SendToLoopback;
    qzSocket socket(1);
    ASSERT_EQ(socket.CreateClientSocket(), 0);
    EXPECT_EQ(socket.SendBroadcast(listening, reinterpret_cast<const uint8_t*>("bc"), 2), 0);
    const SocketHandle first = socket.broadcastSocket;
    EXPECT_EQ(socket.SendBroadcast(listening, reinterpret_cast<const uint8_t*>("bc"), 2), 0);
    SocketOS.sendTo = RealSendTo;
    // The bytes of "bc" in hex, which shows that the payload left unframed.
    EXPECT_EQ(PeerOutputNoFrames(), "6263\n");
    EXPECT_EQ(socket.broadcastSocket, first) << "made once";
    EXPECT_NE(first, socket.osSocket);
    EXPECT_EQ(BroadcastSocket, first);
    const uint8_t everyone[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(BroadcastTarget.bytes, everyone, 4), 0);
    EXPECT_EQ(BroadcastTarget.port, listening);
    // Starts at 0, so a getsockopt that fails also fails the check below.
    int on = 0;
    socklen_t length = sizeof on;
    getsockopt(first, SOL_SOCKET, SO_BROADCAST, &on, &length);
    EXPECT_EQ(on, 1);
}

// Whether the kernel still holds a loopback connection from one port to another, in any
// state (FIN_WAIT2, TIME_WAIT, ...). Asked of its table, not through bind: a port the
// kernel picked for a connect may be shared by other connections at the same time.
bool KernelHoldsConnection(int localPort, int remotePort)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 0100007F:%04X", localPort, remotePort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos)
            return true;
    return false;
}

TEST_F(SocketPathsTest, AHardCloseLeavesNothingBehind)
{
    // A plain listener; the kernel's connection table is the judge here.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    // The bind asked for port 0, so the kernel's choice has to be read back.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard" : "graceful");
        qzSocket socket(0);
        ASSERT_EQ(socket.Connect("127.0.0.1", ntohs(address.sin_port)), 0);
        // Kept open until after the check. Since this end doesn't close, a graceful close can't
        // finish and its connection stays in the table.
        const int accepted = accept(listener, nullptr, nullptr);
        sockaddr_in local{};
        length = sizeof local;
        // The local port is needed for the lookup and can't be asked for once the socket is
        // closed.
        getsockname(socket.osSocket, reinterpret_cast<sockaddr*>(&local), &length);
        if (hard) {
            EXPECT_EQ(socket.SetHardClose(), 0);
        }
        socket.Close();
        // Lets the closing exchange over loopback settle before the table is read.
        usleep(50000);
        const bool held = KernelHoldsConnection(ntohs(local.sin_port), ntohs(address.sin_port));
        EXPECT_EQ(held, !hard) << "a graceful close keeps the connection while it winds down";
        close(accepted);
    }
    close(listener);
    qzSocket closed(0);
    // With no OS socket behind the object there is nothing to set the option on, so the call fails
    // and logs it.
    EXPECT_NE(closed.SetHardClose(), 0);
    EXPECT_NE(Log().find("Error (0x00002719): Could not set socket option\n"), std::string::npos) << Log();
}

TEST_F(SocketPathsTest, ASilentClientIsDroppedAfterTheConnectTimeOut)
{
    struct Case {
        int32_t type;
        bool raw;
        const char* line;
    };
    const Case cases[] = {
        {0, false, "ERROR: login failed\n"},
        {6, true, "WS handshake failed (no request in time).\n"},
    };
    const uint32_t saved = Socket_ConnectTimeoutMs;
    // Shortened for a quick test. The setting is global, so it is put back at the end.
    Socket_ConnectTimeoutMs = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        events.clear();
        StartServer(c.type, c.raw);
        StartPeer("steps", {std::to_string(port), "e"});
        const std::string read = PeerOutput();
        // Either nothing or the greeting "KZ:Omnira-Connect" with its zero byte, in hex. Both are
        // accepted for both server types.
        EXPECT_TRUE(read == "\n" || read == "4b5a3a4f6d6e6972612d436f6e6e65637400\n") << read;
        // A client that never finished its login must not surface as an event.
        EXPECT_TRUE(events.empty());
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
        EXPECT_EQ(NetworkSockets[serverSlot].server->clientCount, 0);
        // Each round has its own server and peer, so both go before the next one starts.
        Network_Destroy(serverSlot);
        EndPeer();
    }
    Socket_ConnectTimeoutMs = saved;
}

TEST_F(SocketPathsTest, ABlockingConnectNobodyAnswersTimesOut)
{
    // A listener whose queue is full drops further connects unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0, Linux still queues one connection. The connect below fills that place
    // and is never accepted.
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int first = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    usleep(50000);
    const uint32_t saved = Socket_ConnectTimeoutMs;
    Socket_ConnectTimeoutMs = 300;
    qzSocket socket(0);
    EXPECT_EQ(socket.Connect("127.0.0.1", ntohs(address.sin_port)), -1);
    Socket_ConnectTimeoutMs = saved;
    // Giving up must also release the handle, as after a refusal.
    EXPECT_EQ(socket.osSocket, kNoSocket);
    EXPECT_NE(Log().find("Socket timeout connecting\n"), std::string::npos) << Log();
    close(first);
    close(listener);
}

TEST_F(SocketPathsTest, AnAsynchronousConnectReturnsAtOnceAndCompletesLater)
{
    StartPeer("echo", {});
    const int echoPort = std::stoi(PeerPort());
    Socket_AsyncConnect = true;
    qzSocket socket(0);
    const int32_t result = socket.Connect("localhost", echoPort);
    qzSocket refused(0);
    const nettest::HeldPort closed;
    const int32_t refusedResult = refused.Connect("127.0.0.1", closed.Port());
    // Switched back before the first assertion, because a failing ASSERT returns at once and would
    // leave later tests connecting asynchronously.
    Socket_AsyncConnect = false;
    ASSERT_EQ(result, 0);
    // A result of 0 means only that the connect was started; waitConnected tells how it ended, 1
    // for connected and -1 for failed.
    EXPECT_TRUE(socket.connecting);
    EXPECT_GT(socket.connectStartTime, 0);
    EXPECT_STREQ(socket.ipText, "127.0.0.1");
    ASSERT_NE(socket.osSocket, kNoSocket);
    EXPECT_EQ(SocketOS.waitConnected(socket.osSocket, 5000), 1);
    EXPECT_EQ(socket.SendPacket(reinterpret_cast<const uint8_t*>("abc"), 3), 15);
    // A refusal shows once the connect has run its course, or at once.
    if (refusedResult == 0) {
        EXPECT_TRUE(refused.connecting);
        EXPECT_EQ(SocketOS.waitConnected(refused.osSocket, 5000), -1);
        EXPECT_EQ(SocketOS.lastError(), kSockRefused);
    } else {
        EXPECT_EQ(refused.osSocket, kNoSocket);
    }
}

TEST_F(SocketPathsTest, AnEngineClientLogsInOverWebSocket)
{
    StartServer(6, false);
    // The key and the accept value below are the sample pair of RFC 6455. The accept value depends
    // only on the key, so the whole answer can be compared byte for byte.
    const std::string request = "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    // Two proof words, the login's own size of 16, and a last word left at zero.
    std::string login(16, '\0');
    Wire_WriteU32(reinterpret_cast<uint8_t*>(login.data()), kClientProofWord1);
    Wire_WriteU32(reinterpret_cast<uint8_t*>(login.data()) + 4, kClientProofWord2);
    Wire_WriteU32(reinterpret_cast<uint8_t*>(login.data()) + 8, 16);
    // The lengths to read include the 2-byte header of an unmasked server frame: 20 is 2 + 18 for
    // the greeting, 14 is 2 + 12 for the reply to the login.
    StartPeer("steps", {std::to_string(port), "w" + Hex(request), "r" + std::to_string(answer.size()), "r20",
                        "w" + Hex(ClientFrame(login)), "r14", "w" + Hex(ClientFrame(Framed("ws!"))), "s50"});
    EXPECT_EQ(PeerOutput(), Hex(answer) + "\n8212" + Hex(std::string("KZ:Omnira-Connect\0", 18)) +
                                "\n820ca7c2846e395df0b10c000000\n");
    // The data event lies between one that comes with the login and one after the client has gone.
    // Its size 3 is "ws!" without the packet header.
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"1", "3:3", "2"})) << Log();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].payload, "ws!");
    EXPECT_NE(Log().find("WebSocket handshake completed, switching to WS protocol.\n"), std::string::npos);
}

} // namespace
