// The surface table, the surface stack over the back-end target stack, grabs and
// the drawing back ends.
#include "Surfaces.h"

#include "Console.h"
#include "FrameStandIn.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "PixelTransfer.h"
#include "RenderBatchLink.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "SurfaceShadow.h"
#include "TargetStack.h"
#include "TextureEmitters.h"
#include "TexturePage.h"
#include "TransformState.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <map>

// Keeps the live surfaces in a table from id to record, where each record names the texture page
// with the pixels, and tracks the ids bound in the four colour slots. Setting target 0 saves the
// drawing set-up in a stack entry, pushes a back-end level and points the view at the surface; the
// reset undoes this, so the two must be paired. Queued batches are flushed before a target changes
// or a single surface is freed or resized. The draw functions find the page and hand it to the
// texture emitters. Lookups through Surface_Get also report a use to FrameStandIn.
SurfaceHookTable SurfaceHooks;
bool GR_CullingOff = false;
ApplicationSurfaceResize ApplicationSurfacePendingResize;

namespace {

// The drawing set-up as it was just before a Surface_SetTarget on index 0, so the lowest entry
// holds the state outside all surfaces. The targets are the ids bound before the change.
struct StackEntry {
    GRViewport viewport;
    SurfaceCameraView view;
    // True when the view was taken from the active camera; RestoreView then gives the matrices
    // back as well.
    bool camera = false;
    bool cullingOff = false;
    int32_t targets[4] = {-1, -1, -1, -1};
};

// A record's address stays the same until its id is erased. Surface_Resize relies on this when it
// writes to its record after ReleasePage.
std::map<int32_t, SurfaceRecord> g_surfaces;
// Where the search for a free id starts. It moves past each id handed out, so a freed id is not
// given out again before Surfaces_Reset.
int32_t g_nextId = 0;
// Surface ids in the four colour slots, -1 for none. They mirror what the current back-end level
// binds, so a change to a slot has to be made in both places.
int32_t g_targets[4] = {-1, -1, -1, -1};
StackEntry g_stack[kSurfaceStackSize];
// Entries in use; the top one is g_stack[g_count - 1].
int32_t g_count = 0;

constexpr float kDegreesToRadiansF = 0.017453292f;

bool HasDevice()
{
    return GR_GPU() && GraphicsDisplay.device;
}

bool IsApplicationSurface(int32_t id)
{
    return id == Runner.applicationSurfaceId;
}

void SetApplicationSize(int32_t id, int32_t width, int32_t height)
{
    // Runner keeps its own copy of the application surface's size, and Surface_GetWidth and
    // Surface_GetHeight answer from it, so a creation or resize has to pass through here. Other
    // ids change nothing.
    if (IsApplicationSurface(id)) {
        Runner.applicationSurfaceWidth = width;
        Runner.applicationSurfaceHeight = height;
    }
}

GPUTexture* TextureOf(const SurfaceRecord& record)
{
    return GR_Texture_GetTexture(record.texturePage);
}

bool IsCurrentTarget(int32_t id)
{
    for (int32_t target : g_targets)
        if (target == id)
            return true;
    return false;
}

// A target set at index 1-3 without a stack entry has nothing to pop: it is
// unbound from its slot instead (a pop there would be a fatal unbalanced reset).
void LeaveTargets(int32_t id)
{
    // One pop at most, bringing back the set-up of the latest push. If the id still sits in a slot
    // after it, the loop below empties that slot here and in the back end.
    if (IsCurrentTarget(id) && g_count > 0)
        Surface_ResetTarget();
    for (int32_t i = 0; i < 4; ++i)
        if (g_targets[i] == id) {
            g_targets[i] = -1;
            GR_D3D_SetColourTarget(i, nullptr);
        }
}

void ReleasePage(int32_t id)
{
    SurfaceRecord* record = Surface_Get(id);
    if (!record)
        return;
    if (id == FrameStandIn.surfaceId) {
        FrameStandIn_Realise();
        FrameStandIn_Reset();
    }
    // Unbound first, so that the page is not freed while its texture sits in a current slot.
    LeaveTargets(id);
    GR_Texture_Free(record->texturePage);
}

int32_t Create(int32_t width, int32_t height, int32_t id, bool special, int32_t kind)
{
    // A negative id asks for a new surface. Its record goes into the table before it has a page,
    // and is erased again below if the texture cannot be made.
    if (id < 0) {
        id = g_nextId;
        while (g_surfaces.count(id) != 0)
            ++id;
        g_nextId = id + 1;
        g_surfaces[id] = SurfaceRecord{id, -1, 0, 0};
    } else if (g_surfaces.count(id) == 0) {
        // A given id is only refilled, as Surface_Resize does, so one that is not in the table is
        // refused.
        return -1;
    }
    const int32_t page = GR_Texture_CreateEmpty(width, height, true, special, kind);
    if (page < 0) {
        // After a failed resize the surface is gone too: its record is erased, and an application
        // surface is left with a size of 1 by 1.
        g_surfaces.erase(id);
        SetApplicationSize(id, 1, 1);
        return -1;
    }
    SurfaceRecord& record = g_surfaces[id];
    record.texturePage = page;
    record.width = width;
    record.height = height;
    SetApplicationSize(id, width, height);
    return id;
}

void SaveSetUp(StackEntry& entry)
{
    entry.viewport = GR_D3D_GetViewport();
    // The camera is asked only in second-format games and fills entry.view itself. Otherwise the
    // view is put together from the back end's area and matrices.
    entry.camera = Format2Game && SurfaceHooks.activeCamera && SurfaceHooks.activeCamera(&entry.view);
    if (!entry.camera) {
        const GRViewArea& area = GR_GetViewArea();
        entry.view.x = area.x;
        entry.view.y = area.y;
        entry.view.width = area.width;
        entry.view.height = area.height;
        entry.view.angle = area.angle;
        GR_GetMatrix(kMatrixView, &entry.view.view);
        GR_GetMatrix(kMatrixProjection, &entry.view.projection);
    }
    entry.cullingOff = GR_CullingOff;
    for (int32_t i = 0; i < 4; ++i)
        entry.targets[i] = g_targets[i];
}

// A camera that is active now takes the entry's rectangle and matrices; without
// one the back end's view area is set from the entry.
void RestoreView(const StackEntry& entry)
{
    const SurfaceCameraView& v = entry.view;
    if (Format2Game && SurfaceHooks.setCameraRect && SurfaceHooks.activeCamera) {
        SurfaceCameraView active;
        if (SurfaceHooks.activeCamera(&active)) {
            SurfaceHooks.setCameraRect(v.x, v.y, v.width, v.height, v.angle);
            // An entry saved without a camera gives the active one just its rectangle and angle.
            if (entry.camera && SurfaceHooks.setCameraMatrices)
                SurfaceHooks.setCameraMatrices(v.view, v.projection);
            return;
        }
    }
    GR_SetViewArea(v.x, v.y, v.width, v.height, v.angle);
}

} // namespace

