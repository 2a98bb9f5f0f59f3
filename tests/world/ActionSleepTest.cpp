// action_sleep in the running program with real OpenGL (SDL's offscreen driver):
// with redraw it draws the room and presents it before it sleeps; without, the
// frame is left alone.
#include "render/FrameReadback.h"

#include "BuiltinCall.h"
#include "CRoom.h"
#include "CodeFunction.h"
#include "CompiledCode.h"
#include "GraphicsPresent.h"
#include "MainLoop.h"
#include "RoomFlow.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The descriptor keeps these addresses after FillNoCode returns, so the tables have static
// storage. Each has one null entry, which gives the descriptor a valid table pointer with no code
// behind it.
CompiledVariableRef* g_variables[] = {nullptr};
CompiledFunctionRef* g_functions[] = {nullptr};
StackTraceFrame* g_stackTraceHead = nullptr;

void FillNoCode(CompiledCodeDescriptor* descriptor)
{
    *descriptor = CompiledCodeDescriptor{};
    descriptor->variables = g_variables;
    descriptor->functions = g_functions;
    descriptor->stackTraceHead = &g_stackTraceHead;
}

class ActionSleep : public testing::Test {
protected:
    void SetUp() override
    {
        // The argument strings live in this local vector because argv holds writable pointers into
        // them. They stay valid until SetUp returns, and no token may be added once argv is
        // filled.
        std::vector<std::string> line = {"actions", "-game", std::string(ENGINE_BUILT_FIXTURES) + "/particles_draw.win",
                                         "-noaudio"};
        std::vector<char*> argv;
        for (std::string& token : line)
            argv.push_back(token.data());
        ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), FillNoCode));
        // Each flag is set only after its stage succeeded. TearDown also runs after a failed or
        // skipped SetUp, and uses the flags to undo just what was done.
        m_started = true;
        FrameTick.sleepEnabled = false;
        Run_Start();
        m_running = true;
        // One pass of the main loop runs first, so the readback below has a frame to look at.
        Mainloop_Process();
        if (ReadBackFrame().pixels.empty())
            GTEST_SKIP() << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
    }

    void TearDown() override
    {
        // The game ends before the runner stops, the reverse of SetUp.
        if (m_running)
            EndGame();
        if (m_started)
            RunnerApp_Stop();
        RuntimeError_ResetState();
    }

    static void Sleep(double milliseconds, bool redraw)
    {
        int32_t index = -1;
        // A failed lookup returns from this helper only; the calling test carries on.
        ASSERT_TRUE(Code_Function_Find("action_sleep", &index));
        ScriptValue args[2];
        SetReal(&args[0], milliseconds);
        SetReal(&args[1], redraw ? 1 : 0);
        ScriptValue* pointers[2] = {&args[0], &args[1]};
        ScriptValue result;
        SetUndefined(&result);
        CallBuiltinByIndex(nullptr, nullptr, &result, 2, index, pointers);
    }

    static uint32_t Corner()
    {
        const FrameImage frame = ReadBackFrame();
        const uint8_t* p = frame.At(0, 0);
        // The first byte goes to the low bits, the same order as the room's colour: bytes FF 00 00
        // give 0x0000FF.
        return p[0] | p[1] << 8 | p[2] << 16;
    }

    bool m_started = false;
    bool m_running = false;
};

TEST_F(ActionSleep, RedrawDrawsTheRoomAndPresentsItBeforeSleeping)
{
    ASSERT_NE(Runner.currentRoom, nullptr);
    EXPECT_EQ(Corner(), 0x000000u) << "the room's black";
    Runner.currentRoom->colour = 0x0000FF;

    // SetUp has already run a pass of the loop, so the counter is compared with this baseline and
    // not with zero.
    const uint64_t presented = FramePresent.presentedFrames;
    Sleep(1, false);
    EXPECT_EQ(FramePresent.presentedFrames, presented);
    EXPECT_EQ(Corner(), 0x000000u) << "no redraw: the frame is as it was";

    Sleep(1, true);
    EXPECT_EQ(FramePresent.presentedFrames, presented + 1);
    EXPECT_EQ(Corner(), 0x0000FFu) << "the room drawn again in its new colour";
}

} // namespace
