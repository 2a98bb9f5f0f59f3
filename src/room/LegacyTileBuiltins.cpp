// The legacy tile built-ins over the current room's tile array.
#include "LegacyTileBuiltins.h"

#include "ArgGetters.h"
#include "BackgroundRegistry.h"
#include "CodeFunction.h"
#include "CRoom.h"
#include "ResourceBuiltins.h"
#include "RoomTiles.h"
#include "RunnerState.h"
#include "RuntimeError.h"

#include <vector>

namespace {

// Gives every built-in the same signature and names result, argc and args for the bodies. The two
// instance parameters stay unnamed because no built-in here uses them; a body that ignores a named
// one casts it to void.
#define TILE_FN(fn) void fn(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

// Asked anew on each call, as the current room changes while the game runs. It can be null, and
// every caller tests for that.
CRoom* Room()
{
    return Runner.currentRoom;
}

// The tile of the id in the first argument, or null with "Tile does not exist.".
LegacyTile* TileArg(ScriptValue* args)
{
    // Having no room gives index -1 and so the same error as an unknown id. The pointer returned
    // leads into the room's own tile array: use it at once and do not keep it across an add or a
    // delete.
    CRoom* room = Room();
    const int32_t index = room ? RoomTiles_Find(room, ArgAsInt32(args, 0)) : -1;
    if (index < 0) {
        ShowRuntimeError("Tile does not exist.", false);
        return nullptr;
    }
    return &room->tiles[index];
}

// Shared body of the getters. After the error for a missing tile the script still receives a
// number, 0, which by itself cannot be told from a field that is 0.
template <class Getter>
void GetField(ScriptValue* result, ScriptValue* args, Getter get)
{
    const LegacyTile* tile = TileArg(args);
    Resource_ReturnNumber(result, tile ? static_cast<double>(get(*tile)) : 0.0);
}

// Shared body of the setters. The setter runs only when the tile was found, so a wrong id raises
// the error and changes nothing.
template <class Setter>
void SetField(ScriptValue* args, Setter set)
{
    if (LegacyTile* tile = TileArg(args))
        set(*tile);
}

// The expression is evaluated inside a lambda whose parameter is t, so it must name the tile that
// way. The lambda captures nothing and cannot reach args.
#define TILE_GETTER(fn, expression)                                                                                \
    TILE_FN(fn)                                                                                                    \
    {                                                                                                              \
        (void)argc;                                                                                                \
        GetField(result, args, [](const LegacyTile& t) { return expression; });                                         \
    }
// The lambda captures the args pointer, so the statement can read further arguments. It may be
// several assignments joined by semicolons, but a comma outside parentheses would split it into
// two macro arguments. The result is left unwritten.
#define TILE_SETTER(fn, statement)                                                                                 \
    TILE_FN(fn)                                                                                                    \
    {                                                                                                              \
        (void)result;                                                                                              \
        (void)argc;                                                                                                \
        SetField(args, [args](LegacyTile& t) { statement; });                                                           \
    }

// Argument 0 is the tile id throughout, so the setters' values start at 1: tile_set_region takes
// left, top, width and height from arguments 1 to 4. The visible flag is returned as 1 or 0, and a
// blend of -1 is stored as 0xFFFFFFFF.
TILE_GETTER(F_TileGetX, t.x)
TILE_GETTER(F_TileGetY, t.y)
TILE_GETTER(F_TileGetLeft, t.left)
TILE_GETTER(F_TileGetTop, t.top)
TILE_GETTER(F_TileGetWidth, t.width)
TILE_GETTER(F_TileGetHeight, t.height)
TILE_GETTER(F_TileGetDepth, t.depth)
TILE_GETTER(F_TileGetVisible, t.visible ? 1 : 0)
TILE_GETTER(F_TileGetXScale, t.xscale)
TILE_GETTER(F_TileGetYScale, t.yscale)
TILE_GETTER(F_TileGetBlend, t.blend)
TILE_GETTER(F_TileGetAlpha, t.alpha)
TILE_GETTER(F_TileGetBackground, t.background)
TILE_SETTER(F_TileSetVisible, t.visible = ArgAsBool(args, 1))
TILE_SETTER(F_TileSetBackground, t.background = ArgAsInt32(args, 1))
TILE_SETTER(F_TileSetRegion, t.left = ArgAsInt32(args, 1); t.top = ArgAsInt32(args, 2);
            t.width = ArgAsInt32(args, 3); t.height = ArgAsInt32(args, 4))
TILE_SETTER(F_TileSetPosition, t.x = ArgAsFloat(args, 1); t.y = ArgAsFloat(args, 2))
TILE_SETTER(F_TileSetDepth, t.depth = ArgAsFloat(args, 1))
TILE_SETTER(F_TileSetScale, t.xscale = ArgAsFloat(args, 1); t.yscale = ArgAsFloat(args, 2))
TILE_SETTER(F_TileSetBlend, t.blend = static_cast<uint32_t>(ArgAsInt32(args, 1)))
TILE_SETTER(F_TileSetAlpha, t.alpha = ArgAsFloat(args, 1))

TILE_FN(F_TileGetCount)
{
    (void)argc;
    (void)args;
    // No current room counts as no tiles, without an error.
    Resource_ReturnNumber(result, Room() ? Room()->tileCount : 0);
}

TILE_FN(F_TileGetId)
{
    (void)argc;
    const CRoom* room = Room();
    const int32_t index = ArgAsInt32(args, 0);
    // The argument is a position in the tile array, not an id. With three tiles 0 to 2 are valid,
    // and 3 or -1 answers -1. The room is tested first because the other tests read from it.
    Resource_ReturnNumber(result, room && index >= 0 && index < room->tileCount ? room->tiles[index].id : -1);
}

TILE_FN(F_TileGetIds)
{
    (void)args;
    const CRoom* room = Room();
    // With no room or no tiles the function leaves before the argument check and does not touch
    // result, so the script gets no array from here.
    if (!room || room->tileCount <= 0)
        return;
    if (argc > 0) {
        ShowRuntimeError("Incorrect argument count", false);
        return;
    }
    // The ids are gathered in array order, the same order in which tile_get_id counts its
    // positions.
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < room->tileCount; ++i)
        ids.push_back(room->tiles[i].id);
    Resource_ReturnNumberArray(result, ids.data(), static_cast<int32_t>(ids.size()));
}

