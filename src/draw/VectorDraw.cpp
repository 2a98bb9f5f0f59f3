// Vector frames, tiles and single shapes: placement, colour transforms, the
// stencil states of clip layers and the anti-aliasing fringe size.
#include "VectorDraw.h"

#include "CSprite.h"
#include "DrawBatch.h"
#include "DrawState.h"
#include "SpriteFrames.h"
#include "SpriteRegistry.h"
#include "VectorData.h"
#include "VectorMeshes.h"
#include "VectorRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Places vector sprites and hands their shapes to VectorMeshes_Draw, masking some objects by
// others through the stencil buffer. A draw call builds a placement matrix, and an object's own
// transform and colours join it in a VectorPass. Clips are counted in the stencil: adding one
// draws it with increment, dropping one draws the same geometry with decrement, and ordinary
// objects pass where the stencil equals the number of active clips. VectorDraw_Frame keeps its
// clip list for a single call, while VectorDraw_Shape keeps g_clips and g_shapeStates between
// calls, so a sequence runs id -1, then shapes, then id -2.
constexpr int32_t kSavedStates[6] = {kVectorStateStencilRef,  kVectorStateStencilEnable, kVectorStateStencilFunc,
                                     kVectorStateStencilPass, kVectorStateColourWrite,   kVectorStateDepthWrite};

// Applies to ordinary objects and shapes; clips are drawn without fringes whatever its value.
bool g_antiAlias = false;
float g_antiAliasLevel = 1.0f;

// Slots of render follow the order of kSavedStates. StencilTest reads slots 4 (colour write) and 5
// (depth write) by number, so reordering that array means changing those two reads as well.
struct RenderStates {
    uint32_t render[6] = {};
    uint32_t sampler[2] = {};
};

void SetState(int32_t id, uint32_t value)
{
    if (VectorRender.setRenderState)
        VectorRender.setRenderState(id, value);
}

// Gives 0 while the renderer hook is unset; SetState likewise does nothing without its hook.
uint32_t State(int32_t id)
{
    return VectorRender.renderState ? VectorRender.renderState(id) : 0;
}

RenderStates SaveStates()
{
    RenderStates s;
    for (int i = 0; i < 6; ++i)
        s.render[i] = State(kSavedStates[i]);
    if (VectorRender.samplerState) {
        s.sampler[0] = VectorRender.samplerState(0, kVectorSamplerAddressU);
        s.sampler[1] = VectorRender.samplerState(0, kVectorSamplerAddressV);
    }
    return s;
}

// Whole frames pass true for samplers because their gradient and bitmap fills change the
// addressing of sampler 0. The id -2 path passes false and leaves the addressing as the last fill
// set it.
void RestoreStates(const RenderStates& s, bool samplers)
{
    for (int i = 0; i < 6; ++i)
        SetState(kSavedStates[i], s.render[i]);
    if (samplers && VectorRender.setSamplerState) {
        VectorRender.setSamplerState(0, kVectorSamplerAddressU, s.sampler[0]);
        VectorRender.setSamplerState(0, kVectorSamplerAddressV, s.sampler[1]);
    }
}

// Drawing into the stencil only: increment to add a clip, decrement to take it away.
void StencilWrite(uint32_t operation)
{
    SetState(kVectorStateStencilEnable, 1);
    // The comparison always passes so that the operation reaches the covered pixels whatever count
    // they hold; colour and depth writes are off, so the clip shape itself stays invisible.
    SetState(kVectorStateStencilFunc, kVectorCompareAlways);
    SetState(kVectorStateStencilPass, operation);
    SetState(kVectorStateColourWrite, 0);
    SetState(kVectorStateDepthWrite, 0);
}

// Later draws pass where every active clip covered the pixel; none active: off.
void StencilTest(size_t clips, const RenderStates& saved)
{
    // With two clips active the reference is 2: a pixel covered by both holds 2 and passes, while
    // one covered by a single clip holds 1 and fails. Keep leaves the counts untouched while
    // ordinary objects draw.
    SetState(kVectorStateStencilRef, static_cast<uint32_t>(clips));
    SetState(kVectorStateStencilFunc, kVectorCompareEqual);
    SetState(kVectorStateStencilPass, kVectorStencilKeep);
    // StencilWrite switched these two writes off, so they return to the caller's values here,
    // before the next visible object.
    SetState(kVectorStateColourWrite, saved.render[4]);
    SetState(kVectorStateDepthWrite, saved.render[5]);
    if (clips == 0)
        SetState(kVectorStateStencilEnable, 0);
}

