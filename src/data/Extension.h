// Extension packages at run time: read from "EXTN", every function defined as a
// native library function at the start of the prepare sequence, each file's
// initialization function run at game start and its finalization function at
// game end, and calls dispatched by extension function id (callable index
// 500000 + id). Main thread only.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

class CExtensionPackage;
struct ScriptValue;

ChunkStatus Extension_Load(const ChunkBody& body);
// Drops every package and the id tables (a new game's load starts empty).
void Extension_Free();
// Drops the packages named "Qozo", defines every function of the others from the
// file of the game's folder that the package names, and builds the id tables.
// Always true: a definition that fails leaves its function answering 0.
bool Extension_Prepare();
// Runs each file's initialization (finalization) function: a script of that
// name first, else the package's function. False after the error report (the
// game ends) when neither exists or the script fails.
bool Extension_Initialise();
bool Extension_Finalise();
// The id of the first function of that script name whose id is not negative,
// packages in order; -1 when none.
int32_t Extension_FunctionFind(const char* name);
// Calls the function of that id; false (result untouched) when no function has it.
bool Extension_Call(int32_t id, int32_t count, const ScriptValue* arguments, ScriptValue* result);
bool Extension_CallById(int32_t callableIndex, int32_t count, const ScriptValue* arguments, ScriptValue* result);

// The packages as loaded (a dropped or empty slot is null), and the highest id.
int32_t Extension_PackageCount();
const CExtensionPackage* Extension_Package(int32_t index);
int32_t Extension_HighestId();

// Code_Function_Find asks the packages between the scripts and the built-ins.
void Extension_ServeInterface();
