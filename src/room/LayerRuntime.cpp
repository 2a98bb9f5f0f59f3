// Rooms' layers over a room's life: built from the layer records, copied into the
// running room, set up at room start, instances placed and re-homed as their depth
// changes, torn down at room end, cleared and released; and the per-step layer
// animation.
#include "LayerInternal.h"

#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "CInstance.h"
#include "CRoom.h"
#include "CSprite.h"
#include "Console.h"
#include "DoubleToInteger.h"
#include "FrameTimer.h"
#include "InstanceServices.h"
#include "MemoryManager.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "SpriteRegistry.h"

#include <cmath>
#include <cstring>

using namespace LayerDetail;

namespace {

// Takes the top eight bits as alpha from 0 to 1: 0x80FFFFFF gives 128 / 255, about 0.502.
float AlphaByte(uint32_t colour)
{
    return static_cast<float>(colour >> 24) / 255.0f;
}

int32_t TruncatedDepth(float depth)
{
    return DoubleToInt32Trunc(depth);
}

// Gives null for an empty map and zeroed cells when there is no source. The caller owns the
// result, which ReleaseContents frees when the element goes back to its pool.
uint32_t* CopyCells(const uint32_t* cells, int64_t count)
{
    if (count <= 0)
        return nullptr;
    auto* copy = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(count)));
    if (cells)
        std::memcpy(copy, cells, sizeof(uint32_t) * static_cast<size_t>(count));
    else
        std::memset(copy, 0, sizeof(uint32_t) * static_cast<size_t>(count));
    return copy;
}

// Turns one layer record into elements on a layer that is not yet linked into the room. The record
// type picks the element kinds; a type other than 1 to 4 leaves the layer empty.
void BuildElements(CRoom* room, CLayer* layer, const RoomLayerData& record, const GameImage& image)
{
    switch (record.type) {
    case 1: {
        auto* e = static_cast<CLayerBackgroundElement*>(LayerPools::TakeElement(kLayerElementBackground));
        auto* b = static_cast<LayerBackgroundRecord*>(MEM_ALLOC_CLEAR(sizeof(LayerBackgroundRecord)));
        const RoomLayerBackground& r = record.background;
        b->xscale = 1.0f;
        b->yscale = 1.0f;
        b->visible = r.visible;
        b->foreground = r.foreground;
        b->sprite = r.sprite;
        b->htiled = r.htiled;
        b->vtiled = r.vtiled;
        b->stretch = r.stretch;
        // Only the low 24 bits are colour here; alpha comes from its own field in the record.
        b->blend = static_cast<int32_t>(r.blend & 0xFFFFFF);
        b->alpha = r.alpha;
        b->imageIndex = r.imageIndex;
        b->imageSpeed = r.imageSpeed;
        b->speedType = r.speedType;
        e->background = b;
        // The pointer is shared with the layer, not copied, and ownsName is left alone so that the
        // element does not free it.
        e->name = layer->name;
        CLayerManager::AddNewElement(room, layer, e, false);
        break;
    }
    case 2:
        for (int32_t i = 0; i < record.instanceCount; ++i) {
            auto* e = static_cast<CLayerInstanceElement*>(LayerPools::TakeElement(kLayerElementInstance));
            // Only the id is known at this point. The instance itself is looked up at room start
            // by InitInstanceElement, or set by AddInstanceToLayer.
            e->instanceId = record.instanceIds[i];
            // The id is set before AddElementToLayer here, as it is at the other places in this
            // file that call it directly.
            e->id = LayerElementIdCounter++;
            CLayerManager::AddElementToLayer(room, layer, e, false);
        }
        break;
    case 3:
        for (int32_t i = 0; i < record.tileCount; ++i) {
            const RoomLayerTile& r = record.tiles[i];
            auto* e = static_cast<CLayerTileElement*>(LayerPools::TakeElement(kLayerElementTile));
            e->visible = true;
            e->sprite = r.sprite;
            e->x = r.x;
            e->y = r.y;
            e->left = r.left;
            e->top = r.top;
            e->width = r.width;
            e->height = r.height;
            e->xscale = r.xscale;
            e->yscale = r.yscale;
            e->blend = r.blend & 0xFFFFFF;
            e->alpha = r.alpha;
            e->reserved = 0.0f;
            CLayerManager::AddNewElement(room, layer, e, false);
        }
        // A record of type 3 can carry both tiles and sprites; the tiles are added first.
        for (int32_t i = 0; i < record.spriteCount; ++i) {
            const RoomLayerSprite& r = record.sprites[i];
            auto* e = static_cast<CLayerSpriteElement*>(LayerPools::TakeElement(kLayerElementSprite));
            e->name = r.name;
            e->sprite = r.sprite;
            e->x = r.x;
            e->y = r.y;
            e->xscale = r.xscale;
            e->yscale = r.yscale;
            e->blend = r.blend & 0xFFFFFF;
            e->alpha = r.alpha;
            e->imageSpeed = r.imageSpeed;
            e->speedType = r.speedType;
            e->imageIndex = r.imageIndex;
            e->angle = r.angle;
            e->id = LayerElementIdCounter++;
            CLayerManager::AddElementToLayer(room, layer, e, false);
        }
        break;
    case 4: {
        auto* e = static_cast<CLayerTilemapElement*>(LayerPools::TakeElement(kLayerElementTilemap));
        e->tileSet = record.tileSet;
        // A negative size in the record counts as 0, so the product below cannot turn positive
        // from two negative sides.
        e->width = record.mapWidth > 0 ? record.mapWidth : 0;
        e->height = record.mapHeight > 0 ? record.mapHeight : 0;
        // Multiplied in 64 bits: 70000 by 70000 cells is 4,900,000,000, more than an int32_t can
        // hold.
        const int64_t count = int64_t{e->width} * int64_t{e->height};
        // The words may lie unaligned in the image: the map keeps its own copy.
        const uint8_t* words = count > 0 ? image.At(record.cells, static_cast<uint64_t>(count) * 4) : nullptr;
        if (count > 0 && words) {
            e->cells = CopyCells(nullptr, count);
            std::memcpy(e->cells, words, static_cast<size_t>(count) * 4);
        } else {
            // Without cells the size must be 0 too, so that width times height still tells how
            // many cells there are.
            e->width = e->height = 0;
        }
        e->name = layer->name;
        CLayerManager::AddNewElement(room, layer, e, false);
        break;
    }
    default:
        break;
    }
}

