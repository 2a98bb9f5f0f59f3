// Cameras, the camera manager, following, the rectangle set-up cache and the saved
// camera record.
#include "Camera.h"

#include "ArgGetters.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "GPUStateCache.h"
#include "GarbageCollector.h"
#include "IBuffer.h"
#include "InstanceCollision.h"
#include "ObjectAlloc.h"
#include "QZObjectBase.h"
#include "RoomFlow.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"
#include "TransformState.h"
#include "ViewArea.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

// Keeps the game's cameras in a growing slot array, turns each camera's rectangle or matrices into
// what the renderer needs, and saves and restores them. A camera's id is its slot index, so views,
// scripts and saves name cameras by number and look them up through the manager. Setting a view or
// projection matrix refreshes the inverses and the combined matrices, and Apply sends the result
// to the renderer. Three marks (room clone, persistent, resource) decide who frees a camera, and
// the room start, room end and load code below keeps them consistent.
CCameraManager CameraManager;
int32_t DefaultCameraId = -1;

namespace {

constexpr float kTwoPi = 6.2831855f;

Matrix44 Identity()
{
    Matrix44 m;
    Matrix_Identity(&m);
    return m;
}

Matrix44 Zero()
{
    Matrix44 m;
    std::memset(&m, 0, sizeof m);
    return m;
}

float Distance(const float a[3], const float b[3])
{
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    const float dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Eye and target share x and y, so the camera looks straight along z. The angle only turns the up
// vector: 0 degrees gives (0, 1) and 90 gives (-1, 0).
void LookAt(Matrix44* out, float cx, float cy, float eyeZ, float angle)
{
    const float a = -angle * kDegreesToRadians;
    const float eye[3] = {cx, cy, eyeZ};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    Matrix_BuildLookAt(out, eye, at, up);
}

CRoom* Room()
{
    return Runner.currentRoom;
}

} // namespace

// Inverts into a local first, so a singular matrix is left as it was and the result is false.
bool MatrixInverse(Matrix44* matrix)
{
    Matrix44 inverse;
    if (!Matrix_Invert(&inverse, *matrix))
        return false;
    *matrix = inverse;
    return true;
}

// Replaces the top byte of the colour: 0x123456 with alpha 0x80 becomes 0x80123456.
uint32_t ColourToARGB(uint32_t colour, uint32_t alphaByte)
{
    return (colour & 0xFFFFFF) | (alphaByte << 24);
}

// Clamps to 0 to 1 and then truncates, so 0.5 gives 127 and 1 gives 255.
uint32_t AlphaToByte(float alpha)
{
    const float clamped = std::clamp(alpha, 0.0f, 1.0f);
    return static_cast<uint32_t>(clamped * 255.0f);
}

// The combined matrices stay zero until a setter calls Recombine; view and projection start as
// identity.
CCamera::CCamera()
    : proj(Identity()), view(Identity()), viewProj(Zero()), invProj(Identity()), invView(Identity()),
      invViewProj(Zero())
{
}

// Must run after each change of view or proj, since Apply and Camera_ViewCorners read the combined
// inverse. Both matrix setters end with it.
void CCamera::Recombine()
{
    Matrix_Multiply(&viewProj, view, proj);
    invViewProj = viewProj;
    // A singular matrix keeps a copy of itself as its inverse.
    MatrixInverse(&invViewProj);
    // ortho2d holds when x, y and depth do not mix in the projection, there is no perspective term
    // (p[11]), and view depth does not depend on world x or y. Rotation about z still passes, as
    // it touches neither v[2] nor v[6].
    const float* p = proj.m;
    const float* v = view.m;
    ortho2d = p[1] == 0.0f && p[2] == 0.0f && p[4] == 0.0f && p[6] == 0.0f && p[8] == 0.0f && p[9] == 0.0f &&
              p[11] == 0.0f && v[2] == 0.0f && v[6] == 0.0f;
}

void CCamera::SetViewMatrix(const Matrix44& matrix)
{
    view = matrix;
    invView = matrix;
    MatrixInverse(&invView);
    Recombine();
}

void CCamera::SetProjMatrix(const Matrix44& matrix)
{
    proj = matrix;
    invProj = matrix;
    MatrixInverse(&invProj);
    Recombine();
}

// With the eye at z -16000 and a depth range of 0 to 32000, world z from -16000 to 16000 is
// visible.
void CCamera::BuildOrtho(float cx, float cy)
{
    Matrix44 v;
    Matrix44 p;
    LookAt(&v, cx, cy, -16000.0f, angle);
    Matrix_BuildOrtho(&p, viewWidth, viewHeight, 0.0f, 32000.0f);
    // This first call combines the new view with the old projection; the combined matrices are
    // right only after the second setter.
    SetViewMatrix(v);
    SetProjMatrix(p);
    rebuild = false;
}

// The eye stands viewWidth in front of z 0, and the height is passed as a negative ratio: 640 by
// 360 gives -0.5625. viewWidth must not be 0.
void CCamera::BuildPerspective(float cx, float cy)
{
    Matrix44 v;
    Matrix44 p;
    LookAt(&v, cx, cy, -viewWidth, angle);
    Matrix_BuildPerspective(&p, 1.0f, -(viewHeight / viewWidth), 1.0f, 32000.0f);
    SetViewMatrix(v);
    SetProjMatrix(p);
    rebuild = false;
}

// Keeps the camera's present kind of projection: m[11] is 0 when there is no perspective term, and
// only then is an orthographic one built.
void CCamera::RebuildFromView()
{
    const float cx = viewX + viewWidth / 2.0f;
    const float cy = viewY + viewHeight / 2.0f;
    if (proj.m[11] == 0.0f)
        BuildOrtho(cx, cy);
    else
        BuildPerspective(cx, cy);
}

// Negates m[4] to m[7], the factors of view-space y, when the renderer's vertical sign is not -1.
// It works on a copy, so proj still matches its stored inverses.
Matrix44 CCamera::SentProjection() const
{
    Matrix44 sent = proj;
    if (GR_GetVerticalSign() != -1) {
        for (int32_t column = 0; column < 4; ++column)
            sent.m[4 + column] = -sent.m[4 + column];
    }
    return sent;
}

// Derives the view area from the matrices rather than from viewX and viewWidth, so cameras given
// their own matrices also report the right area.
void CCamera::Apply()
{
    if (rebuild)
        RebuildFromView();
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
    float degrees = 0.0f;
    if (proj.m[11] == 0.0f) {
        const float left[3] = {-1.0f, 0.0f, 0.0f};
        const float right[3] = {1.0f, 0.0f, 0.0f};
        const float bottom[3] = {0.0f, -1.0f, 0.0f};
        const float top[3] = {0.0f, 1.0f, 0.0f};
        float l[3], r[3], b[3], t[3];
        // Takes the midpoints of the four clip-space edges back into the world. The distance from
        // left to right is the visible width, and from bottom to top the height, whatever the
        // rotation.
        Matrix_TransformPoint(invViewProj, left, l);
        Matrix_TransformPoint(invViewProj, right, r);
        Matrix_TransformPoint(invViewProj, bottom, b);
        Matrix_TransformPoint(invViewProj, top, t);
        width = Distance(l, r);
        height = Distance(b, t);
        // The inverse view's translation is the eye position, which is the centre of the view, so
        // half the size is taken off to get the corner.
        x = invView.m[12] - width / 2.0f;
        y = invView.m[13] - height / 2.0f;
        const float ux = t[0] - b[0];
        const float uy = t[1] - b[1];
        const float length = std::sqrt(ux * ux + uy * uy);
        if (length > 0.0f) {
            // acos gives only 0 to 180 degrees, so an up direction leaning to negative x is
            // mirrored into the other half: (-1, 0) gives 90, then 270. The clamp keeps rounding
            // from pushing the argument out of acos's range.
            float radians = std::acos(std::clamp(uy / length, -1.0f, 1.0f));
            if (ux / length < 0.0f)
                radians = kTwoPi - radians;
            degrees = radians * 360.0f / kTwoPi;
        }
    } else if (CRoom* room = Room()) {
        // With a perspective term the edges give no single rectangle, so the whole room is the
        // view area; with no room it stays at 0, 0, 1, 1.
        width = static_cast<float>(room->width);
        height = static_cast<float>(room->height);
    }
    GR_SetViewArea(x, y, width, height, degrees);
    const Matrix44 sent = SentProjection();
    GR_SetMatrices(nullptr, &view, &sent);
}

void CCamera::Begin()
{
    RunCameraScript(this, beginScript);
}

void CCamera::End()
{
    RunCameraScript(this, endScript);
}

// Moves one axis of the view just far enough to keep p inside the border. With view 0, size 640,
// border 100 and p 600, the far edge needs 700, so the view moves to 60; a speed of 4 cuts that to
// 4.
float Camera_FollowAxis(float view, float size, float border, float speed, float roomSize, float p)
{
    float moved = view;
    // Borders that meet or overlap leave no free zone, so p is centred instead.
    if (2.0f * border >= size)
        moved = p - size / 2.0f;
    else if (view > p - border)
        moved = p - border;
    else if (p + border > view + size)
        moved = p + border - size;
    moved = std::max(0.0f, moved);
    // This comes after the clamp to 0, so a room smaller than the view gives a negative position:
    // room 500 and size 640 give -140.
    if (moved + size > roomSize)
        moved = roomSize - size;
    // The speed limit comes last and can hold the view outside the room for some steps while it
    // catches up. A negative speed means no limit.
    if (speed >= 0.0f)
        moved = std::clamp(moved, view - speed, view + speed);
    return moved;
}

// A target below 100000 is an object index and yields its first instance that is neither marked
// nor deactivated; from 100000 up it is an instance id. Negative targets follow nothing.
CInstance* Camera_FollowTarget(int32_t target)
{
    if (target < 0)
        return nullptr;
    if (target < 100000) {
        CObjectType* type = ObjectType_Find(target);
        for (auto* node = type ? type->allInstances.Head() : nullptr; node; node = node->next) {
            CInstance* instance = node->element;
            if (instance && !instance->IsMarked() && !instance->IsDeactivated())
                return instance;
        }
        return nullptr;
    }
    CInstance* instance = GetInstanceById(target);
    return instance && !instance->IsMarked() && !instance->IsDeactivated() ? instance : nullptr;
}

void CCamera::Update()
{
    // An update script takes the place of following. The rebuild flag is read after the script, so
    // the camera must outlive it; a CameraHold around the call ensures that.
    if (updateScript != -1) {
        RunCameraScript(this, updateScript);
    } else if (CInstance* followed = Camera_FollowTarget(target); followed && Room()) {
        if (followed->instanceFlags & kInstanceBBoxDirty)
            Compute_BoundingBox(followed, true);
        // Following uses the whole-number position, so an instance at 100.7 counts as 100 and
        // small movements within a pixel do not shift the view.
        const float px = std::floor(followed->x);
        const float py = std::floor(followed->y);
        viewX = Camera_FollowAxis(viewX, viewWidth, borderX, speedX, static_cast<float>(Room()->width), px);
        viewY = Camera_FollowAxis(viewY, viewHeight, borderY, speedY, static_cast<float>(Room()->height), py);
        const float cx = viewX + viewWidth / 2.0f;
        const float cy = viewY + viewHeight / 2.0f;
        if (proj.m[11] == 0.0f)
            BuildOrtho(cx, cy);
        else
            BuildPerspective(cx, cy);
    }
    if (rebuild)
        RebuildFromView();
}

// Takes only matrices, rectangle and angle. The id, follow target, scripts and marks stay, which
// the rectangle cache relies on because it uses an entry's target as a frame stamp.
void CCamera::CopyFrom(const CCamera& other)
{
    proj = other.proj;
    view = other.view;
    viewProj = other.viewProj;
    invProj = other.invProj;
    invView = other.invView;
    invViewProj = other.invViewProj;
    viewX = other.viewX;
    viewY = other.viewY;
    viewWidth = other.viewWidth;
    viewHeight = other.viewHeight;
    angle = other.angle;
}

// The manager.

void CCameraManager::Grow(int32_t capacity)
{
    if (capacity <= m_capacity)
        return;
    // The trailing parentheses null every new slot, and null is what marks a slot as free.
    auto** slots = new CCamera*[static_cast<size_t>(capacity)]();
    for (int32_t i = 0; i < m_capacity; ++i)
        slots[i] = m_slots[i];
    delete[] m_slots;
    m_slots = slots;
    m_capacity = capacity;
}

// Every removal goes through here, because the active camera, the lookup hint and the view slots
// all hold references that must go with the camera. An empty slot is left as it is.
void CCameraManager::FreeSlot(int32_t index)
{
    CCamera* camera = SlotAt(index);
    if (!camera)
        return;
    if (m_active == camera)
        m_active = nullptr;
    if (lastHit == index)
        lastHit = -1;
    // A freed camera must not stay reachable through the view slots.
    for (CCamera*& slot : viewSlots) {
        if (slot == camera)
            slot = nullptr;
    }
    m_slots[index] = nullptr;
    // A held camera leaves its slot at once but stays in memory; the last CameraHold to end
    // deletes it.
    if (camera->m_holds > 0)
        camera->m_destroyed = true;
    else
        delete camera;
}

CameraHold::CameraHold(CCamera* camera) : m_camera(camera)
{
    if (m_camera)
        ++m_camera->m_holds;
}

// Deletes the camera only if it was destroyed during the hold and no other hold remains, so holds
// may be nested.
CameraHold::~CameraHold()
{
    if (m_camera && --m_camera->m_holds == 0 && m_camera->m_destroyed)
        delete m_camera;
}

CCamera* CCameraManager::CreateCamera()
{
    auto* camera = new CCamera();
    AddCameraAt(camera, -1);
    return camera;
}

// Takes ownership of the camera. A negative index asks for the first free slot from searchStart
// on; any other index is used as given, and a camera already there is freed.
void CCameraManager::AddCameraAt(CCamera* camera, int32_t index)
{
    if (index < 0) {
        // Doubling cannot grow from 0, so the array gets one slot first.
        if (m_capacity == 0)
            Grow(1);
        int32_t free = -1;
        for (int32_t i = std::max(searchStart, 0); i < m_capacity && free < 0; ++i)
            free = m_slots[i] ? -1 : i;
        if (free < 0) {
            // Nothing is free, so the new index lies past the array, or at searchStart if that is
            // further. With capacity 1 and searchStart 100 the size doubles up to 128 and slot 100
            // is used.
            free = std::max(m_capacity, searchStart);
            int32_t capacity = m_capacity * 2;
            while (capacity <= free)
                capacity *= 2;
            Grow(capacity);
        }
        index = free;
    } else if (index >= m_capacity) {
        // Doubles if that covers the index, otherwise leaves 16 slots from it on: capacity 8
        // becomes 16 for index 10, but 36 for index 20.
        Grow(m_capacity * 2 > index ? m_capacity * 2 : index + 16);
    }
    FreeSlot(index);
    m_slots[index] = camera;
    camera->id = index;
    lastHit = index;
}

// Searches the slot array alone and leaves lastHit unchanged, as DestroyCamera needs a slot index
// and not a pointer.
int32_t CCameraManager::FindIndex(int32_t id) const
{
    if (lastHit >= 0 && lastHit < m_capacity && m_slots[lastHit] && m_slots[lastHit]->id == id)
        return lastHit;
    if (id == -1)
        return -1;
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_slots[i] && m_slots[i]->id == id)
            return i;
    }
    return -1;
}

