// Tile words, tile map elements and single-tile elements: their built-ins and the
// resizing of a map.
#include "LayerBuiltinSupport.h"

#include "ArgGetters.h"
#include "BackgroundImage.h"
#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "CInstance.h"
#include "CRoom.h"
#include "DoubleToInteger.h"
#include "MemoryManager.h"
#include "ResourceBuiltins.h"
#include "RunnerState.h"
#include "TextureValues.h"
#include "TileDraw.h"
#include "TilemapDraw.h"
#include "ViewArea.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace LayerBuiltin;

// Backs the script functions that edit packed tile words, tile maps and single-tile elements, and
// resizes a map's cell grid while keeping the overlapping part. A typical handler writes its
// failure result first, checks the argument count, finds the element in the target room and
// narrows it with MapOf or TileOf before touching it. The pixel functions share CellAtPixel, which
// turns room coordinates into a cell. Index checks on maps combine the map's own mask with
// LayerGlobalTileMask, which is shared by all maps. The table at the end ties script names to
// handlers, and LayerBuiltins_Tiles hands it out.
void CLayerManager::ResizeTilemap(CLayerTilemapElement* map, int32_t width, int32_t height)
{
    // Compares the size as requested, before it is raised to 1, so a 0 by 0 map asked for 0 by 0
    // stays without cells.
    if (!map || (width == map->width && height == map->height))
        return;
    // A resized map has at least one cell: asking a 4 by 3 map for width 0 gives 1 by 3.
    const int32_t newWidth = std::max(width, 1);
    const int32_t newHeight = std::max(height, 1);
    // Widened before the multiplication, because two int32_t sizes can have a product beyond 32
    // bits.
    const int64_t count = int64_t{newWidth} * int64_t{newHeight};
    // Zeroed memory makes each cell that the old map did not cover word 0, which has index 0 and
    // so counts as empty.
    auto* cells = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(sizeof(uint32_t) * static_cast<size_t>(count)));
    if (map->cells) {
        // Only the overlap is copied: shrinking drops the rows and columns past the new edge,
        // growing leaves the rest zero.
        const int32_t rows = std::min(newHeight, map->height);
        const int32_t columns = std::min(newWidth, map->width);
        for (int32_t row = 0; row < rows; ++row) {
            // Copied row by row because the two grids have different strides: going from 3 to 5
            // columns, row 1 moves from offset 3 to offset 5.
            std::memcpy(cells + int64_t{row} * newWidth, map->cells + int64_t{row} * map->width,
                        sizeof(uint32_t) * static_cast<size_t>(columns));
        }
    }
    // The old cells and the old width are both needed by the copy above, so the block is freed and
    // the fields are replaced only afterwards.
    MEM_FREE(map->cells);
    map->cells = cells;
    map->width = newWidth;
    map->height = newHeight;
}

namespace {

// The shared signature of a built-in. This form leaves both instances unnamed; LAYER_SELF_FN names
// the first one for handlers that need the caller's depth.
#define LAYER_FN(fn) void fn(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
#define LAYER_SELF_FN(fn) void fn(ScriptValue* result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args)

// The low 19 bits of a tile word hold the tile index, 0 to 524287. The three flags below are bits
// 28, 29 and 30, so index and flags can be changed independently.
constexpr uint32_t kIndexBits = 0x7FFFF;
constexpr uint32_t kMirror = 0x10000000;
constexpr uint32_t kFlip = 0x20000000;
constexpr uint32_t kRotate = 0x40000000;
// Maps made by scripts are capped so that width x height cells stay allocatable.
constexpr int64_t kMaxCells = int64_t{1} << 26;

// Hands a word back as a signed number, so one with bit 31 set reaches the script as a negative
// value. WordArg casts the other way and recovers the same bits.
void ReturnWord(ScriptValue* result, uint32_t word)
{
    ReturnNumber(result, static_cast<int32_t>(word));
}

// Tile words.

uint32_t WordArg(const ScriptValue* args, int32_t i)
{
    return static_cast<uint32_t>(ArgAsInt32(args, i));
}

// Clears the index and nothing else: 0x10000005 becomes 0x10000000, so the mirror flag stays
// although the tile now counts as empty.
LAYER_FN(F_TileSetEmpty)
{
    ReturnNumber(result, -1);
    if (CountIs(argc, 1, "tile_set_empty"))
        ReturnWord(result, WordArg(args, 0) & ~kIndexBits);
}

// The old index is cleared before the new one is ORed in; without that, setting 5 over 2 would
// give 7. The flags of the first argument are kept.
LAYER_FN(F_TileSetIndex)
{
    ReturnNumber(result, -1);
    if (CountIs(argc, 2, "tile_set_index"))
        ReturnWord(result, WordArg(args, 1) | (WordArg(args, 0) & ~kIndexBits));
}

// Common body of the three flag setters. A second argument above 0.5 sets the bit, anything else
// clears it, including exactly 0.5 and NaN. With kMirror, word 5 and argument 1 give 0x10000005;
// argument 0 turns that back into 5.
void SetBit(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, uint32_t bit)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, name))
        return;
    const uint32_t word = WordArg(args, 0);
    ReturnWord(result, ArgAsFloat(args, 1) > 0.5f ? (word | bit) : (word & ~bit));
}

