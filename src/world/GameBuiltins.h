// The gameplay built-ins (the game group): instances, rooms and the game, motion,
// placement and collision queries, the geometry tests; and their direct forms for
// compiled code and the loaders.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
struct ScriptValue;

// The game group's registration (installed by World_Install).
void RegisterGameBuiltins();

// game_end, instance_destroy and room_goto_next without the built-in calling
// convention: a count and an array of pointers to values.
void GameEnd_Direct(int32_t count, ScriptValue** values);
void InstanceDestroy_Direct(CInstance* self, CInstance* other, int32_t count, ScriptValue** values);
void RoomGotoNext_Direct();

// move_random's search for a free place in the room, with its number of tries.
void MoveRandom(CInstance* self, float hsnap, float vsnap, int32_t attempts);

// Destroys what the id selects; without the event only Clean Up runs.
void DestroyInstancesById(CInstance* self, CInstance* other, int32_t id, bool performEvent);
// Whether the id selects at least one live instance.
bool Instance_Exists(CInstance* self, CInstance* other, int32_t id);

// The live, or the deactivated, instances of the current room, cached until an
// instance changes state; with a visitor the cache is rebuilt and each one visited.
using InstanceVisitor = void (*)(CInstance* instance);
const std::vector<CInstance*>& CollectActiveInstances(InstanceVisitor visitor);
const std::vector<CInstance*>& CollectDeactivatedInstances(InstanceVisitor visitor);
// Run end: the caches' storage.
void GameBuiltins_Free();

// What sleep waits: milliseconds × 1000 microseconds, 0 for a negative time, at
// most 3,000,000.
int64_t Sleep_Microseconds(int32_t milliseconds);

// The triangle rule of point_in_triangle, in single precision.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
// The bounding-box distance of a to b; 1,000,000 when a is missing, is b, or is not live.
float BoundingBoxDistance(CInstance* a, CInstance* b);
