/*
 * Turns the running game's state into reply bytes for the debugger: globals, locals, object
 * properties, instances, arrays and images. The Debug_Write functions append one block each, while
 * the Debug_Read functions take a counted list of ids from the request, echo the count and answer
 * the entries in order, including those that name nothing, so the reader can match answers to
 * questions. Built-in instance variables are fetched by name through their getters and narrowed to
 * four bytes; other values go through Debug_WriteValue. The shared state is the table of global
 * names already sent: Debug_ResetGlobalNameMarks must make it before names are held back, and
 * until then each name is sent every time.
 */
#include "DebugDumps.h"

#include "Buffer.h"
#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CodeVariable.h"
#include "Console.h"
#include "DebugLink.h"
#include "DebugRecords.h"
#include "InstanceList.h"
#include "JSObject.h"
#include "JSPropertyIterator.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "QZObjectBase.h"
#include "RefArray.h"
#include "RunnerHooks.h"
#include "ScriptValue.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Added to a local's slot to form its id, so slot 3 travels as 200003.
constexpr int32_t kLocalIdBase = 200000;
constexpr int32_t kRowsPerReply = 10;

// One byte per global slot, 1 once its name has been sent. The flag beside it tells a table made
// with zero slots from one not made at all.
std::vector<uint8_t> GlobalNameMarks;
bool GlobalNameMarksMade = false;

// The number a getter yields; 0 for what is no number (undefined included).
double NumberOf(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // NaN becomes 0 here, so it never reaches the reply as a field.
        return std::isnan(value->real) ? 0.0 : value->real;
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        return static_cast<double>(value->v64);
    default:
        return 0.0;
    }
}

// A built-in instance variable's current value through its getter.
double ReadVariable(CInstance* instance, const char* name, int32_t arrayIndex = kNoArrayIndex)
{
    const BuiltinVariableEntry* entry = BuiltinVariable_Entry(FindBuiltinVariable(name));
    if (!entry || !entry->getter)
        return 0.0;
    // Starts as undefined, so a getter that leaves the result alone reads as 0.
    ScriptValue value{};
    SetUndefined(&value);
    entry->getter(instance, arrayIndex, &value);
    const double number = NumberOf(&value);
    // The number is taken first, because a result that owns memory is released here.
    if (IsReleasingKind(value.kind))
        FreeValuePayload(&value);
    return number;
}

// Whole numbers as their 32-bit image (-1 travels as 0xFFFFFFFF); out of range as 0.
uint32_t Word(double number)
{
    const double whole = std::trunc(number);
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    if (!(whole >= -2147483648.0 && whole <= 4294967295.0))
        return 0;
    // Negative numbers pass through int32_t because converting a negative double straight to an
    // unsigned type is undefined. Values from 2147483648 to 4294967295 take the unsigned path and
    // keep all 32 bits.
    return whole < 0 ? static_cast<uint32_t>(static_cast<int32_t>(whole)) : static_cast<uint32_t>(whole);
}

// One built-in variable in an instance's block: how it is sent and the name its getter is found
// by. Types u and s give the same bytes, both through Word.
struct Field {
    char type; // u, s or f
    const char* name;
};

// Neither names nor types are sent, so the order and types in these four tables are the reply's
// format. A changed, added or removed row shifts everything the reader takes after it.
constexpr Field kHeadFields[] = {
    {'u', "id"}, {'u', "object_index"}, {'f', "x"}, {'f', "y"}, {'f', "direction"}, {'f', "friction"},
    {'f', "gravity"}, {'f', "gravity_direction"}, {'f', "hspeed"}, {'f', "vspeed"}, {'f', "speed"},
    {'f', "xprevious"}, {'f', "yprevious"}, {'u', "sprite_index"}, {'f', "image_alpha"}, {'f', "image_angle"},
    {'u', "image_blend"}, {'f', "image_index"}, {'u', "image_number"}, {'f', "image_speed"},
    {'f', "image_xscale"}, {'f', "image_yscale"},
};
constexpr Field kMiddleFields[] = {
    {'u', "path_index"}, {'f', "path_position"}, {'f', "path_positionprevious"}, {'u', "path_endaction"},
    {'f', "path_scale"}, {'f', "path_speed"}, {'f', "path_orientation"}, {'f', "xstart"}, {'f', "ystart"},
    {'u', "persistent"}, {'f', "depth"}, {'u', "visible"}, {'s', "mask_index"}, {'u', "solid"},
    {'s', "bbox_top"}, {'s', "bbox_bottom"}, {'s', "bbox_left"}, {'s', "bbox_right"}, {'f', "sprite_width"},
    {'f', "sprite_height"}, {'f', "sprite_xoffset"}, {'f', "sprite_yoffset"},
};
constexpr Field kPhysicsFields[] = {
    {'u', "phy_active"}, {'u', "phy_fixed_rotation"}, {'f', "phy_angular_velocity"},
    {'f', "phy_linear_velocity_x"}, {'f', "phy_linear_velocity_y"}, {'f', "phy_speed_x"}, {'f', "phy_speed_y"},
    {'f', "phy_position_x"}, {'f', "phy_position_y"}, {'f', "phy_rotation"}, {'u', "phy_bullet"},
    {'f', "phy_com_x"}, {'f', "phy_com_y"}, {'u', "phy_dynamic"}, {'u', "phy_kinematic"}, {'f', "phy_inertia"},
    {'f', "phy_mass"}, {'u', "phy_sleeping"},
};
constexpr Field kTimeLineFields[] = {
    {'u', "timeline_index"}, {'u', "timeline_running"}, {'f', "timeline_speed"}, {'f', "timeline_position"},
    {'u', "timeline_loop"},
};

