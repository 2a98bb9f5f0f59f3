// The layer record of the game-state save. Saves are files a user can edit: the
// reader takes the whole record into temporary storage, checking every count
// against the bytes left, and only then changes the room.
#include "LayerInternal.h"

#include "BufferRecord.h"
#include "QZObjectBase.h"
#include "CRoom.h"
#include "IBuffer.h"
#include "MemoryManager.h"
#include "RunnerState.h"
#include "ScriptValue.h"

#include <cstring>
#include <vector>

using namespace LayerDetail;

namespace {

using Writer = BufferRecordWriter;
using Reader = BufferRecordReader;

// Thirteen fields of four bytes each, 52 in all. The writer stores the flags as whole S32 words
// too, so a new field in the background record means changing this number, the write loop and the
// read loop together.
constexpr int64_t kBackgroundBytes = 13 * 4;
// The smallest tile map: tileSet, one byte for an empty name, the five words x, y, width, height
// and frame, and the mask, 29 bytes with no cells. Cells are left out because their number is
// known only once width and height are read.
constexpr int64_t kTilemapMinBytes = 4 + 1 + 5 * 4 + 4;
constexpr int64_t kSpriteBytes = 10 * 4;
constexpr int64_t kTileBytes = 13 * 4;

// Holds one tile map between reading and handing over. It has no destructor, so the vector may
// move it about freely; its name and cells are released by SavedLayer.
struct SavedTilemap {
    int32_t tileSet;
    char* name;
    float x;
    float y;
    int32_t width;
    int32_t height;
    float frame;
    uint32_t* cells;
    uint32_t mask;
};

// What a record read so far holds; freed unless handed to the room.
struct SavedLayer {
    // Kept apart from header.name, which stays null, so that the destructor has one pointer to
    // free and DeserialiseLayer one to clear.
    char* name = nullptr;
    // Used only as a holder for the plain fields. It is never linked into a room; the values are
    // copied to a layer from the pool.
    CLayer header;
    std::vector<LayerBackgroundRecord> backgrounds;
    std::vector<SavedTilemap> tilemaps;
    std::vector<CLayerSpriteElement> sprites;
    std::vector<CLayerTileElement> tiles;

