// Installs the layer manager where the lower folders call it.
#include "RoomModule.h"

#include "AppSurface.h"
#include "AppSurfaceBuiltins.h"
#include "FrameRenderer.h"
#include "GuiSettings.h"
#include "PlatformModule.h"
#include "RoomDraw.h"
#include "Surfaces.h"

#include "BufferRecord.h"
#include "BuiltinGroups.h"
#include "CInstance.h"
#include "Camera.h"
#include "CameraBuiltins.h"
#include "GameDataHooks.h"
#include "GameSave.h"
#include "CRoom.h"
#include "DrawEmitters.h"
#include "DoubleToInteger.h"
#include "InterfaceHooks.h"
#include "LayerBuiltinSupport.h"
#include "Layers.h"
#include "MainLoop.h"
#include "ResourceBuiltinServices.h"
#include "ResourceServices.h"
#include "RunnerHooks.h"
#include "TextureEmitters.h"
#include "ViewPorts.h"
#include "RunnerState.h"
#include "WorldHooks.h"

namespace {

// Joins the layer, camera and GUI code to the hook tables through which the rest of the program
// calls it. Room_Install fills those tables, partly with the small adapters below and partly with
// manager functions directly, and Room_Remove sets the same entries back to null before it frees
// the layer pools. The adapters keep no state of their own: where a hook passes no room, the layer
// ones work on Runner.currentRoom as it stands at the call. For saved games, cameras are read into
// a staged list that is later applied or freed, while layers are read straight into their room.
CRoom* Current()
{
    return Runner.currentRoom;
}

void BuildLayers(CRoom* room, const GameImage& image)
{
    CLayerManager::BuildLayersFromData(room, image);
}

void CopyLayers(CRoom* room, const CRoom& source)
{
    CLayerManager::CopyRoomLayers(room, &source);
}

void RefileForDepth(CInstance* instance)
{
    CLayerManager::UpdateInstanceDepth(Current(), instance);
}

// The new state passed by the hook is dropped. The manager receives just the room and the
// instance, so this argument cannot affect the result.
void SetElementActive(CInstance* instance, bool)
{
    CLayerManager::UpdateInstanceActivation(Current(), instance);
}

float LayerDepth(CLayer* layer)
{
    // A null layer gives 0, the same answer as a real layer at depth 0, so a caller cannot tell
    // the two apart from the result.
    return layer ? static_cast<float>(layer->depth) : 0.0f;
}

// A record instance takes the element the room data made for its id.
void PlaceRecordInstance(CRoom* room, CInstance* instance)
{
    if (!room || !room->layerSet || !instance)
        return;
    // The lookup goes by instance id in the room's own element table. An instance with no element
    // there, or whose element has no layer yet, is left unplaced without any report.
    CLayerElement* element = room->layerSet->instanceElements.FindValue(instance->id);
    if (element && element->layer)
        CLayerManager::AddInstanceToLayer(room, element->layer, instance);
}

const char* LayerNameOf(CInstance* instance)
{
    // The flag is tested first, so layerId is used only for an instance that is marked as being on
    // a layer.
    if (!instance || !(instance->instanceFlags & kInstanceOnLayer))
        return nullptr;
    const CLayer* layer = CLayerManager::GetLayerFromID(Current(), instance->layerId);
    // A dynamic layer gives null just as a missing one does. The name returned is the layer's own
    // pointer, so it must not be kept longer than the layer.
    return layer && !layer->dynamic ? layer->name : nullptr;
}

int32_t LayerIdForName(CRoom* room, const char* name, float depth)
{
    // The name decides and the depth counts only for a new layer. If the named layer exists at
    // depth 100 and the caller passes 300, its id is returned and its depth stays 100.
    CLayer* layer = CLayerManager::GetLayerFromName(room, name);
    if (!layer)
        layer = CLayerManager::AddLayer(room, DoubleToInt32Trunc(depth), name);
    return layer ? layer->id : -1;
}

bool RoomLayer(int32_t layerId, bool* dynamicLayer)
{
    const CLayer* layer = CLayerManager::GetLayerFromID(Current(), layerId);
    // The flag is written only when the layer is found, and a caller that does not need it may
    // pass null. After a false result it still holds whatever the caller put there.
    if (layer && dynamicLayer)
        *dynamicLayer = layer->dynamic;
    return layer != nullptr;
}

void RemoveInstance(CInstance* instance)
{
    CLayerManager::RemoveInstance(Current(), instance);
}

void AddInstanceById(int32_t layerId, CInstance* instance)
{
    CRoom* room = Current();
    CLayerManager::AddInstanceToLayer(room, CLayerManager::GetLayerFromID(room, layerId), instance);
}

void AnimateCurrent()
{
    Room_AnimateLayers(Current());
}

void RoomStart(CRoom* room)
{
    CLayerManager::InitRoomRuntime(room);
    Cameras_RoomStart();
    UpdateWindowSizeForRoom();
}

void RoomEnd(CRoom* room)
{
    // A null room counts as not persistent here. The cameras are ended before the layers' run-time
    // state is cleaned.
    Cameras_RoomEnd(room && room->persistent);
    CLayerManager::CleanRoomRuntime(room);
}

void ResetCameras()
{
    // The order matters: the default camera is created last, because FreeAll would otherwise take
    // it away with the rest, and the cache is cleared between the two so that it does not carry
    // over from the freed cameras.
    CameraManager.FreeAll();
    Camera_ClearCache();
    Camera_CreateDefault();
}

int32_t CameraForView(const RoomView& view)
{
    // The casts cut any fraction toward zero, so 10.75 becomes 10 and -10.75 becomes -10. Speeds
    // and borders are passed on without a cast.
    return CameraManager.CreateCameraFromView(static_cast<int32_t>(view.viewX), static_cast<int32_t>(view.viewY),
                                              static_cast<int32_t>(view.viewWidth),
                                              static_cast<int32_t>(view.viewHeight), view.speedH, view.speedV,
                                              view.borderH, view.borderV, view.object);
}

int32_t CloneCamera(int32_t id)
{
    const CCamera* clone = CameraManager.CloneCamera(id);
    return clone ? clone->id : -1;
}

void RoomsLoaded()
{
    CameraManager.MarkSearchStart();
}

// What the surface stack asks of the cameras and the GUI pass.
bool ActiveCamera(SurfaceCameraView* out)
{
    // The output is filled only on a true result; with no camera drawing it is left untouched.
    const CCamera* camera = Camera_Drawing();
    if (!camera)
        return false;
    out->x = camera->viewX;
    out->y = camera->viewY;
    out->width = camera->viewWidth;
    out->height = camera->viewHeight;
    out->angle = camera->angle;
    out->view = camera->view;
    out->projection = camera->proj;
    return true;
}

void SurfaceView(int32_t width, int32_t height)
{
    // The view starts at the origin with no rotation, so a 256 by 128 surface gets the rectangle
    // 0, 0, 256, 128.
    Camera_SetupDefaultForTarget(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f);
}

void CameraRect(float x, float y, float width, float height, float angle)
{
    Camera_SetupForRect(x, y, width, height, angle, Camera_Drawing());
}

bool CameraMatrices(const Matrix44& view, const Matrix44& projection)
{
    CCamera* camera = Camera_Drawing();
    if (!camera)
        return false;
    // Both matrices are set before Apply, so that it works from the new pair and not from one new
    // and one old. They are set on the drawing camera itself, not on a temporary one. A false
    // result means there was no camera and nothing changed.
    camera->SetViewMatrix(view);
    camera->SetProjMatrix(projection);
    camera->Apply();
    return true;
}

bool DrawingGUI()
{
    return GuiSettings.guiPass;
}

// Sprites are culled against the view rectangle only under an unrotated
// orthographic camera; any other camera may show what lies beyond it.
bool PerspectiveCamera()
{
    return Format2Game && Camera_ActiveKind() == 2;
}

// The cameras and layers of a saved game: read whole, put in place only when the
// rest of the load has been read too.
bool WriteSavedCameras(IBuffer* buffer)
{
    return CameraManager.Save(buffer);
}

// The result is an opaque list owned by the caller, who must pass it to exactly one of
// ApplySavedCameras and FreeSavedCameras, since either one deletes it. Null means the read failed;
// a successful read of no cameras still gives a list.
void* ReadSavedCameras(IBuffer* buffer)
{
    auto* cameras = new std::vector<CCamera*>();
    if (CCameraManager::ReadSaved(buffer, cameras))
        return cameras;
    delete cameras;
    return nullptr;
}

void ApplySavedCameras(void* staged)
{
    auto* cameras = static_cast<std::vector<CCamera*>*>(staged);
    // Only the list is deleted after this call. The cameras in it have been handed to the manager,
    // so deleting them here as FreeSavedCameras does would pull them from under it.
    CameraManager.ApplySaved(*cameras);
    delete cameras;
}

void FreeSavedCameras(void* staged)
{
    auto* cameras = static_cast<std::vector<CCamera*>*>(staged);
    // The list holds raw pointers, so deleting it alone would leak the cameras.
    for (CCamera* camera : *cameras)
        delete camera;
    delete cameras;
}

bool WriteSavedLayers(CRoom* room, IBuffer* buffer)
{
    BufferRecordWriter w(buffer);
    const RoomLayerSet* set = room->layerSet;
    // A room without a layer set writes a count of 0, which reads back as an empty list. Otherwise
    // the count must match the chain walked below, because the reader expects exactly that many
    // records.
    w.S32(set ? set->layers.count : 0);
    bool ok = w.Ok();
    for (CLayer* layer = set ? set->layers.first : nullptr; layer && ok; layer = layer->next)
        ok = CLayerManager::SerialiseLayer(room, layer, buffer);
    return ok;
}

bool ReadSavedLayers(CRoom* room, IBuffer* buffer)
{
    // A layer record holds at least its id, an empty name and eleven more items.
    constexpr int64_t kLayerMinBytes = 4 + 1 + 10 * 4 + 4 * 4;
    BufferRecordReader r(buffer);
    // The smallest record comes to 4 + 1 + 40 + 16 = 61 bytes, so a count of 10 needs at least 610
    // bytes of data. Change the constant whenever the layer record changes.
    const int32_t count = r.Count(kLayerMinBytes);
    bool ok = r.Ok();
    // Reading stops at the first record that fails. There is no staging as with the cameras: each
    // record is given the room itself.
    for (int32_t i = 0; i < count && ok; ++i)
        ok = CLayerManager::DeserialiseLayer(room, buffer);
    return ok;
}

// A loaded room becomes current without its start: its layers' run-time state
// (placing its instances), the views' cameras and the window size.
void SavedRoomLoaded(CRoom* room)
{
    CLayerManager::InitRoomRuntime(room);
    // Cameras are started only for second-format games here, while RoomStart does it without this
    // test. The window size is updated in both cases.
    if (Format2Game)
        Cameras_RoomStart();
    UpdateWindowSizeForRoom();
}

} // namespace