// Makes a separate element with its own copies of the record, list, blocks or cells, so that
// either one can be released without the other. Null means there was nothing worth copying, and
// CopyRoomLayers then skips the element. The copy is not linked to a layer yet.
CLayerElement* CopyElement(const CLayerElement* source)
{
    CLayerElement* copy = nullptr;
    switch (source->kind) {
    case kLayerElementBackground: {
        const auto* s = static_cast<const CLayerBackgroundElement*>(source);
        if (!s->background)
            return nullptr;
        auto* e = static_cast<CLayerBackgroundElement*>(LayerPools::TakeElement(kLayerElementBackground));
        e->background = static_cast<LayerBackgroundRecord*>(MEM_ALLOC(sizeof(LayerBackgroundRecord)));
        *e->background = *s->background;
        copy = e;
        break;
    }
    case kLayerElementInstance: {
        auto* e = static_cast<CLayerInstanceElement*>(LayerPools::TakeElement(kLayerElementInstance));
        // The CInstance pointer is not carried over: the copy finds its instance by id when its
        // own room is set up.
        e->instanceId = static_cast<const CLayerInstanceElement*>(source)->instanceId;
        copy = e;
        break;
    }
    case kLayerElementLegacyTiles: {
        const auto* s = static_cast<const CLayerLegacyTilesElement*>(source);
        // Legacy tiles can exist as the raw list, as built blocks or as both. Only an element with
        // neither is dropped.
        if (!s->list && !s->blocks.first)
            return nullptr;
        auto* e = static_cast<CLayerLegacyTilesElement*>(LayerPools::TakeElement(kLayerElementLegacyTiles));
        if (s->list && s->listCount > 0) {
            e->listCount = s->listCount;
            e->list = static_cast<LegacyTileWords*>(MEM_ALLOC(sizeof(LegacyTileWords) * static_cast<size_t>(s->listCount)));
            std::memcpy(e->list, s->list, sizeof(LegacyTileWords) * static_cast<size_t>(s->listCount));
        }
        e->tileCount = s->tileCount;
        if (s->blocks.first) {
            for (const LegacyTileBlock* b = s->blocks.first; b; b = b->next) {
                LegacyTileBlock* block = LayerPools::TakeBlock();
                // The whole array is copied, unused slots included; used tells how many tiles of
                // the block count.
                std::memcpy(block->tiles, b->tiles, sizeof(block->tiles));
                block->used = b->used;
                e->blocks.Append(block);
            }
            // The blocks are built already. Without this flag InitLegacyTilesElement would append
            // the tiles of the list a second time.
            e->runtimeReady = true;
        }
        copy = e;
        break;
    }
    case kLayerElementSprite: {
        auto* e = static_cast<CLayerSpriteElement*>(LayerPools::TakeElement(kLayerElementSprite));
        const auto* s = static_cast<const CLayerSpriteElement*>(source);
        e->sprite = s->sprite;
        e->imageIndex = s->imageIndex;
        e->imageSpeed = s->imageSpeed;
        e->speedType = s->speedType;
        e->xscale = s->xscale;
        e->yscale = s->yscale;
        e->angle = s->angle;
        e->blend = s->blend;
        e->alpha = s->alpha;
        e->x = s->x;
        e->y = s->y;
        copy = e;
        break;
    }
    case kLayerElementTilemap: {
        auto* e = static_cast<CLayerTilemapElement*>(LayerPools::TakeElement(kLayerElementTilemap));
        const auto* s = static_cast<const CLayerTilemapElement*>(source);
        e->tileSet = s->tileSet;
        e->x = s->x;
        e->y = s->y;
        e->width = s->width;
        e->height = s->height;
        e->frame = s->frame;
        // The product is taken in 64 bits, and a source without cells but with a size gives a
        // zeroed map.
        e->cells = CopyCells(s->cells, int64_t{s->width} * int64_t{s->height});
        copy = e;
        break;
    }
    case kLayerElementParticleSystem: {
        auto* e = static_cast<CLayerParticleSystemElement*>(LayerPools::TakeElement(kLayerElementParticleSystem));
        e->system = static_cast<const CLayerParticleSystemElement*>(source)->system;
        copy = e;
        break;
    }
    case kLayerElementTile: {
        auto* e = static_cast<CLayerTileElement*>(LayerPools::TakeElement(kLayerElementTile));
        const auto* s = static_cast<const CLayerTileElement*>(source);
        e->visible = s->visible;
        e->sprite = s->sprite;
        e->x = s->x;
        e->y = s->y;
        e->width = s->width;
        e->height = s->height;
        e->xscale = s->xscale;
        e->yscale = s->yscale;
        e->reserved = s->reserved;
        e->blend = s->blend;
        e->alpha = s->alpha;
        e->left = s->left;
        e->top = s->top;
        copy = e;
        break;
    }
    }
    // The copy keeps the source's element id, so ids from a room's data still find the element in
    // the running room.
    copy->id = source->id;
    // An owned name needs its own copy, or both elements would free the same text. A borrowed name
    // can be shared, since neither frees it.
    if (source->ownsName) {
        copy->name = CopyText(source->name);
        copy->ownsName = true;
    } else {
        copy->name = source->name;
    }
    return copy;
}

