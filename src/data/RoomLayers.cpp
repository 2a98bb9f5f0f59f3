// Reading the layer records of a room.
#include "RoomLayers.h"

#include "LoadBudget.h"

#include "GameDataLayout.h"
#include "MemoryManager.h"

#include <cstring>

namespace LL = RoomLayerLayout;

namespace {

// Turns the layer list of a room in the game image into records that own their arrays, and copies
// and frees those records. RoomLayers_Read walks the list; ReadLayer reads the fields common to a
// layer, then picks a body reader by type. Counts taken from the image are bounds-checked and
// charged to the load budget before memory is allocated for them. One failing record fails the
// whole read, and everything gathered so far is freed. Tile map cells are not copied: only their
// file offset is kept.
uint32_t BlendOf(uint32_t colour)
{
    return colour & 0xFFFFFF;
}

float AlphaOf(uint32_t colour)
{
    // The top byte scaled to 0..1: 0x80FFFFFF gives 128 / 255, about 0.502.
    return static_cast<float>(colour >> 24) / 255.0f;
}

// Zeroed storage; a count of 0 still asks for one element. No constructor runs, so T must be a
// plain record for which all zeros is a valid state.
template <class T>
T* NewArray(int32_t count)
{
    return static_cast<T*>(MEM_ALLOC_CLEAR(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1)));
}

// Null stays null, so an array the source layer lacks is missing in the copy too. Pointers inside
// the elements still lead to the source's data until the caller replaces them.
template <class T>
T* CopyArray(const T* source, int32_t count)
{
    if (!source)
        return nullptr;
    T* copy = NewArray<T>(count);
    std::memcpy(copy, source, sizeof(T) * static_cast<size_t>(count));
    return copy;
}

// A list {count, offsets}: its count, checked so that the offsets lie in the image.
bool ReadList(const GameImage& image, uint32_t offset, int32_t* count)
{
    *count = 0;
    // Offset 0 means no list, which is a success with count 0.
    if (offset == 0)
        return true;
    uint32_t stated = 0;
    // The entries follow the 4-byte count, 4 bytes each: a count of 3 at offset 100 needs bytes
    // 104 to 115. The 64-bit arithmetic keeps a large count from wrapping.
    if (!image.Read(offset, stated) || stated > INT32_MAX || !image.Contains(uint64_t{offset} + 4, uint64_t{stated} * 4))
        return false;
    *count = static_cast<int32_t>(stated);
    return true;
}

// Entry 2 of a list at offset 100 is read from 112. ReadList must have accepted the list first,
// and i must be below its count.
uint32_t ListEntry(const GameImage& image, uint32_t offset, int32_t i)
{
    uint32_t entry = 0;
    image.Read(uint64_t{offset} + 4 + uint64_t(i) * 4, entry);
    return entry;
}

// Reports no failure itself: ReadLayer asks r.Ok() once all fields are read.
void ReadBackground(RecordReader& r, RoomLayerBackground* b)
{
    const uint32_t at = LL::kBodyWord;
    b->visible = r.Flag(at);
    b->foreground = r.Flag(at + 1);
    b->sprite = r.Word(at + 2);
    b->htiled = r.Flag(at + 3);
    b->vtiled = r.Flag(at + 4);
    b->stretch = r.Flag(at + 5);
    const uint32_t colour = r.Word<uint32_t>(at + 6);
    b->blend = BlendOf(colour);
    b->alpha = AlphaOf(colour);
    b->imageIndex = r.Float(at + 7);
    b->imageSpeed = r.Float(at + 8);
    b->speedType = r.Word(at + 9);
}

