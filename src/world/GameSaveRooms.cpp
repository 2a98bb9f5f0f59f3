// The room record of the game save: settings, the eight background and view slots,
// legacy tiles, layers and the instances. A record is read into a new room that
// is not in play, so a damaged one is dropped with nothing changed.
#include "GameSaveInternal.h"

#include "BufferRecord.h"
#include "CInstance.h"
#include "CRoom.h"
#include "Console.h"
#include "DoubleToInteger.h"
#include "GameSave.h"
#include "InstanceList.h"
#include "InstanceServices.h"
#include "MemoryManager.h"
#include "RoomFlow.h"
#include "RoomTiles.h"
#include "RunnerState.h"
#include "RuntimeError.h"

#include <unordered_map>
#include <unordered_set>

namespace {

using Writer = BufferRecordWriter;
using Reader = BufferRecordReader;

constexpr int64_t kTileBytes = 14 * 4;
// An instance record holds at least its first 44 items and its layer id.
constexpr int64_t kInstanceMinBytes = 45 * 4;
// A layer record holds at least its id, an empty name and eleven more items.
constexpr int64_t kLayerMinBytes = 4 + 1 + 10 * 4 + 4 * 4;

void WriteBackground(Writer& w, const RoomBackground& b)
{
    w.Bool(b.visible);
    w.Bool(b.foreground);
    w.S32(b.index);
    w.F32(b.x);
    w.F32(b.y);
    w.Bool(b.tiledH);
    w.Bool(b.tiledV);
    w.F32(b.hspeed);
    w.F32(b.vspeed);
    w.F32(b.xscale);
    w.F32(b.yscale);
    w.S32(static_cast<int32_t>(b.blend));
    w.F32(b.alpha);
}

void ReadBackground(Reader& r, RoomBackground* b)
{
    b->visible = r.Bool();
    b->foreground = r.Bool();
    b->index = r.S32();
    b->x = r.F32();
    b->y = r.F32();
    b->tiledH = r.Bool();
    b->tiledV = r.Bool();
    b->hspeed = r.F32();
    b->vspeed = r.F32();
    b->xscale = r.F32();
    b->yscale = r.F32();
    b->blend = static_cast<uint32_t>(r.S32());
    b->alpha = r.F32();
}

// The view rectangle goes out truncated to whole pixels.
void WriteView(Writer& w, const RoomView& v)
{
    w.Bool(v.visible);
    for (float f : {v.viewX, v.viewY, v.viewWidth, v.viewHeight})
        w.S32(DoubleToInt32Trunc(f));
    for (int32_t n : {v.portX, v.portY, v.portWidth, v.portHeight})
        w.S32(n);
    w.F32(v.angle);
    for (int32_t n : {v.borderH, v.borderV, v.speedH, v.speedV, v.object, v.surfaceId, v.cameraId})
        w.S32(n);
}

void ReadView(Reader& r, RoomView* v)
{
    v->visible = r.Bool();
    for (float* f : {&v->viewX, &v->viewY, &v->viewWidth, &v->viewHeight})
        *f = static_cast<float>(r.S32());
    for (int32_t* n : {&v->portX, &v->portY, &v->portWidth, &v->portHeight})
        *n = r.S32();
    v->angle = r.F32();
    for (int32_t* n : {&v->borderH, &v->borderV, &v->speedH, &v->speedV, &v->object, &v->surfaceId, &v->cameraId})
        *n = r.S32();
}

void WriteTile(Writer& w, const LegacyTile& t)
{
    w.F32(t.x);
    w.F32(t.y);
    w.S32(t.background);
    for (int32_t n : {t.left, t.top, t.width, t.height})
        w.S32(n);
    w.F32(t.depth);
    w.S32(t.id);
    w.F32(t.xscale);
    w.F32(t.yscale);
    w.S32(static_cast<int32_t>(t.blend));
    w.F32(t.alpha);
    w.Bool(t.visible);
}

LegacyTile ReadTile(Reader& r)
{
    LegacyTile t{};
    t.x = r.F32();
    t.y = r.F32();
    t.background = r.S32();
    for (int32_t* n : {&t.left, &t.top, &t.width, &t.height})
        *n = r.S32();
    t.depth = r.F32();
    t.id = r.S32();
    t.xscale = r.F32();
    t.yscale = r.F32();
    t.blend = static_cast<uint32_t>(r.S32());
    t.alpha = r.F32();
    t.visible = r.Bool();
    return t;
}

bool WriteInstances(Writer& w, const InstanceList& list, IBuffer* buffer)
{
    w.S32(list.count);
    bool ok = w.Ok();
    for (CInstance* instance = list.first; instance && ok; instance = instance->next)
        ok = instance->WriteToBuffer(buffer);
    return ok;
}

// The persistent instances on their way out of the current room (a save in a Clean
// Up as it goes or the game ends) are written among its active ones, so that a load
// there has them to carry on. One the room holds live by id takes the carried state,
// as it would entering a room.
bool WriteActiveWithCarried(Writer& w, const InstanceList& list, IBuffer* buffer)
{
    const int32_t carriedCount = CarriedInstances_Count();
    std::unordered_map<int32_t, CInstance*> carried;
    carried.reserve(static_cast<size_t>(carriedCount));
    for (int32_t i = 0; i < carriedCount; ++i) {
        // Of two carried with one id, the later is what entering leaves.
        CInstance* copy = CarriedInstances_At(i);
        carried.insert_or_assign(copy->id, copy);
    }
    std::unordered_set<int32_t> replaced;
    for (const CInstance* instance = list.first; instance; instance = instance->next) {
        if (!instance->IsDeactivated() && carried.contains(instance->id))
            replaced.insert(instance->id);
    }
    w.S32(list.count + static_cast<int32_t>(carried.size() - replaced.size()));
    bool ok = w.Ok();
    for (CInstance* instance = list.first; instance && ok; instance = instance->next) {
        const auto found = instance->IsDeactivated() ? carried.end() : carried.find(instance->id);
        if (found == carried.end()) {
            ok = instance->WriteToBuffer(buffer);
            continue;
        }
        ok = found->second->WriteToBuffer(buffer);
        carried.erase(found);
    }
    for (int32_t i = 0; i < carriedCount && ok; ++i) {
        const auto found = carried.find(CarriedInstances_At(i)->id);
        if (found == carried.end())
            continue;
        ok = found->second->WriteToBuffer(buffer);
        carried.erase(found);
    }
    return ok;
}

// A blank instance (object 0, in no list) filled from its record.
CInstance* ReadInstance(IBuffer* buffer)
{
    auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
    if (!instance->ReadFromBuffer(buffer, false)) {
        delete instance;
        return nullptr;
    }
    // Its setters asked the collision index to re-file it; it is in no room yet.
    CollisionTree_Remove(instance);
    return instance;
}

// Each instance goes to the list its flag names, whichever list it was saved in: a
// save made in the step of a (de)activation holds the instance in its old list, and
// the update that would have moved it never comes (on the active list, a deactivated
// instance could be brought back only into no object's lists).
// An id no instance can have, or one another instance of the room has, refuses the
// save: the id table holds one instance an id, and a room's, parked or not, goes
// into it whole when it is in play. Saves of earlier runners may hold a deactivated
// instance beside a live one of its id (left behind in a persistent room as its
// placed instance was carried back in): the live one is kept, as entering the room
// keeps it now.
bool ReadInstances(Reader& r, CRoom* room, std::unordered_map<int32_t, CInstance*>& byId)
{
    const int32_t count = r.Count(kInstanceMinBytes);
    for (int32_t i = 0; i < count && r.Ok(); ++i) {
        CInstance* instance = ReadInstance(r.Buffer());
        if (!instance) {
            r.Fail();
            break;
        }
        CInstance* earlier = nullptr;
        if (instance->id >= 0) {
            auto [at, added] = byId.emplace(instance->id, instance);
            earlier = added ? nullptr : at->second;
            if (earlier && earlier->IsDeactivated() != instance->IsDeactivated()) {
                if (instance->IsDeactivated()) {
                    delete instance;
                    continue;
                }
                InstanceList_Remove(&room->instances.inactive, earlier);
                delete earlier;
                at->second = instance;
                earlier = nullptr;
            }
        }
        if (instance->id < 0 || earlier) {
            DebugConsole->Output(instance->id < 0
                                     ? "WARNING: Game load failed, the save holds an instance id out of range (%d)\n"
                                     : "WARNING: Game load failed, the save holds instance id %d twice in one room\n",
                                 instance->id);
            delete instance;
            r.Fail();
            break;
        }
        if (!instance->IsDeactivated()) {
            InstanceDepthList_Insert(&room->instances.active, instance);
        } else {
            InstanceList_Append(&room->instances.inactive, instance);
            instance->instanceFlags |= kInstanceListedInactive;
        }
    }
    return r.Ok();
}

bool ReadLayers(Reader& r, CRoom* room)
{
    if (GameSaveHooks.readLayers)
        return r.Ok() && GameSaveHooks.readLayers(room, r.Buffer());
    // Without the layer manager only a room without layers can be read.
    return r.Count(kLayerMinBytes) == 0 && r.Ok();
}

} // namespace