void WriteField(Buffer_Standard* reply, char type, double number)
{
    // Both branches write four bytes, so a block's size does not depend on its values.
    if (type == 'f')
        DebugWrite_F32(reply, static_cast<float>(number));
    else
        DebugWrite_U32(reply, Word(number));
}

// With read false no getter is called, yet each field keeps its place in the block.
template <size_t N>
void WriteFields(Buffer_Standard* reply, CInstance* instance, const Field (&fields)[N], bool read = true)
{
    for (const Field& field : fields)
        WriteField(reply, field.type, read ? ReadVariable(instance, field.name) : 0.0);
}

RefArray* ArrayOf(uint64_t reference) { return reference ? DebugRef_FindArray(reference) : nullptr; }

} // namespace

// Asks and marks in one step: true means the caller must send the name now, since the next call
// for that slot answers false. Slots outside 0 to 99999 are not tracked and answer true each time,
// as does every slot before the table is made.
bool Debug_MarkGlobalNameSent(int32_t slot)
{
    if (slot < 0 || slot > 99999 || !GlobalNameMarksMade)
        return true;
    // Grows with 64 slots to spare, so that globals added one after another do not resize it each
    // time: slot 40 in a table of 10 makes it 104 long.
    if (static_cast<size_t>(slot) >= GlobalNameMarks.size())
        GlobalNameMarks.resize(static_cast<size_t>(slot) + 64, 0);
    if (GlobalNameMarks[static_cast<size_t>(slot)])
        return false;
    GlobalNameMarks[static_cast<size_t>(slot)] = 1;
    return true;
}

// Forgets what was sent, so every global's name goes out once more. A negative count makes an
// empty table, which grows on demand.
void Debug_ResetGlobalNameMarks(int32_t slotCount)
{
    GlobalNameMarks.assign(static_cast<size_t>(slotCount > 0 ? slotCount : 0), 0);
    GlobalNameMarksMade = true;
}

// Assigning an empty vector drops the marks; with the flag cleared, names are sent every time
// until the next reset.
void Debug_FreeGlobalNameMarks()
{
    GlobalNameMarks = {};
    GlobalNameMarksMade = false;
}

namespace {

// A counted list of an object's set slots: each slot's head (written by `head`),
// then its value. An object without slots, or one not wanted, gives an empty list.
template <typename WriteHead>
void WriteSetSlots(Buffer_Standard* reply, const QZObjectBase* object, bool wanted, WriteHead head)
{
    // Opened before the checks, so that an early return still leaves a list in the reply.
    DebugCountedList list(reply);
    if (!wanted || !object || !object->slotMap)
        return;
    const SlotMap* map = object->slotMap;
    const int32_t count = map->Count();
    for (int32_t n = 0; n < count; ++n) {
        int32_t slot = 0;
        const ScriptValue* value = map->GetNth(n, &slot);
        // Unset slots are left out entirely, and Add is reached only after an entry is written, so
        // the count covers just what was sent.
        if (!value || ValueKindOf(value) == VALUE_UNSET)
            continue;
        head(slot);
        Debug_WriteValue(value, reply);
        list.Add();
    }
}

} // namespace

