// Particles drawn through the running program: a packed fixture game loaded in
// process as the program loads it (its start-up makes the shape textures, its load
// finds the replacement images), particle systems drawn into a real OpenGL surface
// (SDL's offscreen driver) and read back, compared with golden PNGs made once and
// looked at. Set PARTICLES_WRITE_GOLDEN=1 to write them again.
#include "GoldenImage.h"
#include "render/FrameReadback.h"

#include "CompiledCode.h"
#include "DrawState.h"
#include "FrameTimer.h"
#include "GPUStateCache.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "ParticleDraw.h"
#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "Primitives.h"
#include "RoomFlow.h"
#include "RunnerApp.h"
#include "RuntimeError.h"
#include "Surfaces.h"
#include "TextureEmitters.h"
#include "VertexBuilder.h"

#include <gtest/gtest.h>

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

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF, kGrey = 0x404040;

class ParticleDrawTest : public testing::Test {
protected:
    virtual const char* Game() const { return "particles_draw"; }
    virtual int32_t Width() const { return 256; }
    virtual int32_t Height() const { return 144; }

    void SetUp() override
    {
        std::vector<std::string> line = {"particles", "-game",
                                         std::string(ENGINE_BUILT_FIXTURES) + "/" + Game() + ".win", "-noaudio"};
        std::vector<char*> argv;
        for (std::string& token : line)
            argv.push_back(token.data());
        ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), FillNoCode));
        m_started = true;
        // Made by the start-up step whether or not a device exists.
        for (int32_t shape = 0; shape < kParticleShapeCount; ++shape)
            ASSERT_NE(Particle_ShapeTexture(shape), nullptr) << shape;
        m_surface = Surface_Create(Width(), Height(), -1);
        if (m_surface < 0 || !Surface_Exists(m_surface))
            GTEST_SKIP() << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
        Surface_SetTarget(0, m_surface);
        Draw_ClearAlpha(0, 1.0);
    }

    void TearDown() override
    {
        MEM_FREE(m_pixels);
        if (m_started)
            RunnerApp_Stop();
        RuntimeError_ResetState();
    }

    // A type drawing a shape in a colour; everything else as created.
    static int32_t ShapeType(int32_t shape, uint32_t colour = 0xFFFFFF)
    {
        const int32_t t = ParticleType_Create();
        ParticleType_Shape(t, shape);
        ParticleType_Colour1(t, colour);
        return t;
    }

    void ReadBack()
    {
        Surface_ResetTarget();
        m_pixels = Surface_GrabPixels(m_surface, 0, 0, Width(), Height());
        ASSERT_NE(m_pixels, nullptr);
    }

    uint32_t Rgb(int32_t x, int32_t y) const
    {
        const uint8_t* p = m_pixels + (static_cast<size_t>(y) * Width() + x) * 4;
        return p[0] | p[1] << 8 | p[2] << 16;
    }

    void ExpectGolden(const char* name) { golden::ExpectGolden(m_pixels, Width(), Height(), name); }

    bool m_started = false;
    int32_t m_surface = -1;
    uint8_t* m_pixels = nullptr;
};

// The built-in shapes only: a game file without replacement images.
class ParticleShapesTest : public ParticleDrawTest {
protected:
    const char* Game() const override { return "draw_scene"; }
    int32_t Width() const override { return 448; }
    int32_t Height() const override { return 128; }
};

TEST_F(ParticleShapesTest, EachBuiltInShapeDrawsItsTexture)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        EXPECT_EQ(Particle_ShapeOverride(shape), nullptr);
        ParticleSystem_CreateParticles(ps, 32.0f + 64.0f * static_cast<float>(shape % 7),
                                       32.0f + 64.0f * static_cast<float>(shape / 7), ShapeType(shape), 1);
    }
    ParticleSystem_Draw(ps);
    ReadBack();
    ExpectGolden("particles_shapes.png");
}