bool GameSave_WriteRoom(CRoom* room, IBuffer* buffer)
{
    if (room->physicsEnabled)
        ShowErrorMessage("ERROR: game_save unavailable for rooms using physics", true);
    Writer w(buffer);
    w.Text(room->caption);
    w.S32(room->width);
    w.S32(room->height);
    w.S32(room->speed);
    w.Bool(room->persistent);
    w.U32(room->colour);
    w.Bool(room->showColour);
    w.Text(room->creationCodeName);
    for (const RoomBackground& background : room->backgrounds)
        WriteBackground(w, background);
    w.Bool(room->viewsEnabled);
    for (const RoomView& view : room->views)
        WriteView(w, view);
    w.S32(room->tileCount);
    for (int32_t i = 0; i < room->tileCount; ++i)
        WriteTile(w, room->tiles[i]);
    if (!w.Ok())
        return false;
    const bool layers = GameSaveHooks.writeLayers ? GameSaveHooks.writeLayers(room, buffer) : (w.S32(0), w.Ok());
    const bool active = room == Runner.currentRoom && CarriedInstances_Count() > 0
                            ? WriteActiveWithCarried(w, room->instances.active, buffer)
                            : WriteInstances(w, room->instances.active, buffer);
    return layers && active && WriteInstances(w, room->instances.inactive, buffer);
}

CRoom* GameSave_ReadRoom(IBuffer* buffer)
{
    auto* room = new CRoom();
    Reader r(buffer);
    char* caption = r.Text();
    room->caption = caption;
    room->width = r.S32();
    room->height = r.S32();
    room->speed = r.S32();
    room->persistent = r.Bool();
    room->colour = r.U32();
    room->showColour = r.Bool();
    room->creationCodeName = r.Text();
    for (RoomBackground& background : room->backgrounds)
        ReadBackground(r, &background);
    room->viewsEnabled = r.Bool();
    for (RoomView& view : room->views)
        ReadView(r, &view);
    std::unordered_map<int32_t, CInstance*> ids;
    const int32_t tiles = r.Count(kTileBytes);
    for (int32_t i = 0; i < tiles && r.Ok(); ++i) {
        const LegacyTile tile = ReadTile(r);
        if (r.Ok())
            RoomTiles_AddLoaded(room, tile);
    }
    if (!r.Ok() || !ReadLayers(r, room) || !ReadInstances(r, room, ids) || !ReadInstances(r, room, ids)) {
        delete room;
        return nullptr;
    }
    return room;
}
