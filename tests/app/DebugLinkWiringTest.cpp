// The debugger link in the running program: off without -debugserver, and with it
// a server on 127.0.0.1 that a Python debugger (tests/app/debug_peer.py, written
// from the wire tables) logs in to and reads status, batches and buffers from.
#include "RunnerStart.h"
#include "net/HeldPort.h"
#include "BufferTable.h"
#include "Buffer.h"
#include "CommandLine.h"
#include "CompiledCode.h"
#include "DebugLink.h"
#include "DebugMessages.h"
#include "IniFile.h"
#include "Commands.h"
#include "GameHeader.h"
#include "MainLoop.h"
#include "RunnerApp.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "VMRun.h"
#include "CInstance.h"
#include "ObjectAlloc.h"
#include "ScriptValue.h"
#include "TexturePage.h"
#include "SocketTable.h"
#include "qzSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The local address of a listening socket on the port in /proc/net/tcp, as hex.
std::string ListeningAddress(int port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, ":%04X", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == portHex)
            return local.substr(0, local.size() - 5);
    }
    return "";
}

// A Python debugger whose output is gathered on a thread while the test serves the link.
class DebuggerPeer {
public:
    explicit DebuggerPeer(const std::string& command) : m_pipe(popen(command.c_str(), "r"))
    {
        if (m_pipe)
            m_reader = std::thread([this] {
                char line[512];
                while (std::fgets(line, sizeof line, m_pipe))
                    m_output += line;
            });
    }
    ~DebuggerPeer() { Finish(); }
    bool Started() const { return m_pipe != nullptr; }
    // Waits for the debugger to close its output.
    void JoinOutput()
    {
        if (m_reader.joinable())
            m_reader.join();
    }
    // The debugger's exit status, once it has ended.
    int Finish()
    {
        JoinOutput();
        if (m_pipe) {
            m_status = pclose(m_pipe);
            m_pipe = nullptr;
        }
        return m_status;
    }
    const std::string& Output() const { return m_output; }

private:
    FILE* m_pipe;
    std::thread m_reader;
    std::string m_output;
    int m_status = -1;
};

// Serves the link as the tick does until the debugger quits and the server goes
// (bounded: the debuggers' own waits are 10 s).
void ServeUntilTheServerGoes()
{
    for (int i = 0; i < 3000 && Debug_ServerRunning(); ++i) {
        Debug_Update();
        usleep(5000);
    }
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DebugLinkWiringTest, WithoutTheOptionNothingListens)
{
    ASSERT_TRUE(StartOnCollector({}));
    EXPECT_FALSE(Debug_ServerRunning());
    EXPECT_EQ(StepStages.debugUpdate, &Debug_Update);
    RunnerApp_Stop();
    EXPECT_EQ(StepStages.debugUpdate, nullptr);
}