// Lowest byte first: 0x80FF4020 becomes {0x20, 0x40, 0xFF, 0x80}, so index 3 is alpha. The
// multiply and add arrays of VectorColours are indexed the same way.
void Bytes(uint32_t colour, uint8_t out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(colour >> (i * 8));
}

// translate(-origin / scale), scale, rotate, translate(x, y), for row vectors.
Matrix44 Placement(float xOrigin, float yOrigin, float x, float y, float xscale, float yscale, float angle)
{
    Matrix44 m, scale, rotate;
    Matrix_Identity(&m);
    // The origin comes in pixels but the vertices are in stored units, so it is divided by the
    // scale: 16 pixels become -320 units. With xscale 2 the next step multiplies by 0.1 and yields
    // -32 pixels, the origin scaled along with the sprite.
    m.m[12] = -xOrigin / kVectorScale;
    m.m[13] = -yOrigin / kVectorScale;
    Matrix_Identity(&scale);
    scale.m[0] = xscale * kVectorScale;
    scale.m[5] = yscale * kVectorScale;
    Matrix_Multiply(&m, m, scale);
    Matrix_BuildRotationZ(&rotate, angle);
    Matrix_Multiply(&m, m, rotate);
    // Added after the rotation, so the sprite turns about its origin and (x, y) is where that
    // origin lands.
    m.m[12] += x;
    m.m[13] += y;
    return m;
}

// Takes a row vector through the matrix and divides by w, giving normalised device coordinates.
// Fails for w of 0, where no division is possible.
bool Project(const Matrix44& m, float x, float y, float z, float out[2])
{
    const float px = x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12];
    const float py = x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13];
    const float pw = x * m.m[3] + y * m.m[7] + z * m.m[11] + m.m[15];
    if (pw == 0.0f)
        return false;
    out[0] = px / pw;
    out[1] = py / pw;
    return true;
}

// Item units per on-screen pixel times the level: half the larger projected axis
// is the size of one item unit on screen.
float FringeFactor(const Matrix44& transform)
{
    Matrix44 wvp;
    int32_t width = 0, height = 0;
    float size = 0.0f;
    if (VectorRender.worldViewProjection && VectorRender.worldViewProjection(&wvp) && VectorRender.viewportSize &&
        VectorRender.viewportSize(&width, &height)) {
        // The item transform goes first, so the points projected below are in item units: the
        // origin and one unit along each axis.
        Matrix_Multiply(&wvp, transform, wvp);
        const float z = DrawBatch_Depth();
        float o[2], ax[2], ay[2];
        if (Project(wvp, 0, 0, z, o) && Project(wvp, 1, 0, z, ax) && Project(wvp, 0, 1, z, ay)) {
            // Device coordinates span 2 across the viewport, so a difference times the width is
            // twice the pixel distance; the 0.5 below corrects that.
            const float lx = std::hypot((ax[0] - o[0]) * width, (ax[1] - o[1]) * height);
            const float ly = std::hypot((ay[0] - o[0]) * width, (ay[1] - o[1]) * height);
            size = std::max(lx, ly) * 0.5f;
        }
    }
    // If one item unit covers 0.05 pixels, level 1 gives 1 / 0.05 = 20 units, a fringe about one
    // pixel wide at any zoom. Missing hooks, a failed projection or a zero or non-finite size fall
    // back to the bare level, which avoids dividing by zero.
    return size > 0.0f && std::isfinite(size) ? g_antiAliasLevel / size : g_antiAliasLevel;
}

// Finds the page position of the sprite's first entry, which untextured parts sample when a user
// shader is active. The page size must be positive since the coordinates are divided by it; on any
// failed check the returned page keeps its default state.
VectorPage FirstPage(const CSprite* sprite)
{
    VectorPage page;
    TPageEntry e;
    float pw = 0, ph = 0;
    if (SpriteFrames_HasEntries(sprite) && SpriteFrames_Entry(sprite, 0, &e) && DrawBatch_PageExists(e.page) &&
        DrawBatch.pageSize && DrawBatch.pageSize(e.page, &pw, &ph) && pw > 0 && ph > 0) {
        page.valid = true;
        page.page = e.page;
        page.u = static_cast<float>(e.x) / pw;
        page.v = static_cast<float>(e.y) / ph;
        page.userShader = VectorRender.userShader && VectorRender.userShader();
    }
    return page;
}