int32_t Surface_Create(int32_t width, int32_t height, int32_t id)
{
    return Create(width, height, id, false, 4);
}

int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t formatKind)
{
    return Create(width, height, id, true, formatKind);
}

void Surface_Free(int32_t id, bool force)
{
    // A plain free of the application surface is ignored; it has to be forced.
    if (IsApplicationSurface(id) && !force)
        return;
    // Queued batches may still sample this page, so they are drawn before it goes.
    RenderBatch_Flush();
    ReleasePage(id);
    g_surfaces.erase(id);
}

void Surface_FreeAll()
{
    FrameStandIn_Reset();
    for (auto& [id, record] : g_surfaces) {
        LeaveTargets(id);
        GR_Texture_Free(record.texturePage);
    }
    // Cleared after the loop, as erasing inside it would invalidate the iterator. The id counter
    // is left alone, so ids from before this call are not handed out again.
    g_surfaces.clear();
    Runner.applicationSurfaceId = kApplicationSurfaceUnset;
}

bool Surface_Exists(int32_t id)
{
    FrameStandIn_NoteUse(id);
    return g_surfaces.count(id) != 0;
}

int32_t Surface_Count()
{
    return static_cast<int32_t>(g_surfaces.size());
}

int32_t Surface_Ids(int32_t* ids, int32_t capacity)
{
    int32_t count = 0;
    // The map is ordered, so the ids come out ascending. A capacity of 0 or less writes nothing.
    for (auto at = g_surfaces.begin(); at != g_surfaces.end() && count < capacity; ++at)
        ids[count++] = at->first;
    return count;
}

SurfaceRecord* Surface_Get(int32_t id)
{
    FrameStandIn_NoteUse(id);
    const auto found = g_surfaces.find(id);
    return found == g_surfaces.end() ? nullptr : &found->second;
}

int32_t Surface_GetWidth(int32_t id)
{
    // For the application surface the size in Runner wins over the one in the record. If it does
    // not exist, the lookup below fails as well and the answer is -1.
    if (IsApplicationSurface(id) && Surface_Exists(id))
        return Runner.applicationSurfaceWidth;
    const SurfaceRecord* record = Surface_Get(id);
    return record ? record->width : -1;
}

