// The built-in variable table: the fixed array of up to 500 entries whose indices
// are the variables' ids, the ids' ranges, and the groups that fill it in order.
#pragma once

#include <cstdint>

class CInstance;
struct ScriptValue;

// Variable ids: below 10000 a built-in variable; 100000 + n slot n of the object addressed.
constexpr int32_t kBuiltinVariableIdLimit = 10000;
constexpr int32_t kVariableSlotIdBase = 100000;
// The array index of a variable used without one.
constexpr int32_t kNoArrayIndex = INT32_MIN;
constexpr int32_t kBuiltinVariableCapacity = 500;

// Getter or setter: (instance or the global object, array index, value).
using BuiltinVariableAccessor = bool (*)(CInstance* instance, int32_t arrayIndex, ScriptValue* value);

struct BuiltinVariableEntry {
    char* name = nullptr; // owned
    BuiltinVariableAccessor getter = nullptr;
    BuiltinVariableAccessor setter = nullptr; // null: read-only
    bool canSet = false;
};

// An empty table: the name map made anew, every entry cleared (names freed).
void BuiltinVariable_InitTable();
// Appends an entry; the 501st is refused with "INTERNAL ERROR: Adding too many variables".
void AddBuiltinVariable(const char* name, BuiltinVariableAccessor getter, BuiltinVariableAccessor setter);
// The index of the name, or -1. Names are told apart by their text, not only by hash.
int32_t FindBuiltinVariable(const char* name);
// "<unknown built-in variable>" outside 0..count-1.
const char* BuiltinVariableName(int32_t index);
int32_t BuiltinVariable_Count();

// The table itself, read inline by the variable access on every compiled read
// and write; only this folder's table code changes it.
namespace BuiltinVariableTable {
extern BuiltinVariableEntry Entries[kBuiltinVariableCapacity];
extern int32_t Count;
extern uint32_t Generation;
} // namespace BuiltinVariableTable

// Changes whenever an entry is added or the table cleared: what is worked out from
// the entries holds while it stays the same. Inline: every call and return asks.
inline uint32_t BuiltinVariable_Generation()
{
    return BuiltinVariableTable::Generation;
}

// Null outside 0..count-1.
inline const BuiltinVariableEntry* BuiltinVariable_Entry(int32_t index)
{
    return index >= 0 && index < BuiltinVariableTable::Count ? &BuiltinVariableTable::Entries[index] : nullptr;
}

// Called when the global built-ins start to register: indices below the count
// at that moment are instance variables.
void BuiltinVariable_MarkFirstGlobal();
int32_t BuiltinVariable_FirstGlobal();

// Frees every name, clears every entry, count 0, and frees the global-variable
// flags (shutdown).
void ClearBuiltinVariables();

// The groups in registration order: the instance groups take the first ids, the
// first-global index is recorded, then the global groups follow and the platform
// group (os_type, os_device, os_version, os_browser, browser_width,
// browser_height) ends the table. Each owner installs its group's registration
// function; a group not installed registers nothing.
enum class BuiltinVariableGroup : int32_t {
    Instance,        // x .. bbox_bottom, sprite_index .. timeline_loop, async_load, event_data
    InstancePhysics, // phy_*
    InstanceTail,    // display_aa, delta_time, webgl_enabled, layer
    Arguments,       // argument_relative .. infinity: the first global group
    Room,            // room .. room_persistent
    RoomViews,       // background_*, view_*
    Input,           // mouse_x .. current_second
    EventContext,    // event_type .. font_texture_page_size
    Platform,
    Count
};
constexpr int32_t kBuiltinVariableGroupCount = static_cast<int32_t>(BuiltinVariableGroup::Count);
constexpr BuiltinVariableGroup kFirstGlobalVariableGroup = BuiltinVariableGroup::Arguments;

using BuiltinVariableRegisterFn = void (*)();
// Null takes a group out again.
void BuiltinVariableGroup_Install(BuiltinVariableGroup group, BuiltinVariableRegisterFn registerGroup);
bool BuiltinVariableGroup_IsInstalled(BuiltinVariableGroup group);
// A short lower-case name ("instance", "room_views", ...).
const char* BuiltinVariableGroup_Name(BuiltinVariableGroup group);

// One row of a group's table: name, getter, setter (null: read-only).
struct BuiltinVariableRow {
    const char* name;
    BuiltinVariableAccessor getter;
    BuiltinVariableAccessor setter;
};
void AddBuiltinVariableRows(const BuiltinVariableRow* rows, int32_t count);
template <int32_t N>
void AddBuiltinVariableRows(const BuiltinVariableRow (&rows)[N])
{
    AddBuiltinVariableRows(rows, N);
}
// Module initialisation: an empty table (name map of 128 buckets), then every
// group in order. Running it again (a restart) gives the same ids.
void InitBuiltinVariables();
