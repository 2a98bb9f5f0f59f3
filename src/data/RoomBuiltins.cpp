// The room_* built-ins: they edit room resources before they are entered (size,
// caption, backgrounds, views, the instance and tile records), never the room
// that is running.
#include "ArgGetters.h"
#include "BackgroundRegistry.h"
#include "CRoom.h"
#include "RefString.h"
#include "ResourceBuiltinServices.h"
#include "ResourceBuiltins.h"
#include "RoomRegistry.h"
#include "ScriptValue.h"

namespace {

// Lets scripts create, copy and edit room resources. A call finds its room through the first
// argument, and where needed a background or view slot through the second, then writes the
// resource's fields directly or calls the room's own methods. A setter given an unknown room or
// slot does nothing, while functions with a result answer -1, zeros or whatever the registry
// gives. Camera ids stored in views are also reported to the built-in service hooks, so that
// cameras belonging to a resource outlive the running room. The table at the end ties script names
// to these functions.
CRoom* RoomArg(const ScriptValue* args)
{
    return Room_Data(ArgAsInt32(args, 0));
}

// A background or view number from 0 to 7, else null.
RoomBackground* BackgroundSlot(CRoom* room, int32_t number)
{
    return room && number >= 0 && number < CRoom::kSlots ? &room->backgrounds[number] : nullptr;
}

// The room may be null, so the answer of RoomArg can be passed in untested and callers check only
// the slot.
RoomView* ViewSlot(CRoom* room, int32_t number)
{
    return room && number >= 0 && number < CRoom::kSlots ? &room->views[number] : nullptr;
}

void F_RoomExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnTruth(result, Room_Exists(ArgAsInt32(args, 0)));
}

void F_RoomName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnText(result, Room_Name(ArgAsInt32(args, 0)));
}

// The statement runs under the null test and uses the macro's own room and args. It must be a
// single statement, and a comma outside parentheses would split it into two macro arguments. When
// the room is unknown, the value argument is not read at all.
#define ROOM_SET(fn, statement)                                                                            \
    void fn(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)                              \
    {                                                                                                      \
        if (CRoom* room = RoomArg(args))                                                                   \
            statement;                                                                                     \
    }

ROOM_SET(F_RoomSetWidth, room->width = ArgAsInt32(args, 1))
ROOM_SET(F_RoomSetHeight, room->height = ArgAsInt32(args, 1))
ROOM_SET(F_RoomSetPersistent, room->persistent = ArgAsBool(args, 1))
ROOM_SET(F_RoomSetCaption, ReplaceOwnedText(room->caption, ArgAsString(args, 1)))
ROOM_SET(F_RoomSetCode, ReplaceOwnedText(room->creationCodeName, ArgAsString(args, 1)))
ROOM_SET(F_RoomSetViewEnabled, room->viewsEnabled = ArgAsBool(args, 1))

#undef ROOM_SET

void F_RoomSetBackgroundColour(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Unlike the ROOM_SET functions, this one converts its arguments before testing the room, so
    // they are read even when the room is unknown.
    CRoom* room = RoomArg(args);
    const uint32_t colour = static_cast<uint32_t>(ArgAsInt32(args, 1));
    const bool show = ArgAsBool(args, 2);
    if (!room)
        return;
    room->colour = colour;
    room->showColour = show;
}

void F_RoomSetBackground(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    RoomBackground* slot = BackgroundSlot(RoomArg(args), ArgAsInt32(args, 1));
    if (!slot)
        return;
    slot->visible = ArgAsBool(args, 2);
    slot->foreground = ArgAsBool(args, 3);
    slot->index = ArgAsInt32(args, 4);
    slot->x = ArgAsFloat(args, 5);
    slot->y = ArgAsFloat(args, 6);
    slot->tiledH = ArgAsBool(args, 7);
    slot->tiledV = ArgAsBool(args, 8);
    slot->hspeed = ArgAsFloat(args, 9);
    slot->vspeed = ArgAsFloat(args, 10);
    slot->alpha = ArgAsFloat(args, 11);
    // The script call has no scale arguments, so a scale the slot had before is reset to 1.
    slot->xscale = 1.0f;
    slot->yscale = 1.0f;
}

void F_RoomSetView(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    RoomView* view = ViewSlot(RoomArg(args), ArgAsInt32(args, 1));
    if (!view)
        return;
    // Position and size in the room are floats, while port, border and speed values are whole
    // numbers. The view's cameraId is left as it was.
    view->visible = ArgAsBool(args, 2);
    view->viewX = ArgAsFloat(args, 3);
    view->viewY = ArgAsFloat(args, 4);
    view->viewWidth = ArgAsFloat(args, 5);
    view->viewHeight = ArgAsFloat(args, 6);
    view->portX = ArgAsInt32(args, 7);
    view->portY = ArgAsInt32(args, 8);
    view->portWidth = ArgAsInt32(args, 9);
    view->portHeight = ArgAsInt32(args, 10);
    view->borderH = ArgAsInt32(args, 11);
    view->borderV = ArgAsInt32(args, 12);
    view->speedH = ArgAsInt32(args, 13);
    view->speedV = ArgAsInt32(args, 14);
    view->object = ArgAsInt32(args, 15);
}

