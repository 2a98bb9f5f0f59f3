// Bytes as a saved game through game_load_buffer, carried out as the next step
// carries it out. A load that went through is undone with the game's own save.
// The fuzz build checks after each load that the room resources, which a save
// leaves out, still show the cameras of their own on the views that showed them:
// any save but the game's own holds other cameras on their ids.
#include "FuzzSupport.h"

#include "Buffer.h"
#include "BufferTable.h"
#include "CRoom.h"
#include "Camera.h"
#include "GameSave.h"
#include "RoomRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> g_start; // the game as it started, saved

#ifdef ENGINE_FUZZ_CHECKS
std::vector<const RoomView*> ViewsShowingTheirOwn()
{
    std::vector<const RoomView*> views;
    for (int32_t i = 0; i < Room_Number(); ++i) {
        const CRoom* room = Room_Data(i);
        for (int32_t v = 0; room && v < 8; ++v) {
            const CCamera* camera = CameraManager.GetCamera(room->views[v].cameraId);
            if (camera && camera->resourceCamera)
                views.push_back(&room->views[v]);
        }
    }
    return views;
}
#endif

bool LoadBytes(const uint8_t* data, size_t size)
{
#ifdef ENGINE_FUZZ_CHECKS
    const std::vector<const RoomView*> own = ViewsShowingTheirOwn();
#endif
    const int32_t index = Buffer_Create(size ? static_cast<int32_t>(size) : 1, buffer_fixed, 1);
    if (size)
        std::memcpy(Buffer_GetByIndex(index)->data, data, size);
    fuzz::CallNumber("game_load_buffer", {static_cast<double>(index)});
    const bool loaded = GameSave_ProcessQueuedLoad();
    Buffer_Destroy(index);
#ifdef ENGINE_FUZZ_CHECKS
    for (const RoomView* view : own) {
        const CCamera* camera = CameraManager.GetCamera(view->cameraId);
        if (!camera || !camera->resourceCamera) {
            std::fprintf(stderr, "fuzz: a load took a room resource's view off its own camera\n");
            std::abort();
        }
    }
    Cameras_CheckOwnership();
#endif
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start("world_save");
    if (g_start.empty()) {
        // The game's rooms show no views: a copy of one that shows the game's camera
        // is a room resource with a camera of its own, which saves leave out.
        const double camera = fuzz::CallNumber("camera_create");
        ScriptValue answer = fuzz::Call("room_set_camera", {1.0, 0.0, camera});
        fuzz::Release(&answer);
        fuzz::CallNumber("room_duplicate", {1.0});
        const int32_t index = Buffer_Create(1024, buffer_grow, 1);
        GameSave_SaveToBuffer(index);
        const Buffer_Standard* buffer = Buffer_GetByIndex(index);
        g_start.assign(buffer->data, buffer->data + buffer->position);
        Buffer_Destroy(index);
    }
    if (size > (1u << 24))
        return 0;
    if (LoadBytes(data, size))
        LoadBytes(g_start.data(), g_start.size());
    return 0;
}