    SavedLayer() = default;
    // A copy would hold the same raw pointers, and both destructors would free them.
    SavedLayer(const SavedLayer&) = delete;
    SavedLayer& operator=(const SavedLayer&) = delete;
    // Runs on success as well as on failure. Pointers the room has taken over were set to null by
    // DeserialiseLayer, so only what was not handed over is released here.
    ~SavedLayer()
    {
        MEM_FREE(name);
        for (SavedTilemap& map : tilemaps) {
            MEM_FREE(map.name);
            MEM_FREE(map.cells);
        }
    }
};

// Counts by walking the list. The number goes in front of the records of that kind, so it must
// agree with the filter of the loop that writes them; otherwise the reader would take the next
// section's bytes for records, or the other way round.
template <class Kind>
int32_t CountOf(const CLayer* layer, LayerElementKind kind)
{
    int32_t n = 0;
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        n += e->kind == kind ? 1 : 0;
    return n;
}

// Fills saved in exactly the order SerialiseLayer writes, touching neither the room nor the pools.
// The loops stop at the first failed read, and the caller must drop everything when the answer is
// false.
bool ReadRecord(Reader& r, SavedLayer& saved)
{
    CLayer& h = saved.header;
    h.id = r.S32();
    saved.name = r.Text();
    h.depth = r.S32();
    h.x = r.F32();
    h.y = r.F32();
    h.hspeed = r.F32();
    h.vspeed = r.F32();
    h.visible = r.Bool();
    h.dynamic = r.Bool();
    h.beginScript = r.S32();
    h.endScript = r.S32();
    h.shader = r.S32();
    // Count is told the least size of one record, so that a huge count in an edited file is
    // refused before the loop starts filling the vector.
    const int32_t backgrounds = r.Count(kBackgroundBytes);
    for (int32_t i = 0; i < backgrounds && r.Ok(); ++i) {
        LayerBackgroundRecord b{};
        b.visible = r.Bool();
        b.foreground = r.Bool();
        b.sprite = r.S32();
        b.htiled = r.Bool();
        b.vtiled = r.Bool();
        b.xscale = r.F32();
        b.yscale = r.F32();
        b.stretch = r.Bool();
        b.blend = r.S32();
        b.alpha = r.F32();
        b.imageIndex = r.F32();
        b.imageSpeed = r.F32();
        b.speedType = r.S32();
        saved.backgrounds.push_back(b);
    }
    const int32_t tilemaps = r.Count(kTilemapMinBytes);
    for (int32_t i = 0; i < tilemaps && r.Ok(); ++i) {
        SavedTilemap m{};
        m.tileSet = r.S32();
        m.name = r.Text();
        m.x = r.F32();
        m.y = r.F32();
        m.width = r.S32();
        m.height = r.S32();
        m.frame = r.F32();
        // Stored before the size check, so that the name just read already belongs to saved and is
        // freed if the check fails. From here on, writes must go through kept, since m is only the
        // copied-from local.
        saved.tilemaps.push_back(m);
        SavedTilemap& kept = saved.tilemaps.back();
        // Both factors are widened first: 65536 x 65536 gives 4294967296 here, where a 32-bit
        // product would overflow.
        const int64_t cells = int64_t{m.width} * int64_t{m.height};
        // Divided, not multiplied: width x height x 4 can pass the 64-bit range.
        const int64_t left = r.BytesLeft();
        // Four bytes are set aside for the mask after the cells. With 44 bytes left, (44 - 4) / 4
        // allows 10 cells: 2 x 5 passes and 3 x 4 fails. The signs are tested on their own because
        // -2 x -3 gives a harmless-looking 6, and left < 4 because (1 - 4) / 4 rounds to 0 and
        // would let an empty map through.
        if (!r.Ok() || m.width < 0 || m.height < 0 || left < 4 || cells > (left - 4) / 4) {
            // The break leaves only this loop. Marking the reader as failed is what keeps the
            // sprite and tile loops from running and makes the final answer false.
            r.Fail();
            break;
        }
        // A map of no cells keeps a null pointer. For the others the check above has shown that
        // all the words are there, so the inner loop need not ask Ok() each time.
        if (cells > 0) {
            kept.cells = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(cells)));
            for (int64_t c = 0; c < cells; ++c)
                kept.cells[c] = r.U32();
        }
        kept.mask = r.U32();
    }
    const int32_t sprites = r.Count(kSpriteBytes);
    for (int32_t i = 0; i < sprites && r.Ok(); ++i) {
        CLayerSpriteElement s;
        s.sprite = r.S32();
        s.imageSpeed = r.F32();
        s.speedType = r.S32();
        s.xscale = r.F32();
        s.yscale = r.F32();
        s.angle = r.F32();
        // The writer stores this word with U32. Read as signed, 0xFFFFFFFF arrives as -1, and the
        // cast turns it back into the same bits.
        s.blend = static_cast<uint32_t>(r.S32());
        s.alpha = r.F32();
        s.x = r.F32();
        s.y = r.F32();
        saved.sprites.push_back(s);
    }
    const int32_t tiles = r.Count(kTileBytes);
    for (int32_t i = 0; i < tiles && r.Ok(); ++i) {
        CLayerTileElement t;
        t.visible = r.Bool();
        t.sprite = r.S32();
        t.x = r.F32();
        t.y = r.F32();
        t.width = r.S32();
        t.height = r.S32();
        t.xscale = r.F32();
        t.yscale = r.F32();
        t.reserved = r.F32();
        t.blend = r.U32();
        t.alpha = r.F32();
        t.left = r.S32();
        t.top = r.S32();
        saved.tiles.push_back(t);
    }
    return r.Ok();
}

// Elements go in at the tail, in the record's order, so that a layer read back
// writes its records in the same order again.
void AddRead(CRoom* room, CLayer* layer, CLayerElement* element, bool setUp)
{
    // Ids are not part of the record; every element read gets a fresh one, so with the counter at
    // 100 three elements become 100, 101 and 102. The id is set before the element joins the
    // layer, because the room looks elements up by id, and the runtime set-up comes last, when the
    // element has its place.
    element->id = LayerElementIdCounter++;
    CLayerManager::AddElementToLayer(room, layer, element, true);
    if (setUp)
        CLayerManager::InitElementRuntime(room, layer, element);
}

} // namespace