LAYER_FN(F_TileSetMirror)
{
    SetBit(result, argc, args, "tile_set_mirror", kMirror);
}
LAYER_FN(F_TileSetFlip)
{
    SetBit(result, argc, args, "tile_set_flip", kFlip);
}
LAYER_FN(F_TileSetRotate)
{
    SetBit(result, argc, args, "tile_set_rotate", kRotate);
}

// Common body of the word getters: get receives the raw word and its value becomes the result. The
// count message is passed whole, with a null name, because its wording differs from the name in
// kRows.
template <class Get>
void GetWord(ScriptValue* result, int32_t argc, ScriptValue* args, const char* text, Get get)
{
    ReturnNumber(result, -1);
    if (CountIs(argc, 1, nullptr, text))
        ReturnNumber(result, get(WordArg(args, 0)));
}

// Looks at the index bits only, so a word with flags but index 0, such as 0x20000000, is still
// empty.
LAYER_FN(F_TileGetEmpty)
{
    GetWord(result, argc, args, "tilemap_tile_get_empty() - wrong number of arguments",
            [](uint32_t w) { return (w & kIndexBits) == 0 ? 1 : 0; });
}
LAYER_FN(F_TileGetIndex)
{
    GetWord(result, argc, args, "tilemap_tile_get_index() - wrong number of arguments",
            [](uint32_t w) { return static_cast<int32_t>(w & kIndexBits); });
}
LAYER_FN(F_TileGetMirror)
{
    GetWord(result, argc, args, "tilemap_tile_get_mirror() - wrong number of arguments",
            [](uint32_t w) { return (w & kMirror) ? 1 : 0; });
}
LAYER_FN(F_TileGetFlip)
{
    GetWord(result, argc, args, "tilemap_tile_get_flip() - wrong number of arguments",
            [](uint32_t w) { return (w & kFlip) ? 1 : 0; });
}
LAYER_FN(F_TileGetRotate)
{
    GetWord(result, argc, args, "tilemap_tile_get_rotate() - wrong number of arguments",
            [](uint32_t w) { return (w & kRotate) ? 1 : 0; });
}

// Tile map elements.

CLayerTilemapElement* MapOf(CLayerElement* e)
{
    // The kind is tested before the downcast, since the cast itself checks nothing. A null element
    // or another kind gives null, which lets callers wrap a lookup directly and test once.
    return e && e->kind == kLayerElementTilemap ? static_cast<CLayerTilemapElement*>(e) : nullptr;
}

// Arguments are layer, x, y, tile set, width and height. The result is the id from AddNewElement,
// or -1 when the count is wrong or the layer is not found.
LAYER_FN(F_TilemapCreate)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 6, "layer_tilemap_create"))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        Report("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    // Taken from the pool only once the layer is known, so the early returns above have no element
    // to give back.
    auto* map = static_cast<CLayerTilemapElement*>(LayerPools::TakeElement(kLayerElementTilemap));
    map->tileSet = ArgAsInt32(args, 3);
    map->x = ArgAsFloat(args, 1);
    map->y = ArgAsFloat(args, 2);
    // Sizes come from scripts: a negative size counts as 0 and the product is capped.
    int64_t width = std::max(ArgAsInt32(args, 4), 0);
    int64_t height = std::max(ArgAsInt32(args, 5), 0);
    // Both factors are at most 2^31 - 1, so the 64-bit product cannot overflow. The width is kept
    // if it fits by itself and the height gives way: 100000 by 1000 becomes 100000 by 671.
    if (width * height > kMaxCells) {
        width = std::min(width, kMaxCells);
        height = width > 0 ? std::min(height, kMaxCells / width) : 0;
    }
    map->width = static_cast<int32_t>(width);
    map->height = static_cast<int32_t>(height);
    // A map with no area gets no cell block here. The functions that read or write cells test the
    // pointer first, and a later resize can give the map its cells.
    if (width * height > 0)
        map->cells = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(sizeof(uint32_t) * static_cast<size_t>(width * height)));
    // Fields are filled in before the element joins the layer. The last argument tells whether the
    // target room is the one now running.
    ReturnNumber(result, CLayerManager::AddNewElement(room, layer, map, room == Runner.currentRoom));
}

// The result is -1 on success as well, so a script cannot tell from it whether something was
// removed.
LAYER_FN(F_TilemapDestroy)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_tilemap_destroy"))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = nullptr;
    CLayerElement* e = ElementArg(room, args, 0, &layer);
    // Both are needed: the element to remove, and the layer that ElementArg found it in.
    if (!e || !layer)
        return;
    CLayerManager::RemoveElementFromLayer(room, layer, e, false);
    // A dynamic layer goes away with its last element. The count is read after the removal, and
    // the layer must not be used once it has been destroyed.
    if (layer->dynamic && layer->elements.count == 0)
        CLayerManager::DestroyLayer(room, layer->id);
}

