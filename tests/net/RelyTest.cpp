// Reliable datagrams between a table socket and a plain UDP peer on 127.0.0.1:
// damaged, short and repeated datagrams are dropped, numbers are acknowledged
// in batches, and an unacknowledged datagram is sent again. The clock is the
// test's own, and a datagram sent is waited for (as long as a loaded machine
// may take) before the engine's frame reads it.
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
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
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

std::vector<uint8_t> Datagram(uint32_t type, uint32_t number, const std::string& payload, uint32_t run = 0)
{
    std::vector<uint8_t> bytes(12 + payload.size());
    Wire_WriteU32(bytes.data() + 4, type | run << 8);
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

// Long enough for any loaded machine: a datagram waited for comes well before.
constexpr int kArrivalMs = 30000;

int LineCount(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The lines holding part, and the events they stand for: each line its own and
// the "(and N more <what> since the last line)" it counts.
struct LinesSeen {
    int lines = 0;
    int events = 0;
};
LinesSeen LinesAndEvents(const std::string& text, const std::string& part, const std::string& what)
{
    LinesSeen seen;
    const std::regex more(" \\(and ([0-9]+) more " + what + " since the last line\\)$");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) == std::string::npos)
            continue;
        ++seen.lines;
        std::smatch count;
        seen.events += 1 + (std::regex_search(line, count, more) ? std::stoi(count[1]) : 0);
    }
    return seen;
}

// The numbers an acknowledgement lists.
std::vector<uint32_t> AckedNumbers(const std::vector<uint8_t>& ack)
{
    std::vector<uint32_t> numbers;
    for (size_t at = 12; at + 4 <= ack.size(); at += 4)
        numbers.push_back(Wire_ReadU32(ack.data() + at));
    return numbers;
}

// The descriptor limit raised to its most for the test's time, when that is at
// least the count asked for.
struct DescriptorsRaised {
    explicit DescriptorsRaised(rlim_t needed)
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit most = saved;
        most.rlim_cur = most.rlim_max;
        raised = most.rlim_max >= needed && setrlimit(RLIMIT_NOFILE, &most) == 0;
    }
    ~DescriptorsRaised() { setrlimit(RLIMIT_NOFILE, &saved); }
    rlimit saved{};
    bool raised = false;
};

// Sockets of their own on 127.0.0.1, each on a port nobody else holds while they live.
std::vector<int> OpenSenders(int count)
{
    std::vector<int> senders;
    for (int i = 0; i < count; ++i) {
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sender < 0 || bind(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (sender >= 0)
                close(sender);
            break;
        }
        senders.push_back(sender);
    }
    return senders;
}

class RelyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeNow = 1000000;
        Timing_SetClock(&m_clock);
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
        Timing_SetClock(nullptr);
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
    // The datagram handed to the layer as if read from 127.0.0.1 and the port:
    // whether it was delivered.
    bool Delivered(const std::vector<uint8_t>& datagram, int port)
    {
        return Rely_Receive(m_slot, datagram.data(), static_cast<int64_t>(datagram.size()), "127.0.0.1", port) !=
               nullptr;
    }
    bool Delivered(uint32_t number) { return Delivered(Datagram(1, number, "x"), m_peerPort); }
    // Every number the acknowledgements waiting at the peer list.
    void DrainAcknowledged(std::set<uint32_t>& acknowledged)
    {
        for (std::vector<uint8_t> ack = PeerReceive(0); !ack.empty(); ack = PeerReceive(0))
            for (uint32_t number : AckedNumbers(ack))
                acknowledged.insert(number);
    }
    // Waits for a datagram at the engine's socket, then runs a frame's reads.
    void UpdateWhenArrived()
    {
        pollfd one{NetworkSockets[m_slot].socket->osSocket, POLLIN, 0};
        poll(&one, 1, kArrivalMs);
        Network_Update();
    }
    // One frame after the datagram arrived: the size of its data event, or -1.
    int FrameEventSize()
    {
        pollfd one{NetworkSockets[m_slot].socket->osSocket, POLLIN, 0};
        poll(&one, 1, kArrivalMs);
        Network_PrepareEventMap();
        Network_Update();
        return EventMapNumber("type") == 3 ? static_cast<int>(EventMapNumber("size")) : -1;
    }
    TimingClock m_clock{FakeClock, FakeWait};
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
    // A second apart, so that each writes its line.
    FakeNow += 1100000;
    PeerSend(std::vector<uint8_t>(7, 0));
    EXPECT_EQ(FrameEventSize(), -1);
    PeerSend(Datagram(1, 7, "hello"));
    EXPECT_EQ(FrameEventSize(), 5);
    FakeNow += 1100000;
    PeerSend(Datagram(1, 7, "hello"));
    EXPECT_EQ(FrameEventSize(), -1);
    const std::string log = Log();
    const std::string from = " from 127.0.0.1:" + std::to_string(m_peerPort);
    EXPECT_NE(log.find("RELY: crc on incoming packet" + from + " does not match, discarding!\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("RELY: malformed packet" + from + " (unknown type).  discarding!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Already received packet 7" + from + "\n"), std::string::npos) << log;
    // A second after the number came it is acknowledged, in a datagram of its own number.
    const std::vector<uint8_t> ack = PeerReceive(kArrivalMs);
    ASSERT_EQ(ack.size(), 16u);
    EXPECT_EQ(Wire_ReadU32(ack.data()), Crc32_Bytes(ack.data() + 4, 12));
    EXPECT_EQ(ack[4], 2u);
    EXPECT_EQ(Wire_ReadU32(ack.data() + 12), 7u);
}

// A flood of bad datagrams of every kind writes one line a second; the next line
// counts those left out.
TEST_F(RelyTest, AFloodOfBadDatagramsWritesALineASecond)
{
    std::vector<uint8_t> damaged = Datagram(1, 5, "x");
    damaged[0] ^= 1;
    const std::vector<uint8_t> unknownType = Datagram(5, 6, "x");
    const std::vector<uint8_t> short7(7, 0);
    const std::vector<uint8_t> repeated = Datagram(1, 7, "x");
    ASSERT_NE(Rely_Receive(m_slot, repeated.data(), 13, "10.0.0.9", 4000), nullptr);
    const std::vector<uint8_t>* kinds[] = {&damaged, &unknownType, &short7, &repeated};
    for (int i = 0; i < 4000; ++i) {
        const std::vector<uint8_t>& bad = *kinds[i % 4];
        ASSERT_EQ(Rely_Receive(m_slot, bad.data(), static_cast<int64_t>(bad.size()), "10.0.0.9", 4000),
                  nullptr);
    }
    auto lines = [this] {
        const std::string log = Log();
        return LineCount(log, "RELY: crc on incoming") + LineCount(log, "RELY: malformed") +
               LineCount(log, "Already received");
    };
    EXPECT_EQ(lines(), 1) << Log();
    FakeNow += 999999;
    EXPECT_EQ(Rely_Receive(m_slot, damaged.data(), 13, "10.0.0.9", 4000), nullptr);
    EXPECT_EQ(lines(), 1);
    FakeNow += 1;
    EXPECT_EQ(Rely_Receive(m_slot, damaged.data(), 13, "10.0.0.9", 4000), nullptr);
    EXPECT_EQ(lines(), 2);
    EXPECT_NE(Log().find("RELY: crc on incoming packet from 10.0.0.9:4000 does not match, discarding! (and 4000 more "
                         "bad datagrams since the last line)\n"),
              std::string::npos)
        << Log();
}

TEST_F(RelyTest, ABurstOf254IsAcknowledgedAtOnceInOneList)
{
    // Each read before the next is sent: the engine's socket queue is not unbounded.
    for (uint32_t number = 1; number <= 254; ++number) {
        PeerSend(Datagram(1, 1000 + number, "x"));
        UpdateWhenArrived();
    }
    const std::vector<uint8_t> ack = PeerReceive(kArrivalMs);
    ASSERT_EQ(ack.size(), 12u + 4 * 254);
    EXPECT_EQ(Wire_ReadU32(ack.data()), Crc32_Bytes(ack.data() + 4, static_cast<int64_t>(ack.size()) - 4));
    for (uint32_t i = 0; i < 254; ++i)
        EXPECT_EQ(Wire_ReadU32(ack.data() + 12 + 4 * i), 1001 + i);
    EXPECT_TRUE(PeerReceive(50).empty());
}

// A peer that never acknowledges: the datagrams kept for it stop at the per-peer
// limit, the oldest going first, a line a second counting them.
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
    // The records keep their bytes themselves: no buffer a script could reach.
    EXPECT_EQ(Buffer_CountLive(), liveBefore);
    FakeNow += 1000000;
    Network_Update();
    const std::string log = Log();
    EXPECT_EQ(LinesAndEvents(log,
                             "RELY: more than " + std::to_string(kRelyMaxSentPerPeer) +
                                 " packets unacknowledged to one peer, dropping packet ",
                             "packets dropped")
                  .events,
              100)
        << log.substr(0, 2000);
    // The oldest went: the first send's number was 1 in this run's counter or later.
    EXPECT_NE(log.find(" to 127.0.0.1:" + std::to_string(m_peerPort) + "\n"), std::string::npos);
    Buffer_Destroy(buffer);
}

// Datagrams kept to many peers stop at the memory bound in all, the oldest
// dropped with a line each (counted), and take no buffer a script could reach:
// large datagrams to five peers, none acknowledged.
TEST_F(RelyTest, DatagramsKeptToManyPeersStopAtTheMemoryBound)
{
    constexpr int32_t kSize = 60000;
    const int32_t buffer = Buffer_Create(kSize, buffer_fast, 1);
    const int32_t liveBefore = Buffer_CountLive();
    const int64_t each = kSize + kRelyHeaderSize + kRelySentRecordBytes;
    const int32_t fit = static_cast<int32_t>(kRelyMaxSentBytes / each);
    const int32_t sends = fit + 100;
    for (int32_t i = 0; i < sends; ++i)
        ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", 9 + i % 5, buffer, kSize), kSize);
    EXPECT_EQ(Rely_PendingSent(), fit);
    EXPECT_EQ(Rely_PendingSentBytes(), fit * each);
    EXPECT_EQ(Buffer_CountLive(), liveBefore);
    FakeNow += 1100000;
    Network_Update();
    EXPECT_EQ(LinesAndEvents(Log(),
                             "RELY: more than " + std::to_string(kRelyMaxSentBytes) +
                                 " bytes unacknowledged in all, dropping packet ",
                             "packets dropped")
                  .events,
              100);
    // The oldest went: each peer's first 20.
    for (int port = 9; port <= 13; ++port)
        EXPECT_EQ(Rely_PendingSentTo(m_slot, "127.0.0.1", port), sends / 5 - 20) << port;
    Buffer_Destroy(buffer);
}

