// Culling as the running program decides it, read back from real OpenGL frames
// (SDL's offscreen driver): a perspective camera shows a sprite beyond the room
// and does not tile a background; the legacy orthographic projection turns
// culling off for the sprites drawn under it. Also the presented-frame clock the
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

CompiledCodeEntry Code[] = {
    {"kzl_Object_obj_projector_Draw_0", {.event = &ProjectorDraw}},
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

Columns ReadColumns()
{
    Columns c;
    const FrameImage frame = ReadBackFrame();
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
