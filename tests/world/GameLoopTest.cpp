// Whole steps of packed fixture games whose events are C++ code units of the test,
// logging "step:object:event:subtype:id": the stages in their order, alarms, time
// lines both ways, motion and the other events, the room sequences and presenting.
#include "data/DataTestSupport.h"
#include "BuiltinCallSupport.h"

#include "Buffer.h"
#include "BufferTable.h"
#include "CCode.h"
#include "CInstance.h"
#include "CRoom.h"
#include "CollisionIndex.h"
#include "Commands.h"
#include "CompiledCode.h"
#include "DeferredLists.h"
#include "GameBuiltins.h"
#include "ResourceBuiltins.h"
#include "EventDispatch.h"
#include "FrameRenderer.h"
#include "GameSave.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "MainLoop.h"
#include "Random.h"
#include "RoomFlow.h"
#include "RoomInstances.h"
#include "RoomRegistry.h"
#include "SLinkedList.h"
#include "WithIterator.h"
#include "World.h"
#include "WorldHooks.h"

#include <fstream>
#include <map>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

void Note(CInstance* self, const std::string& extra = "")
{
    Log().push_back(std::to_string(FrameCounter) + ":" + std::to_string(CurrentEvent.objectIndex) + ":" +
                    std::to_string(CurrentEvent.eventType) + ":" + std::to_string(CurrentEvent.eventSubtype) + ":" +
                    std::to_string(self ? self->id : 0) + extra);
}

void StartTimeLine(CInstance* self, float position, float speed, bool loop)
{
    PathTimelineState* state = self->GetOrMakePathState();
    state->timelineIndex = 0;
    state->timelinePosition = position;
    state->timelineSpeed = speed;
    self->instanceFlags |= kInstanceTimelineRunning;
    if (loop)
        self->instanceFlags |= kInstanceTimelineLoop;
}

// The loop fixture's code table (indices as its game.json names them).
CompiledCodeEntry LoopCode[23] = {
    {"alarm_create", {[](CInstance* s, CInstance*) {
         Note(s);
         s->SetAlarm(0, 1);
         s->SetAlarm(1, 0);
         s->SetAlarm(3, 5);
     }}},
    {"alarm0", {[](CInstance* s, CInstance*) { Note(s); }}},
    {"alarm1", {[](CInstance* s, CInstance*) { Note(s); }}},
    {"alarm_end_step", {[](CInstance* s, CInstance*) {
         if (FrameCounter == 39)
             Note(s, " alarm3=" + std::to_string(s->GetAlarm(3)));
     }}},
    {"forward_create", {[](CInstance* s, CInstance*) {
         Note(s);
         StartTimeLine(s, 0.0f, 1.0f, false);
     }}},
    {"backward_create", {[](CInstance* s, CInstance*) {
         Note(s);
         StartTimeLine(s, 20.0f, -10.0f, true);
     }}},
    {"mover_create", {[](CInstance* s, CInstance*) {
         Note(s);
         s->SetHSpeed(20.0f);
     }}},
    {"mover_outside_room", {[](CInstance* s, CInstance*) { Note(s, " x=" + std::to_string(int(s->x))); }}},
    {"mover_boundary", {[](CInstance* s, CInstance*) {
         Note(s, " x=" + std::to_string(int(s->x)));
         if (s->x > 120.0f)
             s->SetPosition(0.0f, s->y);
     }}},
    {"spawner_step", {[](CInstance* s, CInstance*) {
         if (FrameCounter != 2)
             return;
         CInstance* child = RoomRun_CreateInstance(Runner.currentRoom, 10.0f, 10.0f, 5);
         child->SetHSpeed(3.0f);
         Note(s, " made " + std::to_string(child->id));
     }}},
    {"child_step", {[](CInstance* s, CInstance*) { Note(s); }}},
    {"child_end_step", {[](CInstance* s, CInstance*) {
         if (FrameCounter < 5)
             Note(s, " x=" + std::to_string(int(s->x)));
     }}},
    {"anim_end", {[](CInstance* s, CInstance*) {
         if (FrameCounter < 3)
             Note(s);
     }}},
    {"unused13", {nullptr}}, {"unused14", {nullptr}}, {"unused15", {nullptr}}, {"unused16", {nullptr}},
    {"unused17", {nullptr}}, {"unused18", {nullptr}}, {"unused19", {nullptr}},
    {"moment0", {[](CInstance* s, CInstance*) { Note(s); }}},
    {"moment10", {[](CInstance* s, CInstance*) {
         Note(s);
         if (s->id == 100002)
             s->GetOrMakePathState()->timelinePosition = 15.0f;
     }}},
    {"moment20", {[](CInstance* s, CInstance*) { Note(s); }}},
};

