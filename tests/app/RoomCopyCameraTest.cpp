// room_duplicate and room_assign as the program installs them: the copy's cameras
// are clones made by the camera manager, and they outlive the room-end clean-up
// that deletes the other cameras cloned for a running room. A room that room_assign
// replaces is freed with the cameras it owned, and only those; a saved game keeps
// which cameras are clones, kept with a persistent room, or a resource's own, and a
// resource changed after a save keeps its own cameras through the load.
#include "core/MemoryTestBuffer.h"
#include "BuiltinCall.h"
#include "CRoom.h"
#include "Camera.h"
#include "GameSave.h"
#include "InterfaceTestSupport.h"
#include "ResourceServices.h"
#include "RoomFlow.h"
#include "RoomRegistry.h"
#include "RunnerModules.h"
#include "RunnerState.h"
#include "ScriptValue.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

class RoomCopyCameraTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        RunnerModules_Install();
        Code_Function_Free();
        Format2Game = true;
        RegisterCameraGroup();
        InitKZLFunctions();
    }
    void TearDown() override
    {
        // The next test's cameras take these ids: no room may still name them.
        Room_Free();
        RunnerModules_Remove();
        InterfaceTest::TearDown();
    }

    static double Call(const char* name, std::vector<double> numbers)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<ScriptValue> args(numbers.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            SetReal(&args[i], numbers[i]);
            pointers.push_back(&args[i]);
        }
        ScriptValue result;
        SetUndefined(&result);
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), id, pointers.data());
        return result.kind == VALUE_NUMBER ? result.real : -999;
    }

    static int32_t LiveCameras()
    {
        int32_t count = 0;
        for (int32_t i = 0; i < CameraManager.Capacity(); ++i)
            count += CameraManager.SlotAt(i) ? 1 : 0;
        return count;
    }

    // A room resource whose views 0 and 3 show cameras the game made.
    static double RoomWithGameCameras()
    {
        const double room = Call("room_add", {});
        for (const double view : {0.0, 3.0})
            Call("room_set_camera", {room, view, static_cast<double>(CameraManager.CreateCamera()->id)});
        return room;
    }
};

TEST_F(RoomCopyCameraTest, TheCopysCamerasOutliveTheRoomEnd)
{
    for (const bool assign : {false, true}) {
        SCOPED_TRACE(assign ? "room_assign" : "room_duplicate");
        const int32_t camera = CameraManager.CreateCamera()->id;
        const double room = Call("room_add", {});
        Call("room_set_camera", {room, 0, static_cast<double>(camera)});
        double copy = -1;
        if (assign) {
            copy = Call("room_add", {});
            Call("room_assign", {copy, room});
        } else {
            copy = Call("room_duplicate", {room});
        }
        ASSERT_GE(copy, 0);
        const auto copied = static_cast<int32_t>(Call("room_get_camera", {copy, 0}));
        ASSERT_GE(copied, 0);
        EXPECT_NE(copied, camera);
        // A clone made for the running room is deleted at its end; the copy's is not.
        const int32_t runningClone = ResourceServices.cloneCamera(camera);
        ASSERT_NE(CameraManager.GetCamera(runningClone), nullptr);
        Cameras_RoomEnd(false);
        EXPECT_EQ(CameraManager.GetCamera(runningClone), nullptr);
        EXPECT_NE(CameraManager.GetCamera(copied), nullptr);
        EXPECT_NE(CameraManager.GetCamera(camera), nullptr);
    }
}

TEST_F(RoomCopyCameraTest, AHundredAssignsHoldNoMoreRoomsOrCameras)
{
    const double level = RoomWithGameCameras();
    const double play = Call("room_add", {});
    Call("room_assign", {play, level});
    const int64_t rooms = LiveRoomCount;
    const int32_t cameras = LiveCameras();
    for (int32_t i = 0; i < 100; ++i)
        Call("room_assign", {play, i % 3 == 2 ? play : level});
    EXPECT_EQ(LiveRoomCount, rooms) << "each replaced room is freed";
    EXPECT_EQ(LiveCameras(), cameras) << "each replaced room's two cameras are freed";
    for (const double view : {0.0, 3.0}) {
        const auto own = static_cast<int32_t>(Call("room_get_camera", {play, view}));
        const CCamera* camera = CameraManager.GetCamera(own);
        ASSERT_NE(camera, nullptr) << view;
        EXPECT_TRUE(camera->resourceCamera);
        EXPECT_NE(own, static_cast<int32_t>(Call("room_get_camera", {level, view})));
    }
}