// Tries the last hit, then the default and view cameras, and only then scans all slots. These
// shortcuts are valid only because FreeSlot clears them.
CCamera* CCameraManager::GetCamera(int32_t id)
{
    if (lastHit >= 0 && lastHit < m_capacity && m_slots[lastHit] && m_slots[lastHit]->id == id)
        return m_slots[lastHit];
    for (CCamera* slot : viewSlots) {
        if (slot && slot->id == id)
            return slot;
    }
    if (id == -1)
        return nullptr;
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_slots[i] && m_slots[i]->id == id) {
            lastHit = i;
            return m_slots[i];
        }
    }
    return nullptr;
}

// An unknown id leaves no camera active.
void CCameraManager::SetActiveCamera(int32_t id)
{
    m_active = GetCamera(id);
}

namespace {

// What a copy of a camera takes: its rectangle, follow rules, scripts and matrices.
void CopyCameraSettings(const CCamera& copy, CCamera* camera)
{
    camera->viewX = copy.viewX;
    camera->viewY = copy.viewY;
    camera->viewWidth = copy.viewWidth;
    camera->viewHeight = copy.viewHeight;
    camera->speedX = copy.speedX;
    camera->speedY = copy.speedY;
    camera->borderX = copy.borderX;
    camera->borderY = copy.borderY;
    camera->angle = copy.angle;
    camera->target = copy.target;
    camera->beginScript = copy.beginScript;
    camera->endScript = copy.endScript;
    camera->updateScript = copy.updateScript;
    // The setters rebuild the inverses, the combined matrices and ortho2d, so these need no
    // copying.
    camera->SetViewMatrix(copy.view);
    camera->SetProjMatrix(copy.proj);
    camera->persistent = copy.persistent;
}

} // namespace