// The loop fixture again for the delete table: the forward instance runs the
// time line, the mover moves, and the spawner's Step and each moment run the
// case under test.
std::function<void(CInstance* self)>& DeleteStep()
{
    static std::function<void(CInstance*)> step;
    return step;
}
std::function<void(CInstance* self, int32_t moment)>& DeleteMoment()
{
    static std::function<void(CInstance*, int32_t)> moment;
    return moment;
}
template <int32_t Moment>
void RunDeleteMoment(CInstance* s, CInstance*)
{
    if (DeleteMoment())
        DeleteMoment()(s, Moment);
}
CompiledCodeEntry DeleteCode[23] = {
    {"alarm_create", {nullptr}}, {"alarm0", {nullptr}}, {"alarm1", {nullptr}}, {"alarm_end_step", {nullptr}},
    {"forward_create", {[](CInstance* s, CInstance*) { StartTimeLine(s, 0.0f, 1.0f, true); }}},
    {"backward_create", {nullptr}},
    {"mover_create", {[](CInstance* s, CInstance*) { s->SetHSpeed(1.0f); }}},
    {"mover_outside_room", {nullptr}}, {"mover_boundary", {nullptr}},
    {"spawner_step", {[](CInstance* s, CInstance*) {
         if (DeleteStep())
             DeleteStep()(s);
     }}},
    {"child_step", {nullptr}}, {"child_end_step", {nullptr}}, {"anim_end", {nullptr}},
    {"unused13", {nullptr}}, {"unused14", {nullptr}}, {"unused15", {nullptr}}, {"unused16", {nullptr}},
    {"unused17", {nullptr}}, {"unused18", {nullptr}}, {"unused19", {nullptr}},
    {"moment0", {&RunDeleteMoment<0>}}, {"moment10", {&RunDeleteMoment<10>}}, {"moment20", {&RunDeleteMoment<20>}},
};

// The flow fixture: code 0 asks for room 1 on the first Create only.
bool GoerAsked = false;
CompiledCodeEntry FlowCode[3] = {
    {"goer_create", {[](CInstance* s, CInstance*) {
         Note(s);
         if (!GoerAsked) {
             GoerAsked = true;
             PendingRoomChange = 1;
         }
     }}},
    {"log", {[](CInstance* s, CInstance*) { Note(s); }}},
    {"room_code", {[](CInstance* s, CInstance*) { Note(s, " room code"); }}},
};

std::vector<bool>& Presents()
{
    static std::vector<bool> presents;
    return presents;
}

class GameLoopTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        GlobalTables_Init();
        Runner_ResetState();
        World_Install();
        Log().clear();
        Presents().clear();
        GoerAsked = false;
        FrameRenderer = FrameRendererTable{};
        FrameRenderer.endFrame = [](bool present) {
            Presents().push_back(present);
            return true;
        };
        FrameTick = FrameTickState{};
        FrameTick.sleepEnabled = false;
    }

    void TearDown() override
    {
        EndGame();
        CarriedInstances_Free();
        FreeAllInstances();
        Resources_FreeAll();
        World_Remove();
        FrameRenderer = FrameRendererTable{};
        WorldHooks = WorldHookTable{};
        Runner_Cleanup();
        GlobalTables_Free();
        GameDataTest::TearDown();
    }

    void LoadGame(const char* fixture, CompiledCodeEntry* code, int32_t count)
    {
        m_compiled.code = code;
        m_compiled.codeCount = count;
        CompiledCode_Install(&m_compiled);
        ASSERT_TRUE(Load(ReadBuiltFixture(fixture)));
    }

    static std::string Golden(const char* name)
    {
        std::ifstream file(std::string(WORLD_TEST_DIR) + "/golden/" + name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static std::string LogText()
    {
        std::string text;
        for (const std::string& line : Log())
            text += line + "\n";
        return text;
    }

    CompiledCodeDescriptor m_compiled{};
};

TEST_F(GameLoopTest, FortyStepsMatchTheGoldenLog)
{
    LoadGame("world_loop.win", LoopCode, 23);
    Run_Start();
    for (int i = 0; i < 40; ++i)
        Mainloop_Process();
    EXPECT_EQ(LogText(), Golden("loop_40_steps.txt"));
    EXPECT_EQ(FrameCounter, 40);
}

TEST_F(GameLoopTest, RoomSequencesMatchTheGoldenLog)
{
    WorldHooks.layerNameOf = [](CInstance*) { return "Instances"; };
    static std::vector<std::string> asked;
    asked.clear();
    WorldHooks.layerIdForName = [](CRoom*, const char* name, float) {
        asked.push_back(name);
        return -1;
    };
    LoadGame("world_flow.win", FlowCode, 3);
    Run_Start();
    EXPECT_EQ(CurrentRoomIndex, 1) << "the first room's Create asked for room 1";
    EXPECT_EQ(Runner.lives, -1);
    Log().push_back("-- go to room 2");
    PendingRoomChange = 2;
    Mainloop_Process();
    EXPECT_EQ(asked, std::vector<std::string>{"Instances"}) << "the carried instance asked for its layer by name";
    EXPECT_NE(GetInstanceById(100002), nullptr) << "the persistent instance came along";
    Log().push_back("-- back to room 1");
    PendingRoomChange = 1;
    Mainloop_Process();
    Log().push_back("-- restart");
    PendingRoomChange = kRoomChangeRestart;
    Mainloop_Process();
    EXPECT_EQ(Runner.lives, -1);
    Log().push_back("-- end");
    PendingRoomChange = kRoomChangeEndGame;
    Mainloop_Process();
    EXPECT_FALSE(Runner.running);
    EXPECT_EQ(Presents(), (std::vector<bool>{false, false, true, true}))
        << "frames leading into a switch are not presented; a restart (negative) and the end are";
    EXPECT_EQ(LogText(), Golden("room_sequences.txt"));
}

// Many persistent instances carried between rooms, the rest parked with a
// persistent room and brought back: each object's list keeps the order it had, and
// (in the test builds, which count the nodes a list steps through) the carried
// copies, made outside the lists, take a bounded number of steps each where lists
// searched from their head took a whole list's length for each.
TEST_F(GameLoopTest, RoomChangesWithManyPersistentInstancesKeepTheListsOrder)
{
    LoadGame("world_flow.win", FlowCode, 3);
    Run_Start();
    ASSERT_EQ(CurrentRoomIndex, 1);
    constexpr int kEach = 300;
    for (int i = 0; i < kEach; ++i) {
        RoomRun_CreateInstance(Runner.currentRoom, 1.0f * i, 0.0f, 1); // obj_keeper, persistent
        RoomRun_CreateInstance(Runner.currentRoom, 1.0f * i, 9.0f, 2); // obj_plain
    }
    const auto listed = [](int32_t object) {
        std::vector<int32_t> ids;
        for (auto* node = ObjectType_Find(object)->ownInstances.Head(); node; node = node->next)
            ids.push_back(node->element->id);
        return ids;
    };
    const std::vector<int32_t> keepers = listed(1);
    const std::vector<int32_t> plains = listed(2);
    ASSERT_EQ(keepers.size(), size_t{kEach + 1});
    ASSERT_EQ(plains.size(), size_t{kEach + 1});
#ifdef SLIST_VISIT_COUNTER
    const uint64_t before = SLinkedList_Visits;
#endif
    PendingRoomChange = 2;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    EXPECT_EQ(listed(1), keepers) << "carried in their order";
    EXPECT_EQ(listed(2), std::vector<int32_t>{100004}) << "the persistent room's own are parked";
    PendingRoomChange = 1;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(listed(1), keepers) << "carried back in their order";
    EXPECT_EQ(listed(2), plains) << "unparked in their order";
#ifdef SLIST_VISIT_COUNTER
    EXPECT_LE(SLinkedList_Visits - before, uint64_t{16 * 4 * kEach}) << "steps through the lists";
#endif
    for (int32_t object : {0, 1, 2})
        EXPECT_EQ(ObjectType_Find(object)->ownInstances.Inconsistency(), nullptr);
}

TEST_F(GameLoopTest, RestartRepeatsTheRandomSequence)
{
    LoadGame("world_flow.win", FlowCode, 3);
    Run_Start();
    const uint32_t a = Random_Below(1000000);
    const uint32_t b = Random_Below(1000000);
    PendingRoomChange = kRoomChangeRestart;
    Mainloop_Process();
    EXPECT_EQ(Random_Below(1000000), a);
    EXPECT_EQ(Random_Below(1000000), b);
}

// What earlier games left on screen (the built-in effects) goes once per new game,
// before the first room's events; a room change keeps it.
TEST_F(GameLoopTest, ANewGameTellsItsStartOnceBeforeTheFirstRoom)
{
    static int32_t starts = 0;
    static size_t logAtStart = 0;
    starts = 0;
    WorldHooks.newGameStarted = [] {
        ++starts;
        logAtStart = Log().size();
    };
    LoadGame("world_flow.win", FlowCode, 3);
    Run_Start();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(logAtStart, 0u) << "before any event of the first room";
    PendingRoomChange = 2;
    Mainloop_Process();
    EXPECT_EQ(starts, 1);
    PendingRoomChange = kRoomChangeRestart;
    Mainloop_Process();
    EXPECT_EQ(starts, 2);
}

TEST_F(GameLoopTest, VersionOneRoomOfSpeedZeroIsPacedAtOne)
{
    LoadGame("world_flow.win", FlowCode, 3);
    Run_Start();
    Runner.currentRoom->speed = 0;
    EXPECT_EQ(Mainloop_Process(), 1);
    EXPECT_EQ(FrameTick.frameRate, 1);
    EXPECT_EQ(Runner.currentRoom->speed, 1);
}

struct VsyncRow {
    double refresh;
    int32_t rate;
    bool dropSleep;
    int32_t interval;
};

TEST(VsyncRule, AsOneTable)
{
    const VsyncRow rows[] = {{60, 30, true, 2}, {144, 60, false, 0}, {59, 60, true, 1}, {75, 60, false, 0},
                             {60, 60, true, 1}, {120, 30, true, 4}, {150, 30, false, 0}};
    for (const VsyncRow& row : rows) {
        const VsyncDecision decision = Vsync_Decide(row.refresh, row.rate);
        EXPECT_EQ(decision.dropSleep, row.dropSleep) << row.refresh << " / " << row.rate;
        if (row.dropSleep) {
            EXPECT_EQ(decision.interval, row.interval) << row.refresh << " / " << row.rate;
        }
    }
}

// Resources deleted while the room uses them: a time line from its own moment
// and while it runs, object types with instances in the room (one from its own
// instance's Step), a path being followed. Each delete is followed by frames of
// the room and the built-ins that read what went; the holders go on as the
// resource's absence makes them (a time line or path that is gone runs no
// more; an instance keeps the events its type had).
struct DeleteCase {
    const char* what;
    void (*step)(CInstance* self);
    void (*moment)(CInstance* self, int32_t moment);
    void (*after)();
};

const DeleteCase kDeleteCases[] = {
    {"timeline_delete from its own moment", nullptr,
     [](CInstance*, int32_t moment) {
         if (moment == 10) {
             EXPECT_EQ(worldtest::CallNumber("timeline_delete", nullptr, {0}), 1);
         }
     },
     [] { EXPECT_EQ(worldtest::CallNumber("timeline_exists", nullptr, {0}), 0); }},
    {"timeline_delete while it runs",
     [](CInstance*) {
         if (FrameCounter == 5) {
             EXPECT_EQ(worldtest::CallNumber("timeline_delete", nullptr, {0}), 1);
         }
     },
     nullptr, [] { EXPECT_EQ(worldtest::CallNumber("timeline_exists", nullptr, {0}), 0); }},
    {"object_delete of types with instances, one from its own Step",
     [](CInstance* self) {
         if (FrameCounter != 3)
             return;
         EXPECT_EQ(worldtest::CallNumber("object_delete", nullptr, {3}), 1);
         EXPECT_EQ(worldtest::CallNumber("object_delete", self, {4}), 1);
         EXPECT_EQ(worldtest::CallNumber("object_delete", nullptr, {1}), 1);
     },
     nullptr,
     [] {
         for (int32_t object : {1, 3, 4})
             EXPECT_EQ(worldtest::CallNumber("object_exists", nullptr, {object}), 0) << object;
         EXPECT_EQ(worldtest::CallNumber("instance_exists", nullptr, {100004}), 1);
         const CInstance* mover = GetInstanceById(100004);
         ASSERT_NE(mover, nullptr);
         EXPECT_GT(mover->x, 45.0f) << "it still moves";
     }},
    {"path_delete while followed",
     [](CInstance*) {
         CInstance* mover = GetInstanceById(100004);
         ASSERT_NE(mover, nullptr);
         if (FrameCounter == 2) {
             const double path = worldtest::CallNumber("path_add", nullptr);
             worldtest::CallBuiltin("path_add_point", nullptr, {path, 0.0, 0.0, 100.0});
             worldtest::CallBuiltin("path_add_point", nullptr, {path, 40.0, 30.0, 100.0});
             worldtest::CallBuiltin("path_start", mover, {path, 1.0, 0.0, 0.0});
             ASSERT_NE(mover->pathState, nullptr);
             EXPECT_EQ(mover->pathState->pathIndex, static_cast<int32_t>(path));
         } else if (FrameCounter == 4 && mover->pathState) {
             EXPECT_EQ(worldtest::CallNumber("path_delete", nullptr, {mover->pathState->pathIndex}), 1);
         }
     },
     nullptr,
     [] {
         const CInstance* mover = GetInstanceById(100004);
         ASSERT_NE(mover, nullptr);
         ASSERT_NE(mover->pathState, nullptr);
         EXPECT_EQ(worldtest::CallNumber("path_exists", nullptr, {mover->pathState->pathIndex}), 0);
     }},
};

class ResourceDeleteTest : public GameLoopTest, public testing::WithParamInterface<size_t> {};

TEST_P(ResourceDeleteTest, FramesAndBuiltinsAfterADeleteOfWhatIsInUse)
{
    const DeleteCase& c = kDeleteCases[GetParam()];
    SCOPED_TRACE(c.what);
    LoadGame("world_loop.win", DeleteCode, 23);
    RegisterResourceBuiltins();
    RegisterGameBuiltins();
    if (c.step)
        DeleteStep() = c.step;
    if (c.moment)
        DeleteMoment() = c.moment;
    Run_Start();
    for (int i = 0; i < 30; ++i)
        Mainloop_Process();
    DeleteStep() = nullptr;
    DeleteMoment() = nullptr;
    c.after();
    Code_Function_Free();
}

INSTANTIATE_TEST_SUITE_P(Table, ResourceDeleteTest, testing::Range<size_t>(0, std::size(kDeleteCases)));

// A persistent instance placed in a room comes back to it: the room's own instance
// takes the carried state and is filed where the instance now stands, whether its
// type is filed for its collision events or only by queries for every instance.
class CarriedBackTest : public GameLoopTest, public testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        GameLoopTest::TearDown();
        InstanceServices.findSprite = nullptr;
    }
};