// A datagram is sent again every 3 s, ten times, and then given up with a line.
TEST_F(RelyTest, AnUnacknowledgedDatagramIsGivenUpAfterItsResends)
{
    const int32_t buffer = Buffer_Create(5, buffer_fast, 1);
    std::memcpy(Buffer_GetByIndex(buffer)->data, "hello", 5);
    ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 5), 5);
    const std::vector<uint8_t> first = PeerReceive(kArrivalMs);
    ASSERT_EQ(first.size(), 17u);
    for (int i = 0; i < kRelyMaxResends; ++i) {
        FakeNow += 3100000;
        Network_Update();
        EXPECT_EQ(PeerReceive(kArrivalMs), first) << "resend " << i + 1;
    }
    EXPECT_EQ(Rely_PendingSent(), 1);
    FakeNow += 3100000;
    Network_Update();
    EXPECT_EQ(Rely_PendingSent(), 0);
    FakeNow += 3100000;
    Network_Update();
    EXPECT_TRUE(PeerReceive(50).empty());
    EXPECT_EQ(LineCount(Log(), "not acknowledged after 10 resends, giving up\n"), 1) << Log();
    Buffer_Destroy(buffer);
}

// However many records wait, each is resent 3 s after its last send, and given up
// 3 s after its tenth resend: 3,000 records to three silent peers are all resent
// in each round and all given up in the eleventh (about 33 s), not one a frame.
TEST_F(RelyTest, ThreeThousandRecordsAreResentOnTimeAndGivenUpAfterTheirTenth)
{
    int others[2];
    int ports[3] = {m_peerPort, 0, 0};
    for (int k = 0; k < 2; ++k) {
        others[k] = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(others[k], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        getsockname(others[k], reinterpret_cast<sockaddr*>(&address), &length);
        ports[k + 1] = ntohs(address.sin_port);
    }
    const int32_t buffer = Buffer_Create(4, buffer_fast, 1);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", ports[i % 3], buffer, 4), 4);
    ASSERT_EQ(Rely_PendingSent(), 3000);
    for (int round = 1; round <= kRelyMaxResends; ++round) {
        FakeNow += 2900000; // none due yet
        Network_Update();
        FakeNow += 200000; // every one due
        Network_Update();
        ASSERT_EQ(Rely_PendingSent(), 3000) << "round " << round;
    }
    EXPECT_EQ(LineCount(Log(), "giving up"), 0);
    FakeNow += 3100000;
    Network_Update();
    EXPECT_EQ(Rely_PendingSent(), 0);
    // A second on, the line that counts the rest. Each line names the record's
    // resends: every record had its ten, one a round.
    FakeNow += 1000000;
    Network_Update();
    EXPECT_EQ(LinesAndEvents(Log(), "not acknowledged after 10 resends, giving up", "packets given up").events, 3000);
    EXPECT_EQ(LinesAndEvents(Log(), "giving up", "packets given up").events, 3000);
    for (int other : others)
        close(other);
    Buffer_Destroy(buffer);
}

// An acknowledgement finds its records by peer and number: twenty of the largest
// lists, against the most records kept, each cancel the one record of this peer
// they name and nothing of the other peers. (Their speed is bench/RelyBench.cpp's.)
TEST_F(RelyTest, LargeAcknowledgementsCancelOnlyTheRecordsTheyName)
{
    const int32_t buffer = Buffer_Create(4, buffer_fast, 1);
    ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 4), 4);
    const std::vector<uint8_t> first = PeerReceive(kArrivalMs);
    ASSERT_EQ(first.size(), 16u);
    // The records that follow take the next numbers, one a send.
    const uint32_t firstNumber = Wire_ReadU32(first.data() + 8);
    for (int32_t i = 1; i < kRelyMaxSentPerPeer; ++i)
        ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 4), 4);
    // More to other peers, which these lists must not touch.
    constexpr int32_t kOthers = 3 * 4000;
    constexpr int32_t kAll = kRelyMaxSentPerPeer + kOthers;
    for (int32_t i = 0; i < kOthers; ++i)
        Rely_Send(m_slot, "127.0.0.1", 9 + i % 3, buffer, 4);
    ASSERT_EQ(Rely_PendingSent(), kAll);
    for (uint32_t i = 0; i < 20; ++i) {
        // Numbers nobody holds, then one of this peer's.
        std::vector<uint8_t> list(4 * 16000);
        for (uint32_t n = 0; n + 1 < 16000; ++n)
            Wire_WriteU32(list.data() + 4 * n, 0x80000000u + n);
        Wire_WriteU32(list.data() + 4 * 15999, firstNumber + i * 37);
        PeerSend(Datagram(2, 70000 + i, std::string(list.begin(), list.end())));
        UpdateWhenArrived();
        EXPECT_EQ(Rely_PendingSent(), kAll - 1 - static_cast<int32_t>(i));
    }
    EXPECT_EQ(Rely_PendingSentTo(m_slot, "127.0.0.1", m_peerPort), kRelyMaxSentPerPeer - 20);
    for (int port = 9; port <= 11; ++port)
        EXPECT_EQ(Rely_PendingSentTo(m_slot, "127.0.0.1", port), kOthers / 3);
    Buffer_Destroy(buffer);
}

