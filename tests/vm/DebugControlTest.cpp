// The debugger steering the runner over its link: a Python debugger
// (tests/vm/debug_control_peer.py) sets breakpoints in the fixture game's bytecode,
// reads the break state, evaluates watches and steps, while this test plays the
// scripts it breaks in.
#include "Buffer.h"
#include "net/HeldPort.h"
#include "CCode.h"
#include "CInstance.h"
#include "CPhysicsFixture.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "CRoom.h"
#include "DebugDumps.h"
#include "CodeTable.h"
#include "CompiledCode.h"
#include "DebugControl.h"
#include "DebugLink.h"
#include "MainLoop.h"
#include "RoomFlow.h"
#include "DebugRecords.h"
#include "MemoryManager.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "Surfaces.h"
#include "TexturePage.h"
#include "VMBuffer.h"
#include "VMRun.h"
#include "VMSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Starts the runner on a built fixture game with offscreen video, then checks what its debugger
// support does to bytecode, pausing, restarts and instance records. Scripts are either executed
// directly by the test or left to the frame loop's ticks, and debugger commands come from a Python
// process over a socket or are handed in as raw packets. The runner's state is global, so each
// test pairs a start with a stop and puts back the globals it changed. This callback supplies no
// compiled code.
void FillNoCompiledCode(CompiledCodeDescriptor*) {}

// Walks the linked list of code units and returns the first exact, case-sensitive match. Units
// without a name are skipped, and null comes back when nothing matches, so callers must have a
// loaded game.
CCode* FindUnit(const char* name)
{
    for (CCode* unit = CodeList_Head(); unit; unit = unit->next) {
        if (unit->name && std::strcmp(unit->name, name) == 0)
            return unit;
    }
    return nullptr;
}

// The loop's source text and line table, as the fixture's generator wrote them.
struct SourceLines {
    std::string source;
    // Offset and position alternate, so each line entry adds two elements.
    std::vector<int32_t> pairs;
};

// Reads word by word and lets the first word of a line decide how the rest is taken. A missing
// file gives an empty result, which the caller catches by checking the number of pairs.
SourceLines ReadLines(const std::string& path)
{
    SourceLines lines;
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        if (word == "line") {
            int32_t offset = 0;
            int32_t position = 0;
            in >> offset >> position;
            lines.pairs.push_back(offset);
            lines.pairs.push_back(position);
        } else if (word == "source") {
            std::string escaped;
            std::getline(in, escaped);
            // Starts at 1 to skip the blank after the keyword. A backslash followed by n becomes
            // one newline, so "a\nb" turns into two lines; any other backslash is kept as it
            // stands.
            for (size_t i = 1; i < escaped.size(); ++i) {
                if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == 'n') {
                    lines.source += '\n';
                    ++i;
                } else {
                    lines.source += escaped[i];
                }
            }
        } else {
            // Drops the rest of an unknown line, so its later words cannot be mistaken for
            // keywords.
            std::getline(in, word);
        }
    }
    return lines;
}

// Executes a unit with no instances and no arguments and returns its number. A result of another
// kind becomes -1, which cannot pass for the 3 or 7 the tests expect.
double RunScript(CCode* unit)
{
    ScriptValue result;
    SetUnset(&result);
    VM_Execute(unit, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    const double value = ValueKindOf(&result) == VALUE_NUMBER ? result.real : -1.0;
    // The number has been copied out by now, so a payload held by the result can be released.
    if (IsReleasingKind(result.kind))
        FreeValuePayload(&result);
    return value;
}

TEST(DebugControlTest, WithoutADebuggerTheScriptsRunThrough)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // No debug server is asked for here, so the same scripts must give the same results with
    // nothing attached.
    std::vector<std::string> arguments = {"runner", "-game", ENGINE_BUILT_FIXTURES "/vm_game_debug.win"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillNoCompiledCode));
    EXPECT_EQ(RunScript(FindUnit("kzl_Script_scr_loop")), 3.0);
    EXPECT_EQ(RunScript(FindUnit("kzl_Script_scr_self")), 7.0);
    RunnerApp_Stop();
}