TILE_FN(F_TileGetIdsAtDepth)
{
    (void)argc;
    const CRoom* room = Room();
    if (!room || room->tileCount <= 0)
        return;
    // The depth is compared for exact equality. It is converted with ArgAsFloat just as tile_add
    // and tile_set_depth convert theirs, so a depth set as 0.1 is found again by asking for 0.1.
    const float depth = ArgAsFloat(args, 0);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < room->tileCount; ++i) {
        if (room->tiles[i].depth == depth)
            ids.push_back(room->tiles[i].id);
    }
    // When the room has tiles but none at this depth, the answer is an array holding the single
    // value 0, not an empty one. A script must look at the value, since the length is 1 either way
    // for none and for one.
    if (ids.empty())
        ids.push_back(0);
    Resource_ReturnNumberArray(result, ids.data(), static_cast<int32_t>(ids.size()));
}

TILE_FN(F_TileAdd)
{
    (void)argc;
    CRoom* room = Room();
    const int32_t background = ArgAsInt32(args, 0);
    // Tested before the room, so a bad background raises its error even when there is no current
    // room. Both failures answer -1, but a missing room raises no error.
    if (!Background_Exists(background)) {
        ShowRuntimeError("Background does not exist.", false);
        Resource_ReturnNumber(result, -1);
        return;
    }
    if (!room) {
        Resource_ReturnNumber(result, -1);
        return;
    }
    // The values follow the order of LegacyTile's fields, not that of the script arguments:
    // arguments 5 to 7 come first, then the background, then arguments 1 to 4. The id is 0 for
    // now; scales and alpha start at 1 and the tile is visible. Reordering the struct would break
    // this without a word wherever the types still match.
    const LegacyTile tile{ArgAsFloat(args, 5),  ArgAsFloat(args, 6), ArgAsFloat(args, 7),
                          background,           ArgAsInt32(args, 1), ArgAsInt32(args, 2),
                          ArgAsInt32(args, 3),  ArgAsInt32(args, 4), 0,
                          1.0f,                 1.0f,                0xFFFFFF,
                          1.0f,                 true};
    // The id returned is read from the stored tile, since the local one still says 0.
    const int32_t index = RoomTiles_Add(room, tile);
    Resource_ReturnNumber(result, room->tiles[index].id);
}

TILE_FN(F_TileExists)
{
    (void)argc;
    CRoom* room = Room();
    // Looks the id up directly instead of through TileArg, so that asking about a tile that is
    // gone answers 0 and raises no error.
    Resource_ReturnNumber(result, room && RoomTiles_Find(room, ArgAsInt32(args, 0)) >= 0 ? 1 : 0);
}

TILE_FN(F_TileDelete)
{
    (void)result;
    (void)argc;
    CRoom* room = Room();
    // Does the same lookup as TileArg, but RoomTiles_Delete wants the index and not a pointer.
    const int32_t index = room ? RoomTiles_Find(room, ArgAsInt32(args, 0)) : -1;
    if (index < 0) {
        ShowRuntimeError("Tile does not exist.", false);
        return;
    }
    RoomTiles_Delete(room, index);
}

TILE_FN(F_TileLayerHide)
{
    (void)result;
    (void)argc;
    // Hiding and showing go through the same RoomTiles_ShowLayer and differ only in the last
    // argument. Like the other tile_layer functions that return nothing, they do nothing, and
    // raise no error, without a room.
    if (CRoom* room = Room())
        RoomTiles_ShowLayer(room, ArgAsFloat(args, 0), false);
}

