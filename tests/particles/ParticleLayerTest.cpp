// Particle systems on room layers through the running program: a packed game that
// uses layers, its rooms entered and left by the frame loop, and the frame the draw
// pass made read back (real OpenGL through SDL's offscreen driver).
#include "render/FrameReadback.h"

#include "CRoom.h"
#include "CompiledCode.h"
#include "Effects.h"
#include "FrameTimer.h"
#include "LayerBuiltinSupport.h"
#include "Layers.h"
#include "MainLoop.h"
#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "Profiler.h"
#include "ProfilerProbe.h"
#include "RoomFlow.h"
#include "RunnerApp.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <string>
#include <vector>

namespace {

// The fixture game brings no compiled code, so each list holds just a null entry.
CompiledVariableRef* g_variables[] = {nullptr};
CompiledFunctionRef* g_functions[] = {nullptr};
// The descriptor keeps the address of this pointer, so it has to outlive the call that fills the
// descriptor.
StackTraceFrame* g_stackTraceHead = nullptr;

// Handed to RunnerApp_Start as the callback that describes the compiled code. The descriptor is
// reset first, so fields not set here are zero.
void FillNoCode(CompiledCodeDescriptor* descriptor)
{
    *descriptor = CompiledCodeDescriptor{};
    descriptor->variables = g_variables;
    descriptor->functions = g_functions;
    descriptor->stackTraceHead = &g_stackTraceHead;
}

constexpr int32_t kEffects = 1;  // rm_first's "Effects" at depth 300
constexpr int32_t kSecondEffects = 5; // rm_second's "effects" at depth 40

// Runs the whole program in process for each test. The two flags record how far SetUp came,
// because TearDown also runs after an ASSERT has stopped SetUp halfway and must undo only what was
// started.
class ParticleLayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::string> line = {"particles", "-game",
                                         std::string(ENGINE_BUILT_FIXTURES) + "/particles_layers.win", "-noaudio"};
        std::vector<char*> argv;
        // The pointers lead into the strings of line, which must therefore not change or go away
        // before the start call returns.
        for (std::string& token : line)
            argv.push_back(token.data());
        ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), FillNoCode));
        m_started = true;
        ASSERT_TRUE(Format2Game);
        // The tests step frames by hand, so waiting for the frame rate would only slow them down.
        FrameTick.sleepEnabled = false;
        Run_Start();
        m_running = true;
        ASSERT_NE(Runner.currentRoom, nullptr);
    }

    void TearDown() override
    {
        // This is a global, and a value left by one test would redirect layer lookups in the next.
        LayerBuiltin::TargetRoomIndex = -1;
        if (m_running) {
            // Taken down in the reverse order of SetUp: the running game first, the program after
            // it.
            EndGame();
            CarriedInstances_Free();
        }
        if (m_started)
            RunnerApp_Stop();
        RuntimeError_ResetState();
    }

    // Only requests the change; the frame that follows carries it out, so the new room is current
    // on return.
    static void GoTo(int32_t room)
    {
        PendingRoomChange = room;
        Mainloop_Process();
    }

    // Looks in the current room only, so a layer id that belongs to another room does not count as
    // the system's layer.
    static CLayer* LayerOf(int32_t system)
    {
        return CLayerManager::GetLayerFromID(Runner.currentRoom, ParticleSystem_GetLayer(system));
    }

    bool m_started = false;
    bool m_running = false;
};

TEST_F(ParticleLayerTest, NewSystemsTakeTheirLayersAndClearingTakesThemOff)
{
    // Asking for no layer (-1) still files the system: a dynamic layer is made for it at its
    // depth, 0.
    const int32_t loose = ParticleSystem_Create(-1, true);
    ASSERT_GE(loose, 0);
    CLayer* dynamic = LayerOf(loose);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(dynamic->depth, 0);
    EXPECT_EQ(ParticleSystem_Get(loose)->depth, 0.0f);

    // A system made on a given layer takes over that layer's depth, 300. The false makes it end
    // with the room, which shows up as destroyAtRoomEnd.
    const int32_t onEffects = ParticleSystem_Create(kEffects, false);
    EXPECT_EQ(ParticleSystem_GetLayer(onEffects), kEffects);
    EXPECT_EQ(ParticleSystem_Get(onEffects)->depth, 300.0f);
    EXPECT_TRUE(ParticleSystem_Get(onEffects)->destroyAtRoomEnd);

    // No such layer: nothing is made.
    EXPECT_EQ(ParticleSystem_Create(77, true), -1);
    EXPECT_EQ(ParticleSystem_CountInUse(), 2);

    // Moving to another layer changes the depth as well, from 0 to -50.
    ParticleSystem_SetLayer(loose, 2);
    EXPECT_EQ(ParticleSystem_GetLayer(loose), 2);
    EXPECT_EQ(ParticleSystem_Get(loose)->depth, -50.0f);
    EXPECT_EQ(CLayerManager::GetLayerAtDepth(Runner.currentRoom, 0, true), nullptr)
        << "the emptied dynamic layer goes";

    // Clearing takes the system off its layer and also drops destroyAtRoomEnd, so it goes back to
    // being persistent.
    ParticleSystem_Clear(onEffects);
    EXPECT_EQ(ParticleSystem_GetLayer(onEffects), -1);
    EXPECT_FALSE(ParticleSystem_Get(onEffects)->destroyAtRoomEnd);
    EXPECT_EQ(CLayerManager::GetLayerFromID(Runner.currentRoom, kEffects)->elements.count, 0);
}