CCamera* CCameraManager::CloneCamera(int32_t id)
{
    const CCamera* source = GetCamera(id);
    if (!source)
        return nullptr;
    const CCamera copy = *source;
    CCamera* camera = CreateCamera();
    CopyCameraSettings(copy, camera);
    // The clone belongs to a running room, and RoomEnd may free it. The source's resource mark is
    // not copied, as a camera never carries both.
    camera->roomCamera = true;
    return camera;
}

int32_t CCameraManager::CreateCameraFromView(int32_t x, int32_t y, int32_t width, int32_t height, int32_t speedX,
                                             int32_t speedY, int32_t borderX, int32_t borderY, int32_t target)
{
    CCamera* camera = CreateCamera();
    camera->viewX = static_cast<float>(x);
    camera->viewY = static_cast<float>(y);
    camera->viewWidth = static_cast<float>(width);
    camera->viewHeight = static_cast<float>(height);
    camera->speedX = static_cast<float>(speedX);
    camera->speedY = static_cast<float>(speedY);
    camera->borderX = static_cast<float>(borderX);
    camera->borderY = static_cast<float>(borderY);
    camera->angle = 0.0f;
    camera->target = target;
    // Marks the camera as owned by a room resource, so room end leaves it alone and
    // Cameras_FreeRoomCameras handles it.
    camera->resourceCamera = true;
    camera->BuildOrtho(camera->viewX + camera->viewWidth / 2.0f, camera->viewY + camera->viewHeight / 2.0f);
    return camera->id;
}

