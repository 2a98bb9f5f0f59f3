// The socket object over the POSIX back end against plain Python peers on
// 127.0.0.1: resolution, blocking connects (refused ones included), sends under
// back-pressure and after a reset, datagrams, and the bind retry.
#include "Console.h"
#include "MemoryManager.h"
#include "NetWire.h"
#include "PosixSockets.h"
#include "SocketPeer.h"
#include "SocketOS.h"
#include "qzSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs each test on the POSIX back end with the console log going to a file, so a test can check
// both the returned values and the messages printed on the way.
class SocketLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PosixSockets_Install();
        Socket_StartWinsock();
        // The process id keeps test processes that run side by side apart. Tests within one
        // process share the name, so TearDown has to remove the file.
        m_log = "/tmp/net_socket_log_" + std::to_string(getpid()) + ".txt";
        Console_SetFile(1, m_log);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the log target, then its file, then the back end.
        Console_SetFile(1, "");
        std::remove(m_log.c_str());
        PosixSockets_Remove();
    }
    std::string Log()
    {
        // Read afresh on each call, so a later call also sees what was written in between. A file
        // that can't be opened gives an empty string.
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string m_log;
};

TEST_F(SocketLayerTest, HostsResolveToDottedText)
{
    struct Case {
        const char* host;
        const char* text; // null: no address
    };
    const Case cases[] = {
        {"localhost", "127.0.0.1"},
        {"10.1.2.3", "10.1.2.3"},
        {"no-such-host.invalid", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The text is the caller's to give back through MemoryManager, once per round.
        char* text = Socket_ResolveToText(c.host);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        }
        MemoryManager::Free(text);
    }
}