TEST_F(ParticleLayerTest, ALayerOfAnotherTargetRoomLeavesTheSystemOnTheCurrentRoomsDynamicLayer)
{
    // Layer ids are now looked up in room 1, so the id that is valid in the current room fails and
    // the one from rm_second is accepted.
    LayerBuiltin::TargetRoomIndex = 1;
    EXPECT_EQ(ParticleSystem_Create(kEffects, true), -1) << "the target room has no layer of that id";
    const int32_t ps = ParticleSystem_Create(kSecondEffects, true);
    ASSERT_GE(ps, 0);
    CLayer* layer = LayerOf(ps);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->dynamic);
    // The layer only has to exist in the target room; the system does not take its depth of 40 but
    // is filed in the current room at depth 0.
    EXPECT_EQ(layer->depth, 0);
    EXPECT_EQ(ParticleSystem_Get(ps)->depth, 0.0f);

    // Moved to a layer of another room, it waits without one for the next room.
    const int32_t moved = ParticleSystem_Create(-1, true);
    ParticleSystem_SetLayer(moved, kSecondEffects);
    EXPECT_EQ(ParticleSystem_GetLayer(moved), -1);
    // The target is reset before the room change, so that the new room files its systems among its
    // own layers.
    LayerBuiltin::TargetRoomIndex = -1;
    GoTo(2);
    EXPECT_NE(ParticleSystem_GetLayer(moved), -1);
}

TEST_F(ParticleLayerTest, ADepthChangeRefilesTheSystemWhenTheListsAreUpdated)
{
    const int32_t ps = ParticleSystem_Create(kEffects, true);
    ParticleSystem_Depth(ps, 70.9f);
    EXPECT_EQ(ParticleSystem_GetLayer(ps), kEffects) << "filed again only when the lists are brought up to date";
    Mainloop_Process();
    CLayer* layer = LayerOf(ps);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->dynamic);
    // Layer depths are whole numbers, and the fraction is cut off: 70.9 is filed at 70.
    EXPECT_EQ(layer->depth, 70);
}

TEST_F(ParticleLayerTest, PersistentSystemsFollowTheirLayerNamesAcrossRooms)
{
    const int32_t kept = ParticleSystem_Create(kEffects, true);
    const int32_t dropped = ParticleSystem_Create(kEffects, false);
    const int32_t loose = ParticleSystem_Create(-1, true);
    ParticleSystem_Depth(loose, 20.0f);
    // This frame files the loose system at depth 20 while still in the first room, so the room
    // change starts from settled layers.
    Mainloop_Process();

    // Three outcomes are checked: the system made with false is gone, the one on a named layer
    // finds its namesake, and the one on a dynamic layer gets a new dynamic layer at the same
    // depth.
    GoTo(1);
    EXPECT_FALSE(ParticleSystem_Exists(dropped));
    EXPECT_EQ(ParticleSystem_GetLayer(kept), kSecondEffects) << "the layer of the same name, any letter case";
    CLayer* layer = LayerOf(loose);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->dynamic);
    EXPECT_EQ(layer->depth, 20);

    // No layer of that name: one is made at the system's depth.
    GoTo(2);
    layer = LayerOf(kept);
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->dynamic);
    ASSERT_NE(layer->name, nullptr);
    EXPECT_STRCASEEQ(layer->name, "effects");
    // 300 comes from the first room. Joining rm_second's layer at depth 40 by name did not change
    // the system's own depth, so the layer made here still uses the old value.
    EXPECT_EQ(layer->depth, 300);
    EXPECT_EQ(ParticleSystem_CountInUse(), 2);
}

