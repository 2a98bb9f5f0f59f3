// What leaves a room and what stays as the room changes or the game ends: persistent
// instances brought back or deactivated by Room End events, ids of instances that
// met again in a persistent room, the Clean Up events of rooms that wait when the
// game ends, and saves that name instance ids no room can hold.
#include "data/DataTestSupport.h"
#include "BuiltinCallSupport.h"

#include "Buffer.h"
#include "BuiltinVariables.h"
#include "BufferTable.h"
#include "CInstance.h"
#include "CRoom.h"
#include "CompiledCode.h"
#include "Console.h"
#include "DeferredLists.h"
#include "EventDispatch.h"
#include "FrameRenderer.h"
#include "GameSave.h"
#include "GlobalTables.h"
#include "GarbageCollector.h"
#include "InstanceList.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "RoomFlow.h"
#include "RoomInstances.h"
#include "RunnerState.h"
#include "VariableAccess.h"
#include "World.h"
#include "WorldHooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kKeeper = 0; // persistent
constexpr int32_t kGoer = 1;
constexpr int32_t kPlain = 2;
constexpr int32_t kRoomA = 0; // places goer 100001 and keeper 100002
constexpr int32_t kRoomB = 1; // persistent; places plain 100003 and goer 100004
constexpr int32_t kRoomC = 2; // places plain 100005
constexpr int32_t kKeeperId = 100002;

std::function<void(CInstance*)>& OnRoomEnd()
{
    static std::function<void(CInstance*)> action;
    return action;
}

std::function<void(CInstance*)>& OnCleanUp()
{
    static std::function<void(CInstance*)> action;
    return action;
}

std::vector<int32_t>& Created()
{
    static std::vector<int32_t> ids;
    return ids;
}

// What each Clean Up event saw of its own instance: "id room found number var".
std::vector<std::string>& CleanUps()
{
    static std::vector<std::string> seen;
    return seen;
}

CompiledCodeEntry RoomEndCode[3] = {
    {"created", {[](CInstance* s, CInstance*) { Created().push_back(s->id); }}},
    {"room_end", {[](CInstance* s, CInstance*) {
         if (OnRoomEnd())
             OnRoomEnd()(s);
     }}},
    {"clean_up", {[](CInstance* s, CInstance*) {
         const double id = s->id;
         const bool found = worldtest::CallNumber("instance_exists", s, {id}) > 0;
         const double number = worldtest::CallNumber("instance_number", s, {s->objectIndex});
         const CInstance* byId = GetInstanceById(s->id); // what `id.x` reads through
         const double readX = byId ? byId->x : -1;
         char line[96];
         std::snprintf(line, sizeof line, "%d room%d found%d number%g x%g", s->id, CurrentRoomIndex, found ? 1 : 0,
                       number, readX);
         CleanUps().emplace_back(line);
         if (OnCleanUp())
             OnCleanUp()(s);
     }}},
};

class RoomEndTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        GlobalTables_Init();
        Runner_ResetState();
        World_Install();
        OnRoomEnd() = nullptr;
        OnCleanUp() = nullptr;
        Created().clear();
        CleanUps().clear();
        FrameRenderer = FrameRendererTable{};
        FrameRenderer.endFrame = [](bool) { return true; };
        FrameTick = FrameTickState{};
        FrameTick.sleepEnabled = false;
        m_compiled.code = RoomEndCode;
        m_compiled.codeCount = 3;
        CompiledCode_Install(&m_compiled);
        ASSERT_TRUE(Load(ReadBuiltFixture("world_roomend.win")));
        Run_Start();
        ASSERT_EQ(CurrentRoomIndex, kRoomA);
    }

    void TearDown() override
    {
        OnRoomEnd() = nullptr;
        OnCleanUp() = nullptr;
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

    // The instances of a room, current or waiting, that have the id.
    static std::vector<CInstance*> Holding(int32_t room, int32_t id)
    {
        std::vector<CInstance*> found;
        CRoom* running = RoomFlow_Running(room);
        if (!running)
            return found;
        for (InstanceList* list : {&running->instances.active, &running->instances.inactive}) {
            for (CInstance* node = list->first; node; node = node->next) {
                if (node->id == id)
                    found.push_back(node);
            }
        }
        return found;
    }

    static double Number(int32_t object) { return worldtest::CallNumber("instance_number", nullptr, {object}); }

    static void Deactivate(double what)
    {
        worldtest::CallBuiltin("instance_deactivate_object", nullptr, {what});
        UpdateActiveLists();
    }

    static std::vector<uint8_t> Save()
    {
        const int32_t index = Buffer_Create(1024, buffer_grow, 1);
        EXPECT_TRUE(GameSave_SaveToBuffer(index));
        Buffer_Standard* buffer = Buffer_GetByIndex(index);
        std::vector<uint8_t> bytes(buffer->data, buffer->data + buffer->position);
        Buffer_Destroy(index);
        return bytes;
    }

    static bool LoadBytes(const std::vector<uint8_t>& bytes)
    {
        const int32_t index = Buffer_Create(static_cast<int32_t>(bytes.size()), buffer_grow, 1);
        Buffer_Standard* buffer = Buffer_GetByIndex(index);
        buffer->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
        buffer->position = 0;
        EXPECT_TRUE(GameSave_QueueLoadBuffer(index));
        const bool loaded = GameSave_ProcessQueuedLoad();
        Buffer_Destroy(index);
        return loaded;
    }

private:
    CompiledCodeDescriptor m_compiled{};
};

