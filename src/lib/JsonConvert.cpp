// JSON text and the data structures through json-c.
#include "JsonConvert.h"

#include "CDS_List.h"
#include "CDS_Map.h"
#include "DsSlots.h"
#include "MemoryManager.h"
#include "QZObjectBase.h"
#include "RefArray.h"
#include "RefString.h"
#include "ValueConvert.h"
#include "ValueString.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

JsonHookTable JsonHooks;

namespace {

// Nesting deeper than this is written as null (json-c's parser has the same limit).
constexpr int32_t kMaxJsonDepth = 512;
thread_local int32_t t_depth = 0;

// Counts one nesting level for as long as it lives, so every return path restores the count. Level
// 512 still passes; Deep is true from 513 on.
class DepthGuard {
public:
    DepthGuard() { ++t_depth; }
    ~DepthGuard() { --t_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool Deep() const { return t_depth > kMaxJsonDepth; }
};

// One encoding walk. A structure met again while it is still being written is a
// cycle: the walk fails at once instead of doubling its work per level. A
// structure met again after it was written (shared, not cyclic) is written again,
// but only up to a fixed number of repeated values, so sharing cannot make the
// output exponential in the input either.
constexpr int64_t kMaxRepeatedValues = int64_t{1} << 16;

// open holds the structures on the path being written, done every structure entered so far in this
// walk; the two together tell a cycle from mere sharing. status keeps the first failure, after
// which Enter refuses everything.
struct EncodeWalk {
    std::unordered_set<const void*> open;
    std::unordered_set<const void*> done;
    int64_t repeated = 0;
    JsonEncodeStatus status = JsonEncodeStatus::ok;
};
// The current walk of this thread, null outside encoding. Enter, Leave and Failed use it
// unchecked, so a WalkScope must exist before they are called.
thread_local EncodeWalk* t_walk = nullptr;

// Made by every entry point; the outermost one owns the walk.
class WalkScope {
public:
    // When the encoders call each other, a walk is already running and none is made: m_owned stays
    // null and the destructor does nothing.
    WalkScope()
    {
        if (!t_walk)
            t_walk = m_owned = new EncodeWalk;
    }
    ~WalkScope()
    {
        if (m_owned) {
            t_walk = nullptr;
            delete m_owned;
        }
    }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    EncodeWalk* m_owned = nullptr;
};

// Marks a structure of size values as being written; false (the walk failed) for
// a cycle or too much repetition. Leave() when it is written.
bool Enter(const void* structure, int64_t size)
{
    EncodeWalk& walk = *t_walk;
    if (walk.status != JsonEncodeStatus::ok)
        return false;
    // On a cycle the structure stays in open, since the outer call that entered it has still to
    // leave it.
    if (!walk.open.insert(structure).second) {
        walk.status = JsonEncodeStatus::cycle;
        return false;
    }
    // The first writing costs nothing, each further one adds size. A list of 1000 values may be
    // repeated 65 times (65000); the 66th repeat makes 66000, over the limit of 65536.
    if (!walk.done.insert(structure).second) {
        walk.repeated += size;
        if (walk.repeated > kMaxRepeatedValues) {
            walk.status = JsonEncodeStatus::tooLarge;
            // Callers do not call Leave after a false answer, so the mark is removed here.
            walk.open.erase(structure);
            return false;
        }
    }
    return true;
}

void Leave(const void* structure)
{
    t_walk->open.erase(structure);
}

bool Failed()
{
    return t_walk->status != JsonEncodeStatus::ok;
}

// The handle is stored as a plain number and only the mark tells it apart; FillMapFromJSON reads
// it back from real.
void SetMarked(ScriptValue* value, int32_t handle, uint32_t mark)
{
    value->real = handle;
    value->flags = 0;
    value->kind = VALUE_NUMBER | mark;
}

void Release(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUndefined(value);
}

// A member or element as a value: marked structures for objects and arrays.
void JsonToValue(json_object* json, ScriptValue* out)
{
    SetUndefined(out);
    switch (json_object_get_type(json)) {
    case json_type_object:
        SetMarked(out, CreateDsMapFromJSON(json), kValueMarkDsMap);
        break;
    case json_type_array:
        SetMarked(out, CreateDsListFromJSON(json, nullptr), kValueMarkDsList);
        break;
    default:
        JSONScalarToValue(json, out);
        break;
    }
}

void AddProperty(void* context, const char* name, const ScriptValue* value)
{
    json_object_object_add(static_cast<json_object*>(context), name ? name : "", ValueToJSON(value));
}

} // namespace

// json-c writes a null pointer as JSON null, so that is what a bad handle, too deep a level or an
// unsupported kind becomes. The caller owns the object returned.
json_object* ValueToJSON(const ScriptValue* value)
{
    DsMutexLock hold;
    WalkScope walk;
    DepthGuard depth;
    if (depth.Deep() || Failed())
        return nullptr;
    // Marks are tested before the kind: a marked handle is a number underneath and would otherwise
    // be written as one.
    if (value->kind & kValueMarkDsMap) {
        const CDS_Map* map = DsMaps.Get(ValueToInt32(value));
        return map ? MapToJSON(map) : nullptr;
    }
    if (value->kind & kValueMarkDsList) {
        const CDS_List* list = DsLists.Get(ValueToInt32(value));
        return list ? ListToJSON(list) : nullptr;
    }
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
        return json_object_new_double(value->real);
    case VALUE_INT32:
        return json_object_new_int64(value->v32);
    case VALUE_INT64:
        return json_object_new_int64(value->v64);
    case VALUE_BOOL:
        return json_object_new_boolean(value->real != 0);
    case VALUE_STRING:
        return json_object_new_string(ValueStringOrEmpty(value));
    case VALUE_PTR: {
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return json_object_new_string(text);
    }
    case VALUE_ARRAY:
        return ArrayToJSON(value->arr);
    case VALUE_OBJECT:
        return value->obj ? ScriptObjectToJSON(value->obj) : nullptr;
    default:
        return nullptr;
    }
}

