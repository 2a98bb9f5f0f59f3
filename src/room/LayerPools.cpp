// Per-kind pools of layers, elements and legacy tile blocks. Objects are made in
// batches that double each time and are never freed while the game runs; a given
// back object is reset to its defaults and reused first.
#include "Layers.h"

#include "CInstance.h"
#include "MemoryManager.h"

#include <memory>
#include <new>
#include <vector>

// The next id to hand out: BuildElements and AddInstanceToLayer read it and then raise it by one,
// starting from 0.
int32_t LayerElementIdCounter = 0;
// The highest layer id met in room records. BuildLayersFromData raises it and never lowers it.
int32_t LayerDataMaxId = 0;
int32_t LayerRunTimeId = 0;
// Owned here: LayerScriptInstance_Ensure makes it and LayerScriptInstance_Delete frees it and sets
// it back to null.
CInstance* LayerScriptInstance = nullptr;
uint32_t LayerGlobalTileMask = 0x7FFFFFFF;

namespace {

// Free objects are chained through their own next field, the same field that links them into a
// room's lists while in use. An object must therefore be unlinked from its list before it is given
// back.
template <class T>
class Pool {
public:
    explicit Pool(int32_t initial) : m_initial(initial) {}
    ~Pool() { FreeAll(); }

    // A batch size of 0 means the pool holds nothing yet, so a second call does nothing. FreeAll
    // puts the size back to 0, after which the pool can be set up again.
    void SetUp()
    {
        if (m_batch != 0)
            return;
        m_batch = m_initial;
        Grow();
    }

    // Fills the pool on first use, so it works without a SetUp call. The object comes out in its
    // default state whether it is new or was used before, because both Grow and GiveBack construct
    // it afresh.
    T* Take()
    {
        SetUp();
        if (!m_free)
            Grow();
        T* object = m_free;
        m_free = static_cast<T*>(object->next);
        object->next = nullptr;
        --m_freeCount;
        return object;
    }

    // The object must come from this pool and be given back once: a second time would link it to
    // itself. Whatever it owns must be released before, since the reset drops its pointers without
    // freeing them.
    void GiveBack(T* object)
    {
        object->~T();
        new (object) T();
        object->next = m_free;
        m_free = object;
        ++m_freeCount;
    }

    int32_t FreeCount() const { return m_freeCount; }

    void FreeAll()
    {
        for (T* chunk : m_chunks) {
            // Objects still handed out are past saving: only the memory goes.
            ::operator delete(static_cast<void*>(chunk));
        }
        m_chunks.clear();
        m_free = nullptr;
        m_freeCount = 0;
        // The next SetUp or Take starts again at the initial size, not at the doubled one.
        m_batch = 0;
    }

private:
    // With an initial size of 32 the chunks hold 32, 64 and then 128 objects, so after two calls
    // the pool has made 96. Existing chunks never move, which keeps pointers to handed out objects
    // valid.
    void Grow()
    {
        auto* chunk = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(m_batch)));
        m_chunks.push_back(chunk);
        for (int32_t i = 0; i < m_batch; ++i) {
            T* object = new (chunk + i) T();
            object->next = m_free;
            m_free = object;
        }
        m_freeCount += m_batch;
        m_batch *= 2;
    }

    int32_t m_initial;
    int32_t m_batch = 0;
    T* m_free = nullptr;
    int32_t m_freeCount = 0;
    std::vector<T*> m_chunks;
};

// Layer and element objects hold only plain fields, so the pools may reset them
// by destroying and constructing in place, and drop chunks without destructors.
Pool<CLayer> Layers(32);
Pool<CLayerBackgroundElement> Backgrounds(32);
Pool<CLayerInstanceElement> Instances(256);
Pool<CLayerLegacyTilesElement> LegacyTiles(32);
Pool<CLayerSpriteElement> Sprites(64);
Pool<CLayerTilemapElement> Tilemaps(32);
Pool<CLayerParticleSystemElement> ParticleSystems(32);
Pool<CLayerTileElement> Tiles(1024);
Pool<LegacyTileBlock> Blocks(32);
bool PoolsReady = false;

void ReleaseBlocks(DLinkedList<LegacyTileBlock>& blocks)
{
    LegacyTileBlock* next = nullptr;
    for (LegacyTileBlock* block = blocks.first; block; block = next) {
        // Read before the block goes back, because GiveBack overwrites next with the pool's free
        // chain.
        next = block->next;
        Blocks.GiveBack(block);
    }
    blocks = DLinkedList<LegacyTileBlock>{};
}

// What an element owns beyond its pooled object.
void ReleaseContents(CLayerElement* element)
{
    if (element->ownsName)
        MEM_FREE(const_cast<char*>(element->name));
    element->name = nullptr;
    element->ownsName = false;
    switch (element->kind) {
    case kLayerElementBackground: {
        auto* e = static_cast<CLayerBackgroundElement*>(element);
        MEM_FREE(e->background);
        e->background = nullptr;
        break;
    }
    case kLayerElementLegacyTiles: {
        auto* e = static_cast<CLayerLegacyTilesElement*>(element);
        ReleaseBlocks(e->blocks);
        MEM_FREE(e->list);
        e->list = nullptr;
        break;
    }
    case kLayerElementTilemap: {
        auto* e = static_cast<CLayerTilemapElement*>(element);
        MEM_FREE(e->cells);
        e->cells = nullptr;
        break;
    }
    default:
        break;
    }
}

} // namespace

