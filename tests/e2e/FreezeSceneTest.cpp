// A game with the freeze-while-inactive option in the running program (real
// window back end on SDL's offscreen driver): focus events reach the window
// through the message pump, and the step stops while the window is inactive.
#include "CompiledCode.h"
#include "MainLoop.h"
#include "MainWindow.h"
#include "RoomFlow.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "TestGame.h"
#include "Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int32_t Steps = 0;

void CounterStep(CInstance*, CInstance*)
{
    ++Steps;
}

CompiledCodeEntry Code[] = {
    {"kzl_Object_oCounter_Step_0", {.event = &CounterStep}},
};

void Fill(CompiledCodeDescriptor* descriptor)
{
    testgame::FillDescriptor(descriptor, Code);
}

// What the window system sends when the window gains or loses the focus.
void SendFocus(bool gained)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    event.window.windowID = SDL_GetWindowID(MainWindow_Get());
    SDL_PushEvent(&event);
    Window_ProcessMessages();
}

TEST(FreezeSceneTest, TheStepStopsWhileTheWindowIsInactive)
{
    std::string path = std::string(ENGINE_BUILT_FIXTURES) + "/e2e_freeze.win";
    std::vector<std::string> line = {"freeze_scene_tests", "-game", path, "-noaudio"};
    std::vector<char*> argv;
    for (std::string& token : line)
        argv.push_back(token.data());
    ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &Fill));
    ASSERT_NE(MainWindow_Get(), nullptr) << "no window (SDL_VIDEODRIVER=offscreen)";
    FrameTick.sleepEnabled = false;
    Run_Start();

    // A new window is active until it loses the focus.
    Mainloop_Process();
    Mainloop_Process();
    EXPECT_EQ(Steps, 2);
    const int32_t frames = FrameCounter;

    SendFocus(false);
    for (int i = 0; i < 3; ++i)
        Mainloop_Process();
    EXPECT_EQ(Steps, 2) << "no step event while inactive";
    EXPECT_EQ(FrameCounter, frames) << "nor a counted frame";

    SendFocus(true);
    Mainloop_Process();
    EXPECT_EQ(Steps, 3);
    EXPECT_EQ(FrameCounter, frames + 1);

    EndGame();
    CarriedInstances_Free();
    RunnerApp_Stop();
}

} // namespace