void Room_Install()
{
    Views_Init();
    ResourceServices.buildRoomLayers = BuildLayers;
    ResourceServices.copyRoomLayers = CopyLayers;
    ResourceServices.clearRoomLayers = CLayerManager::ClearRoomLayers;
    ResourceServices.freeRoomLayers = LayerList_Free;
    WorldHooks.layerRefileForDepth = RefileForDepth;
    WorldHooks.layerSetElementActive = SetElementActive;
    // Manager functions whose signatures fit the hook are installed as they are. An adapter is
    // used where the room must be supplied or the result converted.
    WorldHooks.layerAddInstance = CLayerManager::AddInstance;
    WorldHooks.layerAddInstanceToLayer = CLayerManager::AddInstanceToLayer;
    WorldHooks.layerDepth = LayerDepth;
    WorldHooks.layerPlaceRecordInstance = PlaceRecordInstance;
    WorldHooks.layerRoomStart = RoomStart;
    WorldHooks.layerRoomEnd = RoomEnd;
    WorldHooks.runningRoomFreed = Cameras_FreeRoomClones;
    GameLoadHooks.resetCameras = ResetCameras;
    ResourceServices.createViewCamera = CameraForView;
    ResourceServices.cloneCamera = CloneCamera;
    ResourceServices.roomsLoaded = RoomsLoaded;
    ResourceBuiltinServices.keepClonedCamera = Cameras_KeepForResource;
    ResourceBuiltinServices.viewCameraReplaced = Cameras_ViewCameraReplaced;
    ResourceServices.freeRoomCameras = Cameras_FreeRoomCameras;
    BuiltinGroup_Install(BuiltinGroup::Camera, RegisterCameraBuiltins);
    BuiltinGroup_Install(BuiltinGroup::Layer, RegisterLayerBuiltins);
    WorldHooks.layerNameOf = LayerNameOf;
    WorldHooks.layerIdForName = LayerIdForName;
    WorldHooks.layerFromId = CLayerManager::GetLayerFromID;
    WorldHooks.layerFromName = CLayerManager::GetLayerFromName;
    InterfaceHooks.roomLayer = RoomLayer;
    InterfaceHooks.layerRemoveInstance = RemoveInstance;
    InterfaceHooks.layerAddInstance = AddInstanceById;
    StepStages.layerUpkeep = AnimateCurrent;
    // The application surface is reset before drawRoom is set, so a frame drawn through the hook
    // starts from the reset state.
    AppSurface_Reset();
    FrameRenderer.drawRoom = DrawRoom;
    GuiHooks.applyTransform = GUI_ApplyTransform;
    PlatformFamilies.applicationSurface = RegisterApplicationSurfaceBuiltins;
    SurfaceHooks.activeCamera = ActiveCamera;
    SurfaceHooks.setSurfaceView = SurfaceView;
    SurfaceHooks.setCameraRect = CameraRect;
    SurfaceHooks.setCameraMatrices = CameraMatrices;
    SurfaceHooks.drawingGUI = DrawingGUI;
    SurfaceHooks.restoreGUIView = GUI_RestoreView;
    WorldHooks.viewCameraCorners = Camera_ViewCorners;
    TextureEmitterHooks.activeCameraKind = Camera_ActiveKind;
    DrawEmitters.perspectiveCamera = PerspectiveCamera;
    GameSaveHooks.writeCameras = WriteSavedCameras;
    // The read, apply and free hooks share one list type behind a void pointer, so they must be
    // replaced together.
    GameSaveHooks.readCameras = ReadSavedCameras;
    GameSaveHooks.applyCameras = ApplySavedCameras;
    GameSaveHooks.freeCameras = FreeSavedCameras;
    GameSaveHooks.writeLayers = WriteSavedLayers;
    GameSaveHooks.readLayers = ReadSavedLayers;
    GameSaveHooks.roomLoaded = SavedRoomLoaded;
}

