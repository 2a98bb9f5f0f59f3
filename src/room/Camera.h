// Cameras: a view rectangle with follow rules and its own view and projection
// matrices; the one camera manager with its slots and the nine view slots; the
// per-frame follow of cameras and legacy views; the camera set-up for a rectangle
// with its small cache; and the cameras' part of a saved game.
#pragma once

#include "Matrix44.h"

#include <cstdint>
#include <vector>

class CInstance;
class IBuffer;

class CCamera {
public:
    CCamera();

    void Apply();
    void Begin();
    void End();
    void Update();
    void SetViewMatrix(const Matrix44& matrix);
    void SetProjMatrix(const Matrix44& matrix);
    void BuildOrtho(float cx, float cy);
    void BuildPerspective(float cx, float cy);
    void RebuildFromView();
    void CopyFrom(const CCamera& other);
    // The projection as the renderer receives it (the vertical sign applied).
    Matrix44 SentProjection() const;

    Matrix44 proj;
    Matrix44 view;
    Matrix44 viewProj;
    Matrix44 invProj;
    Matrix44 invView;
    Matrix44 invViewProj;
    float viewX = 0.0f;
    float viewY = 0.0f;
    float viewWidth = 0.0f;
    float viewHeight = 0.0f;
    float speedX = 0.0f;
    float speedY = 0.0f;
    float borderX = 0.0f;
    float borderY = 0.0f;
    float angle = 0.0f;
    int32_t target = -1;
    int32_t id = -1;
    int32_t beginScript = -1;
    int32_t endScript = -1;
    int32_t updateScript = -1;
    bool ortho2d = true;
    bool rebuild = false;
    bool roomCamera = false;
    bool persistent = false;
    // Made for a room resource's view (loaded with it, or by a room copy): it goes
    // when the last resource naming it is replaced.
    bool resourceCamera = false;

    // Destroyed while game code it ran was still using it: gone for every lookup,
    // deleted when the last hold ends.
    bool Destroyed() const { return m_destroyed; }

private:
    friend class CCameraManager;
    friend class CameraHold;
    void Recombine();

    int32_t m_holds = 0;
    bool m_destroyed = false;
};

// Keeps a camera's memory while game code that may destroy it runs (its scripts,
// the draw events between its begin and end).
class CameraHold {
public:
    explicit CameraHold(CCamera* camera);
    ~CameraHold();
    CameraHold(const CameraHold&) = delete;
    CameraHold& operator=(const CameraHold&) = delete;

private:
    CCamera* m_camera;
};

// The camera framing the view being drawn (held by the draw). Game code may destroy
// it before the view ends; its matrices still frame the rest of the view.
class CameraFraming {
public:
    explicit CameraFraming(CCamera* camera);
    ~CameraFraming();
    CameraFraming(const CameraFraming&) = delete;
    CameraFraming& operator=(const CameraFraming&) = delete;

private:
    CCamera* m_previous;
};

class CCameraManager {
public:
    static constexpr int32_t kViewSlots = 9;

    CCamera* CreateCamera();
    void AddCameraAt(CCamera* camera, int32_t index);
    CCamera* GetCamera(int32_t id);
    int32_t FindIndex(int32_t id) const;
    void SetActiveCamera(int32_t id);
    CCamera* GetActiveCamera() const { return m_active; }
    CCamera* CloneCamera(int32_t id);
    // A camera for a room resource's view record; answers its id.
    int32_t CreateCameraFromView(int32_t x, int32_t y, int32_t width, int32_t height, int32_t speedX, int32_t speedY,
                                 int32_t borderX, int32_t borderY, int32_t target);
    // Frees the camera of that id wherever it is referred to (active, last hit, view
    // slots, default camera).
    void DestroyCamera(int32_t id);
    void FreeAll();
    bool Save(IBuffer* buffer) const;
    // All or nothing: a damaged record changes nothing and answers false.
    bool Load(IBuffer* buffer);
    // The same in two steps: the saved cameras read and checked (nothing changes;
    // false leaves none), then put in place of every camera.
    static bool ReadSaved(IBuffer* buffer, std::vector<CCamera*>* out);
    void ApplySaved(std::vector<CCamera*>& cameras);