json_object* MapToJSON(const CDS_Map* map)
{
    DsMutexLock hold;
    WalkScope walk;
    if (!Enter(map, map->Size()))
        return nullptr;
    json_object* object = json_object_new_object();
    map->ForEach([object](const DsMapPair* pair) {
        // After a failure the remaining entries are passed over. The part made so far is still
        // returned, so the walk's status decides whether it counts.
        if (Failed())
            return;
        if (ValueKindOf(&pair->key) == VALUE_STRING) {
            json_object_object_add(object, ValueStringOrEmpty(&pair->key), ValueToJSON(&pair->value));
            return;
        }
        // JSON names are texts, so other keys are rendered first. json-c copies the name, which
        // lets the text be freed right after.
        char* key = ValueToAllocatedString(&pair->key);
        json_object_object_add(object, key ? key : "", ValueToJSON(&pair->value));
        MEM_FREE(key);
    });
    // Leaving lets the same map occur again beside this one without being taken for a cycle.
    Leave(map);
    return object;
}

json_object* ListToJSON(const CDS_List* list)
{
    DsMutexLock hold;
    WalkScope walk;
    if (!Enter(list, list->Size()))
        return nullptr;
    json_object* array = json_object_new_array();
    for (int32_t i = 0; i < list->Size() && !Failed(); ++i)
        json_object_array_add(array, ValueToJSON(list->GetValue(i)));
    Leave(list);
    return array;
}

// All rows go into one flat JSON array: rows of 2 and 3 elements give 5. A null source gives an
// empty array and is never entered as a structure.
json_object* ArrayToJSON(const RefArray* source)
{
    WalkScope walk;
    int64_t size = 0;
    for (int32_t r = 0; source && r < source->rowCount; ++r)
        size += source->rows[r].length;
    if (source && !Enter(source, size))
        return nullptr;
    json_object* array = json_object_new_array();
    for (int32_t r = 0; source && r < source->rowCount; ++r)
        for (int32_t i = 0; i < source->rows[r].length && !Failed(); ++i)
            json_object_array_add(array, ValueToJSON(&source->rows[r].elements[i]));
    if (source)
        Leave(source);
    return array;
}