// Ties an element from the room data to its live instance and makes it the instance's one home. If
// the id is negative or no such instance exists, the element stays not ready and a later
// InitElementRuntime call tries again.
void InitInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element)
{
    CInstance* instance = element->instanceId >= 0 ? GetInstanceById(element->instanceId) : nullptr;
    if (!instance)
        return;
    RoomLayerSet* set = room->layerSet;
    // The instance may already sit on a layer through another element. That one is removed so that
    // the instance is not held twice.
    if ((instance->instanceFlags & kInstanceOnLayer) && instance->layerId != -1) {
        CLayer* old = CLayerManager::GetLayerFromID(room, instance->layerId);
        for (CLayerElement* e = old ? old->elements.first : nullptr; e; e = e->next) {
            if (e != element && e->kind == kLayerElementInstance &&
                static_cast<CLayerInstanceElement*>(e)->instance == instance) {
                UnlinkElement(old, e);
                const int32_t at = set->elementIds.Find(e->id);
                // The id may by now map to a different element, so the entry is removed only if it
                // still names this one.
                if (at >= 0 && set->elementIds.At(at).value == e)
                    set->elementIds.RemoveAt(at);
                // lastHit must not keep pointing at an object that is about to return to the pool.
                if (set->lastHit == e)
                    set->lastHit = nullptr;
                e->layer = nullptr;
                LayerPools::GiveBack(e);
                // The loop has to stop here: e is back in the pool and its next field now belongs
                // to the free chain.
                break;
            }
        }
        // The instance map must name the element that stays.
        MapInsert(set->instanceElements, element->instanceId, element);
    }
    element->instance = instance;
    ForgetShape(element->layer);
    // The flag makes AddInstance pass over this instance when InitRoomRuntime later goes through
    // the room's instances.
    instance->instanceFlags |= kInstanceOnLayer;
    instance->layerId = layer->id;
    element->runtimeReady = true;
}

