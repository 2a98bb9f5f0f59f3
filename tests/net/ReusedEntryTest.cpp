// Work that finishes later and names a socket, a server or a buffer by its table
// index, against a game that destroys the thing and makes another that takes the
// same index: nothing of the old one is ever done to the new one. One case for
// each place that keeps such an index (the reliable layer's records and its
// acknowledgements due, the buffers behind them, a data event's buffer), each
// through the built-ins as a game calls them, over real sockets on 127.0.0.1.
#include "NetEventScene.h"
#include "NetworkBuiltins.h"
#include "Rely.h"
#include "Timing.h"
#include "qzSocket.h"
#include "world/BuiltinCallSupport.h"

#include "BufferTable.h"
#include "CodeFunction.h"
#include "LibBuiltins.h"
#include "Crc32.h"
#include "NetWire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace reusedentry {
namespace {

using nettest::NetEventScene;
using worldtest::CallNumber;

std::atomic<int64_t> FakeNow{0};
int64_t FakeClock()
{
    return FakeNow.load();
}
void FakeWait(int64_t) {}

int BoundUdp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

int LocalPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A datagram that came within the time: its bytes and the sender's port.
struct Arrival {
    std::vector<uint8_t> bytes;
    int fromPort = 0;
};
std::optional<Arrival> Receive(int fd, int milliseconds)
{
    pollfd one{fd, POLLIN, 0};
    if (poll(&one, 1, milliseconds) != 1)
        return std::nullopt;
    Arrival arrival;
    arrival.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(fd, arrival.bytes.data(), arrival.bytes.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    arrival.bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    arrival.fromPort = ntohs(from.sin_port);
    return arrival;
}

std::vector<uint8_t> Numbered(uint32_t number, const std::string& payload)
{
    std::vector<uint8_t> bytes(12 + payload.size());
    Wire_WriteU32(bytes.data() + 4, 1);
    Wire_WriteU32(bytes.data() + 8, number);
    std::memcpy(bytes.data() + 12, payload.data(), payload.size());
    Wire_WriteU32(bytes.data(), Crc32_Bytes(bytes.data() + 4, static_cast<int64_t>(bytes.size()) - 4));
    return bytes;
}

class ReusedEntryTest : public NetEventScene {
protected:
    void SetUp() override
    {
        NetEventScene::SetUp();
        FakeNow = 1000000;
        Timing_SetClock(&m_clock);
        Crc32_InitTable();
        RegisterNetworkBuiltins();
        RegisterBufferBuiltins();
        m_peer = BoundUdp();
        m_peerPort = LocalPort(m_peer);
    }
    void TearDown() override
    {
        Code_Function_Free();
        close(m_peer);
        if (m_listener >= 0)
            close(m_listener);
        if (m_stream >= 0)
            close(m_stream);
        Network_DestroyAll();
        Rely_Reset();
        Timing_SetClock(nullptr);
        NetEventScene::TearDown();
    }
    double Call(const char* name, std::vector<worldtest::Arg> arguments)
    {
        return CallNumber(name, nullptr, std::move(arguments));
    }
    // A datagram socket switched to reliable datagrams: its index.
    double ReliableSocket()
    {
        const double index = Call("network_create_socket_ext", {1, 0});
        EXPECT_GE(index, 0);
        Call("network_set_config", {2, index});
        return index;
    }
    int EnginePort(double index)
    {
        return LocalPort(NetworkSockets[static_cast<int>(index)].socket->osSocket);
    }
    // A socket of the kind in the entry a game just freed: a stream socket
    // connected to a listener of the test's (whose end is m_stream), or a
    // reliable datagram socket.
    double TakeTheEntry(bool stream)
    {
        if (!stream)
            return ReliableSocket();
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 4);
        const double index = Call("network_create_socket", {0});
        EXPECT_EQ(Call("network_connect_raw", {index, "127.0.0.1", LocalPort(m_listener)}), 0);
        m_stream = accept(m_listener, nullptr, nullptr);
        EXPECT_GE(m_stream, 0);
        return index;
    }
    // What the new occupant's own stream got (nothing waits: an empty text).
    std::string StreamBytes()
    {
        if (m_stream < 0)
            return "";
        char bytes[4096];
        const ssize_t got = recv(m_stream, bytes, sizeof bytes, MSG_DONTWAIT);
        return got > 0 ? std::string(bytes, static_cast<size_t>(got)) : "";
    }
    // Every resend time a record can reach, a frame at each.
    void FramesThroughEveryResend()
    {
        for (int round = 0; round <= kRelyMaxResends + 1; ++round) {
            FakeNow += 3100000;
            Network_Update();
        }
    }
    int32_t GameBuffer(const std::string& bytes)
    {
        const int32_t buffer = Buffer_Create(static_cast<int32_t>(bytes.size()), 0, 1);
        std::memcpy(Buffer_GetByIndex(buffer)->data, bytes.data(), bytes.size());
        return buffer;
    }

    TimingClock m_clock{FakeClock, FakeWait};
    int m_peer = -1;
    int m_peerPort = 0;
    int m_listener = -1;
    int m_stream = -1;
};

// A reliable datagram to a peer that has gone, its socket destroyed before any
// acknowledgement, and a new socket of either kind in the same entry: the record
// is never resent, through the new socket or at all.
TEST_F(ReusedEntryTest, ARecordPendingWhenItsSocketGoesIsNeverSentThroughTheNextOccupant)
{
    for (const bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "a stream socket takes the entry" : "a datagram socket takes the entry");
        const double old = ReliableSocket();
        const int32_t buffer = GameBuffer("state");
        EXPECT_EQ(Call("network_send_udp", {old, "127.0.0.1", m_peerPort, buffer, 5}), 5);
        const std::optional<Arrival> first = Receive(m_peer, 30000);
        ASSERT_TRUE(first);
        ASSERT_EQ(first->bytes.size(), 17u);
        EXPECT_EQ(Rely_PendingSent(), 1);
        worldtest::CallBuiltin("network_destroy", nullptr, {old});
        EXPECT_EQ(Rely_PendingSent(), 0);
        const double taken = TakeTheEntry(stream);
        ASSERT_EQ(taken, old);
        FramesThroughEveryResend();
        EXPECT_FALSE(Receive(m_peer, 200)) << "the old record was resent";
        EXPECT_EQ(StreamBytes(), "") << "the old record went into the new socket's stream";
        worldtest::CallBuiltin("network_destroy", nullptr, {taken});
        Buffer_Destroy(buffer);
        if (m_stream >= 0)
            close(m_stream);
        m_stream = -1;
    }
}