TEST_P(CarriedBackTest, TheRoomsOwnInstanceIsFiledWhereTheCarriedOneStands)
{
    LoadGame("world_rooms.win", nullptr, 4);
    InstanceServices.findSpriteBox = nullptr;
    InstanceServices.findSprite = [](int32_t sprite, CollisionSprite* out) {
        if (sprite != 7)
            return false;
        *out = CollisionSprite{};
        out->frameCount = 1;
        out->width = out->height = 16;
        out->maskRight = out->maskBottom = 15;
        return true;
    };
    CollisionOptions.collisionTree = true;
    CObjectType* keeperType = ObjectType_Find(2); // obj_keeper, persistent, placed in room 0 as 100004
    ASSERT_NE(keeperType, nullptr);
    keeperType->spriteIndex = 7;
    if (GetParam())
        keeperType->flags |= kObjectTypeHasCollisionEvents;
    const auto foundOver = [](float x, float y) {
        return Command_CollisionRectangle(nullptr, x - 4, y - 4, x + 4, y + 4, kSelectAll, false, false, nullptr);
    };
    Run_Start();
    CInstance* keeper = GetInstanceById(100004);
    ASSERT_NE(keeper, nullptr);
    keeper->SetImageAngle(0.0f);
    keeper->SetPosition(200.0f, 150.0f);
    EXPECT_EQ(foundOver(207, 157), keeper);
    PendingRoomChange = 1;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 1);
    keeper = GetInstanceById(100004);
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(foundOver(207, 157), keeper);
    PendingRoomChange = 0;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 0);
    keeper = GetInstanceById(100004);
    ASSERT_NE(keeper, nullptr);
    ASSERT_EQ(keeper->x, 200.0f);
    EXPECT_EQ(foundOver(207, 157), keeper) << "where it stands";
    EXPECT_EQ(foundOver(47, 47), nullptr) << "not where the room placed it";
}

INSTANTIATE_TEST_SUITE_P(Filed, CarriedBackTest, testing::Bool());