TEST(DebugControlTest, ADebuggerBreaksStepsAndWatchesInBytecode)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const int port = nettest::FreeLoopbackPort();
    std::vector<std::string> arguments = {"runner", "-game", ENGINE_BUILT_FIXTURES "/vm_game_debug.win",
                                          "-debugserver", std::to_string(port)};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillNoCompiledCode));
    ASSERT_TRUE(Debug_ServerRunning());

    CCode* loop = FindUnit("kzl_Script_scr_loop");
    CCode* again = FindUnit("kzl_Script_scr_self");
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(again, nullptr);
    // The loop's source text and line table come from the game's debug-information
    // file, as the generator wrote them beside the lines file.
    const std::string linesFile = VM_TEST_DATA "/debug_game_lines.txt";
    const SourceLines lines = ReadLines(linesFile);
    // Four line entries of two values each, 32 bytes in the table compared below.
    ASSERT_EQ(lines.pairs.size(), 8u);
    ASSERT_NE(loop->lineTable, nullptr);
    ASSERT_EQ(loop->lineTable->size, static_cast<int32_t>(lines.pairs.size() * 4));
    EXPECT_EQ(std::memcmp(loop->lineTable->code, lines.pairs.data(), lines.pairs.size() * 4), 0);
    EXPECT_EQ(std::string(loop->text), lines.source);
    // Code without an entry in the file has neither.
    EXPECT_EQ(again->lineTable, nullptr);
    EXPECT_STREQ(again->text, "");

    // Two surfaces for the state's surface list, and the list the peer expects.
    const int32_t first = Surface_Create(16, 8, -1);
    const int32_t second = Surface_Create(4, 4, -1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    std::vector<int32_t> ids(static_cast<size_t>(Surface_Count()));
    // Shrinks the list to the number of ids actually written, so the checks on its last two
    // elements do not read unused slots.
    ids.resize(static_cast<size_t>(Surface_Ids(ids.data(), static_cast<int32_t>(ids.size()))));
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[ids.size() - 2], first);
    EXPECT_EQ(ids.back(), second);
    const int32_t application = Surface_Exists(Runner.applicationSurfaceId) ? Runner.applicationSurfaceId : -1;
    // The peer gets one comma-separated argument: the texture slot count, the application surface
    // or -1, then the surface ids in list order.
    std::string surfaces = std::to_string(GR_Texture_SlotCount()) + "," + std::to_string(application);
    for (int32_t id : ids)
        surfaces += "," + std::to_string(id);

    // The peer receives code addresses rather than names, so they must be taken from this running
    // process after the game is loaded.
    const std::string command = "python3 " VM_TEST_DATA "/debug_control_peer.py " + std::to_string(port) + " " +
                                std::to_string(Debug_CodeAddress(loop, loop->startOffset)) + " " +
                                std::to_string(Debug_CodeAddress(again, again->startOffset)) + " " + linesFile + " " +
                                surfaces;
    FILE* peer = popen(command.c_str(), "r");
    ASSERT_NE(peer, nullptr);
    // Written by the reader thread and polled by this one: 0 at the start, 1 after "ready", 2
    // after "self", 3 once the peer's output ends.
    std::atomic<int> stage{0};
    std::string peerOutput;
    // Reading the pipe blocks, while this thread has to keep serving the link or run a script, so
    // the reading needs its own thread.
    std::thread reader([&] {
        char line[512];
        while (std::fgets(line, sizeof line, peer)) {
            if (std::strcmp(line, "ready\n") == 0)
                stage = 1;
            else if (std::strcmp(line, "self\n") == 0)
                stage = 2;
            else
                peerOutput += line;
        }
        // Releases both waits if the peer quits early; the equality checks below then skip the
        // scripts, which would have no debugger to resume them.
        stage = 3;
    });
    // Serve the link as the tick does until the peer has set what it needs.
    const auto serveUntil = [&](int wanted) {
        // Up to 4000 rounds of 5 ms bound the wait to about 20 seconds of sleeping, so a silent
        // peer cannot hang the test.
        for (int i = 0; i < 4000 && stage < wanted && Debug_ServerRunning(); ++i) {
            Debug_Update();
            usleep(5000);
        }
    };
    serveUntil(1);
    if (stage == 1) {
        // Three passes, each paused at the breakpoint, one step in between.
        EXPECT_EQ(RunScript(loop), 3.0);
        // Names of no instruction start were never taken.
        EXPECT_EQ(VM_FindBreakpoint(reinterpret_cast<uint32_t*>(loop->bytecode->code + loop->startOffset + 40)), nullptr);
    }
    serveUntil(2);
    if (stage == 2) {
        EXPECT_EQ(RunScript(again), 7.0);
    }
    // Keeps serving until the server stops, under the same bound, so the peer's last commands are
    // still handled.
    for (int i = 0; i < 4000 && Debug_ServerRunning(); ++i) {
        Debug_Update();
        usleep(5000);
    }
    // The reader must finish before the stream is closed under it, and the join also makes the
    // collected output readable here.
    reader.join();
    const int status = pclose(peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peerOutput;
    EXPECT_FALSE(Debug_IsPaused());
    // The debugger's restart is the tick's to carry out; this test plays no ticks.
    EXPECT_EQ(PendingRoomChange, kRoomChangeRestart);
    // The request is global and would otherwise be left for the next test in this process.
    PendingRoomChange = kRoomChangeNone;
    Surface_Free(second, true);
    Surface_Free(first, true);
    RunnerApp_Stop();
}