// Unpacks the raw tile words into fixed-size blocks. Tile i lands in slot i % kSize of block i /
// kSize, so all blocks but the last are full. An empty list takes no block but still marks the
// element ready.
void InitLegacyTilesElement(CLayerLegacyTilesElement* element)
{
    const int32_t count = element->list ? element->listCount : 0;
    element->tileCount = count;
    LegacyTileBlock* block = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // True for i = 0 as well, so block is set before the first tile is written.
        if (i % LegacyTileBlock::kSize == 0) {
            block = LayerPools::TakeBlock();
            element->blocks.Append(block);
        }
        const LegacyTileWords& w = element->list[i];
        LegacyTileRuntime& t = block->tiles[i % LegacyTileBlock::kSize];
        t.x = static_cast<float>(w.x);
        t.y = static_cast<float>(w.y);
        t.depth = static_cast<float>(w.depth);
        t.background = w.background;
        t.left = w.left;
        t.top = w.top;
        t.width = w.width;
        t.height = w.height;
        t.id = w.id;
        t.xscale = w.xscale;
        t.yscale = w.yscale;
        // One word holds both colour and alpha: 0x80FF0000 splits into blend 0xFF0000 and an alpha
        // of about 0.502.
        t.blend = static_cast<int32_t>(w.blend & 0xFFFFFF);
        t.alpha = AlphaByte(w.blend);
        t.visible = true;
        ++block->used;
    }
    element->runtimeReady = true;
}

} // namespace

