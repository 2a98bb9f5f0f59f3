// The network built-ins called by name as compiled code calls them, with the
// events they lead to: an asynchronous login through network_set_config, and a
// server's clients living on after network_destroy of the server, and the
// asynchronous handshake's time-out set by network_set_config.
#include "NetEventScene.h"
#include "NetworkBuiltins.h"
#include "qzSocket.h"
#include "world/BuiltinCallSupport.h"

#include "CodeFunction.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using nettest::NetEventScene;
using worldtest::CallNumber;

// Drives the network calls by name, then pumps frames until the events they cause have been
// recorded. Call passes numbers and strings to a registered built-in, RunFrames lets the sockets
// work, and Find picks the recorded event a check is about. Sockets are known by their index in
// NetworkSockets, which the create calls return and the events carry. Registration has to come
// before the first Call, and the settings changed on the way are global, so TearDown puts them
// back.
class NetworkBuiltinsTest : public NetEventScene {
protected:
    void SetUp() override
    {
        NetEventScene::SetUp();
        RegisterNetworkBuiltins();
    }
    void TearDown() override
    {
        Socket_AsyncConnect = false;
        // Global like the flag above: without this reset a later test in the same process would
        // start with the 300 ms limit set below.
        Socket_ConnectTimeoutMs = 50000;
        Code_Function_Free();
        NetEventScene::TearDown();
    }
    double Call(const char* name, std::vector<worldtest::Arg> arguments)
    {
        return CallNumber(name, nullptr, std::move(arguments));
    }
    // A negative id matches an event of any socket. The first match wins and null means none so
    // far. The pointer reaches into events, so it must not be used after events.clear().
    const nettest::NetEvent* Find(int type, double id)
    {
        for (const nettest::NetEvent& event : events)
            if (event.type == type && (event.id == id || id < 0))
                return &event;
        return nullptr;
    }
};

TEST_F(NetworkBuiltinsTest, AnAsynchronousLoginAndAServersClientsOutlivingIt)
{
    held.emplace();
    const int port = held->Port();
    EXPECT_EQ(Call("network_set_config", {1, 1}), 0);
    const double server = Call("network_create_server", {0, port, 4});
    const double client = Call("network_create_socket", {0});
    ASSERT_EQ(server, 0);
    ASSERT_EQ(client, 1);
    // Returns at once; the login runs in the frames.
    EXPECT_EQ(Call("network_connect", {client, "127.0.0.1", port}), 0);
    EXPECT_TRUE(NetworkSockets[1].socket->connecting);
    // Both ends are waited for, as the client's result and the server's new connection are
    // separate events.
    ASSERT_TRUE(RunFrames([&] { return Find(4, client) && Find(1, server); })) << Log();
    EXPECT_EQ(Find(4, client)->succeeded, 1);
    const double accepted = Find(1, server)->socket;
    EXPECT_EQ(accepted, 2);

    worldtest::CallBuiltin("network_destroy", nullptr, {server});
    EXPECT_FALSE(NetworkSockets[0].inUse);
    EXPECT_TRUE(NetworkSockets[2].inUse);
    const int32_t buffer = Buffer_Create(4, 0, 1);
    std::memcpy(Buffer_GetByIndex(buffer)->data, "ping", 4);
    // Drops the login events, so that the counts below see the data events alone.
    events.clear();
    // The result counts the 12-byte header sent before the payload: 4 + 12 = 16 here, 3 + 12 = 15
    // below.
    EXPECT_EQ(Call("network_send_packet", {client, buffer, 4}), 16);
    EXPECT_EQ(Call("network_send_packet", {accepted, buffer, 3}), 15);
    ASSERT_TRUE(RunFrames([&] { return events.size() >= 2; })) << Log();
    ASSERT_NE(Find(3, accepted), nullptr);
    EXPECT_EQ(Find(3, accepted)->payload, "ping");
    ASSERT_NE(Find(3, client), nullptr);
    EXPECT_EQ(Find(3, client)->payload, "pin");
    EXPECT_EQ(Kinds().size(), 2u);
    Buffer_Destroy(buffer);
}

TEST_F(NetworkBuiltinsTest, TheTimeOutSetEndsAnAsynchronousLoginToASilentServer)
{
    StartPeer("serve", {"e"});
    const std::string peerPort = PeerPort();
    ASSERT_FALSE(peerPort.empty());
    EXPECT_EQ(Call("network_set_config", {0, 300}), 0);
    EXPECT_EQ(Call("network_set_config", {1, 1}), 0);
    const double client = Call("network_create_socket", {0});
    EXPECT_EQ(Call("network_connect", {client, "127.0.0.1", std::stoi(peerPort)}), 0);
    // Far sooner than the 50 s the login would wait otherwise.
    ASSERT_TRUE(RunFrames([&] { return Find(4, client) != nullptr; })) << Log();
    EXPECT_EQ(Find(4, client)->succeeded, 0);
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"4"}));
}

} // namespace
