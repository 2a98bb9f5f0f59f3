// Physics built-ins on one world, with values from the input (infinities, NaN,
// huge and tiny numbers among them), the world stepped as a frame steps it
// after every call. The physics library's own checks are live (the system's
// library keeps its asserts): an input that gets a value it forbids past the
// built-ins ends the run there.
//
// The game is physics_builtins: a room with three instances, whose positions
// are put back after each input. Input: the world's scale (a value), then calls
// of three bytes and their values: the built-in or a phy_* variable write, the
// instance that is self (and other), and the steps the world takes after it (0-3).
// An argument that is an instance, fixture, joint or particle group takes one byte
// that picks among the live ones (joints over joints, bodies switched and changed
// under them, deletes), or above 239 a value. A value is one byte: an entry of
// kValues, an instance, one of the live fixtures, joints or particle groups (the
// next byte picks which), the buffer or the list made at the start, a small whole
// number, or (255) the next eight bytes as a double.
//
// In an input that starts with the bytes F7 5A (read before the scale), a call byte
// of 248 and above is a stage of particle groups, made through the built-ins as a
// game's loop would make them (other inputs keep their meaning): four bytes, the kind (the particle
// flags of kStageKinds, and with 8 every group joined into the first), how many
// (1 + 32 x byte, as many as the world takes), how far apart (0, one at each point,
// to 30 px) and each group's box (one particle, or a few dozen).
#include "Builtins.h"

#include "CInstance.h"
#include "CPhysicsFixture.h"
#include "CPhysicsJoint.h"
#include "CPhysicsWorld.h"
#include "CRoom.h"
#include "ResourceServices.h"
#include "RunnerState.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Entry {
    const char* name;
    int arguments;
    // What the first arguments are: i an instance, f a fixture, j a joint, g a
    // particle group, b the buffer, l the list; the rest, and n, any value.
    const char* kinds = "";
};