json_object* ScriptObjectToJSON(QZObjectBase* object)
{
    WalkScope walk;
    // The number of properties is not known here, so a repeated object counts as one value.
    if (!Enter(object, 1))
        return nullptr;
    json_object* json = json_object_new_object();
    if (JsonHooks.objectProperties)
        JsonHooks.objectProperties(object, AddProperty, json);
    Leave(object);
    return json;
}

json_object* ValueToJSONChecked(const ScriptValue* value, JsonEncodeStatus* status)
{
    // This scope keeps the walk alive until its status has been read; otherwise the scope inside
    // ValueToJSON would delete it on return.
    WalkScope walk;
    json_object* json = ValueToJSON(value);
    *status = t_walk->status;
    return json;
}

JsonEncodeStatus EncodeDsMapAsJSON(int32_t handle, char** textSlot)
{
    DsMutexLock hold;
    const CDS_Map* map = DsMaps.Get(handle);
    if (!map)
        return JsonEncodeStatus::badHandle;
    WalkScope walk;
    json_object* json = MapToJSON(map);
    const JsonEncodeStatus status = t_walk->status;
    if (status == JsonEncodeStatus::ok) {
        // json owns this text, so it is copied before the put below. The old text in the slot is
        // given up only after success, so a failed encoding leaves it as it was.
        const char* text = json_object_to_json_string(json);
        MEM_FREE(*textSlot);
        *textSlot = DuplicateString(text);
    }
    json_object_put(json);
    return status;
}

void JSONScalarToValue(json_object* value, ScriptValue* out)
{
    switch (json_object_get_type(value)) {
    case json_type_null:
        SetUndefined(out);
        break;
    case json_type_boolean:
        SetReal(out, json_object_get_boolean(value) ? 1 : 0);
        break;
    case json_type_double:
        SetReal(out, json_object_get_double(value));
        break;
    case json_type_int: {
        // As a double, 9007199254740993 (2^53 + 1) would turn into 9007199254740992, so it stays a
        // 64-bit integer.
        const int64_t n = json_object_get_int64(value);
        // Beyond 2^53 a double would change the number.
        if (n >= -(int64_t{1} << 53) && n <= (int64_t{1} << 53)) {
            SetReal(out, static_cast<double>(n));
        } else {
            out->v64 = n;
            out->flags = 0;
            out->kind = VALUE_INT64;
        }
        break;
    }
    case json_type_string:
        MakeStringValue(out, json_object_get_string(value));
        break;
    default:
        break;
    }
}

// Answers a new slot even when object is no JSON object or lies too deep; the map is then empty.
int32_t CreateDsMapFromJSON(json_object* object)
{
    DsMutexLock hold;
    auto* map = new CDS_Map();
    FillMapFromJSON(object, map);
    return DsMap_FindFreeSlot(map);
}

void FillMapFromJSON(json_object* object, CDS_Map* map)
{
    DsMutexLock hold;
    DepthGuard depth;
    if (depth.Deep() || !json_object_is_type(object, json_type_object))
        return;
    json_object_object_foreach(object, name, member)
    {
        // Null members are left out of a map, whereas FillListFromJSON adds null elements as
        // undefined, so the positions hold.
        if (!member || json_object_is_type(member, json_type_null))
            continue;
        ScriptValue key;
        ScriptValue value;
        MakeStringValue(&key, name);
        JsonToValue(member, &value);
        // Names in a json-c object are unique, so a refusal means that the map held the name
        // before, as can happen when DecodeJSONToDsMap fills an existing one.
        if (!map->Add(&key, &value)) {
            // A repeated name keeps the first: what this one made goes again.
            if (value.kind & kValueMarkDsMap)
                delete DsMaps.Take(static_cast<int32_t>(value.real));
            else if (value.kind & kValueMarkDsList)
                delete DsLists.Take(static_cast<int32_t>(value.real));
        }
        Release(&key);
        Release(&value);
    }
}