TEST_F(SocketLayerTest, ABlockingConnectCarriesBytesBothWays)
{
    Peer peer("echo");
    const int port = peer.Port();
    ASSERT_GT(port, 0);
    // Type 0 is the stream socket in these tests; 1 is used for datagrams and 6 for WebSocket.
    qzSocket socket(0);
    ASSERT_EQ(socket.Connect("localhost", port), 0);
    EXPECT_STREQ(socket.ipText, "127.0.0.1");
    EXPECT_EQ(socket.port, port);
    socket.SetTimeouts(120, 5000);

    std::vector<uint8_t> sent(60000);
    // The values run 3, 10, 17 and so on, and repeat only after 256 bytes, so a lost, doubled or
    // swapped byte shows up in the comparison.
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(socket.Send(sent.data(), static_cast<int64_t>(sent.size())), static_cast<int64_t>(sent.size()));
    std::vector<uint8_t> received;
    uint8_t buffer[8192];
    // Recv hands over whatever has arrived, so the echo is gathered piece by piece. The limit of
    // 1000 turns makes a silent peer fail the comparison below instead of hanging the test.
    for (int i = 0; i < 1000 && received.size() < sent.size(); ++i) {
        const int64_t got = socket.Recv(buffer, sizeof buffer);
        if (got > 0)
            received.insert(received.end(), buffer, buffer + got);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(received, sent);

    // The result counts the header too: 12 bytes plus the 3 of the payload.
    ASSERT_EQ(socket.SendPacket(reinterpret_cast<const uint8_t*>("abc"), 3), 15);
    std::vector<uint8_t> echoed;
    for (int i = 0; i < 1000 && echoed.size() < 15; ++i) {
        const int64_t got = socket.Recv(buffer, sizeof buffer);
        if (got > 0)
            echoed.insert(echoed.end(), buffer, buffer + got);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Three little-endian words, namely the magic, the header size 12 and the payload length 3,
    // followed by the payload itself.
    const std::vector<uint8_t> framed = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(echoed, framed);
}

// Two lowercase digits per byte, so {0x0A, 0xFF} becomes "0aff". The leading zero matters, as the
// text is compared with what the peer writes.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

TEST_F(SocketLayerTest, AClientSendsMaskedBinaryFramesOfEveryLengthForm)
{
    Peer peer("frames");
    const int port = peer.Port();
    ASSERT_GT(port, 0);
    qzSocket socket(6);
    ASSERT_EQ(socket.Connect("127.0.0.1", port), 0);
    socket.SetTimeouts(120, 5000);
    std::string expected;
    struct Send {
        size_t length;
        bool framed;
    };
    // The sizes cover the three length forms of RFC 6455: up to 125 in the second header byte, up
    // to 65535 in 16 more bits, and above that in 64. 125 is the largest short one, 300 needs the
    // 16-bit form and 70000 the 64-bit one.
    for (const Send& send : {Send{5, true}, Send{125, false}, Send{300, false}, Send{70000, false}, Send{0, true}}) {
        std::vector<uint8_t> payload(send.length);
        // Adding the length gives each payload its own start, for example 125 for the second and
        // 44 (300 - 256) for the third.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i * 13 + send.length);
        const int64_t frameBytes = socket.SendWebSocketFrame(payload.data(), static_cast<int64_t>(payload.size()), send.framed);
        EXPECT_GT(frameBytes, static_cast<int64_t>(payload.size()));
        std::vector<uint8_t> inside;
        // A framed send carries the packet header inside the WebSocket payload: 5 bytes travel as
        // 17, and the empty one as the 12 header bytes alone.
        if (send.framed) {
            inside.resize(12);
            Wire_WriteU32(inside.data(), kPacketMagic);
            Wire_WriteU32(inside.data() + 4, 12);
            Wire_WriteU32(inside.data() + 8, static_cast<uint32_t>(send.length));
        }
        inside.insert(inside.end(), payload.begin(), payload.end());
        expected += "2 1 " + Hex(inside) + "\n";
    }
    // The peer writes its report when it ends, so the connection is closed before Output() waits
    // for it.
    socket.Close();
    EXPECT_EQ(peer.Output(), expected);
}

TEST_F(SocketLayerTest, ARefusedBlockingConnectFailsAndHoldsNoSocket)
{
    qzSocket socket(0);
    const nettest::HeldPort closed;
    EXPECT_EQ(socket.Connect("127.0.0.1", closed.Port()), -1);
    // A failed connect must not leave a handle in the object.
    EXPECT_EQ(socket.osSocket, kNoSocket);
    EXPECT_NE(Log().find("Error (WSAECONNREFUSED): Connection refused.\n"), std::string::npos) << Log();
    // The same object is used again, now failing at the name instead of at the connect.
    EXPECT_EQ(socket.Connect("no-such-host.invalid", 80), -1);
}

TEST_F(SocketLayerTest, DatagramsComeBackWithTheirSender)
{
    Peer peer("udp");
    const int port = peer.Port();
    ASSERT_GT(port, 0);
    qzSocket socket(1);
    ASSERT_EQ(socket.CreateClientSocket(), 0);
    EXPECT_EQ(socket.SendTo("no-such-host.invalid", port, reinterpret_cast<const uint8_t*>("x"), 1), -1);
    // Success is 0 here, not the byte count that Send returns.
    ASSERT_EQ(socket.SendTo("localhost", port, reinterpret_cast<const uint8_t*>("hello"), 5), 0);
    int64_t waiting = 0;
    // Delivery takes a moment even on loopback, so this polls for up to 400 pauses of 10 ms, about
    // 4 seconds.
    for (int i = 0; i < 400 && waiting == 0; ++i) {
        waiting = socket.BytesAvailable();
        if (waiting == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(waiting, 5);
    uint8_t buffer[16] = {};
    // Room for the longest dotted address, 15 characters and the terminator.
    char sender[16] = {};
    int32_t senderPort = 0;
    ASSERT_EQ(socket.RecvFrom(buffer, sizeof buffer, sender, &senderPort), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
    EXPECT_STREQ(sender, "127.0.0.1");
    EXPECT_EQ(senderPort, port);
}

TEST_F(SocketLayerTest, AServerRebindsAPortInTimeWaitAndRetriesOnlyABusyOne)
{
    nettest::HeldPort held;
    const int port = held.Port();
    SocketAddress any;
    any.port = static_cast<uint16_t>(port);
    {
        qzSocket server(0);
        ASSERT_EQ(server.CreateSocket(), 0);
        // The bind succeeds while the port is still held, which leaves no gap for another process
        // to take it.
        ASSERT_EQ(server.Bind(any), 0);
        ASSERT_EQ(server.Listen(5), 0);
        // The listener keeps the port from here, then the connection's TIME_WAIT.
        held.Release();
        Peer client("client " + std::to_string(port));
        SocketHandle accepted = kNoSocket;
        // kNoSocket only means that no connection is waiting yet, so accept is tried again for
        // about 4 seconds.
        for (int i = 0; i < 400 && accepted == kNoSocket; ++i) {
            accepted = SocketOS.accept(server.osSocket, nullptr);
            if (accepted == kNoSocket)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(accepted, kNoSocket);
        // Closing first leaves this end of the connection in TIME_WAIT
        // (unread bytes would make it a reset instead).
        qzSocket clientSide(accepted, 0, true);
        uint8_t ping[4];
        int64_t got = 0;
        for (int i = 0; i < 400 && got < 4; ++i) {
            // A stream may deliver the four bytes in parts. After 3 of them, the next call asks
            // for 1 byte at offset 3.
            const int64_t n = clientSide.Recv(ping + got, 4 - got);
            if (n > 0)
                got += n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(got, 4);
        clientSide.Close();
        // Port() returns the number in the peer's port file, and -1 if none appeared, so 0 shows
        // that the client got as far as writing it.
        EXPECT_EQ(client.Port(), 0);
    }
    // Marks the end of the log so far. An unchanged size after the next bind proves that it
    // succeeded without the retry message.
    const size_t before = Log().size();
    qzSocket again(0);
    ASSERT_EQ(again.CreateSocket(), 0);
    EXPECT_EQ(again.Bind(any), 0);
    EXPECT_EQ(Log().size(), before) << Log();
    ASSERT_EQ(again.Listen(5), 0);

    // Here the port has a live listener, so the retry can't help either.
    qzSocket busy(0);
    ASSERT_EQ(busy.CreateSocket(), 0);
    EXPECT_EQ(busy.Bind(any), -1);
    const std::string log = Log().substr(before);
    // Searched as one piece, so the first failure, the retry and the second failure must follow
    // each other directly.
    EXPECT_NE(log.find("Error (0x    2740): Can't bind port\nSetting SO_REUSEADDR and retrying..."
                       "Error (0x    2740): Can't bind port even with SO_REUSEADDR\n"),
              std::string::npos)
        << log;
}

TEST_F(SocketLayerTest, SendingToAPeerThatResetsFailsWithoutASignal)
{
    Peer peer("reset");
    const int port = peer.Port();
    ASSERT_GT(port, 0);
    qzSocket socket(0);
    ASSERT_EQ(socket.Connect("127.0.0.1", port), 0);
    // Small blocks: the buffers never fill, so the failure is the reset's.
    std::vector<uint8_t> block(1024, 0x5A);
    int64_t result = 0;
    // A send can succeed after the peer is gone, because the bytes only go to the kernel. The
    // pause gives the reset time to arrive, and a later send then reports it.
    for (int i = 0; i < 1000 && result >= 0; ++i) {
        result = socket.Send(block.data(), static_cast<int64_t>(block.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On POSIX, writing to a reset connection raises SIGPIPE by default, which would end the
    // process before this line.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(socket.osSocket, kNoSocket);
    // Tells the reset apart from a send that gave up waiting for buffer space.
    EXPECT_NE(SocketOS.lastError(), kSockTimedOut);
}

} // namespace
