// A stream server against Python engine clients on 127.0.0.1: the greeting, a
// right answer (whole or split over two writes) logs in and data follows, a
// wrong one is dropped without an event.
#include "CDS_Map.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "HeldPort.h"
#include "PeerReady.h"
#include "NetworkEvents.h"
#include "PosixSockets.h"
#include "RefString.h"
#include "SocketTable.h"
#include "qzServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Reads one number from the current event map. A missing map or key gives -1, which the callers
// take as "not there", so a result of 0 or more means the event has that key.
double MapNumber(const char* key)
{
    ScriptValue name;
    MakeStringValue(&name, key);
    CDS_Map* map = DsMap_Lookup(Network_EventMap());
    const DsMapPair* pair = map ? map->Find(&name) : nullptr;
    FreeValuePayload(&name);
    return pair ? pair->value.real : -1;
}

// What one run leaves for a test to check. peerOutput stays empty if the peer's output file did
// not appear within the frames allowed.
struct ServedRun {
    std::vector<std::string> events; // "type" or "type:size", one per frame that raised one
    std::string peerOutput;
    std::string log;
};

// Serves one Python login client until it has written its output.
ServedRun Serve(const char* answerKind, int32_t maxClients = 1014, int32_t type = 0, bool raw = false)
{
    const std::string log = "/tmp/net_server_log_" + std::to_string(getpid()) + ".txt";
    Console_SetFile(1, log);
    ServedRun run;
    const nettest::HeldPort held;
    const int port = held.Port();
    const int32_t slot = Network_AllocSocketSlot();
    auto* server = new qzServer(raw);
    NetworkSockets[slot].server = server;
    // Serve returns a value, so its checks are EXPECT: gtest's ASSERT macros need a function that
    // returns void.
    EXPECT_EQ(server->Init(type, port, maxClients, false), 0);
    server->SetId(slot);

    // mkstemp is used for a unique name, so its descriptor is closed at once. The peer gets the
    // name, and its ready mark and output lie beside it as .ready and .out.
    char name[] = "/tmp/net_login_XXXXXX";
    close(mkstemp(name));
    const std::string out = std::string(name) + ".out";
    FILE* peer = popen(("python3 " NET_TEST_DIR "/socket_peer.py login " + std::string(name) + " " +
                        std::to_string(port) + " " + answerKind).c_str(), "w");
    EXPECT_TRUE(nettest::WaitPeerReady(name)) << "the peer never connected";
    std::string last;
    // At most 2000 frames, 2 ms apart, so a peer that never finishes cannot hold the loop for
    // good.
    for (int i = 0; i < 2000; ++i) {
        Network_PrepareEventMap(); // empties it: a new event shows as a filled map
        server->Process();
        if (MapNumber("type") >= 0) {
            std::string event = std::to_string(static_cast<int>(MapNumber("type")));
            // An event without a size is recorded by its type alone, as "1"; five bytes of data
            // give "3:5".
            if (MapNumber("size") >= 0)
                event += ":" + std::to_string(static_cast<int>(MapNumber("size")));
            run.events.push_back(event);
        }
        // The output file is also the sign that the peer has finished: until it exists the open
        // fails and the frames go on.
        std::ifstream in(out);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            run.peerOutput = text.str();
            // Frames enough to see the close.
            for (int j = 0; j < 20; ++j) {
                Network_PrepareEventMap();
                server->Process();
                // Only the type is recorded in these last 20 frames, so data arriving this late
                // would show as "3" without its size.
                if (MapNumber("type") >= 0)
                    run.events.push_back(std::to_string(static_cast<int>(MapNumber("type"))));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // pclose waits for the peer to exit, so its files are removed after it has stopped using them.
    pclose(peer);
    unlink(name);
    unlink(out.c_str());
    unlink((std::string(name) + ".ready").c_str());
    Network_DestroyAll();
    Console_SetFile(1, "");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    run.log = text.str();
    std::remove(log.c_str());
    return run;
}

const char* const kGreetingHex = "4b5a3a4f6d6e6972612d436f6e6e65637400";
const char* const kReplyHex = "a7c2846e395df0b10c000000";

class ServerLoginTest : public ::testing::Test {
protected:
    void SetUp() override { PosixSockets_Install(); }
    void TearDown() override { PosixSockets_Remove(); }
};

TEST_F(ServerLoginTest, ARightAnswerWholeOrSplitLogsIn)
{
    // Cut after the proof words or after the size word: the answer's last word
    // is no packet of its own.
    for (const char* kind : {"ok", "split", "split12"}) {
        SCOPED_TRACE(kind);
        const ServedRun run = Serve(kind);
        EXPECT_EQ(run.peerOutput, std::string(kGreetingHex) + "\n" + kReplyHex + "\n");
        // "3:5" is the data sent after the login. Bytes of the answer left over by a split would
        // show here as one more data event.
        EXPECT_EQ(run.events, (std::vector<std::string>{"1", "3:5", "2"})) << run.log;
        EXPECT_EQ(run.log.find("login failed"), std::string::npos) << run.log;
    }
}

TEST_F(ServerLoginTest, AWebSocketAnswerInTwoMessagesLogsIn)
{
    // Type 6 with raw off puts the login on top of the WebSocket upgrade. In the frames expected
    // below, 82 marks a final binary message and the next byte is its length: hex 12 is the
    // greeting's 18 bytes, 0c the reply's 12.
    const ServedRun run = Serve("ws-login-split12", 1014, 6, false);
    // The greeting and the reply in unmasked binary frames.
    EXPECT_NE(run.peerOutput.find("||\n8212" + std::string(kGreetingHex) + "\n820c" + kReplyHex + "\n"),
              std::string::npos)
        << run.peerOutput;
    EXPECT_EQ(run.events, (std::vector<std::string>{"1", "3:5", "2"})) << run.log;
    EXPECT_EQ(run.log.find("login failed"), std::string::npos) << run.log;
}

TEST_F(ServerLoginTest, AWrongAnswerIsDroppedWithoutAnEvent)
{
    // The second output line is empty because no reply follows the greeting. The missing "1" shows
    // that the connect event waits for a login that succeeds.
    const ServedRun run = Serve("wrong");
    EXPECT_EQ(run.peerOutput, std::string(kGreetingHex) + "\n\n");
    EXPECT_TRUE(run.events.empty());
    EXPECT_NE(run.log.find("ERROR: login failed\n"), std::string::npos) << run.log;
}

TEST_F(ServerLoginTest, AFullServerSaysByeAndCloses)
{
    // The limit of 2 replaces the default 1014. A refused peer gets these six bytes in place of
    // the greeting, and the log names its address.
    const ServedRun run = Serve("bye", 2);
    EXPECT_EQ(run.peerOutput, "4b5a3a425945\n");
    EXPECT_NE(run.log.find("Client Refused: 127.0.0.1\n"), std::string::npos) << run.log;
}

TEST_F(ServerLoginTest, APeerClaimingTooMuchIsDropped)
{
    // Both peers get as far as a connect event, so dropping them must raise the matching
    // disconnect, with no data event between.
    for (const char* kind : {"huge", "debugger12"}) {
        SCOPED_TRACE(kind);
        const ServedRun run = Serve(kind);
        EXPECT_EQ(run.peerOutput, "closed \n");
        EXPECT_NE(run.log.find("refused, dropping the peer\n"), std::string::npos) << run.log;
        EXPECT_EQ(run.events, (std::vector<std::string>{"1", "2"})) << run.log;
    }
}

TEST_F(ServerLoginTest, AServerWorksWithTwoThousandDescriptorsOpenFirst)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The 2000 duplicates need room, and about 100 more are left for the test's own files and
    // sockets. The soft limit can be raised as far as the hard one without privileges.
    if (limit.rlim_max < 2100)
        GTEST_SKIP() << "the descriptor limit is below 2,100";
    const rlimit saved = limit;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> held;
    for (int i = 0; i < 2000; ++i)
        held.push_back(dup(0));
    // The system hands out the lowest free number, so what the server opens next lies above 1023,
    // beyond what a select() set of the usual 1024 can hold. A dup that failed would leave -1 here
    // and stop the test.
    ASSERT_GT(held.back(), 1023);
    const ServedRun run = Serve("ok");
    EXPECT_EQ(run.events, (std::vector<std::string>{"1", "3:5", "2"})) << run.log;
    for (int fd : held)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
}

// Three hundred clients connecting at once: every one waiting is accepted and
// greeted in the same frame (the queue is the system's, not five long), so all are
// in after a few frames instead of one a frame and the system's connect retries.
TEST_F(ServerLoginTest, ACrowdConnectingAtOnceIsGreetedWithinAFewFrames)
{
    const std::string log = "/tmp/net_crowd_log_" + std::to_string(getpid()) + ".txt";
    Console_SetFile(1, log);
    const nettest::HeldPort held;
    const int port = held.Port();
    const int32_t slot = Network_AllocSocketSlot();
    auto* server = new qzServer(false);
    NetworkSockets[slot].server = server;
    ASSERT_EQ(server->Init(0, port, 1014, false), 0);
    server->SetId(slot);

    char name[] = "/tmp/net_crowd_XXXXXX";
    close(mkstemp(name));
    const std::string out = std::string(name) + ".out";
    FILE* peer = popen(("python3 " NET_TEST_DIR "/socket_peer.py crowd " + std::string(name) + " " +
                        std::to_string(port) + " 300").c_str(), "w");
    ASSERT_TRUE(nettest::WaitPeerReady(name)) << "the peer never connected";
    // The connects are made; give the last handshakes a moment to reach the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Zero means not reached yet, so the count is set once: 300 clients after the first Process
    // gives 1. The lower bound below catches a crowd that never got in, and the upper one a server
    // that accepts one client a frame, which would need 300.
    int framesToAll = 0; // frames until all 300 were clients
    std::string peerOutput;
    // Ends when the peer has written its result, or after 1500 frames of at least 16 ms, some 24
    // seconds.
    for (int i = 0; i < 1500 && peerOutput.empty(); ++i) {
        server->Process();
        if (framesToAll == 0 && server->clientCount == 300)
            framesToAll = i + 1;
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        peerOutput = text.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    pclose(peer);
    EXPECT_EQ(peerOutput, "greeted 300\n");
    EXPECT_GE(framesToAll, 1);
    EXPECT_LE(framesToAll, 10);
    unlink(name);
    unlink(out.c_str());
    unlink((std::string(name) + ".ready").c_str());
    Network_DestroyAll();
    Console_SetFile(1, "");
    std::remove(log.c_str());
}

TEST_F(ServerLoginTest, TheWebSocketUpgradeAnswersTheAcceptKey)
{
    // The bars stand for the line ends of the HTTP answer, two together for the blank line that
    // closes it. The accept value is fixed because it follows from the key the client sends.
    const std::string accepted = "HTTP/1.1 101 Switching Protocols|Upgrade: websocket|Connection: Upgrade|"
                                 "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=||\n";
    for (const char* kind : {"ws-whole", "ws-split"}) {
        SCOPED_TRACE(kind);
        const ServedRun run = Serve(kind, 1014, 6, true);
        EXPECT_EQ(run.peerOutput, accepted);
        EXPECT_EQ(run.events, (std::vector<std::string>{"1", "2"})) << run.log;
    }
    // A failed upgrade gets no HTTP answer at all, just an empty line in the peer's output, and
    // raises no connect event.
    const ServedRun capital = Serve("ws-capital", 1014, 6, true);
    EXPECT_EQ(capital.peerOutput, "\n");
    EXPECT_NE(capital.log.find("WS handshake failed ('Upgrade' is not 'websocket').\n"), std::string::npos)
        << capital.log;
    EXPECT_TRUE(capital.events.empty());
}

TEST_F(ServerLoginTest, WebSocketMessagesBecomeDataEventsAndAPingIsAnswered)
{
    const ServedRun run = Serve("ws-data", 1014, 6, true);
    // 8a is a final pong frame, 02 its length and 6869 the two bytes it carries.
    EXPECT_NE(run.peerOutput.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=||\n8a026869\n"),
              std::string::npos)
        << run.peerOutput;
    // The ping raises no event of its own. 70000 is more than a 16-bit length can hold, and the
    // message must still arrive as one event.
    EXPECT_EQ(run.events, (std::vector<std::string>{"1", "3:70000", "3:9", "3:4", "2"})) << run.log;
}

} // namespace