// Takes the layer first and the element id second. An element of another kind with that id gives
// 0, without a report.
LAYER_FN(F_TilemapExists)
{
    ReturnNumber(result, 0);
    if (!CountIs(argc, 2, "layer_tilemap_exists"))
        return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    if (!layer) {
        Report("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    if (MapOf(CLayerManager::GetElementInLayer(layer, ArgAsInt32(args, 1))))
        ReturnNumber(result, 1);
}

LAYER_FN(F_TilemapGetId)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_tilemap_get_id"))
        return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    if (!layer) {
        Report("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // The map is found by name: it has to carry the same name as its layer. If no element does, or
    // that element is not a tile map, the result stays -1 without a report.
    if (const CLayerElement* e = MapOf(CLayerManager::GetElementInLayerByName(layer, layer->name)))
        ReturnNumber(result, e->id);
}

// Common body of the two-argument map setters. set gets the map and the full argument array, so
// its value is at index 1. The result stays -1 even when the change was made, and an id that is no
// tile map is ignored silently.
template <class Set>
void SetMap(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, Set set)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, name))
        return;
    if (CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, nullptr)))
        set(map, args);
}

// Common body of the one-argument map getters. Failure is also -1, so a map whose x really is -1
// gives the same answer as a missing one.
template <class Get>
void GetMap(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, Get get)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, name))
        return;
    if (const CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, nullptr)))
        ReturnNumber(result, get(map));
}

LAYER_FN(F_TilemapTileset)
{
    SetMap(result, argc, args, "tilemap_tileset", [](CLayerTilemapElement* m, ScriptValue* a) { m->tileSet = ArgAsInt32(a, 1); });
}
// Stored as an offset from the layer: CellAtPixel adds the layer's own position to it.
LAYER_FN(F_TilemapX)
{
    SetMap(result, argc, args, "tilemap_x", [](CLayerTilemapElement* m, ScriptValue* a) { m->x = ArgAsFloat(a, 1); });
}
LAYER_FN(F_TilemapY)
{
    SetMap(result, argc, args, "tilemap_y", [](CLayerTilemapElement* m, ScriptValue* a) { m->y = ArgAsFloat(a, 1); });
}
LAYER_FN(F_TilemapGetTileset)
{
    GetMap(result, argc, args, "tilemap_get_tileset", [](const CLayerTilemapElement* m) { return m->tileSet; });
}
LAYER_FN(F_TilemapGetWidth)
{
    GetMap(result, argc, args, "tilemap_get_width", [](const CLayerTilemapElement* m) { return m->width; });
}
LAYER_FN(F_TilemapGetHeight)
{
    GetMap(result, argc, args, "tilemap_get_height", [](const CLayerTilemapElement* m) { return m->height; });
}
LAYER_FN(F_TilemapGetX)
{
    GetMap(result, argc, args, "tilemap_get_x", [](const CLayerTilemapElement* m) { return m->x; });
}
LAYER_FN(F_TilemapGetY)
{
    GetMap(result, argc, args, "tilemap_get_y", [](const CLayerTilemapElement* m) { return m->y; });
}

// Tile sizes belong to the tile set and not to the map, hence the second lookup. A missing map
// gives -1 silently, a missing tile set gives -1 with a report.
void TileSize(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, bool width)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, name))
        return;
    const CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, nullptr));
    if (!map)
        return;
    const CBackground* set = Background_Data(map->tileSet);
    if (!set) {
        Report((std::string(name) + "() - could not find tileset for this map").c_str());
        return;
    }
    ReturnNumber(result, width ? set->tileWidth : set->tileHeight);
}

LAYER_FN(F_TilemapGetTileWidth)
{
    TileSize(result, argc, args, "tilemap_get_tile_width", true);
}
LAYER_FN(F_TilemapGetTileHeight)
{
    TileSize(result, argc, args, "tilemap_get_tile_height", false);
}
// Passes the present height along so that only the width changes. On a 0 by 0 map the height is
// raised to 1, so width 5 gives 5 by 1 with cells allocated.
LAYER_FN(F_TilemapSetWidth)
{
    SetMap(result, argc, args, "tilemap_set_width",
           [](CLayerTilemapElement* m, ScriptValue* a) { CLayerManager::ResizeTilemap(m, ArgAsInt32(a, 1), m->height); });
}
LAYER_FN(F_TilemapSetHeight)
{
    SetMap(result, argc, args, "tilemap_set_height",
           [](CLayerTilemapElement* m, ScriptValue* a) { CLayerManager::ResizeTilemap(m, m->width, ArgAsInt32(a, 1)); });
}

// False for every position when either size is 0, so a map without area never reaches Cell through
// this test.
bool InMap(const CLayerTilemapElement* map, int32_t x, int32_t y)
{
    return x >= 0 && x < map->width && y >= 0 && y < map->height;
}