void CCameraManager::DestroyCamera(int32_t id)
{
    const int32_t index = FindIndex(id);
    if (index < 0)
        return;
    // Cleared because the freed id can go to the next camera made, which must not become the
    // default by accident.
    if (DefaultCameraId == id)
        DefaultCameraId = -1;
    FreeSlot(index);
}

void CCameraManager::FreeAll()
{
    // Slots are emptied before the array goes, so that held cameras are flagged for deletion by
    // their holds.
    for (int32_t i = 0; i < m_capacity; ++i)
        FreeSlot(i);
    delete[] m_slots;
    m_slots = nullptr;
    m_capacity = 0;
    m_active = nullptr;
    delete scriptInstance;
    scriptInstance = nullptr;
    lastHit = -1;
    searchStart = 0;
    for (CCamera*& slot : viewSlots)
        slot = nullptr;
    DefaultCameraId = -1;
}

// Slot 0 is the default camera and slots 1 to 8 are the room's views 0 to 7, so the current room
// must be set before this runs.
void CCameraManager::FillViewSlots()
{
    viewSlots[0] = DefaultCameraId >= 0 ? GetCamera(DefaultCameraId) : nullptr;
    CRoom* room = Room();
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t id = room ? room->views[i].cameraId : -1;
        // GetCamera searches viewSlots too, so the old entry is emptied before the lookup that
        // replaces it.
        viewSlots[i + 1] = nullptr;
        viewSlots[i + 1] = id >= 0 ? GetCamera(id) : nullptr;
    }
}

void CCameraManager::RoomEnd(bool persistentRoom)
{
    // The persistent flag is set on the view cameras before the clean-up below, or the clones of a
    // persistent room would be freed with the rest.
    if (CRoom* room = Room()) {
        for (const auto& view : room->views) {
            if (CCamera* camera = view.cameraId >= 0 ? GetCamera(view.cameraId) : nullptr)
                camera->persistent = persistentRoom;
        }
    }
    if (!Format2Game)
        return;
    delete scriptInstance;
    scriptInstance = nullptr;
    // Frees only clones without the persistent flag; the game's own cameras and resource cameras
    // stay. Slots below searchStart are not visited.
    for (int32_t i = std::max(searchStart, 0); i < m_capacity; ++i) {
        if (m_slots[i] && m_slots[i]->roomCamera && !m_slots[i]->persistent)
            FreeSlot(i);
    }
    for (CCamera*& slot : viewSlots)
        slot = nullptr;
}

