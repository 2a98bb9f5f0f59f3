// A server's events as a game's instance receives them, every one recorded,
// against Python peers on 127.0.0.1: packets framed and cut by the reads,
// clients that go (by a failed send too), and scripts acting inside the events.
#include "NetEventScene.h"

#include "NetWire.h"
#include "qzServer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using nettest::Hex;
using nettest::NetEvent;

// The packet header and payload as the peer's "w" step.
std::string FramedStep(const std::string& payload, uint32_t claimed)
{
    // Three 32-bit words go before the payload: the magic, the header's own size and the payload
    // size the packet claims. The claim is a separate argument, so a header can disagree with what
    // follows it. The caller adds the step letter "w", which lets several packets be joined into
    // one write.
    uint8_t header[12];
    Wire_WriteU32(header, kPacketMagic);
    Wire_WriteU32(header + 4, kPacketHeaderSize);
    Wire_WriteU32(header + 8, claimed);
    return Hex(std::string(reinterpret_cast<char*>(header), sizeof header)) + Hex(payload);
}

// Claims the true size: "one" makes a packet of 15 bytes, "three" one of 17.
std::string FramedStep(const std::string& payload)
{
    return FramedStep(payload, static_cast<uint32_t>(payload.size()));
}

// An entry is taken once allocated, even with no socket in it. Destroying entry 5 twice, or an
// index just outside the table, must free nothing more: afterwards exactly two allocations
// succeed. They come lowest index first, 5 before 700, although 700 was freed earlier.
TEST(SocketTableTest, ThereAreExactly1024EntriesAndFreedOnesAreTakenFirst)
{
    for (int32_t i = 0; i < kNetworkSlots; ++i)
        ASSERT_EQ(Network_AllocSocketSlot(), i);
    EXPECT_EQ(Network_AllocSocketSlot(), -1);
    auto* socket = new qzSocket(0);
    NetworkSockets[700].socket = socket;
    EXPECT_EQ(Network_DestroyBySocket(socket), 700);
    EXPECT_EQ(Network_DestroyBySocket(socket), -1);
    Network_Destroy(5);
    Network_Destroy(5);
    Network_Destroy(-1);
    Network_Destroy(kNetworkSlots);
    EXPECT_EQ(Network_AllocSocketSlot(), 5);
    EXPECT_EQ(Network_AllocSocketSlot(), 700);
    EXPECT_EQ(Network_AllocSocketSlot(), -1);
    Network_DestroyAll();
    EXPECT_EQ(Network_AllocSocketSlot(), 0);
    Network_DestroyAll();
}

// The 16-byte login answer, written once the 18 bytes of greeting are read; the server's 12-byte
// reply follows.
const char* const kAnswerStep = "wc1e0a751f4623b9d1000000000000000";

class ServerEventsTest : public nettest::NetEventScene {};

TEST_F(ServerEventsTest, PacketsAreCutByTheirHeadersWhateverTheReads)
{
    StartServer(0, false);
    const std::string three = FramedStep("three");
    // "one" and "two" share a write and must still become two events. The packet of "three" is 34
    // hex digits; cut at digit 14, its first write is 7 bytes and ends inside the header's second
    // word, so the server has to keep that part until the rest comes. The last write has no header
    // and arrives as one event of 17 bytes.
    StartPeer("steps", {std::to_string(port), "r18", kAnswerStep, "r12",
                        "w" + FramedStep("one") + FramedStep("two"), "s50",
                        "w" + three.substr(0, 14), "s50", "w" + three.substr(14), "s50",
                        "tan-unframed-write", "s50"});
    EXPECT_EQ(PeerOutput(), "4b5a3a4f6d6e6972612d436f6e6e65637400\na7c2846e395df0b10c000000\n");
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"1", "3:3", "3:3", "3:5", "3:17", "2"})) << Log();
    std::vector<std::string> payloads;
    for (const NetEvent& event : events)
        if (event.type == 3)
            payloads.push_back(event.payload);
    EXPECT_EQ(payloads, (std::vector<std::string>{"one", "two", "three", "an-unframed-write"}));
    ASSERT_FALSE(events.empty());
    // In the connect event id is the server and socket the client. The disconnect must repeat the
    // client's index and port, so that a game can match the two.
    EXPECT_EQ(events[0].id, serverSlot);
    EXPECT_EQ(events[0].port, port);
    EXPECT_EQ(events[0].ip, "127.0.0.1");
    EXPECT_EQ(events[1].id, events[0].socket) << "data events name the client";
    EXPECT_EQ(events.back().socket, events[0].socket);
    EXPECT_EQ(events.back().otherPort, events[0].otherPort);
}