namespace CLayerManager {

// Writes the header, then four counted sections: backgrounds, tile maps, sprites and tiles.
// Instance, legacy-tile and particle-system elements are not written. The order between kinds is
// not kept either: sprite A, background B, sprite C are read back as B, A, C. Any change to the
// layout must be made in ReadRecord as well.
bool SerialiseLayer(CRoom* room, CLayer* layer, IBuffer* buffer)
{
    if (!room || !layer || !buffer)
        return false;
    Writer w(buffer);
    w.S32(layer->id);
    w.Text(layer->name);
    w.S32(layer->depth);
    w.F32(layer->x);
    w.F32(layer->y);
    w.F32(layer->hspeed);
    w.F32(layer->vspeed);
    w.S32(layer->visible ? 1 : 0);
    w.S32(layer->dynamic ? 1 : 0);
    w.S32(layer->beginScript);
    w.S32(layer->endScript);
    w.S32(layer->shader);
    // CountOf does not serve here, because a background element without a record is skipped below.
    // Two elements of which one has no record must give a count of 1.
    int32_t backgrounds = 0;
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        backgrounds += e->kind == kLayerElementBackground && static_cast<const CLayerBackgroundElement*>(e)->background;
    w.S32(backgrounds);
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        const LayerBackgroundRecord* b =
            e->kind == kLayerElementBackground ? static_cast<const CLayerBackgroundElement*>(e)->background : nullptr;
        if (!b)
            continue;
        w.S32(b->visible);
        w.S32(b->foreground);
        w.S32(b->sprite);
        w.S32(b->htiled);
        w.S32(b->vtiled);
        w.F32(b->xscale);
        w.F32(b->yscale);
        w.S32(b->stretch);
        w.S32(b->blend);
        w.F32(b->alpha);
        w.F32(b->imageIndex);
        w.F32(b->imageSpeed);
        w.S32(b->speedType);
    }
    w.S32(CountOf<CLayerTilemapElement>(layer, kLayerElementTilemap));
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != kLayerElementTilemap)
            continue;
        const auto* m = static_cast<const CLayerTilemapElement*>(e);
        w.S32(m->tileSet);
        w.Text(m->name);
        w.F32(m->x);
        w.F32(m->y);
        w.S32(m->width);
        w.S32(m->height);
        w.F32(m->frame);
        // The reader expects width x height words whatever the state of the map. Without a cell
        // array the first loop writes nothing and the second writes them all as zeros, six for a 2
        // x 3 map; with one, the second loop has nothing to do.
        const int64_t cells = m->cells ? int64_t{m->width} * int64_t{m->height} : 0;
        for (int64_t c = 0; c < cells; ++c)
            w.U32(m->cells[c]);
        for (int64_t c = cells; c < int64_t{m->width} * int64_t{m->height}; ++c)
            w.U32(0);
        w.U32(m->mask);
    }
    w.S32(CountOf<CLayerSpriteElement>(layer, kLayerElementSprite));
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != kLayerElementSprite)
            continue;
        const auto* s = static_cast<const CLayerSpriteElement*>(e);
        w.S32(s->sprite);
        w.F32(s->imageSpeed);
        w.S32(s->speedType);
        w.F32(s->xscale);
        w.F32(s->yscale);
        w.F32(s->angle);
        w.U32(s->blend);
        w.F32(s->alpha);
        w.F32(s->x);
        w.F32(s->y);
    }
    w.S32(CountOf<CLayerTileElement>(layer, kLayerElementTile));
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != kLayerElementTile)
            continue;
        const auto* t = static_cast<const CLayerTileElement*>(e);
        w.S32(t->visible ? 1 : 0);
        w.S32(t->sprite);
        w.F32(t->x);
        w.F32(t->y);
        w.S32(t->width);
        w.S32(t->height);
        w.F32(t->xscale);
        w.F32(t->yscale);
        w.F32(t->reserved);
        w.U32(t->blend);
        w.F32(t->alpha);
        w.S32(t->left);
        w.S32(t->top);
    }
    // Success is asked for once, after all the writes. On false the buffer may already hold the
    // start of the record, which is not taken back here.
    return w.Ok();
}