// Instances deactivated or brought back while a persistent room ends (its Room End
// events) are parked as what they became: none stays in its type's lists while the
// room waits, none is listed twice when it comes back.
TEST_F(GameLoopTest, ActivationAsAPersistentRoomEndsIsKeptWithTheRoom)
{
    LoadGame("world_rooms.win", nullptr, 4);
    Run_Start();
    PendingRoomChange = 2; // rm_new, persistent, holds 100010 of obj_block
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    CObjectType* block = ObjectType_Find(0);
    ASSERT_NE(block, nullptr);
    const auto listed = [block](int32_t id) {
        int32_t count = 0;
        for (auto* node = block->allInstances.Head(); node; node = node->next)
            count += node->element && node->element->id == id ? 1 : 0;
        return count;
    };
    CInstance* placed = GetInstanceById(100010);
    ASSERT_NE(placed, nullptr);
    ActivationChangeList.Append(placed);
    placed->SetDeactivated(true);
    SwitchRoom(1);
    EXPECT_EQ(listed(100010), 0) << "a deactivated instance of a parked room is in no type's lists";
    EXPECT_EQ(Command_InstanceNumber(0), 0);
    SwitchRoom(2);
    ASSERT_EQ(GetInstanceById(100010), placed);
    EXPECT_TRUE(placed->IsDeactivated());
    EXPECT_EQ(listed(100010), 0);
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->inactive, placed));

    // Brought back as the room ends: it stands active when the room comes back.
    ActivationChangeList.Append(placed);
    placed->SetDeactivated(false);
    SwitchRoom(1);
    EXPECT_EQ(listed(100010), 0);
    SwitchRoom(2);
    EXPECT_EQ(listed(100010), 1) << "active and listed once";
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->active, placed));
    EXPECT_FALSE(placed->instanceFlags & kInstanceListedInactive);
    EXPECT_EQ(Command_InstanceNumber(0), 1);
}

// An instance deactivated in a persistent room waits with the room: from another
// room no id reaches it (a game keeps ids of doors or bosses in globals), and it
// comes back deactivated, found by its id and activatable there. A loaded game
// parks its rooms the same way.
class ParkedDeactivatedTest : public GameLoopTest, public testing::WithParamInterface<bool> {};

TEST_P(ParkedDeactivatedTest, IsReachedByNoIdFromAnotherRoom)
{
    const bool reloaded = GetParam();
    LoadGame("world_rooms.win", nullptr, 4);
    Run_Start();
    PendingRoomChange = 2; // rm_new, persistent, holds 100010 of obj_block
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    CInstance* placed = GetInstanceById(100010);
    ASSERT_NE(placed, nullptr);
    worldtest::CallBuiltin("instance_deactivate_object", placed, {100010});
    UpdateActiveLists();
    ASSERT_TRUE(InstanceList_Contains(&CurrentRoomInstances->inactive, placed));
    SwitchRoom(0); // rm_old: instances of obj_block and of its child obj_mover
    if (reloaded) {
        const int32_t index = Buffer_Create(1024, buffer_grow, 1);
        ASSERT_TRUE(GameSave_SaveToBuffer(index));
        Buffer_GetByIndex(index)->position = 0;
        ASSERT_TRUE(GameSave_QueueLoadBuffer(index));
        ASSERT_TRUE(GameSave_ProcessQueuedLoad());
        Buffer_Destroy(index);
        ASSERT_EQ(CurrentRoomIndex, 0);
    }
    const double blocks = worldtest::CallNumber("instance_number", nullptr, {0});
    const auto listedHere = [] {
        int32_t count = 0;
        for (const InstanceList* list : {&CurrentRoomInstances->active, &CurrentRoomInstances->inactive})
            for (const CInstance* node = list->first; node; node = node->next)
                count += node->id == 100010 ? 1 : 0;
        return count;
    };

    EXPECT_EQ(GetInstanceById(100010), nullptr) << "the parked room's deactivated instance is out of the id table";
    worldtest::CallBuiltin("instance_activate_object", nullptr, {100010});
    EXPECT_FALSE(Instance_Exists(nullptr, nullptr, 100010));
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), blocks) << "nothing brought back this step";
    int32_t withRuns = 0;
    for (WithIterator walk(100010, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next())
        withRuns += instance->IsDeactivated() ? 0 : 1;
    EXPECT_EQ(withRuns, 0);
    worldtest::CallBuiltin("instance_activate_all", nullptr);
    UpdateActiveLists();
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), blocks);
    EXPECT_EQ(listedHere(), 0);

    SwitchRoom(2);
    placed = GetInstanceById(100010);
    ASSERT_NE(placed, nullptr) << "back in the id table with its room";
    EXPECT_TRUE(placed->IsDeactivated());
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->inactive, placed));
    EXPECT_TRUE(placed->instanceFlags & kInstanceListedInactive);
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 0.0);
    worldtest::CallBuiltin("instance_activate_object", nullptr, {100010});
    UpdateActiveLists();
    EXPECT_FALSE(placed->IsDeactivated());
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->active, placed));
    EXPECT_TRUE(Instance_Exists(nullptr, nullptr, 100010));
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Parked, ParkedDeactivatedTest, testing::Bool());

// An object change made after the step's last update (a Room End or Draw event's)
// is settled before the room waits: the instance leaves the lists of the object it
// was and of the one it became, and joins the latter's once, when the room is back.
TEST_F(GameLoopTest, AChangeAsAPersistentRoomEndsIsSettledBeforeItWaits)
{
    LoadGame("world_rooms.win", nullptr, 4);
    Run_Start();
    PendingRoomChange = 2;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    CInstance* mover = RoomRun_CreateInstance(Runner.currentRoom, 4.0f, 4.0f, 1); // obj_mover, a child of obj_block
    ASSERT_NE(mover, nullptr);
    UpdateActiveLists();
    Command_ChangeInstance(mover, 0, false);
    SwitchRoom(1);
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {1}), 0.0);
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 0.0);
    UpdateActiveLists();
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 0.0) << "no instance of the parked room joins";
    SwitchRoom(2);
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {1}), 0.0);
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 2.0) << "100010 and the changed one, once each";
}

