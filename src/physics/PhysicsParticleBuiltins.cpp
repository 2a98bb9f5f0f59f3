/*
 * Turns script calls about soft-body particles into calls on the current room's CPhysicsWorld. A
 * built-in first asks World for that world, which shows an error when there is none, then converts
 * the arguments it uses by position and passes them on; judging their values is mostly left to the
 * world. Built-ins that give a number set -1 beforehand, so that value stands when the world is
 * missing. A group takes several calls: begin, a shape, points if it is a polygon, then end. The
 * table pairs script names with functions and argument counts for registration.
 */
#include "PhysicsParticleBuiltins.h"

#include "CPhysicsWorld.h"

#include "ArgGetters.h"
#include "BufferTable.h"
#include "BuiltinResults.h"
#include "CDS_List.h"
#include "CRoom.h"
#include "CodeFunction.h"
#include "DsSlots.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "SpriteRegistry.h"
#include "ValueConvert.h"

#include <string>

namespace {

// Single precision, to match the float angle that the extended drawing call turns from degrees
// into radians.
constexpr float kPi = 3.1415927f;
// Sets the size of the local array in the polygon deletion, 16 floats for eight points. The
// world's own polygon deletion stops at eight points too, so raising this alone would gain
// nothing.
constexpr int32_t kMaxRegionPoints = 8;

// Gives the functions one shared signature, so that they can all sit in the table as a
// BuiltinFunction. The two instance parameters have no names because nothing here works on the
// calling instance.
#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

// The current room's world, or null after "<prefix>The current room does not have
// a physics world representation".
CPhysicsWorld* World(const char* prefix)
{
    // No current room counts as no world, so both cases end in the same message and the same null.
    CPhysicsWorld* world = Runner.currentRoom ? Runner.currentRoom->physicsWorld : nullptr;
    if (!world) {
        // The prefix has to end in a space, as the two parts are joined as they are:
        // "physics_particle_count() The current room does not have...".
        std::string message = prefix;
        message += "The current room does not have a physics world representation";
        ShowRuntimeError(message.c_str(), false);
    }
    return world;
}

// The buffer argument i names, or null after "Illegal Buffer Index".
Buffer_Standard* BufferArg(const ScriptValue* args, int32_t i)
{
    // The argument is a buffer index, not a pointer. On null the message has already been shown,
    // so a caller just stops.
    Buffer_Standard* buffer = Buffer_GetByIndex(ArgAsInt32(args, i));
    if (!buffer)
        ShowRuntimeError("Illegal Buffer Index", false);
    return buffer;
}

// Single particles.

BUILTIN(F_PhysicsParticleCreate)
{
    (void)argc;
    // This -1 stands only for a missing world. When the world itself refuses the particle, its
    // kInvalidParticle takes the place of the preset.
    ReturnReal(result, -1.0);
    if (CPhysicsWorld* world = World("physics_particle_create() "))
        ReturnReal(result, world->CreateParticle(ArgAsUInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2),
                                                 ArgAsFloat(args, 3), ArgAsFloat(args, 4), ArgAsInt32(args, 5),
                                                 ArgAsFloat(args, 6), ArgAsInt32(args, 7)));
}

// The result is left as it came in, here and in the other built-ins that begin by discarding it.
BUILTIN(F_PhysicsParticleDelete)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_delete() "))
        world->DeleteParticle(ArgAsInt32(args, 0));
}

// The arguments are the centre x, the centre y and the radius in script units; the world turns
// them into metres.
BUILTIN(F_PhysicsParticleDeleteRegionCircle)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_delete_region_circle() "))
        world->DeleteParticlesInCircle(ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2));
}

// The last two arguments are half sizes measured from the centre: a box at 100, 50 with 20 and 10
// spans x from 80 to 120 and y from 40 to 60.
BUILTIN(F_PhysicsParticleDeleteRegionBox)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_delete_region_box() "))
        world->DeleteParticlesInBox(ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2),
                                    ArgAsFloat(args, 3));
}