// A persistent instance taken out before the room ends and brought back by a Room
// End event (of another instance, of a second persistent one, or of itself when it
// was taken out in the same event) is carried like every persistent instance that is
// live as its room ends, from a room that waits and from one that goes; one taken
// out, or destroyed, in Room End is not carried. The carried one is not created
// again and is the only instance of its id in both rooms.
TEST_F(RoomEndTest, PersistentInstancesTakenOutOrBroughtBackInRoomEnd)
{
    enum Start { kDeactivated, kActive };
    struct Case {
        const char* name;
        bool fromPersistentRoom;
        Start start;
        std::function<void(CInstance*)> roomEnd;
        bool carried;
        bool secondKeeper = false;
    };
    const auto activateKeeper = [](CInstance* self) {
        if (self->objectIndex == kGoer)
            worldtest::CallBuiltin("instance_activate_object", self, {kKeeperId});
    };
    const auto activateAll = [](CInstance* self) {
        if (self->objectIndex == kGoer)
            worldtest::CallBuiltin("instance_activate_all", self);
    };
    const auto secondKeeperActivates = [](CInstance* self) {
        if (self->objectIndex == kKeeper && self->id != kKeeperId)
            worldtest::CallBuiltin("instance_activate_object", self, {kKeeperId});
    };
    const auto outAndBack = [](CInstance* self) {
        if (self->id == kKeeperId) {
            worldtest::CallBuiltin("instance_deactivate_object", self, {kKeeperId});
            worldtest::CallBuiltin("instance_activate_object", self, {kKeeperId});
        }
    };
    const auto takesItselfOut = [](CInstance* self) {
        if (self->id == kKeeperId)
            worldtest::CallBuiltin("instance_deactivate_object", self, {kKeeperId});
    };
    const auto backAndDestroyed = [](CInstance* self) {
        if (self->objectIndex == kGoer) {
            worldtest::CallBuiltin("instance_activate_object", self, {kKeeperId});
            worldtest::CallBuiltin("instance_destroy", self, {kKeeperId});
        }
    };
    const Case cases[] = {
        {"another instance brings it back", false, kDeactivated, activateKeeper, true},
        {"another instance brings it back, waiting room", true, kDeactivated, activateKeeper, true},
        {"instance_activate_all", false, kDeactivated, activateAll, true},
        {"instance_activate_all, waiting room", true, kDeactivated, activateAll, true},
        {"a second persistent instance brings it back", false, kDeactivated, secondKeeperActivates, true, true},
        {"a second persistent instance, waiting room", true, kDeactivated, secondKeeperActivates, true, true},
        {"out and back in its own Room End", false, kActive, outAndBack, true},
        {"out and back in its own Room End, waiting room", true, kActive, outAndBack, true},
        {"takes itself out", false, kActive, takesItselfOut, false},
        {"takes itself out, waiting room", true, kActive, takesItselfOut, false},
        {"brought back and destroyed", false, kDeactivated, backAndDestroyed, false},
        {"brought back and destroyed, waiting room", true, kDeactivated, backAndDestroyed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnRoomEnd() = nullptr;
        TearDown();
        SetUp();
        if (c.fromPersistentRoom) {
            SwitchRoom(kRoomB);
            ASSERT_EQ(Holding(kRoomB, kKeeperId).size(), 1u);
        }
        const int32_t from = CurrentRoomIndex;
        CInstance* second = nullptr;
        if (c.secondKeeper)
            second = RoomRun_CreateInstance(Runner.currentRoom, 9.0f, 9.0f, kKeeper);
        const int32_t secondId = second ? second->id : -1;
        GetInstanceById(kKeeperId)->x = 40.0f;
        if (c.start == kDeactivated)
            Deactivate(kKeeperId);
        Created().clear();
        OnRoomEnd() = c.roomEnd;
        SwitchRoom(kRoomC);
        OnRoomEnd() = nullptr;
        ASSERT_EQ(CurrentRoomIndex, kRoomC);

        CInstance* keeper = GetInstanceById(kKeeperId);
        if (c.carried) {
            if (!keeper) {
                ADD_FAILURE() << "not carried into the next room";
                continue;
            }
            EXPECT_FALSE(keeper->IsDeactivated());
            EXPECT_TRUE(InstanceList_Contains(&CurrentRoomInstances->active, keeper));
            EXPECT_EQ(keeper->x, 40.0f);
            EXPECT_EQ(Number(kKeeper), second ? 2.0 : 1.0);
            EXPECT_EQ(Holding(from, kKeeperId).size(), 0u) << "nothing of it left behind";
        } else {
            EXPECT_EQ(keeper, nullptr);
            EXPECT_EQ(Holding(kRoomC, kKeeperId).size(), 0u);
            EXPECT_EQ(Number(kKeeper), second ? 1.0 : 0.0);
        }
        if (second) {
            EXPECT_NE(GetInstanceById(secondId), nullptr) << "the second persistent instance came along";
        }
        EXPECT_EQ(Created(), std::vector<int32_t>{100005}) << "only the new room's own were created";

        // Back where it came from.
        SwitchRoom(from);
        const std::vector<CInstance*> there = Holding(from, kKeeperId);
        if (c.fromPersistentRoom && c.start == kActive && !c.carried) {
            ASSERT_EQ(there.size(), 1u) << "the one taken out waits with its room, deactivated";
            EXPECT_TRUE(there[0]->IsDeactivated());
            EXPECT_EQ(GetInstanceById(kKeeperId), there[0]);
        } else if (c.carried) {
            ASSERT_EQ(there.size(), 1u) << "carried back, once";
            EXPECT_FALSE(there[0]->IsDeactivated());
            EXPECT_EQ(there[0]->x, 40.0f);
        } else {
            EXPECT_EQ(there.size(), c.fromPersistentRoom ? 0u : 1u) << "destroyed, or placed again";
            if (c.fromPersistentRoom) {
                EXPECT_EQ(GetInstanceById(kKeeperId), nullptr);
            }
        }
    }
}

// A persistent instance left deactivated in a persistent room while its placed
// instance is made again in the room that placed it: when the new one is carried into
// the persistent room, that room has one instance of the id, the carried one, active
// and in the id table, in every order that brings the two together.
TEST_F(RoomEndTest, AnIdMetAgainInAPersistentRoomIsOneInstance)
{
    struct Order {
        const char* name;
        std::function<void()> leaveItInRoomB;
        std::function<void()> onTheWay;
    };
    const auto deactivateAll = [] {
        worldtest::CallBuiltin("instance_deactivate_all", nullptr, {0});
        UpdateActiveLists();
        SwitchRoom(kRoomA);
    };
    const auto deactivateAllInRoomEnd = [] {
        OnRoomEnd() = [](CInstance* self) {
            if (self->objectIndex == kGoer)
                worldtest::CallBuiltin("instance_deactivate_all", self, {1});
        };
        SwitchRoom(kRoomA);
        OnRoomEnd() = nullptr;
    };
    const auto byWayOfRoomC = [] {
        Deactivate(kKeeperId);
        SwitchRoom(kRoomC);
        SwitchRoom(kRoomA);
    };
    const auto nothing = [] {};
    const auto savedAndLoaded = [this] { ASSERT_TRUE(LoadBytes(Save())); };
    const Order orders[] = {
        {"instance_deactivate_all, then room_goto", deactivateAll, nothing},
        {"instance_deactivate_all in Room End", deactivateAllInRoomEnd, nothing},
        {"by way of another room", byWayOfRoomC, nothing},
        {"saved and loaded on the way", deactivateAll, savedAndLoaded},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        TearDown();
        SetUp();
        SwitchRoom(kRoomB);
        ASSERT_EQ(Holding(kRoomB, kKeeperId).size(), 1u);
        order.leaveItInRoomB();
        ASSERT_EQ(CurrentRoomIndex, kRoomA);
        CInstance* made = GetInstanceById(kKeeperId);
        ASSERT_NE(made, nullptr) << "the room placed it again";
        order.onTheWay();
        made = GetInstanceById(kKeeperId);
        ASSERT_NE(made, nullptr);
        made->x = 33.0f;
        SwitchRoom(kRoomB);

        const std::vector<CInstance*> held = Holding(kRoomB, kKeeperId);
        if (held.size() != 1u) {
            ADD_FAILURE() << held.size() << " instances of the id";
            continue;
        }
        EXPECT_EQ(GetInstanceById(kKeeperId), held[0]);
        EXPECT_FALSE(held[0]->IsDeactivated());
        EXPECT_EQ(held[0]->x, 33.0f) << "the carried one";
        worldtest::CallBuiltin("instance_activate_all", nullptr);
        UpdateActiveLists();
        EXPECT_EQ(Holding(kRoomB, kKeeperId).size(), 1u);
        EXPECT_EQ(Number(kKeeper), 1.0);
        int32_t withRuns = 0;
        for (CInstance* node = CurrentRoomInstances->active.first; node; node = node->next)
            withRuns += node->objectIndex == kKeeper ? 1 : 0;
        EXPECT_EQ(withRuns, 1);
    }
}

// At the game's end each room still held, waiting or current, is in play while its
// instances' Clean Up events run: each finds itself by id, reads its variables by id
// and is counted by its object, with `room` naming its own room.
TEST_F(RoomEndTest, CleanUpAtGameEndSeesItsOwnRoom)
{
    struct Ending {
        const char* name;
        int32_t endIn;
    };
    for (const Ending& ending : {Ending{"ended in another room", kRoomC}, Ending{"ended in the waiting room", kRoomB}}) {
        SCOPED_TRACE(ending.name);
        TearDown();
        SetUp();
        SwitchRoom(kRoomB);
        if (ending.endIn != kRoomB)
            SwitchRoom(ending.endIn);
        CleanUps().clear();
        EndGame();
        std::vector<std::string> roomB;
        for (const std::string& line : CleanUps()) {
            if (line.rfind("100003 ", 0) == 0 || line.rfind("100004 ", 0) == 0)
                roomB.push_back(line);
        }
        EXPECT_EQ(roomB, (std::vector<std::string>{"100003 room1 found1 number1 x3", "100004 room1 found1 number1 x4"}));
    }
}

// How a game ends: the end itself, or a restart asked for by game_restart.
void EndTheGame(bool restart)
{
    if (!restart) {
        EndGame();
        return;
    }
    PendingRoomChange = kRoomChangeRestart;
    ASSERT_TRUE(RoomFlow_ApplyPendingChange());
}

// The ids whose Clean Up ran, in order.
std::vector<int32_t> CleanedUpIds()
{
    std::vector<int32_t> ids;
    for (const std::string& line : CleanUps())
        ids.push_back(std::stoi(line));
    return ids;
}

// A persistent instance deactivated by a Room End as the game ends or restarts still
// has its Clean Up, once, at its place among the persistent ones (before one made
// after it), from a room that goes and one that waits. One deactivated before the
// room ended has none; one brought back in Room End has its own.
TEST_F(RoomEndTest, PersistentInstanceDeactivatedInRoomEndAtGameEndIsCleanedUp)
{
    const auto itself = [](CInstance* self) {
        if (self->id == kKeeperId)
            worldtest::CallBuiltin("instance_deactivate_object", self, {kKeeperId});
    };
    const auto byAnother = [](CInstance* self) {
        if (self->objectIndex == kGoer)
            worldtest::CallBuiltin("instance_deactivate_object", self, {kKeeperId});
    };
    const auto allButTheGoer = [](CInstance* self) {
        if (self->objectIndex == kGoer)
            worldtest::CallBuiltin("instance_deactivate_all", self, {1});
    };
    const auto bringsItBack = [](CInstance* self) {
        if (self->objectIndex == kGoer)
            worldtest::CallBuiltin("instance_activate_object", self, {kKeeperId});
    };
    struct Case {
        const char* name;
        std::function<void(CInstance*)> roomEnd;
        bool deactivatedBefore;
        int32_t cleanUps;
        bool inPlace = true; // else where the return filed it
    };
    const Case cases[] = {
        {"deactivates itself", itself, false, 1},
        {"deactivated by another", byAnother, false, 1},
        {"instance_deactivate_all", allButTheGoer, false, 1},
        {"deactivated in an earlier step", nullptr, true, 0},
        {"deactivated earlier, brought back in Room End", bringsItBack, true, 1, false},
    };
    for (const Case& c : cases) {
        for (const bool waitingRoom : {false, true}) {
            for (const bool restart : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (waitingRoom ? ", waiting room" : "") +
                             (restart ? ", game_restart" : ", game end"));
                TearDown();
                SetUp();
                if (waitingRoom)
                    SwitchRoom(kRoomB);
                // Made after the keeper, at its depth: the Clean Up pass meets it later.
                const int32_t secondId = RoomRun_CreateInstance(Runner.currentRoom, 9.0f, 9.0f, kKeeper)->id;
                if (c.deactivatedBefore)
                    Deactivate(kKeeperId);
                CleanUps().clear();
                OnRoomEnd() = c.roomEnd;
                EndTheGame(restart);
                OnRoomEnd() = nullptr;
                std::vector<int32_t> keepers;
                for (int32_t id : CleanedUpIds()) {
                    if (id == kKeeperId || id == secondId)
                        keepers.push_back(id);
                }
                const std::vector<int32_t> expected =
                    c.cleanUps ? std::vector<int32_t>{kKeeperId, secondId} : std::vector<int32_t>{secondId};
                if (!c.inPlace)
                    std::sort(keepers.begin(), keepers.end());
                EXPECT_EQ(keepers, expected);
            }
        }
    }
}