// Cells lie row by row: in a map 10 wide, column 3 of row 2 is cell 23. There is no check here, so
// callers must first have ruled out null cells and brought x and y into range.
uint32_t& Cell(CLayerTilemapElement* map, int32_t x, int32_t y)
{
    return map->cells[int64_t{y} * map->width + x];
}

// Checks the index as it looks after both masks, while the caller stores the word unmasked. With a
// map mask of 0xFF and a global mask of all ones, 0x105 counts as index 5 and fits a set of 10
// tiles.
bool IndexFits(const CLayerTilemapElement* map, const CBackground* set, uint32_t word)
{
    return static_cast<int64_t>(word & map->mask & LayerGlobalTileMask & kIndexBits) < set->tileCount;
}

// Returns the stored word with its flags and without applying the masks. A position outside the
// map gives -1 without a report.
LAYER_FN(F_TilemapGet)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 3, "tilemap_get"))
        return;
    CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, nullptr));
    if (!map) {
        Report("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (!map->cells) {
        Report("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t x = ArgAsInt32(args, 1);
    const int32_t y = ArgAsInt32(args, 2);
    if (InMap(map, x, y))
        ReturnNumber(result, Cell(map, x, y));
}

// The kind is changed after ReturnNumber has written the value, so the script receives a bool that
// holds 0.
void ReturnFalse(ScriptValue* result)
{
    ReturnNumber(result, 0);
    result->kind = VALUE_BOOL;
}

void ReturnTrue(ScriptValue* result)
{
    ReturnNumber(result, 1);
    result->kind = VALUE_BOOL;
}

// The word comes before the position: map, word, x, y. The result starts as false and turns true
// only after a cell has been written, so every early return means that nothing changed.
LAYER_FN(F_TilemapSet)
{
    ReturnFalse(result);
    if (argc != 4) {
        ReportError("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, nullptr));
    if (!map) {
        Report("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    if (!map->cells) {
        Report("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const int32_t x = ArgAsInt32(args, 2);
    const int32_t y = ArgAsInt32(args, 3);
    if (!InMap(map, x, y))
        return;
    const uint32_t word = WordArg(args, 1);
    const CBackground* set = Background_Data(map->tileSet);
    // The index can only be checked against a tile set that exists; if the map's set is not found,
    // the word is stored unchecked.
    if (set && !IndexFits(map, set, word)) {
        Report("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    Cell(map, x, y) = word;
    ReturnTrue(result);
}

// The map under a pixel: its cell column and row (unclamped), or false with the
// built-in's texts reported.
struct PixelCell {
    // Stays null when the map, its cells or its tile set is missing.
    CLayerTilemapElement* map = nullptr;
    // Kept so that tilemap_set_at_pixel can check the new index without a second lookup.
    const CBackground* set = nullptr;
    // The field callers must test: map can be set while this is false, when the pixel lies off the
    // map. Column and row mean something only when it is true.
    bool inside = false;
    int32_t column = 0;
    int32_t row = 0;
};

// Expects the element id, x and y at indices 0, 1 and 2 of args. The name only serves the reports.
PixelCell CellAtPixel(ScriptValue* args, const std::string& name, bool reportsAreLines)
{
    PixelCell found;
    CLayer* layer = nullptr;
    CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, &layer));
    if (!map || !layer) {
        Report((name + "() - couldn't find specified tilemap\n").c_str());
        return found;
    }
    // Error reports either way; tilemap_set_at_pixel's texts end in a line break.
    const char* tail = reportsAreLines ? "\n" : "";
    if (!map->cells) {
        ReportError((name + "() - tilemap element corrupted" + tail).c_str());
        return found;
    }
    const CBackground* set = Background_Data(map->tileSet);
    if (!set) {
        ReportError((name + "() - could not find tileset for this map" + tail).c_str());
        return found;
    }
    // Filled in before the bounds test, so a pixel off the map returns with map and set but with
    // inside still false, and without a report.
    found.map = map;
    found.set = set;
    // The map's position is relative to its layer, so both are taken off the pixel to get a
    // distance from the map's top left corner.
    const float originX = map->x + layer->x;
    const float originY = map->y + layer->y;
    const float lx = ArgAsFloat(args, 1) - originX;
    const float ly = ArgAsFloat(args, 2) - originY;
    // Multiplied in 64 bits, as a wide map with large tiles can exceed int32_t in pixels.
    const float right = static_cast<float>(int64_t{map->width} * set->tileWidth);
    const float bottom = static_cast<float>(int64_t{map->height} * set->tileHeight);
    // Written as a negated range test so that NaN, which fails every comparison, is turned away
    // too. Tile sizes of 0 or less also stop here, before the divisions below.
    if (!(lx >= 0.0f && lx < right && ly >= 0.0f && ly < bottom) || set->tileWidth <= 0 || set->tileHeight <= 0)
        return found;
    const float inverseWidth = 1.0f / static_cast<float>(set->tileWidth);
    const float inverseHeight = 1.0f / static_cast<float>(set->tileHeight);
    // With 16-pixel tiles, layer x 100 and map x 20, pixel 170 lies 50 into the map; 50 / 16 is
    // 3.125, so the column is 3. Close to the right edge, float rounding may reach the width
    // itself, which is why cell access goes through ClampedCell.
    found.column = DoubleToInt32Trunc(std::floor(static_cast<double>(lx * inverseWidth)));
    found.row = DoubleToInt32Trunc(std::floor(static_cast<double>(ly * inverseHeight)));
    found.inside = true;
    return found;
}

// Call only when inside is true. That guarantees a map with cells and with both sizes at least 1,
// and std::clamp needs its lower bound not to exceed the upper one. It returns a reference, so the
// result can be assigned to.
uint32_t& ClampedCell(PixelCell& at)
{
    const int32_t x = std::clamp(at.column, 0, at.map->width - 1);
    const int32_t y = std::clamp(at.row, 0, at.map->height - 1);
    return Cell(at.map, x, y);
}

// Gives the whole stored word, flags included, or -1 for a pixel off the map.
LAYER_FN(F_TilemapGetAtPixel)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 3, "tilemap_get_at_pixel"))
        return;
    PixelCell at = CellAtPixel(args, "tilemap_get_at_pixel", false);
    if (at.inside)
        ReturnNumber(result, ClampedCell(at));
}

LAYER_FN(F_TilemapSetAtPixel)
{
    ReturnFalse(result);
    if (!CountIs(argc, 4, "tilemap_set_at_pixel"))
        return;
    // Its x and y are the third and fourth arguments.
    ScriptValue shifted[3] = {args[0], args[2], args[3]};
    PixelCell at = CellAtPixel(shifted, "tilemap_set_at_pixel", true);
    if (!at.inside)
        return;
    const uint32_t word = WordArg(args, 1);
    // The tile set is present here because CellAtPixel needs it for the tile sizes, so unlike in
    // tilemap_set this check always runs.
    if (!IndexFits(at.map, at.set, word)) {
        Report("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    ClampedCell(at) = word;
    ReturnTrue(result);
}

// Returns the column before clamping. A pixel off the map gives -1, which no cell has as its
// column.
LAYER_FN(F_TilemapGetCellXAtPixel)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 3, "tilemap_get_cell_x_at_pixel"))
        return;
    PixelCell at = CellAtPixel(args, "tilemap_get_cell_x_at_pixel", false);
    if (at.inside)
        ReturnNumber(result, at.column);
}

LAYER_FN(F_TilemapGetCellYAtPixel)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 3, "tilemap_get_cell_y_at_pixel"))
        return;
    PixelCell at = CellAtPixel(args, "tilemap_get_cell_y_at_pixel", false);
    if (at.inside)
        ReturnNumber(result, at.row);
}

