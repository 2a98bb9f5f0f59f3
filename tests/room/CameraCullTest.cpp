// Culling as the running program decides it, read back from real OpenGL frames
// (SDL's offscreen driver): a perspective camera shows a sprite beyond the room
// and does not tile a background; the legacy orthographic projection turns
// culling off for the sprites drawn under it; a perspective camera that game code
// destroys before its view is drawn keeps both. Also the presented-frame clock the
// drawing code's glyph caches read.
#include "render/FrameReadback.h"
#include "CRoom.h"
#include "Camera.h"
#include "CompiledCode.h"
#include "DrawEmitters.h"
#include "DrawTextures.h"
#include "GraphicsDisplay.h"
#include "Legacy3D.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "RoomFlow.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "SpriteDraw.h"
#include "SpriteRegistry.h"
#include "TestGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The projector's draw event: the legacy orthographic projection over (100, 0)-(164, 64),
// then the block at (120, 28), which lies beyond the room's view (0..64) but inside
// the projection. With CullAgain the no-cull flag is cleared before the draw.
bool CullAgain = false;

void ProjectorDraw(CInstance*, CInstance*)
{
    const bool saved = GR_3D_SpriteNoCull();
    GR_3D_SetProjectionOrtho(100.0f, 0.0f, 64.0f, 64.0f, 0.0f);
    if (CullAgain)
        GR_3D_SetSpriteNoCull(false);
    Sprite_Draw(Sprite_Data(0), 0.0, 120.0f, 28.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    GR_3D_SetSpriteNoCull(saved);
}

// Set: the script destroys view 0's camera once, while that camera is active (layer
// scripts also run in the pre-draw, under the default camera).
bool DropCamera = false;
int32_t Dropped = 0;

ScriptValue* DropCameraScript(CInstance*, CInstance*, ScriptValue* result, int32_t, ScriptValue**)
{
    const double camera = testgame::Call("view_get_camera", {0});
    if (DropCamera && camera >= 0 && testgame::Call("camera_get_active") == camera) {
        testgame::Call("camera_destroy", {camera});
        DropCamera = false;
        ++Dropped;
    }
    return result;
}

// The same, then a pass into a surface (set and reset as target) before the layer
// is drawn.
ScriptValue* SurfacePassScript(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                               ScriptValue** args)
{
    DropCameraScript(self, other, result, count, args);
    static double surface = -1;
    if (surface < 0 || testgame::Call("surface_exists", {surface}) != 1)
        surface = testgame::Call("surface_create", {8, 8});
    testgame::Call("surface_set_target", {surface});
    testgame::Call("draw_clear", {0});
    testgame::Call("surface_reset_target");
    return result;
}

constexpr double kNoScript = -1;
constexpr double kDropCameraScript = 0;
constexpr double kSurfacePassScript = 1;

CompiledCodeEntry Code[] = {
    {"kzl_Object_obj_projector_Draw_0", {.event = &ProjectorDraw}},
    {"kzl_Script_scr_drop_camera", {.script = &DropCameraScript}},
    {"kzl_Script_scr_surface_pass", {.script = &SurfacePassScript}},
};
void Fill(CompiledCodeDescriptor* descriptor)
{
    testgame::FillDescriptor(descriptor, Code);
}

// The columns of the frame holding the block's red and the tile's green.
struct Columns {
    int32_t redMin = 1 << 30, redMax = -1, greenMin = 1 << 30, greenMax = -1;
    bool Red() const { return redMax >= 0; }
    bool Green() const { return greenMax >= 0; }
};

Columns ColumnsOf(const FrameImage& frame)
{
    Columns c;
    if (frame.pixels.empty())
        return c;
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.At(x, y);
            if (p[0] > 150 && p[1] < 80 && p[2] < 80) {
                c.redMin = std::min(c.redMin, x);
                c.redMax = std::max(c.redMax, x);
            }
            if (p[0] < 80 && p[1] > 150 && p[2] < 100) {
                c.greenMin = std::min(c.greenMin, x);
                c.greenMax = std::max(c.greenMax, x);
            }
        }
    return c;
}

Columns ReadColumns()
{
    return ColumnsOf(ReadBackFrame());
}

class CameraCullTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string path = std::string(ENGINE_BUILT_FIXTURES) + "/room_cull.win";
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
        CullAgain = false;
        DropCamera = false;
        Dropped = 0;
        if (m_running) {
            EndGame();
            CarriedInstances_Free();
        }
        if (m_started)
            RunnerApp_Stop();
    }

    bool m_started = false;
    bool m_running = false;
};

// The room is 32 wide, its view 64: the block at x 48 is beyond the room. An
// orthographic camera culls against its view and tiles the backdrop across it; the
// same view through a perspective camera culls against the room, yet shows the
// block, and draws the backdrop once.
TEST_F(CameraCullTest, PerspectiveCameraDrawsBeyondTheRoomAndDoesNotTile)
{
    ASSERT_NE(GraphicsDisplay.frameTexture, nullptr) << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
    Mainloop_Process();
    const Columns ortho = ReadColumns();
    ASSERT_TRUE(ortho.Red());
    EXPECT_EQ(ortho.redMin, 48);
    EXPECT_EQ(ortho.redMax, 55);
    EXPECT_EQ(ortho.greenMin, 0);
    EXPECT_EQ(ortho.greenMax, 63) << "tiled across the view";

    CRoom* room = Runner.currentRoom;
    ASSERT_NE(room, nullptr);
    CCamera* camera = CameraManager.GetCamera(room->views[0].cameraId);
    ASSERT_NE(camera, nullptr);
    camera->BuildPerspective(32.0f, 32.0f);
    Mainloop_Process();
    const Columns perspective = ReadColumns();
    EXPECT_TRUE(perspective.Red()) << "the block beyond the room was culled";
    if (perspective.Red()) {
        EXPECT_GE(perspective.redMin, 47);
        EXPECT_LE(perspective.redMax, 56);
    }
    ASSERT_TRUE(perspective.Green());
    EXPECT_LE(perspective.greenMin, 1);
    EXPECT_LE(perspective.greenMax, 8) << "drawn once, not tiled";

    // Without the cameras' answer the same frame culls the block: it does lie
    // beyond the culling rectangle.
    const auto answer = DrawEmitters.perspectiveCamera;
    DrawEmitters.perspectiveCamera = nullptr;
    Mainloop_Process();
    DrawEmitters.perspectiveCamera = answer;
    EXPECT_FALSE(ReadColumns().Red());
}