// Null for an index out of range, which DrawItem accepts and draws nothing for.
const VectorItem* ItemAt(const VectorData& vd, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < vd.items.size() ? &vd.items[static_cast<size_t>(index)] : nullptr;
}

void DrawItem(const CSprite* sprite, const VectorItem* item, const Matrix44& objectTransform, const Matrix44& placement,
              const VectorColours& colours, bool antiAlias)
{
    if (!item || item->type != kVectorItemShape)
        return;
    VectorPass pass;
    pass.sprite = sprite;
    // Item space to object space first, then the placement of the whole sprite; swapping the
    // operands would move the object by unscaled amounts.
    Matrix_Multiply(&pass.transform, objectTransform, placement);
    pass.antiAlias = antiAlias;
    // Measured on the combined transform, so an object scaled up by its own matrix still gets a
    // fringe of the same width on screen.
    pass.fringe = antiAlias ? FringeFactor(pass.transform) : 0.0f;
    pass.colours = colours;
    pass.page = FirstPage(sprite);
    VectorMeshes_Draw(*item, pass);
}

VectorColours ObjectColours(const VectorObject& o, uint32_t drawColour, uint32_t edgeColour)
{
    VectorColours c;
    Bytes(drawColour, c.draw);
    Bytes(edgeColour, c.edge);
    std::copy(std::begin(o.multiply), std::end(o.multiply), c.multiply);
    std::copy(std::begin(o.add), std::end(o.add), c.add);
    std::copy(std::begin(o.edgeAdd), std::end(o.edgeAdd), c.edgeAdd);
    return c;
}

// One placed object of a frame (nothing for kind 0 or an item out of range).
void DrawObject(const CSprite* sprite, const VectorData& vd, const VectorObject& o, const Matrix44& placement,
                uint32_t drawColour, uint32_t edgeColour, bool antiAlias)
{
    if (o.kind == 0)
        return;
    DrawItem(sprite, ItemAt(vd, o.item), o.transform, placement, ObjectColours(o, drawColour, edgeColour), antiAlias);
}

// The clip layers of draw_shape, kept across calls: the sprite by its index so
// that a sprite deleted in between is not reached.
struct RecordedClip {
    int32_t spriteIndex = -1;
    int32_t id = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    Matrix44 placement{};
    VectorColours colours;
};

std::vector<RecordedClip> g_clips;
RenderStates g_shapeStates;
bool g_shapeStatesSaved = false;

void DrawRecordedClip(const RecordedClip& clip)
{
    // Looked up again at each use and possibly null, in which case nothing is drawn for this clip.
    const CSprite* sprite = Sprite_Data(clip.spriteIndex);
    Matrix44 identity;
    Matrix_Identity(&identity);
    if (sprite)
        DrawItem(sprite, VectorSprite_FindItem(sprite, clip.id), identity, clip.placement, clip.colours, false);
}

// Drops the clips whose clipDepth is less than depth, or the whole list when all is set, searching
// from the newest. Each one is drawn with decrement before it leaves the list, and the test is
// then set to the new count. A clip with clipDepth 5 still masks depth 5 and goes when depth 6
// arrives.
void RemoveShapeClipsBelow(int32_t depth, bool all)
{
    // The states from id -1 are preferred; without them the current ones serve, since StencilTest
    // has already put colour and depth writes back after any earlier clip.
    const RenderStates now = g_shapeStatesSaved ? g_shapeStates : SaveStates();
    for (;;) {
        const auto below = std::find_if(g_clips.rbegin(), g_clips.rend(),
                                        [&](const RecordedClip& c) { return all || c.clipDepth < depth; });
        if (below == g_clips.rend())
            return;
        StencilWrite(kVectorStencilDecrement);
        DrawRecordedClip(*below);
        // A reverse iterator's base() points one element past the one it refers to, so it is
        // advanced first to make erase hit the clip just drawn.
        g_clips.erase(std::next(below).base());
        StencilTest(g_clips.size(), now);
    }
}

} // namespace

