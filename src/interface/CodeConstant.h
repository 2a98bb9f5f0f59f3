// The named constants: the built-in ones, those the game options declare and those
// of extension packages, in definition order. Compiled code has them folded in; at
// run time the table answers asset_get_index and the input configuration's names.
#pragma once

#include <cstdint>

struct ScriptValue;

// Appends a constant; the value is copied by the value rules (strings and arrays
// shared). A name defined again keeps both entries; lookups take the last one.
void Code_Constant_Add(const char* name, const ScriptValue* value);
void Code_Constant_AddReal(const char* name, double value);

// A letter or "_", then letters, digits and "_" (ASCII only).
bool Code_Constant_IsValidName(const char* name);
// Trims the text and defines it with the value 0. An invalid name shows
// "Constant name %s  is not valid." in a message box and answers false.
bool Code_Constant_Define(const char* text);
// Defines the game options' constant names in order; false at the first invalid one.
bool Code_Constant_Prepare(const char* const* names, int32_t count);

// The value of the last constant of that name, letter case ignored (ASCII); null
// when there is none.
const ScriptValue* Code_Constant_Find(const char* name);
// asset_get_index: the index of the first resource of that name (AssetLookup.h
// gives the order), else the value of the last constant of exactly that name.
// The out value is released first and holds -1 when the answer is false.
bool Code_Constant_AssetIndex(const char* name, ScriptValue* out);

// The built-in list, then the platform group's constants.
void Code_Constant_AddBuiltins();
// Releases every name and value; the table is empty afterwards and may be filled again.
void Code_Constant_Free();

int32_t Code_Constant_Count();
// Entry i in definition order; null outside the table.
const char* Code_Constant_Name(int32_t index);
const ScriptValue* Code_Constant_Value(int32_t index);

// The platform group (OS, device, browser, leaderboard and achievement names),
// called by Code_Constant_AddBuiltins after the built-in list; none until the
// platform layer installs it.
using ConstantGroupFn = void (*)();
void Code_Constant_SetPlatformGroup(ConstantGroupFn group);
