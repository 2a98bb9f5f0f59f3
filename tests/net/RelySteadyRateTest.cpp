// Two reliable datagram sockets of the table, one sending to the other through
// 127.0.0.1 at a steady rate a game sends (10 and 20 a frame, 60 frames a
// second) for 40 s, then frames with nothing sent until every resend is over:
// each datagram is delivered exactly once, and no line tells of a drop. The
// clock is the test's own, a frame apart each frame.
#include "NetEventScene.h"
#include "Rely.h"
#include "Timing.h"
#include "qzSocket.h"

#include "BufferTable.h"
#include "Crc32.h"
#include "NetWire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>
#include <algorithm>

namespace relysteady {
namespace {

std::atomic<int64_t> Now{0};
int64_t Clock()
{
    return Now.load();
}
void Wait(int64_t) {}

constexpr int64_t kFrame = 16667;

class RelySteadyRateTest : public nettest::NetEventScene {
protected:
    void SetUp() override
    {
        NetEventScene::SetUp();
        Now = 1000000;
        Timing_SetClock(&m_clock);
        Crc32_InitTable();
    }
    void TearDown() override
    {
        Network_DestroyAll();
        Rely_Reset();
        Timing_SetClock(nullptr);
        NetEventScene::TearDown();
    }
    // A reliable datagram socket in a table entry, on a port of its own: the entry.
    int32_t ReliableSocket()
    {
        const int32_t slot = Network_AllocSocketSlot();
        auto* socket = new qzSocket(1);
        socket->id = slot;
        socket->AllocReceiveBuffer(65536);
        EXPECT_EQ(socket->CreateClientSocket(), 0);
        SocketAddress any;
        EXPECT_EQ(socket->Bind(any), 0);
        socket->reliable = true;
        // Room for a frame's datagrams and acknowledgements, as any system gives.
        const int room = 1 << 20;
        setsockopt(socket->osSocket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        NetworkSockets[slot].socket = socket;
        return slot;
    }
    int PortOf(int32_t slot)
    {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(NetworkSockets[slot].socket->osSocket, reinterpret_cast<sockaddr*>(&bound), &length);
        return ntohs(bound.sin_port);
    }
    TimingClock m_clock{Clock, Wait};
};

TEST_F(RelySteadyRateTest, EveryDatagramOfASteadyRateIsDeliveredOnce)
{
    for (const int perFrame : {10, 20}) {
        SCOPED_TRACE(std::to_string(perFrame) + " a frame");
        const int32_t sender = ReliableSocket();
        const int32_t receiver = ReliableSocket();
        const int receiverPort = PortOf(receiver);
        const int32_t buffer = Buffer_Create(4, 0, 1);
        constexpr int kSendingFrames = 60 * 40;
        // Long enough for every resend of the last datagram to be over.
        constexpr int kQuietFrames = 60 * (kRelyPeerKeepSeconds + 2);
        uint32_t sent = 0;
        for (int frame = 0; frame < kSendingFrames + kQuietFrames; ++frame) {
            Now += kFrame;
            for (int i = 0; frame < kSendingFrames && i < perFrame; ++i, ++sent) {
                Wire_WriteU32(Buffer_GetByIndex(buffer)->data, sent);
                ASSERT_EQ(Rely_Send(sender, "127.0.0.1", receiverPort, buffer, 4), 4);
            }
            Network_Update();
        }
        std::map<uint32_t, int> delivered;
        for (const nettest::NetEvent& event : events)
            if (event.type == 3 && event.id == receiver && event.payload.size() == 4)
                ++delivered[Wire_ReadU32(reinterpret_cast<const uint8_t*>(event.payload.data()))];
        int missing = 0;
        int repeated = 0;
        for (uint32_t n = 0; n < sent; ++n) {
            const auto found = delivered.find(n);
            missing += found == delivered.end();
            repeated += found != delivered.end() && found->second > 1;
        }
        EXPECT_EQ(sent, static_cast<uint32_t>(kSendingFrames * perFrame));
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(repeated, 0);
        EXPECT_EQ(delivered.size(), sent);
        const std::string log = Log();
        EXPECT_EQ(log.find("dropping"), std::string::npos) << log.substr(0, 2000);
        EXPECT_EQ(log.find("giving up"), std::string::npos) << log.substr(0, 2000);
        Buffer_Destroy(buffer);
        Network_DestroyAll();
        Rely_Reset();
        events.clear();
    }
}


// A server sending to 16 clients at 10 a frame each, and one sending to one at
// 320 a frame, with one datagram in a hundred lost on the way (data and
// acknowledgements alike): what waits for its acknowledgement or its resend
// grows with the peers and the rate, and is kept; every datagram is delivered
// exactly once, with no drop on the console.
TEST_F(RelySteadyRateTest, ManyPeersAndHighRatesWithLossAreDeliveredOnce)
{
    struct Case {
        int peers;
        int perFrame;
        int seconds;
    };
    for (const Case c : {Case{16, 10, 20}, Case{1, 320, 10}}) {
        SCOPED_TRACE(std::to_string(c.peers) + " peers at " + std::to_string(c.perFrame) + " a frame");
        const int32_t sender = ReliableSocket();
        std::vector<int32_t> receivers;
        std::vector<int> ports;
        for (int p = 0; p < c.peers; ++p) {
            receivers.push_back(ReliableSocket());
            ports.push_back(PortOf(receivers.back()));
        }
        const int32_t buffer = Buffer_Create(4, 0, 1);
        const int sendingFrames = 60 * c.seconds;
        constexpr int kQuietFrames = 60 * (kRelyPeerKeepSeconds + 2);
        std::vector<std::map<uint32_t, int>> delivered(static_cast<size_t>(c.peers));
        std::vector<uint8_t> datagram(65536);
        uint64_t read = 0;
        uint32_t sent = 0;
        int32_t mostKept = 0;
        // Every socket read here, one datagram in a hundred thrown away unread.
        const auto readAll = [&](int32_t slot, std::map<uint32_t, int>* into) {
            qzSocket* in = NetworkSockets[slot].socket;
            for (;;) {
                char from[16];
                int32_t fromPort = 0;
                const int64_t got =
                    in->RecvFrom(datagram.data(), static_cast<int64_t>(datagram.size()), from, &fromPort);
                if (got < 0)
                    break;
                if (++read % 100 == 0)
                    continue;
                const uint8_t* payload = Rely_Receive(slot, datagram.data(), got, from, fromPort);
                if (payload && into && datagram.data() + got - payload == 4)
                    ++(*into)[Wire_ReadU32(payload)];
            }
        };
        for (int frame = 0; frame < sendingFrames + kQuietFrames; ++frame) {
            Now += kFrame;
            for (int i = 0; frame < sendingFrames && i < c.perFrame; ++i, ++sent) {
                Wire_WriteU32(Buffer_GetByIndex(buffer)->data, sent);
                for (const int port : ports)
                    ASSERT_EQ(Rely_Send(sender, "127.0.0.1", port, buffer, 4), 4);
            }
            for (size_t p = 0; p < receivers.size(); ++p)
                readAll(receivers[p], &delivered[p]);
            readAll(sender, nullptr);
            Network_Update();
            mostKept = std::max(mostKept, Rely_PendingSent());
        }
        EXPECT_EQ(sent, static_cast<uint32_t>(sendingFrames * c.perFrame));
        for (size_t p = 0; p < receivers.size(); ++p) {
            int missing = 0;
            int repeated = 0;
            for (uint32_t n = 0; n < sent; ++n) {
                const auto found = delivered[p].find(n);
                missing += found == delivered[p].end();
                repeated += found != delivered[p].end() && found->second > 1;
            }
            EXPECT_EQ(missing, 0) << "peer " << p;
            EXPECT_EQ(repeated, 0) << "peer " << p;
        }
        // More than the old bounds waited at once, and all of it was kept.
        EXPECT_GT(mostKept, c.peers > 1 ? 4096 : 1024);
        const std::string log = Log();
        EXPECT_EQ(log.find("dropping"), std::string::npos) << log.substr(0, 2000);
        EXPECT_EQ(log.find("giving up"), std::string::npos) << log.substr(0, 2000);
        Buffer_Destroy(buffer);
        Network_DestroyAll();
        Rely_Reset();
        events.clear();
    }
}

} // namespace
} // namespace relysteady