namespace {

// After one failed write, ok stays false and later calls write nothing, so Save can run straight
// through and report once.
void PutInt(IBuffer* buffer, int32_t n, bool* ok)
{
    ScriptValue v;
    SetReal(&v, n);
    *ok = *ok && buffer->Write(buffer_s32, &v) == 0;
}

void PutFloat(IBuffer* buffer, float n, bool* ok)
{
    ScriptValue v;
    SetReal(&v, n);
    *ok = *ok && buffer->Write(buffer_f32, &v) == 0;
}

// Once a read has failed, every later one returns zero without touching the buffer, so callers may
// check ok after a group of fields.
template <class T>
T Take(IBuffer* buffer, int32_t type, T (*convert)(const ScriptValue*, int32_t), bool* ok)
{
    if (!*ok)
        return T{};
    ScriptValue v;
    SetUndefined(&v);
    T result{};
    if (buffer->Read(type, &v) == 0)
        result = convert(&v, 0);
    else
        *ok = false;
    ReleaseValue(&v);
    return result;
}

int32_t TakeInt(IBuffer* buffer, bool* ok)
{
    return Take(buffer, buffer_s32, ArgAsInt32, ok);
}

float TakeFloat(IBuffer* buffer, bool* ok)
{
    return Take(buffer, buffer_f32, ArgAsFloat, ok);
}

Matrix44* Matrices(CCamera* c, int32_t i)
{
    // Save and ReadSaved both walk this order, so changing it changes the record.
    Matrix44* order[6] = {&c->proj, &c->view, &c->viewProj, &c->invProj, &c->invView, &c->invViewProj};
    return order[i];
}

// A camera's record starts with one of these. A camera that carries a mark (a
// running room's clone, kept with a persistent room, a room resource's own) has it
// after its fields; one without is written as saves without marks had it, so those
// load as they always did.
constexpr int32_t kAbsent = 0;
constexpr int32_t kPresent = 1;
constexpr int32_t kPresentWithMarks = 2;
// The marks are written to saves as bits, so their values must stay. A clone kept with a
// persistent room is 1 + 2 = 3.
constexpr int32_t kMarkRoomClone = 1;
constexpr int32_t kMarkPersistent = 2;
constexpr int32_t kMarkResource = 4;
constexpr int32_t kAllMarks = kMarkRoomClone | kMarkPersistent | kMarkResource;

int32_t SavedMarks(const CCamera& c)
{
    return (c.roomCamera ? kMarkRoomClone : 0) | (c.persistent ? kMarkPersistent : 0) |
           (c.resourceCamera ? kMarkResource : 0);
}

// False for marks no camera can carry: a clone is never a resource's own.
bool TakeMarks(CCamera* c, int32_t marks)
{
    c->roomCamera = (marks & kMarkRoomClone) != 0;
    c->persistent = (marks & kMarkPersistent) != 0;
    c->resourceCamera = (marks & kMarkResource) != 0;
    return !(c->roomCamera && c->resourceCamera);
}

} // namespace

// Writes the capacity, then a header for each slot, empty ones included. A present camera adds its
// id, 96 matrix floats, 9 rectangle and follow floats, 4 integers and 2 flags, plus its marks if
// it has any.
bool CCameraManager::Save(IBuffer* buffer) const
{
    bool ok = true;
    PutInt(buffer, m_capacity, &ok);
    for (int32_t i = 0; i < m_capacity; ++i) {
        CCamera* c = m_slots[i];
        const int32_t marks = c ? SavedMarks(*c) : 0;
        PutInt(buffer, !c ? kAbsent : marks ? kPresentWithMarks : kPresent, &ok);
        if (!c)
            continue;
        PutInt(buffer, c->id, &ok);
        for (int32_t k = 0; k < 6; ++k) {
            for (float f : Matrices(c, k)->m)
                PutFloat(buffer, f, &ok);
        }
        for (float f : {c->viewX, c->viewY, c->viewWidth, c->viewHeight, c->speedX, c->speedY, c->borderX, c->borderY,
                        c->angle})
            PutFloat(buffer, f, &ok);
        for (int32_t n : {c->target, c->beginScript, c->endScript, c->updateScript})
            PutInt(buffer, n, &ok);
        PutInt(buffer, c->ortho2d ? 1 : 0, &ok);
        PutInt(buffer, c->rebuild ? 1 : 0, &ok);
        if (marks)
            PutInt(buffer, marks, &ok);
    }
    return ok;
}

