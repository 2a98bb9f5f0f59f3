// The compiled game's descriptor and its binding by name: the variable slots
// before the main chunk walk, the variable and function references after it.
#pragma once

#include "GameDataLog.h"

// The game load: a descriptor for the compiled game to fill (the fill hook of
// GameLoadHooks), made the loaded one so that code units and the error report
// reach the compiled code. Without a compiled game there is no descriptor.
void GameData_LoadCompiledCode();
// Shutdown: the descriptor made above goes; none is loaded afterwards.
void GameData_FreeCompiledCode();

// Before the walk, when a descriptor is loaded: its positive counts replace the
// variable chunk's (the global count only while no global object exists), the
// registries start again at those sizes with the descriptor's own names at their
// fixed slots, and references to built-in variables take their indices.
void CodeBinding_PrepareSlots();
// After the walk: every variable reference takes the id its name resolves to and
// every function reference the index of its callable. False, after the "Unable
// to find function" message, when a name is no callable.
bool CodeBinding_BindReferences();

// The compiled game binds the data file's code entries by position: entry i must
// be the one its table names at i, or the wrong function would run. A different
// name ends the load with one error naming the position and both names (Fatal);
// without a compiled game, or past its table, nothing is compared.
ChunkStatus CodeBinding_CheckCodeName(uint32_t position, const char* dataName);

// After the walk: every code index the data file can make run (events, scripts,
// rooms, instances, time lines, the global-init and game-end lists) that the
// compiled game covers must be one the code chunk listed with a matching name; a
// file that lists fewer would run the compiled game's code with none of its
// arguments. False, after one error naming the index, otherwise.
bool CodeBinding_CheckReachableCode();

// A name the load cannot resolve: the message (format filled with the name) goes
// through the error report, and the load fails. Answers ChunkStatus::Fatal.
ChunkStatus CodeBinding_NameNotFound(const char* format, const char* name);
