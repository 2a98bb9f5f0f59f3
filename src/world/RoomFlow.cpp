// Room start, end and switch. Room creation code and the instances' creation
// events run in the fixed order below; contexts come back through guards.
#include "RoomFlow.h"

#include "CCode.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CollisionIndex.h"
#include "CodeTable.h"
#include "Commands.h"
#include "Console.h"
#include "DebugMessages.h"
#include "DeferredLists.h"
#include "EventDispatch.h"
#include "EventStages.h"
#include "Extension.h"
#include "FrameRenderer.h"
#include "FrameTimer.h"
#include "GameDataHooks.h"
#include "GameHeader.h"
#include "GameOptions.h"
#include "GarbageCollector.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "InterfaceHooks.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "Random.h"
#include "RunnerHooks.h"
#include "RoomInstances.h"
#include "RoomRegistry.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "WaitingSelection.h"
#include "WorldHooks.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

int32_t CurrentRoomIndex = -1;
int32_t FrameCounter = 0;

namespace {

bool FirstRoomStarted = false;

std::vector<CRoom*> Rooms;

struct CarriedInstance {
    CInstance* copy;
    char* layerName; // owned; null for no layer or a dynamic one
};
std::vector<CarriedInstance> Carried;

void ClearCarried()
{
    for (CarriedInstance& carried : Carried) {
        delete carried.copy;
        MEM_FREE(carried.layerName);
    }
    Carried.clear();
}

void MakeCurrent(CRoom* room)
{
    Room_SetCurrent(room);
    CurrentRoomInstances = room ? &room->instances : nullptr;
    CurrentEvent.roomIndex = CurrentRoomIndex;
}

void Sweep()
{
    if (Runner.currentRoom)
        RoomRun_Sweep(Runner.currentRoom);
}

// Events that must run during a room change (room end, game end).
class PendingChangeCleared {
public:
    PendingChangeCleared() : m_saved(PendingRoomChange) { PendingRoomChange = kRoomChangeNone; }
    ~PendingChangeCleared() { PendingRoomChange = m_saved; }
    PendingChangeCleared(const PendingChangeCleared&) = delete;
    PendingChangeCleared& operator=(const PendingChangeCleared&) = delete;

private:
    int32_t m_saved;
};

void CarryPersistentInstances(CRoom* room)
{
    ClearCarried();
    Carried.reserve(10);
    CInstance* next = nullptr;
    for (CInstance* instance = room->instances.active.first; instance; instance = next) {
        next = instance->next;
        if (!(instance->instanceFlags & kInstancePersistent) || instance->IsMarked() || instance->IsDeactivated())
            continue;
        auto* copy = new CInstance(instance->x, instance->y, instance->id, instance->objectIndex, false);
        copy->CopyFrom(instance, false);
        const char* layerName = WorldHooks.layerNameOf ? WorldHooks.layerNameOf(instance) : nullptr;
        Carried.push_back({copy, layerName ? DuplicateString(layerName) : nullptr});
        instance->instanceFlags |= kInstanceMarked;
        ++DestroyedInstanceCount;
    }
}

// A persistent room keeps its instances in its lists, out of every lookup: the
// active ones leave their objects' lists and layers, and all of them, deactivated
// ones too, the id table (no id may reach an instance of a room not in play).
void Park(CRoom* room)
{
    for (CInstance* instance = room->instances.active.first; instance; instance = instance->next) {
        if (instance->IsMarked())
            continue;
        if (instance->objectType)
            instance->objectType->RemoveInstance(instance);
        if (InterfaceHooks.layerRemoveInstance) {
            const int32_t layerId = instance->layerId;
            InterfaceHooks.layerRemoveInstance(instance);
            instance->layerId = layerId;
        }
        InstanceById_Remove(instance);
    }
    for (CInstance* instance = room->instances.inactive.first; instance; instance = instance->next)
        InstanceById_Remove(instance);
    if (WorldHooks.collisionIndexRoomCleared)
        WorldHooks.collisionIndexRoomCleared();
}

// The parked instances back in every lookup. A loaded game's other rooms wait as
// parked ones do (the load files only the current room's). A deactivated instance
// never joins its object's lists, whichever list holds it.
void Unpark(CRoom* room)
{
    for (CInstance* instance = room->instances.active.first; instance; instance = instance->next) {
        instance->instanceFlags &= ~kInstanceInCollisionTree;
        if (instance->objectType && !instance->IsDeactivated())
            instance->objectType->AddInstance(instance);
        InstanceById_Add(instance);
        CollisionTree_MarkDirty(instance);
    }
    for (CInstance* instance = room->instances.inactive.first; instance; instance = instance->next) {
        instance->instanceFlags &= ~kInstanceInCollisionTree;
        InstanceById_Add(instance);
    }
    if (WorldHooks.collisionIndexRebuild)
        WorldHooks.collisionIndexRebuild(room);
}

int32_t LayerForCarried(CRoom* room, const CarriedInstance& carried)
{
    if (!carried.layerName || !WorldHooks.layerIdForName)
        return -1;
    return WorldHooks.layerIdForName(room, carried.layerName, carried.copy->depth);
}

void PutOnLayer(CRoom* room, CInstance* instance, int32_t layerId)
{
    // A copy carries the on-layer mark of the instance it was made from; here it
    // stands on no layer yet.
    instance->instanceFlags &= ~kInstanceOnLayer;
    instance->layerId = layerId;
    if (layerId >= 0 && InterfaceHooks.layerAddInstance)
        InterfaceHooks.layerAddInstance(layerId, instance);
    else if (layerId < 0 && Format2Game && WorldHooks.layerAddInstance)
        WorldHooks.layerAddInstance(room, instance);
}

// For each carried id, the first of the room's active instances that has it: one
// walk of the room for all of them.
std::unordered_map<int32_t, CInstance*> PresentByCarriedId(CRoom* room)
{
    std::unordered_map<int32_t, CInstance*> present;
    if (Carried.empty())
        return present;
    present.reserve(Carried.size());
    for (const CarriedInstance& carried : Carried)
        present.emplace(carried.copy->id, nullptr);
    for (CInstance* in = room->instances.active.first; in; in = in->next) {
        LIST_SCAN_STEP();
        auto found = present.find(in->id);
        if (found != present.end() && !found->second)
            found->second = in;
    }
    return present;
}

// A deactivated instance of the room with a carried id is an earlier state of the
// carried one (left behind deactivated, and its placed instance made again
// elsewhere): it goes, without events, as a room's active one of that id takes the
// carried state, so that no two instances of the room share an id.
void DropDeactivatedOfCarriedIds(CRoom* room)
{
    if (Carried.empty() || !room->instances.inactive.first)
        return;
    std::unordered_set<int32_t> carriedIds;
    carriedIds.reserve(Carried.size());
    for (const CarriedInstance& carried : Carried)
        carriedIds.insert(carried.copy->id);
    CInstance* next = nullptr;
    for (CInstance* instance = room->instances.inactive.first; instance; instance = next) {
        next = instance->next;
        if (carriedIds.contains(instance->id))
            RoomRun_DeleteInstance(room, instance);
    }
}

void EnterCarried(CRoom* room)
{
    DropDeactivatedOfCarriedIds(room);
    std::unordered_map<int32_t, CInstance*> presentById = PresentByCarriedId(room);
    for (CarriedInstance& carried : Carried) {
        CInstance* from = carried.copy;
        const int32_t layerId = LayerForCarried(room, carried);
        CInstance*& present = presentById[from->id];
        if (present) {
            if (Format2Game) {
                present->depth = from->depth;
                if (InterfaceHooks.layerRemoveInstance)
                    InterfaceHooks.layerRemoveInstance(present);
            }
            // The room's own instance of that id takes the carried state and stays
            // in its object's lists: the step, alarm and other events walk them.
            // Filed again as a new one is: the carried state's index mark is that of
            // the room it left, and the room's instance is filed where it was placed.
            CollisionTree_Remove(present);
            present->CopyFrom(from, true);
            present->RebuildPhysicsBody(room);
            PutOnLayer(room, present, layerId);
            present->instanceFlags &= ~kInstanceInCollisionTree;
            present->instanceFlags |= kInstanceSkipCreation;
            CollisionTree_Insert(present);
        } else {
            auto* instance = new CInstance(from->x, from->y, from->id, from->objectIndex, false);
            if (Format2Game)
                instance->depth = from->depth;
            instance->CopyFrom(from, true);
            instance->CreatePhysicsBody(room);
            InstanceDepthList_Insert(&room->instances.active, instance);
            InstanceById_Add(instance);
            // A later carried instance of the same id finds this one.
            present = instance;
            PutOnLayer(room, instance, layerId);
            instance->instanceFlags &= ~kInstanceInCollisionTree;
            instance->instanceFlags |= kInstanceSkipCreation;
            CObjectType* type = instance->objectType;
            if (type && !(type->flags & kObjectTypeCollisionInterest)) {
                for (CObjectType* a = type->parent; a; a = a->parent) {
                    if (a->flags & kObjectTypeCollisionInterest) {
                        type->flags |= kObjectTypeFiled;
                        RoomRun_FileEarlierInstances(type);
                        break;
                    }
                }
            }
            CollisionTree_Insert(instance);
        }
    }
    ClearCarried();
}

void RunCreationEvents(CRoom* room)
{
    int32_t count = 0;
    const int32_t* order = RoomRun_CreationOrder(room, &count);
    const std::vector<int32_t> ids(order, order + count);
    for (int32_t id : ids) {
        CInstance* instance = GetInstanceById(id);
        if (!instance)
            continue;
        if (instance->instanceFlags & kInstanceSkipCreation) {
            instance->instanceFlags &= ~kInstanceSkipCreation;
            continue;
        }
        if (instance->IsMarked())
            continue;
        Command_PerformCreation(instance, instance->preCreationCode, instance->creationCode);
    }
}

bool HeadlessEnded = false;

void RunRoomCreationCode(CRoom* room)
{
    EventContextScope context(-1, kEventRoomCreationCode, -1);
    if (GC_IsEnabled() && g_GlobalObject) {
        CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
        Code_ExecuteOrReport(global, global, room->creationCode, nullptr, nullptr);
    } else {
        CInstance temporary(0.0f, 0.0f, 0, 0, false);
        Code_ExecuteOrReport(&temporary, &temporary, room->creationCode, nullptr, nullptr);
    }
}

} // namespace

