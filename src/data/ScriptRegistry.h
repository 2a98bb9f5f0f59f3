// The script registry: script records by script index, loaded from "SCPT", bound
// to their compiled code by the prepare step, and the one entry through which the
// runner calls a script by index.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

class CInstance;
class CScript;
struct ScriptValue;

void Script_Init();
// The script interface's look-ups of scripts by name and of a code unit's script.
void Script_ServeInterface();
ChunkStatus Script_Load(const ChunkBody& body);

CScript* Script_Data(int32_t index);
bool Script_Exists(int32_t index);
const char* Script_Name(int32_t index);
int32_t Script_Number();
int32_t Script_CountUsed();
// The highest index whose name equals the text exactly, or -1.
int32_t Script_Find(const char* name);
// The top-level script whose code holds the named script's code, or null.
CScript* Script_FindDefining(const char* name);

// Runs script index with count arguments (which it consumes: each is released and
// left undefined), current for the argument variables while it runs. False, with the arguments untouched, for an invalid index, an
// empty slot or a script that is bound to nothing.
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t count, ScriptValue* result,
                    ScriptValue* arguments);
// Binds every script to its compiled code, runs the global initialisation code
// and (collector games) each top-level interpreted script once; false after a
// script could not be bound.
bool Script_Prepare();
void Script_Free();
