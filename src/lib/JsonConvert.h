// JSON text and the data structures, through json-c: maps become objects, lists
// arrays, and nested structures travel as marked handles. Integers keep 64 bits
// both ways. Every conversion holds "DsMutex" for its whole walk.
#pragma once

#include <cstdint>

struct json_object;
struct ScriptValue;
struct RefArray;
class CDS_Map;
class CDS_List;
class QZObjectBase;

// New json-c objects (the caller puts them). A structure that holds itself (through
// any path) fails the walk, as does sharing that would repeat more than 2^16
// values: the walk's result is then incomplete, and EncodeDsMapAsJSON writes
// nothing. Memory and time: linear in the distinct values plus that allowance.
json_object* ValueToJSON(const ScriptValue* value);
json_object* MapToJSON(const CDS_Map* map);
json_object* ListToJSON(const CDS_List* list);
json_object* ArrayToJSON(const RefArray* array);
json_object* ScriptObjectToJSON(QZObjectBase* object);

// The enumerable properties of a script object, given by the script runtime's
// owner; none installed: objects encode as {}.
struct JsonHookTable {
    void (*objectProperties)(QZObjectBase* object, void (*visit)(void* context, const char* name,
                                                                  const ScriptValue* value),
                             void* context) = nullptr;
};
extern JsonHookTable JsonHooks;

enum class JsonEncodeStatus { ok, badHandle, cycle, tooLarge };
// ValueToJSON with the walk's outcome: anything but ok leaves the tree incomplete.
json_object* ValueToJSONChecked(const ScriptValue* value, JsonEncodeStatus* status);
// A live map's JSON text into *textSlot (the old text freed; memory-manager
// block); nothing unless the result is ok.
JsonEncodeStatus EncodeDsMapAsJSON(int32_t handle, char** textSlot);
// A negative handle: a new map's handle (-1 for text that does not parse); a live
// map's handle: that map filled, -1.
int32_t DecodeJSONToDsMap(const char* text, int32_t handle);
int32_t CreateDsMapFromJSON(json_object* object);
void FillMapFromJSON(json_object* object, CDS_Map* map);
// With a member name the array is that member of the object.
int32_t CreateDsListFromJSON(json_object* value, const char* member);
void FillListFromJSON(json_object* value, const char* member, CDS_List* list);
// Scalars only: null undefined, booleans 1 or 0, numbers (an integer a double can
// not hold exactly stays an int64), strings; objects and arrays leave out as it is.
void JSONScalarToValue(json_object* value, ScriptValue* out);
// json_decode: the text as a new map's handle (texts that are not an object are
// wrapped under "default"). Nesting past 512 levels does not parse (the text is
// then kept as a string); memory and time are linear in the text.
int32_t JsonDecodeText(const char* text);