bool RoomFlow_HeadlessEnded()
{
    return HeadlessEnded;
}

void RoomFlow_Reset()
{
    HeadlessEnded = false;
    FirstRoomStarted = false;
}

CRoom* RoomFlow_Running(int32_t room)
{
    return room >= 0 && room < static_cast<int32_t>(Rooms.size()) ? Rooms[static_cast<size_t>(room)] : nullptr;
}

int32_t RoomFlow_RoomCount()
{
    return static_cast<int32_t>(Rooms.size());
}

void RoomFlow_ReplaceRooms(std::vector<CRoom*>& rooms, int32_t current)
{
    // No event runs: the old instances and rooms are freed as they are. Each room
    // is current while it goes, so that its instances leave its own layers.
    if (Runner.currentRoom) {
        RoomRun_FreeInstances(Runner.currentRoom);
        RoomRun_FreeDeactivated(Runner.currentRoom);
    }
    for (CRoom*& room : Rooms) {
        if (!room)
            continue;
        // The cameras the load has just restored outlive the room.
        if (Format2Game) {
            for (RoomView& view : room->views)
                view.cameraId = -1;
        }
        MakeCurrent(room);
        delete room;
        room = nullptr;
    }
    MakeCurrent(nullptr);
    ClearCarried();
    ActivationChangeList.Clear();
    WaitingSelection_ListsCleared();
    // Only instances in no room are left in the id table now.
    Object_ClearInstanceLists();
    FreeAllInstances();
    Rooms.swap(rooms);
    rooms.clear();
    const bool valid = current >= 0 && current < static_cast<int32_t>(Rooms.size());
    CurrentRoomIndex = valid ? current : -1;
    MakeCurrent(valid ? Rooms[static_cast<size_t>(current)] : nullptr);
    InstanceCaches_MarkStale();
}