int32_t Surface_GetHeight(int32_t id)
{
    if (IsApplicationSurface(id) && Surface_Exists(id))
        return Runner.applicationSurfaceHeight;
    const SurfaceRecord* record = Surface_Get(id);
    return record ? record->height : -1;
}

int32_t Surface_GetTexture(int32_t id)
{
    const SurfaceRecord* record = Surface_Get(id);
    return record ? record->texturePage : -1;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    // A stack entry or a back-end level may still refer to the old page, so a surface in use is
    // refused.
    if (Surface_IsOnStack(id)) {
        RaiseRuntimeError("Surface in use via surface_set_target(). It can not be resized until it has been removed "
                          "from the surface stack.");
        return false;
    }
    RenderBatch_Flush();
    SurfaceRecord* record = Surface_Get(id);
    if (!record)
        return false;
    ReleasePage(id);
    // The record stays in the table without a page, so that Create accepts the id and scripts can
    // go on using it. If the creation fails, the id is gone and the answer is false.
    record->texturePage = -1;
    record->width = record->height = 0;
    SetApplicationSize(id, 1, 1);
    return Surface_Create(width, height, id) >= 0;
}

bool Surface_IsOnStack(int32_t id)
{
    FrameStandIn_NoteUse(id);
    if (IsCurrentTarget(id))
        return true;
    // Saved ids count too: a surface set below another one is not current now, but will be again
    // after the resets.
    for (int32_t i = 0; i < g_count; ++i)
        for (int32_t target : g_stack[i].targets)
            if (target == id)
                return true;
    return false;
}

bool Surface_SetTarget(int32_t index, int32_t id)
{
    if (index < 0 || index > 3)
        return false;
    // Setting the surface that is already bound needs no device and no flush, as nothing will be
    // rebound.
    if (id != g_targets[index]) {
        if (!HasDevice())
            return false;
        RenderBatch_Flush();
    }
    const SurfaceRecord* record = Surface_Get(id);
    if (!record) {
        RaiseRuntimeError("Trying to set a surface target that does not exist.");
        return false;
    }
    GPUTexture* texture = TextureOf(*record);
    if (!texture)
        return false;
    if (g_count >= kSurfaceStackSize) {
        RaiseRuntimeError("Surface stack is full - ensure surface_reset_target() is called for each "
                          "surface_set_target().");
        return false;
    }
    // Slots 1 to 3 are bound in place: no entry is saved and the view stays as it is. Resetting
    // the index 0 target that was set before them drops them along with its level.
    if (index != 0) {
        if (id == g_targets[index])
            return true;
        g_targets[index] = id;
        return GR_D3D_SetColourTarget(index, texture);
    }
    // Saved even when the surface is already the target, so that its reset has an entry to pop. No
    // back-end level is pushed then, and Surface_ResetTarget, finding equal targets, pops none.
    SaveSetUp(g_stack[g_count++]);
    if (id == g_targets[0])
        return true;
    // The back end has room for 8 pushes while this stack holds 17 entries, so nesting different
    // surfaces can run out here first. The new level is a copy, so slots 1 to 3 stay bound.
    if (!GR_D3D_PushTargets()) {
        RaiseRuntimeError("surface stack is full - ensure surface_reset_target() is called for each "
                          "surface_set_target().");
        return false;
    }
    GR_D3D_SetColourTarget(0, texture);
    // Viewport and view both cover the whole surface in its own pixels, with 0, 0 at its corner.
    GR_SetViewport(0, 0, record->width, record->height);
    if (Format2Game && SurfaceHooks.setSurfaceView)
        SurfaceHooks.setSurfaceView(record->width, record->height);
    else
        GR_SetViewArea(0, 0, static_cast<float>(record->width), static_cast<float>(record->height), 0);
    g_targets[0] = id;
    GR_MarkCullRectDirty();
    return true;
}