// The projection shows (100, 0)-(164, 64): the block at x 120 lands at 20 although
// the room's culling rectangle ends at 64.
TEST_F(CameraCullTest, LegacyOrthographicProjectionDrawsUnculled)
{
    ASSERT_NE(GraphicsDisplay.frameTexture, nullptr) << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
    PendingRoomChange = 1;
    Mainloop_Process();
    Mainloop_Process();
    const Columns drawn = ReadColumns();
    ASSERT_TRUE(drawn.Red()) << "culled under the projection that turned culling off";
    EXPECT_EQ(drawn.redMin, 20);
    EXPECT_EQ(drawn.redMax, 27);
    EXPECT_FALSE(GR_3D_SpriteNoCull()) << "the event put the flag back";

    CullAgain = true;
    Mainloop_Process();
    EXPECT_FALSE(ReadColumns().Red()) << "with culling on, the block is outside the culling rectangle";
}

// The scripts of view 0's camera and of each layer (begin): the first that runs
// while that camera is active destroys it.
struct Dropper {
    const char* name;
    double cameraScript;
    double layerScript;
};

void PrintTo(const Dropper& dropper, std::ostream* os)
{
    *os << dropper.name;
}

class CameraDroppedTest : public CameraCullTest, public ::testing::WithParamInterface<Dropper> {};

// The view's perspective camera is destroyed before anything is drawn in it: the
// rest of the view is still drawn under its matrices, so it still shows the block
// beyond the room and draws the backdrop once, as in the frame that kept it; a
// pass into a surface puts them back as it does for the camera kept.
TEST_P(CameraDroppedTest, PerspectiveCameraDestroyedInItsViewKeepsItsCulling)
{
    ASSERT_NE(GraphicsDisplay.frameTexture, nullptr) << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
    CRoom* room = Runner.currentRoom;
    ASSERT_NE(room, nullptr);
    const int32_t id = room->views[0].cameraId;
    CCamera* camera = CameraManager.GetCamera(id);
    ASSERT_NE(camera, nullptr);
    camera->BuildPerspective(32.0f, 32.0f);
    const Dropper& dropper = GetParam();
    if (dropper.cameraScript != kNoScript)
        testgame::Call("camera_set_begin_script", {static_cast<double>(id), dropper.cameraScript});
    if (dropper.layerScript != kNoScript) {
        for (const char* layer : {"Instances", "Backdrop"})
            testgame::Call("layer_script_begin", {dropper.layerScript}, layer);
    }

    Mainloop_Process();
    const FrameImage kept = ReadBackFrame();
    const Columns shown = ColumnsOf(kept);
    ASSERT_TRUE(shown.Red());
    ASSERT_LE(shown.greenMax, 8);

    DropCamera = true;
    Mainloop_Process();
    ASSERT_EQ(Dropped, 1);
    ASSERT_EQ(CameraManager.GetCamera(id), nullptr);
    const FrameImage dropped = ReadBackFrame();
    const Columns drawn = ColumnsOf(dropped);
    EXPECT_TRUE(drawn.Red()) << "the block beyond the room was culled";
    EXPECT_TRUE(drawn.Green());
    EXPECT_LE(drawn.greenMax, 8) << "the backdrop was tiled";
    EXPECT_TRUE(dropped.pixels == kept.pixels) << "the frame differs from the one with the camera kept";
}

INSTANTIATE_TEST_SUITE_P(Routes, CameraDroppedTest,
                         ::testing::Values(Dropper{"CameraBeginScript", kDropCameraScript, kNoScript},
                                           Dropper{"LayerBeginScript", kNoScript, kDropCameraScript},
                                           Dropper{"CameraBeginScriptThenSurface", kDropCameraScript,
                                                   kSurfacePassScript},
                                           Dropper{"LayerBeginScriptThenSurface", kNoScript, kSurfacePassScript}),
                         [](const ::testing::TestParamInfo<Dropper>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A glyph cell drawn from in this frame is flushed before reuse; the clock that
// tells frames apart moves only when a frame is presented (the batch was flushed).
TEST_F(CameraCullTest, TheDrawingCodeCountsPresentedFrames)
{
    ASSERT_NE(GraphicsDisplay.frameTexture, nullptr) << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
    ASSERT_NE(DrawTextures.frame, nullptr);
    const uint64_t before = DrawTextures.frame();
    Mainloop_Process();
    EXPECT_EQ(DrawTextures.frame(), before + 1);
    PendingRoomChange = 1; // a frame that ends in a room change is not presented
    Mainloop_Process();
    EXPECT_EQ(DrawTextures.frame(), before + 1);
    Mainloop_Process();
    EXPECT_EQ(DrawTextures.frame(), before + 2);
}

} // namespace