// Writes the same word, flags included, to every cell without checking its index against the tile
// set. The result is -1 in all cases.
LAYER_FN(F_TilemapClear)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, "tilemap_clear"))
        return;
    CLayer* layer = nullptr;
    CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, &layer));
    if (!map || !layer)
        return;
    if (!map->cells) {
        Report("tilemap_clear() - tilemap element corrupted");
        return;
    }
    const uint32_t word = WordArg(args, 1);
    // The cell count is worked out in 64 bits; a map with a zero size has no cells and has already
    // returned.
    std::fill(map->cells, map->cells + int64_t{map->width} * map->height, word);
}

// The mask does not alter stored words. In these functions it only decides which index bits count
// when a new word is checked.
LAYER_FN(F_TilemapSetMask)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, "tilemap_set_mask"))
        return;
    CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, nullptr));
    if (!map) {
        Report("tilemap_set_mask() - couldn't find specified tilemap\n");
        return;
    }
    map->mask = ArgAsUInt32(args, 1);
}

LAYER_FN(F_TilemapGetMask)
{
    GetMap(result, argc, args, "tilemap_get_mask", [](const CLayerTilemapElement* m) { return m->mask; });
}

// Applies to all maps at once, on top of each map's own mask: a bit counts only if it is set in
// both.
LAYER_FN(F_TilemapSetGlobalMask)
{
    ReturnNumber(result, -1);
    if (CountIs(argc, 1, "tilemap_set_global_mask"))
        LayerGlobalTileMask = ArgAsUInt32(args, 0);
}

LAYER_FN(F_TilemapGetGlobalMask)
{
    (void)argc;
    (void)args;
    ReturnNumber(result, LayerGlobalTileMask);
}

LAYER_FN(F_TilemapGetFrame)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_frame"))
        return;
    const CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, nullptr));
    if (!map) {
        Report("tilemap_get_frame() - couldn't find specified tilemap\n");
        return;
    }
    ReturnNumber(result, map->frame);
}

// Drawing from scripts: the visible rectangle of the current view and the calling
// instance's depth.

void VisibleRect(float rect[4])
{
    // Copied in the order left, top, right, bottom, the layout in which the drawing calls below
    // receive it.
    const GRRect& area = GR_GetVisibleArea();
    rect[0] = static_cast<float>(area.left);
    rect[1] = static_cast<float>(area.top);
    rect[2] = static_cast<float>(area.right);
    rect[3] = static_cast<float>(area.bottom);
}