// A debugger's restart while paused, carried out by the frame loop's own ticks:
// the game restarts at the next tick and the breakpoint taken out for it is back.
TEST(DebugControlTest, ARestartIsCarriedOutByTheTicksAndTheBreakpointsComeBack)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<std::string> arguments = {"runner", "-game", ENGINE_BUILT_FIXTURES "/vm_game_debug.win",
                                          "-debugserver", std::to_string(nettest::FreeLoopbackPort())};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillNoCompiledCode));
    ASSERT_TRUE(Debug_ServerRunning());
    FrameTick.sleepEnabled = false;
    Run_Start();
    CCode* loop = FindUnit("kzl_Script_scr_loop");
    ASSERT_NE(loop, nullptr);
    const int32_t body = 36;
    // Points into the live bytecode, 36 bytes or nine words past the unit's start, so the test
    // sees the instruction being swapped and restored in place.
    auto* word = reinterpret_cast<uint32_t*>(loop->bytecode->code + loop->startOffset + body);
    const uint32_t original = *word;

    // Command 9 as it arrives: the header, one enabled breakpoint, no condition.
    std::vector<uint8_t> packet(16 + 4 + 8 + 4 + 4);
    const uint32_t header[4] = {0xBE11C0DEu, 44, static_cast<uint32_t>(packet.size()), 9};
    const uint32_t count = 1;
    const uint64_t address = Debug_CodeAddress(loop, loop->startOffset + body);
    const uint32_t enabled = 1;
    const uint32_t conditionSize = 0;
    std::memcpy(packet.data(), header, 16);
    std::memcpy(packet.data() + 16, &count, 4);
    std::memcpy(packet.data() + 20, &address, 8);
    std::memcpy(packet.data() + 28, &enabled, 4);
    std::memcpy(packet.data() + 32, &conditionSize, 4);
    Debug_ControlCommand(9, packet.data(), static_cast<int64_t>(packet.size()));
    Mainloop_Process();
    ASSERT_EQ(*word, kBreakInstruction);

    Debug_ControlCommand(3, nullptr, 0);
    Mainloop_Process();
    EXPECT_TRUE(Debug_IsPaused());
    // No restart may be pending yet, so the one seen after the next command can only come from
    // that command.
    EXPECT_EQ(PendingRoomChange, kRoomChangeNone);
    // No tick runs between this command and its checks: the pause ends, the instruction is
    // restored and the restart is queued within the call itself.
    Debug_ControlCommand(14, nullptr, 0);
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_EQ(*word, original) << "the game restarts with its own code";
    EXPECT_EQ(PendingRoomChange, kRoomChangeRestart);
    Mainloop_Process();
    EXPECT_EQ(PendingRoomChange, kRoomChangeNone) << "the tick carried the restart out";
    EXPECT_NE(Runner.currentRoom, nullptr);
    EXPECT_TRUE(Runner.running);
    // A second tick is needed, since the one before it was spent on the restart.
    Mainloop_Process();
    EXPECT_EQ(*word, kBreakInstruction) << "re-armed once the game runs again";
    EXPECT_NE(VM_FindBreakpoint(word), nullptr);
    Debug_ClearBreakpoints();
    EXPECT_EQ(*word, original);
    RunnerApp_Stop();
}

