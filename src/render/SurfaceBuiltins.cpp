// The surface_* built-ins: one row table in the order the graphics registration
// registers them; each converts its arguments and calls the surface operations,
// the read-back or the copy.
#include "SurfaceBuiltins.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GameHeader.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "ResourceBuiltinServices.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "SurfaceCopy.h"
#include "Surfaces.h"
#include "TexturePage.h"
#include "ValueConvert.h"

#include <cstdio>

namespace {

// Gives the handlers the signature that the row table needs. The argument count is left unnamed,
// so a handler relies on its row to state how many arguments it may read.
#define SURFACE_BUILTIN(name)                                                                   \
    void name(ScriptValue* result, CInstance* /*self*/, CInstance* /*other*/, int32_t /*argc*/, \
              [[maybe_unused]] ScriptValue* args)

constexpr const char* kMissing = "Trying to use non-existing surface.";

// Does nothing unless this is a second-format game with the debugger enabled and the message hook
// installed. Formats may use fewer than three numbers, as printf ignores surplus arguments; text
// beyond 127 characters is cut off.
void Debugger(const char* format, int32_t a, int32_t b = 0, int32_t c = 0)
{
    if (!Format2Game || GameHeader.debuggerDisabled || !SurfaceHooks.queueDebugMessage)
        return;
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    SurfaceHooks.queueDebugMessage(4, text);
}

// The result can be null, so callers test it together with Surface_Exists before using it.
GPUTexture* TextureOfSurface(int32_t id)
{
    return GR_Texture_GetTexture(Surface_GetTexture(id));
}

void ReturnTruth(ScriptValue* result, bool truth)
{
    SetReal(result, truth ? 1.0 : 0.0);
}

SURFACE_BUILTIN(F_SurfaceCreate)
{
    const int32_t width = ArgAsInt32(args, 0), height = ArgAsInt32(args, 1);
    if (width == 0 || height == 0)
        RaiseRuntimeError("Can't create a surface with either a width or height of 0");
    const int32_t id = Surface_Create(width, height, -1);
    // Logged after the creation because the message includes the new id.
    Debugger("Create %ix%i surface (id %i)", width, height, id);
    SetReal(result, id);
}

// Registered with three arguments but reads none of them: it reports the error and returns -1, an
// id that surface_free ignores.
SURFACE_BUILTIN(F_SurfaceCreateExt)
{
    ShowRuntimeError("surface_create_ext() not supported", false);
    SetReal(result, -1);
}

// Works like surface_create, with the script's third argument handed on as the last one.
SURFACE_BUILTIN(F_SurfaceCreateSpecial)
{
    const int32_t width = ArgAsInt32(args, 0), height = ArgAsInt32(args, 1);
    if (width == 0 || height == 0)
        RaiseRuntimeError("Can't create a surface with either a width or height of 0");
    const int32_t id = Surface_CreateSpecial(width, height, -1, ArgAsInt32(args, 2));
    Debugger("Create %ix%i surface (id %i)", width, height, id);
    SetReal(result, id);
}

SURFACE_BUILTIN(F_SurfaceResize)
{
    const int32_t id = ArgAsInt32(args, 0), width = ArgAsInt32(args, 1), height = ArgAsInt32(args, 2);
    // Both sides must lie within 1-8192. The error paths in this function return without setting a
    // result.
    if (width < 1 || width > 8192 || height < 1 || height > 8192) {
        ShowRuntimeError("Invalid surface dimensions", false);
        return;
    }
    // The application surface is not resized here: the request is only recorded, and the script
    // gets 1 at once. A second request before the first is taken up replaces it. This test
    // precedes the existence check, so the request is accepted even if the surface does not exist
    // at that moment.
    if (id == Runner.applicationSurfaceId) {
        ApplicationSurfacePendingResize = ApplicationSurfaceResize{true, width, height};
        SetReal(result, 1);
        return;
    }
    if (!Surface_Exists(id)) {
        ShowRuntimeError("Surface does not exist", false);
        return;
    }
    if (Surface_Resize(id, width, height)) {
        SetReal(result, 1);
        Debugger("Resize surface to %ix%i (id %i)", width, height, id);
    }
}

SURFACE_BUILTIN(F_SurfaceFree)
{
    const int32_t id = ArgAsInt32(args, 0);
    // Negative ids, such as the -1 from surface_create_ext, are ignored without a message.
    if (id < 0)
        return;
    // A surface on the target stack is still being drawn to, so it is refused with a message and
    // stays alive.
    if (Surface_IsOnStack(id)) {
        ShowErrorMessage("Surface in use via surface_set_target(). It can not be freed until it has been removed from "
                         "the surface stack.",
                         false);
        return;
    }
    Surface_Free(id, false);
    Debugger("Free surface (id %i)", id);
    (void)result;
}

SURFACE_BUILTIN(F_SurfaceExists)
{
    ReturnTruth(result, Surface_Exists(ArgAsInt32(args, 0)));
}

SURFACE_BUILTIN(F_SurfaceGetWidth)
{
    SetReal(result, Surface_GetWidth(ArgAsInt32(args, 0)));
}

SURFACE_BUILTIN(F_SurfaceGetHeight)
{
    SetReal(result, Surface_GetHeight(ArgAsInt32(args, 0)));
}

SURFACE_BUILTIN(F_SurfaceGetTexture)
{
    // A pointer-kind value whose payload is the page index, never an address.
    const int32_t page = Surface_GetTexture(ArgAsInt32(args, 0));
    SetReal(result, 0);
    // Kind and payload are set after SetReal, which would otherwise make the result a plain number
    // again.
    result->kind = VALUE_PTR;
    // Widening through intptr_t keeps the sign, so a negative index survives the trip into a
    // pointer and back.
    result->ptr = reinterpret_cast<void*>(static_cast<intptr_t>(page));
}

SURFACE_BUILTIN(F_SurfaceGetTarget)
{
    (void)args;
    SetReal(result, Surface_GetTarget());
}

SURFACE_BUILTIN(F_SurfaceSetTarget)
{
    // The plain form works on target 0; surface_set_target_ext takes the target number from the
    // script. Both return 1 or 0 for success or failure.
    ReturnTruth(result, Surface_SetTarget(0, ArgAsInt32(args, 0)));
}

SURFACE_BUILTIN(F_SurfaceGetTargetExt)
{
    SetReal(result, Surface_GetTargetExt(ArgAsInt32(args, 0)));
}

SURFACE_BUILTIN(F_SurfaceSetTargetExt)
{
    ReturnTruth(result, Surface_SetTarget(ArgAsInt32(args, 0), ArgAsInt32(args, 1)));
}

SURFACE_BUILTIN(F_SurfaceResetTarget)
{
    (void)args;
    ReturnTruth(result, Surface_ResetTarget());
}

SURFACE_BUILTIN(F_SurfaceDepthDisable)
{
    // The script says "disable" while the renderer's flag means "enabled", so the value is
    // inverted here and again in F_SurfaceGetDepthDisable. No surface id is involved: the flag is
    // not tied to one surface.
    GR_Texture_SetSurfaceDepth(!ArgAsBool(args, 0));
    (void)result;
}

SURFACE_BUILTIN(F_SurfaceGetDepthDisable)
{
    (void)args;
    ReturnTruth(result, !GR_Texture_SurfaceDepth());
}

// Reads the rectangle and writes it as PNG; the size is checked in 64 bits first.
void SavePart(const char* builtin, int32_t id, const char* name, int32_t x, int32_t y, int32_t width, int32_t height)
{
    GPUTexture* texture = TextureOfSurface(id);
    // Checked before the size, so a missing surface is reported as missing and not as an invalid
    // region.
    if (!Surface_Exists(id) || !texture) {
        ShowRuntimeError(kMissing, false);
        return;
    }
    uint64_t bytes = 0;
    // Only the verdict matters here; the byte count is not used afterwards.
    if (!GR_PixelBlockSize(width, height, &bytes)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s() - invalid region size %d x %d", builtin, width, height);
        ShowRuntimeError(text, false);
        return;
    }
    // The returned block belongs to this function. If the read gives null, no file is written and
    // no error is shown here.
    uint8_t* pixels = GR_D3D_ReadTextureRegion(texture, x, y, width, height);
    if (!pixels)
        return;
    // Without a PNG writer or a file name the write is skipped, but the pixels are still freed
    // below.
    if (ResourceBuiltinServices.writePngFile && name)
        ResourceBuiltinServices.writePngFile(name, pixels, width, height);
    MEM_FREE(pixels);
}

SURFACE_BUILTIN(F_SurfaceSave)
{
    const int32_t id = ArgAsInt32(args, 0);
    // The whole surface is saved as the part that starts at 0, 0 and has the surface's own size.
    SavePart("surface_save", id, ArgAsString(args, 1), 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
    (void)result;
}

SURFACE_BUILTIN(F_SurfaceSavePart)
{
    SavePart("surface_save_part", ArgAsInt32(args, 0), ArgAsString(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3),
             ArgAsInt32(args, 4), ArgAsInt32(args, 5));
    (void)result;
}

// The pixel, or false when the surface is missing (reported; no result set).
bool ReadPixel(ScriptValue* args, uint32_t* pixel)
{
    const int32_t id = ArgAsInt32(args, 0);
    GPUTexture* texture = TextureOfSurface(id);
    if (!Surface_Exists(id) || !texture) {
        ShowRuntimeError(kMissing, false);
        return false;
    }
    *pixel = 0;
    // A failed read leaves the pixel at 0 and still returns true, so the script gets 0. Otherwise
    // the first byte lands lowest: bytes 10, 20, 30, FF (hex) give 0xFF302010.
    if (uint8_t* block = GR_D3D_ReadTextureRegion(texture, ArgAsInt32(args, 1), ArgAsInt32(args, 2), 1, 1)) {
        *pixel = static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 |
                 static_cast<uint32_t>(block[2]) << 16 | static_cast<uint32_t>(block[3]) << 24;
        MEM_FREE(block);
    }
    return true;
}

SURFACE_BUILTIN(F_SurfaceGetPixel)
{
    uint32_t pixel = 0;
    // Drops the top byte, so 0xFF302010 is returned as 0x302010, or 3153936. When the surface is
    // missing, the result is left unset.
    if (ReadPixel(args, &pixel))
        SetReal(result, pixel & 0xFFFFFFu);
}

SURFACE_BUILTIN(F_SurfaceGetPixelExt)
{
    uint32_t pixel = 0;
    // Keeps all four bytes; a double holds every 32-bit unsigned value exactly.
    if (ReadPixel(args, &pixel))
        SetReal(result, pixel);
}

void Copy(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy, int32_t width,
          int32_t height, bool whole)
{
    GPUTexture* to = TextureOfSurface(destination);
    GPUTexture* from = TextureOfSurface(source);
    if (!Surface_Exists(destination) || !Surface_Exists(source) || !to || !from) {
        ShowRuntimeError(kMissing, false);
        return;
    }
    // The source size is read only now, after both surfaces are known to exist.
    if (whole) {
        width = Surface_GetWidth(source);
        height = Surface_GetHeight(source);
    }
    // Fails before any state is pushed, so this return leaves nothing to undo.
    if (!Surface_SetTarget(0, destination))
        return;
    // The depth test and blending are changed only for the copy. Pop and Surface_ResetTarget must
    // both run afterwards, or later drawing would keep these states and go to the destination
    // surface.
    GPUStateCache::Push();
    GPUStateCache::SetRenderState(RS_ZTestEnable, 0);
    // A copy replaces the pixels it covers.
    GPUStateCache::SetRenderState(RS_BlendEnable, 0);
    GR_D3D_CopyTextureRegion(to, x, y, from, sx, sy, width, height);
    GPUStateCache::Pop();
    Surface_ResetTarget();
}

SURFACE_BUILTIN(F_SurfaceCopy)
{
    // The zero offsets copy from the source's top-left corner; the zero sizes are placeholders
    // that the whole flag replaces.
    Copy(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3), 0, 0, 0, 0, true);
    (void)result;
}

SURFACE_BUILTIN(F_SurfaceCopyPart)
{
    // The script's order is destination, x, y, source, source x, source y, width, height, the same
    // as Copy's parameters.
    Copy(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3), ArgAsInt32(args, 4),
         ArgAsInt32(args, 5), ArgAsInt32(args, 6), ArgAsInt32(args, 7), false);
    (void)result;
}

struct SurfaceBuiltinRow {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;
};

// Each count must cover the highest argument its handler reads: surface_copy_part reads indices
// 0-7 and so needs 8. A new built-in needs both a handler above and a row here.
constexpr SurfaceBuiltinRow kSurfaceRows[] = {
    {"surface_create", F_SurfaceCreate, 2},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_create_special", F_SurfaceCreateSpecial, 3},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_get_target", F_SurfaceGetTarget, 0},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
};

} // namespace

void RegisterSurfaceBuiltins()
{
    for (const SurfaceBuiltinRow& row : kSurfaceRows)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}