// On success the caller owns the cameras in out; on failure they are deleted and out is emptied.
bool CCameraManager::ReadSaved(IBuffer* buffer, std::vector<CCamera*>* out)
{
    // Saves can be edited: everything is read and checked before the cameras change.
    bool ok = true;
    const int32_t capacity = TakeInt(buffer, &ok);
    // Each slot takes at least a 4-byte header, so a capacity the rest of the buffer cannot hold
    // is refused before the loop. The product is 64-bit because 2^30 times 4 would overflow 32
    // bits.
    if (!ok || capacity < 0 || int64_t{capacity} * 4 > buffer->BytesLeft())
        return false;
    std::vector<CCamera*>& read = *out;
    for (int32_t i = 0; i < capacity && ok; ++i) {
        const int32_t present = TakeInt(buffer, &ok);
        if (!ok || (present != kAbsent && present != kPresent && present != kPresentWithMarks)) {
            ok = false;
            break;
        }
        if (present == kAbsent)
            continue;
        auto* c = new CCamera();
        // Added to the list before its fields are read, so the failure path below deletes a
        // half-read camera as well.
        read.push_back(c);
        c->id = TakeInt(buffer, &ok);
        for (int32_t k = 0; k < 6; ++k) {
            for (float& f : Matrices(c, k)->m)
                f = TakeFloat(buffer, &ok);
        }
        for (float* f : {&c->viewX, &c->viewY, &c->viewWidth, &c->viewHeight, &c->speedX, &c->speedY, &c->borderX,
                         &c->borderY, &c->angle})
            *f = TakeFloat(buffer, &ok);
        for (int32_t* n : {&c->target, &c->beginScript, &c->endScript, &c->updateScript})
            *n = TakeInt(buffer, &ok);
        const int32_t ortho = TakeInt(buffer, &ok);
        const int32_t rebuildFlag = TakeInt(buffer, &ok);
        // The id becomes the slot index in AddCameraAt, so it must lie below the saved capacity.
        if (c->id < 0 || c->id >= capacity || (ortho != 0 && ortho != 1) || (rebuildFlag != 0 && rebuildFlag != 1))
            ok = false;
        c->ortho2d = ortho == 1;
        c->rebuild = rebuildFlag == 1;
        if (present == kPresentWithMarks) {
            const int32_t marks = TakeInt(buffer, &ok);
            // Zero is refused because Save uses the plain header when there are no marks. 8 fails
            // as an unknown bit, and 5 because it makes a clone a resource camera.
            if (marks <= 0 || (marks & ~kAllMarks) != 0 || !TakeMarks(c, marks))
                ok = false;
        }
    }
    if (!ok) {
        for (CCamera* c : read)
            delete c;
        read.clear();
    }
    return ok;
}

namespace {

bool NamedByResource(int32_t id, const CRoom* except);

// A room resource's view as a load found it, with its own camera's settings if it had one.
struct ResourceViewBefore {
    // Points into the room resource, so ApplySaved can change the view's camera id in place.
    RoomView* view;
    int32_t id;
    bool gameCamera; // one neither a clone nor a resource's
    bool owned;
    // A full copy, since the original is deleted before the saved cameras go in.
    CCamera own;
};

// Must run before any slot is freed, as it reads the marks and settings of the present cameras.
// Views without a camera are left out.
std::vector<ResourceViewBefore> ResourceViewsBefore(CCameraManager& manager)
{
    std::vector<ResourceViewBefore> before;
    for (int32_t i = 0; i < Room_Number(); ++i) {
        CRoom* room = Room_Data(i);
        if (!room)
            continue;
        for (RoomView& view : room->views) {
            const CCamera* camera = view.cameraId >= 0 ? manager.GetCamera(view.cameraId) : nullptr;
            if (view.cameraId >= 0)
                before.push_back({&view, view.cameraId, camera && !camera->roomCamera && !camera->resourceCamera,
                                  camera && camera->resourceCamera, camera ? *camera : CCamera()});
        }
    }
    return before;
}

bool AnyMarks(const std::vector<CCamera*>& cameras)
{
    return std::any_of(cameras.begin(), cameras.end(),
                       [](const CCamera* c) { return c->roomCamera || c->persistent || c->resourceCamera; });
}

} // namespace

void CCameraManager::ApplySaved(std::vector<CCamera*>& cameras)
{
    // Room resources are not saved: their views still name the ids they had, which
    // the saved cameras may give to a running room's clone, the game's own camera or
    // nothing at all.
    std::vector<ResourceViewBefore> before = ResourceViewsBefore(*this);
    // Saves from before the marks carry none: a resource's id there is taken as its own.
    const bool marked = AnyMarks(cameras);
    // Also clears the active camera and the view slots, which pointed to the old cameras.
    for (int32_t i = 0; i < m_capacity; ++i)
        FreeSlot(i);
    for (CCamera* c : cameras)
        AddCameraAt(c, c->id);
    // The manager owns the cameras now, so the list must not be used to delete them.
    cameras.clear();

    std::vector<std::pair<int32_t, int32_t>> carried; // a resource's camera id before the load, after
    for (ResourceViewBefore& b : before) {
        CCamera* now = GetCamera(b.id);
        // The save has a resource camera under this id, so the view keeps the id and takes the
        // saved settings.
        if (now && now->resourceCamera)
            continue;
        if (now && b.owned && !marked) {
            now->resourceCamera = true;
            continue;
        }
        if (b.owned) {
            // The resource keeps its camera as it was, under a free id; views that
            // shared it share the new one.
            auto found = std::find_if(carried.begin(), carried.end(), [&b](const auto& p) { return p.first == b.id; });
            // If two views shared camera 3, the first makes a new one, say 7, and records the pair
            // 3 and 7; the second finds the pair and also gets 7.
            if (found == carried.end()) {
                CCamera* fresh = CreateCamera();
                CopyCameraSettings(b.own, fresh);
                fresh->resourceCamera = true;
                found = carried.insert(carried.end(), {b.id, fresh->id});
            }
            b.view->cameraId = found->second;
        } else if (!(b.gameCamera && now && !now->roomCamera)) {
            // Only the game's own camera, named before and back under its id, stays
            // on the view: a clone goes at its room's end, and an empty id is the
            // next camera made.
            b.view->cameraId = -1;
        }
    }
    // A saved resource camera that no resource names now is the game's, as one
    // that room_set_camera takes off its last view.
    for (int32_t i = 0; i < m_capacity; ++i) {
        // Runs after all the views have their final ids, as it asks which cameras the resources
        // still name.
        if (CCamera* c = m_slots[i]; c && c->resourceCamera && !NamedByResource(c->id, nullptr))
            c->resourceCamera = false;
    }
}