TEST_F(RelyTest, AnUnacknowledgedSendGoesAgainAndAnAcknowledgementEndsIt)
{
    const int32_t buffer = Buffer_Create(5, buffer_fast, 1);
    std::memcpy(Buffer_GetByIndex(buffer)->data, "hello", 5);
    // Past the buffer's end nothing is sent.
    EXPECT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 6), -1);
    EXPECT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 5), 5);
    const std::vector<uint8_t> first = PeerReceive(kArrivalMs);
    ASSERT_EQ(first.size(), 17u);
    EXPECT_EQ(std::string(first.begin() + 12, first.end()), "hello");
    EXPECT_EQ(first[4], 1u);
    // The other three bytes of the type word name the run, and a run started
    // afresh (every numbering forgotten) has another name.
    const uint32_t run = Wire_ReadU32(first.data() + 4) >> 8;
    EXPECT_NE(run, 0u);
    EXPECT_EQ(Wire_ReadU32(first.data()), Crc32_Bytes(first.data() + 4, 13));

    // Not sent again before 3 s, then once.
    FakeNow += 2900000;
    Network_Update();
    EXPECT_TRUE(PeerReceive(50).empty());
    FakeNow += 200000;
    Network_Update();
    EXPECT_EQ(PeerReceive(kArrivalMs), first);
    Network_Update();
    EXPECT_TRUE(PeerReceive(50).empty());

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


// A game that names its peer "localhost" and later by the address its replies
// came from sends to one peer: one numbering, in order, so that the peer's window
// lets both in, and the peer's acknowledgements (from its address) end the
// records sent under either name.
TEST_F(RelyTest, APeerNamedTwoWaysIsOneDestination)
{
    const int32_t buffer = Buffer_Create(4, buffer_fast, 1);
    std::memcpy(Buffer_GetByIndex(buffer)->data, "ping", 4);
    const char* const names[] = {"localhost", "127.0.0.1", "localhost"};
    std::vector<std::vector<uint8_t>> sent;
    for (const char* name : names) {
        ASSERT_EQ(Rely_Send(m_slot, name, m_peerPort, buffer, 4), 4) << name;
        sent.push_back(PeerReceive(kArrivalMs));
        ASSERT_EQ(sent.back().size(), 16u) << name;
    }
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(Wire_ReadU32(sent[i].data() + 8), Wire_ReadU32(sent[0].data() + 8) + i) << names[i];
    EXPECT_EQ(Rely_PendingSentTo(m_slot, "localhost", m_peerPort), 3);

    // Handed to a receiver as they came from one address: each delivered once.
    for (const std::vector<uint8_t>& datagram : sent)
        EXPECT_TRUE(Delivered(datagram, 9)) << Wire_ReadU32(datagram.data() + 8);

    std::string list;
    for (const std::vector<uint8_t>& datagram : sent)
        list.append(datagram.begin() + 8, datagram.begin() + 12);
    PeerSend(Datagram(2, 7, list));
    UpdateWhenArrived();
    EXPECT_EQ(Rely_PendingSentTo(m_slot, "127.0.0.1", m_peerPort), 0);
    EXPECT_EQ(Rely_PendingSent(), 0);
    Buffer_Destroy(buffer);
}

// One datagram from each of 1,100 ports within a second, after a peer's datagram
// whose acknowledgement is not yet sent: the peer's record stays, so its resend
// is dropped as a repeat and acknowledged once; the senders past the table's
// size are dropped (no event, no acknowledgement), counted a line a second, until
// a record's peer was last heard longer ago than a sender keeps resending.
TEST_F(RelyTest, AFloodOfSendersNeitherPushesOutAPeerThatMayResendNorGetsIn)
{
    DescriptorsRaised descriptors(1300);
    if (!descriptors.raised)
        GTEST_SKIP() << "the descriptor limit is below 1,300";
    std::vector<int> senders = OpenSenders(1100);
    ASSERT_EQ(senders.size(), 1100u);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(m_enginePort));
    auto sendFrom = [&](int i) {
        const std::vector<uint8_t> bytes = Datagram(1, 60000 + static_cast<uint32_t>(i), "xy");
        sendto(senders[static_cast<size_t>(i)], bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
        return FrameEventSize();
    };

    const int64_t start = FakeNow;
    PeerSend(Datagram(1, 7, "hello"));
    ASSERT_EQ(FrameEventSize(), 5);
    std::vector<int> dropped;
    for (int i = 0; i < 1100; ++i) {
        FakeNow += 800; // 0.88 s in all
        const int size = sendFrom(i);
        if (size == -1)
            dropped.push_back(i);
        else
            EXPECT_EQ(size, 2) << "sender " << i;
    }
    PeerSend(Datagram(1, 7, "hello"));
    EXPECT_EQ(FrameEventSize(), -1) << "the peer's resend was delivered again";
    // The table holds the peer and the first 1,023 senders.
    ASSERT_EQ(dropped.size(), 1100u - (kRelyMaxPeers - 1));
    EXPECT_EQ(dropped.front(), kRelyMaxPeers - 1);

    // A second on, the acknowledgements: the peer's names 7 once. Two seconds on,
    // the line that counts the drops left out since the first.
    FakeNow = start + 1100000;
    Network_Update();
    EXPECT_EQ(AckedNumbers(PeerReceive(kArrivalMs)), std::vector<uint32_t>{7});
    FakeNow = start + 2000000;
    Network_Update();
    const std::string what = "packets from new peers dropped";
    const LinesSeen lines = LinesAndEvents(Log(), "peers heard from in the last", what);
    EXPECT_EQ(lines.lines, 2) << Log().substr(0, 3000);
    EXPECT_EQ(lines.events, 77);
    EXPECT_NE(Log().find("RELY: 1024 peers heard from in the last 33 s, dropping packet 61023 from 127.0.0.1:"),
              std::string::npos)
        << Log().substr(0, 3000);

    // Just within the time a sender may resend, a dropped one is still kept out;
    // once the earliest senders were heard longer ago, it gets in.
    FakeNow = start + (kRelyPeerKeepSeconds - 1) * 1000000LL;
    EXPECT_EQ(sendFrom(dropped.back()), -1);
    FakeNow = start + kRelyPeerKeepSeconds * 1000000LL + 10000;
    EXPECT_EQ(sendFrom(dropped.back()), 2);
    for (int sender : senders)
        close(sender);
}