// Without a valid calling instance the drawing is done at depth 0.
float DepthOf(CInstance* self)
{
    self = InstanceOrNull(self);
    return self ? self->depth : 0.0f;
}

LAYER_SELF_FN(F_DrawTilemap)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 3, "draw_tilemap"))
        return;
    CLayerTilemapElement* map = MapOf(ElementArg(TargetRoom(), args, 0, nullptr));
    if (!map) {
        Report("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    // tilemap_create leaves a map of zero area without cells, so this stops such a map before it
    // reaches the drawing code.
    if (!map->cells) {
        Report("draw_tilemap() - tilemap element corrupted");
        return;
    }
    float rect[4];
    VisibleRect(rect);
    // Drawn where the script says: the layer's offset is not added.
    Tilemap_Draw(rect, nullptr, map, ArgAsFloat(args, 1), ArgAsFloat(args, 2), DepthOf(self));
}

// Arguments are tile set, word, frame, x and y. No map is involved, so the drawing needs only the
// set and the word.
LAYER_SELF_FN(F_DrawTile)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 5, "draw_tile"))
        return;
    const CBackground* set = Background_Data(ArgAsInt32(args, 0));
    if (!set) {
        Report("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = WordArg(args, 1);
    // No map or global mask applies here, just the index bits. With 10 tiles, indices 0 to 9 are
    // drawn and 10 is reported.
    if (static_cast<int64_t>(word & kIndexBits) >= set->tileCount) {
        Report("draw_tile() - tile index outside tile set count\n");
        return;
    }
    float rect[4];
    VisibleRect(rect);
    Tile_DrawSingle(rect, set, word, ArgAsInt32(args, 2), ArgAsFloat(args, 3), ArgAsFloat(args, 4), DepthOf(self));
}

// Single-tile elements.

CLayerTileElement* TileOf(CLayerElement* e)
{
    // The same guard as MapOf, for tiles: null and other kinds give null instead of a bad cast.
    return e && e->kind == kLayerElementTile ? static_cast<CLayerTileElement*>(e) : nullptr;
}

// The setters and getters other than create, destroy and region name themselves
// in double quotes.
std::string Quoted(const char* name)
{
    return std::string("\"") + name + "\"() - wrong number of arguments";
}

// Arguments are layer, x, y, sprite, then the region's left, top, width and height. Scale, alpha
// and blend are not set here, so they keep what the pooled element comes with.
LAYER_FN(F_TileCreate)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 8, "layer_tile_create"))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        Report("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    auto* tile = static_cast<CLayerTileElement*>(LayerPools::TakeElement(kLayerElementTile));
    tile->visible = true;
    tile->sprite = ArgAsInt32(args, 3);
    tile->x = ArgAsFloat(args, 1);
    tile->y = ArgAsFloat(args, 2);
    tile->left = ArgAsInt32(args, 4);
    tile->top = ArgAsInt32(args, 5);
    tile->width = ArgAsInt32(args, 6);
    tile->height = ArgAsInt32(args, 7);
    ReturnNumber(result, CLayerManager::AddNewElement(room, layer, tile, room == Runner.currentRoom));
}

LAYER_FN(F_TileDestroy)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_tile_destroy"))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = nullptr;
    CLayerElement* e = ElementArg(room, args, 0, &layer);
    if (!e || !layer)
        return;
    CLayerManager::RemoveElementFromLayer(room, layer, e, false);
    // Same rule as in layer_tilemap_destroy: the tile is removed first, then a dynamic layer left
    // empty is destroyed.
    if (layer->dynamic && layer->elements.count == 0)
        CLayerManager::DestroyLayer(room, layer->id);
}

// Has two forms. With one argument it looks the id up in the target room; with two, the first
// names the layer and the id must belong to a tile element in it.
LAYER_FN(F_TileExists)
{
    ReturnNumber(result, 0);
    CRoom* room = TargetRoom();
    if (argc == 1) {
        if (ElementArg(room, args, 0, nullptr))
            ReturnNumber(result, 1);
    } else if (argc == 2) {
        if (TileOf(CLayerManager::GetElementInLayer(LayerArg(room, args, 0), ArgAsInt32(args, 1))))
            ReturnNumber(result, 1);
    } else {
        Report("layer_tile_exists() - takes one or two parameters");
    }
}

template <class Set>
void SetTile(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, Set set)
{
    ReturnNumber(result, -1);
    // The temporary string lives until the whole condition has been evaluated, so the pointer from
    // c_str stays valid during the call.
    if (!CountIs(argc, 2, nullptr, Quoted(name).c_str()))
        return;
    if (CLayerTileElement* t = TileOf(ElementArg(TargetRoom(), args, 0, nullptr)))
        set(t, args);
}

