// The physics_particle_* built-ins as compiled code calls them, where the world's
// step matters: the dead leave at the next step, an emptied group's id reads
// empty, region polygons use their first eight points, and the no-world texts in
// a room without a world.
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "PhysicsParticleBuiltins.h"
#include "PhysicsTestSupport.h"
#include "SoftParticles.h"

#include "CDS_List.h"
#include "CRoom.h"
#include "CodeFunction.h"
#include "DsSlots.h"
#include "RunnerState.h"
#include "world/BuiltinCallSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using worldtest::Arg;
using worldtest::CallBuiltin;
using worldtest::CallNumber;

class PhysicsParticleBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Physics_Install();
        Code_Function_Free();
        PhysicsParticle_RegisterBuiltins();
        world = std::make_unique<CPhysicsWorld>(0.1f, 60);
        world->SetGravity(0.0f, 0.0f);
        room.physicsWorld = world.get();
        Runner.currentRoom = &room;
    }
    void TearDown() override
    {
        Runner.currentRoom = nullptr;
        room.physicsWorld = nullptr;
        world.reset();
        Code_Function_Free();
        Physics_Remove();
    }
    double Particle(double x, double y, double category = 0)
    {
        return CallNumber("physics_particle_create", nullptr, {0, x, y, 0, 0, 0xFFFFFF, 1, category});
    }
    // A list holding the numbers, for the polygon region.
    static int32_t List(std::initializer_list<double> numbers)
    {
        auto* list = new CDS_List();
        for (double n : numbers) {
            ScriptValue v;
            SetReal(&v, n);
            list->Add(&v);
        }
        return DsList_FindFreeSlot(list);
    }

    ReportCapture reports;
    CRoom room;
    std::unique_ptr<CPhysicsWorld> world;
};

TEST_F(PhysicsParticleBuiltinsTest, TheDeadLeaveAtTheNextStepAndAnEmptiedGroupReadsEmpty)
{
    for (int i = 0; i < 4; ++i)
        Particle(20 + 40 * i, 20);
    CallBuiltin("physics_particle_group_begin", nullptr, {0, 0, 200, 200, 0, 0, 0, 0, 0xFF, 1, 1, 3});
    CallBuiltin("physics_particle_group_circle", nullptr, {15, 0});
    const double group = CallNumber("physics_particle_group_end", nullptr);
    ASSERT_EQ(group, 0);
    const double inGroup = CallNumber("physics_particle_group_count", nullptr, {group});
    ASSERT_GT(inGroup, 0);
    EXPECT_EQ(CallNumber("physics_particle_count", nullptr), 4 + inGroup);

    CallBuiltin("physics_particle_delete", nullptr, {1});
    CallBuiltin("physics_particle_delete_region_box", nullptr, {200, 200, 40, 40});
    EXPECT_EQ(CallNumber("physics_particle_count", nullptr), 4 + inGroup);
    world->Update(60, false);
    EXPECT_EQ(CallNumber("physics_particle_count", nullptr), 3);
    // The group went with its last particle: its id reads as an empty slot.
    EXPECT_EQ(CallNumber("physics_particle_group_count", nullptr, {group}), 0);
    EXPECT_EQ(CallNumber("physics_particle_group_get_x", nullptr, {group}), 0);
    EXPECT_EQ(CallNumber("physics_particle_get_group_flags", nullptr, {group}), 0);
    CallBuiltin("physics_particle_set_group_flags", nullptr, {group, 1});
    CallBuiltin("physics_particle_group_join", nullptr, {group, group});
    CallBuiltin("physics_particle_group_delete", nullptr, {group});
    // Survivors close up in order.
    EXPECT_NEAR(world->Particles().position[1].x, 10.0f, 1e-5);
    // The slot is free again.
    EXPECT_EQ(CallNumber("physics_particle_group_end", nullptr), 0);
    EXPECT_TRUE(reports.Reports().empty());
}

TEST_F(PhysicsParticleBuiltinsTest, RegionPolygonsUseTheirFirstEightPoints)
{
    // A particle at each corner's reach of an octagon, and one beyond it where a
    // ninth point would have stretched the polygon.
    Particle(100, 100);
    Particle(180, 100);
    const int32_t nine = List({90, 80, 110, 80, 120, 90, 120, 110, 110, 120, 90, 120, 80, 110, 80, 90, 200, 100});
    CallBuiltin("physics_particle_delete_region_poly", nullptr, {nine});
    const std::vector<uint32_t>& flags = world->Particles().flags;
    EXPECT_NE(flags[0] & kParticleZombie, 0u);
    EXPECT_EQ(flags[1] & kParticleZombie, 0u);
    // An odd count drops the last number; two points make no polygon.
    const int32_t odd = List({170, 90, 190, 90, 190, 110, 170, 110, 5});
    CallBuiltin("physics_particle_delete_region_poly", nullptr, {odd});
    EXPECT_NE(flags[1] & kParticleZombie, 0u);
    Particle(10, 10);
    const int32_t line = List({0, 0, 40, 40});
    CallBuiltin("physics_particle_delete_region_poly", nullptr, {line});
    EXPECT_EQ(flags[2] & kParticleZombie, 0u);
    for (int32_t handle : {nine, odd, line})
        delete DsLists.Take(handle);
    EXPECT_TRUE(reports.Reports().empty());
}

TEST_F(PhysicsParticleBuiltinsTest, ARoomWithoutAWorldGivesEachItsOwnTextAndPresetResult)
{
    room.physicsWorld = nullptr;
    const struct {
        const char* name;
        std::vector<Arg> args;
        const char* prefix;
        bool minusOne;
    } rows[] = {
        {"physics_particle_create", {0, 0, 0, 0, 0, 0, 0, 0}, "physics_particle_create() ", true},
        {"physics_particle_draw", {0, 0, 0, 0}, "physics_particles_draw() ", false},
        {"physics_particle_get_data", {0, 1}, "physics_particle_data() ", true},
        {"physics_particle_get_max_count", {}, "physics_particle_max_count() ", true},
        {"physics_particle_group_circle", {5, 0}, "physics_particle_group_circle() ", false},
        {"physics_particle_group_end", {}, "physics_particle_group_end() ", true},
        {"physics_particle_group_get_ang_vel", {0}, "physics_particle_group_get_ang_vel() ", true},
    };
    for (const auto& row : rows) {
        reports.Reports().clear();
        const ScriptValue result = CallBuiltin(row.name, nullptr, row.args);
        ASSERT_EQ(reports.Reports().size(), 1u) << row.name;
        const std::string text = std::string(row.prefix) + "The current room does not have a physics world representation";
        // The dialog's lines end in CR LF.
        EXPECT_NE(reports.Reports()[0].find("\n" + text + "\r\n"), std::string::npos) << reports.Reports()[0];
        if (row.minusOne)
            EXPECT_EQ(result.real, -1) << row.name;
        else
            EXPECT_EQ(ValueKindOf(&result), static_cast<uint32_t>(VALUE_UNDEFINED)) << row.name;
    }
}

} // namespace