TEST_F(ParticleDrawTest, SpritesReplacementStarBlendingAndDrawOrders)
{
    // A grey band under the blended pair shows what additive blending adds.
    Draw_SetColour(kGrey);
    Draw_SetAlpha(1.0);
    Draw_Rectangle(0.0f, 60.0f, 255.0f, 100.0f, false);

    // Sprite particles: frame 0 at scale 2, frame 1 (the start frame an animated
    // type reaches after one step) turned a quarter.
    const int32_t sprites = ParticleSystem_Create(-1, true);
    const int32_t still = ParticleType_Create();
    ParticleType_Sprite(still, 0, false, false, false);
    ParticleType_Size(still, 2.0f, 2.0f, 0.0f, 0.0f);
    const int32_t turned = ParticleType_Create();
    ParticleType_Sprite(turned, 0, true, false, false);
    ParticleType_Orientation(turned, 90.0f, 90.0f, 0.0f, 0.0f, false);
    ParticleSystem_CreateParticles(sprites, 16.0f, 16.0f, still, 1);
    ParticleSystem_CreateParticles(sprites, 40.0f, 16.0f, turned, 1);
    ParticleSystem_Get(sprites)->particles[1]->age = 1;

    // The game's "PT_SHAPE_STAR" stands in for the star, about its centre.
    ASSERT_NE(Particle_ShapeOverride(4), nullptr);
    const int32_t stars = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(stars, 100.0f, 30.0f, ShapeType(4), 1);

    // An additive disk, then a normal square over part of it, both half bright.
    const int32_t blended = ParticleSystem_Create(-1, true);
    const int32_t add = ShapeType(1, 0x000080);
    ParticleType_Blend(add, true);
    ParticleType_Size(add, 0.5f, 0.5f, 0.0f, 0.0f);
    const int32_t normal = ShapeType(2, 0x008000);
    ParticleType_Size(normal, 0.25f, 0.25f, 0.0f, 0.0f);
    ParticleSystem_CreateParticles(blended, 40.0f, 80.0f, add, 1);
    ParticleSystem_CreateParticles(blended, 52.0f, 80.0f, normal, 1);

    // Two overlapping squares, red born first: old to new leaves green on top,
    // new to old red; the system's offset moves the second pair.
    const int32_t square = ShapeType(2);
    ParticleType_Size(square, 0.25f, 0.25f, 0.0f, 0.0f);
    const int32_t oldFirst = ParticleSystem_Create(-1, true);
    const int32_t newFirst = ParticleSystem_Create(-1, true);
    for (int32_t ps : {oldFirst, newFirst}) {
        ParticleSystem_CreateParticlesColour(ps, 150.0f, 80.0f, square, kRed, 1);
        ParticleSystem_CreateParticlesColour(ps, 158.0f, 88.0f, square, kGreen, 1);
    }
    ParticleSystem_DrawOrder(newFirst, false);
    ParticleSystem_Position(newFirst, 50.0f, 0.0f);

    // A line turned 30 degrees at half alpha, and a sprite whose two frames are
    // spread over its life, halfway through it (the second frame).
    const int32_t extras = ParticleSystem_Create(-1, true);
    const int32_t line = ShapeType(3, kYellow);
    ParticleType_Orientation(line, 30.0f, 30.0f, 0.0f, 0.0f, false);
    ParticleType_Alpha1(line, 0.5f);
    ParticleSystem_CreateParticles(extras, 200.0f, 30.0f, line, 1);
    const int32_t stretched = ParticleType_Create();
    ParticleType_Sprite(stretched, 0, true, true, false);
    ParticleType_Life(stretched, 10, 10);
    ParticleSystem_CreateParticles(extras, 200.0f, 120.0f, stretched, 1);
    ParticleSystem_Get(extras)->particles[1]->age = 5;

    for (int32_t ps : {sprites, stars, blended, oldFirst, newFirst, extras})
        ParticleSystem_Draw(ps);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_SrcBlend), 5u) << "normal blending after the system";
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_DestBlend), 6u);
    ReadBack();

    EXPECT_EQ(Rgb(10, 10), kRed) << "the sprite's red corner, twice as large about its origin";
    EXPECT_EQ(Rgb(20, 20), kGreen);
    EXPECT_EQ(Rgb(40, 16), kBlue) << "the second frame";
    EXPECT_EQ(Rgb(100, 30), kYellow) << "the replacement star's cross";
    EXPECT_EQ(Rgb(70, 0), kBlue) << "its blue corner: drawn about (32, 32)";
    EXPECT_EQ(Rgb(32, 80), 0x404040u + 0x000080u) << "additive over the grey band";
    EXPECT_EQ(Rgb(52, 80), 0x008000u) << "the normal square replaces what is below";
    EXPECT_EQ(Rgb(154, 84), kGreen) << "old to new: the newest on top";
    EXPECT_EQ(Rgb(204, 84), kRed) << "new to old: the oldest on top";
    EXPECT_EQ(Rgb(200, 120), kBlue) << "age 5 of 10 shows frame 1 of 2";
    EXPECT_EQ(Rgb(200, 30), 0x007F7Fu) << "the line's yellow at half alpha (alpha byte 127)";
    ExpectGolden("particles_scene.png");
}