// A waiting room's instance deactivated by a layer built-in aimed at that room while
// the running room ends (its Room End, after the step's last update): the change
// dies with the room that ends, yet the waiting room lists the instance by its flag
// once it is back, and brings it back when asked.
TEST_F(GameLoopTest, AWaitingRoomsInstanceDeactivatedAsAnotherRoomEndsIsListedByItsFlag)
{
    LoadGame("world_rooms.win", nullptr, 4);
    Run_Start();
    PendingRoomChange = 2; // rm_new, persistent, holds 100010 of obj_block
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    CInstance* placed = GetInstanceById(100010);
    ASSERT_NE(placed, nullptr);
    CRoom* waiting = Runner.currentRoom;
    SwitchRoom(0); // rm_old, not persistent
    ASSERT_TRUE(InstanceList_Contains(&waiting->instances.active, placed));
    // As instance_deactivate_layer on a target room records it.
    ActivationChangeList.Append(placed);
    placed->SetDeactivated(true);
    SwitchRoom(2);
    ASSERT_EQ(Runner.currentRoom, waiting);
    CInstance* mover = RoomRun_CreateInstance(Runner.currentRoom, 4.0f, 4.0f, 1); // obj_mover
    ASSERT_NE(mover, nullptr);
    worldtest::CallBuiltin("instance_deactivate_object", nullptr, {1});
    UpdateActiveLists();
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->inactive, placed));
    EXPECT_TRUE(placed->instanceFlags & kInstanceListedInactive);
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->inactive, mover));

    worldtest::CallBuiltin("instance_activate_all", nullptr);
    UpdateActiveLists();
    EXPECT_FALSE(placed->IsDeactivated()) << "instance_activate_all finds it";
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->active, placed));
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 2.0);
}

// A depth set after the step's last update (Room End, Draw) in a persistent room is
// filed in that room's own list before it waits: back there, the instance stands
// and is drawn at the depth it took.
TEST_F(GameLoopTest, ADepthSetAsAPersistentRoomEndsIsFiledInItsOwnList)
{
    LoadGame("world_rooms.win", nullptr, 4);
    Run_Start();
    PendingRoomChange = 2;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    CInstance* placed = GetInstanceById(100010); // obj_block, depth 10
    ASSERT_NE(placed, nullptr);
    CInstance* deep = RoomRun_CreateInstanceAtDepth(Runner.currentRoom, 0.0f, 0.0f, 20.0f, 1);
    UpdateActiveLists();
    const auto before = [](const CInstance* a, const CInstance* b) {
        for (const CInstance* node = CurrentRoomInstances->active.first; node; node = node->next) {
            if (node == a || node == b)
                return node == a;
        }
        return false;
    };
    ASSERT_TRUE(before(placed, deep));
    // What setting depth does: the next update refiles it.
    deep->depth = -30.0f;
    DepthChangeList.Append(deep);
    SwitchRoom(1);
    UpdateActiveLists(); // the next room's step
    SwitchRoom(2);
    EXPECT_TRUE(before(deep, placed)) << "filed at the depth it took as its room ended";
    EXPECT_EQ(deep->sortDepth, -30.0f);
}

// A persistent instance brought back as its persistent room ends is carried like the
// room's other live persistent instances: listed once in the next room, none of it
// left with the room that waits, and carried back once.
TEST_F(GameLoopTest, APersistentInstanceBroughtBackAsItsRoomEndsIsCarried)
{
    LoadGame("world_rooms.win", nullptr, 4);
    Run_Start();
    PendingRoomChange = 2;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    CInstance* keeper = GetInstanceById(100004); // obj_keeper, persistent, carried from rm_old
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(keeper->instanceFlags & kInstancePersistent);
    CObjectType* type = ObjectType_Find(2);
    ASSERT_NE(type, nullptr);
    const auto listed = [type] {
        int32_t count = 0;
        for (auto* node = type->allInstances.Head(); node; node = node->next)
            count += node->element && node->element->id == 100004 ? 1 : 0;
        return count;
    };
    const auto heldBy = [](int32_t index) {
        int32_t count = 0;
        for (const InstanceList* list : {&RoomFlow_Running(index)->instances.active, &RoomFlow_Running(index)->instances.inactive})
            for (const CInstance* node = list->first; node; node = node->next)
                count += node->id == 100004 ? 1 : 0;
        return count;
    };
    worldtest::CallBuiltin("instance_deactivate_object", nullptr, {100004});
    UpdateActiveLists();
    ASSERT_TRUE(InstanceList_Contains(&CurrentRoomInstances->inactive, keeper));
    worldtest::CallBuiltin("instance_activate_object", nullptr, {100004}); // as in its Room End
    SwitchRoom(1);
    EXPECT_EQ(CarriedInstances_Count(), 0);
    ASSERT_NE(GetInstanceById(100004), nullptr) << "carried";
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {2}), 1.0);
    EXPECT_EQ(heldBy(2), 0) << "nothing of it waits with the room";
    UpdateActiveLists();
    SwitchRoom(2);
    ASSERT_NE(GetInstanceById(100004), nullptr);
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->active, GetInstanceById(100004)));
    EXPECT_EQ(heldBy(2), 1);
    EXPECT_EQ(listed(), 1) << "listed once";
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {2}), 1.0);
}