int32_t CreateDsListFromJSON(json_object* value, const char* member)
{
    DsMutexLock hold;
    auto* list = new CDS_List();
    FillListFromJSON(value, member, list);
    return DsList_FindFreeSlot(list);
}

// With member, the array is looked up under that name in value. A missing name, something other
// than an array or too deep a level leaves the list as it is.
void FillListFromJSON(json_object* value, const char* member, CDS_List* list)
{
    DsMutexLock hold;
    DepthGuard depth;
    json_object* array = value;
    if (member && !json_object_object_get_ex(value, member, &array))
        return;
    if (depth.Deep() || !json_object_is_type(array, json_type_array))
        return;
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        ScriptValue element;
        JsonToValue(json_object_array_get_idx(array, i), &element);
        list->Add(&element);
        Release(&element);
    }
}

namespace {

// Parses the whole text as one JSON value (only white space may follow); null
// when it does not parse.
json_object* ParseWhole(const char* text, size_t length)
{
    json_tokener* tokener = json_tokener_new_ex(kMaxJsonDepth);
    if (!tokener)
        return nullptr;
    json_object* json = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
    const size_t used = json_tokener_get_parse_end(tokener);
    const bool complete = json_tokener_get_error(tokener) == json_tokener_success;
    json_tokener_free(tokener);
    // A text that stops midway is not a success, and the loop refuses trailing matter: {"a":1}
    // followed by blanks passes, followed by x it does not.
    if (json && complete) {
        size_t rest = used;
        while (rest < length && std::strchr(" \t\r\n\f\v", text[rest]))
            ++rest;
        if (rest == length)
            return json;
    }
    json_object_put(json);
    return nullptr;
}

// {"default": value}: built as an object, so nothing in the text can change it.
json_object* WrapDefault(json_object* value)
{
    json_object* object = json_object_new_object();
    json_object_object_add(object, "default", value);
    return object;
}

bool IsSpace(char c)
{
    // strchr also finds the terminator of the set, so a zero character is ruled out first.
    return c && std::strchr(" \t\r\n\f\v", c);
}

} // namespace

// Answers a map handle for every text. An object fills the map itself, [1,2] becomes a list under
// "default", and whatever else, such as 12 or a text that does not parse, goes there as a string.
int32_t JsonDecodeText(const char* text)
{
    if (!text)
        text = "";
    // The UTF-8 byte order mark is skipped, or the bracket after it would not be seen as the first
    // character.
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0)
        text += 3;
    const size_t length = std::strlen(text);
    size_t first = 0;
    while (first < length && IsSpace(text[first]))
        ++first;
    size_t last = length;
    while (last > first && IsSpace(text[last - 1]))
        --last;
    json_object* json = nullptr;
    if (last > first && text[first] == '{' && text[last - 1] == '}') {
        json = ParseWhole(text, length);
    } else if (last > first && text[first] == '[' && text[last - 1] == ']') {
        if (json_object* array = ParseWhole(text, length))
            json = WrapDefault(array);
    }
    if (!json)
        json = WrapDefault(json_object_new_string(text));
    const int32_t handle = CreateDsMapFromJSON(json);
    json_object_put(json);
    return handle;
}

// Answers the new map's handle when handle is negative. Filling an existing map answers -1, the
// same as a null text or one that does not parse.
int32_t DecodeJSONToDsMap(const char* text, int32_t handle)
{
    if (!text)
        return -1;
    json_object* json = ParseWhole(text, std::strlen(text));
    if (!json)
        return -1;
    DsMutexLock hold;
    int32_t result = -1;
    if (handle < 0) {
        result = CreateDsMapFromJSON(json);
    } else if (CDS_Map* map = DsMaps.Get(handle)) {
        FillMapFromJSON(json, map);
    }
    json_object_put(json);
    return result;
}