// Has two failure values: a wrong argument count gives -1, while an id that is no tile gives
// missing. So layer_tile_get_xscale answers 1 for an unknown tile.
template <class Get>
void GetTile(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, double missing, Get get)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, nullptr, Quoted(name).c_str()))
        return;
    // Replaces -1 only after the count has passed; a tile that is found then overwrites it again.
    ReturnNumber(result, missing);
    if (const CLayerTileElement* t = TileOf(ElementArg(TargetRoom(), args, 0, nullptr)))
        ReturnNumber(result, get(t));
}

// The statement is pasted into a lambda and must use its parameter names, t for the tile and a for
// the arguments. Commas are fine inside parentheses, but a bare one would split the macro
// argument.
#define TILE_SETTER(fn, name, statement)                                                                           \
    LAYER_FN(fn)                                                                                                   \
    {                                                                                                              \
        SetTile(result, argc, args, name, [](CLayerTileElement* t, ScriptValue* a) { statement; });                \
    }
// The cast gives every getter the same return type, whether the field is an integer, a float or a
// flag.
#define TILE_GETTER(fn, name, missing, expression)                                                                 \
    LAYER_FN(fn)                                                                                                   \
    {                                                                                                              \
        GetTile(result, argc, args, name, missing,                                                                 \
                [](const CLayerTileElement* t) { return static_cast<double>(expression); });                       \
    }

// The number is stored as given; whether it refers to an existing resource is not checked here.
TILE_SETTER(F_TileChange, "layer_tile_change", t->sprite = ArgAsInt32(a, 1))
TILE_SETTER(F_TileX, "layer_tile_x", t->x = ArgAsFloat(a, 1))
TILE_SETTER(F_TileY, "layer_tile_y", t->y = ArgAsFloat(a, 1))
TILE_SETTER(F_TileXScale, "layer_tile_xscale", t->xscale = ArgAsFloat(a, 1))
TILE_SETTER(F_TileYScale, "layer_tile_yscale", t->yscale = ArgAsFloat(a, 1))
TILE_SETTER(F_TileAlpha, "layer_tile_alpha", t->alpha = ArgAsFloat(a, 1))
TILE_SETTER(F_TileBlend, "layer_tile_blend",
            t->blend = static_cast<uint32_t>(DoubleToInt64Trunc(ArgAsFloat(a, 1)) & 0xFFFFFFFF))
// Any number that is not 0 shows the tile (a NaN too).
TILE_SETTER(F_TileVisible, "layer_tile_visible", t->visible = !(ArgAsFloat(a, 1) == 0.0f))
TILE_GETTER(F_TileGetSprite, "layer_tile_get_sprite", -1, t->sprite)
TILE_GETTER(F_TileGetX, "layer_tile_get_x", 0, t->x)
TILE_GETTER(F_TileGetY, "layer_tile_get_y", 0, t->y)
TILE_GETTER(F_TileGetXScale, "layer_tile_get_xscale", 1, t->xscale)
TILE_GETTER(F_TileGetYScale, "layer_tile_get_yscale", 1, t->yscale)
TILE_GETTER(F_TileGetAlpha, "layer_tile_get_alpha", 0, t->alpha)
TILE_GETTER(F_TileGetBlend, "layer_tile_get_blend", 0, t->blend)
TILE_GETTER(F_TileGetVisible, "layer_tile_get_visible", 0, t->visible ? 1 : 0)

LAYER_FN(F_TileRegion)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 5, "layer_tile_region"))
        return;
    // The four values are stored without comparing them with the image size. An id that is not a
    // tile changes nothing, and the result is -1 either way.
    if (CLayerTileElement* t = TileOf(ElementArg(TargetRoom(), args, 0, nullptr))) {
        t->left = ArgAsInt32(args, 1);
        t->top = ArgAsInt32(args, 2);
        t->width = ArgAsInt32(args, 3);
        t->height = ArgAsInt32(args, 4);
    }
}

LAYER_FN(F_TileGetRegion)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_tile_get_region"))
        return;
    if (const CLayerTileElement* t = TileOf(ElementArg(TargetRoom(), args, 0, nullptr))) {
        // Same order as the arguments of layer_tile_region, so a script can pass the four entries
        // straight back.
        const int32_t region[4] = {t->left, t->top, t->width, t->height};
        ReturnArray(result, region, 4);
    }
}

// The tile-set names shared with the graphics and background families.

const CBackground* TileSetArg(const ScriptValue* args)
{
    // Reports a missing set and still returns null, so callers have to test the pointer.
    const CBackground* set = Background_Data(ArgAsInt32(args, 0));
    if (!set)
        ReportError("Trying to get texture from non-existing background.");
    return set;
}

// The graphics family's background_get_texture and background_get_uvs under the
// tile-set names (one argument; the UVs' second argument is unused anyway).
LAYER_FN(F_TilesetGetTexture)
{
    (void)argc;
    // Unlike the layer functions, this writes no default first: if the set is missing, result is
    // left as it came in.
    if (const CBackground* set = TileSetArg(args))
        TextureValue_Return(result, BackgroundImage_GetTexture(set));
}

