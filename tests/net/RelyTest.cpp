// Reliable datagrams between a table socket and a plain UDP peer on 127.0.0.1:
// damaged, short and repeated datagrams are dropped, numbers are acknowledged
// in batches, and an unacknowledged datagram is sent again.
#include "BufferTable.h"
#include "CDS_Map.h"
#include "Console.h"
#include "Crc32.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "NetWire.h"
#include "NetworkEvents.h"
#include "NetworkService.h"
#include "PosixSockets.h"
#include "RefString.h"
#include "Rely.h"
#include "SocketTable.h"
#include "Timing.h"
#include "qzSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double EventMapNumber(const char* key)
{
    ScriptValue name;
    MakeStringValue(&name, key);
    CDS_Map* map = DsMap_Lookup(Network_EventMap());
    const DsMapPair* pair = map ? map->Find(&name) : nullptr;
    FreeValuePayload(&name);
    return pair ? pair->value.real : -1;
}

std::vector<uint8_t> Datagram(uint32_t type, uint32_t number, const std::string& payload)
{
    std::vector<uint8_t> bytes(12 + payload.size());
    Wire_WriteU32(bytes.data() + 4, type);
    Wire_WriteU32(bytes.data() + 8, number);
    std::memcpy(bytes.data() + 12, payload.data(), payload.size());
    Wire_WriteU32(bytes.data(), Crc32_Bytes(bytes.data() + 4, static_cast<int64_t>(bytes.size()) - 4));
    return bytes;
}

class RelyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Crc32_InitTable();
        PosixSockets_Install();
        Socket_StartWinsock();
        m_log = "/tmp/net_rely_log_" + std::to_string(getpid()) + ".txt";
        Console_SetFile(1, m_log);
        m_peer = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(m_peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        getsockname(m_peer, reinterpret_cast<sockaddr*>(&address), &length);
        m_peerPort = ntohs(address.sin_port);

        m_slot = Network_AllocSocketSlot();
        auto* engine = new qzSocket(1);
        engine->id = m_slot;
        engine->AllocReceiveBuffer(65536);
        ASSERT_EQ(engine->CreateClientSocket(), 0);
        SocketAddress any;
        ASSERT_EQ(engine->Bind(any), 0);
        engine->reliable = true;
        NetworkSockets[m_slot].socket = engine;
        sockaddr_in bound{};
        length = sizeof bound;
        getsockname(engine->osSocket, reinterpret_cast<sockaddr*>(&bound), &length);
        m_enginePort = ntohs(bound.sin_port);
    }
    void TearDown() override
    {
        Network_DestroyAll();
        Rely_Reset();
        close(m_peer);
        Console_SetFile(1, "");
        std::remove(m_log.c_str());
        PosixSockets_Remove();
    }
    std::string Log()
    {
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void PeerSend(const std::vector<uint8_t>& bytes)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(m_enginePort));
        sendto(m_peer, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram at the peer within the time; empty when none came.
    std::vector<uint8_t> PeerReceive(int milliseconds)
    {
        pollfd one{m_peer, POLLIN, 0};
        if (poll(&one, 1, milliseconds) != 1)
            return {};
        std::vector<uint8_t> bytes(65536);
        const ssize_t got = recv(m_peer, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }
    // One frame after the datagram arrived: the size of its data event, or -1.
    int FrameEventSize()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Network_PrepareEventMap();
        Network_Update();
        return EventMapNumber("type") == 3 ? static_cast<int>(EventMapNumber("size")) : -1;
    }
    std::string m_log;
    int m_peer = -1;
    int m_peerPort = 0;
    int m_enginePort = 0;
    int32_t m_slot = -1;
};

TEST(RelyCrc, TheCheckVectorIsTheComplementOfTheUsualCrc)
{
    Crc32_InitTable();
    // Python: zlib.crc32(b"123456789") ^ 0xFFFFFFFF
    EXPECT_EQ(Crc32_Bytes("123456789", 9), 0x340BC6D9u);
}