namespace CLayerManager {

// Builds a room resource's layers and their elements, in record order. Nothing is tied to live
// instances here; that waits for InitRoomRuntime. Layers already in the room are not cleared
// first.
void BuildLayersFromData(CRoom* room, const GameImage& image)
{
    if (!room)
        return;
    if (!LayerPools::Ready())
        InitPools();
    const RoomLayerList& list = room->layers;
    if (list.count < 1 || !list.layers || !Room_Layers(room))
        return;
    for (int32_t i = 0; i < list.count; ++i) {
        const RoomLayerData& record = list.layers[i];
        CLayer* layer = LayerPools::TakeLayer();
        layer->name = record.name;
        layer->ownsName = false;
        layer->id = record.id;
        layer->depth = record.depth;
        layer->x = record.x;
        layer->y = record.y;
        layer->hspeed = record.hspeed;
        layer->vspeed = record.vspeed;
        layer->visible = record.visible;
        BuildElements(room, layer, record, image);
        // Linked once its elements are in place and its depth is set.
        LinkLayer(room, layer);
        // Keeps LayerDataMaxId at or above the ids read so far: after records 3, 7 and 5 it is at
        // least 7.
        if (record.id > LayerDataMaxId)
            LayerDataMaxId = record.id;
    }
}

// Replaces the destination's layers with copies of the source's, keeping layer and element ids.
// The two must be different rooms, as the destination is emptied before the source is read. A
// source without layers leaves the destination empty but with its maps ready for use.
void CopyRoomLayers(CRoom* destination, const CRoom* source)
{
    if (!destination || !source)
        return;
    ClearRoomLayers(destination);
    RoomLayerSet* set = Room_Layers(destination);
    // ClearRoomLayers frees these maps, so they need Init before anything is added. A map
    // reporting no capacity gets kMapCapacity.
    set->layerIds.Init(set->layerIds.Capacity() > 0 ? set->layerIds.Capacity() : kMapCapacity);
    set->elementIds.Init(set->elementIds.Capacity() > 0 ? set->elementIds.Capacity() : kMapCapacity);
    set->instanceElements.Init(set->instanceElements.Capacity() > 0 ? set->instanceElements.Capacity()
                                                                   : kMapCapacity);
    if (!source->layerSet)
        return;
    if (!LayerPools::Ready())
        InitPools();
    // The room being entered takes its elements through the order rule, which turns
    // a resource's lists (built newest first) into record order. A copy made as a
    // resource (room_duplicate, room_assign) keeps the source's order, so that it
    // starts as the source does.
    const bool entering = destination == Runner.currentRoom;
    for (const CLayer* s = source->layerSet->layers.first; s; s = s->next) {
        CLayer* layer = LayerPools::TakeLayer();
        layer->id = s->id;
        layer->depth = s->depth;
        layer->x = s->x;
        layer->y = s->y;
        layer->hspeed = s->hspeed;
        layer->vspeed = s->vspeed;
        layer->visible = s->visible;
        layer->dynamic = s->dynamic;
        layer->beginScript = s->beginScript;
        layer->endScript = s->endScript;
        layer->shader = s->shader;
        // A layer with a begin or end script needs the shared script instance; -1 stands for no
        // script.
        if (layer->beginScript != -1 || layer->endScript != -1)
            LayerScriptInstance_Ensure();
        if (s->ownsName) {
            layer->name = CopyText(s->name);
            layer->ownsName = true;
        } else {
            layer->name = s->name;
        }
        for (const CLayerElement* e = s->elements.first; e; e = e->next) {
            CLayerElement* copy = CopyElement(e);
            if (copy)
                AddElementToLayer(destination, layer, copy, !entering);
        }
        // The source's list is in depth order already: its order within a depth too.
        layer->order = ++set->backOrder;
        // Appending keeps the source's sequence, and the rising order number agrees with it. The
        // layer goes into the list, the indexes and the id map, which ClearRoomLayers later
        // empties together.
        set->layers.Append(layer);
        IndexLayer(set, layer);
        MapInsert(set->layerIds, layer->id, layer);
    }
    CheckLayerIndex(set);
}

// Sets an element up once: runtimeReady turns a repeated call into a no-op. Only instances and
// legacy tiles have work to do, and the other kinds are just marked ready.
void InitElementRuntime(CRoom* room, CLayer* layer, CLayerElement* element)
{
    if (!room || !layer || !element || element->runtimeReady || !Room_Layers(room))
        return;
    switch (element->kind) {
    case kLayerElementInstance:
        InitInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(element));
        break;
    case kLayerElementLegacyTiles:
        InitLegacyTilesElement(static_cast<CLayerLegacyTilesElement*>(element));
        break;
    default:
        element->runtimeReady = true;
        break;
    }
}