    // The script instance (self of camera scripts when the collector is off).
    CInstance* scriptInstance = nullptr;
    CCamera* viewSlots[kViewSlots] = {};
    int32_t searchStart = 0;
    int32_t lastHit = -1;

    int32_t Capacity() const { return m_capacity; }
    CCamera* SlotAt(int32_t index) const { return index >= 0 && index < m_capacity ? m_slots[index] : nullptr; }
    // The search start becomes the last hit (after the rooms' view cameras).
    void MarkSearchStart() { searchStart = lastHit + 1 > 0 ? lastHit + 1 : 0; }
    void RoomEnd(bool persistentRoom);
    void FillViewSlots();

private:
    void Grow(int32_t capacity);
    void FreeSlot(int32_t index);

    CCamera* m_active = nullptr;
    CCamera** m_slots = nullptr;
    int32_t m_capacity = 0;
};

extern CCameraManager CameraManager;
extern int32_t DefaultCameraId;

void Camera_CreateDefault();
void Camera_SetupForRect(float x, float y, float width, float height, float angle, CCamera* camera);
void Camera_SetupDefaultForTarget(float x, float y, float width, float height, float angle);
void Camera_ClearCache();
void RunCameraScript(CCamera* camera, int32_t script);
// Inverts in place; false (unchanged) for a zero determinant.
bool MatrixInverse(Matrix44* matrix);
uint32_t ColourToARGB(uint32_t colour, uint32_t alphaByte);
uint32_t AlphaToByte(float alpha);

// The follow rule on one axis: the new view position for the view at `view` of
// `size` showing a target at `p`, with its border, speed limit (negative: none) and
// the room's size.
float Camera_FollowAxis(float view, float size, float border, float speed, float roomSize, float p);
// The instance a target follows: the first live, active instance of an object (or
// its descendants) for an index below 100000, else that instance; null for none.
CInstance* Camera_FollowTarget(int32_t target);

// The four corners of a camera's view in the room: the clip-space corners (-1, 1),
// (1, 1), (1, -1), (-1, -1) through its inverse view-projection (x, y pairs, no
// division). False (unwritten) for no camera of that id.
bool Camera_ViewCorners(int32_t id, float corners[8]);
// The camera the drawing is framed by: the active one, or else a view's camera
// destroyed while its view is drawn, to the view's end.
CCamera* Camera_Drawing();
// That camera: 0 none, 1 an unrotated orthographic 2D one, 2 any other.
int32_t Camera_ActiveKind();

// Room start and end of the views' cameras.
void Cameras_RoomStart();
void Cameras_RoomEnd(bool persistentRoom);

class CRoom;
// A camera cloned for a running room or a room copy, once a resource names it,
// becomes that resource's own; other cameras stay whose they are.
void Cameras_KeepForResource(int32_t id);
// A room resource leaves the registry: its own cameras that nothing else names are
// freed; one a running room shows is left to the game.
void Cameras_FreeRoomCameras(const CRoom& room);
// A running or waiting room is freed: the clones made for its views go, even those
// a persistent room kept.
void Cameras_FreeRoomClones(const CRoom& room);
// A resource's view stopped naming this camera (room_set_camera): when no resource
// names it any more it is the game's.
void Cameras_ViewCameraReplaced(int32_t id);
// camera_destroy: the resources' views that named the camera name none, so the
// next camera made on that id is not shown in their rooms.
void Cameras_DestroyForGame(int32_t id);
#ifdef ENGINE_FUZZ_CHECKS
// Every resource camera is named by a resource's view, and none is also a clone for
// a running room.
void Cameras_CheckOwnership();
#endif