bool ReadInstances(RecordReader& r, RoomLayerData* layer)
{
    const uint32_t count = r.Word<uint32_t>(LL::kBodyWord);
    // The ids follow the count in the record itself, with no offsets between. The count must pass
    // these checks before it sizes the array.
    if (!r.Ok() || count > INT32_MAX || !r.Holds(LL::kBodyWord + 1, count, 4) ||
        !LoadBudget_ChargeItems(count, sizeof(int32_t)))
        return false;
    layer->instanceCount = static_cast<int32_t>(count);
    layer->instanceIds = NewArray<int32_t>(layer->instanceCount);
    for (uint32_t i = 0; i < count; ++i)
        layer->instanceIds[i] = r.Word(uint64_t{LL::kBodyWord} + 1 + i);
    return r.Ok();
}

// Positions are stored as integers and converted; words 7 and 8 are not read. A zero offset makes
// the result false, since an entry has to point at a record.
bool ReadTile(const GameImage& image, uint32_t offset, RoomLayerTile* tile)
{
    RecordReader r(image, offset);
    tile->x = static_cast<float>(r.Word(0));
    tile->y = static_cast<float>(r.Word(1));
    tile->sprite = r.Word(2);
    tile->left = r.Word(3);
    tile->top = r.Word(4);
    tile->width = r.Word(5);
    tile->height = r.Word(6);
    tile->xscale = r.Float(9);
    tile->yscale = r.Float(10);
    const uint32_t colour = r.Word<uint32_t>(11);
    tile->blend = BlendOf(colour);
    tile->alpha = AlphaOf(colour);
    return offset != 0 && r.Ok();
}

bool ReadSprite(const GameImage& image, uint32_t offset, RoomLayerSprite* sprite)
{
    RecordReader r(image, offset);
    sprite->name = r.Text(0);
    sprite->sprite = r.Word(1);
    sprite->x = static_cast<float>(r.Word(2));
    sprite->y = static_cast<float>(r.Word(3));
    sprite->xscale = r.Float(4);
    sprite->yscale = r.Float(5);
    const uint32_t colour = r.Word<uint32_t>(6);
    sprite->blend = BlendOf(colour);
    sprite->alpha = AlphaOf(colour);
    sprite->imageSpeed = r.Float(7);
    sprite->speedType = r.Word(8);
    sprite->imageIndex = r.Float(9);
    sprite->angle = r.Float(10);
    return offset != 0 && r.Ok();
}

bool ReadAssets(RecordReader& r, RoomLayerData* layer)
{
    const GameImage& image = r.Image();
    const uint32_t tiles = r.Word<uint32_t>(LL::kBodyWord);
    const uint32_t sprites = r.Word<uint32_t>(LL::kBodyWord + 1);
    // Both lists are checked and charged before either array is allocated. A refusal can leave a
    // count set with a null array, which is harmless because freeing a layer looks at the pointers
    // only.
    if (!r.Ok() || !ReadList(image, tiles, &layer->tileCount) || !ReadList(image, sprites, &layer->spriteCount) ||
        !LoadBudget_ChargeItems(static_cast<uint64_t>(layer->tileCount), sizeof(RoomLayerTile)) ||
        !LoadBudget_ChargeItems(static_cast<uint64_t>(layer->spriteCount), sizeof(RoomLayerSprite)))
        return false;
    layer->tiles = NewArray<RoomLayerTile>(layer->tileCount);
    layer->sprites = NewArray<RoomLayerSprite>(layer->spriteCount);
    for (int32_t i = 0; i < layer->tileCount; ++i) {
        // Both arrays already hang on the layer, so a failure here leaks nothing: RoomLayers_Read
        // frees the whole list.
        if (!ReadTile(image, ListEntry(image, tiles, i), &layer->tiles[i]))
            return false;
    }
    for (int32_t i = 0; i < layer->spriteCount; ++i) {
        if (!ReadSprite(image, ListEntry(image, sprites, i), &layer->sprites[i]))
            return false;
    }
    return true;
}