// A peer heard from longer ago than a sender keeps resending makes room for a
// new one, but the numbers it is owed an acknowledgement for are sent first,
// even when no frame has run to send them since (a frame that stalls).
TEST_F(RelyTest, APeerForgottenGetsTheAcknowledgementItIsOwedFirst)
{
    const std::vector<uint8_t> data = Datagram(1, 7, "hi");
    ASSERT_NE(Rely_Receive(m_slot, data.data(), static_cast<int64_t>(data.size()), "127.0.0.1", m_peerPort),
              nullptr);
    FakeNow += kRelyPeerKeepSeconds * 1000000LL + 1000000;
    for (int32_t i = 0; i < kRelyMaxPeers; ++i) {
        const std::vector<uint8_t> other = Datagram(1, 100 + static_cast<uint32_t>(i), "x");
        ASSERT_NE(Rely_Receive(m_slot, other.data(), static_cast<int64_t>(other.size()), "127.0.0.1", 1 + i),
                  nullptr);
    }
    EXPECT_EQ(AckedNumbers(PeerReceive(kArrivalMs)), std::vector<uint32_t>{7});
}

// Every kind of reliable-datagram line, a burst of each within a second: one line
// at once, one more a second later however many were left out, and between them
// they count every event.
TEST_F(RelyTest, EveryKindOfLineIsWrittenOnceASecondCountingThoseLeftOut)
{
    const int32_t buffer = Buffer_Create(4, buffer_fast, 1);
    struct Kind {
        const char* name;
        const char* part;
        const char* what;
        std::function<int()> burst; // the events it made
    };
    const Kind kinds[] = {
        {"to one silent peer", "packets unacknowledged to one peer, dropping", "packets dropped",
         [&] {
             for (int i = 0; i < kRelyMaxSentPerPeer + 4000; ++i)
                 Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 4);
             return 4000;
         }},
        {"to five peers", "bytes unacknowledged in all, dropping", "packets dropped",
         [&] {
             const int32_t large = Buffer_Create(60000, buffer_fast, 1);
             const int32_t before = Rely_PendingSent();
             const int32_t sends = static_cast<int32_t>(kRelyMaxSentBytes / 60000) + 200;
             for (int i = 0; i < sends; ++i)
                 Rely_Send(m_slot, "127.0.0.1", 9 + i % 5, large, 60000);
             Buffer_Destroy(large);
             return sends - (Rely_PendingSent() - before);
         }},
        {"given up", "resends, giving up", "packets given up",
         [&] {
             for (int i = 0; i < 3000; ++i)
                 Rely_Send(m_slot, "127.0.0.1", 9 + i % 3, buffer, 4);
             for (int round = 0; round <= kRelyMaxResends; ++round) {
                 FakeNow += 3100000;
                 Network_Update();
             }
             EXPECT_EQ(Rely_PendingSent(), 0);
             return 3000;
         }},
        {"new peers", "peers heard from in the last", "packets from new peers dropped",
         [&] {
             for (int i = 0; i < 1100; ++i) {
                 const std::vector<uint8_t> one = Datagram(1, 100 + static_cast<uint32_t>(i), "x");
                 Rely_Receive(m_slot, one.data(), static_cast<int64_t>(one.size()), "127.0.0.1", 1 + i);
             }
             return 1100 - kRelyMaxPeers;
         }},
        {"windows moved on", "which is no longer waited for", "windows moved on",
         [&] {
             // 2 stays missing; each number comes a window and more past the last.
             Delivered(Datagram(1, 1, "x"), 4000);
             for (uint32_t i = 1; i <= 100; ++i)
                 Delivered(Datagram(1, 1 + i * 2 * kRelyWindow, "x"), 4000);
             return 100;
         }},
        {"bad datagrams", "discarding!", "bad datagrams",
         [&] {
             std::vector<uint8_t> damaged = Datagram(1, 5, "x");
             damaged[0] ^= 1;
             for (int i = 0; i < 4000; ++i)
                 Rely_Receive(m_slot, damaged.data(), static_cast<int64_t>(damaged.size()), "127.0.0.1", 4000);
             return 4000;
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const int events = kind.burst();
        EXPECT_EQ(LinesAndEvents(Log(), kind.part, kind.what).lines, 1);
        FakeNow += 999999;
        Network_Update();
        EXPECT_EQ(LinesAndEvents(Log(), kind.part, kind.what).lines, 1);
        FakeNow += 1;
        Network_Update();
        const LinesSeen seen = LinesAndEvents(Log(), kind.part, kind.what);
        EXPECT_EQ(seen.lines, 2) << Log().substr(0, 2000);
        EXPECT_EQ(seen.events, events);
        FakeNow += 1100000;
        Network_Update();
        EXPECT_EQ(LinesAndEvents(Log(), kind.part, kind.what).lines, 2);
        Rely_Reset();
        Console_SetFile(1, "");
        std::remove(m_log.c_str());
        Console_SetFile(1, m_log);
    }
    Buffer_Destroy(buffer);
}

// A peer sends 300 numbers, more than the ring of the last 255 holds, and every
// acknowledgement is lost: it sends each again every 3 s while it keeps them, and
// each was delivered once.
TEST_F(RelyTest, ResendsOfMoreNumbersThanTheRingHoldsAreDeliveredOnce)
{
    for (uint32_t number = 1; number <= 300; ++number)
        ASSERT_TRUE(Delivered(number)) << number;
    for (int round = 1; round <= kRelyMaxResends; ++round) {
        FakeNow += 3100000;
        Network_Update();
        std::vector<uint32_t> again;
        for (uint32_t number = 1; number <= 300; ++number)
            if (Delivered(number))
                again.push_back(number);
        EXPECT_TRUE(again.empty()) << "round " << round << ": " << again.size() << " delivered again, the first "
                                   << again.front();
    }
    EXPECT_NE(Log().find("Already received packet 1 from 127.0.0.1:" + std::to_string(m_peerPort)),
              std::string::npos);
}

// A sender numbers what it sends to anyone from one counter: one with a thousand
// peers sends here numbers a thousand apart. A datagram a frame for 40 s is each
// delivered, none held back, and the resend of each 30 s later is a repeat.
TEST_F(RelyTest, ASenderNumberingForAThousandPeersIsNeitherHeldBackNorDeliveredTwice)
{
    auto number = [](int frame) { return 1 + 1000u * static_cast<uint32_t>(frame); };
    constexpr int kFrames = 60 * 40;
    constexpr int kResendAfter = 60 * 30;
    for (int frame = 0; frame < kFrames; ++frame) {
        FakeNow += 16667;
        ASSERT_TRUE(Delivered(number(frame))) << "frame " << frame;
        if (frame >= kResendAfter) {
            ASSERT_FALSE(Delivered(number(frame - kResendAfter))) << "the resend of frame " << frame - kResendAfter;
        }
        if (frame % 60 == 0) {
            Network_Update();
            while (!PeerReceive(0).empty()) {
            }
        }
    }
    EXPECT_EQ(LineCount(Log(), "dropping"), 0) << Log().substr(0, 2000);
}

// A number lost holds a peer's window back while its sender may still resend it:
// what came after is delivered once, the lost one when it comes, and the
// memory kept is a bit a number past it. Once every sender must have given it
// up (the keep time after a later number came), the window moves on and gives
// its memory back. A steady sender costs a word or two, however much it sent.
TEST_F(RelyTest, ALostNumberHoldsTheWindowOnlyWhileItsSenderMayResendIt)
{
    const int64_t bare = [&] {
        EXPECT_TRUE(Delivered(1));
        const int64_t bytes = Rely_PeerBytes();
        Rely_Reset();
        return bytes;
    }();
    // Steadily, 40,000 numbers: nothing held past the record itself but a word or two.
    for (uint32_t number = 1; number <= 40000; ++number)
        ASSERT_TRUE(Delivered(number)) << number;
    EXPECT_LE(Rely_PeerBytes(), bare + 64);
    // 40,001 lost; 40,000 more come after it over 30 s.
    for (uint32_t number = 40002; number <= 80001; ++number) {
        if (number % 1333 == 0)
            FakeNow += 1000000;
        ASSERT_TRUE(Delivered(number)) << number;
    }
    EXPECT_GT(Rely_PeerBytes(), bare + 40000 / 8);
    EXPECT_LE(Rely_PeerBytes(), bare + kRelyWindow / 8 + 64);
    for (uint32_t number : {1u, 40000u, 40002u, 80001u})
        EXPECT_FALSE(Delivered(number)) << number;
    EXPECT_TRUE(Delivered(40001));
    EXPECT_FALSE(Delivered(40001));
    EXPECT_LE(Rely_PeerBytes(), bare + 64);
    // 80,002 lost too and never resent, while the peer goes on sending: the keep
    // time after a later number came, the window has moved past it.
    uint32_t next = 80003;
    for (int second = 0; second <= kRelyPeerKeepSeconds + 1; ++second) {
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(Delivered(next++));
        // A bit for each number since the lost one, 300 a second.
        if (second == kRelyPeerKeepSeconds / 2) {
            EXPECT_GT(Rely_PeerBytes(), bare + 300 * kRelyPeerKeepSeconds / 2 / 8);
        }
        FakeNow += 1000000;
        Network_Update();
    }
    EXPECT_LE(Rely_PeerBytes(), bare + 64);
    EXPECT_FALSE(Delivered(80002));
    EXPECT_FALSE(Delivered(next - 1));
    EXPECT_TRUE(Delivered(next));
}

// A game quit and started again on the same port names its new run in the type
// word: its numbering, which starts anywhere, is heard at once whether it falls
// behind the old run's window, just past it or far past it, while the old run's
// late resends are still judged against the old window (a missing one delivered
// once, one heard before not again). Runs past kRelyRunsKept wait, unacknowledged,
// until the oldest is done; a peer that names no run is judged as one run.
TEST_F(RelyTest, APeerStartedAgainOnItsPortIsHeardAtOnceAndItsOldRunNotTwice)
{
    const uint32_t oldRun = 0x123456;
    const uint32_t base = 0x40000000;
    struct Case {
        const char* name;
        uint32_t start;
    };
    const Case cases[] = {{"behind", base - 5000}, {"just past", base + 300}, {"far past", base + (1u << 28)}};
    int port = 40000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        const auto send = [&](uint32_t run, uint32_t number) { return Delivered(Datagram(1, number, "x", run), port); };
        for (uint32_t n = base; n < base + 100; ++n) {
            if (n != base + 50) {
                ASSERT_TRUE(send(oldRun, n)) << n;
            }
        }
        FakeNow += 2000000;
        // The new run, from its own start: every number delivered once.
        for (uint32_t n = c.start; n < c.start + 100; ++n)
            ASSERT_TRUE(send(0x654321, n)) << n - c.start;
        EXPECT_FALSE(send(0x654321, c.start + 7));
        // The old run's resends: the missing one once, the others not again.
        EXPECT_TRUE(send(oldRun, base + 50));
        EXPECT_FALSE(send(oldRun, base + 50));
        EXPECT_FALSE(send(oldRun, base + 10));
        EXPECT_TRUE(send(0x654321, c.start + 100));
    }
    // Two more runs are heard; a fifth within the keep time waits, with a line.
    ++port;
    for (uint32_t run = 1; run <= static_cast<uint32_t>(kRelyRunsKept); ++run)
        EXPECT_TRUE(Delivered(Datagram(1, run * 0x10000000u, "x", run), port)) << run;
    EXPECT_FALSE(Delivered(Datagram(1, 0x70000000u, "x", 99), port));
    EXPECT_NE(Log().find("RELY: 4 runs of 127.0.0.1:" + std::to_string(port)), std::string::npos) << Log();
    FakeNow += (kRelyPeerKeepSeconds + 1) * int64_t{1000000};
    EXPECT_TRUE(Delivered(Datagram(1, 0x70000000u, "x", 99), port));
    EXPECT_FALSE(Delivered(Datagram(1, 0x70000000u, "x", 99), port));

    // The engine's own sends name its run; forgetting every numbering starts another.
    const int32_t buffer = Buffer_Create(4, 0, 1);
    ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 4), 4);
    const std::vector<uint8_t> first = PeerReceive(kArrivalMs);
    ASSERT_EQ(first.size(), 16u);
    Rely_Reset();
    ASSERT_EQ(Rely_Send(m_slot, "127.0.0.1", m_peerPort, buffer, 4), 4);
    const std::vector<uint8_t> second = PeerReceive(kArrivalMs);
    ASSERT_EQ(second.size(), 16u);
    EXPECT_EQ(first[4], 1u);
    EXPECT_EQ(second[4], 1u);
    EXPECT_NE(Wire_ReadU32(first.data() + 4) >> 8, 0u);
    EXPECT_NE(Wire_ReadU32(second.data() + 4) >> 8, 0u);
    EXPECT_NE(Wire_ReadU32(first.data() + 4) >> 8, Wire_ReadU32(second.data() + 4) >> 8);
    Buffer_Destroy(buffer);
}

