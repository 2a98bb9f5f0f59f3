// Maps and lists for other subsystems: the services by handle, and the builders
// of the async_load maps of asynchronous events (and their nested lists).
#pragma once

#include <cstdint>

class CDS_Map;
struct ScriptValue;

// One entry of a map made in one call: a string key with the text as a string
// value, or the number when the text is null.
struct DsMapTriple {
    const char* key;
    double number;
    const char* text;
};

// A new 256-bucket map of the triples in order (a repeated key is skipped), stored
// in a map slot; answers its handle. n <= 0 gives an empty map.
int32_t DsMap_CreateFromTriples(int32_t n, const DsMapTriple* triples);
// Adds (key, number) to the map of a handle; false for a null key or no such map,
// true otherwise (also when the key was present and nothing was added).
bool DsMap_AddRealChecked(int32_t handle, const char* key, double number);
// The map of a handle, or null. The caller holds "DsMutex" while it uses the map.
CDS_Map* DsMap_Lookup(int32_t handle);
// ds_map_destroy with the handle.
void DsMap_Destroy(int32_t handle);
// ds_queue_dequeue into result for a handle >= 0; nothing for a negative one.
void DsQueue_Dequeue(int32_t handle, ScriptValue* result);
// 0 for a negative handle, else ds_queue_size as an integer.
int32_t DsQueue_Size(int32_t handle);

// The networking code's pair: the map must exist (an empty slot, as after a
// script destroyed async_load, adds nothing). False when the key was present.
bool DsMap_AddStringDirect(int32_t handle, const char* key, const char* value);
bool DsMap_AddRealDirect(int32_t handle, const char* key, double value);

// Through the built-ins, with their handle checks and reports.
void DsMap_AddReal(int32_t handle, const char* key, double value);
void DsMap_AddInt(int32_t handle, const char* key, int32_t value);
void DsMap_AddInt64(int32_t handle, const char* key, int64_t value);
void DsMap_AddString(int32_t handle, const char* key, const char* value);
// The list handle stored as a list-marked number: the map owns the list.
void DsMap_AddList(int32_t handle, const char* key, int32_t list);
void DsMap_Clear(int32_t handle);
int32_t DsMap_Create();
int32_t DsList_Create();
void DsList_AddInt64(int32_t list, int64_t value);
// Appends the map handle and marks it: the list owns the map.
void DsList_AddMap(int32_t list, int32_t map);
void DsList_Clear(int32_t list);