LAYER_FN(F_TilesetGetUVs)
{
    (void)argc;
    if (const CBackground* set = TileSetArg(args))
        TextureValue_ReturnUVs(result, BackgroundImage_GetTexture(set), 8);
}

// Each row holds the script name, its argument count and the handler. The handlers for layers and
// maps test argc again themselves, so a changed count has to be changed in both places. The last
// row uses a handler from the resource built-ins.
const LayerBuiltinRow kRows[] = {
    {"layer_tilemap_create", 6, F_TilemapCreate},
    {"layer_tilemap_destroy", 1, F_TilemapDestroy},
    {"layer_tilemap_exists", 2, F_TilemapExists},
    {"layer_tilemap_get_id", 1, F_TilemapGetId},
    {"tilemap_tileset", 2, F_TilemapTileset},
    {"tilemap_x", 2, F_TilemapX},
    {"tilemap_y", 2, F_TilemapY},
    {"tilemap_get_tileset", 1, F_TilemapGetTileset},
    {"tilemap_get_width", 1, F_TilemapGetWidth},
    {"tilemap_get_height", 1, F_TilemapGetHeight},
    {"tilemap_get_x", 1, F_TilemapGetX},
    {"tilemap_get_y", 1, F_TilemapGetY},
    {"tilemap_get_tile_width", 1, F_TilemapGetTileWidth},
    {"tilemap_get_tile_height", 1, F_TilemapGetTileHeight},
    {"tilemap_set_width", 2, F_TilemapSetWidth},
    {"tilemap_set_height", 2, F_TilemapSetHeight},
    {"tilemap_get", 3, F_TilemapGet},
    {"tilemap_set", 4, F_TilemapSet},
    {"tilemap_get_at_pixel", 3, F_TilemapGetAtPixel},
    {"tilemap_set_at_pixel", 4, F_TilemapSetAtPixel},
    {"tilemap_get_cell_x_at_pixel", 3, F_TilemapGetCellXAtPixel},
    {"tilemap_get_cell_y_at_pixel", 3, F_TilemapGetCellYAtPixel},
    {"tilemap_clear", 2, F_TilemapClear},
    {"tilemap_set_mask", 2, F_TilemapSetMask},
    {"tilemap_get_mask", 1, F_TilemapGetMask},
    {"tilemap_set_global_mask", 1, F_TilemapSetGlobalMask},
    {"tilemap_get_global_mask", 0, F_TilemapGetGlobalMask},
    {"tilemap_get_frame", 1, F_TilemapGetFrame},
    {"draw_tilemap", 3, F_DrawTilemap},
    {"draw_tile", 5, F_DrawTile},
    {"tile_set_empty", 1, F_TileSetEmpty},
    {"tile_set_index", 2, F_TileSetIndex},
    {"tile_set_mirror", 2, F_TileSetMirror},
    {"tile_set_flip", 2, F_TileSetFlip},
    {"tile_set_rotate", 2, F_TileSetRotate},
    {"tile_get_empty", 1, F_TileGetEmpty},
    {"tile_get_index", 1, F_TileGetIndex},
    {"tile_get_mirror", 1, F_TileGetMirror},
    {"tile_get_flip", 1, F_TileGetFlip},
    {"tile_get_rotate", 1, F_TileGetRotate},
    {"layer_tile_create", 8, F_TileCreate},
    {"layer_tile_destroy", 1, F_TileDestroy},
    {"layer_tile_exists", 1, F_TileExists},
    {"layer_tile_change", 2, F_TileChange},
    {"layer_tile_x", 2, F_TileX},
    {"layer_tile_y", 2, F_TileY},
    {"layer_tile_xscale", 2, F_TileXScale},
    {"layer_tile_yscale", 2, F_TileYScale},
    {"layer_tile_alpha", 2, F_TileAlpha},
    {"layer_tile_blend", 2, F_TileBlend},
    {"layer_tile_visible", 2, F_TileVisible},
    {"layer_tile_region", 5, F_TileRegion},
    {"layer_tile_get_sprite", 1, F_TileGetSprite},
    {"layer_tile_get_x", 1, F_TileGetX},
    {"layer_tile_get_y", 1, F_TileGetY},
    {"layer_tile_get_xscale", 1, F_TileGetXScale},
    {"layer_tile_get_yscale", 1, F_TileGetYScale},
    {"layer_tile_get_alpha", 1, F_TileGetAlpha},
    {"layer_tile_get_blend", 1, F_TileGetBlend},
    {"layer_tile_get_visible", 1, F_TileGetVisible},
    {"layer_tile_get_region", 1, F_TileGetRegion},
    {"tileset_get_texture", 1, F_TilesetGetTexture},
    {"tileset_get_uvs", 1, F_TilesetGetUVs},
    {"tileset_get_name", 1, Resource_BackgroundName},
};

} // namespace

// The length is computed from the array, so a new row is picked up without further edits. The
// table has static lifetime, which keeps the returned pointer valid.
LayerBuiltinTable LayerBuiltins_Tiles()
{
    return {kRows, static_cast<int32_t>(sizeof kRows / sizeof kRows[0])};
}