void VectorDraw_Frame(const CSprite* sprite, int32_t frame, float xOrigin, float yOrigin, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const VectorData* vd = VectorSprite_Data(sprite);
    if (!vd || vd->items.empty() || vd->frames.empty())
        return;
    const RenderStates saved = SaveStates();
    const int32_t count = static_cast<int32_t>(std::min<size_t>(vd->frames.size(), INT32_MAX));
    // Wraps in both directions: with 10 frames, 12 becomes 2, and -1 leaves remainder -1, to which
    // 10 is added for 9. The size is capped above so that it fits the signed type.
    frame %= count;
    if (frame < 0)
        frame += count;
    const uint32_t drawColour = ColourWithAlpha(colour, alpha);
    // Alpha 0, so before the object's own edge addition the fringe fades from the draw colour to
    // transparent at its outer rim.
    const uint32_t edgeColour = colour & 0xFFFFFFu;
    const Matrix44 placement = Placement(xOrigin, yOrigin, x, y, xscale, yscale, angle);
    const VectorFrame& f = vd->frames[static_cast<size_t>(frame)];
    std::vector<const VectorObject*> clips;
    for (const VectorObject& o : f.objects) {
        // Clips that end before this object's depth go first, and the search restarts after each
        // erase because the iterators are no longer valid.
        while (!clips.empty()) {
            const auto below = std::find_if(clips.begin(), clips.end(),
                                            [&](const VectorObject* c) { return c->clipDepth < o.depth; });
            if (below == clips.end())
                break;
            StencilWrite(kVectorStencilDecrement);
            DrawObject(sprite, *vd, **below, placement, drawColour, edgeColour, false);
            clips.erase(below);
            StencilTest(clips.size(), saved);
        }
        // A clip object is drawn into the stencil alone and never as colour. It goes without
        // fringes, which would widen the mask, and its later decrement draw omits them too, so
        // both cover the same pixels.
        if (o.clipDepth > 0) {
            StencilWrite(kVectorStencilIncrement);
            DrawObject(sprite, *vd, o, placement, drawColour, edgeColour, false);
            clips.push_back(&o);
            StencilTest(clips.size(), saved);
            continue;
        }
        // With no clip active the test is off, whatever stencil state the caller had set.
        if (clips.empty())
            SetState(kVectorStateStencilEnable, 0);
        DrawObject(sprite, *vd, o, placement, drawColour, edgeColour, g_antiAlias);
    }
    // Clips still open after the last object are taken out of the stencil too, otherwise their
    // counts would remain for whatever is drawn next.
    while (!clips.empty()) {
        StencilWrite(kVectorStencilDecrement);
        DrawObject(sprite, *vd, *clips.back(), placement, drawColour, edgeColour, false);
        clips.pop_back();
        StencilTest(clips.size(), saved);
    }
    RestoreStates(saved, true);
}

void VectorDraw_Tiled(const CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, bool htiled,
                      bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                      float alpha)
{
    if (!sprite || xscale == 0.0f || yscale == 0.0f)
        return;
    const float tileW = std::fabs(xscale) * static_cast<float>(sprite->width);
    const float tileH = std::fabs(yscale) * static_cast<float>(sprite->height);
    // Written as a negated comparison so that NaN is rejected together with zero.
    if (!(tileW > 0.0f) || !(tileH > 0.0f))
        return;
    // The distance from a tile's left or top edge to its origin. A mirrored tile has a negative
    // product: origin 8, scale -1 and width 32 give -8, moved by one tile to 24.
    float ox = static_cast<float>(sprite->xOrigin) * xscale, oy = static_cast<float>(sprite->yOrigin) * yscale;
    if (ox < 0)
        ox += tileW;
    if (oy < 0)
        oy += tileH;
    const float left = htiled ? areaLeft : 0.0f, top = vtiled ? areaTop : 0.0f;
    float dx = x - left - ox, dy = y - top - oy;
    // On a tiled axis this reduces the offset to 0 up to one tile, and the start then steps back a
    // tile unless it is exactly 0. With x 100, area left 0, origin 0 and width 32, dx is 4 and the
    // first tile starts at -28.
    dx -= std::floor(dx / tileW) * tileW;
    dy -= std::floor(dy / tileH) * tileH;
    const float startX = ox + left + (dx > 0 ? dx - tileW : dx);
    const float startY = oy + top + (dy > 0 ? dy - tileH : dy);
    // Columns and rows beyond what any screen shows are not drawn.
    const double columns = htiled ? std::ceil(areaWidth / tileW) + 1 : 1;
    const double rows = vtiled ? std::ceil(areaHeight / tileH) + 1 : 1;
    if (!(columns >= 0 && rows >= 0) || columns * rows > 1e6)
        return;
    for (int32_t row = 0; row < static_cast<int32_t>(rows); ++row)
        for (int32_t column = 0; column < static_cast<int32_t>(columns); ++column)
            VectorDraw_Frame(sprite, frame, static_cast<float>(sprite->xOrigin), static_cast<float>(sprite->yOrigin),
                             startX + static_cast<float>(column) * tileW, startY + static_cast<float>(row) * tileH,
                             xscale, yscale, 0.0f, colour, alpha);
}