// Elements go first, then instances, then ordering. By the second step the instances found through
// layer elements carry kInstanceOnLayer, so AddInstance places only the rest.
void InitRoomRuntime(CRoom* room)
{
    if (!Format2Game || !Room_Layers(room))
        return;
    RoomLayerSet* set = room->layerSet;
    for (CLayer* layer = set->layers.first; layer; layer = layer->next) {
        CLayerElement* next = nullptr;
        for (CLayerElement* element = layer->elements.first; element; element = next) {
            next = element->next;
            if (!element->runtimeReady)
                InitElementRuntime(room, layer, element);
        }
    }
    // Instances not yet on a layer; placing one never removes another.
    for (CInstance* instance = room->instances.active.first; instance; instance = instance->next)
        AddInstance(room, instance);
    for (CInstance* instance = room->instances.inactive.first; instance; instance = instance->next)
        AddInstance(room, instance);
    // Comes last, when active and inactive instances have all been given the chance to get an
    // element. Room_AnimateLayers ends a layer's walk at a deactivated instance, so their place in
    // the list matters.
    for (CLayer* layer = set->layers.first; layer; layer = layer->next)
        MoveDeactivatedToTail(layer);
}

// Chooses a layer for an instance that has none: first the one its layerId names, then one at its
// depth, and failing both a new dynamic layer. An instance with depth 99.7 and no layer id looks
// for a layer at depth 99.
void AddInstance(CRoom* room, CInstance* instance)
{
    if (!Format2Game || !room || !instance || (instance->instanceFlags & kInstanceOnLayer))
        return;
    CLayer* layer = instance->layerId != -1 ? GetLayerFromID(room, instance->layerId) : nullptr;
    if (!layer) {
        const int32_t depth = TruncatedDepth(instance->depth);
        layer = GetLayerAtDepth(room, depth, true);
        if (!layer)
            layer = AddDynamicLayer(room, depth);
    }
    AddInstanceToLayer(room, layer, instance);
}

// Puts an instance on a layer through a new element or through one the room data already made for
// its id. In the second case the layer argument gives way to the element's own layer. The
// instance's layerId and depth are overwritten to match the layer it ends up on.
void AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    RoomLayerSet* set = Room_Layers(room);
    if (!set || !layer || !instance || (instance->instanceFlags & kInstanceOnLayer))
        return;
    auto* element = static_cast<CLayerInstanceElement*>(set->instanceElements.FindValue(instance->id));
    const bool reused = element != nullptr;
    // An element that already holds an instance is left as it is, and the call ends with a console
    // message.
    if (element && element->instance) {
        OutputConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->id);
        return;
    }
    if (!element) {
        element = static_cast<CLayerInstanceElement*>(LayerPools::TakeElement(kLayerElementInstance));
        element->id = LayerElementIdCounter++;
        element->instanceId = instance->id;
    }
    // A placed element stays where the room data put it.
    CLayer* home = reused && element->layer ? element->layer : layer;
    element->instance = instance;
    if (reused)
        ForgetShape(element->layer);
    // Flag, layer id and depth are set before the element is linked, so the instance already
    // agrees with its layer by then. A depth of 99.7 placed on a layer at 99 becomes 99.
    instance->instanceFlags |= kInstanceOnLayer;
    instance->layerId = home->id;
    instance->depth = static_cast<float>(home->depth);
    element->runtimeReady = true;
    // A new element still has to be linked. A reused one is linked already, so only a deactivated
    // instance needs more, which UpdateInstanceActivation does.
    if (!reused)
        AddElementToLayer(room, home, element, instance->IsDeactivated());
    else if (instance->IsDeactivated())
        UpdateInstanceActivation(room, instance);
}

// Brings an instance's layer back in line after its depth was changed. Either the layer itself
// moves or the instance changes layer.
void UpdateInstanceDepth(CRoom* room, CInstance* instance)
{
    if (!room || !instance || !(instance->instanceFlags & kInstanceOnLayer))
        return;
    CLayer* layer = GetLayerFromID(room, instance->layerId);
    if (!layer)
        return;
    const int32_t depth = TruncatedDepth(instance->depth);
    if (layer->depth == depth)
        return;
    // A dynamic layer holding one element can follow a small change, which saves removing and
    // adding. With the layer at 100, a new depth of 110 is 10 away and moves the layer; 130 is 30
    // away and sends the instance to another layer.
    if (std::fabs(instance->depth - static_cast<float>(layer->depth)) < 20.0f && layer->dynamic &&
        layer->elements.count == 1) {
        const CLayerElement* only = layer->elements.first;
        if (only->kind == kLayerElementInstance && static_cast<const CLayerInstanceElement*>(only)->instance == instance)
            ChangeLayerDepth(room, layer, depth, true);
        return;
    }
    RemoveInstance(room, instance);
    // With the old id still set, AddInstance would find the layer just left and never look by
    // depth.
    instance->layerId = -1;
    AddInstance(room, instance);
}

