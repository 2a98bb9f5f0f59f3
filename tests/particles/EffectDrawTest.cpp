// The twelve effects drawn through the running program: a packed game that uses
// layers, with one block instance in the middle of its room; each effect in each
// size made under and over the block from one seed, played for ten frames and the
// tenth frame read back (real OpenGL through SDL's offscreen driver). The frames are
// laid out as one grid and compared with a golden PNG.
#include "GoldenImage.h"
#include "render/FrameReadback.h"

#include "CRoom.h"
#include "CompiledCode.h"
#include "Effects.h"
#include "FrameTimer.h"
#include "MainLoop.h"
#include "Random.h"
#include "RoomFlow.h"
#include "RunnerApp.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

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

constexpr int32_t kRoom = 160;           // rm_effects, its view and the window
constexpr float kBlock = 80.0f;          // the block instance's place, the effects' too
constexpr int32_t kOrange = 0x20C0FF;    // the effects' colour; the explosion's puff is black
constexpr uint32_t kSeed = 101; // the small ring and ellipse still live at frame 10

class EffectDrawTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::string> line = {"particles", "-game",
                                         std::string(ENGINE_BUILT_FIXTURES) + "/particles_effects.win", "-noaudio"};
        std::vector<char*> argv;
        for (std::string& token : line)
            argv.push_back(token.data());
        ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), FillNoCode));
        m_started = true;
        ASSERT_TRUE(Format2Game);
        FrameTick.sleepEnabled = false;
        Run_Start();
        m_running = true;
        ASSERT_NE(Runner.currentRoom, nullptr);
    }

    void TearDown() override
    {
        if (m_running) {
            EndGame();
            CarriedInstances_Free();
        }
        if (m_started)
            RunnerApp_Stop();
        RuntimeError_ResetState();
    }

    bool m_started = false;
    bool m_running = false;
};

// Columns: the twelve kinds in order. Rows: small under the block, small over it,
// then medium and large likewise.
TEST_F(EffectDrawTest, EachEffectInEachSizeUnderAndOverTheBlockAtFrameTen)
{
    constexpr int32_t kColumns = kEffectKindCount, kRows = 6;
    constexpr int32_t kWidth = kColumns * kRoom, kHeight = kRows * kRoom;
    std::vector<uint8_t> grid(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int32_t size = 0; size < 3; ++size) {
        for (int32_t kind = 0; kind < kEffectKindCount; ++kind) {
            for (const bool below : {true, false}) {
                Effect_Clear();
                Random_Seed(kSeed);
                Effect_Create(below, kind, kBlock, kBlock, size, kOrange);
                // A 30-step game: the effects keep their 30-step settings.
                ASSERT_EQ(Effect_SizeScale(), 1.0);
                for (int32_t frame = 0; frame < 10; ++frame)
                    Mainloop_Process();
                const FrameImage image = ReadBackFrame();
                if (image.pixels.empty())
                    GTEST_SKIP() << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
                ASSERT_EQ(image.width, kRoom);
                ASSERT_EQ(image.height, kRoom);
                const int32_t left = kind * kRoom, top = (2 * size + (below ? 0 : 1)) * kRoom;
                for (int32_t y = 0; y < kRoom; ++y)
                    std::memcpy(&grid[(static_cast<size_t>(top + y) * kWidth + left) * 4], image.At(0, y),
                                static_cast<size_t>(kRoom) * 4);
            }
        }
    }
    golden::ExpectGolden(grid.data(), kWidth, kHeight, "particles_effects.png");
}

} // namespace
