// A WebSocket client against a Python echo server written from RFC 6455: the
// upgrade (Host line, key, accept), masked binary frames out and the echoes back
// as data events, in place and stepped frame by frame; a text frame arrives as
// bytes and a close frame is not answered.
#include "NetEventScene.h"
#include "qzSocket.h"

#include <gtest/gtest.h>

namespace {

using nettest::NetEventScene;

class WebSocketClientTest : public NetEventScene {
protected:
    // A failed ASSERT can leave a test in its asynchronous round, so the global switch is reset
    // here as well.
    void TearDown() override
    {
        Socket_AsyncConnect = false;
        NetEventScene::TearDown();
    }
};

TEST_F(WebSocketClientTest, AnEchoServerUpgradesAndItsEchoesArriveAsPackets)
{
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        events.clear();
        Socket_AsyncConnect = async;
        StartPeer("echo", {}, "ws_echo_peer.py");
        const std::string peerPort = PeerPort();
        // Checked first because std::stoi throws on an empty string.
        ASSERT_FALSE(peerPort.empty());
        const int32_t slot = Network_AllocSocketSlot();
        auto* socket = new qzSocket(6);
        socket->id = slot;
        socket->AllocReceiveBuffer(65536);
        // The socket is put into the slot table by hand. Its id has to match the slot, as the
        // events report that id.
        NetworkSockets[slot].socket = socket;
        ASSERT_EQ(socket->ConnectAndHandshake("127.0.0.1", std::stoi(peerPort), 0), 0) << Log();
        // In this mode 0 means only that the connect has begun. Frames are stepped until the type
        // 4 event reports success, and the list is then cleared so that the data events start at
        // index 0.
        if (async) {
            ASSERT_TRUE(RunFrames([&] { return !events.empty(); })) << Log();
            EXPECT_EQ(events[0].type, 4);
            EXPECT_EQ(events[0].succeeded, 1);
            events.clear();
        }
        EXPECT_EQ(socket->state, kSocketStateConnected);

        const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
        // The trailing zero shows that the length is taken from the call and not from a
        // terminator.
        const uint8_t raw[] = {'r', 'a', 'w', 0};
        // Frame header, mask key, packet header and the bytes.
        EXPECT_EQ(socket->SendWebSocketFrame(hello, sizeof hello, true), 2 + 4 + 12 + 5);
        EXPECT_EQ(socket->SendWebSocketFrame(raw, sizeof raw, false), 2 + 4 + 4);
        ASSERT_TRUE(RunFrames([&] { return events.size() >= 2; })) << Log();
        // The framed echo arrives without its packet header, the raw one unchanged.
        EXPECT_EQ(Kinds(), (std::vector<std::string>{"3:5", "3:4"}));
        EXPECT_EQ(events[0].payload, "hello");
        EXPECT_EQ(events[1].payload, std::string("raw\0", 4));
        EXPECT_EQ(events[0].id, slot);

        // Ends the connection before the peer's report is awaited.
        Network_Destroy(slot);
        // The first payload holds the magic, 12 and 5 as little-endian words before "hello"; the
        // second is just the four raw bytes.
        EXPECT_EQ(PeerOutput(), "host 127.0.0.1:" + peerPort +
                                    "\nkey-ok\n"
                                    "2 1 dec0adde0c00000005000000" "68656c6c6f\n"
                                    "2 1 72617700\n");
    }
}

TEST_F(WebSocketClientTest, ATextFrameIsDataAndACloseGoesUnanswered)
{
    StartPeer("echo", {}, "ws_echo_peer.py");
    const std::string peerPort = PeerPort();
    ASSERT_FALSE(peerPort.empty());
    const int32_t slot = Network_AllocSocketSlot();
    auto* socket = new qzSocket(6);
    socket->id = slot;
    socket->AllocReceiveBuffer(65536);
    NetworkSockets[slot].socket = socket;
    ASSERT_EQ(socket->ConnectAndHandshake("127.0.0.1", std::stoi(peerPort), 0), 0) << Log();
    const uint8_t bye[] = {'b', 'y', 'e'};
    EXPECT_GT(socket->SendWebSocketFrame(bye, sizeof bye, false), 0);
    const std::string output = PeerOutput(60);
    // Only the text frame "hi" becomes an event; "bye" isn't echoed, and the close frame raises
    // none.
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"3:2"}));
    // The check above doesn't stop the test, so the list may still be empty here.
    if (!events.empty()) {
        EXPECT_EQ(events[0].payload, "hi");
    }
    // 1000 is the normal closure code of RFC 6455.
    EXPECT_NE(Log().find("Connection closed, error code 1000."), std::string::npos) << Log();
    // 627965 is "bye". The line break right after "after-close " means that the peer received
    // nothing more once it had sent its close.
    EXPECT_NE(output.find("2 1 627965\nafter-close \n"), std::string::npos) << output;
}

} // namespace