// A game that destroys its datagram socket and makes it again on the same port
// (a lobby left and joined again): the peer, which still knows that port's
// numbers, delivers what each new socket sends at once, once.
TEST_F(ReusedEntryTest, ASocketMadeAgainOnItsPortIsHeardAtOnce)
{
    const double receiver = ReliableSocket();
    const int receiverPort = EnginePort(receiver);
    const int probe = BoundUdp();
    const int port = LocalPort(probe);
    close(probe);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("socket " + std::to_string(round));
        const double sender = Call("network_create_socket_ext", {1, port});
        ASSERT_GE(sender, 0);
        Call("network_set_config", {2, sender});
        const std::string text = "round " + std::to_string(round);
        const int32_t buffer = GameBuffer(text);
        events.clear();
        EXPECT_EQ(Call("network_send_udp", {sender, "127.0.0.1", receiverPort, buffer, 7}), 7);
        pollfd one{NetworkSockets[static_cast<int>(receiver)].socket->osSocket, POLLIN, 0};
        poll(&one, 1, 30000);
        Network_Update();
        int delivered = 0;
        for (const nettest::NetEvent& event : events)
            delivered += event.type == 3 && event.id == receiver && event.payload == text ? 1 : 0;
        EXPECT_EQ(delivered, 1);
        worldtest::CallBuiltin("network_destroy", nullptr, {sender});
        Buffer_Destroy(buffer);
        FakeNow += 2000000;
    }
}