void F_RoomSetViewport(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    RoomView* view = ViewSlot(RoomArg(args), ArgAsInt32(args, 1));
    if (!view)
        return;
    // Only visibility and the port rectangle change; the view rectangle, borders, speeds, followed
    // object and camera keep their values.
    view->visible = ArgAsBool(args, 2);
    view->portX = ArgAsInt32(args, 3);
    view->portY = ArgAsInt32(args, 4);
    view->portWidth = ArgAsInt32(args, 5);
    view->portHeight = ArgAsInt32(args, 6);
}

void F_RoomGetViewport(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const RoomView* view = ViewSlot(RoomArg(args), ArgAsInt32(args, 1));
    // An unknown room or slot still gives five entries, all 0, so a script can index the result
    // without checking its length. A visible 640 by 480 port at the origin gives 1, 0, 0, 640,
    // 480.
    int32_t values[5] = {};
    if (view) {
        values[0] = view->visible ? 1 : 0;
        values[1] = view->portX;
        values[2] = view->portY;
        values[3] = view->portWidth;
        values[4] = view->portHeight;
    }
    Resource_ReturnNumberArray(result, values, 5);
}

void F_RoomGetCamera(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const RoomView* view = ViewSlot(RoomArg(args), ArgAsInt32(args, 1));
    // The same -1 stands for an unknown slot and for a view without a camera.
    Resource_ReturnNumber(result, view ? view->cameraId : -1);
}

void F_RoomSetCamera(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    RoomView* view = ViewSlot(RoomArg(args), ArgAsInt32(args, 1));
    const int32_t camera = ArgAsInt32(args, 2);
    if (!view)
        return;
    // The old id must be saved before the next line overwrites it, as the hook below needs it.
    const int32_t previous = view->cameraId;
    view->cameraId = camera;
    // The hook runs after the view holds its new camera, and setting the same camera again does
    // not trigger it. The previous id is passed on even when it is -1.
    if (previous != camera && ResourceBuiltinServices.viewCameraReplaced)
        ResourceBuiltinServices.viewCameraReplaced(previous);
    // A running room's view_camera is a clone its room end frees.
    if (ResourceBuiltinServices.keepClonedCamera)
        ResourceBuiltinServices.keepClonedCamera(camera);
}

void F_RoomAdd(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnNumber(result, Room_Add());
}

// A copy's cameras are its own: the clean-up of cameras cloned for a running room
// must not delete them at the next room end, and they go when the copy is replaced.
void KeepCopiedCameras(int32_t index)
{
    const CRoom* room = Room_Data(index);
    // The index may have no room, for instance when a copy failed; then there is nothing to keep.
    if (!room || !ResourceBuiltinServices.keepClonedCamera)
        return;
    for (const RoomView& view : room->views) {
        // -1 marks a view without a camera, which has nothing to register.
        if (view.cameraId != -1)
            ResourceBuiltinServices.keepClonedCamera(view.cameraId);
    }
}

void F_RoomDuplicate(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    // Testing first keeps an unknown source away from Room_Duplicate and gives the script -1.
    if (!Room_Exists(index)) {
        Resource_ReturnNumber(result, -1.0);
        return;
    }
    const int32_t copy = Room_Duplicate(index);
    Resource_ReturnNumber(result, copy);
    // Must follow the duplication, since it walks the views of the new room and not those of the
    // source.
    KeepCopiedCameras(copy);
}

void F_RoomAssign(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t destination = ArgAsInt32(args, 0);
    // The first argument is the room overwritten and the second the one copied from. On failure
    // the error is reported and no cameras are marked as kept.
    if (!Room_Assign(destination, ArgAsInt32(args, 1))) {
        ReportResourceError("Error assigning a room.");
        return;
    }
    KeepCopiedCameras(destination);
}

void F_RoomInstanceAdd(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CRoom* room = RoomArg(args);
    const float x = ArgAsFloat(args, 1);
    const float y = ArgAsFloat(args, 2);
    const int32_t object = ArgAsInt32(args, 3);
    // This adds a record to the resource, and the answer is whatever AddInstanceRecord returns, or
    // -1 without a room.
    Resource_ReturnNumber(result, room ? room->AddInstanceRecord(x, y, object) : -1);
}

// The room's instance records stay: the operation this calls empties nothing.
void F_RoomInstanceClear(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    RoomArg(args);
}