TEST_F(ParticleLayerTest, TheEffectSystemsSitOnDynamicLayersAtTheirDepthsInEveryRoom)
{
    // One effect in the lower system is enough to bring both effect systems into being.
    Effect_Create(true, kEffectRing, 32.0f, 32.0f, 0, 0xFFFFFF);
    const int32_t below = Effect_BelowSystem();
    const int32_t above = Effect_AboveSystem();
    ASSERT_TRUE(ParticleSystem_Exists(below));
    ASSERT_TRUE(ParticleSystem_Exists(above));
    const auto expectOnDynamicLayer = [](int32_t system, int32_t depth, const char* where) {
        CLayer* layer = LayerOf(system);
        // An ASSERT inside the lambda ends only that call; the test itself goes on with the next
        // check.
        ASSERT_NE(layer, nullptr) << where;
        EXPECT_TRUE(layer->dynamic) << where;
        EXPECT_EQ(layer->depth, depth) << where;
        EXPECT_EQ(ParticleSystem_Get(system)->depth, static_cast<float>(depth)) << where;
    };
    Mainloop_Process();
    expectOnDynamicLayer(below, 50, "rm_first");
    expectOnDynamicLayer(above, -15000, "rm_first");
    // The ring's one particle is still alive after a frame, so the system has not been emptied by
    // being filed on a layer.
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 1);

    // Kept across rooms, on the new room's layers.
    GoTo(1);
    ASSERT_TRUE(ParticleSystem_Exists(below));
    ASSERT_TRUE(ParticleSystem_Exists(above));
    expectOnDynamicLayer(below, 50, "rm_second");
    expectOnDynamicLayer(above, -15000, "rm_second");
}

TEST_F(ParticleLayerTest, TheLayerWalkDrawsASystemThatDrawsAutomatically)
{
    const int32_t ps = ParticleSystem_Create(kEffects, true);
    const int32_t square = ParticleType_Create();
    ParticleType_Shape(square, 2);
    ParticleType_Size(square, 0.25f, 0.25f, 0.0f, 0.0f);
    ParticleType_Colour1(square, 0x00FF00);
    ParticleSystem_CreateParticles(ps, 24.0f, 24.0f, square, 1);
    Mainloop_Process();
    FrameImage frame = ReadBackFrame();
    // Without a device nothing can be read back, and the test is skipped rather than failed.
    if (frame.pixels.empty())
        GTEST_SKIP() << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
    // The frame may be larger than the 64-unit room. If it is 128 pixels wide the scale is 2, and
    // the room point (24, 24) is read at pixel (48, 48).
    const float scale = static_cast<float>(frame.width) / 64.0f;
    // The frame is captured by reference, so after the second read-back assigns to it the same
    // lambda reads the new picture. Red goes into the lowest byte, the order in which the colours
    // here are written.
    const auto at = [&](int32_t x, int32_t y) {
        const uint8_t* p = frame.At(static_cast<int32_t>(x * scale), static_cast<int32_t>(y * scale));
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    };
    EXPECT_EQ(at(24, 24), 0x00FF00u);
    EXPECT_EQ(at(40, 40), 0u);

    // The particle stays in the system, so its absence from the next frame comes from the switch
    // alone.
    ParticleSystem_AutomaticDraw(ps, false);
    Mainloop_Process();
    frame = ReadBackFrame();
    EXPECT_EQ(at(24, 24), 0u);
}

TEST_F(ParticleLayerTest, TheFrameStageRunsInsideItsProfilerNode)
{
    // The main loop's start makes the profiler; this test steps the frames itself.
    Profiler_Create("", 0);
    // Enabled just around the two frames, so that the entries come from them.
    TheProfiler->SetEnabled(true);
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleType_Create();
    ParticleSystem_CreateParticles(ps, 0.0f, 0.0f, t, 1);
    Mainloop_Process();
    Mainloop_Process();
    TheProfiler->SetEnabled(false);
    // Two frames give an age of exactly 2: the stage updates each system once a frame, with
    // profiling on as well.
    EXPECT_EQ(ParticleSystem_Get(ps)->particles[0]->age, 2);
    // An entry's key holds the group in its top four bits and the stage number below them.
    const uint32_t key = static_cast<uint32_t>(kProfileEngine) << 28 | kStageParticlesUpdate;
    // The same key can turn up in several entries, so their calls are added up.
    uint64_t calls = 0;
    for (const ProfilerEntry& entry : TheProfiler->FoldedEntries())
        if (entry.key == key)
            calls += entry.calls;
    EXPECT_GE(calls, 1u);
    EXPECT_NE(TheProfiler->Report().find("ParticleSystem_UpdateAll"), std::string::npos);
}

} // namespace
