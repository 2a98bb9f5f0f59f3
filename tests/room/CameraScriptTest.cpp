// Game code that destroys a camera the room draw is still using: a camera's own
// update or begin script, a begin script removing the next view's camera, a draw
// event removing the active camera. Run through the real frame (SDL offscreen);
// the sanitizer build turns any use of the freed camera into a failure. Also what
// such a view shows, read back from the frame.
#include "render/FrameReadback.h"
#include "CRoom.h"
#include "Camera.h"
#include "CompiledCode.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "RoomFlow.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "TestGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Hook { Update, Begin, Draw };

struct Case {
    const char* name;
    Hook hook;
    bool ownCamera; // else the next view's
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The camera the game code destroys (-1: nothing left to do) and what ran.
int32_t Victim = -1;
bool DrawDestroysActive = false;
// The camera script also destroys the id twice and makes a camera after (-1: not yet).
bool Remake = false;
int32_t Remade = -1;
int32_t Destroys = 0;
int32_t Ends = 0;
// The camera script first moves the active camera's view to this x (0: leaves it).
double MoveTo = 0;
// The draw event draws a red block in view 0's half and a green one in view 1's.
bool DrawBlocks = false;

void DestroyVictim()
{
    if (Victim < 0)
        return;
    testgame::Call("camera_destroy", {static_cast<double>(Victim)});
    Victim = -1;
    ++Destroys;
}

ScriptValue* CameraScript(CInstance*, CInstance*, ScriptValue* result, int32_t, ScriptValue**)
{
    if (MoveTo != 0)
        testgame::Call("camera_set_view_pos", {testgame::Call("camera_get_active"), MoveTo, 0});
    const int32_t victim = Victim;
    DestroyVictim();
    if (Remake && victim >= 0) {
        testgame::Call("camera_destroy", {static_cast<double>(victim)});
        Remade = static_cast<int32_t>(testgame::Call("camera_create"));
    }
    return result;
}

ScriptValue* EndScript(CInstance*, CInstance*, ScriptValue* result, int32_t, ScriptValue**)
{
    ++Ends;
    return result;
}

void WatchDraw(CInstance*, CInstance*)
{
    if (DrawBlocks) {
        testgame::Call("draw_set_colour", {0x0000FF});
        testgame::Call("draw_rectangle", {4, 8, 11, 55, 0});
        testgame::Call("draw_set_colour", {0x00FF00});
        testgame::Call("draw_rectangle", {40, 8, 47, 55, 0});
    }
    if (!DrawDestroysActive)
        return;
    DrawDestroysActive = false;
    Victim = static_cast<int32_t>(testgame::Call("camera_get_active"));
    DestroyVictim();
}

CompiledCodeEntry Code[] = {
    {"kzl_Object_obj_watch_Draw_0", {.event = &WatchDraw}},
    {"kzl_Script_scr_camera", {.script = &CameraScript}},
    {"kzl_Script_scr_end", {.script = &EndScript}},
};
void Fill(CompiledCodeDescriptor* descriptor)
{
    testgame::FillDescriptor(descriptor, Code);
}

constexpr double kCameraScript = 0;
constexpr double kEndScript = 1;

class CameraFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Victim = -1;
        DrawDestroysActive = false;
        Remake = false;
        Remade = -1;
        Destroys = 0;
        Ends = 0;
        MoveTo = 0;
        DrawBlocks = false;
        std::string path = std::string(ENGINE_BUILT_FIXTURES) + "/room_camscript.win";
        std::vector<std::string> line = {"room_draw_tests", "-game", path, "-noaudio"};
        std::vector<char*> argv;
        for (std::string& token : line)
            argv.push_back(token.data());
        ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &Fill));
        m_started = true;
        FrameTick.sleepEnabled = false;
        Run_Start();
        m_running = true;
        Mainloop_Process();
    }

    void TearDown() override
    {
        if (m_running) {
            EndGame();
            CarriedInstances_Free();
        }
        if (m_started)
            RunnerApp_Stop();
    }

    static double Width(int32_t id) { return testgame::Call("camera_get_view_width", {static_cast<double>(id)}); }

    bool m_started = false;
    bool m_running = false;
};

class CameraScriptTest : public CameraFrameTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CameraScriptTest, DestroyedCameraIsGoneAtOnceAndNeverUsedAgain)
{
    const Case& c = GetParam();
    CRoom* room = Runner.currentRoom;
    ASSERT_NE(room, nullptr);
    const int32_t first = room->views[0].cameraId;
    const int32_t second = room->views[1].cameraId;
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_NE(first, second);
    ASSERT_EQ(Width(first), 32);
    ASSERT_EQ(Width(second), 32);
    for (const int32_t id : {first, second})
        testgame::Call("camera_set_end_script", {static_cast<double>(id), kEndScript});

    const int32_t victim = c.ownCamera ? first : second;
    const int32_t survivor = c.ownCamera ? second : first;
    switch (c.hook) {
    case Hook::Update:
        testgame::Call("camera_set_update_script", {static_cast<double>(first), kCameraScript});
        break;
    case Hook::Begin:
        testgame::Call("camera_set_begin_script", {static_cast<double>(first), kCameraScript});
        break;
    case Hook::Draw:
        DrawDestroysActive = true;
        break;
    }
    Victim = c.hook == Hook::Draw ? -1 : victim;

    Ends = 0;
    Mainloop_Process();
    EXPECT_EQ(Destroys, 1);
    EXPECT_EQ(Width(victim), -1) << "the destroyed id is refused";
    EXPECT_EQ(Width(survivor), 32);
    EXPECT_EQ(testgame::Call("camera_get_active"), -1) << "no camera stays active after the draw";
    // The next view's camera went before its turn, and the draw event's camera
    // before its end: neither end script runs for the destroyed camera.
    EXPECT_EQ(Ends, 1);