// A persistent room restarted, and the game restarted, while the room holds a
// deactivated instance: the room comes back with it, and a new game starts clean.
TEST_F(GameLoopTest, ARestartWhileAPersistentRoomHoldsADeactivatedInstance)
{
    LoadGame("world_rooms.win", nullptr, 4);
    Run_Start();
    PendingRoomChange = 2;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    CInstance* placed = GetInstanceById(100010);
    ASSERT_NE(placed, nullptr);
    worldtest::CallBuiltin("instance_deactivate_object", nullptr, {100010});
    UpdateActiveLists();
    SwitchRoom(2); // room_restart
    ASSERT_EQ(GetInstanceById(100010), placed);
    EXPECT_TRUE(placed->IsDeactivated());
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 0.0);
    SwitchRoom(0);
    EXPECT_EQ(GetInstanceById(100010), nullptr);
    PendingRoomChange = kRoomChangeRestart;
    ASSERT_TRUE(RoomFlow_ApplyPendingChange());
    EXPECT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(GetInstanceById(100010), nullptr);
    SwitchRoom(2); // a new running copy: its instance placed again, active
    placed = GetInstanceById(100010);
    ASSERT_NE(placed, nullptr);
    EXPECT_FALSE(placed->IsDeactivated());
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 1.0);
}

// A save made in the step of a deactivation, or of a bringing back, holds the
// instance in the list it is leaving: loaded, the instance stands in the list its
// state names, and is brought back into its object's lists like any other.
TEST_F(GameLoopTest, ASaveMadeAsAnInstanceIsDeactivatedOrBroughtBackLoadsItSettled)
{
    LoadGame("world_rooms.win", nullptr, 4);
    Run_Start();
    PendingRoomChange = 2;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    const auto saveAndLoad = [] {
        const int32_t index = Buffer_Create(1024, buffer_grow, 1);
        ASSERT_TRUE(GameSave_SaveToBuffer(index));
        Buffer_GetByIndex(index)->position = 0;
        ASSERT_TRUE(GameSave_QueueLoadBuffer(index));
        ASSERT_TRUE(GameSave_ProcessQueuedLoad());
        Buffer_Destroy(index);
        ASSERT_EQ(CurrentRoomIndex, 2);
    };
    worldtest::CallBuiltin("instance_deactivate_object", nullptr, {100010});
    saveAndLoad();
    CInstance* placed = GetInstanceById(100010);
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->IsDeactivated());
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->inactive, placed));
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 0.0);
    worldtest::CallBuiltin("instance_activate_all", nullptr);
    UpdateActiveLists();
    EXPECT_FALSE(placed->IsDeactivated());
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->active, placed));
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 1.0) << "back in its object's lists";

    worldtest::CallBuiltin("instance_deactivate_object", nullptr, {100010});
    UpdateActiveLists();
    worldtest::CallBuiltin("instance_activate_object", nullptr, {100010});
    saveAndLoad();
    placed = GetInstanceById(100010);
    ASSERT_NE(placed, nullptr);
    EXPECT_FALSE(placed->IsDeactivated());
    EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->active, placed));
    EXPECT_FALSE(placed->instanceFlags & kInstanceListedInactive);
    EXPECT_EQ(worldtest::CallNumber("instance_number", nullptr, {0}), 1.0);
}

// room_assign makes the destination a resource like the source: no instance lives
// before the room starts, and a start makes each placed instance once, its
// creation code run once. A copy of the assigned room (room_duplicate) likewise.
std::map<int32_t, int>& CreationRuns()
{
    static std::map<int32_t, int> runs;
    return runs;
}

CompiledCodeEntry AssignCode[4] = {
    {"unused0", {nullptr}},
    {"block_code", {[](CInstance* s, CInstance*) { ++CreationRuns()[s->id]; }}},
    {"mover_precreate", {nullptr}},
    {"unused3", {nullptr}},
};

TEST_F(GameLoopTest, AnAssignedRoomMakesItsInstancesOnceWhenItStarts)
{
    CreationRuns().clear();
    LoadGame("world_assign.win", AssignCode, 4);
    RegisterResourceBuiltins();
    const auto number = [](int32_t object) { return worldtest::CallNumber("instance_number", nullptr, {object}); };
    const auto exists = [](int32_t id) { return worldtest::CallNumber("instance_exists", nullptr, {id}); };
    const auto held = [](int32_t id) {
        int32_t count = 0;
        for (const InstanceList* list : {&CurrentRoomInstances->active, &CurrentRoomInstances->inactive})
            for (const CInstance* node = list->first; node; node = node->next)
                count += node->id == id ? 1 : 0;
        return count;
    };
    const auto live = [](int32_t index) {
        const CRoom* room = Room_Data(index);
        return room && (room->instances.active.first || room->instances.inactive.first);
    };
    Run_Start(); // rm_old: 100003 (obj_block, code 1), 100001 (obj_mover, its child), 100004 (persistent)
    ASSERT_EQ(CreationRuns()[100003], 1);
    PendingRoomChange = 2; // rm_new, persistent: 100010 of obj_block
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 2);
    ASSERT_EQ(number(0), 1.0);

    // Onto another room, from the current room's, and onto the current room itself:
    // the running room stays as it is.
    worldtest::CallBuiltin("room_assign", nullptr, {1, 0});
    worldtest::CallBuiltin("room_assign", nullptr, {2, 0});
    EXPECT_FALSE(live(1));
    EXPECT_FALSE(live(2));
    EXPECT_EQ(number(0), 1.0) << "no instance of the assigned rooms lives";
    EXPECT_EQ(exists(100003), 0.0);
    EXPECT_EQ(GetInstanceById(100003), nullptr);
    EXPECT_EQ(held(100010), 1);
    EXPECT_EQ(CreationRuns()[100003], 1) << "no creation code ran";
    const double copy = worldtest::CallNumber("room_duplicate", nullptr, {1});
    ASSERT_GE(copy, 3.0);
    EXPECT_FALSE(live(static_cast<int32_t>(copy)));
    EXPECT_EQ(number(0), 1.0);

    // Each start makes the source's placed instances once and runs their code once.
    for (const int32_t index : {1, static_cast<int32_t>(copy)}) {
        SCOPED_TRACE(index);
        const int before = CreationRuns()[100003];
        PendingRoomChange = index;
        Mainloop_Process();
        ASSERT_EQ(CurrentRoomIndex, index);
        EXPECT_EQ(Runner.currentRoom->width, 320) << "the source's settings";
        EXPECT_EQ(number(0), 2.0) << "100003 and 100001, once each";
        for (const int32_t id : {100003, 100001, 100004})
            EXPECT_EQ(held(id), 1) << id;
        EXPECT_EQ(exists(100003), 1.0);
        EXPECT_EQ(CreationRuns()[100003], before + 1);
        EXPECT_EQ(Runner.currentRoom->tileCount, 2);
        int32_t instances = 0;
        for (const CInstance* node = CurrentRoomInstances->active.first; node; node = node->next)
            ++instances;
        EXPECT_EQ(instances, 3);
    }
    Code_Function_Free();
}