// Who owns a view's camera when room_assign replaces the room: the cameras made
// for the room (loaded with it, or cloned by the copy that made it) go with it;
// the game's cameras, and any camera another view still names, stay.
TEST_F(RoomCopyCameraTest, AReplacedRoomFreesOnlyTheCamerasItOwns)
{
    struct Row {
        const char* name;
        // Gives the room to replace a camera on view 0; answers the camera's id.
        std::function<int32_t(double room)> give;
        bool alive;
        bool resourceAfter;
    };
    const double level = RoomWithGameCameras();
    const double empty = Call("room_add", {});
    CRoom running;
    const auto copied = [level](double room) {
        Call("room_assign", {room, level});
        return static_cast<int32_t>(Call("room_get_camera", {room, 0}));
    };
    const Row rows[] = {
        {"cloned by the copy that made it", copied, false, false},
        {"loaded with it",
         [](double room) {
             const int32_t id = ResourceServices.createViewCamera(RoomView());
             Room_Data(static_cast<int32_t>(room))->views[0].cameraId = id;
             return id;
         },
         false, false},
        {"the game's, set with room_set_camera",
         [](double room) {
             const int32_t id = CameraManager.CreateCamera()->id;
             Call("room_set_camera", {room, 0, static_cast<double>(id)});
             return id;
         },
         true, false},
        {"its own, shared with another resource",
         [copied](double room) {
             const int32_t id = copied(room);
             Call("room_set_camera", {Call("room_add", {}), 5, static_cast<double>(id)});
             return id;
         },
         true, true},
        {"its own, shown by the running room",
         [copied, &running](double room) {
             const int32_t id = copied(room);
             running.views[2].cameraId = id;
             return id;
         },
         true, false},
        {"its own, taken off its view by room_set_camera",
         [copied](double room) {
             const int32_t id = copied(room);
             Call("room_set_camera", {room, 0, -1});
             return id;
         },
         true, false},
    };
    Runner.currentRoom = &running;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double room = Call("room_add", {});
        const int32_t id = row.give(room);
        ASSERT_NE(CameraManager.GetCamera(id), nullptr);
        Call("room_assign", {room, empty});
        const CCamera* camera = CameraManager.GetCamera(id);
        EXPECT_EQ(camera != nullptr, row.alive);
        if (camera) {
            EXPECT_EQ(camera->resourceCamera, row.resourceAfter);
        }
    }
    Runner.currentRoom = nullptr;

    // Assigned onto itself: new cameras of its own, the old ones freed.
    const double room = Call("room_add", {});
    const int32_t old = copied(room);
    const int32_t cameras = LiveCameras();
    Call("room_assign", {room, room});
    EXPECT_EQ(CameraManager.GetCamera(old), nullptr);
    const auto now = static_cast<int32_t>(Call("room_get_camera", {room, 0}));
    ASSERT_NE(CameraManager.GetCamera(now), nullptr);
    EXPECT_TRUE(CameraManager.GetCamera(now)->resourceCamera);
    EXPECT_EQ(LiveCameras(), cameras);
}

// A restart (or the game's end) frees the running and the waiting rooms, and the
// cameras cloned for their views with them: a persistent room's clones outlive its
// room end, not the room. Cameras a running room's view was given stay.
TEST_F(RoomCopyCameraTest, AGameRestartFreesTheRoomsClones)
{
    const auto waiting = static_cast<int32_t>(RoomWithGameCameras());
    const auto current = static_cast<int32_t>(RoomWithGameCameras());
    Room_Data(waiting)->persistent = true;
    const int32_t game = CameraManager.CreateCamera()->id;
    const auto own = static_cast<int32_t>(Call("room_get_camera", {Call("room_duplicate", {static_cast<double>(waiting)}), 0}));
    const int32_t cameras = LiveCameras();
    for (const bool currentPersistent : {false, true, true}) {
        SCOPED_TRACE(currentPersistent ? "the current room persistent too" : "the current room not persistent");
        Room_Data(current)->persistent = currentPersistent;
        StartRoom(waiting, false);
        SwitchRoom(current);
        ASSERT_EQ(LiveCameras(), cameras + 4) << "two clones for each room";
        Runner.currentRoom->views[5].cameraId = game;
        Runner.currentRoom->views[6].cameraId = own;
        EndGame();
        EXPECT_EQ(LiveCameras(), cameras);
        EXPECT_NE(CameraManager.GetCamera(game), nullptr);
        EXPECT_NE(CameraManager.GetCamera(own), nullptr);
    }
}