    // Later frames draw the surviving view only, and nothing brings the id back.
    Ends = 0;
    Mainloop_Process();
    Mainloop_Process();
    EXPECT_EQ(Destroys, 1);
    EXPECT_EQ(Ends, 2);
    EXPECT_EQ(Width(victim), -1);
    EXPECT_EQ(room->views[c.ownCamera ? 1 : 0].cameraId, survivor);
}

// A begin script destroys its camera (twice) and makes one that takes the freed id:
// the new camera is a live one of its own, and the destroyed one's late delete
// leaves it alone.
TEST_F(CameraFrameTest, CameraMadeOnTheIdOfAHeldCameraIsItsOwn)
{
    CRoom* room = Runner.currentRoom;
    ASSERT_NE(room, nullptr);
    const int32_t first = room->views[0].cameraId;
    const int32_t second = room->views[1].cameraId;
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    for (const int32_t id : {first, second})
        testgame::Call("camera_set_end_script", {static_cast<double>(id), kEndScript});
    testgame::Call("camera_set_begin_script", {static_cast<double>(first), kCameraScript});
    Victim = first;
    Remake = true;

    Ends = 0;
    Mainloop_Process();
    ASSERT_EQ(Remade, first) << "the freed id is taken again at once";
    EXPECT_EQ(Destroys, 1);
    EXPECT_EQ(Ends, 1) << "only the second view's camera ends";
    CCamera* remade = CameraManager.GetCamera(Remade);
    ASSERT_NE(remade, nullptr);
    EXPECT_FALSE(remade->Destroyed());
    testgame::Call("camera_set_view_size", {static_cast<double>(Remade), 20, 24});
    EXPECT_EQ(Width(Remade), 20);

    // The view names the id, so the new camera draws it from now on.
    Ends = 0;
    Mainloop_Process();
    Mainloop_Process();
    EXPECT_EQ(Destroys, 1);
    EXPECT_EQ(Ends, 2);
    EXPECT_EQ(CameraManager.GetCamera(Remade), remade);
    EXPECT_EQ(Width(Remade), 20);
    EXPECT_EQ(testgame::Call("camera_get_view_height", {static_cast<double>(Remade)}), 24);
    EXPECT_EQ(Width(second), 32);
}

// The first and last columns holding the red block and the green one (-1: none).
struct Blocks {
    int32_t red[2] = {-1, -1};
    int32_t green[2] = {-1, -1};
};

void Grow(int32_t span[2], int32_t x)
{
    span[0] = span[0] < 0 ? x : std::min(span[0], x);
    span[1] = std::max(span[1], x);
}

Blocks ReadBlocks(const FrameImage& frame)
{
    Blocks b;
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.At(x, y);
            if (p[0] > 150 && p[1] < 80 && p[2] < 80)
                Grow(b.red, x);
            if (p[0] < 80 && p[1] > 150 && p[2] < 80)
                Grow(b.green, x);
        }
    return b;
}

// Where the begin script moves view 0's camera to (0: it stays at 0).
class BeginScriptFramingTest : public CameraFrameTest, public ::testing::WithParamInterface<double> {};

// A view's camera whose own begin script destroys it frames that view once more as
// the script left it: the frame equals the one whose begin script makes the same
// move and keeps the camera.
TEST_P(BeginScriptFramingTest, CameraDestroyedByItsBeginScriptFramesItsViewAsLeft)
{
    ASSERT_NE(GraphicsDisplay.frameTexture, nullptr) << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
    CRoom* room = Runner.currentRoom;
    ASSERT_NE(room, nullptr);
    const int32_t first = room->views[0].cameraId;
    ASSERT_GE(first, 0);
    testgame::Call("camera_set_begin_script", {static_cast<double>(first), kCameraScript});
    DrawBlocks = true;
    MoveTo = GetParam();
    const auto moved = static_cast<int32_t>(MoveTo);

    Mainloop_Process();
    const FrameImage kept = ReadBackFrame();
    ASSERT_FALSE(kept.pixels.empty());
    const Blocks shown = ReadBlocks(kept);
    // Ports and views are both 32 wide: room x maps to port x one to one.
    ASSERT_EQ(shown.red[0], 4 - moved);
    ASSERT_EQ(shown.red[1], 11 - moved);
    ASSERT_EQ(shown.green[0], 40);
    ASSERT_EQ(shown.green[1], 47);

    Victim = first;
    Mainloop_Process();
    ASSERT_EQ(Destroys, 1);
    ASSERT_EQ(Width(first), -1);
    const FrameImage destroyed = ReadBackFrame();
    const Blocks drawn = ReadBlocks(destroyed);
    EXPECT_EQ(drawn.red[0], 4 - moved);
    EXPECT_EQ(drawn.red[1], 11 - moved);
    EXPECT_EQ(drawn.green[0], 40);
    EXPECT_EQ(drawn.green[1], 47);
    EXPECT_TRUE(destroyed.pixels == kept.pixels) << "the frame differs from the one with the camera kept";
}

INSTANTIATE_TEST_SUITE_P(Moves, BeginScriptFramingTest, ::testing::Values(0.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 0 ? std::string("Unmoved") : std::string("MovedRight");
                         });

INSTANTIATE_TEST_SUITE_P(Routes, CameraScriptTest,
                         ::testing::Values(Case{"UpdateScriptDestroysItsCamera", Hook::Update, true},
                                           Case{"BeginScriptDestroysItsCamera", Hook::Begin, true},
                                           Case{"BeginScriptDestroysTheNextViewsCamera", Hook::Begin, false},
                                           Case{"DrawEventDestroysTheActiveCamera", Hook::Draw, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
