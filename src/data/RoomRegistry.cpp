// The room registry and the room order walk.
#include "RoomRegistry.h"

#include "AssetLookup.h"
#include "CCode.h"
#include "CRoom.h"
#include "ResourceList.h"
#include "ResourceServices.h"
#include "RoomOrder.h"
#include "RunnerState.h"

#include <memory>
#include <vector>

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

GuiLayerSettings GuiLayer;

namespace {

constexpr const char* kNewRoomName = "__newroom%d";

ResourceList<CRoom> g_rooms;
// The creation code of loaded rooms that Room_Assign replaced: copies made from
// them (a running or waiting room, a duplicate) share it, and the room running now
// may be running it. At most one for each room of the game file.
std::vector<std::unique_ptr<CCode>> g_replacedCode;

void DestroyRooms(ResourceList<CRoom>& rooms)
{
    for (int32_t i = 0; i < rooms.count; ++i)
        delete rooms.items[i];
    rooms.FreeNames();
    rooms.FreeArrays();
}

void FreeAll()
{
    DestroyRooms(g_rooms);
    g_replacedCode.clear();
}

int32_t AppendRoom(CRoom* room)
{
    const int32_t i = g_rooms.count;
    if (g_rooms.capacity <= i)
        g_rooms.SetCapacity(i + 1);
    g_rooms.count = i + 1;
    g_rooms.names[i] = Resource_NumberedName(kNewRoomName, i);
    g_rooms.items[i] = room;
    return i;
}

#ifdef ENGINE_FUZZ_CHECKS
// A room resource holds records only: its instances live once the room starts.
void CheckNoLiveInstances(const CRoom* room)
{
    if (room->instances.active.first || room->instances.inactive.first) {
        std::fprintf(stderr, "fuzz: a room resource holds live instances\n");
        std::abort();
    }
}
#endif

// A replaced room is no one's source any more: nothing but its creation code can
// still be in use (copies take their own settings, records, layers and cameras).
void Retire(CRoom* room)
{
    if (!room)
        return;
    if (CCode* code = room->TakeOwnedCreationCode())
        g_replacedCode.emplace_back(code);
    if (ResourceServices.freeRoomCameras)
        ResourceServices.freeRoomCameras(*room);
    delete room;
}

} // namespace

void Room_Init()
{
    FreeAll();
    CRoom_ForgetPatchedInstances();
    RoomOrder_Resize(0);
    GuiLayer = GuiLayerSettings();
    AssetLookup_SetFinder(AssetKind::Room, &Room_Find);
}

ChunkStatus Room_Load(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!Resource_ListCount(body, "room", &count))
        return ChunkStatus::Corrupt;
    FreeAll();
    g_rooms.SetCapacity(static_cast<int32_t>(count));
    g_rooms.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        if (record == 0)
            continue;
        const char* name = nullptr;
        auto* room = new CRoom();
        g_rooms.items[i] = room;
        if (!Resource_RecordName(body, record, &name) || !Resource_Charge(sizeof(CRoom), name) || !room->LoadFromChunk(body.Image(), record))
            return Resource_RecordFailed(body, "room", i);
        g_rooms.names[i] = Resource_CopyName(name);
    }
    if (ResourceServices.roomsLoaded)
        ResourceServices.roomsLoaded();
    return ChunkStatus::Loaded;
}

int32_t Room_Add()
{
    auto* room = new CRoom();
    room->InitRecord();
    return AppendRoom(room);
}

int32_t Room_Duplicate(int32_t index)
{
    const CRoom* source = Room_Data(index);
    if (!source)
        return -1;
    auto* room = new CRoom();
    room->ownsRecord = true;
    room->Assign(source, false, false);
#ifdef ENGINE_FUZZ_CHECKS
    CheckNoLiveInstances(room);
#endif
    return AppendRoom(room);
}

bool Room_Assign(int32_t destination, int32_t source)
{
    const CRoom* from = Room_Data(source);
    if (!from || !Room_Exists(destination))
        return false;
    // The destination becomes a resource like the source: settings, layers and
    // records. Its instances and tiles are made from the records when it starts, once;
    // made here they would live (ids, object lists) in a room that is not running.
    auto* room = new CRoom();
    room->Assign(from, false, false);
#ifdef ENGINE_FUZZ_CHECKS
    CheckNoLiveInstances(room);
#endif
    CRoom* replaced = g_rooms.items[destination];
    g_rooms.items[destination] = room;
    Retire(replaced);
    return true;
}

CRoom* Room_Data(int32_t index)
{
    return g_rooms.Data(index);
}

bool Room_Exists(int32_t index)
{
    return g_rooms.Exists(index);
}

const char* Room_Name(int32_t index)
{
    return g_rooms.Name(index);
}

int32_t Room_Number()
{
    return g_rooms.count;
}

int32_t Room_CountUsed()
{
    return g_rooms.CountUsed();
}

int32_t Room_Find(const char* name)
{
    return g_rooms.FindFirst(name);
}

int32_t Room_First()
{
    return RoomOrder.count > 0 ? RoomOrder.rooms[0] : -1;
}

int32_t Room_Last()
{
    return RoomOrder.count > 0 ? RoomOrder.rooms[RoomOrder.count - 1] : -1;
}

// A room not in the order (or the last one) finds no position; the answer is then
// the entry at position 1, as the callers expect to check the last room themselves.
int32_t Room_Next(int32_t room)
{
    if (RoomOrder.count < 2)
        return -1;
    for (int32_t i = RoomOrder.count - 2; i >= 0; --i) {
        if (RoomOrder.rooms[i] == room)
            return RoomOrder.rooms[i + 1];
    }
    return RoomOrder.rooms[1];
}

int32_t Room_Previous(int32_t room)
{
    if (RoomOrder.count < 2)
        return -1;
    for (int32_t i = 1; i < RoomOrder.count; ++i) {
        if (RoomOrder.rooms[i] == room)
            return RoomOrder.rooms[i - 1];
    }
    return RoomOrder.rooms[RoomOrder.count - 2];
}

bool Room_Prepare()
{
    return true;
}

void Room_Free()
{
    Room_SetCurrent(nullptr);
    FreeAll();
    RoomOrder_Free();
}