void VectorDraw_Shape(const CSprite* sprite, int32_t id, int32_t depth, int32_t clipDepth, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2, float alpha)
{
    if (id == -1) {
        g_shapeStates = SaveStates();
        g_shapeStatesSaved = true;
        return;
    }
    if (id == -2) {
        RemoveShapeClipsBelow(0, true);
        // Without a save there is nothing to go back to: restoring empty states
        // would switch off colour writes for everything after.
        if (g_shapeStatesSaved)
            RestoreStates(g_shapeStates, false);
        return;
    }
    // Runs before the sprite check, so a call with a null sprite still ends the clips that depth
    // has passed.
    RemoveShapeClipsBelow(depth, false);
    if (!sprite)
        return;
    RecordedClip shape;
    shape.spriteIndex = sprite->index;
    shape.id = id;
    shape.depth = depth;
    shape.clipDepth = clipDepth;
    shape.placement = Placement(0, 0, x, y, xscale, yscale, angle);
    const uint32_t add = ColourWithAlpha(colour2, alpha);
    Bytes(ColourWithAlpha(colour1, alpha), shape.colours.draw);
    Bytes(colour1 & 0xFFFFFFu, shape.colours.edge);
    // Close to neutral, not exactly: the channel is multiplied and shifted right by 8, so 254
    // becomes 253.
    std::fill(std::begin(shape.colours.multiply), std::end(shape.colours.multiply), 255);
    for (int i = 0; i < 4; ++i)
        shape.colours.add[i] = static_cast<int32_t>(add >> (i * 8) & 0xFF);
    shape.colours.edgeAdd[0] = static_cast<int32_t>(colour2 & 0xFF);
    shape.colours.edgeAdd[1] = static_cast<int32_t>(colour2 >> 8 & 0xFF);
    shape.colours.edgeAdd[2] = static_cast<int32_t>(add >> 24);
    shape.colours.edgeAdd[3] = 0;
    const RenderStates now = g_shapeStatesSaved ? g_shapeStates : SaveStates();
    Matrix44 identity;
    Matrix_Identity(&identity);
    const VectorItem* item = VectorSprite_FindItem(sprite, id);
    if (clipDepth > 0) {
        StencilWrite(kVectorStencilIncrement);
        DrawItem(sprite, item, identity, shape.placement, shape.colours, false);
        // The placement and colours are stored with the clip, since its decrement draw comes in a
        // later call and must cover the same pixels.
        g_clips.push_back(shape);
        StencilTest(g_clips.size(), now);
        return;
    }
    if (g_clips.empty())
        SetState(kVectorStateStencilEnable, 0);
    DrawItem(sprite, item, identity, shape.placement, shape.colours, g_antiAlias);
}

void VectorDraw_SetAntiAlias(bool on)
{
    g_antiAlias = on;
}

bool VectorDraw_AntiAlias()
{
    return g_antiAlias;
}

void VectorDraw_SetAntiAliasLevel(double level)
{
    // NaN is caught first because std::clamp would hand it back unchanged.
    g_antiAliasLevel = std::isnan(level) ? 0.0f : static_cast<float>(std::clamp(level, 0.0, 1.0));
}

float VectorDraw_AntiAliasLevel()
{
    return g_antiAliasLevel;
}

// Clears the lists and flags without touching the device, so stencil counts and render states stay
// as they are.
void VectorDraw_Reset()
{
    g_antiAlias = false;
    g_antiAliasLevel = 1.0f;
    g_clips.clear();
    g_shapeStatesSaved = false;
}