// room_assign onto the current room, from a room made by room_add, onto a parked
// persistent room, across a save and load, a game restart and a self-assign: every
// start makes the destination's placed instances and tiles once; a parked room
// comes back as it waited.
TEST_F(GameLoopTest, AssignsOntoRunningParkedAndAddedRoomsMakeEachInstanceOnce)
{
    LoadGame("world_assign.win", AssignCode, 4);
    RegisterResourceBuiltins();
    const auto number = [](int32_t object) { return worldtest::CallNumber("instance_number", nullptr, {object}); };
    const auto held = [](int32_t id) {
        int32_t count = 0;
        for (const InstanceList* list : {&CurrentRoomInstances->active, &CurrentRoomInstances->inactive})
            for (const CInstance* node = list->first; node; node = node->next)
                count += node->id == id ? 1 : 0;
        return count;
    };
    const auto go = [](int32_t index) {
        PendingRoomChange = index;
        Mainloop_Process();
    };
    Run_Start();
    ASSERT_EQ(CurrentRoomIndex, 0);
    // Onto the current room (not persistent) from the persistent one, then its restart.
    worldtest::CallBuiltin("room_assign", nullptr, {0, 2});
    EXPECT_EQ(number(0), 2.0);
    go(0);
    ASSERT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(held(100010), 1);
    EXPECT_EQ(held(100003), 0);
    EXPECT_EQ(number(0), 1.0) << "restart: 100010 only";
    EXPECT_EQ(Runner.currentRoom->tileCount, 0);
    // A room_add with an instance and a tile record, assigned onto room 1.
    const double added = worldtest::CallNumber("room_add", nullptr, {});
    const double placed = worldtest::CallNumber("room_instance_add", nullptr, {added, 5, 5, 0});
    worldtest::CallBuiltin("room_tile_add", nullptr, {added, 0, 0, 0, 8, 8, 4, 4, 100});
    worldtest::CallBuiltin("room_assign", nullptr, {1, added});
    EXPECT_EQ(number(0), 1.0);
    go(1); // room 0 took the persistent setting: it waits
    ASSERT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(held(static_cast<int32_t>(placed)), 1);
    EXPECT_EQ(number(0), 1.0);
    EXPECT_EQ(Runner.currentRoom->tileCount, 1);
    // Onto the waiting room 0, then back to it; the added room takes 0's new resource.
    worldtest::CallBuiltin("room_assign", nullptr, {0, 1});
    worldtest::CallBuiltin("room_assign", nullptr, {static_cast<int32_t>(added), 0});
    go(0);
    ASSERT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(held(100010), 1) << "the parked room comes back";
    EXPECT_EQ(number(0), 1.0);
    // A save and a load, then the added room, which is now a copy of room 1's.
    const int32_t buffer = Buffer_Create(1024, buffer_grow, 1);
    ASSERT_TRUE(GameSave_SaveToBuffer(buffer));
    Buffer_GetByIndex(buffer)->position = 0;
    ASSERT_TRUE(GameSave_QueueLoadBuffer(buffer));
    ASSERT_TRUE(GameSave_ProcessQueuedLoad());
    Buffer_Destroy(buffer);
    EXPECT_EQ(number(0), 1.0);
    go(static_cast<int32_t>(added));
    EXPECT_EQ(held(static_cast<int32_t>(placed)), 1);
    EXPECT_EQ(number(0), 1.0);
    EXPECT_EQ(Runner.currentRoom->tileCount, 1);
    // The game's restart starts room 0 from its resource, now room 1's copy.
    go(kRoomChangeRestart);
    ASSERT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(held(static_cast<int32_t>(placed)), 1);
    EXPECT_EQ(number(0), 1.0);
    const double dup = worldtest::CallNumber("room_duplicate", nullptr, {0});
    worldtest::CallBuiltin("room_assign", nullptr, {static_cast<int32_t>(dup), static_cast<int32_t>(dup)});
    go(static_cast<int32_t>(dup));
    EXPECT_EQ(held(static_cast<int32_t>(placed)), 1);
    EXPECT_EQ(number(0), 1.0);
    EXPECT_EQ(Runner.currentRoom->tileCount, 1);
    Code_Function_Free();
}

} // namespace