int32_t CarriedInstances_Count()
{
    return static_cast<int32_t>(Carried.size());
}

CInstance* CarriedInstances_At(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(Carried.size()) ? Carried[static_cast<size_t>(index)].copy
                                                                      : nullptr;
}

void RoomFlow_FreeRooms()
{
    for (CRoom* room : Rooms)
        delete room;
    Rooms.clear();
    MakeCurrent(nullptr);
    CurrentRoomIndex = -1;
}

void CarriedInstances_Free()
{
    ClearCarried();
    Carried.shrink_to_fit();
}

void Run_Start()
{
    if (!Runner.running) {
        Runner.running = true;
        StartGame();
    }
    if (HeadlessEnded)
        return;
    Runner.running = true;
    Mainloop_Init();
}

void StartGame()
{
    RunnerGameEnding = false;
    if (Format2Game && GameLoadHooks.setDrawColour)
        GameLoadHooks.setDrawColour(GameOptions.drawColour);
    if (Format2Game && GameHeader.hasFrameRate)
        FrameTimer.SetFPS(GameHeader.frameRate);
    Random_Seed(0);
    ObjectLists_Build();
    Runner.score = 0;
    Runner.lives = -1;
    Runner.transitionKind = 0;
    Runner.cursorSprite = -1;
    FrameCounter = 0;
    // A failed start function has reported the error and ended the game.
    if (!Extension_Initialise())
        return;
    // After a restart the game end's defaults would leave filtering on.
    if (FrameRenderer.applyGameInterpolation)
        FrameRenderer.applyGameInterpolation();
    for (CRoom* room : Rooms)
        RoomRun_Delete(room);
    Rooms.assign(static_cast<size_t>(Room_Number() > 0 ? Room_Number() : 0), nullptr);
    ClearCarried();
    PendingRoomChange = Room_First();
    StartRoom(PendingRoomChange, true);
    if (PendingRoomChange >= 0 && !HeadlessEnded)
        SwitchRoom(PendingRoomChange);
}