TEST_F(ParticleDrawTest, DepthWalkDrawsTheSystemsWithinAHundredthOfTheDepth)
{
    const int32_t near = ParticleSystem_Create(-1, true);
    const int32_t far = ParticleSystem_Create(-1, true);
    const int32_t hidden = ParticleSystem_Create(-1, true);
    ParticleSystem_Depth(near, 100.005f);
    ParticleSystem_Depth(far, 100.02f);
    ParticleSystem_Depth(hidden, 100.0f);
    ParticleSystem_AutomaticDraw(hidden, false);
    const int32_t square = ShapeType(2);
    ParticleType_Size(square, 0.25f, 0.25f, 0.0f, 0.0f);
    ParticleSystem_CreateParticlesColour(near, 20.0f, 20.0f, square, kRed, 1);
    ParticleSystem_CreateParticlesColour(far, 60.0f, 20.0f, square, kGreen, 1);
    ParticleSystem_CreateParticlesColour(hidden, 100.0f, 20.0f, square, kBlue, 1);
    EXPECT_FLOAT_EQ(ParticleSystem_MaxDepth(), 100.02f);
    EXPECT_FLOAT_EQ(ParticleSystem_NextDepthBelow(100.02f), 100.005f);
    ParticleSystem_DrawAtDepth(100.0f);
    ReadBack();
    EXPECT_EQ(Rgb(20, 20), kRed);
    EXPECT_EQ(Rgb(60, 20), 0u);
    EXPECT_EQ(Rgb(100, 20), 0u) << "a system that does not draw automatically";
}

TEST_F(ParticleDrawTest, WithoutLayersTheRoomDrawsSystemsAmongTheInstancesByDepth)
{
    Surface_ResetTarget();
    FrameTick.sleepEnabled = false;
    Run_Start();
    // Behind the block instance (depth 0) and in front of it.
    const int32_t behind = ParticleSystem_Create(-1, true);
    const int32_t front = ParticleSystem_Create(-1, true);
    ParticleSystem_Depth(behind, 10.0f);
    ParticleSystem_Depth(front, -10.0f);
    const int32_t big = ShapeType(2, kYellow);
    ParticleType_Size(big, 0.25f, 0.25f, 0.0f, 0.0f);
    const int32_t small = ShapeType(2);
    ParticleType_Size(small, 0.0625f, 0.0625f, 0.0f, 0.0f);
    ParticleSystem_CreateParticles(behind, 64.0f, 64.0f, big, 1);
    ParticleSystem_CreateParticles(front, 66.0f, 66.0f, small, 1);
    Mainloop_Process();
    const FrameImage frame = ReadBackFrame();
    EndGame();
    CarriedInstances_Free();
    ASSERT_FALSE(frame.pixels.empty());
    const float scale = static_cast<float>(frame.width) / 256.0f;
    const auto at = [&](int32_t x, int32_t y) {
        const uint8_t* p = frame.At(static_cast<int32_t>(x * scale), static_cast<int32_t>(y * scale));
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    };
    EXPECT_EQ(at(57, 57), kYellow) << "the deeper system around the instance";
    EXPECT_NE(at(61, 61), kYellow) << "the instance's sprite over it";
    EXPECT_NE(at(61, 61), 0u);
    EXPECT_EQ(at(66, 66), 0xFFFFFFu) << "the nearer system over the instance";
}

} // namespace
