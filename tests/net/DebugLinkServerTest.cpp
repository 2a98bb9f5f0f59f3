// A debug server against a Python debugger client on 127.0.0.1: the login goes
// to the link instead of an event, debugger requests (short ones, several in a
// read, one cut by the reads) reach the link whole with the client's rewound
// reply buffer, and the sockets of a debug server close hard.
#include "NetEventScene.h"

#include "DebugLinkHooks.h"
#include "NetWire.h"
#include "qzServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct LinkLog {
    std::vector<std::string> packets; // hex
    std::vector<Buffer_Standard*> buffers;
    // The reply buffer on arrival: "size type alignment position".
    std::vector<std::string> shapes;
    int connected = 0;
    int disconnected = 0;
    bool clientLingers = false;
};
LinkLog Link;

bool Lingers(SocketHandle socket);

std::string Hex(const uint8_t* bytes, int64_t length)
{
    std::string text;
    char pair[3];
    for (int64_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// A request: magic, 44, total, command, then the argument words.
std::string Request(uint32_t command, std::initializer_list<uint32_t> arguments)
{
    std::vector<uint8_t> bytes(16 + 4 * arguments.size());
    Wire_WriteU32(bytes.data(), kDebuggerMagic);
    Wire_WriteU32(bytes.data() + 4, kDebuggerHeaderSize);
    Wire_WriteU32(bytes.data() + 8, static_cast<uint32_t>(bytes.size()));
    Wire_WriteU32(bytes.data() + 12, command);
    size_t at = 16;
    for (uint32_t argument : arguments) {
        Wire_WriteU32(bytes.data() + at, argument);
        at += 4;
    }
    return Hex(bytes.data(), static_cast<int64_t>(bytes.size()));
}

bool Lingers(SocketHandle socket)
{
    linger value{};
    socklen_t length = sizeof value;
    getsockopt(socket, SOL_SOCKET, SO_LINGER, &value, &length);
    return value.l_onoff != 0 && value.l_linger == 0;
}

class DebugLinkServerTest : public nettest::NetEventScene {
protected:
    void SetUp() override
    {
        NetEventScene::SetUp();
        Link = LinkLog{};
        DebugLinkHooks.processPacket = [](qzSocket* client, Buffer_Standard* reply, const uint8_t* packet,
                                          int64_t size) {
            Link.clientLingers = Lingers(client->osSocket);
            Link.packets.push_back(Hex(packet, size));
            Link.buffers.push_back(reply);
            Link.shapes.push_back(reply ? std::to_string(reply->size) + " " + std::to_string(reply->type) + " " +
                                              std::to_string(reply->alignment) + " " + std::to_string(reply->position)
                                        : "none");
            if (reply) {
                // A reply is built: the next request must find it rewound.
                const uint8_t word[4] = {1, 2, 3, 4};
                reply->WriteArray(5, word, 4);
            }
        };
        DebugLinkHooks.connected = [] { ++Link.connected; };
        DebugLinkHooks.disconnected = [] { ++Link.disconnected; };
    }
    void TearDown() override
    {
        DebugLinkHooks = DebugLinkHookTable{};
        NetEventScene::TearDown();
    }
};

TEST_F(DebugLinkServerTest, RequestsReachTheLinkWholeWithARewoundReplyBuffer)
{
    held.emplace();
    port = held->Port();
    auto server = std::make_unique<qzServer>(false);
    ASSERT_EQ(server->Init(0, port, 1, true), 0);
    unlisted = server.get();
    EXPECT_TRUE(Lingers(server->mainSocket->osSocket));
    const std::string status = Request(1, {7, 0});
    const std::string pause = Request(3, {});
    const std::string selected = Request(15, {});
    uint8_t framed[14];
    Wire_WriteU32(framed, kPacketMagic);
    Wire_WriteU32(framed + 4, kPacketHeaderSize);
    Wire_WriteU32(framed + 8, 2);
    framed[12] = 'h';
    framed[13] = 'i';
    StartPeer("steps", {std::to_string(port), "r18", "wc1e0a751f4623b9d1000000000000000", "r12",
                        "w" + status + pause, "s50", "w" + selected.substr(0, 10), "s50",
                        "w" + selected.substr(10), "s50", "w" + Hex(framed, sizeof framed), "s50"});
    EXPECT_EQ(PeerOutput(), "4b5a3a4f6d6e6972612d436f6e6e65637400\na7c2846e395df0b10c000000\n");
    unlisted = nullptr;

    EXPECT_EQ(Link.connected, 1);
    EXPECT_EQ(Link.disconnected, 1);
    EXPECT_TRUE(Link.clientLingers) << "the debugger's connection closes hard too";
    EXPECT_EQ(Link.packets, (std::vector<std::string>{status, pause, selected})) << Log();
    ASSERT_EQ(Link.buffers.size(), 3u);
    EXPECT_EQ(Link.buffers[1], Link.buffers[0]);
    EXPECT_EQ(Link.buffers[2], Link.buffers[0]);
    EXPECT_EQ(Link.shapes, (std::vector<std::string>(3, "131072 1 1 0")));
    // No connect or disconnect event for the debugger; its other packets are data.
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"3:2"})) << Log();
    EXPECT_EQ(events[0].id, -1);
    EXPECT_EQ(events[0].payload, "hi");
    EXPECT_NE(Log().find("Client(-1) Connected: 127.0.0.1\n"), std::string::npos) << Log();
    for (const NetworkSlot& slot : NetworkSockets)
        EXPECT_FALSE(slot.inUse) << "a debugger client takes no table entry";
}

