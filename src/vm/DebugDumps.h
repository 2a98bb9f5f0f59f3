// The debugger's dumps of the game's variables and instances, and the bodies of
// the read commands for instances, script objects, arrays and images.
#pragma once

#include <cstdint>

class Buffer_Standard;
class CInstance;
class DebugRequest;
class QZObjectBase;

// Counted lists: {s32 slot, [name,] value} of the globals; {s32 slot + idOffset,
// value} of an object's set slots; every slot of a locals object (unset ones
// too); {name, value} of a script object's properties; {u32 id, u32 object} of
// the room's active instances. A list not wanted is sent empty.
void Debug_WriteGlobals(Buffer_Standard* reply, bool wanted);
void Debug_WriteInstanceVariables(Buffer_Standard* reply, QZObjectBase* object, bool wanted, int32_t idOffset);
void Debug_WriteLocals(Buffer_Standard* reply, QZObjectBase* object, bool wanted);
void Debug_WriteObjectProperties(Buffer_Standard* reply, QZObjectBase* object, bool wanted);
void Debug_WriteRoomInstances(Buffer_Standard* reply, bool wanted);
// The instance record: 80 fields and the variables (79 and the variables for
// games of the old runtime, which have no layers).
void Debug_WriteInstance(Buffer_Standard* reply, CInstance* instance);

// True when the global's name goes with it now (and marks it sent); the marks
// are made afresh by each game-structure packet.
bool Debug_MarkGlobalNameSent(int32_t slot);
void Debug_ResetGlobalNameMarks(int32_t slotCount);
void Debug_FreeGlobalNameMarks();

// Read commands 7, 8, 12 and 18: their request arguments in, their reply body out.
void Debug_ReadInstances(Buffer_Standard* reply, DebugRequest& request);
void Debug_ReadObjects(Buffer_Standard* reply, DebugRequest& request);
void Debug_ReadArrays(Buffer_Standard* reply, DebugRequest& request);
void Debug_ReadImages(Buffer_Standard* reply, DebugRequest& request);

// The largest image a reply carries.
constexpr int64_t kDebugMaxImageBytes = int64_t{256} << 20;
