// The frame standing in for the application surface.
#include "FrameStandIn.h"

#include "GPUDevice.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "RenderBatchLink.h"
#include "SurfaceShadow.h"
#include "Surfaces.h"
#include "TargetStack.h"

FrameStandInState FrameStandIn;

namespace {

GPUTextureObject* ObjectOf(GPUTexture* texture)
{
    if (!texture)
        return nullptr;
    GPUTexture_Prepare(texture, false, -1);
    return GPUTexture_Object(texture);
}

bool Ready(GPUTexture* surface)
{
    GPUDevice* gpu = GR_GPU();
    GPUTexture* frame = GraphicsDisplay.frameTexture;
    if (!gpu || !GraphicsDisplay.device || !frame || !surface || surface == frame)
        return false;
    if (surface->width != frame->width || surface->height != frame->height || surface->format != frame->format)
        return false;
    GPUTextureObject* a = ObjectOf(frame);
    GPUTextureObject* b = ObjectOf(surface);
    if (!a || !b)
        return false;
    const GPUTextureDesc da = gpu->TextureDesc(a);
    const GPUTextureDesc db = gpu->TextureDesc(b);
    return da.samples <= 1 && db.samples <= 1 && da.format == db.format && da.width == db.width &&
           da.height == db.height;
}

// Every level from the room's up: the frame's colour entries become the surface's.
void MoveTargetsToSurface()
{
    for (int32_t level = FrameStandIn.level; level <= GR_D3D_TargetLevel(); ++level)
        GR_D3D_ReplaceColourTarget(level, GraphicsDisplay.frameTexture, FrameStandIn.surface);
    GR_D3D_ApplyTargets();
}

// A whole clear of texture's colour on the device, whatever the targets, viewport and
// masks are, leaving the batch as it is; the current targets are bound again after.
void ClearColourOf(GPUTexture* texture, uint32_t colour)
{
    GPUTextureObject* const colours[4] = {ObjectOf(texture), nullptr, nullptr, nullptr};
    GR_GPU()->SetRenderTargets(colours, nullptr);
    GR_GPU()->ClearTargets(colour, true, false, 1.0f, 0, nullptr);
    GR_D3D_ApplyTargets();
}

// Room: the frame's storage gets the pixels the room starts from.
void RestoreStaleFrame()
{
    if (!FrameStandIn.frameStale)
        return;
    FrameStandIn.frameStale = false;
    if (GPUDevice* gpu = GR_GPU())
        gpu->CopyColour(ObjectOf(GraphicsDisplay.frameTexture), ObjectOf(FrameStandIn.surface));
}

} // namespace

bool FrameStandIn_Possible(int32_t surfaceId)
{
    return FrameStandIn.enabled && !FrameStandIn.used && GR_GPU() &&
           Ready(Surface_TextureForStandIn(surfaceId));
}

bool FrameStandIn_BeginRoom(int32_t surfaceId)
{
    GPUTexture* surface = Surface_TextureForStandIn(surfaceId);
    if (FrameStandIn.mode == FrameStandInMode::Room)
        return false;
    // Another surface, or none this frame: the stale one gets its pixels first.
    if (FrameStandIn.mode != FrameStandInMode::None && FrameStandIn.surface != surface)
        FrameStandIn_Realise();
    if (!FrameStandIn_Possible(surfaceId) || GR_D3D_CurrentTargets().colour[0] != surface) {
        FrameStandIn_Realise();
        return false;
    }
    GPUDevice* gpu = GR_GPU();
    GPUTexture* frame = GraphicsDisplay.frameTexture;
    RenderBatch_Flush();
    SurfaceShadow_Drop(surface);
    SurfaceShadow_Drop(frame);
    // The room starts from the surface's pixels, and the frame as it was stays readable
    // in the surface's storage: held, the frame is both; otherwise the two change places
    // (plain, the surface's colour is then cleared into the frame's place).
    const bool plain = FrameStandIn.mode == FrameStandInMode::Plain ||
                       (FrameStandIn.mode == FrameStandInMode::Held && FrameStandIn.roomPlain);
    // Held, the two change places too: the frame's new storage is stale until the room
    // draws or reads it (the surface's pixels copied in) or clears it whole (no copy).
    const bool held = FrameStandIn.mode == FrameStandInMode::Held && !plain;
    if (!gpu->SwapColour(ObjectOf(frame), ObjectOf(surface))) {
        FrameStandIn_Realise();
        return false;
    }
    FrameStandIn.surfaceId = surfaceId;
    FrameStandIn.surface = surface;
    FrameStandIn.level = GR_D3D_TargetLevel();
    FrameStandIn.mode = FrameStandInMode::Room;
    FrameStandIn.frameStale = held;
    FrameStandIn.roomPlain = false;
    GR_D3D_ReplaceColourTarget(FrameStandIn.level, surface, frame);
    GR_D3D_ApplyTargets();
    if (plain) {
        // On the targets the room draws to, where a clear the room makes next replaces it.
        const TargetLevel& level = GR_D3D_CurrentTargets();
        if (level.colour[0] == frame && !level.colour[1] && !level.colour[2] && !level.colour[3])
            gpu->ClearTargets(FrameStandIn.plainColour, true, false, 1.0f, 0, nullptr);
        else
            ClearColourOf(frame, FrameStandIn.plainColour);
    }
    return true;
}