// A saved game keeps each camera's marks: after a load the room end frees the
// running room's clones and keeps the rest, as it would have without the load.
TEST_F(RoomCopyCameraTest, SavedCamerasKeepTheirCloneMarks)
{
    const double level = RoomWithGameCameras();
    const int32_t game = static_cast<int32_t>(Call("room_get_camera", {level, 0}));
    const int32_t clone = ResourceServices.cloneCamera(game);
    const int32_t persistentClone = ResourceServices.cloneCamera(game);
    CameraManager.GetCamera(persistentClone)->persistent = true;
    const int32_t own = static_cast<int32_t>(Call("room_get_camera", {Call("room_duplicate", {level}), 0}));
    struct Marks {
        bool clone, persistent, resource;
        bool operator==(const Marks&) const = default;
    };
    const auto marks = [](int32_t id) {
        const CCamera* c = CameraManager.GetCamera(id);
        return c ? Marks{c->roomCamera, c->persistent, c->resourceCamera} : Marks{};
    };
    const std::vector<std::pair<int32_t, Marks>> expected = {
        {game, {false, false, false}},
        {clone, {true, false, false}},
        {persistentClone, {true, true, false}},
        {own, {false, false, true}},
    };
    for (const auto& [id, want] : expected)
        ASSERT_EQ(marks(id), want) << id;
    MemoryTestBuffer saved;
    ASSERT_TRUE(CameraManager.Save(&saved));
    CameraManager.FreeAll();
    MemoryTestBuffer reader(saved.bytes);
    ASSERT_TRUE(CameraManager.Load(&reader));
    for (const auto& [id, want] : expected)
        EXPECT_EQ(marks(id), want) << id;
    Cameras_RoomEnd(false);
    EXPECT_EQ(CameraManager.GetCamera(clone), nullptr);
    for (const int32_t kept : {game, persistentClone, own})
        EXPECT_NE(CameraManager.GetCamera(kept), nullptr) << kept;

    // A camera without marks is written as saves without marks had it (presence 1,
    // nothing after its fields), one with marks with presence 2 and the marks last.
    MemoryTestBuffer plain;
    ASSERT_TRUE(CameraManager.Save(&plain));
    const auto word = [](const std::vector<uint8_t>& bytes, size_t at) {
        int32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    constexpr size_t kFields = (1 + 96 + 9 + 4 + 2) * 4;
    std::vector<std::pair<int32_t, int32_t>> presenceById;
    size_t at = 4;
    for (int32_t slot = 0; slot < word(plain.bytes, 0); ++slot) {
        const int32_t presence = word(plain.bytes, at);
        at += 4;
        if (presence == 0)
            continue;
        presenceById.emplace_back(word(plain.bytes, at), presence);
        at += kFields + (presence == 2 ? 4 : 0);
    }
    EXPECT_EQ(at, plain.bytes.size());
    for (const auto& [id, presence] : presenceById)
        EXPECT_EQ(presence, marks(id) == Marks{} ? 1 : 2) << id;

    // Marks no camera can carry are refused, and nothing changes.
    for (const int32_t bad : {8, 5, 0, -1}) {
        std::vector<uint8_t> bytes;
        const auto put = [&bytes](int32_t value) {
            bytes.resize(bytes.size() + 4);
            std::memcpy(bytes.data() + bytes.size() - 4, &value, 4);
        };
        put(1); // capacity
        put(2); // present, with marks
        put(0); // id
        for (size_t i = 0; i < kFields / 4 - 3; ++i)
            put(0);
        put(1); // ortho
        put(0); // rebuild
        put(bad);
        MemoryTestBuffer damaged(bytes);
        EXPECT_FALSE(CameraManager.Load(&damaged)) << bad;
        EXPECT_NE(CameraManager.GetCamera(own), nullptr) << "nothing changed";
    }
}

// Saves from before the marks have none on any camera: the resources' views keep
// their ids, and the cameras there are theirs again (room_assign frees them).
TEST_F(RoomCopyCameraTest, ASaveWithoutMarksLeavesTheResourcesTheirCameras)
{
    const double own = Call("room_duplicate", {RoomWithGameCameras()});
    const double empty = Call("room_add", {});
    const auto id = [own](double view) { return static_cast<int32_t>(Call("room_get_camera", {own, view})); };
    const int32_t ids[] = {id(0), id(3)};
    std::vector<std::pair<CCamera*, CCamera>> marked;
    for (int32_t i = 0; i < CameraManager.Capacity(); ++i) {
        if (CCamera* c = CameraManager.SlotAt(i)) {
            marked.emplace_back(c, *c);
            c->roomCamera = c->persistent = c->resourceCamera = false;
        }
    }
    MemoryTestBuffer saved;
    ASSERT_TRUE(CameraManager.Save(&saved));
    for (auto& [camera, was] : marked)
        *camera = was;
    MemoryTestBuffer reader(saved.bytes);
    ASSERT_TRUE(CameraManager.Load(&reader));
    EXPECT_EQ(id(0), ids[0]);
    EXPECT_EQ(id(3), ids[1]);
    Call("room_assign", {own, empty});
    for (const int32_t was : ids)
        EXPECT_EQ(CameraManager.GetCamera(was), nullptr) << was;
}

// A save, a change of the room resources' cameras, the load, then the game: the
// resources are not saved, so each view keeps the camera it had. On the ids the
// load gives back they named cameras the load removed (the next camera the game
// made was shown in the room), or the running room's clones.
TEST_F(RoomCopyCameraTest, AResourceKeepsItsOwnCamerasThroughALoad)
{
    struct Shown {
        float width, height;
        bool operator==(const Shown&) const = default;
    };
    // Every view of a resource that shows a camera of the resource's own.
    const auto ownViews = [] {
        std::map<std::pair<int32_t, int32_t>, Shown> views;
        for (int32_t r = 0; r < Room_Number(); ++r) {
            for (int32_t v = 0; v < 8; ++v) {
                const CRoom* room = Room_Data(r);
                const CCamera* c = room ? CameraManager.GetCamera(room->views[v].cameraId) : nullptr;
                if (c && c->resourceCamera)
                    views[{r, v}] = {c->viewWidth, c->viewHeight};
            }
        }
        return views;
    };
    // The camera id of every view of every resource.
    const auto resourceViewCameras = [] {
        std::vector<int32_t> ids;
        for (int32_t r = 0; r < Room_Number(); ++r) {
            for (int32_t v = 0; v < 8 && Room_Data(r); ++v)
                ids.push_back(Room_Data(r)->views[v].cameraId);
        }
        return ids;
    };
    const auto namedByResource = [&resourceViewCameras](int32_t id) {
        const std::vector<int32_t> ids = resourceViewCameras();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    struct Row {
        const char* name;
        // The change after the save, given the room running then and a resource of
        // cameras of its own.
        std::function<void(double running, double own)> change;
    };
    const Row rows[] = {
        {"room_assign onto itself", [](double, double own) { Call("room_assign", {own, own}); }},
        {"room_assign from the running room", [](double running, double own) { Call("room_assign", {own, running}); }},
        {"room_duplicate", [](double, double own) { Call("room_duplicate", {own}); }},
        {"room_assign after the running room's clones went",
         [](double running, double own) {
             SwitchRoom(static_cast<int32_t>(own));
             Call("room_assign", {running, own});
             Call("room_assign", {own, running});
         }},
        {"room_set_camera with a camera made after the save",
         [](double, double own) {
             Call("room_set_camera", {own, 5, static_cast<double>(CameraManager.CreateCamera()->id)});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double running = RoomWithGameCameras();
        const double own = Call("room_duplicate", {running});
        for (const double view : {0.0, 3.0}) {
            const auto id = static_cast<double>(Call("room_get_camera", {own, view}));
            Call("camera_set_view_size", {id, 120 + view, 40 + view});
        }
        StartRoom(static_cast<int32_t>(running), false);
        const double saved = Call("buffer_create", {1024, 1, 1});
        Call("game_save_buffer", {saved});
        row.change(running, own);
        const auto before = ownViews();
        Call("buffer_seek", {saved, 0, 0});
        Call("game_load_buffer", {saved});
        ASSERT_TRUE(GameSave_ProcessQueuedLoad());
        Call("buffer_delete", {saved});

        EXPECT_EQ(ownViews(), before);
        for (int32_t i = 0; i < CameraManager.Capacity(); ++i) {
            if (const CCamera* c = CameraManager.SlotAt(i); c && c->resourceCamera) {
                EXPECT_TRUE(namedByResource(c->id)) << "a resource camera no resource names: " << c->id;
            }
        }
        for (const int32_t id : resourceViewCameras()) {
            const CCamera* c = CameraManager.GetCamera(id);
            EXPECT_TRUE(id == -1 || (c && !c->roomCamera)) << "a resource names " << id;
        }

        // The game goes on: a camera of its own, then the room of the resource.
        const auto made = static_cast<int32_t>(Call("camera_create", {}));
        EXPECT_FALSE(namedByResource(made));
        SwitchRoom(static_cast<int32_t>(own));
        for (const auto& [where, shown] : ownViews()) {
            if (where.first != static_cast<int32_t>(own))
                continue;
            const CCamera* c = CameraManager.GetCamera(Runner.currentRoom->views[where.second].cameraId);
            ASSERT_NE(c, nullptr) << where.second;
            EXPECT_EQ((Shown{c->viewWidth, c->viewHeight}), shown) << where.second;
        }
        const auto after = ownViews();
        SwitchRoom(static_cast<int32_t>(running));
        EXPECT_EQ(ownViews(), after) << "the room end frees the clones only";
        EXPECT_NE(CameraManager.GetCamera(made), nullptr);
        EndGame();
    }
}

} // namespace

// room_set_camera with a camera the running room shows (view_camera[..]): that
// camera is a clone the room end frees, so the resource would be left naming an
// id the next camera the game makes takes. The resource keeps it as its own.
TEST_F(RoomCopyCameraTest, AResourceGivenARunningRoomsCloneKeepsIt)
{
    for (const bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "persistent running room" : "running room");
        const double level = RoomWithGameCameras();
        Room_Data(static_cast<int32_t>(level))->persistent = persistent;
        const double other = Call("room_add", {});
        const double elsewhere = Call("room_add", {});
        const double empty = Call("room_add", {});
        StartRoom(static_cast<int32_t>(level), false);
        const int32_t shown = Runner.currentRoom->views[0].cameraId;
        ASSERT_TRUE(CameraManager.GetCamera(shown) && CameraManager.GetCamera(shown)->roomCamera);
        Call("camera_set_view_size", {static_cast<double>(shown), 321, 123});
        Call("room_set_camera", {other, 2, static_cast<double>(shown)});
        const int32_t cameras = LiveCameras();

        SwitchRoom(static_cast<int32_t>(elsewhere));
        const auto named = static_cast<int32_t>(Call("room_get_camera", {other, 2}));
        const CCamera* kept = CameraManager.GetCamera(named);
        ASSERT_NE(kept, nullptr) << "the room end freed the resource's camera";
        EXPECT_EQ(kept->viewWidth, 321);
        const auto made = static_cast<int32_t>(Call("camera_create", {}));
        EXPECT_NE(made, named);

        SwitchRoom(static_cast<int32_t>(other));
        const CCamera* entered = CameraManager.GetCamera(Runner.currentRoom->views[2].cameraId);
        ASSERT_NE(entered, nullptr);
        EXPECT_EQ(entered->viewWidth, 321);
        EXPECT_EQ(entered->viewHeight, 123);
        EndGame();
        EXPECT_NE(CameraManager.GetCamera(named), nullptr) << "a restart frees clones only";
        // The resource replaced, its camera goes with it.
        Call("room_assign", {other, empty});
        EXPECT_EQ(CameraManager.GetCamera(named), nullptr);
        EXPECT_NE(CameraManager.GetCamera(made), nullptr);
        EXPECT_EQ(LiveCameras(), cameras - 2 + 1) << "the level's two clones went, the game made one";
    }
}

// camera_destroy of a camera got from room_get_camera: the resources' views that
// named it show no camera, rather than the next camera the game makes on that id.
TEST_F(RoomCopyCameraTest, ADestroyedCameraLeavesTheResourcesViews)
{
    const double game = RoomWithGameCameras();
    const double own = Call("room_duplicate", {game});
    const double sharing = Call("room_add", {});
    for (const double room : {game, own}) {
        const double id = Call("room_get_camera", {room, 0});
        Call("room_set_camera", {sharing, room == game ? 4.0 : 6.0, id});
        Call("camera_destroy", {id});
        EXPECT_EQ(Call("room_get_camera", {room, 0}), -1);
        EXPECT_EQ(Call("room_get_camera", {sharing, room == game ? 4.0 : 6.0}), -1);
        const auto made = static_cast<int32_t>(Call("camera_create", {}));
        Call("camera_set_view_size", {static_cast<double>(made), 77, 66});
        SwitchRoom(static_cast<int32_t>(room));
        EXPECT_EQ(Runner.currentRoom->views[0].cameraId, -1) << "the room shows the game's new camera";
        EXPECT_NE(Runner.currentRoom->views[3].cameraId, -1);
        EndGame();
        EXPECT_NE(CameraManager.GetCamera(made), nullptr);
    }
}