// Every physics built-in.
constexpr Entry kCalls[] = {
    {"physics_world_create", 1}, {"physics_world_draw_debug", 1}, {"physics_draw_debug", 0},
    {"physics_world_gravity", 2}, {"physics_world_update_speed", 1}, {"physics_world_update_iterations", 1},
    {"physics_pause_enable", 1}, {"physics_fixture_create", 0}, {"physics_fixture_delete", 1, "f"},
    {"physics_fixture_set_kinematic", 1, "f"}, {"physics_fixture_set_awake", 2, "fn"}, {"physics_fixture_set_density", 2, "fn"},
    {"physics_fixture_set_restitution", 2, "fn"}, {"physics_fixture_set_friction", 2, "fn"},
    {"physics_fixture_set_collision_group", 2, "fn"}, {"physics_fixture_set_sensor", 2, "fn"},
    {"physics_fixture_set_linear_damping", 2, "fn"}, {"physics_fixture_set_angular_damping", 2, "fn"},
    {"physics_fixture_set_circle_shape", 2, "fn"}, {"physics_fixture_set_box_shape", 3, "fnn"},
    {"physics_fixture_set_edge_shape", 5, "fnnnn"}, {"physics_fixture_set_polygon_shape", 1, "f"},
    {"physics_fixture_set_chain_shape", 2, "fn"}, {"physics_fixture_add_point", 3, "fnn"}, {"physics_fixture_bind", 2, "fi"},
    {"physics_fixture_bind_ext", 4, "finn"}, {"physics_apply_force", 4}, {"physics_apply_impulse", 4},
    {"physics_apply_local_force", 4}, {"physics_apply_local_impulse", 4}, {"physics_apply_angular_impulse", 1},
    {"physics_apply_torque", 1}, {"physics_mass_properties", 4}, {"physics_test_overlap", 4, "nnni"},
    {"physics_remove_fixture", 2, "in"}, {"physics_get_friction", 1}, {"physics_get_density", 1},
    {"physics_get_restitution", 1}, {"physics_set_friction", 2}, {"physics_set_density", 2},
    {"physics_set_restitution", 2}, {"physics_joint_distance_create", 7, "ii"}, {"physics_joint_rope_create", 8, "ii"},
    {"physics_joint_revolute_create", 11, "ii"}, {"physics_joint_prismatic_create", 13, "ii"},
    {"physics_joint_pulley_create", 12, "ii"}, {"physics_joint_wheel_create", 12, "ii"}, {"physics_joint_weld_create", 8, "ii"},
    {"physics_joint_friction_create", 7, "ii"}, {"physics_joint_gear_create", 5, "iijj"}, {"physics_joint_enable_motor", 2, "j"},
    {"physics_joint_get_value", 2, "j"}, {"physics_joint_set_value", 3, "j"}, {"physics_joint_delete", 1, "j"},
    {"physics_particle_create", 8}, {"physics_particle_delete", 1}, {"physics_particle_delete_region_circle", 3},
    {"physics_particle_delete_region_box", 4}, {"physics_particle_delete_region_poly", 1, "l"},
    {"physics_particle_set_flags", 2}, {"physics_particle_set_category_flags", 2},
    {"physics_particle_draw", 4}, {"physics_particle_draw_ext", 9}, {"physics_particle_count", 0},
    {"physics_particle_get_data", 2, "b"}, {"physics_particle_get_data_particle", 3, "nb"},
    {"physics_particle_get_max_count", 0}, {"physics_particle_get_radius", 0},
    {"physics_particle_get_density", 0}, {"physics_particle_get_damping", 0},
    {"physics_particle_get_gravity_scale", 0}, {"physics_particle_group_get_data", 3, "gb"},
    {"physics_particle_set_max_count", 1}, {"physics_particle_set_radius", 1},
    {"physics_particle_set_density", 1}, {"physics_particle_set_damping", 1},
    {"physics_particle_set_gravity_scale", 1}, {"physics_particle_group_begin", 12},
    {"physics_particle_group_circle", 2}, {"physics_particle_group_box", 3},
    {"physics_particle_group_polygon", 1}, {"physics_particle_group_add_point", 3},
    {"physics_particle_group_end", 0}, {"physics_particle_group_join", 2, "gg"}, {"physics_particle_group_delete", 1, "g"},
    {"physics_particle_group_count", 1, "g"}, {"physics_particle_group_get_mass", 1, "g"},
    {"physics_particle_group_get_inertia", 1, "g"}, {"physics_particle_group_get_centre_x", 1, "g"},
    {"physics_particle_group_get_centre_y", 1, "g"}, {"physics_particle_group_get_vel_x", 1, "g"},
    {"physics_particle_group_get_vel_y", 1, "g"}, {"physics_particle_group_get_x", 1, "g"},
    {"physics_particle_group_get_y", 1, "g"}, {"physics_particle_group_get_angle", 1, "g"},
    {"physics_particle_group_get_ang_vel", 1, "g"}, {"physics_particle_set_group_flags", 2, "g"},
    {"physics_particle_get_group_flags", 1, "g"},
};

// The body's variables, set through variable_instance_set with a value: every one
// that takes a write, and three that refuse it.
const char* const kVariables[] = {
    "phy_active",           "phy_angular_damping",   "phy_angular_velocity",  "phy_bullet",
    "phy_fixed_rotation",   "phy_linear_damping",    "phy_linear_velocity_x", "phy_linear_velocity_y",
    "phy_position_x",       "phy_position_y",        "phy_rotation",          "phy_speed_x",
    "phy_speed_y",          "phy_sleeping",          "phy_kinematic",         "phy_dynamic",
};

const double kValues[] = {
    0, 1, -1, 0.5, 2, 10, 32, -32, 100, 1e-45, 1e-300, -1e-300, 1e30, 1e300, -1e300, 3.4e38, 4e38,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(), 0.1, 1e9, -0.0,
};
constexpr int32_t kInstances[] = {100001, 100002, 100003};

// A stage's groups: particle and group flags.
struct StageKind {
    double flags, groupFlags;
};
constexpr StageKind kStageKinds[] = {
    {0, 1},       // solid water
    {16, 0},      // elastic alone
    {8, 0},       // spring alone
    {24, 0},      // spring and elastic
    {0, 0},       // water
    {16, 1},      // solid elastic
    {64, 0},      // powder
    {0, 2},       // rigid
};
constexpr uint8_t kStageCall = 248;