// The tile's colour: white, with the alpha clamped to 0..1 in the top byte.
uint32_t TileColour(float alpha)
{
    // Clamping keeps the product within 0 to 255, so the shift cannot push bits out of the top
    // byte. The fraction is dropped: 0.5 gives 127.5, then 127, and the colour 0x7FFFFFFF.
    const float clamped = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    return (static_cast<uint32_t>(clamped * 255.0f) << 24) | 0xFFFFFFu;
}

void TileAdd(ScriptValue* result, ScriptValue* args, bool extended)
{
    // The failure answer is set in advance, so both early returns below leave -1 for the script.
    Resource_ReturnNumber(result, -1.0);
    const int32_t background = ArgAsInt32(args, 1);
    // The background is tested before the room, so a bad background is reported even when the room
    // is unknown too; an unknown room alone returns without a message.
    if (!Background_Exists(background)) {
        ReportResourceError("Background does not exist.");
        return;
    }
    CRoom* room = RoomArg(args);
    if (!room)
        return;
    int32_t values[7];
    // Takes arguments 2 to 8, the last ones the plain call has; the extended call goes on with 9
    // to 11.
    for (int32_t i = 0; i < 7; ++i)
        values[i] = ArgAsInt32(args, 2 + i);
    // Arguments 9 to 11 may be read only for the extended call, because the plain row is
    // registered with nine arguments, 0 to 8.
    const float xscale = extended ? ArgAsFloat(args, 9) : 1.0f;
    const float yscale = extended ? ArgAsFloat(args, 10) : 1.0f;
    // The plain colour equals TileColour(1.0), opaque white.
    const uint32_t colour = extended ? TileColour(ArgAsFloat(args, 11)) : 0xFFFFFFFFu;
    const int32_t id = room->AddTile(background, values[0], values[1], values[2], values[3], values[4], values[5],
                                     values[6], xscale, yscale, colour);
    // Replaces the -1 stored at the start.
    Resource_ReturnNumber(result, id);
}

void F_RoomTileAdd(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    TileAdd(result, args, false);
}

void F_RoomTileAddExt(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    TileAdd(result, args, true);
}

void F_RoomTileClear(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    if (CRoom* room = RoomArg(args))
        room->ClearTileRecords();
}

// Each count must cover the highest argument its function reads: room_set_background reads up to
// index 11 and so has 12. Several names may share a function, as the two spellings of colour do.
// Of the 25 rows, a second-format game gets 24, without room_set_view, and a first-format game
// gets 21, without the viewport and camera pairs.
constexpr ResourceBuiltinRow kRoomRows[] = {
    {"room_name", F_RoomName, 1, RowFormat::Always},
    {"room_exists", F_RoomExists, 1, RowFormat::Always},
    {"room_get_name", F_RoomName, 1, RowFormat::Always},
    {"room_set_width", F_RoomSetWidth, 2, RowFormat::Always},
    {"room_set_height", F_RoomSetHeight, 2, RowFormat::Always},
    {"room_set_caption", F_RoomSetCaption, 2, RowFormat::Always},
    {"room_set_persistent", F_RoomSetPersistent, 2, RowFormat::Always},
    {"room_set_code", F_RoomSetCode, 2, RowFormat::Always},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3, RowFormat::Always},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3, RowFormat::Always},
    {"room_set_background", F_RoomSetBackground, 12, RowFormat::Always},
    {"room_set_view", F_RoomSetView, 16, RowFormat::Format1Only},
    {"room_set_viewport", F_RoomSetViewport, 7, RowFormat::Format2Only},
    {"room_get_viewport", F_RoomGetViewport, 2, RowFormat::Format2Only},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2, RowFormat::Always},
    {"room_add", F_RoomAdd, 0, RowFormat::Always},
    {"room_duplicate", F_RoomDuplicate, 1, RowFormat::Always},
    {"room_assign", F_RoomAssign, 2, RowFormat::Always},
    {"room_instance_add", F_RoomInstanceAdd, 4, RowFormat::Always},
    {"room_instance_clear", F_RoomInstanceClear, 1, RowFormat::Always},
    {"room_tile_add", F_RoomTileAdd, 9, RowFormat::Always},
    {"room_tile_add_ext", F_RoomTileAddExt, 12, RowFormat::Always},
    {"room_tile_clear", F_RoomTileClear, 1, RowFormat::Always},
    {"room_get_camera", F_RoomGetCamera, 2, RowFormat::Format2Only},
    {"room_set_camera", F_RoomSetCamera, 3, RowFormat::Format2Only},
};

} // namespace

// The template overload takes the row count from the array's type, so a row added to the table is
// registered without a change here.
void Resource_RegisterRooms()
{
    RegisterResourceRows(kRoomRows);
}