// Undoes the room-start work on each element but keeps layers and elements linked. The script
// instance is deleted even when the room is null or has no layers.
void CleanRoomRuntime(CRoom* room)
{
    if (room && room->layerSet) {
        for (CLayer* layer = room->layerSet->layers.first; layer; layer = layer->next) {
            for (CLayerElement* element = layer->elements.first; element; element = element->next)
                UndoSetUp(element);
            ForgetShape(layer);
        }
    }
    LayerScriptInstance_Delete();
}

// Returns the room's layers and elements to their pools and empties the indexes, but keeps the set
// itself. The id maps are freed, so they need Init before the set is filled again, as
// CopyRoomLayers does.
void ClearRoomLayers(CRoom* room)
{
    if (!room || !room->layerSet)
        return;
    RoomLayerSet* set = room->layerSet;
    while (CLayer* layer = set->layers.first) {
        // Each pass takes the new first element, because removing one changes the list. The
        // elements leave while their layer is still in the room, so LayerPools::GiveBack finds an
        // empty layer.
        while (layer->elements.first)
            RemoveElementFromLayer(room, layer, layer->elements.first, false);
        UnindexLayer(set, layer);
        set->layers.Unlink(layer);
        LayerPools::GiveBack(layer);
    }
    set->layers = DLinkedList<CLayer>{};
    set->byDepth.clear();
    set->dynamicByDepth.clear();
    set->byName.clear();
    // Layers copied in later are numbered from 1 again.
    set->frontOrder = set->backOrder = 0;
    set->lastHit = nullptr;
    set->layerIds.Free();
    set->elementIds.Free();
    set->instanceElements.Free();
}

} // namespace CLayerManager

void LayerList_Free(CRoom* room)
{
    if (!room || !room->layerSet)
        return;
    // Has to come before the delete: the layers belong to the pools, and deleting the set alone
    // would not hand them back.
    CLayerManager::ClearRoomLayers(room);
    delete room->layerSet;
    room->layerSet = nullptr;
}

namespace {

// The kinds whose frame Room_AnimateLayers advances. A kind added to that walk must be added here
// too, or its layers would be skipped as having nothing to animate.
bool IsAnimated(LayerElementKind kind)
{
    return kind == kLayerElementBackground || kind == kLayerElementSprite || kind == kLayerElementTilemap;
}

// Whether an instance element from first up to (not including) end holds a
// deactivated instance.
bool PassesDeactivated(CLayerElement* first, CLayerElement* end)
{
    // There is no null test, so end must lie after first in the same list, or be first itself,
    // which gives false.
    for (CLayerElement* element = first; element != end; element = element->next) {
        if (element->kind != kLayerElementInstance)
            continue;
        const CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
        // An element whose instance has not been found yet does not count as deactivated.
        if (instance && instance->IsDeactivated())
            return true;
    }
    return false;
}

} // namespace