// Coverage of its own for each power of two of a size, so that an input which makes
// a larger stage, group or world than any before it is kept and grown further:
// the size of a stage has no branch of its own in the code it runs.
volatile int g_reached;
template <int Tag, int N>
void Reached(int bucket)
{
    if (bucket == N) {
        g_reached = Tag * 32 + N;
    } else if constexpr (N > 0) {
        Reached<Tag, N - 1>(bucket);
    }
}
// An input's steps end once they have stepped this many particles in all (four steps
// of a full world). What is left of its time is what its calls and steps cost, so
// an input past the time limit (fuzz/options/physics.options) holds a pass or a
// change whose cost grows faster than the particles and groups it touches.
constexpr int64_t kSteppedParticles = 4 * 65536;

struct Saved {
    CInstance* instance;
    float x, y, angle;
};

struct Setup {
    std::vector<fuzz::Builtin> calls;
    fuzz::Builtin worldCreate{"physics_world_create"};
    fuzz::Builtin fixtureDelete{"physics_fixture_delete"};
    fuzz::Builtin variableSet{"variable_instance_set"};
    fuzz::Builtin groupBegin{"physics_particle_group_begin"};
    fuzz::Builtin groupBox{"physics_particle_group_box"};
    fuzz::Builtin groupEnd{"physics_particle_group_end"};
    fuzz::Builtin groupJoin{"physics_particle_group_join"};
    std::vector<Saved> saved;
    double buffer = -1;
    double list = -1;
};

// What the calls made, kept while it lives.
struct Live {
    std::vector<double> fixtures, joints, groups;
    double Pick(std::vector<double>& made, uint8_t which, bool (*alive)(double)) const
    {
        std::erase_if(made, [&](double id) { return !alive(id); });
        return made.empty() ? -1.0 : made[which % made.size()];
    }
};

bool FixtureAlive(double id)
{
    return CPhysicsFixture::Find(static_cast<int32_t>(id)) != nullptr;
}

bool JointAlive(double id)
{
    return CPhysicsJoint::Find(static_cast<int32_t>(id)) != nullptr;
}