// Takes one argument, a list that holds the corners as x, y, x, y and so on in room coordinates.
BUILTIN(F_PhysicsParticleDeleteRegionPoly)
{
    (void)result, (void)argc;
    CPhysicsWorld* world = World("physics_particle_delete_region_poly() ");
    if (!world)
        return;
    // Read on the main thread as the list built-ins read, without the lock.
    const CDS_List* list = DsList_Lookup(ArgAsInt32(args, 0));
    // An unknown list ends the call without a message, where a missing world is reported.
    if (!list)
        return;
    // Points past the eighth would not be used: they are not read either.
    const int32_t pairs = list->Size() / 2;
    // An odd value at the end is dropped by the halving: 7 values give 3 pairs and 6 reads. A list
    // of 20 values gives 10 pairs, cut to 8, so 16 values are read and the array is exactly
    // filled.
    const int32_t count = pairs < kMaxRegionPoints ? pairs : kMaxRegionPoints;
    float points[2 * kMaxRegionPoints];
    for (int32_t i = 0; i < 2 * count; ++i)
        points[i] = static_cast<float>(ValueToReal(list->GetValue(i)));
    // A list with fewer than two values gives no pair and leaves the array unset, so the world
    // must not be called with it.
    if (count > 0)
        world->DeleteParticlesInPolygon(points, count);
}

// The flags replace the particle's old ones rather than adding to them, and an index outside the
// particle range is ignored by the world.
BUILTIN(F_PhysicsParticleSetFlags)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_set_flags() "))
        world->SetParticleFlags(ArgAsInt32(args, 0), ArgAsUInt32(args, 1));
}

// The first argument is a category here, not a particle index; category 0 selects all particles.
BUILTIN(F_PhysicsParticleSetCategoryFlags)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_set_category_flags() "))
        world->SetParticleFlagsByCategory(ArgAsInt32(args, 0), ArgAsUInt32(args, 1));
}

// Drawing.

BUILTIN(F_PhysicsParticleDraw)
{
    (void)result, (void)argc;
    CPhysicsWorld* world = World("physics_particles_draw() ");
    if (!world)
        return;
    // The sprite is the third argument, after the type mask and the category, and the subimage
    // follows it.
    const int32_t sprite = ArgAsInt32(args, 2);
    // Tested before the sprite's data is fetched. A sprite that does not exist draws nothing and
    // gives no message.
    if (Sprite_Exists(sprite))
        world->DrawParticles(ArgAsUInt32(args, 0), ArgAsInt32(args, 1), Sprite_Data(sprite), ArgAsInt32(args, 3));
}

BUILTIN(F_PhysicsParticleDrawExt)
{
    (void)result, (void)argc;
    CPhysicsWorld* world = World("physics_particles_draw() ");
    if (!world)
        return;
    const int32_t sprite = ArgAsInt32(args, 2);
    // After the subimage come the x and y scale, the angle, the colour and the alpha. The angle
    // arrives in degrees and the world wants radians, so 90 is passed on as about 1.5708.
    if (Sprite_Exists(sprite))
        world->DrawParticlesExt(ArgAsUInt32(args, 0), ArgAsInt32(args, 1), Sprite_Data(sprite), ArgAsInt32(args, 3),
                                ArgAsFloat(args, 4), ArgAsFloat(args, 5), ArgAsFloat(args, 6) * (kPi / 180.0f),
                                ArgAsInt32(args, 7), ArgAsFloat(args, 8));
}

// Counts, data and settings.

BUILTIN(F_PhysicsParticleCount)
{
    (void)argc, (void)args;
    // The preset lets a script tell a room without a world, -1, from a world without particles, 0.
    ReturnReal(result, -1.0);
    if (CPhysicsWorld* world = World("physics_particle_count() "))
        ReturnReal(result, world->GetParticleCount());
}

BUILTIN(F_PhysicsParticleGetData)
{
    (void)argc;
    ReturnReal(result, -1.0);
    CPhysicsWorld* world = World("physics_particle_data() ");
    if (!world)
        return;
    // The buffer is looked up only once there is a world, so one call shows at most one of the two
    // messages. The world's success value is not passed on: the result is -1 after a copy as well.
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        world->GetParticleData(buffer, ArgAsUInt32(args, 1));
}

BUILTIN(F_PhysicsParticleGetDataParticle)
{
    (void)argc;
    ReturnReal(result, -1.0);
    CPhysicsWorld* world = World("physics_particle_get_data_particle() ");
    if (!world)
        return;
    // The particle index comes first here, so the buffer is argument 1 and the field bits are
    // argument 2.
    if (Buffer_Standard* buffer = BufferArg(args, 1))
        world->GetParticleDataParticle(ArgAsInt32(args, 0), buffer, ArgAsUInt32(args, 2));
}

BUILTIN(F_PhysicsParticleGetMaxCount)
{
    (void)argc, (void)args;
    ReturnReal(result, -1.0);
    if (CPhysicsWorld* world = World("physics_particle_max_count() "))
        ReturnReal(result, world->GetParticleMaxCount());
}