// All or nothing: a record that fails the checks returns false before any present camera has
// changed.
bool CCameraManager::Load(IBuffer* buffer)
{
    std::vector<CCamera*> read;
    if (!ReadSaved(buffer, &read))
        return false;
    ApplySaved(read);
    return true;
}

// Module functions.

void Camera_CreateDefault()
{
    DefaultCameraId = CameraManager.CreateCamera()->id;
}

namespace {

constexpr int32_t kCacheSize = 16;
// Ready-made set-ups by rectangle and angle. An entry's target is not a follow target here: -1
// means free, any other value is the frame that last used it.
CCamera Cache[kCacheSize];
bool CacheReady = false;

void PrepareCache()
{
    if (CacheReady)
        return;
    for (CCamera& entry : Cache)
        entry.target = -1;
    CacheReady = true;
}

// The tolerance matters only for small values. From 128 up, neighbouring floats are further apart
// than 1e-5, so there only equal numbers match.
bool Near(float a, float b)
{
    return std::fabs(a - b) <= 1e-5f;
}

} // namespace

void Camera_ClearCache()
{
    CacheReady = false;
    PrepareCache();
}

// Cameras that are not plain 2D get a new perspective set-up on each call; only 2D ones use the
// cache.
void Camera_SetupForRect(float x, float y, float width, float height, float angle, CCamera* camera)
{
    if (!camera)
        return;
    PrepareCache();
    if (!camera->ortho2d) {
        Matrix44 v;
        Matrix44 p;
        LookAt(&v, x + width / 2.0f, y + height / 2.0f, -width, angle);
        Matrix_BuildPerspective(&p, 1.0f, -(height / width), 1.0f, 32000.0f);
        camera->SetViewMatrix(v);
        camera->SetProjMatrix(p);
        camera->Apply();
        // Apply reports the whole room as the view area for a perspective camera, so the requested
        // rectangle is set again after it.
        GR_SetViewArea(x, y, width, height, angle);
        const Matrix44 sent = camera->SentProjection();
        GR_SetMatrices(nullptr, &camera->view, &sent);
        return;
    }
    for (CCamera& entry : Cache) {
        if (entry.target != -1 && Near(entry.viewX, x) && Near(entry.viewY, y) && Near(entry.viewWidth, width) &&
            Near(entry.viewHeight, height) && Near(entry.angle, angle)) {
            // Renewing the stamp keeps a rectangle that is in use from being the next one
            // replaced.
            entry.target = FrameCounter;
            camera->CopyFrom(entry);
            camera->Apply();
            return;
        }
    }
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = width;
    camera->viewHeight = height;
    camera->angle = angle;
    camera->BuildOrtho(x + width / 2.0f, y + height / 2.0f);
    camera->Apply();
    CCamera* slot = nullptr;
    for (CCamera& entry : Cache) {
        if (entry.target == -1) {
            slot = &entry;
            break;
        }
    }
    if (!slot) {
        // All 16 entries are taken, so the one with the oldest stamp goes: of frames 120, 95 and
        // 130, the entry from 95 is replaced.
        slot = &Cache[0];
        for (CCamera& entry : Cache) {
            if (entry.target < slot->target)
                slot = &entry;
        }
    }
    *slot = *camera;
    slot->target = FrameCounter;
}

// With no default camera nothing is set up, and the active camera becomes null.
void Camera_SetupDefaultForTarget(float x, float y, float width, float height, float angle)
{
    CCamera* camera = CameraManager.GetCamera(DefaultCameraId);
    Camera_SetupForRect(x, y, width, height, angle, camera);
    CameraManager.SetActiveCamera(DefaultCameraId);
}

void RunCameraScript(CCamera* camera, int32_t script)
{
    if (!camera || script == -1)
        return;
    // The script runs as the global object when garbage collection is on, otherwise as the
    // manager's script instance. With neither it does not run.
    CInstance* self = GC_IsEnabled() && g_GlobalObject ? reinterpret_cast<CInstance*>(g_GlobalObject)
                                                      : CameraManager.scriptInstance;
    if (!self)
        return;
    const int32_t savedObject = CurrentEvent.objectIndex;
    // The running script finds the camera's id in the event's object index; the old value goes
    // back afterwards, so nested calls and the surrounding event keep theirs.
    CurrentEvent.objectIndex = camera->id;
    ScriptValue result;
    SetUndefined(&result);
    Script_Perform(script, self, self, 0, &result, nullptr);
    ReleaseValue(&result);
    CurrentEvent.objectIndex = savedObject;
}