// A frame reads at most 4,096 datagrams from a socket, and what it does with
// them (records, table slots and window words looked at) has a bound that does
// not grow with the peers they come from: a datagram looks at its own record, a
// few slots and a word or two of its window. Measured with one port that sent
// much, and with 1,024 ports, each port's datagrams coming while it is the most
// recently heard, each with a number missing and every number sent new.
TEST_F(RelyTest, AFramesReceivingIsBoundedWhateverThePeers)
{
    DescriptorsRaised descriptors(1300);
    if (!descriptors.raised)
        GTEST_SKIP() << "the descriptor limit is below 1,300";
    constexpr int kPerFrame = 4096;
    // Room in the engine's queue for more than a frame's reading.
    const int room = 4 << 20;
    const int engineSocket = NetworkSockets[m_slot].socket->osSocket;
    setsockopt(engineSocket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    int granted = 0;
    socklen_t size = sizeof granted;
    getsockopt(engineSocket, SOL_SOCKET, SO_RCVBUF, &granted, &size);
    if (granted < room)
        GTEST_SKIP() << "the system grants a queue of " << granted << " bytes";
    const std::vector<int> senders = OpenSenders(kRelyMaxPeers);
    ASSERT_EQ(static_cast<int>(senders.size()), kRelyMaxPeers);
    std::vector<int> ports;
    for (int sender : senders) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(sender, reinterpret_cast<sockaddr*>(&address), &length);
        ports.push_back(ntohs(address.sin_port));
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(m_enginePort));
    // The steps of the frame that reads what the senders (by index, in that order)
    // sent, numbered from first on; and what it left for the next frame.
    struct Frame {
        int64_t work = 0;
        int read = 0;
        int left = 0;
    };
    auto frame = [&](const std::vector<int>& from, uint32_t first) {
        std::vector<uint32_t> next(senders.size(), first);
        for (int index : from) {
            const std::vector<uint8_t> bytes = Datagram(1, next[static_cast<size_t>(index)]++, "x");
            EXPECT_EQ(sendto(senders[static_cast<size_t>(index)], bytes.data(), bytes.size(), 0,
                             reinterpret_cast<sockaddr*>(&to), sizeof to),
                      static_cast<ssize_t>(bytes.size()));
        }
        Frame measured;
        const int64_t workBefore = Rely_ReceiveWork();
        Network_Update();
        measured.work = Rely_ReceiveWork() - workBefore;
        uint8_t bytes[64];
        while (recv(engineSocket, bytes, sizeof bytes, MSG_DONTWAIT) >= 0)
            ++measured.left;
        measured.read = static_cast<int>(from.size()) - measured.left;
        return measured;
    };

    // One port that sent much already, with one number of it still missing.
    constexpr uint32_t kSent = 20000;
    for (uint32_t number = 2; number <= kSent; ++number)
        ASSERT_TRUE(Delivered(Datagram(1, number, "x"), ports[0]));
    const Frame one = frame(std::vector<int>(kPerFrame + 100, 0), kSent + 1);
    Rely_Reset();

    // Every port, each with one number missing; the frame's datagrams come from
    // the most recently heard port first.
    constexpr uint32_t perPeer = 256;
    for (uint32_t number = 2; number <= perPeer; ++number)
        for (int port : ports)
            ASSERT_TRUE(Delivered(Datagram(1, number, "x"), port));
    std::vector<int> from;
    for (int round = 0; static_cast<int>(from.size()) < kPerFrame + 100; ++round)
        for (int index = kRelyMaxPeers - 1; index >= 0; --index)
            from.push_back(index);
    from.resize(kPerFrame + 100);
    const Frame many = frame(from, perPeer + 1);

    for (const Frame* f : {&one, &many}) {
        SCOPED_TRACE(f == &one ? "one port" : "1,024 ports");
        EXPECT_EQ(f->read, kPerFrame);
        EXPECT_EQ(f->left, 100);
        EXPECT_LE(f->work, 32 * kPerFrame) << f->work;
    }
    // Every number had room: the work measured is that of numbers taken in.
    EXPECT_EQ(LineCount(Log(), "dropping"), 0) << Log().substr(0, 2000);
    for (int sender : senders)
        close(sender);
}