// Works in two stages: ReadRecord gathers the whole record in saved, then a pooled layer is
// filled, linked and given its elements. Nothing in the second stage reads the buffer, so a
// damaged record cannot leave half a layer behind.
bool DeserialiseLayer(CRoom* room, IBuffer* buffer)
{
    // Room_Layers makes the set on first use, so a room that has no layers yet is accepted. Asking
    // here means that a failure uses up none of the buffer.
    if (!room || !buffer || !Room_Layers(room))
        return false;
    Reader r(buffer);
    SavedLayer saved;
    if (!ReadRecord(r, saved))
        return false;
    if (!LayerPools::Ready())
        InitPools();
    CLayer* layer = LayerPools::TakeLayer();
    const CLayer& h = saved.header;
    layer->id = h.id;
    layer->depth = h.depth;
    layer->x = h.x;
    layer->y = h.y;
    layer->hspeed = h.hspeed;
    layer->vspeed = h.vspeed;
    layer->visible = h.visible;
    layer->dynamic = h.dynamic;
    layer->beginScript = h.beginScript;
    layer->endScript = h.endScript;
    layer->shader = h.shader;
    layer->name = saved.name;
    // Ownership passes to the layer: the flag is taken from the pointer before it is cleared, and
    // the clearing keeps the destructor of saved from freeing a name in use.
    layer->ownsName = saved.name != nullptr;
    saved.name = nullptr;
    // -1 stands for no script. A layer with either script needs the instance that runs them.
    if (layer->beginScript != -1 || layer->endScript != -1)
        LayerScriptInstance_Ensure();
    // The room's set keys its layers by depth, name and id, so these fields must have their final
    // values before the layer is linked.
    LinkLayer(room, layer);
    // Runtime set-up is only for the room being played; elements of any other room are just added
    // to their layer.
    const bool setUp = room == Runner.currentRoom;
    for (const LayerBackgroundRecord& b : saved.backgrounds) {
        auto* e = static_cast<CLayerBackgroundElement*>(LayerPools::TakeElement(kLayerElementBackground));
        // The element owns its record, so it gets an allocation of its own; b goes away with
        // saved.
        e->background = static_cast<LayerBackgroundRecord*>(MEM_ALLOC_CLEAR(sizeof(LayerBackgroundRecord)));
        *e->background = b;
        AddRead(room, layer, e, setUp);
    }
    // Taken by reference and not const, since clearing name and cells must reach the stored entry.
    // On a copy the destructor would still free what the element now holds.
    for (SavedTilemap& m : saved.tilemaps) {
        auto* e = static_cast<CLayerTilemapElement*>(LayerPools::TakeElement(kLayerElementTilemap));
        e->tileSet = m.tileSet;
        e->name = m.name;
        e->ownsName = m.name != nullptr;
        m.name = nullptr;
        e->x = m.x;
        e->y = m.y;
        e->width = m.width;
        e->height = m.height;
        e->frame = m.frame;
        e->cells = m.cells;
        m.cells = nullptr;
        e->mask = m.mask;
        AddRead(room, layer, e, setUp);
    }
    for (const CLayerSpriteElement& s : saved.sprites) {
        auto* e = static_cast<CLayerSpriteElement*>(LayerPools::TakeElement(kLayerElementSprite));
        e->sprite = s.sprite;
        e->imageSpeed = s.imageSpeed;
        e->speedType = s.speedType;
        e->xscale = s.xscale;
        e->yscale = s.yscale;
        e->angle = s.angle;
        e->blend = s.blend;
        e->alpha = s.alpha;
        e->x = s.x;
        e->y = s.y;
        AddRead(room, layer, e, setUp);
    }
    for (const CLayerTileElement& t : saved.tiles) {
        auto* e = static_cast<CLayerTileElement*>(LayerPools::TakeElement(kLayerElementTile));
        e->visible = t.visible;
        e->sprite = t.sprite;
        e->x = t.x;
        e->y = t.y;
        e->width = t.width;
        e->height = t.height;
        e->xscale = t.xscale;
        e->yscale = t.yscale;
        e->reserved = t.reserved;
        e->blend = t.blend;
        e->alpha = t.alpha;
        e->left = t.left;
        e->top = t.top;
        AddRead(room, layer, e, false);
    }
    return true;
}

} // namespace CLayerManager