// The instance record's physics fields come from the body through the phy_*
// variables; an instance without a body sends them as zeros.
TEST(DebugControlTest, TheInstanceRecordCarriesTheBodysPhysicsFields)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<std::string> arguments = {"runner", "-game", ENGINE_BUILT_FIXTURES "/vm_game_debug.win"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillNoCompiledCode));
    Run_Start();
    ASSERT_NE(Runner.currentRoom, nullptr);
    auto world = std::make_unique<CPhysicsWorld>(0.1f, 30);
    world->SetGravity(0.0f, 0.0f);
    // The room's world: the scaled fields are read through it.
    Runner.currentRoom->physicsWorld = world.get();
    auto* plain = new CInstance(5.0f, 6.0f, 424243, -1, false);
    auto* ball = new CInstance(30.0f, 40.0f, 424244, -1, false);
    CPhysicsFixture* fixture = CPhysicsFixture::Create();
    fixture->SetBoxShape(1.0f, 1.0f);
    fixture->SetDensity(1.0f);
    ASSERT_EQ(world->BindFixture(fixture, ball, 0.0f, 0.0f), 0);
    // The fixture is only a template for binding; the ball must keep its physics object after it
    // is gone.
    CPhysicsFixture::Delete(fixture->Id());
    ASSERT_NE(ball->physicsObject, nullptr);

    // 22 fields, 12 alarms and 22 more come before the 18 physics fields.
    constexpr int32_t kPhysics = (22 + 12 + 22) * 4;
    // Copies four raw bytes, so the target must be a 32-bit type matching the field, either
    // integer or float.
    const auto physicsField = [](const Buffer_Standard& reply, int32_t index, auto* out) {
        std::memcpy(out, reply.data + kPhysics + index * 4, 4);
    };
    Buffer_Standard without;
    Debug_WriteInstance(&without, plain);
    // Checks that at least 296 bytes were written before the block is read, which keeps the
    // comparison inside the buffer.
    ASSERT_GE(without.position, kPhysics + 18 * 4);
    EXPECT_EQ(std::vector<uint8_t>(without.data + kPhysics, without.data + kPhysics + 18 * 4),
              std::vector<uint8_t>(18 * 4, 0));

    Buffer_Standard with;
    Debug_WriteInstance(&with, ball);
    ASSERT_GE(with.position, kPhysics + 18 * 4);
    uint32_t active = 0;
    uint32_t dynamic = 0;
    float x = 0;
    float y = 0;
    float mass = 0;
    physicsField(with, 0, &active);
    physicsField(with, 7, &x);
    physicsField(with, 8, &y);
    physicsField(with, 13, &dynamic);
    physicsField(with, 16, &mass);
    EXPECT_EQ(active, 1u);
    EXPECT_NEAR(x, 30.0f, 1e-3f);
    EXPECT_NEAR(y, 40.0f, 1e-3f);
    EXPECT_EQ(dynamic, 1u);
    // A 2 m square of density 1.
    EXPECT_NEAR(mass, 4.0f, 1e-4f);

    // The instances go first, while the world holding the ball's body still exists; then the room
    // lets go of the world, and only then is it destroyed.
    delete ball;
    delete plain;
    Runner.currentRoom->physicsWorld = nullptr;
    world.reset();
    RunnerApp_Stop();
}

} // namespace