namespace LayerPools {

bool Ready()
{
    return PoolsReady;
}

CLayer* TakeLayer()
{
    return Layers.Take();
}

// Returns the layer together with the elements still on it. It does not touch the room's list, id
// maps or indexes, so the caller must have taken the layer out of those first.
void GiveBack(CLayer* layer)
{
    if (layer->ownsName)
        MEM_FREE(const_cast<char*>(layer->name));
    CLayerElement* next = nullptr;
    for (CLayerElement* element = layer->elements.first; element; element = next) {
        next = element->next;
        GiveBack(element);
    }
    Layers.GiveBack(layer);
}

// The kind is not written here: it comes with the element type's defaults, and GiveBack later
// relies on it. Callers cast the result to the type of the kind they asked for. An unknown kind
// gives null.
CLayerElement* TakeElement(LayerElementKind kind)
{
    switch (kind) {
    case kLayerElementBackground:
        return Backgrounds.Take();
    case kLayerElementInstance:
        return Instances.Take();
    case kLayerElementLegacyTiles:
        return LegacyTiles.Take();
    case kLayerElementSprite:
        return Sprites.Take();
    case kLayerElementTilemap:
        return Tilemaps.Take();
    case kLayerElementParticleSystem:
        return ParticleSystems.Take();
    case kLayerElementTile: {
        CLayerTileElement* tile = Tiles.Take();
        return tile;
    }
    }
    return nullptr;
}

void GiveBack(CLayerElement* element)
{
    // Must come before the pool's reset, which would lose the pointers to the name, record, list
    // or cells.
    ReleaseContents(element);
    // The kind picks both the cast and the pool, so it must not change while an element is in use.
    switch (element->kind) {
    case kLayerElementBackground:
        Backgrounds.GiveBack(static_cast<CLayerBackgroundElement*>(element));
        break;
    case kLayerElementInstance:
        Instances.GiveBack(static_cast<CLayerInstanceElement*>(element));
        break;
    case kLayerElementLegacyTiles:
        LegacyTiles.GiveBack(static_cast<CLayerLegacyTilesElement*>(element));
        break;
    case kLayerElementSprite:
        Sprites.GiveBack(static_cast<CLayerSpriteElement*>(element));
        break;
    case kLayerElementTilemap:
        Tilemaps.GiveBack(static_cast<CLayerTilemapElement*>(element));
        break;
    case kLayerElementParticleSystem:
        ParticleSystems.GiveBack(static_cast<CLayerParticleSystemElement*>(element));
        break;
    case kLayerElementTile:
        Tiles.GiveBack(static_cast<CLayerTileElement*>(element));
        break;
    }
}

LegacyTileBlock* TakeBlock()
{
    return Blocks.Take();
}

void GiveBack(LegacyTileBlock* block)
{
    Blocks.GiveBack(block);
}

int32_t FreeCount(LayerElementKind kind)
{
    switch (kind) {
    case kLayerElementBackground:
        return Backgrounds.FreeCount();
    case kLayerElementInstance:
        return Instances.FreeCount();
    case kLayerElementLegacyTiles:
        return LegacyTiles.FreeCount();
    case kLayerElementSprite:
        return Sprites.FreeCount();
    case kLayerElementTilemap:
        return Tilemaps.FreeCount();
    case kLayerElementParticleSystem:
        return ParticleSystems.FreeCount();
    case kLayerElementTile:
        return Tiles.FreeCount();
    }
    return 0;
}

int32_t FreeLayerCount()
{
    return Layers.FreeCount();
}

// Chunks go whether or not their objects are in use, so rooms must have let go of their layers
// before. Clearing PoolsReady makes the next room build or copy call InitPools again.
void FreeAll()
{
    LayerScriptInstance_Delete();
    Layers.FreeAll();
    Backgrounds.FreeAll();
    Instances.FreeAll();
    LegacyTiles.FreeAll();
    Sprites.FreeAll();
    Tilemaps.FreeAll();
    ParticleSystems.FreeAll();
    Tiles.FreeAll();
    Blocks.FreeAll();
    PoolsReady = false;
}

} // namespace LayerPools

void LayerScriptInstance_Ensure()
{
    if (!LayerScriptInstance)
        LayerScriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
}

void LayerScriptInstance_Delete()
{
    delete LayerScriptInstance;
    LayerScriptInstance = nullptr;
}

// Safe to repeat for the pools, since SetUp skips one that is filled, but each call also drops the
// script instance and resets the tile mask.
void CLayerManager::InitPools()
{
    Layers.SetUp();
    Backgrounds.SetUp();
    Instances.SetUp();
    LegacyTiles.SetUp();
    Sprites.SetUp();
    Tilemaps.SetUp();
    ParticleSystems.SetUp();
    Tiles.SetUp();
    Blocks.SetUp();
    LayerScriptInstance_Delete();
    LayerGlobalTileMask = 0x7FFFFFFF;
    PoolsReady = true;
}