bool ReadTileMap(RecordReader& r, RoomLayerData* layer)
{
    layer->tileSet = r.Word(LL::kBodyWord);
    layer->mapWidth = r.Word(LL::kBodyWord + 1);
    layer->mapHeight = r.Word(LL::kBodyWord + 2);
    const uint32_t cellsWord = LL::kBodyWord + LL::kTileMapWords;
    // Negative sizes are refused before the casts, where -1 would become a huge 64-bit width. Two
    // non-negative 32-bit sizes cannot overflow the 64-bit product.
    if (!r.Ok() || layer->mapWidth < 0 || layer->mapHeight < 0 ||
        !r.Holds(cellsWord, uint64_t(layer->mapWidth) * uint64_t(layer->mapHeight), 4))
        return false;
    layer->cells = static_cast<uint32_t>(r.Record() + uint64_t{cellsWord} * 4);
    return true;
}

bool ReadLayer(const GameImage& image, uint32_t offset, RoomLayerData* layer)
{
    if (offset == 0)
        return false;
    RecordReader r(image, offset);
    layer->name = r.Text(LL::kNameWord);
    layer->id = r.Word(LL::kIdWord);
    layer->type = r.Word(LL::kTypeWord);
    layer->depth = r.Word(LL::kDepthWord);
    layer->x = r.Float(LL::kXWord);
    layer->y = r.Float(LL::kYWord);
    layer->hspeed = r.Float(LL::kHSpeedWord);
    layer->vspeed = r.Float(LL::kVSpeedWord);
    layer->visible = r.Flag(LL::kVisibleWord);
    // The common fields must have been read in full before the type may choose a body reader.
    if (!r.Ok())
        return false;
    switch (layer->type) {
    case LL::kTypeBackground:
        ReadBackground(r, &layer->background);
        return r.Ok();
    case LL::kTypeInstances:
        return ReadInstances(r, layer);
    case LL::kTypeAssets:
        return ReadAssets(r, layer);
    case LL::kTypeTileMap:
        return ReadTileMap(r, layer);
    // An unknown type does not fail the room: the layer keeps its common fields and a zeroed body.
    default:
        return true;
    }
}

// Needs no look at the type, because arrays the layer does not use are null from the cleared
// allocation.
void FreeLayer(RoomLayerData* layer)
{
    MEM_FREE(layer->instanceIds);
    MEM_FREE(layer->tiles);
    MEM_FREE(layer->sprites);
}

} // namespace

bool RoomLayers_Read(const GameImage& image, uint32_t listOffset, RoomLayerList* list)
{
    RoomLayers_Free(list);
    int32_t count = 0;
    if (!ReadList(image, listOffset, &count) || !LoadBudget_ChargeItems(static_cast<uint64_t>(count), sizeof(RoomLayerData)))
        return false;
    list->layers = NewArray<RoomLayerData>(count);
    // Set before the records are read, so that a failure at any layer lets RoomLayers_Free visit
    // them all; the ones not reached yet are still zero.
    list->count = count;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadLayer(image, ListEntry(image, listOffset, i), &list->layers[i])) {
            RoomLayers_Free(list);
            return false;
        }
    }
    return true;
}

void RoomLayers_Free(RoomLayerList* list)
{
    for (int32_t i = 0; i < list->count; ++i)
        FreeLayer(&list->layers[i]);
    MEM_FREE(list->layers);
    *list = RoomLayerList();
}

void RoomLayers_Copy(RoomLayerList* list, const RoomLayerList& source)
{
    // Without this, the free below would destroy the source before it is copied.
    if (list == &source)
        return;
    RoomLayers_Free(list);
    list->count = source.count;
    list->layers = CopyArray(source.layers, source.count);
    // The block copy left each layer pointing at the source's arrays. Every pointer is replaced by
    // a copy of its own, or both lists would free the same memory.
    for (int32_t i = 0; list->layers && i < list->count; ++i) {
        RoomLayerData& layer = list->layers[i];
        layer.instanceIds = CopyArray(layer.instanceIds, layer.instanceCount);
        layer.tiles = CopyArray(layer.tiles, layer.tileCount);
        layer.sprites = CopyArray(layer.sprites, layer.spriteCount);
    }
}