TEST_F(RelyTest, DamagedShortAndRepeatedDatagramsAreNotDelivered)
{
    std::vector<uint8_t> damaged = Datagram(1, 5, "hello");
    damaged[0] ^= 1;
    PeerSend(damaged);
    EXPECT_EQ(FrameEventSize(), -1);
    PeerSend(std::vector<uint8_t>(7, 0));
    EXPECT_EQ(FrameEventSize(), -1);
    PeerSend(Datagram(1, 7, "hello"));
    EXPECT_EQ(FrameEventSize(), 5);
    PeerSend(Datagram(1, 7, "hello"));
    EXPECT_EQ(FrameEventSize(), -1);
    const std::string log = Log();
    EXPECT_NE(log.find("RELY: crc on incoming packet from 127.0.0.1:" + std::to_string(m_peerPort)), std::string::npos)
        << log;
    EXPECT_NE(log.find("Already received packet 7 from 127.0.0.1:" + std::to_string(m_peerPort) + "\n"),
              std::string::npos)
        << log;
    // A second later the one number is acknowledged, in a datagram of its own number.
    std::vector<uint8_t> ack;
    for (int i = 0; i < 300 && ack.empty(); ++i) {
        Network_Update();
        ack = PeerReceive(10);
    }
    ASSERT_EQ(ack.size(), 16u);
    EXPECT_EQ(Wire_ReadU32(ack.data()), Crc32_Bytes(ack.data() + 4, 12));
    EXPECT_EQ(Wire_ReadU32(ack.data() + 4), 2u);
    EXPECT_EQ(Wire_ReadU32(ack.data() + 12), 7u);
}

TEST_F(RelyTest, ABurstOf254IsAcknowledgedAtOnceInOneList)
{
    for (uint32_t number = 1; number <= 254; ++number) {
        PeerSend(Datagram(1, 1000 + number, "x"));
        if (number % 32 == 0)
            Network_Update(); // the OS queue of the engine's socket is not unbounded
    }
    Network_Update();
    std::vector<uint8_t> ack = PeerReceive(500);
    ASSERT_EQ(ack.size(), 12u + 4 * 254);
    EXPECT_EQ(Wire_ReadU32(ack.data()), Crc32_Bytes(ack.data() + 4, static_cast<int64_t>(ack.size()) - 4));
    for (uint32_t i = 0; i < 254; ++i)
        EXPECT_EQ(Wire_ReadU32(ack.data() + 12 + 4 * i), 1001 + i);
    EXPECT_TRUE(PeerReceive(50).empty());
}

TEST_F(RelyTest, AnUnacknowledgedSendGoesAgainAndAnAcknowledgementEndsIt)
{
    const int32_t buffer = Buffer_Create(5, buffer_fast, 1);
    std::memcpy(Buffer_GetByIndex(buffer)->data, "hello", 5);
    // Past the buffer's end nothing is sent.
    EXPECT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 6), -1);
    EXPECT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 5), 5);
    const std::vector<uint8_t> first = PeerReceive(1000);
    ASSERT_EQ(first.size(), 17u);
    EXPECT_EQ(std::string(first.begin() + 12, first.end()), "hello");
    EXPECT_EQ(Wire_ReadU32(first.data() + 4), 1u);
    EXPECT_EQ(Wire_ReadU32(first.data()), Crc32_Bytes(first.data() + 4, 13));

    const int64_t start = Timing_Time();
    std::vector<uint8_t> again;
    for (int i = 0; i < 600 && again.empty(); ++i) {
        Network_Update();
        again = PeerReceive(10);
    }
    const int64_t waited = Timing_Time() - start;
    EXPECT_EQ(again, first);
    EXPECT_GE(waited, 2500000);
    EXPECT_LE(waited, 4000000);

    // An acknowledgement from another port cancels nothing; the peer's own does.
    const std::vector<uint8_t> number(first.begin() + 8, first.begin() + 12);
    const std::string list(number.begin(), number.end());
    const int other = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(m_enginePort));
    const std::vector<uint8_t> foreign = Datagram(2, 90, list);
    sendto(other, foreign.data(), foreign.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    FrameEventSize();
    close(other);
    EXPECT_EQ(Rely_PendingSent(), 1);
    PeerSend(Datagram(2, 91, list));
    FrameEventSize();
    EXPECT_EQ(Rely_PendingSent(), 0);
    Buffer_Destroy(buffer);
}

} // namespace