void Room_Remove()
{
    GameSaveHooks.roomLoaded = nullptr;
    GameSaveHooks.readLayers = nullptr;
    GameSaveHooks.writeLayers = nullptr;
    GameSaveHooks.freeCameras = nullptr;
    GameSaveHooks.applyCameras = nullptr;
    GameSaveHooks.readCameras = nullptr;
    GameSaveHooks.writeCameras = nullptr;
    DrawEmitters.perspectiveCamera = nullptr;
    TextureEmitterHooks.activeCameraKind = nullptr;
    WorldHooks.viewCameraCorners = nullptr;
    BuiltinGroup_Install(BuiltinGroup::Layer, nullptr);
    SurfaceHooks.restoreGUIView = nullptr;
    SurfaceHooks.drawingGUI = nullptr;
    SurfaceHooks.setCameraMatrices = nullptr;
    SurfaceHooks.setCameraRect = nullptr;
    SurfaceHooks.setSurfaceView = nullptr;
    SurfaceHooks.activeCamera = nullptr;
    PlatformFamilies.applicationSurface = nullptr;
    GuiHooks.applyTransform = nullptr;
    FrameRenderer.drawRoom = nullptr;
    BuiltinGroup_Install(BuiltinGroup::Camera, nullptr);
    ResourceServices.freeRoomCameras = nullptr;
    ResourceBuiltinServices.viewCameraReplaced = nullptr;
    ResourceBuiltinServices.keepClonedCamera = nullptr;
    ResourceServices.roomsLoaded = nullptr;
    ResourceServices.cloneCamera = nullptr;
    ResourceServices.createViewCamera = nullptr;
    GameLoadHooks.resetCameras = nullptr;
    // The save, surface and resource hooks that reach cameras are already null at this point, so
    // none of them can ask for a camera that has been freed.
    CameraManager.FreeAll();
    StepStages.layerUpkeep = nullptr;
    InterfaceHooks.layerAddInstance = nullptr;
    InterfaceHooks.layerRemoveInstance = nullptr;
    InterfaceHooks.roomLayer = nullptr;
    WorldHooks.layerFromName = nullptr;
    WorldHooks.layerFromId = nullptr;
    WorldHooks.layerIdForName = nullptr;
    WorldHooks.layerNameOf = nullptr;
    WorldHooks.layerRoomEnd = nullptr;
    WorldHooks.runningRoomFreed = nullptr;
    WorldHooks.layerRoomStart = nullptr;
    WorldHooks.layerPlaceRecordInstance = nullptr;
    WorldHooks.layerDepth = nullptr;
    WorldHooks.layerAddInstanceToLayer = nullptr;
    WorldHooks.layerAddInstance = nullptr;
    WorldHooks.layerSetElementActive = nullptr;
    WorldHooks.layerRefileForDepth = nullptr;
    ResourceServices.freeRoomLayers = nullptr;
    ResourceServices.clearRoomLayers = nullptr;
    ResourceServices.copyRoomLayers = nullptr;
    ResourceServices.buildRoomLayers = nullptr;
    // The pools go last, once the layer hooks are cleared, so no call through those can reach
    // pooled memory after it is released.
    LayerPools::FreeAll();
}