// Moves each layer by its speed, then advances the frames of its backgrounds, sprites and
// tilemaps. Meant to run once per step, since hspeed and vspeed are added whole on each call.
void Room_AnimateLayers(CRoom* room)
{
    if (!Format2Game || !room || !room->layerSet)
        return;
    for (CLayer* layer = room->layerSet->layers.first; layer; layer = layer->next) {
        const double fps = FrameTimer.GetFPS();
        // Done before the skip below, so a layer with nothing to animate still scrolls.
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        // A layer whose elements were all looked at since the last insertion anywhere
        // and none animates is not walked: a layer of many instances costs nothing.
        if (layer->nothingAnimates && layer->animationCheckedAt == DLinkedListInsertions)
            continue;
        bool animates = false;
        // A deactivated instance ends the layer's walk. Instance elements change
        // nothing themselves, so their instances are looked at only when an element
        // that animates follows them: a layer of instances alone is not read.
        CLayerElement* unchecked = nullptr;
        for (CLayerElement* element = layer->elements.first; element; element = element->next) {
            if (element->kind == kLayerElementInstance) {
                // Remembers only where the unread stretch begins; later instances are covered by
                // the same check.
                if (!unchecked)
                    unchecked = element;
                continue;
            }
            // Set before the walk can break off, so a layer stopped by a deactivated instance is
            // not marked as having nothing to animate.
            animates = animates || IsAnimated(element->kind);
            // An element that does not animate leaves the stretch open. In the list instance,
            // tile, sprite the check runs at the sprite and covers the tile as well, which
            // PassesDeactivated ignores.
            if (unchecked && !IsAnimated(element->kind))
                continue;
            if (unchecked) {
                // A deactivated instance anywhere before this element keeps it and everything
                // after it from advancing in this step.
                if (PassesDeactivated(unchecked, element))
                    break;
                // The stretch up to here has been checked, so the next instance element starts a
                // new one.
                unchecked = nullptr;
            }
            float* index = nullptr;
            float speed = 0.0f;
            int32_t speedType = 0;
            int32_t spriteIndex = -1;
            if (element->kind == kLayerElementBackground) {
                LayerBackgroundRecord* b = static_cast<CLayerBackgroundElement*>(element)->background;
                if (!b)
                    continue;
                index = &b->imageIndex;
                speed = b->imageSpeed;
                speedType = b->speedType;
                spriteIndex = b->sprite;
            } else if (element->kind == kLayerElementSprite) {
                auto* s = static_cast<CLayerSpriteElement*>(element);
                index = &s->imageIndex;
                speed = s->imageSpeed;
                speedType = s->speedType;
                spriteIndex = s->sprite;
            } else if (element->kind == kLayerElementTilemap) {
                auto* map = static_cast<CLayerTilemapElement*>(element);
                const CBackground* set = Background_Data(map->tileSet);
                // A frame time or frame count of 0 leaves the frame where it is.
                if (set && set->tileFrameTime > 0 && set->framesPerTile > 0 && fps != 0.0) {
                    const double position =
                        static_cast<double>(map->frame) + (1000000.0 / static_cast<double>(set->tileFrameTime)) / fps;
                    // With a tileFrameTime of 100000 at 50 fps the frame grows by 10 / 50 = 0.2
                    // per step. In a set with 4 frames, 3.9 becomes 4.1 and wraps to 0.1; the
                    // fraction is kept so that slow animations add up.
                    map->frame = static_cast<float>(std::fmod(position, static_cast<double>(set->framesPerTile)));
                }
                continue;
            } else {
                continue;
            }
            // Type 1 counts frames per step and other types frames per second: a speed of 15 at 60
            // fps adds 0.25. When the rate is 0 the second kind stands still, which avoids a
            // division by zero.
            if (speedType == 1)
                *index += speed;
            else if (fps != 0.0)
                *index += speed / static_cast<float>(fps);
            const CSprite* sprite = Sprite_Data(spriteIndex);
            // A skeleton sprite counts as one frame, so its index wraps at 1. A missing sprite
            // gives 0, and then neither branch below changes the index.
            const float frames =
                sprite ? static_cast<float>(sprite->kind == kSpriteKindSkeleton ? 1 : sprite->frameCount) : 0.0f;
            // Wraps by one length and keeps the fraction: with 4 frames, 4.25 becomes 0.25 and,
            // playing backwards, -0.25 becomes 3.75.
            if (*index >= frames)
                *index -= frames;
            else if (*index < 0.0f)
                *index += frames;
        }
        // The walk stops early only at an element that animates.
        layer->nothingAnimates = !animates;
        // Stored with the result above, so that any later list insertion makes the two differ and
        // the layer is walked again.
        layer->animationCheckedAt = DLinkedListInsertions;
    }
}