TEST_F(ServerEventsTest, AClientWhoseSendFailedHasGone)
{
    qzServer* server = StartServer(0, true);
    StartPeer("steps", {std::to_string(port), "tping", "s200", "R"});
    ASSERT_TRUE(RunFrames([&] { return events.size() >= 2; })) << Log();
    // The reset has arrived once the peer is done; no frame has read it yet.
    PeerOutputNoFrames();
    const int32_t client = static_cast<int32_t>(events[0].socket);
    qzSocket* socket = NetworkSockets[client].socket;
    // A send may succeed before the failure shows, hence up to 100 tries, 10 ms apart. No frame
    // runs in this loop, so it is a send, not a read, that finds the reset and closes the socket.
    for (int i = 0; i < 100 && socket->osSocket != kNoSocket; ++i) {
        socket->Send(reinterpret_cast<const uint8_t*>("x"), 1);
        usleep(10000);
    }
    ASSERT_EQ(socket->osSocket, kNoSocket);
    Frame();
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"1", "3:4", "2"})) << Log();
    EXPECT_EQ(events.back().socket, client);
    EXPECT_EQ(server->clientCount, 0);
    EXPECT_FALSE(NetworkSockets[client].inUse);
}

TEST_F(ServerEventsTest, AClientDestroyedInItsOwnDataEventIsFreedAfterTheRead)
{
    qzServer* server = StartServer(0, false);
    // All three packets are in one write, so more data can be waiting when the first event
    // destroys the client. It must raise nothing, and the destroy itself raises no disconnect
    // event.
    inside = [](const NetEvent& event) {
        if (event.type == 3)
            Network_Destroy(static_cast<int32_t>(event.id));
    };
    StartPeer("steps", {std::to_string(port), "r18", kAnswerStep, "r12",
                        "w" + FramedStep("one") + FramedStep("two") + FramedStep("three"), "e"});
    EXPECT_EQ(PeerOutput(), "4b5a3a4f6d6e6972612d436f6e6e65637400\na7c2846e395df0b10c000000\n\n");
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"1", "3:3"})) << Log();
    EXPECT_EQ(server->clientCount, 0);
    EXPECT_FALSE(NetworkSockets[static_cast<int32_t>(events[0].socket)].inUse);
}

TEST_F(ServerEventsTest, AServerDestroyedInItsClientsDataEventLeavesTheClientReadingOnItsOwn)
{
    StartServer(0, true);
    const int32_t slot = serverSlot;
    // The server goes while its client is being read. "two" from the same write is still
    // delivered, and so is the later "three": the client keeps its entry and index but is no
    // longer marked as accepted.
    inside = [slot](const NetEvent& event) {
        if (event.type == 3 && event.payload == "one")
            Network_Destroy(slot);
    };
    StartPeer("steps", {std::to_string(port), "w" + FramedStep("one") + FramedStep("two"), "s100",
                        "w" + FramedStep("three"), "s100"});
    PeerOutput();
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"1", "3:3", "3:3", "3:5"})) << Log();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].payload, "three");
    EXPECT_EQ(events[3].id, events[0].socket) << "the client's own socket";
    EXPECT_FALSE(NetworkSockets[slot].inUse);
    const int32_t client = static_cast<int32_t>(events[0].socket);
    EXPECT_TRUE(NetworkSockets[client].inUse);
    EXPECT_FALSE(NetworkSockets[client].acceptedClient);
}

TEST_F(ServerEventsTest, ASocketDestroyedInItsOwnDataEventIsFreedAfterTheRead)
{
    StartPeer("echo", {});
    const int echoPort = std::stoi(PeerPort());
    const int32_t slot = Network_AllocSocketSlot();
    auto* socket = new qzSocket(0);
    NetworkSockets[slot].socket = socket;
    // Events carry this id, and the handler below destroys by it, so it must be the entry's index.
    socket->id = slot;
    socket->AllocReceiveBuffer(65536);
    ASSERT_EQ(socket->Connect("127.0.0.1", echoPort), 0);
    inside = [](const NetEvent& event) { Network_Destroy(static_cast<int32_t>(event.id)); };
    uint8_t two[30];
    for (int i = 0; i < 2; ++i) {
        Wire_WriteU32(two + 15 * i, kPacketMagic);
        Wire_WriteU32(two + 15 * i + 4, kPacketHeaderSize);
        Wire_WriteU32(two + 15 * i + 8, 3);
        std::memcpy(two + 15 * i + 12, i == 0 ? "abc" : "def", 3);
    }
    ASSERT_EQ(socket->Send(two, sizeof two), 30);
    // Both packets wait before the read, so the second follows the destroy.
    usleep(200000);
    ASSERT_TRUE(RunFrames([&] { return !events.empty(); }));
    // Further frames give "def" the chance to appear if the destroyed socket were still read.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"3:3"}));
    EXPECT_EQ(events[0].payload, "abc");
    EXPECT_FALSE(NetworkSockets[slot].inUse);
}

} // namespace