BUILTIN(F_PhysicsParticleGetRadius)
{
    (void)argc, (void)args;
    ReturnReal(result, -1.0);
    // Given in script units, as the setter takes it; the world keeps the radius in metres and
    // divides by its scale on the way out.
    if (CPhysicsWorld* world = World("physics_particle_radius() "))
        ReturnReal(result, world->GetParticleRadius());
}

BUILTIN(F_PhysicsParticleGetDensity)
{
    (void)argc, (void)args;
    ReturnReal(result, -1.0);
    // Density, damping and gravity scale pass through without the world's scale, unlike the
    // radius.
    if (CPhysicsWorld* world = World("physics_particle_density() "))
        ReturnReal(result, world->GetParticleDensity());
}

BUILTIN(F_PhysicsParticleGetDamping)
{
    (void)argc, (void)args;
    ReturnReal(result, -1.0);
    if (CPhysicsWorld* world = World("physics_particle_damping() "))
        ReturnReal(result, world->GetParticleDamping());
}

BUILTIN(F_PhysicsParticleGetGravityScale)
{
    (void)argc, (void)args;
    ReturnReal(result, -1.0);
    if (CPhysicsWorld* world = World("physics_particle_gravity_scale() "))
        ReturnReal(result, world->GetParticleGravityScale());
}

// A negative count is ignored by the world without a message, so the old limit stays in force.
BUILTIN(F_PhysicsParticleSetMaxCount)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_set_max_count() "))
        world->SetParticleMaxCount(ArgAsInt32(args, 0));
}

// The world checks the range after scaling, and shows an error and keeps the old radius when the
// value falls outside.
BUILTIN(F_PhysicsParticleSetRadius)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_set_radius() "))
        world->SetParticleRadius(ArgAsFloat(args, 0));
}

BUILTIN(F_PhysicsParticleSetDensity)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_set_density() "))
        world->SetParticleDensity(ArgAsFloat(args, 0));
}

BUILTIN(F_PhysicsParticleSetDamping)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_set_damping() "))
        world->SetParticleDamping(ArgAsFloat(args, 0));
}

BUILTIN(F_PhysicsParticleSetGravityScale)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_set_gravity_scale() "))
        world->SetParticleGravityScale(ArgAsFloat(args, 0));
}

// Groups.

BUILTIN(F_PhysicsParticleGroupBegin)
{
    (void)result, (void)argc;
    // The arguments are the particle flags, group flags, x, y, angle, velocity x and y, angular
    // velocity, colour, alpha, strength and category. They are only stored in the world's group
    // definition; no particle exists until physics_particle_group_end.
    if (CPhysicsWorld* world = World("physics_particle_group_begin() "))
        world->BeginParticleGroup(ArgAsUInt32(args, 0), ArgAsUInt32(args, 1), ArgAsFloat(args, 2),
                                  ArgAsFloat(args, 3), ArgAsFloat(args, 4), ArgAsFloat(args, 5), ArgAsFloat(args, 6),
                                  ArgAsFloat(args, 7), ArgAsInt32(args, 8), ArgAsFloat(args, 9), ArgAsFloat(args, 10),
                                  ArgAsInt32(args, 11));
}

// Replaces whatever shape was set before, as the box and polygon calls do; the group being built
// has one shape at a time.
BUILTIN(F_PhysicsParticleGroupCircle)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_group_circle() "))
        world->SetParticleGroupCircle(ArgAsFloat(args, 0));
}

// The arguments are half sizes, and the world reads a zero as one script unit.
BUILTIN(F_PhysicsParticleGroupBox)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_group_box() "))
        world->SetParticleGroupBox(ArgAsFloat(args, 0), ArgAsFloat(args, 1));
}

// Starts an empty polygon, so the points must be added after this call; a second call throws away
// those added so far.
BUILTIN(F_PhysicsParticleGroupPolygon)
{
    (void)result, (void)argc, (void)args;
    if (CPhysicsWorld* world = World("physics_particle_group_polygon() "))
        world->SetParticleGroupPolygon();
}

// The world drops the point silently when the current shape is not a polygon or already has eight
// points.
BUILTIN(F_PhysicsParticleGroupAddPoint)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_group_add_point() "))
        world->AddParticleGroupPoint(ArgAsFloat(args, 0), ArgAsFloat(args, 1));
}

// The number returned is the group's id, which the other group built-ins take as an argument. A
// definition that the world refuses gives -1 as well.
BUILTIN(F_PhysicsParticleGroupEnd)
{
    (void)argc, (void)args;
    ReturnReal(result, -1.0);
    if (CPhysicsWorld* world = World("physics_particle_group_end() "))
        ReturnReal(result, world->EndParticleGroup());
}