TEST(DebugLinkWiringTest, APythonDebuggerLogsInAndReadsTheGame)
{
    const int port = nettest::FreeLoopbackPort();
    const std::string output = "/tmp/debug_link_out_" + std::to_string(getpid()) + ".txt";
    const std::string debug = "/tmp/debug_link_dbg_" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(StartOnCollector({"-debugserver", std::to_string(port), "-output", output, "-debugoutput", debug}));
    ASSERT_TRUE(Debug_ServerRunning());
    EXPECT_EQ(ListeningAddress(port), "0100007F") << "bound to 127.0.0.1 only";

    const int buffer = Buffer_Create(3000, 0, 1);
    Buffer_Standard* bytes = Buffer_GetByIndex(buffer);
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 3000; ++i)
        bytes->data[i] = static_cast<uint8_t>(i);
    // What the debugger reads of the game: an instance whose variables hold an
    // array of 12 rows, an object and an int32, and a 4x2 texture.
    auto* instance = new CInstance(16, 32, 424242, 0, false);
    InstanceById_Add(instance);
    ScriptValue* array = instance->GetOrAllocSlot(900);
    ReleaseValue(array);
    for (int32_t row = 11; row >= 0; --row) {
        ScriptValue element{};
        SetReal(&element, row);
        WriteIndexedValue(array, &element, row * kArrayIndexStride);
    }
    ScriptValue* object = instance->GetOrAllocSlot(901);
    ReleaseValue(object);
    MakeObjectValue(object);
    object->obj->AddReal("k", 5, 7);
    ScriptValue* small = instance->GetOrAllocSlot(902);
    ReleaseValue(small);
    small->kind = VALUE_INT32;
    small->v32 = -5;
    uint8_t pixels[4 * 2 * 4];
    for (int i = 0; i < 32; ++i)
        pixels[i] = static_cast<uint8_t>(i < 16 ? 0x10 + i : 0xA0 + i);
    const int texture = GR_Texture_CreateFromPixels(4, 2, pixels, sizeof pixels);
    ASSERT_GE(texture, 0);

    Debug_ClearMessages();
    Debug_QueueMessage(1, "debug text");
    Debug_QueueMessage(2, "Room switch from %s to %s", "a", "b");
    Debug_QueueMessage(4, "Flushed all textures");

    const std::string command =
        "python3 " ENGINE_SOURCE_DIR "/tests/app/debug_peer.py " + std::to_string(port) + " " + std::to_string(buffer) + " " +
        std::to_string(instance->id) + " " + std::to_string(instance->objectIndex) + " " + std::to_string(texture) +
        " " + (Format2Game ? "1" : "0");
    DebuggerPeer peer(command);
    ASSERT_TRUE(peer.Started());
    ServeUntilTheServerGoes();
    const int status = peer.Finish();
    EXPECT_FALSE(Debug_ServerRunning());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peer.Output();
    Buffer_Destroy(buffer);
    delete instance;
    RunnerApp_Stop();

    const std::string out = ReadFile(output);
    const std::string dbg = ReadFile(debug);
    std::remove(output.c_str());
    std::remove(debug.c_str());
    EXPECT_NE(dbg.find("ERROR: login failed\n"), std::string::npos) << dbg;
    for (const char* line : {"Debugger connected\n", "ProcessDebugPacket called with unknown command 5\n",
                             "ProcessDebugPacket called with unknown command 22\n", "Got Debugger quit command\n",
                             "Debugger disconnected\n", "Killing debug server\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

TEST(DebugLinkWiringTest, TheOptionsWordsLogInAfterThePingsWhichThenStop)
{
    const int port = nettest::FreeLoopbackPort();
    const int pingPort = nettest::FreeLoopbackPort();
    const std::string output = "/tmp/debug_login_out_" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(StartOnCollector({"-output", output}));
    IniFile options;
    const std::string text = "[Debugger]\nClientProof1=0x11111111\nClientProof2=8738\nServerProof1=0xABCDEF01\n"
                             "ServerProof2=51\nPingPort=" + std::to_string(pingPort) + "\n";
    ASSERT_TRUE(options.LoadFromString(text.c_str()));
    ASSERT_TRUE(Debug_InitRemoteInterface(port, &options));

    const std::string command = "python3 " ENGINE_SOURCE_DIR "/tests/app/debug_login.py " + std::to_string(port) +
                                " " + std::to_string(pingPort) + " 2>&1";
    DebuggerPeer peer(command);
    ASSERT_TRUE(peer.Started());
    ServeUntilTheServerGoes();
    const int status = peer.Finish();
    EXPECT_FALSE(Debug_ServerRunning());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peer.Output();
    RunnerApp_Stop();

    const std::string out = ReadFile(output);
    std::remove(output.c_str());
    const std::string pingLine = "PingIP 127.0.0.1 Port:" + std::to_string(pingPort) + "\n";
    // Pings until the login, then the ping socket goes and no ping follows.
    const size_t lastPing = out.rfind(pingLine);
    const size_t destroyed = out.find("DebuggerDestroyIPSocket ");
    const size_t connected = out.find("Debugger connected\n");
    ASSERT_NE(lastPing, std::string::npos) << out;
    ASSERT_NE(destroyed, std::string::npos) << out;
    EXPECT_LT(lastPing, destroyed);
    EXPECT_LT(destroyed, connected);
    EXPECT_NE(out.find("Killing debug server\n"), std::string::npos) << out;
}

// A game that destroys the entry the link pings through (any network_destroy of
// an index it did not make) and makes a socket that takes it: the link neither
// pings through the game's socket nor destroys it when the pinging ends.
TEST(DebugLinkWiringTest, AGameSocketInThePingSocketsEntryIsNeitherPingedThroughNorDestroyed)
{
    const int port = nettest::FreeLoopbackPort();
    const int listener = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int pingPort = ntohs(address.sin_port);
    ASSERT_TRUE(StartOnCollector({}));
    IniFile options;
    const std::string text = "[Debugger]\nPingPort=" + std::to_string(pingPort) + "\n";
    ASSERT_TRUE(options.LoadFromString(text.c_str()));
    ASSERT_TRUE(Debug_InitRemoteInterface(port, &options));
    int32_t pingEntry = -1;
    for (int32_t i = 0; i < kNetworkSlots && pingEntry < 0; ++i)
        if (NetworkSockets[i].inUse && NetworkSockets[i].socket)
            pingEntry = i;
    ASSERT_GE(pingEntry, 0);
    // The link pings while it is its own (twice a second).
    char bytes[64];
    pollfd one{listener, POLLIN, 0};
    for (int i = 0; i < 100 && poll(&one, 1, 0) == 0; ++i) {
        Debug_Update();
        usleep(50000);
    }
    ASSERT_EQ(poll(&one, 1, 1000), 1);
    ASSERT_GT(recv(listener, bytes, sizeof bytes, 0), 0);

    Network_Destroy(pingEntry);
    const int32_t game = Network_AllocSocketSlot();
    ASSERT_EQ(game, pingEntry);
    auto* mine = new qzSocket(1);
    mine->id = game;
    ASSERT_EQ(mine->CreateClientSocket(), 0);
    NetworkSockets[game].socket = mine;
    for (int i = 0; i < 3; ++i) {
        usleep(600000);
        Debug_Update();
    }
    EXPECT_EQ(poll(&one, 1, 300), 0) << "the link pinged through the game's socket";
    DebugLink_Remove();
    EXPECT_TRUE(NetworkSockets[game].inUse);
    EXPECT_EQ(NetworkSockets[game].socket, mine) << "the link destroyed the game's socket";
    Network_Destroy(game);
    close(listener);
    RunnerApp_Stop();
}

// A dialog holds the main thread: the "Debugger Thread" alone answers the
// debugger, and the main thread takes the link back afterwards.
TEST(DebugLinkWiringTest, TheDebuggerThreadServesTheLinkWhileTheMainThreadWaits)
{
    const int port = nettest::FreeLoopbackPort();
    ASSERT_TRUE(StartOnCollector({}));
    IniFile options;
    ASSERT_TRUE(options.LoadFromString(
        "[Debugger]\nClientProof1=0x11111111\nClientProof2=8738\nServerProof1=0xABCDEF01\nServerProof2=51\n"));
    ASSERT_TRUE(Debug_InitRemoteInterface(port, &options));
    const std::string command =
        "python3 " ENGINE_SOURCE_DIR "/tests/app/debug_login.py " + std::to_string(port) + " 0 2>&1";
    DebuggerPeer peer(command);
    ASSERT_TRUE(peer.Started());
    for (int i = 0; i < 2000 && !Debug_IsConnected(); ++i) {
        Debug_Update();
        usleep(5000);
    }
    ASSERT_TRUE(Debug_IsConnected());
    {
        DebugDialogScope dialog;
        peer.JoinOutput();
    }
    const int status = peer.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peer.Output();
    for (int i = 0; i < 100 && Debug_ServerRunning(); ++i)
        Debug_Update();
    EXPECT_FALSE(Debug_ServerRunning());
    RunnerApp_Stop();
}

// A long script in the stepping loop serves the link every 20000 instructions,
// but no more than twice a second.
TEST(DebugLinkWiringTest, TheInterpreterServesTheLinkFromWithinALongScript)
{
    ASSERT_TRUE(StartOnCollector({}));
    EXPECT_FALSE(VMDebuggerPresent);
    ASSERT_TRUE(Debug_InitRemoteInterface(nettest::FreeLoopbackPort(), nullptr));
    EXPECT_TRUE(VMDebuggerPresent) << "bytecode runs in the stepping loop while a debug server exists";
    const bool running = Runner.running;
    Runner.running = true;
    Debug_Update();
    const int64_t served = Debug_LastServiceTime();
    for (int i = 0; i < 20001; ++i)
        Debug_PollFromInterpreter();
    EXPECT_EQ(Debug_LastServiceTime(), served) << "served again within half a second";
    usleep(600000);
    for (int i = 0; i < 20000; ++i)
        Debug_PollFromInterpreter();
    EXPECT_EQ(Debug_LastServiceTime(), served) << "served before 20000 more instructions";
    Debug_PollFromInterpreter();
    EXPECT_GT(Debug_LastServiceTime(), served);
    Runner.running = running;
    RunnerApp_Stop();
    EXPECT_FALSE(VMDebuggerPresent);
}

// A restart tells the debugger in a new-runtime game unless the header keeps
// the debugger out.
TEST(DebugLinkWiringTest, ARestartIsQueuedForTheDebugger)
{
    ASSERT_TRUE(StartOnCollector({}));
    const bool format2 = Format2Game;
    const uint8_t disabled = GameHeader.debuggerDisabled;
    const int32_t pending = PendingRoomChange;
    Format2Game = true;
    for (const uint8_t off : {uint8_t{0}, uint8_t{1}}) {
        GameHeader.debuggerDisabled = off;
        Debug_ClearMessages();
        Command_GameRestart();
        ASSERT_EQ(Debug_MessageCount(), off ? 0 : 1);
        if (!off) {
            int32_t type = 0;
            EXPECT_STREQ(Debug_MessageText(0, &type), "Game restarted");
            EXPECT_EQ(type, 2);
        }
    }
    Debug_ClearMessages();
    PendingRoomChange = pending;
    GameHeader.debuggerDisabled = disabled;
    Format2Game = format2;
    RunnerApp_Stop();
}

} // namespace