void Debug_WriteGlobals(Buffer_Standard* reply, bool wanted)
{
    WriteSetSlots(reply, g_GlobalObject, wanted, [reply](int32_t slot) {
        DebugWrite_S32(reply, slot);
        // Without Format2Game an entry is only the slot and its value, with no place for a name.
        if (!Format2Game)
            return;
        if (Debug_MarkGlobalNameSent(slot)) {
            const char* name = Code_Variable_GlobalName(slot);
            DebugWrite_Text(reply, name);
            DebugConsole->Output("Sending global name: varind:%d name:%s\n", slot, name ? name : "<null>");
        } else {
            // A zero word stands where the name would be, telling the reader to use the one it got
            // earlier.
            DebugWrite_U32(reply, 0);
        }
    });
}

// idOffset moves slots into the id range the caller wants; Debug_WriteInstance passes
// kVariableSlotIdBase.
void Debug_WriteInstanceVariables(Buffer_Standard* reply, QZObjectBase* object, bool wanted, int32_t idOffset)
{
    WriteSetSlots(reply, object, wanted, [reply, idOffset](int32_t slot) { DebugWrite_S32(reply, slot + idOffset); });
}

// Like WriteSetSlots, but a local that exists and is still unset is sent too; only a null value is
// skipped.
void Debug_WriteLocals(Buffer_Standard* reply, QZObjectBase* object, bool wanted)
{
    DebugCountedList list(reply);
    if (!wanted || !object || !object->slotMap)
        return;
    const SlotMap* map = object->slotMap;
    const int32_t count = map->Count();
    for (int32_t n = 0; n < count; ++n) {
        int32_t slot = 0;
        const ScriptValue* value = map->GetNth(n, &slot);
        if (!value)
            continue;
        DebugWrite_S32(reply, slot + kLocalIdBase);
        Debug_WriteValue(value, reply);
        list.Add();
    }
}

void Debug_WriteObjectProperties(Buffer_Standard* reply, QZObjectBase* object, bool wanted)
{
    DebugCountedList list(reply);
    if (!wanted || !object)
        return;
    PropertyIterator walk;
    PropertyIterator_Init(&walk, object);
    ScriptValue name{};
    SetUndefined(&name);
    while (PropertyIterator_Next(&walk, &name)) {
        const char* text = ValueStringText(&name);
        DebugWrite_Text(reply, text);
        // Read without running getters: looking must not run the game's code.
        ScriptValue value{};
        SetUnset(&value);
        // The value starts as unset, and staying unset is the sign that the lookup found nothing,
        // which leads to the object's own slot below. If that is missing too, the unset value is
        // sent, so each name is followed by a value.
        JS_Object_Get(object, &value, text ? text : "");
        // Objects the engine makes have no property hooks: their own cell.
        const ScriptValue* own = ValueKindOf(&value) == VALUE_UNSET && text ? object->FindSlotByName(text) : nullptr;
        Debug_WriteValue(own ? own : &value, reply);
        list.Add();
        // The same name value is used for every turn, so its string is released before the
        // iterator fills it again.
        if (IsReleasingKind(name.kind))
            FreeValuePayload(&name);
        SetUndefined(&name);
    }
}

void Debug_WriteRoomInstances(Buffer_Standard* reply, bool wanted)
{
    DebugCountedList list(reply);
    if (!wanted || !CurrentRoomInstances)
        return;
    for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = instance->next) {
        DebugWrite_U32(reply, static_cast<uint32_t>(instance->id));
        DebugWrite_U32(reply, static_cast<uint32_t>(instance->objectIndex));
        list.Add();
    }
}

// Writes one instance as a fixed run of fields: head, alarms, middle, physics, timeline, then the
// layer for Format2Game, and last the counted list of its own variables. The reader relies on this
// order, because nothing in the fixed part is labelled.
void Debug_WriteInstance(Buffer_Standard* reply, CInstance* instance)
{
    WriteFields(reply, instance, kHeadFields);
    // Twelve is the most the block holds, even if an instance has more alarms.
    for (int32_t i = 0; i < kInstanceAlarmCount && i < 12; ++i)
        WriteField(reply, 'u', ReadVariable(instance, "alarm", i));
    WriteFields(reply, instance, kMiddleFields);
    // Without a body every physics field is four zero bytes.
    WriteFields(reply, instance, kPhysicsFields, instance->physicsObject != nullptr);
    WriteFields(reply, instance, kTimeLineFields);
    if (Format2Game)
        WriteField(reply, 'f', ReadVariable(instance, "layer"));
    Debug_WriteInstanceVariables(reply, instance, true, kVariableSlotIdBase);
}

