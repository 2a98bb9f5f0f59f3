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
#include <atomic>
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

// The clock the resend and acknowledgement intervals read, moved by the test.
std::atomic<int64_t> FakeNow{0};
int64_t FakeClock()
{
    return FakeNow.load();
}
void FakeWait(int64_t) {}

int LineCount(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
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

// A peer that never acknowledges: the datagrams kept for it stop at the per-peer
// limit, the oldest going first with a line each.
TEST_F(RelyTest, DatagramsKeptForOnePeerStopAtItsLimit)
{
    const int32_t buffer = Buffer_Create(4, buffer_fast, 1);
    const int32_t liveBefore = Buffer_CountLive();
    const int32_t sends = kRelyMaxSentPerPeer + 100;
    for (int32_t i = 0; i < sends; ++i) {
        ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 4), 4);
        if (i % 64 == 0)
            while (!PeerReceive(0).empty()) {
            }
    }
    EXPECT_EQ(Rely_PendingSentTo(m_slot, "127.0.0.1", m_peerPort), kRelyMaxSentPerPeer);
    EXPECT_EQ(Rely_PendingSent(), kRelyMaxSentPerPeer);
    EXPECT_EQ(Buffer_CountLive() - liveBefore, kRelyMaxSentPerPeer);
    const std::string log = Log();
    EXPECT_EQ(LineCount(log, "RELY: more than 1024 packets unacknowledged to one peer, dropping packet "), 100)
        << log.substr(0, 2000);
    // The oldest went: the first send's number was 1 in this run's counter or later.
    EXPECT_NE(log.find(" to 127.0.0.1:" + std::to_string(m_peerPort) + "\n"), std::string::npos);
    Buffer_Destroy(buffer);
}

// Senders from a new port each, which the engine acknowledges with numbered
// acknowledgements nobody acknowledges back: the records stop at the overall limit.
TEST_F(RelyTest, AcknowledgementsToManyPeersStopAtTheOverallLimit)
{
    TimingClock clock{FakeClock, FakeWait};
    FakeNow = 1000000;
    Timing_SetClock(&clock);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(m_enginePort));
    const int32_t liveBefore = Buffer_CountLive();
    const int peers = kRelyMaxSent + 1000;
    for (int i = 0; i < peers; ++i) {
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        const std::vector<uint8_t> bytes = Datagram(1, 50000 + static_cast<uint32_t>(i), "x");
        sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(sender);
        if (i % 100 == 99) {
            Network_Update(); // reads them, one peer record each
            FakeNow += 1100000;
            Network_Update(); // a second on: every peer's acknowledgement is due
        }
    }
    Network_Update();
    FakeNow += 1100000;
    Network_Update();
    Timing_SetClock(nullptr);
    EXPECT_EQ(Rely_PendingSent(), kRelyMaxSent);
    EXPECT_LE(Buffer_CountLive() - liveBefore, kRelyMaxSent);
    EXPECT_GE(LineCount(Log(), "RELY: more than 4096 packets unacknowledged in all, dropping packet "), 900);
}

// A datagram is sent again every 3 s, ten times, and then given up with a line.
TEST_F(RelyTest, AnUnacknowledgedDatagramIsGivenUpAfterItsResends)
{
    TimingClock clock{FakeClock, FakeWait};
    FakeNow = 1000000;
    Timing_SetClock(&clock);
    const int32_t buffer = Buffer_Create(5, buffer_fast, 1);
    std::memcpy(Buffer_GetByIndex(buffer)->data, "hello", 5);
    ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 5), 5);
    int copies = PeerReceive(1000).empty() ? 0 : 1;
    for (int i = 0; i < kRelyMaxResends + 3; ++i) {
        FakeNow += 3100000;
        Network_Update();
        while (!PeerReceive(50).empty())
            ++copies;
    }
    Timing_SetClock(nullptr);
    EXPECT_EQ(copies, 1 + kRelyMaxResends);
    EXPECT_EQ(Rely_PendingSent(), 0);
    EXPECT_EQ(LineCount(Log(), "not acknowledged after 10 resends, giving up\n"), 1) << Log();
    Buffer_Destroy(buffer);
}

// An acknowledgement finds its records by peer and number at once: twenty of the
// largest lists, against the most records kept, take no time worth measuring,
// and each cancels the one record of this peer it names.
TEST_F(RelyTest, LargeAcknowledgementsAgainstManyRecordsAreQuick)
{
    const int32_t buffer = Buffer_Create(4, buffer_fast, 1);
    std::vector<uint32_t> numbers;
    auto drain = [&] {
        for (std::vector<uint8_t> got = PeerReceive(0); !got.empty(); got = PeerReceive(0))
            numbers.push_back(Wire_ReadU32(got.data() + 8));
    };
    for (int32_t i = 0; i < kRelyMaxSentPerPeer; ++i) {
        ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 4), 4);
        if (i % 32 == 0)
            drain();
    }
    drain();
    ASSERT_GE(numbers.size(), 20u);
    // As many again to other peers, which these lists must not touch.
    for (int32_t i = 0; i < kRelyMaxSent - kRelyMaxSentPerPeer; ++i)
        Rely_Send(m_slot, "127.0.0.1", 9 + i % 3, buffer, 4);
    ASSERT_EQ(Rely_PendingSent(), kRelyMaxSent);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 20; ++i) {
        // Numbers nobody holds, then one of this peer's.
        std::vector<uint8_t> list(4 * 16000);
        for (uint32_t n = 0; n + 1 < 16000; ++n)
            Wire_WriteU32(list.data() + 4 * n, 0x80000000u + n);
        Wire_WriteU32(list.data() + 4 * 15999, numbers[i]);
        PeerSend(Datagram(2, 70000 + i, std::string(list.begin(), list.end())));
        FrameEventSize();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(Rely_PendingSent(), kRelyMaxSent - 20);
    EXPECT_EQ(Rely_PendingSentTo(m_slot, "127.0.0.1", m_peerPort), kRelyMaxSentPerPeer - 20);
    // Walking every record for every number took seconds a list; a look-up each is
    // well under a millisecond.
    EXPECT_LT(seconds, 2.0);
    Buffer_Destroy(buffer);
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
