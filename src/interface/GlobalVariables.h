// The game's global variables: slots of the global object read and written by id,
// the per-global flags the interpreter reads, and their block in a saved game.
#pragma once

#include <cstdint>

class IBuffer;
struct ScriptValue;

// False without a global object (or one without slots). An unset global whose
// name is a built-in function's reads as a method value of that built-in.
bool GetGlobalVariable(int32_t id, int32_t arrayIndex, ScriptValue* out);
// The slot keeps its property flags; one that was unset gets 7. False when there
// is no global object to write.
bool SetGlobalVariable(int32_t id, int32_t arrayIndex, const ScriptValue* value);

// The flag byte of global id (0 or 1); 0 outside the flag array.
uint8_t GlobalVariableFlag(int32_t id);
int32_t GlobalVariableFlagCount();
// 10000 flags, all 0 (each time a game is prepared).
void ResetGlobalVariableFlags();
// No flags (shutdown).
void GlobalVariableFlags_Free();

// The number of global variables a saved block must match: the global slots the
// loaded game names.
int32_t GlobalVariable_Count();

// The block: s32 G, G values (WriteValueToBuffer), s32 F, F s32 flags. False when
// a write failed.
bool SaveGlobalVariables(IBuffer* buffer);
// Reads a block written for the same game. A different G raises "Save game format
// has changed". A block that is short or damaged answers false; in both cases no
// global and no flag changes.
bool LoadGlobalVariables(IBuffer* buffer);
// The same in two steps, for a load that must read everything before it changes
// anything: the block read whole (null when it cannot be used, after the error
// above for a different G), then committed or dropped; both free it.
struct SavedGlobalVariables;
SavedGlobalVariables* ReadGlobalVariables(IBuffer* buffer);
void CommitGlobalVariables(SavedGlobalVariables* saved);
void FreeSavedGlobalVariables(SavedGlobalVariables* saved);