TILE_FN(F_TileLayerShow)
{
    (void)result;
    (void)argc;
    if (CRoom* room = Room())
        RoomTiles_ShowLayer(room, ArgAsFloat(args, 0), true);
}

TILE_FN(F_TileLayerDelete)
{
    (void)result;
    (void)argc;
    if (CRoom* room = Room())
        RoomTiles_DeleteLayer(room, ArgAsFloat(args, 0));
}

TILE_FN(F_TileLayerShift)
{
    (void)result;
    (void)argc;
    // Argument 0 picks the layer; arguments 1 and 2 are the shift, passed on in script order.
    if (CRoom* room = Room())
        RoomTiles_ShiftLayer(room, ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2));
}

TILE_FN(F_TileLayerFind)
{
    (void)argc;
    const CRoom* room = Room();
    // The search gives an array index, which is turned into the tile's id before it reaches the
    // script. No room also gives -1, so a non-negative index means that room is not null in the
    // line below.
    const int32_t index = room ? RoomTiles_FindAtPoint(room, ArgAsFloat(args, 0), ArgAsFloat(args, 1),
                                                       ArgAsFloat(args, 2))
                               : -1;
    Resource_ReturnNumber(result, index >= 0 ? room->tiles[index].id : -1);
}

TILE_FN(F_TileLayerDeleteAt)
{
    (void)result;
    (void)argc;
    // Takes its three arguments in the same order as tile_layer_find, but reports nothing back,
    // not even whether a tile was there.
    if (CRoom* room = Room())
        RoomTiles_DeleteAtPoint(room, ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2));
}

TILE_FN(F_TileLayerDepth)
{
    (void)result;
    (void)argc;
    // Argument 0 is the depth as it is now and argument 1 the new one.
    if (CRoom* room = Room())
        RoomTiles_SetLayerDepth(room, ArgAsFloat(args, 0), ArgAsFloat(args, 1));
}

// Each row is the script name, the argument count and the handler. Apart from tile_get_ids the
// handlers never look at argc and read args by fixed index, so the count must be one more than the
// highest index read: tile_add reads up to args[7] and says 8.
const LegacyTileBuiltinRow kRows[] = {
    {"tile_get_x", 1, F_TileGetX},
    {"tile_get_y", 1, F_TileGetY},
    {"tile_get_left", 1, F_TileGetLeft},
    {"tile_get_top", 1, F_TileGetTop},
    {"tile_get_width", 1, F_TileGetWidth},
    {"tile_get_height", 1, F_TileGetHeight},
    {"tile_get_depth", 1, F_TileGetDepth},
    {"tile_get_visible", 1, F_TileGetVisible},
    {"tile_get_xscale", 1, F_TileGetXScale},
    {"tile_get_yscale", 1, F_TileGetYScale},
    {"tile_get_blend", 1, F_TileGetBlend},
    {"tile_get_alpha", 1, F_TileGetAlpha},
    {"tile_get_background", 1, F_TileGetBackground},
    {"tile_set_visible", 2, F_TileSetVisible},
    {"tile_set_background", 2, F_TileSetBackground},
    {"tile_set_region", 5, F_TileSetRegion},
    {"tile_set_position", 3, F_TileSetPosition},
    {"tile_set_depth", 2, F_TileSetDepth},
    {"tile_set_scale", 3, F_TileSetScale},
    {"tile_set_blend", 2, F_TileSetBlend},
    {"tile_set_alpha", 2, F_TileSetAlpha},
    {"tile_get_count", 0, F_TileGetCount},
    {"tile_get_id", 1, F_TileGetId},
    {"tile_get_ids", 0, F_TileGetIds},
    {"tile_get_ids_at_depth", 1, F_TileGetIdsAtDepth},
    {"tile_add", 8, F_TileAdd},
    {"tile_exists", 1, F_TileExists},
    {"tile_delete", 1, F_TileDelete},
    {"tile_layer_hide", 1, F_TileLayerHide},
    {"tile_layer_show", 1, F_TileLayerShow},
    {"tile_layer_delete", 1, F_TileLayerDelete},
    {"tile_layer_shift", 3, F_TileLayerShift},
    {"tile_layer_find", 3, F_TileLayerFind},
    {"tile_layer_delete_at", 3, F_TileLayerDeleteAt},
    {"tile_layer_depth", 2, F_TileLayerDepth},
};

} // namespace

// The count is worked out from the array's size, so a new row needs no other change. The pointer
// stays valid for the whole program; count must not be null.
const LegacyTileBuiltinRow* LegacyTileBuiltins_Rows(int32_t* count)
{
    *count = static_cast<int32_t>(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

void RegisterLegacyTileBuiltins()
{
    int32_t count = 0;
    const LegacyTileBuiltinRow* rows = LegacyTileBuiltins_Rows(&count);
    // Code_Function_Add takes the function before the argument count, the reverse of the order in
    // a row.
    for (int32_t i = 0; i < count; ++i)
        Code_Function_Add(rows[i].name, rows[i].function, rows[i].argumentCount);
}
