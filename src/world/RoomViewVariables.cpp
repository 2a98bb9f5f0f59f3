// background_* and view_*: arrays over the eight records of the current room, an
// index outside 0..7 selecting record 0. Without a current room they read 0 and
// writes change nothing.
#include "RoomViewVariables.h"

#include "BackgroundRegistry.h"
#include "BuiltinVariables.h"
#include "CBackground.h"
#include "CRoom.h"
#include "RunnerState.h"
#include "VariableConventions.h"
#include "WorldHooks.h"

// Connects script variables to the fields of the current room, its background records and its view
// records. The table pairs each name with a getter and, where writing is supported, a setter; most
// of these are templates instantiated with a pointer to the field. A call looks up the record
// through Runner.currentRoom each time, then Read or the Store overload for the field's type does
// the conversion. Writes to fields that affect the cull rectangle also notify the world hook.
// Installing the group hands over the function that registers the table.
int32_t RoomViewCurrent = 0;

namespace {

// The record is looked up afresh on each access, so a change of room takes effect at once. Null
// means there is no current room, and callers must test for it.
RoomBackground* BackgroundAt(int32_t arrayIndex)
{
    CRoom* room = Runner.currentRoom;
    return room ? &room->backgrounds[Variable_ArrayLikeIndex(arrayIndex, CRoom::kSlots)] : nullptr;
}

RoomView* ViewAt(int32_t arrayIndex)
{
    CRoom* room = Runner.currentRoom;
    return room ? &room->views[Variable_ArrayLikeIndex(arrayIndex, CRoom::kSlots)] : nullptr;
}

void MarkCullRectDirty()
{
    // The hook is optional; while none is set, the notification is dropped.
    if (WorldHooks.markCullRectDirty)
        WorldHooks.markCullRectDirty();
}

// Field kinds: how a field reads back and how a written value is stored.
template <class Record, class Field>
bool Read(Record* record, Field Record::*field, ScriptValue* out)
{
    // Every field type is widened to double, so a bool reads as 1 or 0. A null record still counts
    // as a successful read, of 0.
    Variable_ReturnNumber(out, record ? static_cast<double>(record->*field) : 0.0);
    return true;
}

// Overload resolution on the member pointer's type picks the conversion, so a table row names only
// the field. Flags take their truth from the rounded value.
template <class Record>
void Store(Record* record, bool Record::*field, const ScriptValue* value)
{
    record->*field = Variable_TruthByRounding(value);
}

template <class Record>
void Store(Record* record, float Record::*field, const ScriptValue* value)
{
    record->*field = Variable_Single(value);
}

// Integer fields are rounded rather than passed through a plain cast, which would cut off the
// fraction.
template <class Record>
void Store(Record* record, int32_t Record::*field, const ScriptValue* value)
{
    record->*field = Variable_RoundedInt(value);
}

// The value is rounded as a signed integer and then reinterpreted, so -1 is stored as 0xFFFFFFFF.
// GetBackgroundBlend reverses this on reading.
void Store(RoomBackground* record, uint32_t RoomBackground::*field, const ScriptValue* value)
{
    record->*field = static_cast<uint32_t>(Variable_RoundedInt(value));
}

// The field is a template argument, not a runtime one, so each instantiation is an ordinary
// function with the signature the table expects.
template <auto Field>
bool GetBackground(CInstance*, int32_t index, ScriptValue* out)
{
    return Read(BackgroundAt(index), Field, out);
}

template <auto Field>
bool SetBackground(CInstance*, int32_t index, ScriptValue* value)
{
    // Without a room the value is dropped, yet the call still reports success.
    if (RoomBackground* record = BackgroundAt(index))
        Store(record, Field, value);
    return true;
}

template <auto Field>
bool GetView(CInstance*, int32_t index, ScriptValue* out)
{
    return Read(ViewAt(index), Field, out);
}

// cull: the drawing cull rectangle depends on the field.
template <auto Field, bool cull = false>
bool SetView(CInstance*, int32_t index, ScriptValue* value)
{
    if (RoomView* record = ViewAt(index)) {
        Store(record, Field, value);
        // The mark follows the store, so a hook that reads the view at once sees the new value. It
        // is skipped when there was no record to change.
        if (cull)
            MarkCullRectDirty();
    }
    return true;
}

bool GetBackgroundBlend(CInstance*, int32_t index, ScriptValue* out)
{
    const RoomBackground* record = BackgroundAt(index);
    // Going through int32_t makes the stored 0xFFFFFFFF read back as -1; widening the unsigned
    // value directly would give 4294967295.
    Variable_ReturnNumber(out, record ? static_cast<double>(static_cast<int32_t>(record->blend)) : 0.0);
    return true;
}

bool GetColour(CInstance*, int32_t, ScriptValue* out)
{
    // The colour belongs to the room as a whole, so the array index is ignored here and in the
    // other room-wide accessors.
    const CRoom* room = Runner.currentRoom;
    Variable_ReturnNumber(out, room ? static_cast<double>(room->colour) : 0.0);
    return true;
}

bool SetColour(CInstance*, int32_t, ScriptValue* value)
{
    if (CRoom* room = Runner.currentRoom)
        room->colour = static_cast<uint32_t>(Variable_RoundedInt(value));
    return true;
}

bool GetShowColour(CInstance*, int32_t, ScriptValue* out)
{
    const CRoom* room = Runner.currentRoom;
    Variable_ReturnNumber(out, room && room->showColour ? 1.0 : 0.0);
    return true;
}

bool SetShowColour(CInstance*, int32_t, ScriptValue* value)
{
    if (CRoom* room = Runner.currentRoom)
        room->showColour = Variable_TruthByRounding(value);
    return true;
}

// The size of the background resource the record names; 0 for none.
template <bool width>
bool GetBackgroundSize(CInstance*, int32_t index, ScriptValue* out)
{
    const RoomBackground* record = BackgroundAt(index);
    // Width and height come from the resource, not the record, so the record's xscale and yscale
    // are not applied. A missing room and a missing resource both end as 0.
    const CBackground* background = record ? Background_Data(record->index) : nullptr;
    const int32_t size = background ? (width ? background->GetWidth() : background->GetHeight()) : 0;
    Variable_ReturnNumber(out, size);
    return true;
}

bool GetViewsEnabled(CInstance*, int32_t, ScriptValue* out)
{
    const CRoom* room = Runner.currentRoom;
    Variable_ReturnNumber(out, room && room->viewsEnabled ? 1.0 : 0.0);
    return true;
}

bool SetViewsEnabled(CInstance*, int32_t, ScriptValue* value)
{
    if (CRoom* room = Runner.currentRoom)
        room->viewsEnabled = Variable_TruthByRounding(value);
    return true;
}

bool GetViewCurrent(CInstance*, int32_t, ScriptValue* out)
{
    // Reads the global directly, so unlike the accessors around it the result does not depend on
    // there being a current room.
    Variable_ReturnNumber(out, RoomViewCurrent);
    return true;
}

using B = RoomBackground;
using V = RoomView;

// A null setter marks a variable with no write function: the two background sizes and
// view_current. Both spellings of colour share the same functions. The true argument is given to
// the view's position, size, port and angle; a new view field that affects culling needs it as
// well, or writing it will not mark the rectangle dirty.
const BuiltinVariableRow kRows[] = {
    {"background_color", GetColour, SetColour},
    {"background_showcolor", GetShowColour, SetShowColour},
    {"background_colour", GetColour, SetColour},
    {"background_showcolour", GetShowColour, SetShowColour},
    {"background_visible", GetBackground<&B::visible>, SetBackground<&B::visible>},
    {"background_foreground", GetBackground<&B::foreground>, SetBackground<&B::foreground>},
    {"background_index", GetBackground<&B::index>, SetBackground<&B::index>},
    {"background_x", GetBackground<&B::x>, SetBackground<&B::x>},
    {"background_y", GetBackground<&B::y>, SetBackground<&B::y>},
    {"background_width", GetBackgroundSize<true>, nullptr},
    {"background_height", GetBackgroundSize<false>, nullptr},
    {"background_htiled", GetBackground<&B::tiledH>, SetBackground<&B::tiledH>},
    {"background_vtiled", GetBackground<&B::tiledV>, SetBackground<&B::tiledV>},
    {"background_xscale", GetBackground<&B::xscale>, SetBackground<&B::xscale>},
    {"background_yscale", GetBackground<&B::yscale>, SetBackground<&B::yscale>},
    {"background_hspeed", GetBackground<&B::hspeed>, SetBackground<&B::hspeed>},
    {"background_vspeed", GetBackground<&B::vspeed>, SetBackground<&B::vspeed>},
    {"background_blend", GetBackgroundBlend, SetBackground<&B::blend>},
    {"background_alpha", GetBackground<&B::alpha>, SetBackground<&B::alpha>},
    {"view_enabled", GetViewsEnabled, SetViewsEnabled},
    {"view_current", GetViewCurrent, nullptr},
    {"view_visible", GetView<&V::visible>, SetView<&V::visible>},
    {"view_xview", GetView<&V::viewX>, SetView<&V::viewX, true>},
    {"view_yview", GetView<&V::viewY>, SetView<&V::viewY, true>},
    {"view_wview", GetView<&V::viewWidth>, SetView<&V::viewWidth, true>},
    {"view_hview", GetView<&V::viewHeight>, SetView<&V::viewHeight, true>},
    {"view_xport", GetView<&V::portX>, SetView<&V::portX, true>},
    {"view_yport", GetView<&V::portY>, SetView<&V::portY, true>},
    {"view_wport", GetView<&V::portWidth>, SetView<&V::portWidth, true>},
    {"view_hport", GetView<&V::portHeight>, SetView<&V::portHeight, true>},
    {"view_angle", GetView<&V::angle>, SetView<&V::angle, true>},
    {"view_hborder", GetView<&V::borderH>, SetView<&V::borderH>},
    {"view_vborder", GetView<&V::borderV>, SetView<&V::borderV>},
    {"view_hspeed", GetView<&V::speedH>, SetView<&V::speedH>},
    {"view_vspeed", GetView<&V::speedV>, SetView<&V::speedV>},
    {"view_object", GetView<&V::object>, SetView<&V::object>},
    {"view_surface_id", GetView<&V::surfaceId>, SetView<&V::surfaceId>},
    {"view_camera", GetView<&V::cameraId>, SetView<&V::cameraId>},
};

void RegisterRoomViews()
{
    // The count is derived from the array, so a new row is registered without further edits.
    AddBuiltinVariableRows(kRows, static_cast<int32_t>(sizeof kRows / sizeof kRows[0]));
}

} // namespace

void RoomViewVariables_Install()
{
    // Passes the registering function itself rather than the rows; RoomViewVariables_Remove
    // replaces it with null for the same group.
    BuiltinVariableGroup_Install(BuiltinVariableGroup::RoomViews, RegisterRoomViews);
}

void RoomViewVariables_Remove()
{
    BuiltinVariableGroup_Install(BuiltinVariableGroup::RoomViews, nullptr);
}