TEST_F(DebugLinkServerTest, ADebugServerDestroyedWithItsDebuggerConnectedClosesAndFreesIt)
{
    held.emplace();
    port = held->Port();
    auto server = std::make_unique<qzServer>(false);
    ASSERT_EQ(server->Init(0, port, 1, true), 0);
    unlisted = server.get();
    StartPeer("steps", {std::to_string(port), "r18", "wc1e0a751f4623b9d1000000000000000", "r12", "e"});
    ASSERT_TRUE(RunFrames([] { return Link.connected == 1; }));
    unlisted = nullptr;
    server.reset();
    EXPECT_EQ(PeerOutputNoFrames(), "4b5a3a4f6d6e6972612d436f6e6e65637400\na7c2846e395df0b10c000000\n\n");
}

TEST_F(DebugLinkServerTest, DebuggerPacketsFromOrdinaryClientsAreData)
{
    StartServer(0, true);
    EXPECT_FALSE(Lingers(NetworkSockets[serverSlot].server->mainSocket->osSocket));
    const std::string pause = Request(3, {});
    StartPeer("steps", {std::to_string(port), "w" + pause, "s50"});
    PeerOutput();
    EXPECT_TRUE(Link.packets.empty());
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"1", "3:16", "2"})) << Log();
}

TEST_F(DebugLinkServerTest, ADatagramServerHasAReplyBufferAndHandsOnEachDatagram)
{
    auto server = std::make_unique<qzServer>(false);
    ASSERT_EQ(server->Init(1, 0, 1, true), 0);
    port = nettest::BoundPort(server->mainSocket->osSocket);
    unlisted = server.get();
    ASSERT_NE(server->mainSocket->debuggerReplyBuffer, nullptr);
    EXPECT_EQ(server->mainSocket->debuggerReplyBuffer->size, 131072);
    const std::string pause = Request(3, {});
    StartPeer("datagrams", {std::to_string(port), pause, "6869"});
    const std::string sender = PeerOutput();
    unlisted = nullptr;
    EXPECT_EQ(Link.packets, (std::vector<std::string>{pause}));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"3:2"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "hi");
    EXPECT_EQ(std::to_string(static_cast<int>(events[0].port)) + "\n", sender);
}

} // namespace