// A save made in a Clean Up as a room goes, or as the game ends or restarts, holds
// the persistent instances on their way out of the room in play: loaded, the room
// holds each of them once, live, as it was (from a room that goes, from the room the
// game ended in while it waits, and from a room that waits while the game ended in
// another).
TEST_F(RoomEndTest, ASaveInACleanUpAsARoomGoesHoldsTheCarriedInstances)
{
    enum How { kLeave, kEnd, kRestart };
    struct Case {
        const char* name;
        std::vector<int32_t> before; // rooms gone to first
        How how;
        int32_t savedIn; // the instance whose Clean Up saves
        int32_t loadsInto;
    };
    const Case cases[] = {
        {"leaving a room for another", {}, kLeave, 100001, kRoomA},
        {"game end in a room that goes", {}, kEnd, 100001, kRoomA},
        {"game_restart in a room that goes", {}, kRestart, 100001, kRoomA},
        {"game end in a waiting room", {kRoomB}, kEnd, 100003, kRoomB},
        {"game end elsewhere, in a waiting room's Clean Up", {kRoomB, kRoomC}, kEnd, 100004, kRoomB},
        {"game_restart elsewhere, in a waiting room's Clean Up", {kRoomB, kRoomC}, kRestart, 100003, kRoomB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (int32_t room : c.before)
            SwitchRoom(room);
        CInstance* keeper = GetInstanceById(kKeeperId);
        ASSERT_NE(keeper, nullptr);
        keeper->x = 40.0f;
        std::vector<uint8_t> bytes;
        OnCleanUp() = [&bytes, &c](CInstance* self) {
            if (self->id == c.savedIn)
                bytes = Save();
        };
        if (c.how == kLeave)
            SwitchRoom(kRoomC);
        else
            EndTheGame(c.how == kRestart);
        OnCleanUp() = nullptr;
        ASSERT_FALSE(bytes.empty()) << "no Clean Up saved";

        TearDown();
        SetUp();
        ASSERT_TRUE(LoadBytes(bytes));
        ASSERT_EQ(CurrentRoomIndex, c.loadsInto);
        const std::vector<CInstance*> held = Holding(c.loadsInto, kKeeperId);
        if (held.size() != 1u) {
            ADD_FAILURE() << held.size() << " instances of the carried id";
            continue;
        }
        EXPECT_EQ(GetInstanceById(kKeeperId), held[0]);
        EXPECT_FALSE(held[0]->IsDeactivated());
        EXPECT_EQ(held[0]->x, 40.0f);
        EXPECT_EQ(Number(kKeeper), 1.0);
    }
}

// A save made in a Clean Up as the game ends, restarts or quits (an autosave at
// exit) loads a game that goes on where it was: the end that was under way is not
// carried into the loaded game, which neither ends nor starts again.
TEST_F(RoomEndTest, ASaveInACleanUpAsTheGameEndsLoadsAGameThatGoesOn)
{
    enum How { kGameEnd, kRestart, kQuit };
    struct Case {
        const char* name;
        std::vector<int32_t> before; // rooms gone to first
        int32_t savedIn;             // the instance whose Clean Up saves
        int32_t loadsInto;
    };
    const Case cases[] = {
        {"in the room that goes", {}, 100001, kRoomA},
        {"in a waiting room's Clean Up", {kRoomB, kRoomC}, 100003, kRoomB},
    };
    for (const Case& c : cases) {
        for (const How how : {kGameEnd, kRestart, kQuit}) {
            SCOPED_TRACE(std::string(c.name) + (how == kGameEnd ? ", game_end" : how == kRestart ? ", game_restart" : ", quit"));
            TearDown();
            SetUp();
            for (int32_t room : c.before)
                SwitchRoom(room);
            GetInstanceById(kKeeperId)->x = 40.0f;
            std::vector<uint8_t> bytes;
            OnCleanUp() = [&bytes, &c](CInstance* self) {
                if (self->id == c.savedIn)
                    bytes = Save();
            };
            if (how == kRestart) {
                worldtest::CallBuiltin("game_restart", nullptr, {});
                ASSERT_TRUE(RoomFlow_ApplyPendingChange());
            } else {
                if (how == kGameEnd)
                    worldtest::CallBuiltin("game_end", nullptr, {});
                else
                    PendingRoomChange = kRoomChangeQuit;
                ASSERT_FALSE(RoomFlow_ApplyPendingChange());
                EndGame();
            }
            OnCleanUp() = nullptr;
            ASSERT_FALSE(bytes.empty()) << "no Clean Up saved";

            TearDown();
            SetUp();
            Runner.running = true;
            ASSERT_TRUE(LoadBytes(bytes));
            Created().clear();
            EXPECT_TRUE(RoomFlow_ApplyPendingChange());
            EXPECT_TRUE(Runner.running);
            EXPECT_EQ(CurrentRoomIndex, c.loadsInto);
            EXPECT_TRUE(Created().empty()) << "the game started again";
            const CInstance* keeper = GetInstanceById(kKeeperId);
            ASSERT_NE(keeper, nullptr);
            EXPECT_EQ(keeper->x, 40.0f);
        }
    }
}

// A deactivated instance dropped for the carried one of its id (entering the room,
// or loading a save of an earlier runner that holds both) is freed with all it owns:
// rounds that each leave one behind, with variables, a text and a path state of its
// own, and drop it, end with as many instances and as much heap as the round before.
TEST_F(RoomEndTest, AnInstanceDroppedForItsCarriedIdIsFreed)
{
    const auto giveItData = [](CInstance* instance) {
        const worldtest::Arg number(7.0);
        const worldtest::Arg text("a text of its own");
        EXPECT_TRUE(SetVariableDirect(instance, kVariableSlotIdBase + 1, kNoArrayIndex, &number.v));
        EXPECT_TRUE(SetVariableDirect(instance, kVariableSlotIdBase + 2, kNoArrayIndex, &text.v));
        instance->GetOrMakePathState();
    };
    // Left behind in the waiting room, placed again in the first, carried back.
    const auto byEntering = [&] {
        CInstance* keeper = GetInstanceById(kKeeperId);
        giveItData(keeper);
        Deactivate(kKeeperId);
        SwitchRoom(kRoomA);
        SwitchRoom(kRoomB);
    };
    // A save holding the live one and a deactivated one of its id, loaded.
    const auto byLoading = [&] {
        CInstance* live = GetInstanceById(kKeeperId);
        giveItData(live);
        auto* stale = new CInstance(11.0f, 11.0f, kKeeperId, kKeeper, false);
        stale->CopyFrom(live, false); // its variables and path state copies of its own
        stale->instanceFlags &= ~kInstanceOnLayer;
        stale->instanceFlags |= kInstanceDeactivated | kInstanceListedInactive;
        InstanceList_Append(&Runner.currentRoom->instances.inactive, stale);
        const std::vector<uint8_t> bytes = Save();
        RoomRun_DeleteInstance(Runner.currentRoom, stale);
        ASSERT_TRUE(LoadBytes(bytes));
    };
    struct Route {
        const char* name;
        std::function<void()> round;
    };
    for (const Route& route : {Route{"entering the room", byEntering}, Route{"loading a save", byLoading}}) {
        SCOPED_TRACE(route.name);
        TearDown();
        SetUp();
        SwitchRoom(kRoomB);
        struct Counts {
            int32_t instances;
            int64_t heap;
            int64_t blocks;
            bool operator==(const Counts&) const = default;
        };
        const auto counts = [] {
            CollectGarbage();
            return Counts{Instance_LiveCount(), MemoryManager::HeapTotal(), MemoryManager::HeapBlockCount()};
        };
        // The first rounds size the lists and tables for good.
        for (int round = 0; round < 3; ++round)
            route.round();
        const Counts before = counts();
        for (int round = 0; round < 8; ++round)
            route.round();
        const Counts after = counts();
        ASSERT_EQ(Holding(kRoomB, kKeeperId).size(), 1u);
        EXPECT_EQ(after.instances, before.instances);
        EXPECT_EQ(after.heap, before.heap);
        EXPECT_EQ(after.blocks, before.blocks);
    }
}

// A save of an earlier runner may hold, in a persistent room, a deactivated instance
// left behind beside the live one of its id that was carried back in. It loads with
// the live one only, whichever of the two the save wrote first.
TEST_F(RoomEndTest, ASaveWithAnInstanceLeftBehindBesideItsLiveOneLoads)
{
    struct Where {
        const char* name;
        bool inActiveList; // saved in the step of its deactivation
    };
    for (const Where& where : {Where{"in the deactivated list", false}, Where{"first in the active list", true}}) {
        SCOPED_TRACE(where.name);
        TearDown();
        SetUp();
        SwitchRoom(kRoomB);
        CInstance* live = GetInstanceById(kKeeperId);
        ASSERT_NE(live, nullptr);
        live->x = 22.0f;
        auto* stale = new CInstance(11.0f, 11.0f, kKeeperId, kKeeper, false);
        stale->instanceFlags |= kInstanceDeactivated;
        if (where.inActiveList) {
            stale->depth = -100000.0f;
            InstanceDepthList_Insert(&Runner.currentRoom->instances.active, stale);
            ASSERT_EQ(Runner.currentRoom->instances.active.first, stale);
        } else {
            InstanceList_Append(&Runner.currentRoom->instances.inactive, stale);
            stale->instanceFlags |= kInstanceListedInactive;
        }
        const std::vector<uint8_t> bytes = Save();
        RoomRun_DeleteInstance(Runner.currentRoom, stale);
        SwitchRoom(kRoomC);

        ASSERT_TRUE(LoadBytes(bytes));
        ASSERT_EQ(CurrentRoomIndex, kRoomB);
        const std::vector<CInstance*> held = Holding(kRoomB, kKeeperId);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_FALSE(held[0]->IsDeactivated());
        EXPECT_EQ(held[0]->x, 22.0f);
        EXPECT_EQ(GetInstanceById(kKeeperId), held[0]);
        EXPECT_EQ(Number(kKeeper), 1.0);
    }
}

// A save naming an instance id no instance can have, or one id twice in a room, is
// refused with a warning and changes nothing; one id in two rooms (one in play, one
// waiting) is a state a game reaches, and loads. A saved id beyond the saved id counter moves the
// counter past it, so that no new instance takes it.
TEST_F(RoomEndTest, SavesWithIdsNoRoomCanHold)
{
    SwitchRoom(kRoomB); // waits holding 100003 and 100004; the keeper is carried
    SwitchRoom(kRoomC);
    const std::vector<uint8_t> good = Save();
    // Each instance record starts with its id; the record of 100004 follows 100003's.
    const auto idAt = [&good](int32_t id) {
        std::vector<size_t> at;
        for (size_t i = 0; i + 8 <= good.size(); ++i) {
            int32_t word = 0;
            std::memcpy(&word, &good[i], 4);
            if (word == id)
                at.push_back(i);
        }
        return at;
    };
    ASSERT_EQ(idAt(100003).size(), 1u);
    ASSERT_EQ(idAt(100004).size(), 1u);
    ASSERT_EQ(idAt(100005).size(), 1u);
    const auto withId = [&good](size_t at, int32_t id) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[at], &id, 4);
        return bytes;
    };
    char path[] = "/tmp/roomend_console_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const auto loadWarned = [&path](const std::vector<uint8_t>& bytes, std::string* warned) {
        std::ofstream(path, std::ios::trunc).close();
        Console_SetFile(1, path);
        const bool loaded = LoadBytes(bytes);
        Console_SetFile(1, "");
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        *warned = text.str();
        return loaded;
    };

    struct Damage {
        const char* name;
        size_t at;
        int32_t id;
        const char* warning;
    };
    const Damage refused[] = {
        {"a negative id", idAt(100004)[0], -5,
         "WARNING: Game load failed, the save holds an instance id out of range (-5)\n"},
        {"one id twice in a waiting room", idAt(100004)[0], 100003,
         "WARNING: Game load failed, the save holds instance id 100003 twice in one room\n"},
        {"one id twice in the current room", idAt(100005)[0], kKeeperId,
         "WARNING: Game load failed, the save holds instance id 100002 twice in one room\n"},
    };
    for (const Damage& damage : refused) {
        SCOPED_TRACE(damage.name);
        std::string warned;
        EXPECT_FALSE(loadWarned(withId(damage.at, damage.id), &warned));
        EXPECT_EQ(warned, damage.warning);
        EXPECT_EQ(CurrentRoomIndex, kRoomC);
        EXPECT_EQ(Save(), good) << "nothing changed";
    }

    std::string warned;
    // 100005 of the current room renamed 100003, an id the waiting room holds too.
    ASSERT_TRUE(loadWarned(withId(idAt(100005)[0], 100003), &warned));
    EXPECT_EQ(warned, "");
    ASSERT_NE(GetInstanceById(100003), nullptr);
    EXPECT_EQ(GetInstanceById(100003)->objectIndex, kPlain);

    ASSERT_TRUE(loadWarned(withId(idAt(100005)[0], 2000000), &warned));
    ASSERT_NE(GetInstanceById(2000000), nullptr);
    CInstance* made = RoomRun_CreateInstance(Runner.currentRoom, 0.0f, 0.0f, kPlain);
    EXPECT_GT(made->id, 2000000) << "a new instance does not take the loaded id";
    std::remove(path);
}

} // namespace