void Debug_ReadInstances(Buffer_Standard* reply, DebugRequest& request)
{
    const int32_t n = request.Count(4);
    DebugWrite_U32(reply, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t id = request.U32();
        DebugWrite_U32(reply, id);
        // Ids with the top bit set are negative as int32_t and are answered as not found without a
        // lookup, so 0xFFFFFFFF gives 0.
        CInstance* instance = static_cast<int32_t>(id) >= 0 ? GetInstanceById(static_cast<int32_t>(id)) : nullptr;
        DebugWrite_U32(reply, instance ? 1 : 0);
        if (instance)
            Debug_WriteInstance(reply, instance);
    }
}

void Debug_ReadObjects(Buffer_Standard* reply, DebugRequest& request)
{
    const int32_t n = request.Count(8);
    DebugWrite_U32(reply, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t reference = request.U64();
        DebugWrite_U64(reply, reference);
        // An id that names no live object is answered like a null one.
        QZObjectBase* object = reference ? DebugRef_FindObject(reference) : nullptr;
        DebugWrite_U32(reply, object ? 1 : 0);
        if (object)
            Debug_WriteObjectProperties(reply, object, true);
    }
}

// Sends arrays by rows, at most ten per entry. Each entry is an eight-byte reference and a
// four-byte first row; a reference that finds no array is answered with 0 rows.
void Debug_ReadArrays(Buffer_Standard* reply, DebugRequest& request)
{
    const int32_t n = request.Count(12);
    DebugWrite_U32(reply, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t reference = request.U64();
        int32_t first = request.S32();
        RefArray* array = ArrayOf(reference);
        const int32_t rows = array ? array->rowCount : 0;
        int32_t sent;
        if (first < 0) {
            first = 0;
            // A negative first row asks for the whole array: 8 rows are all sent, while 12 give a
            // sent count of 0 beside the true total, so the reader can page.
            sent = rows <= kRowsPerReply ? rows : 0;
        } else {
            // With 23 rows, first 0 sends 10 and first 20 sends 3; first 30 gives -7, which
            // becomes 0.
            sent = static_cast<int32_t>(std::min<int64_t>(kRowsPerReply, static_cast<int64_t>(rows) - first));
            if (sent < 0)
                sent = 0;
        }
        DebugWrite_U64(reply, reference);
        DebugWrite_U32(reply, static_cast<uint32_t>(rows));
        DebugWrite_U32(reply, static_cast<uint32_t>(first));
        DebugWrite_U32(reply, static_cast<uint32_t>(sent));
        for (int32_t row = first; row < first + sent; ++row) {
            const ArrayRow& line = array->rows[row];
            // Rows can differ in length, so each carries its own, and a row without elements is
            // sent as length 0.
            const int32_t length = line.elements ? line.length : 0;
            DebugWrite_U32(reply, static_cast<uint32_t>(length));
            for (int32_t j = 0; j < length; ++j)
                Debug_WriteValue(&line.elements[j], reply);
        }
    }
}

void Debug_ReadImages(Buffer_Standard* reply, DebugRequest& request)
{
    const int32_t n = request.Count(8);
    DebugWrite_U32(reply, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = request.S32();
        const uint32_t kind = request.U32();
        int32_t texture = -1;
        int32_t width = 0;
        int32_t height = 0;
        // The hook may be unset, which is answered like an image that could not be read. The
        // pixels it returns belong to this loop and are freed on both paths.
        uint8_t* pixels = DebugLinkSources.readImage
                              ? DebugLinkSources.readImage(id, kind == 0, &texture, &width, &height)
                              : nullptr;
        // Four bytes per pixel, in 64 bits: 32768 by 32768 would be 4294967296, too much for 32.
        const int64_t bytes = static_cast<int64_t>(width) * height * 4;
        // The 20 counts the five header words written before the pixels. The sum keeps the reply's
        // position within a 32-bit integer with 1024 bytes to spare.
        if (!pixels || width <= 0 || height <= 0 || bytes > kDebugMaxImageBytes ||
            reply->position + bytes + 20 > INT32_MAX - 1024) {
            MemoryManager::Free(pixels);
            // A refused image is this single word, with no size or pixels after it, and the next
            // entry follows directly.
            DebugWrite_S32(reply, -1);
            continue;
        }
        DebugWrite_S32(reply, texture);
        DebugWrite_S32(reply, kind == 0 ? id : -1);
        DebugWrite_U32(reply, static_cast<uint32_t>(width));
        DebugWrite_U32(reply, static_cast<uint32_t>(height));
        DebugWrite_U32(reply, static_cast<uint32_t>(bytes));
        DebugWrite_Bytes(reply, pixels, bytes);
        MemoryManager::Free(pixels);
    }
}