// The table over every place that keeps an index for work finishing later.
TEST_F(ReusedEntryTest, NoWorkKeptByIndexActsOnTheNextOccupant)
{
    struct Case {
        const char* place;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"acknowledgements due from a socket destroyed",
         [&] {
             // The peer's numbered datagram is due for acknowledgement a second
             // later; the socket goes at once, and a new one takes its entry.
             const double old = ReliableSocket();
             const int oldPort = EnginePort(old);
             const std::vector<uint8_t> data = Numbered(77, "hi");
             sockaddr_in to{};
             to.sin_family = AF_INET;
             to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             to.sin_port = htons(static_cast<uint16_t>(oldPort));
             sendto(m_peer, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
             pollfd one{NetworkSockets[static_cast<int>(old)].socket->osSocket, POLLIN, 0};
             poll(&one, 1, 30000);
             Network_Update();
             ASSERT_EQ(events.size(), 1u);
             worldtest::CallBuiltin("network_destroy", nullptr, {old});
             const double taken = ReliableSocket();
             ASSERT_EQ(taken, old);
             const int newPort = EnginePort(taken);
             FramesThroughEveryResend();
             // The acknowledgement went from the old socket as it went, or not at
             // all; nothing from the new one.
             for (std::optional<Arrival> got = Receive(m_peer, 200); got; got = Receive(m_peer, 200))
                 EXPECT_NE(got->fromPort, newPort) << "the new socket sent the old one's acknowledgement";
         }},
        {"the bytes a reliable record resends",
         [&] {
             // A game that deletes every buffer but its own (a clean-up loop) and
             // makes a new one: a resend still sends what was sent, and the
             // acknowledgement leaves the game's buffer alone.
             const double index = ReliableSocket();
             const int32_t mine = GameBuffer("state");
             EXPECT_EQ(Call("network_send_udp", {index, "127.0.0.1", m_peerPort, mine, 5}), 5);
             const std::optional<Arrival> first = Receive(m_peer, 30000);
             ASSERT_TRUE(first);
             for (int32_t other = 0; other < Buffer_TableCapacity(); ++other)
                 if (other != mine)
                     worldtest::CallBuiltin("buffer_delete", nullptr, {other});
             std::vector<int32_t> made;
             for (int i = 0; i < 4; ++i)
                 made.push_back(GameBuffer("game"));
             FakeNow += 3100000;
             Network_Update();
             const std::optional<Arrival> again = Receive(m_peer, 30000);
             ASSERT_TRUE(again);
             EXPECT_EQ(again->bytes, first->bytes);
             // The acknowledgement of the record.
             std::vector<uint8_t> ack(16);
             Wire_WriteU32(ack.data() + 4, 2);
             Wire_WriteU32(ack.data() + 8, 5);
             std::memcpy(ack.data() + 12, first->bytes.data() + 8, 4);
             Wire_WriteU32(ack.data(), Crc32_Bytes(ack.data() + 4, 12));
             sockaddr_in to{};
             to.sin_family = AF_INET;
             to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             to.sin_port = htons(static_cast<uint16_t>(EnginePort(index)));
             sendto(m_peer, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
             pollfd one{NetworkSockets[static_cast<int>(index)].socket->osSocket, POLLIN, 0};
             poll(&one, 1, 30000);
             Network_Update();
             EXPECT_EQ(Rely_PendingSent(), 0);
             for (int32_t buffer : made) {
                 Buffer_Standard* kept = Buffer_GetByIndex(buffer);
                 ASSERT_NE(kept, nullptr) << "buffer " << buffer << " went with the record";
                 EXPECT_EQ(std::string(reinterpret_cast<char*>(kept->data), 4), "game");
                 Buffer_Destroy(buffer);
             }
             Buffer_Destroy(mine);
         }},
        {"a data event's buffer replaced inside the event",
         [&] {
             // The event's script deletes the buffer it was given and makes one of
             // its own, which may take the same index (and memory): it outlives the
             // event.
             const double index = Call("network_create_socket_ext", {1, 0});
             int32_t made = -1;
             inside = [&](const nettest::NetEvent&) {
                 const int32_t given = static_cast<int32_t>(nettest::MapNumber(Runner.asyncLoadMap, "buffer"));
                 worldtest::CallBuiltin("buffer_delete", nullptr, {given});
                 made = GameBuffer("gamebytes");
             };
             const char payload[] = "gamebytes";
             sockaddr_in to{};
             to.sin_family = AF_INET;
             to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             to.sin_port = htons(static_cast<uint16_t>(EnginePort(index)));
             sendto(m_peer, payload, 9, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
             pollfd one{NetworkSockets[static_cast<int>(index)].socket->osSocket, POLLIN, 0};
             poll(&one, 1, 30000);
             Network_Update();
             inside = nullptr;
             ASSERT_GE(made, 0);
             Buffer_Standard* kept = Buffer_GetByIndex(made);
             ASSERT_NE(kept, nullptr) << "the game's new buffer went with the event";
             EXPECT_EQ(std::string(reinterpret_cast<char*>(kept->data), 9), "gamebytes");
             Buffer_Destroy(made);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        c.run();
        Network_DestroyAll();
        Rely_Reset();
        events.clear();
        while (Receive(m_peer, 0)) {
        }
    }
}

} // namespace
} // namespace reusedentry
