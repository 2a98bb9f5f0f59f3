// The CPU copies of grabbed surfaces and the exact subset of drawing they follow.
#include "SurfaceShadow.h"

#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "StateManager.h"
#include "TargetStack.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewportClear.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

struct Shadow {
    uint64_t grabFrame = 0;   // the frame of the last grab
    int32_t grabs = 0;        // grabs in that frame
    uint64_t followFrame = 0; // the last frame with two grabs or more
    bool follow = false;
    bool held = false;
    bool uniform = false; // every pixel is colour; pixels not filled yet
    uint32_t colour = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

std::unordered_map<const GPUTexture*, Shadow> g_shadows;
// Source texels of the textures drawn from, while any surface is followed (a PNG page
// is decoded once, not at every clear), up to kTexelBytes.
std::unordered_map<const GPUTexture*, GPUTexels> g_texels;
size_t g_texelBytes = 0;
constexpr size_t kTexelBytes = size_t{32} << 20;
bool g_enabled = true;
bool g_leaveBehind = true;
// Textures marked kTexDeviceBehind: with none, a draw has nothing to bring up to date.
int32_t g_behind = 0;
int32_t g_servedSinceFlush = 0;
constexpr int32_t kGrabsAScene = 16;

// A window position closer than this to a whole pixel is one on every GPU (they snap
// to at least 1/256 of a pixel); a texture coordinate this close to a texel centre reads
// that texel alone, whatever the filter.
constexpr double kPixelSlack = 1.0 / 1024.0;

void FreeTexels()
{
    for (auto& [texture, texels] : g_texels)
        GPUTexture_FreeTexels(&texels);
    g_texels.clear();
    g_texelBytes = 0;
}

bool Behind(const GPUTexture* texture)
{
    return texture && texture->gpu && (texture->gpu->state & kTexDeviceBehind);
}

void MarkBehind(const GPUTexture* texture, bool behind)
{
    if (!texture || !texture->gpu || Behind(texture) == behind)
        return;
    if (behind) {
        texture->gpu->state |= kTexDeviceBehind;
        ++g_behind;
    } else {
        texture->gpu->state &= ~kTexDeviceBehind;
        --g_behind;
    }
}

void Drop(Shadow& shadow)
{
    shadow.held = false;
    shadow.uniform = false;
    shadow.pixels = std::vector<uint32_t>();
}

// The copy of a texture given up: first the device gets its pixels, unless they are
// about to be overwritten whole (a whole clear) or the storage goes away.
void DropTexture(const GPUTexture* texture, bool overwritten)
{
    if (overwritten)
        MarkBehind(texture, false);
    else
        SurfaceShadow_Upload(texture);
    if (const auto found = g_shadows.find(texture); found != g_shadows.end())
        Drop(found->second);
}

void DropBound(const TargetLevel& level, bool overwritten)
{
    for (GPUTexture* target : level.colour)
        if (target)
            DropTexture(target, overwritten);
}

void UploadBound(const TargetLevel& level)
{
    for (GPUTexture* target : level.colour)
        SurfaceShadow_Upload(target);
}

void Erase(const GPUTexture* texture)
{
    MarkBehind(texture, false);
    g_shadows.erase(texture);
    if (g_shadows.empty())
        FreeTexels();
}

const GPUTexels* TexelsOf(GPUTexture* texture)
{
    if (const auto found = g_texels.find(texture); found != g_texels.end())
        return &found->second;
    GPUTexels texels;
    if (!GPUTexture_Texels(texture, &texels))
        return nullptr;
    const size_t bytes = texels.owned ? static_cast<size_t>(texels.width) * static_cast<size_t>(texels.height) * 4 : 0;
    if (g_texelBytes + bytes > kTexelBytes) {
        GPUTexture_FreeTexels(&texels);
        return nullptr;
    }
    g_texelBytes += bytes;
    return &g_texels.emplace(texture, texels).first->second;
}

// A blend factor of one channel for one pixel, 0 or 255; -1 when it is neither.
int32_t Factor(uint32_t factor, int32_t channel, const uint8_t* src, const uint8_t* dst)
{
    const bool alpha = channel == 3;
    int32_t value = 0;
    switch (factor) {
    case 2: value = 255; break;
    case 3: value = src[channel]; break;
    case 4: value = 255 - src[channel]; break;
    case 5: value = src[3]; break;
    case 6: value = 255 - src[3]; break;
    case 7: value = dst[3]; break;
    case 8: value = 255 - dst[3]; break;
    case 9: value = dst[channel]; break;
    case 10: value = 255 - dst[channel]; break;
    case 11: value = alpha ? 255 : std::min<int32_t>(src[3], 255 - dst[3]); break;
    case 15: value = 255; break; // the blend colour is always 0
    default: value = 0; break;   // zero, and the blend colour
    }
    return value == 0 || value == 255 ? value : -1;
}

struct Blend {
    bool enable = false;
    uint32_t source = 2, destination = 1, sourceAlpha = 2, destinationAlpha = 1;
    uint32_t writeMask = 15;
};

// One source texel onto one pixel; false when a factor is not exact.
bool BlendPixel(const Blend& b, uint32_t texel, uint32_t* pixel)
{
    uint8_t src[4], dst[4], out[4];
    std::memcpy(src, &texel, 4);
    std::memcpy(dst, pixel, 4);
    for (int32_t c = 0; c < 4; ++c) {
        if (!(b.writeMask & (1u << c))) {
            out[c] = dst[c];
            continue;
        }
        if (!b.enable) {
            out[c] = src[c];
            continue;
        }
        const int32_t fs = Factor(c == 3 ? b.sourceAlpha : b.source, c, src, dst);
        const int32_t fd = Factor(c == 3 ? b.destinationAlpha : b.destination, c, src, dst);
        if (fs < 0 || fd < 0)
            return false;
        out[c] = static_cast<uint8_t>(std::min(255, (fs ? src[c] : 0) + (fd ? dst[c] : 0)));
    }
    std::memcpy(pixel, out, 4);
    return true;
}

struct Corner {
    double x, y; // window position
    double s, t; // texel position
    int32_t px, py;
};

// The vertex through the uploaded matrix and the viewport; false when it is not on a
// whole pixel, not orthographic or outside the depth range.
bool Place(const VertexTextured& v, const float* m, const GRViewport& view, double texW, double texH, Corner* out)
{
    const double p[4] = {v.x, v.y, v.z, 1.0};
    double clip[4];
    for (int32_t j = 0; j < 4; ++j)
        clip[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + p[3] * m[12 + j];
    if (std::fabs(clip[3] - 1.0) > 1e-6 || clip[2] < 1e-6 || clip[2] > 1.0 - 1e-6)
        return false;
    out->x = view.x + (clip[0] + 1.0) * 0.5 * view.width;
    out->y = view.y + (1.0 - clip[1]) * 0.5 * view.height;
    out->px = static_cast<int32_t>(std::lround(out->x));
    out->py = static_cast<int32_t>(std::lround(out->y));
    if (std::fabs(out->x - out->px) > kPixelSlack || std::fabs(out->y - out->py) > kPixelSlack)
        return false;
    out->s = static_cast<double>(v.u) * texW;
    out->t = static_cast<double>(v.v) * texH;
    return v.colour == 0xFFFFFFFFu;
}

bool Whole(double value)
{
    return std::fabs(value - std::round(value)) <= kPixelSlack;
}

struct Quad {
    int32_t left, top, right, bottom; // pixels, right and bottom outside
    int32_t s0, t0;                   // texel edge at left and top
    int32_t ds, dt;                   // +1 or -1 texel a pixel
};

// Four corners of one rectangle whose two triangles meet on a diagonal (a and c, the
// shared edge's ends, opposite), each texture coordinate following one axis texel for
// pixel.
bool RectangleOf(const Corner* k, int32_t shared0, int32_t shared1, Quad* q)
{
    const int32_t left = std::min({k[0].px, k[1].px, k[2].px, k[3].px});
    const int32_t right = std::max({k[0].px, k[1].px, k[2].px, k[3].px});
    const int32_t top = std::min({k[0].py, k[1].py, k[2].py, k[3].py});
    const int32_t bottom = std::max({k[0].py, k[1].py, k[2].py, k[3].py});
    if (left == right || top == bottom)
        return false;
    bool seen[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        if ((k[i].px != left && k[i].px != right) || (k[i].py != top && k[i].py != bottom))
            return false;
        const int32_t slot = (k[i].px == right ? 1 : 0) + (k[i].py == bottom ? 2 : 0);
        if (seen[slot])
            return false;
        seen[slot] = true;
    }
    if (k[shared0].px == k[shared1].px || k[shared0].py == k[shared1].py)
        return false;
    const Corner* at[4] = {};
    for (int32_t i = 0; i < 4; ++i)
        at[(k[i].px == right ? 1 : 0) + (k[i].py == bottom ? 2 : 0)] = &k[i];
    // u along x only, v along y only, one texel a pixel, edges on texel edges.
    const double w = right - left, h = bottom - top;
    if (at[0]->s != at[2]->s || at[1]->s != at[3]->s || at[0]->t != at[1]->t || at[2]->t != at[3]->t)
        return false;
    const double ds = (at[1]->s - at[0]->s) / w, dt = (at[2]->t - at[0]->t) / h;
    if (std::fabs(std::fabs(ds) - 1.0) > kPixelSlack / w || std::fabs(std::fabs(dt) - 1.0) > kPixelSlack / h ||
        !Whole(at[0]->s) || !Whole(at[0]->t))
        return false;
    *q = Quad{left, top, right, bottom, static_cast<int32_t>(std::lround(at[0]->s)),
              static_cast<int32_t>(std::lround(at[0]->t)), ds > 0 ? 1 : -1, dt > 0 ? 1 : -1};
    return true;
}

// The quads of the batch, corners in vertex order and the shared edge's two corners.
bool QuadsOf(const SurfaceShadowBatch& b, std::vector<const VertexTextured*>* corners, int32_t* shared)
{
    const auto* v = reinterpret_cast<const VertexTextured*>(b.vertices);
    if (b.primitive == kPrimTriangleStrip && b.count == 4) {
        *corners = {&v[0], &v[1], &v[2], &v[3]};
        shared[0] = 1;
        shared[1] = 2;
        return true;
    }
    if (b.primitive != kPrimTriangleList || b.count <= 0 || b.count % 6 != 0)
        return false;
    // Both shapes the batch writes: a b c c d a (shared a c) and a b c b d c (shared b c).
    const bool closing = std::memcmp(&v[3], &v[2], sizeof *v) == 0 && std::memcmp(&v[5], &v[0], sizeof *v) == 0;
    const bool crossing = std::memcmp(&v[3], &v[1], sizeof *v) == 0 && std::memcmp(&v[5], &v[2], sizeof *v) == 0;
    if (!closing && !crossing)
        return false;
    shared[0] = closing ? 0 : 1;
    shared[1] = 2;
    const int32_t a = closing ? 2 : 1, c = closing ? 0 : 2;
    corners->clear();
    for (int32_t i = 0; i < b.count; i += 6) {
        const VertexTextured* q = v + i;
        if (std::memcmp(&q[3], &q[a], sizeof *q) != 0 || std::memcmp(&q[5], &q[c], sizeof *q) != 0)
            return false;
        corners->insert(corners->end(), {&q[0], &q[1], &q[2], &q[4]});
    }
    return true;
}

// What makes the built-in textured program's output the texel itself, untouched by
// anything but the blend.
bool PlainState(const StateValues& v, GPUTexture* target)
{
    const PixelMaterialConstants& pixel = StateManager::PixelMaterialData();
    if (v.alphaTestEnable || v.fogEnable || pixel.alphatestenable || pixel.fogenable)
        return false;
    if (v.fillMode == 1 || v.fillMode == 2 || v.cullMode == 1 || v.cullMode == 2)
        return false;
    // Point sampling: a texel centre reads that texel on every GPU.
    if (v.magFilter[0] == 1 || v.minFilter[0] == 1 || v.mipFilter[0] == 2)
        return false;
    const bool depth = target->gpu && target->gpu->desc.depth;
    return !(depth && (v.depthEnable || v.stencilEnable));
}

// What the built-in programs get as their world-view-projection matrix at the draw's
// state flush, worked out the same way.
void WorldViewProjection(float* out)
{
    const Matrix44* m = GR_Matrices();
    Matrix44 wvp;
    Matrix_Multiply(&wvp, m[kMatrixWorldView], m[kMatrixProjection]);
    std::memcpy(out, wvp.m, 64);
}

// The batch applied to the copy; false when it cannot be followed. With keep, a batch
// that fails part way leaves the copy as it was (the device still needs those pixels).
bool Apply(const SurfaceShadowBatch& b, GPUTexture* target, Shadow& shadow, bool keep)
{
    const TargetLevel& level = GR_D3D_CurrentTargets();
    if (!b.builtinProgram || b.format != kVertexFormatTextured || !b.vertices || !b.texture || b.texture == target ||
        level.colour[1] || level.colour[2] || level.colour[3] || !PlainState(StateManager::Values(), target))
        return false;
    const GPUTextureBlock* block = b.texture->gpu;
    if (!block || block->desc.levels != 1 || block->desc.samples > 1)
        return false;
    const GPUTexels* texels = TexelsOf(b.texture);
    if (!texels)
        return false;
    std::vector<const VertexTextured*> vertices;
    int32_t shared[2];
    if (!QuadsOf(b, &vertices, shared))
        return false;
    const GRViewport& view = GR_D3D_GetViewport();
    const int32_t viewRight = std::min(view.x + view.width, shadow.width);
    const int32_t viewBottom = std::min(view.y + view.height, shadow.height);
    float m[16];
    WorldViewProjection(m);
    std::vector<Quad> quads(vertices.size() / 4);
    for (size_t i = 0; i < quads.size(); ++i) {
        Corner k[4];
        for (int32_t j = 0; j < 4; ++j)
            if (!Place(*vertices[i * 4 + j], m, view, texels->width, texels->height, &k[j]))
                return false;
        Quad& q = quads[i];
        if (!RectangleOf(k, shared[0], shared[1], &q) || q.left < std::max(view.x, 0) ||
            q.top < std::max(view.y, 0) || q.right > viewRight || q.bottom > viewBottom)
            return false;
        // Texels read, first and last, inside the texture.
        const int32_t sLast = q.s0 + q.ds * (q.right - q.left), tLast = q.t0 + q.dt * (q.bottom - q.top);
        if (std::min(q.s0, sLast) < 0 || std::max(q.s0, sLast) > texels->width || std::min(q.t0, tLast) < 0 ||
            std::max(q.t0, tLast) > texels->height)
            return false;
    }
    if (shadow.uniform) {
        shadow.pixels.assign(static_cast<size_t>(shadow.width) * static_cast<size_t>(shadow.height), shadow.colour);
        shadow.uniform = false;
    }
    const StateValues& v = StateManager::Values();
    const Blend blend{v.blendEnable,
                      StateManager_MapBlend(v.srcBlend),
                      StateManager_MapBlend(v.destBlend),
                      StateManager_MapBlendAlpha(v.srcBlendAlpha),
                      StateManager_MapBlendAlpha(v.destBlendAlpha),
                      v.colourWriteMask & 15};
    const auto* source = reinterpret_cast<const uint32_t*>(texels->pixels);
    // The rows the quads cover, kept to be put back should a pixel's blend prove inexact.
    int32_t top = shadow.height, bottom = 0;
    for (const Quad& q : quads) {
        top = std::min(top, q.top);
        bottom = std::max(bottom, q.bottom);
    }
    std::vector<uint32_t> saved;
    const size_t rowPixels = static_cast<size_t>(shadow.width);
    if (keep && bottom > top)
        saved.assign(shadow.pixels.begin() + static_cast<ptrdiff_t>(top * rowPixels),
                     shadow.pixels.begin() + static_cast<ptrdiff_t>(bottom * rowPixels));
    auto fail = [&]() {
        if (!saved.empty())
            std::copy(saved.begin(), saved.end(), shadow.pixels.begin() + static_cast<ptrdiff_t>(top * rowPixels));
        return false;
    };
    for (const Quad& q : quads)
        for (int32_t y = q.top; y < q.bottom; ++y) {
            // Mirrored, a pixel reads the texel before the edge it counts from.
            const int32_t t = q.t0 + q.dt * (y - q.top) - (q.dt < 0 ? 1 : 0);
            uint32_t* row = shadow.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(shadow.width);
            for (int32_t x = q.left; x < q.right; ++x) {
                const int32_t s = q.s0 + q.ds * (x - q.left) - (q.ds < 0 ? 1 : 0);
                uint32_t texel;
                std::memcpy(&texel, source + static_cast<size_t>(t) * static_cast<size_t>(texels->width) + s, 4);
                if (!BlendPixel(blend, texel, &row[x]))
                    return fail();
            }
        }
    return true;
}

} // namespace

void SurfaceShadow_NoteGrab(GPUTexture* texture)
{
    if (!g_enabled || !texture || !texture->gpu || !texture->gpu->desc.renderTarget || texture->gpu->desc.samples > 1 ||
        texture->gpu->desc.format != GPUFormat::RGBA8 || int64_t{texture->width} * texture->height > kSurfaceShadowLargest)
        return;
    // One grab a frame is left to the read-back: a copy pays for its set-up (a page
    // decoded) only over several.
    Shadow& shadow = g_shadows[texture];
    const uint64_t frame = FramePresent.presentedFrames;
    if (shadow.grabFrame != frame || shadow.grabs == 0) {
        shadow.grabFrame = frame;
        shadow.grabs = 0;
    }
    if (++shadow.grabs >= 2) {
        shadow.follow = true;
        shadow.followFrame = frame;
    }
}

bool SurfaceShadow_Cleared(uint32_t rgba)
{
    if (g_shadows.empty())
        return false;
    const TargetLevel& level = GR_D3D_CurrentTargets();
    GPUTexture* target = level.colour[0];
    const auto found = target ? g_shadows.find(target) : g_shadows.end();
    if (found == g_shadows.end() || level.colour[1] || level.colour[2] || level.colour[3]) {
        DropBound(level, true);
        return false;
    }
    Shadow& shadow = found->second;
    const uint64_t frame = FramePresent.presentedFrames;
    // A surface not grabbed twice in this frame or the one before is no longer followed.
    if (shadow.follow && frame > shadow.followFrame + 1)
        shadow.follow = false;
    if (!shadow.follow || !target->gpu) {
        DropTexture(target, true);
        if (frame > shadow.grabFrame + 1)
            Erase(target);
        return false;
    }
    shadow.held = true;
    shadow.uniform = true;
    shadow.colour = rgba;
    shadow.width = target->gpu->desc.width;
    shadow.height = target->gpu->desc.height;
    shadow.pixels = std::vector<uint32_t>();
    MarkBehind(target, g_leaveBehind);
    return g_leaveBehind;
}

bool SurfaceShadow_Drawing(const SurfaceShadowBatch* batch)
{
    if (g_behind == 0)
        return false;
    const TargetLevel& level = GR_D3D_CurrentTargets();
    GPUTexture* target = level.colour[0];
    if (batch && Behind(target)) {
        const auto found = g_shadows.find(target);
        if (found != g_shadows.end() && found->second.held && Apply(*batch, target, found->second, true))
            return true;
    }
    UploadBound(level);
    return false;
}

bool SurfaceShadow_AnyBehind()
{
    return g_behind > 0;
}

void SurfaceShadow_Drawn(const SurfaceShadowBatch* batch)
{
    if (g_shadows.empty())
        return;
    const TargetLevel& level = GR_D3D_CurrentTargets();
    GPUTexture* target = level.colour[0];
    const auto found = target ? g_shadows.find(target) : g_shadows.end();
    if (found != g_shadows.end() && found->second.held && batch && Apply(*batch, target, found->second, false))
        return;
    DropBound(level, false);
}

void SurfaceShadow_Drop(const GPUTexture* texture)
{
    DropTexture(texture, false);
}

void SurfaceShadow_Upload(const GPUTexture* texture)
{
    if (!Behind(texture))
        return;
    MarkBehind(texture, false);
    const auto found = g_shadows.find(texture);
    GPUDevice* gpu = GR_GPU();
    if (found == g_shadows.end() || !found->second.held || !gpu || !texture->gpu->object)
        return;
    const Shadow& shadow = found->second;
    if (shadow.uniform) {
        const std::vector<uint32_t> whole(static_cast<size_t>(shadow.width) * static_cast<size_t>(shadow.height),
                                          shadow.colour);
        gpu->UpdateTexture(texture->gpu->object, 0, 0, 0, shadow.width, shadow.height, whole.data(), 0);
    } else {
        gpu->UpdateTexture(texture->gpu->object, 0, 0, 0, shadow.width, shadow.height, shadow.pixels.data(), 0);
    }
}

void SurfaceShadow_Forget(const GPUTexture* texture)
{
    if (const auto found = g_texels.find(texture); found != g_texels.end()) {
        if (found->second.owned)
            g_texelBytes -= static_cast<size_t>(found->second.width) * static_cast<size_t>(found->second.height) * 4;
        GPUTexture_FreeTexels(&found->second);
        g_texels.erase(found);
    }
    if (g_shadows.count(texture))
        Erase(texture);
}

void SurfaceShadow_ForgetAll()
{
    for (const auto& [texture, shadow] : g_shadows)
        SurfaceShadow_Upload(texture);
    g_shadows.clear();
    FreeTexels();
}

uint8_t* SurfaceShadow_Read(const GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const auto found = g_shadows.find(texture);
    uint64_t bytes = 0;
    if (found == g_shadows.end() || !found->second.held || !GR_PixelBlockSize(width, height, &bytes))
        return nullptr;
    const Shadow& shadow = found->second;
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, shadow.width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, shadow.height);
    if (right <= left || bottom <= top)
        return nullptr;
    // A read-back would have ended the scene here. With none, a software rasterizer's
    // scene keeps every draw and state since (about 32 KB for each grab of the font
    // builder's loop, memory the process keeps): every so many grabs it is handed over
    // without a wait.
    if (++g_servedSinceFlush >= kGrabsAScene) {
        g_servedSinceFlush = 0;
        if (GPUDevice* gpu = GR_GPU())
            gpu->Flush();
    }
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(bytes));
    const size_t pitch = static_cast<size_t>(width) * 4;
    for (int64_t row = top; row < bottom; ++row) {
        uint32_t* out = reinterpret_cast<uint32_t*>(block + static_cast<size_t>(row - y) * pitch) + (left - x);
        if (shadow.uniform)
            std::fill_n(out, right - left, shadow.colour);
        else
            std::copy_n(shadow.pixels.data() + row * shadow.width + left, right - left, out);
    }
    return block;
}

bool SurfaceShadow_Holds(const GPUTexture* texture)
{
    const auto found = g_shadows.find(texture);
    return found != g_shadows.end() && found->second.held;
}

void SurfaceShadow_SetEnabled(bool on)
{
    g_enabled = on;
    SurfaceShadow_ForgetAll();
}

void SurfaceShadow_SetDeviceLeftBehind(bool on)
{
    for (const auto& [texture, shadow] : g_shadows)
        SurfaceShadow_Upload(texture);
    g_leaveBehind = on;
}