// Records pushed out in turn, the table turned over four times: each peer heard
// since is still found (its repeat is a repeat), and a peer pushed out is new.
TEST_F(RelyTest, PeersPushedOutInTurnLeaveEveryOtherStillKnown)
{
    const std::vector<uint8_t> five = Datagram(1, 5, "x");
    for (int round = 0; round < 4; ++round) {
        FakeNow += (kRelyPeerKeepSeconds + 1) * 1000000LL;
        for (int i = 0; i < kRelyMaxPeers; ++i) {
            ASSERT_TRUE(Delivered(five, round * kRelyMaxPeers + i + 1)) << round << " " << i;
            if (i % 97 != 0 && i != kRelyMaxPeers - 1)
                continue;
            for (int other = 0; other <= i; ++other)
                ASSERT_FALSE(Delivered(five, round * kRelyMaxPeers + other + 1)) << round << " " << i << " " << other;
        }
    }
    FakeNow += (kRelyPeerKeepSeconds + 1) * 1000000LL;
    EXPECT_TRUE(Delivered(five, 1));
    EXPECT_FALSE(Delivered(five, 1));
}

// Every number is a number: 0 and those on both sides of the 32-bit wrap, from a
// peer already known (also one heard again only after the keep time each time,
// so that its window starts again) and from a peer whose counter wraps, are each delivered
// once, dropped as repeats when sent again (at once and as a resend 3 s later)
// and acknowledged once.
TEST_F(RelyTest, ZeroAndTheNumbersAroundTheWrapAreDeliveredOnceAndAcknowledged)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> numbers; // in the order sent
        bool forgetFirst; // each number comes once those before it were forgotten
    };
    const Case cases[] = {
        {"a known peer", {5, 0, 1, 0xFFFFFFFEu, 0xFFFFFFFFu}, false},
        {"a peer heard again after the keep time each time", {5, 0, 1, 0xFFFFFFFEu, 0xFFFFFFFFu}, true},
        {"a counter that wraps", {0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0, 1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t number : c.numbers) {
            if (c.forgetFirst && number != c.numbers.front()) {
                FakeNow += (kRelyPeerKeepSeconds + 1) * 1000000LL;
                Network_Update();
            }
            PeerSend(Datagram(1, number, "abc"));
            EXPECT_EQ(FrameEventSize(), 3) << number << " was not delivered";
            PeerSend(Datagram(1, number, "abc"));
            EXPECT_EQ(FrameEventSize(), -1) << number << " was delivered twice";
        }
        FakeNow += 1100000;
        Network_Update();
        // Each acknowledgement once: one not acknowledged in turn is sent again as it was.
        std::multiset<uint32_t> acknowledged;
        std::set<uint32_t> acks;
        for (std::vector<uint8_t> ack = PeerReceive(kArrivalMs); !ack.empty(); ack = PeerReceive(200))
            if (acks.insert(Wire_ReadU32(ack.data() + 8)).second)
                for (uint32_t number : AckedNumbers(ack))
                    acknowledged.insert(number);
        EXPECT_EQ(acknowledged, std::multiset<uint32_t>(c.numbers.begin(), c.numbers.end()));
        // The acknowledgement lost: the resends are repeats (of those heard
        // within the time a sender resends).
        FakeNow += 2000000;
        for (uint32_t number : c.forgetFirst ? std::vector<uint32_t>{c.numbers.back()} : c.numbers) {
            PeerSend(Datagram(1, number, "abc"));
            EXPECT_EQ(FrameEventSize(), -1) << "the resend of " << number << " was delivered";
        }
        Rely_Reset();
        while (!PeerReceive(0).empty()) {
        }
    }
}

} // namespace