void SwitchRoom(int32_t room)
{
    if (Format2Game && GameHeader.debuggerDisabled == 0) {
        const char* from = Runner.currentRoom ? Runner.currentRoom->name : nullptr;
        const char* to = Room_Name(room);
        Debug_QueueMessage(2, "Room switch from %s to %s", from ? from : "<null>", to ? to : "<null>");
    }
    MemoryLog_Event("SwitchRoom to %s", Room_Name(room) ? Room_Name(room) : "<null>");
    EndRoom(false);
    StartRoom(room, false);
#ifdef ENGINE_FUZZ_CHECKS
    RoomFlow_CheckIdTable();
#endif
}

#ifdef ENGINE_FUZZ_CHECKS
void RoomFlow_CheckIdTable()
{
    std::unordered_set<const CInstance*> listed;
    if (CurrentRoomInstances) {
        for (const InstanceList* list : {&CurrentRoomInstances->active, &CurrentRoomInstances->inactive})
            for (const CInstance* node = list->first; node; node = node->next)
                listed.insert(node);
    }
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    };
    std::unordered_set<const CInstance*> held;
    HashTableBase::Cursor cursor;
    while (const CInstance* instance = InstanceByIdTable.IteratorNext(cursor)) {
        if (!listed.contains(instance))
            fail("the id table holds an instance that is not in the current room's lists");
        held.insert(instance);
    }
    for (const CInstance* instance : listed) {
        if (instance->id >= 0 && !held.contains(instance))
            fail("an instance of the current room is missing from the id table");
    }
    // Within a room, current or parked, ids are unique (two parked rooms may each
    // keep an instance of one id: only one of them is ever in play).
    std::vector<const CRoom*> rooms(Rooms.begin(), Rooms.end());
    rooms.push_back(Runner.currentRoom);
    for (const CRoom* room : rooms) {
        if (!room)
            continue;
        std::unordered_set<int32_t> ids;
        for (const InstanceList* list : {&room->instances.active, &room->instances.inactive}) {
            for (const CInstance* node = list->first; node; node = node->next) {
                if (!ids.insert(node->id).second)
                    fail("two instances of one room share an id");
            }
        }
    }
}
#endif