bool Surface_ResetTarget()
{
    if (g_count <= 0) {
        RaiseRuntimeError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    // A game's pop of the room's own target is a use of it.
    FrameStandIn_NoteUse(g_targets[0]);
    const StackEntry entry = g_stack[g_count - 1];
    bool changed = false;
    // One differing slot is enough, as a single back-end pop restores all four. If none differs,
    // the set was a repeat of the bound surface, and viewport and view are left alone.
    for (int32_t i = 3; i >= 0; --i) {
        if (entry.targets[i] != g_targets[i]) {
            if (!HasDevice())
                return false;
            RenderBatch_Flush();
            GR_D3D_PopTargets();
            changed = true;
            break;
        }
    }
    --g_count;
    for (int32_t i = 0; i < 4; ++i)
        g_targets[i] = entry.targets[i];
    GR_CullingOff = entry.cullingOff;
    // g_count is already lowered, so 0 means drawing is back outside all surfaces. While the GUI
    // layer is drawn its own view is put back instead of the saved one, even when no target
    // changed.
    if (SurfaceHooks.drawingGUI && SurfaceHooks.drawingGUI() && g_count == 0) {
        if (SurfaceHooks.restoreGUIView)
            SurfaceHooks.restoreGUIView();
    } else if (changed) {
        GR_SetViewport(entry.viewport.x, entry.viewport.y, entry.viewport.width, entry.viewport.height);
        RestoreView(entry);
    }
    if (changed)
        GR_MarkCullRectDirty();
    return true;
}

int32_t Surface_GetTarget()
{
    return g_targets[0];
}

int32_t Surface_GetTargetExt(int32_t index)
{
    return index >= 0 && index < 4 ? g_targets[index] : -1;
}

int32_t Surface_StackDepth()
{
    return g_count;
}

uint8_t* Surface_GrabPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const SurfaceRecord* record = Surface_Get(id);
    GPUTexture* texture = record ? TextureOf(*record) : nullptr;
    if (!HasDevice() || !texture)
        return nullptr;
    // Pending batches may draw into this surface, so they have to land before its pixels are read.
    RenderBatch_Flush();
    // Added in 64 bits, so a large x and width cannot wrap round and pass the test. Only a message
    // follows; the grab still goes on.
    if (x < 0 || y < 0 || int64_t{x} + width > texture->width || int64_t{y} + height > texture->height)
        DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                             width, height);
    // Grabs answered from the copy are counted too, since the count per frame decides whether a
    // copy is kept. Without a copy the read below gives null and the device is read back.
    SurfaceShadow_NoteGrab(texture);
    if (uint8_t* copied = SurfaceShadow_Read(texture, x, y, width, height))
        return copied;
    return GR_D3D_ReadTextureRegion(texture, x, y, width, height);
}

void Surface_Draw(int32_t id, float x, float y)
{
    if (const SurfaceRecord* record = Surface_Get(id))
        GR_Texture_Draw(record->texturePage, x, y);
}

void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha)
{
    // Callers give degrees, the emitters take radians. With the origin at 0, 0 the surface turns
    // about its top-left corner.
    if (const SurfaceRecord* record = Surface_Get(id))
        GR_Texture_DrawExt(record->texturePage, 0, 0, x, y, xscale, yscale, angle * kDegreesToRadiansF, colour, alpha);
}

void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    const SurfaceRecord* record = Surface_Get(id);
    // A record emptied by a resize has size 0, which would be a divisor below. A surface 320 wide
    // asked for at 640 gets an xscale of 2.
    if (!record || width <= 0 || height <= 0 || record->width < 1 || record->height < 1)
        return;
    GR_Texture_DrawExt(record->texturePage, 0, 0, x, y, width / static_cast<float>(record->width),
                       height / static_cast<float>(record->height), 0, colour, alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha)
{
    const SurfaceRecord* record = Surface_Get(id);
    if (!record) {
        // The one draw here that reports a missing surface; the others just draw nothing.
        ShowRuntimeError("Trying to use non-existing surface.", false);
        return false;
    }
    GR_Texture_DrawPart(record->texturePage, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
    return true;
}

void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    if (const SurfaceRecord* record = Surface_Get(id))
        GR_Texture_DrawGeneral(record->texturePage, left, top, width, height, x, y, xscale, yscale,
                               angle * kDegreesToRadiansF, c1, c2, c3, c4, alpha);
}

void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown,
                       float left, float top, float width, float height, uint32_t colour, float alpha)
{
    // The rectangle given by left, top, width and height bounds where tiles are placed; it does
    // not select a part of the surface.
    if (const SurfaceRecord* record = Surface_Get(id))
        GR_Texture_DrawTiled(record->texturePage, 0, 0, x, y, xscale, yscale, tileAcross, tileDown, left, top, width,
                             height, colour, alpha);
}

GPUTexture* Surface_TextureForStandIn(int32_t id)
{
    // Looks in the table directly, because Surface_Get would report a use.
    const auto found = g_surfaces.find(id);
    return found == g_surfaces.end() ? nullptr : TextureOf(found->second);
}

void Surfaces_Reset()
{
    FrameStandIn_Reset();
    SurfaceShadow_ForgetAll();
    // Drops the records without freeing their pages; Surface_FreeAll is the one that frees them.
    g_surfaces.clear();
    g_nextId = 0;
    for (int32_t& target : g_targets)
        target = -1;
    g_count = 0;
    GR_CullingOff = false;
    ApplicationSurfacePendingResize = ApplicationSurfaceResize{};
}