// Writes x and y pairs for the clip corners in the order top left, top right, bottom right, bottom
// left. An unknown id returns false and leaves corners unchanged.
bool Camera_ViewCorners(int32_t id, float corners[8])
{
    CCamera* camera = id >= 0 ? CameraManager.GetCamera(id) : nullptr;
    if (!camera)
        return false;
    if (camera->rebuild)
        camera->RebuildFromView();
    static constexpr float kClip[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
    const float* m = camera->invViewProj.m;
    for (int32_t i = 0; i < 4; ++i) {
        const float x = kClip[i][0];
        const float y = kClip[i][1];
        // Uses depth 0 and does not divide by w, so only the x, y and translation rows of the
        // inverse count.
        corners[2 * i] = x * m[0] + y * m[4] + m[12];
        corners[2 * i + 1] = x * m[1] + y * m[5] + m[13];
    }
    return true;
}

namespace {

CCamera* Framing = nullptr;

} // namespace

// Framings nest: each one remembers the previous camera and puts it back, so they must end in
// reverse order.
CameraFraming::CameraFraming(CCamera* camera) : m_previous(Framing)
{
    Framing = camera;
}

CameraFraming::~CameraFraming()
{
    Framing = m_previous;
}

// The framed camera is read even after it was destroyed, so a CameraHold must keep it alive for as
// long as the framing lasts.
CCamera* Camera_Drawing()
{
    CCamera* camera = CameraManager.GetActiveCamera();
    // Destroying it left no camera active, yet the renderer still holds its matrices.
    if (!camera && Framing && Framing->Destroyed())
        return Framing;
    return camera;
}

// Returns 0 for no camera, 1 for a plain 2D one and 2 for any other.
int32_t Camera_ActiveKind()
{
    const CCamera* camera = Camera_Drawing();
    return !camera ? 0 : camera->ortho2d ? 1 : 2;
}

void Cameras_RoomStart()
{
    // RoomEnd may have deleted the script instance, so it is made again when absent.
    if (!CameraManager.scriptInstance)
        CameraManager.scriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
    CameraManager.FillViewSlots();
}

void Cameras_RoomEnd(bool persistentRoom)
{
    CameraManager.RoomEnd(persistentRoom);
}

namespace {

bool ViewsName(const CRoom* room, int32_t id)
{
    if (!room)
        return false;
    for (const RoomView& view : room->views) {
        if (view.cameraId == id)
            return true;
    }
    return false;
}

// Pass a room as except to ask whether any other resource names the camera, or null to ask all of
// them.
bool NamedByResource(int32_t id, const CRoom* except)
{
    for (int32_t i = 0; i < Room_Number(); ++i) {
        const CRoom* room = Room_Data(i);
        if (room != except && ViewsName(room, id))
            return true;
    }
    return false;
}

// Checks the current room separately, besides the rooms RoomFlow lists.
bool NamedByRunningRoom(int32_t id)
{
    for (int32_t i = 0; i < RoomFlow_RoomCount(); ++i) {
        if (ViewsName(RoomFlow_Running(i), id))
            return true;
    }
    return ViewsName(Runner.currentRoom, id);
}

} // namespace

// Turns a clone into a resource's camera by swapping the marks, so RoomEnd no longer frees it and
// the two are never set together. Other cameras are left unchanged.
void Cameras_KeepForResource(int32_t id)
{
    CCamera* camera = id >= 0 ? CameraManager.GetCamera(id) : nullptr;
    if (camera && camera->roomCamera) {
        camera->roomCamera = false;
        camera->resourceCamera = true;
    }
}

void Cameras_FreeRoomCameras(const CRoom& room)
{
    for (const RoomView& view : room.views) {
        const int32_t id = view.cameraId;
        CCamera* camera = id >= 0 ? CameraManager.GetCamera(id) : nullptr;
        // Another resource sharing it (room_set_camera) keeps it.
        if (!camera || !camera->resourceCamera || NamedByResource(id, &room))
            continue;
        // A running room still shows this camera, so it loses the resource mark and becomes the
        // game's instead of being destroyed. If two views share a destroyed camera, the second
        // lookup finds nothing and is skipped.
        if (NamedByRunningRoom(id))
            camera->resourceCamera = false;
        else
            CameraManager.DestroyCamera(id);
    }
}

void Cameras_FreeRoomClones(const CRoom& room)
{
    // Only clones: a view may show the game's camera or a resource's own.
    for (const RoomView& view : room.views) {
        const CCamera* camera = view.cameraId >= 0 ? CameraManager.GetCamera(view.cameraId) : nullptr;
        if (camera && camera->roomCamera)
            CameraManager.DestroyCamera(view.cameraId);
    }
}

// Call this with the old id after the view has its new camera; before that, the view itself would
// still count as naming it.
void Cameras_ViewCameraReplaced(int32_t id)
{
    CCamera* camera = id >= 0 ? CameraManager.GetCamera(id) : nullptr;
    if (camera && camera->resourceCamera && !NamedByResource(id, nullptr))
        camera->resourceCamera = false;
}

void Cameras_DestroyForGame(int32_t id)
{
    if (id < 0 || !CameraManager.GetCamera(id))
        return;
    CameraManager.DestroyCamera(id);
    // The freed id can go to the next camera created, so every resource view naming it is reset to
    // -1, or it would show that new camera.
    for (int32_t i = 0; i < Room_Number(); ++i) {
        if (CRoom* room = Room_Data(i)) {
            for (RoomView& view : room->views) {
                if (view.cameraId == id)
                    view.cameraId = -1;
            }
        }
    }
}

#ifdef ENGINE_FUZZ_CHECKS
// Aborts when a camera carries both the clone and resource marks, or when a resource camera is
// named by no room resource.
void Cameras_CheckOwnership()
{
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    };
    for (int32_t i = 0; i < CameraManager.Capacity(); ++i) {
        const CCamera* camera = CameraManager.SlotAt(i);
        if (!camera || !camera->resourceCamera)
            continue;
        if (camera->roomCamera)
            fail("a room resource's camera is also a clone for a running room");
        if (!NamedByResource(camera->id, nullptr))
            fail("a room resource's camera outlives every resource that named it");
    }
}
#endif