#ifdef ENGINE_FUZZ_CHECKS
namespace {

// After the carry, a room that ends holds no persistent instance that is live.
void CheckNoneLeftBehind(const CRoom* room)
{
    for (const InstanceList* list : {&room->instances.active, &room->instances.inactive}) {
        for (const CInstance* node = list->first; node; node = node->next) {
            if ((node->instanceFlags & kInstancePersistent) && !node->IsMarked() && !node->IsDeactivated()) {
                std::fprintf(stderr, "fuzz: a live persistent instance is left in the room that ends\n");
                std::abort();
            }
        }
    }
}

} // namespace
#endif

void EndRoom(bool gameEnd)
{
    CRoom* room = Runner.currentRoom;
    if (!room)
        return;
    Sweep();
    {
        PendingChangeCleared cleared;
        // An instance whose creation a quit cut was never whole: the game's end
        // runs none of its events (they may read what its Create never set).
        const uint32_t skip = gameEnd ? kInstanceCreationCut : 0;
        // Each event stage is settled as a step's are: Room End may deactivate,
        // bring back, change or move instances, and the carry and the Clean Up
        // take them by what they became (one brought back here is carried, one
        // deactivated stays), not by the list they waited in.
        // An instance brought back and destroyed there is swept once it is active.
        PerformEventAll(kEventOther, kOtherRoomEnd, skip);
        // Those deactivated since the lists last settled still have the Clean Up
        // that persistent instances take at the game's end.
        const std::vector<PersistentTakenOut> takenOut =
            gameEnd ? RoomRun_PersistentTakenOut(room) : std::vector<PersistentTakenOut>();
        UpdateActiveLists();
        Sweep();
        if (gameEnd) {
            RoomRun_CleanUpPersistent(room, takenOut);
            PerformEventAll(kEventOther, kOtherGameEnd, skip);
            UpdateActiveLists();
            Sweep();
        }
    }
    CarryPersistentInstances(room);
#ifdef ENGINE_FUZZ_CHECKS
    CheckNoneLeftBehind(room);
#endif
    Sweep();
    InstanceCaches_MarkStale();
    if (Format2Game && WorldHooks.particleRoomEnd)
        WorldHooks.particleRoomEnd();
    if (room->persistent) {
        Park(room);
        if (Format2Game && WorldHooks.layerRoomEnd)
            WorldHooks.layerRoomEnd(room);
    } else {
        if (Format2Game && WorldHooks.layerRoomEnd)
            WorldHooks.layerRoomEnd(room);
        RoomRun_Delete(room);
        if (CurrentRoomIndex >= 0 && CurrentRoomIndex < static_cast<int32_t>(Rooms.size()))
            Rooms[static_cast<size_t>(CurrentRoomIndex)] = nullptr;
        MakeCurrent(nullptr);
    }
    DeferredLists_DropActivationChanges();
    WaitingSelection_ListsCleared();
}