// An unknown id, or the same id twice, makes the world do nothing.
BUILTIN(F_PhysicsParticleGroupJoin)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_group_join() "))
        world->JoinParticleGroups(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

// The id becomes free at once and may be given to a later group, so a script must not keep using
// it.
BUILTIN(F_PhysicsParticleGroupDelete)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* world = World("physics_particle_group_delete() "))
        world->DeleteParticleGroup(ArgAsInt32(args, 0));
}

// An unknown group gives 0 and a missing world gives -1.
BUILTIN(F_PhysicsParticleGroupCount)
{
    (void)argc;
    ReturnReal(result, -1.0);
    if (CPhysicsWorld* world = World("physics_particle_group_count() "))
        ReturnReal(result, world->GetParticleGroupCount(ArgAsInt32(args, 0)));
}

BUILTIN(F_PhysicsParticleGroupGetData)
{
    (void)argc;
    ReturnReal(result, -1.0);
    CPhysicsWorld* world = World("physics_particle_group_get_data() ");
    if (!world)
        return;
    // The group id comes before the buffer. As with the other data calls, the result stays -1
    // whether or not anything was copied.
    if (Buffer_Standard* buffer = BufferArg(args, 1))
        world->GetParticleGroupData(ArgAsInt32(args, 0), buffer, ArgAsUInt32(args, 2));
}

// The group readings: -1 first, then the world's reading of the group argument.
template <auto Read>
void GroupReading(ScriptValue* result, const char* prefix, const ScriptValue* args)
{
    // Read is a pointer to a member function fixed at compile time, so readings that return float
    // and the flags that return uint32_t share this one body.
    ReturnReal(result, -1.0);
    if (CPhysicsWorld* world = World(prefix))
        ReturnReal(result, (world->*Read)(ArgAsInt32(args, 0)));
}

// Makes one built-in per reading. The method name is placed after CPhysicsWorld::, so it must name
// a member that takes only the group id.
#define GROUP_READING(name, method, prefix)                                                                            \
    BUILTIN(name)                                                                                                      \
    {                                                                                                                  \
        (void)argc;                                                                                                    \
        GroupReading<&CPhysicsWorld::method>(result, prefix, args);                                                    \
    }

// For these readings the world answers 0 when the id names no group, so -1 from a missing world is
// distinct only where the reading cannot itself be -1.
GROUP_READING(F_PhysicsParticleGroupGetMass, GetParticleGroupMass, "physics_particle_group_get_mass() ")
GROUP_READING(F_PhysicsParticleGroupGetInertia, GetParticleGroupInertia, "physics_particle_group_get_inertia() ")
GROUP_READING(F_PhysicsParticleGroupGetCentreX, GetParticleGroupCentreX, "physics_particle_group_get_centre_x() ")
GROUP_READING(F_PhysicsParticleGroupGetCentreY, GetParticleGroupCentreY, "physics_particle_group_get_centre_y() ")
GROUP_READING(F_PhysicsParticleGroupGetVelX, GetParticleGroupVelocityX, "physics_particle_group_get_vel_x() ")
GROUP_READING(F_PhysicsParticleGroupGetVelY, GetParticleGroupVelocityY, "physics_particle_group_get_vel_y() ")
GROUP_READING(F_PhysicsParticleGroupGetAngVel, GetParticleGroupAngularVelocity,
              "physics_particle_group_get_ang_vel() ")
GROUP_READING(F_PhysicsParticleGroupGetX, GetParticleGroupX, "physics_particle_group_get_x() ")
GROUP_READING(F_PhysicsParticleGroupGetY, GetParticleGroupY, "physics_particle_group_get_y() ")
GROUP_READING(F_PhysicsParticleGroupGetAngle, GetParticleGroupAngle, "physics_particle_group_get_angle() ")
GROUP_READING(F_PhysicsParticleGetGroupFlags, GetParticleGroupFlags, "physics_particle_get_group_flags() ")

#undef GROUP_READING

BUILTIN(F_PhysicsParticleSetGroupFlags)
{
    (void)result, (void)argc;
    // Kept outside the readings macro because it takes a second argument and gives no result.
    if (CPhysicsWorld* world = World("physics_particle_set_group_flags() "))
        world->SetParticleGroupFlags(ArgAsInt32(args, 0), ArgAsUInt32(args, 1));
}

#undef BUILTIN

// One row of the registration table; the name and the function are kept as pointers, so nothing is
// allocated for it.
struct PhysicsParticleRow {
    const char* name;
    // The functions ignore argc and read their arguments by fixed position. The highest position a
    // function reads must therefore stay below the count in its row: physics_particle_create reads
    // positions 0 to 7 and has 8.
    int32_t argumentCount;
    BuiltinFunction function;
};

