// room_duplicate and room_assign as the program installs them: the copy's cameras
// are clones made by the camera manager, and they outlive the room-end clean-up
// that deletes the other cameras cloned for a running room.
#include "BuiltinCall.h"
#include "Camera.h"
#include "InterfaceTestSupport.h"
#include "ResourceServices.h"
#include "RunnerModules.h"
#include "ScriptValue.h"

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

} // namespace