void FrameStandIn_EndRoom()
{
    if (FrameStandIn.mode == FrameStandInMode::Room) {
        RestoreStaleFrame();
        FrameStandIn.mode = FrameStandInMode::Held;
    }
}

void FrameStandIn_BeforeCopy(bool clear, uint32_t colour)
{
    if (FrameStandIn.mode != FrameStandInMode::Held)
        return;
    FrameStandIn.beforeCopy = true;
    FrameStandIn.clearPending = clear;
    FrameStandIn.clearColour = colour;
}

void FrameStandIn_AtCopy()
{
    FrameStandIn.beforeCopy = false;
    FrameStandIn.clearPending = false;
}

void FrameStandIn_Realise()
{
    const FrameStandInMode mode = FrameStandIn.mode;
    if (mode == FrameStandInMode::None)
        return;
    FrameStandIn.mode = FrameStandInMode::None;
    GPUDevice* gpu = GR_GPU();
    GPUTexture* frame = GraphicsDisplay.frameTexture;
    if (mode == FrameStandInMode::Plain && gpu && FrameStandIn.surface) {
        SurfaceShadow_Drop(FrameStandIn.surface);
        ClearColourOf(FrameStandIn.surface, FrameStandIn.plainColour);
        return;
    }
    if (!gpu || !frame || !FrameStandIn.surface)
        return;
    RestoreStaleFrame();
    // Held, whatever the batch holds was drawn after the room: it goes in after the copy
    // (this may be the batch's own draw into the frame asking).
    if (mode == FrameStandInMode::Room)
        RenderBatch_Flush();
    SurfaceShadow_Drop(FrameStandIn.surface);
    SurfaceShadow_Drop(frame);
    const bool beforeCopy = FrameStandIn.beforeCopy, clear = FrameStandIn.clearPending;
    FrameStandIn_AtCopy();
    if (mode == FrameStandInMode::Room) {
        gpu->SwapColour(ObjectOf(frame), ObjectOf(FrameStandIn.surface));
        MoveTargetsToSurface();
    } else if (beforeCopy) {
        // The surface's storage holds the frame as it was before the room.
        if (clear)
            ClearColourOf(FrameStandIn.surface, FrameStandIn.clearColour);
        gpu->SwapColour(ObjectOf(frame), ObjectOf(FrameStandIn.surface));
    } else {
        gpu->CopyColour(ObjectOf(FrameStandIn.surface), ObjectOf(frame));
    }
}

namespace {

bool FrameBound()
{
    const GPUTexture* frame = GraphicsDisplay.frameTexture;
    const TargetLevel& level = GR_D3D_CurrentTargets();
    return frame && (level.colour[0] == frame || level.colour[1] == frame || level.colour[2] == frame ||
                     level.colour[3] == frame);
}

} // namespace

void FrameStandIn_BeforeFrameDraw(bool wholeClear)
{
    if (FrameStandIn.mode == FrameStandInMode::Room) {
        if (FrameBound()) {
            FrameStandIn.roomPlain = false;
            // A whole clear of the frame as the first target (on the device, or held by
            // the frame's CPU copy) covers what is stale.
            if (wholeClear && GR_D3D_CurrentTargets().colour[0] == GraphicsDisplay.frameTexture)
                FrameStandIn.frameStale = false;
            else
                RestoreStaleFrame();
        }
        return;
    }
    if (FrameStandIn.mode != FrameStandInMode::Held || !GraphicsDisplay.frameTexture ||
        GR_D3D_CurrentTargets().colour[0] != GraphicsDisplay.frameTexture)
        return;
    // After the copy, a room that was one colour needs no copy: the surface is that colour.
    if (!FrameStandIn.beforeCopy && FrameStandIn.roomPlain)
        FrameStandIn.mode = FrameStandInMode::Plain;
    else
        FrameStandIn_Realise();
}

void FrameStandIn_FrameCleared(uint32_t colour)
{
    if (FrameStandIn.mode != FrameStandInMode::Room || !FrameBound())
        return;
    FrameStandIn.roomPlain = true;
    FrameStandIn.plainColour = colour;
}

GPUTexture* FrameStandIn_FrameForReading()
{
    if (FrameStandIn.mode == FrameStandInMode::Held && FrameStandIn.beforeCopy)
        FrameStandIn_Realise();
    return FrameStandIn.mode == FrameStandInMode::Room ? FrameStandIn.surface : GraphicsDisplay.frameTexture;
}

void FrameStandIn_Reset()
{
    const bool enabled = FrameStandIn.enabled;
    FrameStandIn = FrameStandInState{};
    FrameStandIn.enabled = enabled;
}