bool Kept(double)
{
    return true;
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size, Live& live, const Setup& setup)
        : m_data(data), m_size(size), m_live(live), m_setup(setup)
    {
    }
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // An argument of the kind: one of the live ones, or now and then any value.
    double Argument(char kind)
    {
        if (kind == 'n' || kind == '\0')
            return Value();
        const uint8_t byte = Byte();
        if (byte >= 240)
            return Value();
        switch (kind) {
        case 'i':
            return kInstances[byte % std::size(kInstances)];
        case 'f':
            return m_live.Pick(m_live.fixtures, byte, &FixtureAlive);
        case 'j':
            return m_live.Pick(m_live.joints, byte, &JointAlive);
        case 'g':
            return m_live.Pick(m_live.groups, byte, &Kept);
        case 'b':
            return m_setup.buffer;
        default:
            return m_setup.list;
        }
    }
    double Value()
    {
        const uint8_t byte = Byte();
        constexpr size_t kCount = std::size(kValues);
        if (byte < kCount)
            return kValues[byte];
        if (byte < kCount + 3)
            return kInstances[byte - kCount];
        if (byte == kCount + 3)
            return m_live.Pick(m_live.fixtures, Byte(), &FixtureAlive);
        if (byte == kCount + 4)
            return m_live.Pick(m_live.joints, Byte(), &JointAlive);
        if (byte == kCount + 5)
            return m_live.Pick(m_live.groups, Byte(), &Kept);
        if (byte == kCount + 6)
            return m_setup.buffer;
        if (byte == kCount + 7)
            return m_setup.list;
        if (byte == 255) {
            uint8_t bytes[8] = {};
            for (uint8_t& b : bytes)
                b = Byte();
            double value;
            std::memcpy(&value, bytes, 8);
            return value;
        }
        return static_cast<double>(byte) - 60;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    Live& m_live;
    const Setup& m_setup;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start("physics_builtins");
    static Setup* setup = [] {
        auto* made = new Setup;
        for (const Entry& entry : kCalls)
            made->calls.emplace_back(entry.name);
        for (int32_t id : kInstances)
            if (CInstance* instance = GetInstanceById(id))
                made->saved.push_back({instance, instance->x, instance->y, instance->imageAngle});
        // A growing buffer for the particle data, and a list of region points.
        made->buffer = fuzz::CallNumber("buffer_create", {64.0, 1.0, 1.0});
        made->list = fuzz::CallNumber("ds_list_create");
        for (double v : {0.0, 0.0, 200.0, 0.0, 200.0, 200.0, 0.0, 200.0})
            fuzz::CallNumber("ds_list_add", {made->list, v});
        return made;
    }();
    if (!Runner.currentRoom || setup->saved.size() != std::size(kInstances))
        std::abort();
    Live live;
    const bool stages = size >= 2 && data[0] == 0xF7 && data[1] == 0x5A;
    if (stages) {
        data += 2;
        size -= 2;
    }
    Reader in(data, size, live, *setup);
    setup->worldCreate.Number({in.Value()});
    if (!Runner.currentRoom->physicsWorld)
        setup->worldCreate.Number({0.1});
    int64_t stepped = 0;
    for (int call = 0; call < 64 && in.More(); ++call) {
        const uint8_t which = in.Byte();
        CInstance* self = setup->saved[in.Byte() % setup->saved.size()].instance;
        const int steps = in.Byte() & 3;
        const size_t index = which % (std::size(kCalls) + 1);
        if (stages && which >= kStageCall) {
            const uint8_t kind = in.Byte();
            const int32_t count = 1 + 32 * in.Byte();
            const double apart = (in.Byte() % 4) * 10.0;
            const double half = std::array{0.2, 4.0, 12.0, 30.0}[in.Byte() % 4];
            const StageKind& made = kStageKinds[kind % std::size(kStageKinds)];
            double first = -1;
            for (int32_t i = 0; i < count; ++i) {
                const double x = 100.0 + apart * (i % 64), y = 100.0 + apart * (i / 64);
                setup->groupBegin.Number({made.flags, made.groupFlags, x, y, 0.0, 0.0, 0.0, 0.0, 255.0, 1.0, 1.0, 0.0});
                setup->groupBox.Number({half, half, 0.0});
                const double id = setup->groupEnd.Number({});
                if (id < 0)
                    break;
                if ((kind & 8) && first >= 0)
                    setup->groupJoin.Number({first, id});
                else if (first < 0 || !(kind & 8))
                    live.groups.push_back(id);
                if (first < 0)
                    first = id;
            }
            if (CPhysicsWorld* world = Runner.currentRoom->physicsWorld) {
                Reached<0, 17>(std::bit_width(static_cast<unsigned>(world->GetParticleCount())));
                if (first >= 0)
                    Reached<1, 17>(std::bit_width(static_cast<unsigned>(world->GetParticleGroupCount(static_cast<int32_t>(first)))));
            }
            Reached<2, 14>(std::bit_width(static_cast<unsigned>(count)));
        } else if (index == std::size(kCalls)) {
            const char* variable = kVariables[in.Byte() % std::size(kVariables)];
            setup->variableSet.Number({double(self->id), std::string(variable), in.Value()});
        } else {
            std::vector<fuzz::Arg> args;
            const std::string_view kinds = kCalls[index].kinds;
            for (int i = 0; i < kCalls[index].arguments; ++i)
                args.emplace_back(in.Argument(i < static_cast<int>(kinds.size()) ? kinds[i] : 'n'));
            const double result = setup->calls[index].Number(args, self);
            const std::string name = kCalls[index].name;
            if (name == "physics_fixture_create")
                live.fixtures.push_back(result);
            else if (name.find("_joint_") != std::string::npos && name.ends_with("_create") && result >= 0)
                live.joints.push_back(result);
            else if (name == "physics_particle_group_end" && result >= 0)
                live.groups.push_back(result);
            else if (name == "physics_particle_group_delete" || name == "physics_particle_group_join")
                std::erase(live.groups, std::get<double>(args.back()));
        }
        for (int step = 0; step < steps; ++step) {
            CPhysicsWorld* world = Runner.currentRoom->physicsWorld;
            if (!world || stepped >= kSteppedParticles)
                break;
            stepped += std::max(world->GetParticleCount(), 1);
            world->Update(60, false);
        }
    }
    for (double made : live.fixtures)
        if (FixtureAlive(made))
            setup->fixtureDelete.Number({made});
    if (CPhysicsWorld* world = Runner.currentRoom->physicsWorld) {
        ResourceServices.freePhysicsWorld(world);
        Runner.currentRoom->physicsWorld = nullptr;
    }
    for (const Saved& saved : setup->saved) {
        saved.instance->SetPosition(saved.x, saved.y);
        saved.instance->imageAngle = saved.angle;
    }
    return 0;
}