void StartRoom(int32_t index, bool newGame)
{
    PendingRoomChange = kRoomChangeNone;
    if (index < 0 || !Room_Data(index))
        return;
    if (index >= static_cast<int32_t>(Rooms.size()))
        Rooms.resize(static_cast<size_t>(index) + 1, nullptr);
    CurrentRoomIndex = index;
    if (newGame && WorldHooks.newGameStarted)
        WorldHooks.newGameStarted();
    CRoom* room = Rooms[static_cast<size_t>(index)];
    const bool fresh = room == nullptr;
    if (room) {
        MakeCurrent(room);
        Unpark(room);
    } else {
        room = new CRoom();
        Rooms[static_cast<size_t>(index)] = room;
        MakeCurrent(room);
        room->Assign(Room_Data(index), false, true);
    }
    if (Format2Game && WorldHooks.layerRoomStart)
        WorldHooks.layerRoomStart(room);
    if (Format2Game && WorldHooks.particleRoomStart)
        WorldHooks.particleRoomStart();
    EnterCarried(room);
    if (fresh)
        RunCreationEvents(room);
    Sweep();
    if (newGame) {
        PerformEventAll(kEventOther, kOtherGameStart);
        Sweep();
    }
    if (fresh && room->creationCode)
        RunRoomCreationCode(room);
    // -headless: the run ends as the first room is about to run Room Start.
    if (RunnerHeadless && !FirstRoomStarted) {
        HeadlessEnded = true;
        Runner.running = false;
        return;
    }
    FirstRoomStarted = true;
    PerformEventAll(kEventOther, kOtherRoomStart);
    Sweep();
}

void EndGame()
{
    // The game's end events run whole (the game saves there): the quit that ended
    // the game, or one that comes now, stops none of them.
    RunnerGameEnding = true;
    RunnerQuitTaken.store(false, std::memory_order_relaxed);
    EndRoom(true);
    // Each room left is current while it goes, its instances back in every lookup
    // (a parked room's Clean Up events find their own ids, variables and objects),
    // and out of them again before the next.
    if (Runner.currentRoom && std::find(Rooms.begin(), Rooms.end(), Runner.currentRoom) == Rooms.end())
        RoomRun_Delete(Runner.currentRoom);
    for (size_t index = 0; index < Rooms.size(); ++index) {
        CRoom* room = Rooms[index];
        if (!room)
            continue;
        CurrentRoomIndex = static_cast<int32_t>(index);
        MakeCurrent(room);
        Unpark(room);
        RoomRun_Delete(room);
        Rooms[index] = nullptr;
    }
    Rooms.clear();
    MakeCurrent(nullptr);
    CurrentRoomIndex = -1;
    if (!Extension_Finalise())
        return;
    if (WorldHooks.resetDrawState)
        WorldHooks.resetDrawState();
    if (FrameRenderer.setDefaultStates)
        FrameRenderer.setDefaultStates();
    if (WorldHooks.collisionIndexRoomCleared)
        WorldHooks.collisionIndexRoomCleared();
    CollectGarbage();
}

bool RoomFlow_ApplyPendingChange()
{
    const int32_t change = PendingRoomChange;
    // A quit asked for meanwhile (a signal, the window closed) ends the run: the game
    // does not start again first. Once a pump took it, the game ends in the room
    // whose runs it stopped (another one would start with none of its events run).
    const bool quitting = (change == kRoomChangeRestart && RunnerQuitRequested.load(std::memory_order_relaxed)) ||
                          RunnerQuitTaken.load(std::memory_order_relaxed);
    if (change == kRoomChangeEndGame || change == kRoomChangeQuit || quitting) {
        Runner.running = false;
        return false;
    }
    if (change == kRoomChangeRestart) {
        EndGame();
        StartGame();
    } else if (change != kRoomChangeNone) {
        SwitchRoom(change);
    }
    return true;
}