// Rows are registered from top to bottom, and that order is the one the header speaks of, so a new
// row's place matters.
constexpr PhysicsParticleRow kPhysicsParticleBuiltins[] = {
    {"physics_particle_create", 8, F_PhysicsParticleCreate},
    {"physics_particle_delete", 1, F_PhysicsParticleDelete},
    {"physics_particle_delete_region_circle", 3, F_PhysicsParticleDeleteRegionCircle},
    {"physics_particle_delete_region_box", 4, F_PhysicsParticleDeleteRegionBox},
    {"physics_particle_delete_region_poly", 1, F_PhysicsParticleDeleteRegionPoly},
    {"physics_particle_set_flags", 2, F_PhysicsParticleSetFlags},
    {"physics_particle_set_category_flags", 2, F_PhysicsParticleSetCategoryFlags},
    {"physics_particle_draw", 4, F_PhysicsParticleDraw},
    {"physics_particle_draw_ext", 9, F_PhysicsParticleDrawExt},
    {"physics_particle_count", 0, F_PhysicsParticleCount},
    {"physics_particle_get_data", 2, F_PhysicsParticleGetData},
    {"physics_particle_get_data_particle", 3, F_PhysicsParticleGetDataParticle},
    {"physics_particle_get_max_count", 0, F_PhysicsParticleGetMaxCount},
    {"physics_particle_get_radius", 0, F_PhysicsParticleGetRadius},
    {"physics_particle_get_density", 0, F_PhysicsParticleGetDensity},
    {"physics_particle_get_damping", 0, F_PhysicsParticleGetDamping},
    {"physics_particle_get_gravity_scale", 0, F_PhysicsParticleGetGravityScale},
    {"physics_particle_set_max_count", 1, F_PhysicsParticleSetMaxCount},
    {"physics_particle_set_radius", 1, F_PhysicsParticleSetRadius},
    {"physics_particle_set_density", 1, F_PhysicsParticleSetDensity},
    {"physics_particle_set_damping", 1, F_PhysicsParticleSetDamping},
    {"physics_particle_set_gravity_scale", 1, F_PhysicsParticleSetGravityScale},
    {"physics_particle_group_begin", 12, F_PhysicsParticleGroupBegin},
    {"physics_particle_group_circle", 2, F_PhysicsParticleGroupCircle},
    {"physics_particle_group_box", 3, F_PhysicsParticleGroupBox},
    {"physics_particle_group_polygon", 1, F_PhysicsParticleGroupPolygon},
    {"physics_particle_group_add_point", 3, F_PhysicsParticleGroupAddPoint},
    {"physics_particle_group_end", 0, F_PhysicsParticleGroupEnd},
    {"physics_particle_group_join", 2, F_PhysicsParticleGroupJoin},
    {"physics_particle_group_delete", 1, F_PhysicsParticleGroupDelete},
    {"physics_particle_group_count", 1, F_PhysicsParticleGroupCount},
    {"physics_particle_group_get_data", 3, F_PhysicsParticleGroupGetData},
    {"physics_particle_group_get_mass", 1, F_PhysicsParticleGroupGetMass},
    {"physics_particle_group_get_inertia", 1, F_PhysicsParticleGroupGetInertia},
    {"physics_particle_group_get_centre_x", 1, F_PhysicsParticleGroupGetCentreX},
    {"physics_particle_group_get_centre_y", 1, F_PhysicsParticleGroupGetCentreY},
    {"physics_particle_group_get_vel_x", 1, F_PhysicsParticleGroupGetVelX},
    {"physics_particle_group_get_vel_y", 1, F_PhysicsParticleGroupGetVelY},
    {"physics_particle_group_get_ang_vel", 1, F_PhysicsParticleGroupGetAngVel},
    {"physics_particle_group_get_x", 1, F_PhysicsParticleGroupGetX},
    {"physics_particle_group_get_y", 1, F_PhysicsParticleGroupGetY},
    {"physics_particle_group_get_angle", 1, F_PhysicsParticleGroupGetAngle},
    {"physics_particle_set_group_flags", 2, F_PhysicsParticleSetGroupFlags},
    {"physics_particle_get_group_flags", 1, F_PhysicsParticleGetGroupFlags},
};

} // namespace

// The names are passed on as they stand in the table, whose string literals live as long as the
// program.
void PhysicsParticle_RegisterBuiltins()
{
    for (const PhysicsParticleRow& row : kPhysicsParticleBuiltins)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}
