// The emitters. All arithmetic is done before the batch is asked for memory.
#include "TextureEmitters.h"

#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "RunnerHooks.h"
#include "TexturePage.h"
#include "VertexBuilder.h"
#include "ViewArea.h"

#include <algorithm>
#include <cmath>

// Turns requests to draw a texture page, or an entry within one, into textured vertices for the
// batch builder. A draw finds its page, works out four corners, a UV rectangle and the colours,
// then allocates and fills vertices; a missing page gives false. Entries are images stored in a
// page with their borders trimmed, so most entry draws add the trimming offsets and use the crop
// size. The vertices take the shared g_depth, so a depth has to be set before the draw it is meant
// for. Optional hooks supply alpha, corner colours, corner tagging and the camera kind.
TextureEmitterHookTable TextureEmitterHooks;

namespace {

// Written as z into the vertices made here; GR_SetDrawDepth keeps it within plus or minus
// kMaxDrawDepth.
float g_depth = 0.0f;
constexpr float kMaxDrawDepth = 16000.0f;
// Consulted only while no cornerIds hook is set.
bool g_cornerTagging = false;

struct Point {
    float x, y;
};

struct UV {
    float left, top, right, bottom;
};

float DrawAlpha()
{
    return TextureEmitterHooks.drawAlpha ? TextureEmitterHooks.drawAlpha() : 1.0f;
}

// Corners TL, TR, BR, BL of the offsets from the anchor, turned by the angle unless
// it is below the threshold.
void Corners(float x, float y, float left, float top, float right, float bottom, float angle, float threshold,
             Point out[4])
{
    const float dx[4] = {left, right, right, left};
    const float dy[4] = {top, top, bottom, bottom};
    // Unturned quads skip the sine and cosine, so their corners are plain sums. Callers that pass
    // angle 0 with threshold 1 end up here.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i)
            out[i] = {x + dx[i], y + dy[i]};
        return;
    }
    // The angle is in radians and y grows downwards, so a positive angle turns anticlockwise on
    // screen: at a quarter turn c is 0 and s is 1, and the offset (10, 0) lands at (x, y - 10).
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    for (int i = 0; i < 4; ++i)
        out[i] = {x + c * dx[i] + s * dy[i], y - s * dx[i] + c * dy[i]};
}

VertexTextured Vertex(const Point& p, float u, float v, uint32_t colour)
{
    return VertexTextured{u, v, colour, p.x, p.y, g_depth};
}

// Six vertices of a triangle list in the given corner order (0 TL, 1 TR, 2 BR, 3 BL).
void EmitList(GPUTexture* texture, const Point p[4], const UV& uv, const uint32_t colours[4], const int order[6])
{
    // Laid out by corner like p and colours, so that one index from order picks position, UV and
    // colour together.
    const float u[4] = {uv.left, uv.right, uv.right, uv.left};
    const float v[4] = {uv.top, uv.top, uv.bottom, uv.bottom};
    auto* out = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, texture, kVertexFormatTextured, 6));
    // Without vertex memory the quad is dropped silently; the callers still answer true.
    if (!out)
        return;
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        out[i] = Vertex(p[k], u[k], v[k], colours[k]);
    }
}

// 4194304 tiles, the most that one GR_Texture_DrawEntryTiled call may ask for; above it nothing is
// drawn.
constexpr int64_t kMostTiles = int64_t{1} << 22;

// All three orders wind clockwise on screen. This one splits the quad from top-left to
// bottom-right, the other two from top-right to bottom-left, which shows in the blend when the
// corner colours differ.
constexpr int kQuadOrder[6] = {0, 1, 2, 2, 3, 0};
constexpr int kPartOrder[6] = {0, 1, 3, 1, 2, 3};
constexpr int kTiledOrder[6] = {3, 0, 1, 1, 2, 3};

void FourOf(uint32_t colour, uint32_t out[4])
{
    out[0] = out[1] = out[2] = out[3] = colour;
}

TexturePage* PageOf(const TPageEntry* entry)
{
    // A null entry comes out as no page, so callers need one test for both.
    return entry ? GR_Texture_Get(entry->page) : nullptr;
}

// Zero crop sizes become 1, in the entry itself.
void FixCrop(TPageEntry* entry)
{
    // GR_Texture_DrawEntryPart divides by these sizes, so this has to run first. The change stays
    // in the entry for later draws.
    if (entry->targetWidth == 0)
        entry->targetWidth = 1;
    if (entry->targetHeight == 0)
        entry->targetHeight = 1;
}

UV SourceUV(const TPageEntry& e, const TexturePage& page)
{
    // Page pixels times the size of one texel: with a texelWidth of 1/256, an entry at x 32 that
    // is 16 wide spans u from 0.125 to 0.1875.
    return {e.x * page.texelWidth, e.y * page.texelHeight, (e.x + e.width) * page.texelWidth,
            (e.y + e.height) * page.texelHeight};
}

UV WholeUV(const TexturePage& page)
{
    return {0, 0, page.width * page.texelWidth, page.height * page.texelHeight};
}

void TagCorners(uint32_t colours[4])
{
    if (!GR_GetCornerTagging())
        return;
    // The tag sits in the lowest bit of the lowest and third bytes, so each changes by at most 1
    // and alpha is untouched. Opaque white, 0xFFFFFFFF, becomes 0xFFFEFFFE top-left, 0xFFFEFFFF
    // top-right, 0xFFFFFFFE bottom-right and stays 0xFFFFFFFF bottom-left.
    constexpr uint32_t kBits = 0x00010001u;
    constexpr uint32_t kTags[4] = {0, 0x1, 0x10000, 0x10001};
    for (int i = 0; i < 4; ++i)
        colours[i] = (colours[i] & ~kBits) | kTags[i];
}

// The part of an entry a full-frame rectangle covers, after the trimming offsets.
struct EntryPart {
    float x, y;          // the anchor, moved when the part starts left of or above the image
    float width, height; // drawn size in frame pixels
    float srcX, srcY;    // offset into the trimmed image
};

EntryPart ClipPart(const TPageEntry& e, float left, float top, float width, float height, float x, float y,
                   float xscale, float yscale, float angle)
{
    const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
    EntryPart part{x, y, width, height, 0, 0};
    // d is the strip of the request that falls on the trimmed left border. It has no pixels, so
    // the width shrinks and the anchor moves past it by whole pixels. With xOffset 5, left 2,
    // width 10, xscale 2 and angle 0, d is 3, the width becomes 7 and x grows by 6. With left 8
    // the anchor stays and srcX is 3.
    if (e.xOffset > left) {
        const float d = e.xOffset - left;
        part.width -= d;
        part.x += static_cast<float>(std::trunc(d * c * xscale));
        part.y -= static_cast<float>(std::trunc(d * s * yscale));
    } else {
        part.srcX = left - e.xOffset;
    }
    if (e.yOffset > top) {
        const float d = e.yOffset - top;
        part.height -= d;
        part.x += static_cast<float>(std::trunc(d * s * xscale));
        part.y += static_cast<float>(std::trunc(d * c * yscale));
    } else {
        part.srcY = top - e.yOffset;
    }
    return part;
}

// Tiling start: the remainder keeps the sign of the position; a positive one steps
// back a tile; then forward until the tile reaches the visible edge.
int32_t TileStart(int32_t position, int32_t step, bool tiling, float visibleStart)
{
    int32_t start = position;
    if (!tiling)
        return start;
    // The caller has checked that step is at least 1. Position 70 with step 32 leaves 6 and starts
    // at -26; position -70 leaves -6 and starts there. For a visible edge at 100 the loop goes
    // from -26 over 6 and 38 to 70, whose tile ends at 102.
    const int32_t remainder = position % step;
    start = remainder >= 1 ? remainder - step : remainder;
    while (visibleStart > static_cast<float>(start + step))
        start += step;
    return start;
}

int32_t TruncToInt(double value)
{
    // Clamped before the cast, because converting a double outside the int32 range is undefined.
    // 3000000000 gives 2147483647.
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

} // namespace

void GR_SetDrawDepth(float depth)
{
    // Outside second-format games a depth counts only in 3D mode; otherwise it is 0 whatever was
    // asked for.
    if (!Format2Game && !GR_Get3DMode()) {
        g_depth = 0.0f;
        return;
    }
    // Out of range is clamped, not refused: 20000 is kept as 16000.
    g_depth = depth < -kMaxDrawDepth ? -kMaxDrawDepth : depth > kMaxDrawDepth ? kMaxDrawDepth : depth;
}

float GR_GetDrawDepth()
{
    return g_depth;
}

void GR_SetCornerTagging(bool on)
{
    g_cornerTagging = on;
}

bool GR_GetCornerTagging()
{
    // A hook decides alone; the flag set by GR_SetCornerTagging then has no effect.
    return TextureEmitterHooks.cornerIds ? TextureEmitterHooks.cornerIds() : g_cornerTagging;
}

uint32_t GR_ColourWord(uint32_t colour, float alpha)
{
    const float scaled = alpha * 255.0f;
    // The comparison is negated so that NaN gives 0, as negative values do. The fraction is cut,
    // not rounded: alpha 0.5 scales to 127.5 and gives 127, so white becomes 0x7FFFFFFF.
    const int32_t a = !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : static_cast<int32_t>(scaled);
    return (colour & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24);
}

void GR_GetQuadColours(uint32_t colour, float alpha, uint32_t out[4])
{
    // The hook replaces the whole step, the alpha conversion and the tagging included.
    if (TextureEmitterHooks.quadColours) {
        TextureEmitterHooks.quadColours(colour, alpha, out);
        return;
    }
    FourOf(GR_ColourWord(colour, alpha), out);
    TagCorners(out);
}

bool GR_Texture_DrawExt(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha)
{
    TexturePage* page = GR_Texture_Get(index);
    if (!page)
        return false;
    // An empty page is given a size of 8 by 8 that stays in the page, with texels of 1/8, so the
    // quad has an area and its UVs run from 0 to 1.
    if (page->width == 0 || page->height == 0) {
        page->width = page->height = 8;
        page->texelWidth = page->texelHeight = 0.125f;
    }
    // The origin is in page pixels and lands on x, y, the point the quad turns about. A page 64
    // wide with xorigin 32 and xscale 2 spans -64 to 64.
    const float left = -(xorigin * xscale), top = -(yorigin * yscale);
    const float right = page->width * xscale + left, bottom = page->height * yscale + top;
    Point p[4];
    Corners(x, y, left, top, right, bottom, angle, 0.001f, p);
    uint32_t colours[4];
    // Built without GR_GetQuadColours, so neither its hook nor corner tagging applies here.
    FourOf(GR_ColourWord(colour, alpha), colours);
    EmitList(page->texture, p, WholeUV(*page), colours, kQuadOrder);
    return true;
}

bool GR_Texture_DrawEntryExt(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                             float yscale, float angle, uint32_t colour, float alpha)
{
    TexturePage* page = PageOf(entry);
    if (!page)
        return false;
    FixCrop(entry);
    // The origin is counted from the corner of the untrimmed frame, so the trimming offset goes in
    // before scaling: xOffset 4, xorigin 16 and xscale 2 give a left of -24, and a targetWidth of
    // 20 then puts right at 16.
    const float left = (entry->xOffset - xorigin) * xscale, top = (entry->yOffset - yorigin) * yscale;
    const float right = entry->targetWidth * xscale + left, bottom = entry->targetHeight * yscale + top;
    Point p[4];
    Corners(x, y, left, top, right, bottom, angle, 0.001f, p);
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    EmitList(page->texture, p, SourceUV(*entry, *page), colours, kQuadOrder);
    return true;
}

namespace {

bool DrawRectangle(int32_t index, float left, float top, float width, float height, float x, float y, float xscale,
                   float yscale, float angle, float threshold, const uint32_t colours[4])
{
    TexturePage* page = GR_Texture_Get(index);
    if (!page)
        return false;
    Point p[4];
    // The top-left corner sits on x, y and is the turning point. The source rectangle is not cut
    // to the page, so its UVs can lie outside it.
    Corners(x, y, 0, 0, width * xscale, height * yscale, angle, threshold, p);
    const UV uv{left * page->texelWidth, top * page->texelHeight, (left + width) * page->texelWidth,
                (top + height) * page->texelHeight};
    EmitList(page->texture, p, uv, colours, kQuadOrder);
    return true;
}

} // namespace

bool GR_Texture_DrawPart(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    uint32_t colours[4];
    FourOf(GR_ColourWord(colour, alpha), colours);
    return DrawRectangle(page, left, top, width, height, x, y, xscale, yscale, angle, 0.001f, colours);
}

bool GR_Texture_DrawGeneral(int32_t page, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    const uint32_t colours[4] = {GR_ColourWord(c1, alpha), GR_ColourWord(c2, alpha), GR_ColourWord(c3, alpha),
                                 GR_ColourWord(c4, alpha)};
    // The threshold is ten times finer than in GR_Texture_DrawPart: an angle of 0.0005 turns the
    // quad here and is ignored there.
    return DrawRectangle(page, left, top, width, height, x, y, xscale, yscale, angle, 0.0001f, colours);
}

bool GR_Texture_DrawEntryPart(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                              float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    TexturePage* page = PageOf(entry);
    if (!page)
        return false;
    FixCrop(entry);
    EntryPart part = ClipPart(*entry, left, top, width, height, x, y, xscale, yscale, angle);
    // Cuts the part at the far edge of the trimmed image: with targetWidth 20 and srcX 15, at most
    // 5 remain.
    part.width = std::min(part.width, entry->targetWidth - part.srcX);
    part.height = std::min(part.height, entry->targetHeight - part.srcY);
    // A part that lies wholly in a trimmed border or past the image has nothing to show, and that
    // counts as success.
    if (part.width <= 0 || part.height <= 0)
        return true;
    Point p[4];
    Corners(part.x, part.y, 0, 0, part.width * xscale, part.height * yscale, angle, 0.001f, p);
    // The stored image can differ in size from the crop it is drawn at, so frame pixels are scaled
    // to page pixels for the UVs. Stored 50 wide for a crop of 100, rx is 0.5 and a srcX of 20
    // lies 10 page pixels in.
    const float rx = static_cast<float>(entry->width) / entry->targetWidth;
    const float ry = static_cast<float>(entry->height) / entry->targetHeight;
    const UV uv{(entry->x + part.srcX * rx) * page->texelWidth, (entry->y + part.srcY * ry) * page->texelHeight,
                (entry->x + part.srcX * rx + part.width * rx) * page->texelWidth,
                (entry->y + part.srcY * ry + part.height * ry) * page->texelHeight};
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    EmitList(page->texture, p, uv, colours, kPartOrder);
    return true;
}

bool GR_Texture_DrawEntryGeneral(TPageEntry* entry, float left, float top, float width, float height, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                 uint32_t c3, uint32_t c4, float alpha)
{
    TexturePage* page = PageOf(entry);
    if (!page)
        return false;
    FixCrop(entry);
    EntryPart part = ClipPart(*entry, left, top, width, height, x, y, xscale, yscale, angle);
    part.width = std::min<float>(entry->targetWidth, part.width);
    part.height = std::min<float>(entry->targetHeight, part.height);
    Point p[4];
    Corners(part.x, part.y, 0, 0, part.width * xscale, part.height * yscale, angle, 0.0001f, p);
    const float uL = (entry->x + part.srcX) * page->texelWidth, vT = (entry->y + part.srcY) * page->texelHeight;
    uint32_t colours[4] = {GR_ColourWord(c1, alpha), GR_ColourWord(c2, alpha), GR_ColourWord(c3, alpha),
                           GR_ColourWord(c4, alpha)};
    // GR_GetQuadColours takes a single colour, so with four separate ones the tags are added here.
    TagCorners(colours);
    return GR_Texture_EmitQuad(page->texture, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y, uL, vT,
                               uL + part.width * page->texelWidth, vT + part.height * page->texelHeight, colours[0],
                               colours[1], colours[2], colours[3]);
}

bool GR_Texture_Draw(int32_t index, float x, float y)
{
    TexturePage* page = GR_Texture_Get(index);
    if (!page)
        return false;
    Point p[4];
    Corners(x, y, 0, 0, page->width, page->height, 0, 1, p);
    uint32_t colours[4];
    // There is no colour argument, so white goes in with the alpha of the drawAlpha hook, or 1
    // when there is none.
    GR_GetQuadColours(0xFFFFFF, DrawAlpha(), colours);
    EmitList(page->texture, p, WholeUV(*page), colours, kQuadOrder);
    return true;
}

bool GR_Texture_DrawEntry(TPageEntry* entry, float x, float y)
{
    TexturePage* page = PageOf(entry);
    if (!page)
        return false;
    FixCrop(entry);
    Point p[4];
    // The trimmed image starts xOffset, yOffset inside its frame, so the anchor moves by that
    // much.
    Corners(x + entry->xOffset, y + entry->yOffset, 0, 0, entry->targetWidth, entry->targetHeight, 0, 1, p);
    uint32_t colours[4];
    GR_GetQuadColours(0xFFFFFF, DrawAlpha(), colours);
    EmitList(page->texture, p, SourceUV(*entry, *page), colours, kQuadOrder);
    return true;
}

bool GR_Texture_DrawEntryPos(TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                             float y4, uint32_t colour, float alpha)
{
    TexturePage* page = PageOf(entry);
    if (!page)
        return false;
    FixCrop(entry);
    // The caller gives the corners, top-left first and then clockwise to match the UVs. The
    // trimming offsets are not applied, so the crop fills the shape from edge to edge.
    const Point p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    EmitList(page->texture, p, SourceUV(*entry, *page), colours, kQuadOrder);
    return true;
}

bool GR_Texture_DrawTiled(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool tileAcross, bool tileDown, float left, float top, float width, float height,
                          uint32_t colour, float alpha)
{
    TexturePage* page = GR_Texture_Get(index);
    if (!page)
        return false;
    // Steps are whole pixels while tiles keep their fractional size: 10 pixels at scale 1.25 step
    // by 12 and are drawn 12.5 wide.
    const int32_t stepX = TruncToInt(page->width * xscale), stepY = TruncToInt(page->height * yscale);
    // A zero or negative scale ends here. TileStart divides by the step, and the loops would not
    // advance without a positive one.
    if (stepX < 1 || stepY < 1)
        return false;
    const float ox = -(xorigin * xscale), oy = -(yorigin * yscale);
    const float tileWidth = page->width * xscale, tileHeight = page->height * yscale;
    const UV uv = WholeUV(*page);
    const uint32_t word = GR_ColourWord(colour, alpha);
    for (int32_t sx = TileStart(TruncToInt(x), stepX, tileAcross, left); left + width > static_cast<float>(sx);
         sx += stepX) {
        for (int32_t sy = TileStart(TruncToInt(y), stepY, tileDown, top); top + height > static_cast<float>(sy);
             sy += stepY) {
            const float x0 = sx + ox, y0 = sy + oy, x1 = sx + tileWidth + ox, y1 = sy + tileHeight + oy;
            auto* out = static_cast<VertexTextured*>(
                VertexBuilder_AllocVerts(kPrimTriangleFan, page->texture, kVertexFormatTextured, 4));
            // A failed allocation skips this tile only; the next ones are still tried.
            if (out) {
                out[0] = VertexTextured{uv.left, uv.top, word, x0, y0, g_depth};
                out[1] = VertexTextured{uv.right, uv.top, word, x1, y0, g_depth};
                out[2] = VertexTextured{uv.right, uv.bottom, word, x1, y1, g_depth};
                out[3] = VertexTextured{uv.left, uv.bottom, word, x0, y1, g_depth};
            }
            // Without tiling one pass is enough. The second test stops before sy + stepY would
            // overflow, which is undefined for signed numbers.
            if (!tileDown || sy > INT32_MAX - stepY)
                break;
        }
        if (!tileAcross || sx > INT32_MAX - stepX)
            break;
    }
    return true;
}

bool GR_Texture_DrawEntryTiled(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                               float yscale, bool tileAcross, bool tileDown, int32_t, int32_t, int32_t, int32_t,
                               uint32_t colour, float alpha)
{
    TexturePage* page = PageOf(entry);
    if (!page)
        return false;
    if (xscale < 0.0001f || yscale < 0.0001f)
        return false;
    const int32_t camera = TextureEmitterHooks.activeCameraKind ? TextureEmitterHooks.activeCameraKind() : 0;
    // With no tiling on either axis there is one copy, so the single-quad draw takes over;
    // second-format games with camera kind 2 go the same way.
    if ((Format2Game && camera == 2) || (!tileAcross && !tileDown))
        return GR_Texture_DrawEntryExt(entry, xorigin, yorigin, x, y, xscale, yscale, 0, colour, alpha);
    FixCrop(entry);
    // The four unnamed area arguments are ignored; the grid is fitted to the visible area instead.
    const GRRect& visible = GR_GetVisibleArea();
    // Tiles are spaced by the untrimmed frame, so the borders that were trimmed away remain as
    // gaps between copies.
    const float tw = entry->frameWidth * xscale, th = entry->frameHeight * yscale;
    // The negated tests catch NaN as well as zero, before either reaches the divisions and fmod.
    if (!(tw > 0) || !(th > 0))
        return true;
    float startX = x, startY = y;
    int64_t columns = 1, rows = 1;
    if (tileAcross) {
        // With 320 visible and tw 32 this is 351 / 32 + 2, cut to 12. For x 40 and a left edge of
        // 0 the start is 8 - 32 = -24, and 12 columns reach 360. fmod keeps the sign of its first
        // argument, so the start can lie almost two tiles before the edge, which the extra 2 make
        // up for.
        columns = static_cast<int64_t>(std::trunc(((visible.right - visible.left) + (tw - 1)) / tw + 2));
        startX = std::fmod(x - visible.left, tw) + visible.left - tw;
    }
    if (tileDown) {
        rows = static_cast<int64_t>(std::trunc(((visible.bottom - visible.top) + (th - 1)) / th + 2));
        startY = std::fmod(y - visible.top, th) + visible.top - th;
    }
    // Scales just above the limit over a wide view would ask for billions of tiles.
    if (rows < 1 || columns < 1 || rows * columns > kMostTiles)
        return true;
    const UV uv = SourceUV(*entry, *page);
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    const float u[4] = {uv.left, uv.right, uv.right, uv.left};
    const float v[4] = {uv.top, uv.top, uv.bottom, uv.bottom};
    const float cropWidth = entry->targetWidth * xscale, cropHeight = entry->targetHeight * yscale;
    const float offsetX = entry->xOffset * xscale, offsetY = entry->yOffset * yscale;
    int64_t remaining = rows * columns * 6;
    int64_t chunkLeft = 0;
    VertexTextured* out = nullptr;
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < columns; ++c) {
            if (chunkLeft == 0) {
                // Vertices are asked for in chunks no larger than the builder's limit, cut down to
                // whole tiles of six: a limit of 1000 gives 996.
                int64_t chunk = std::min<int64_t>(remaining, VertexBuilder_GetMaxVerts());
                if (chunk > 6)
                    chunk -= chunk % 6;
                out = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(
                    kPrimTriangleList, page->texture, kVertexFormatTextured, static_cast<int32_t>(chunk)));
                // Ends the whole draw, unlike in GR_Texture_DrawTiled; tiles already written stay.
                if (!out)
                    return true;
                chunkLeft = chunk;
            }
            // Multiplied out from the start instead of added up, so rounding errors do not grow
            // along a row.
            const float x0 = startX + c * tw + offsetX, y0 = startY + r * th + offsetY;
            const Point p[4] = {{x0, y0}, {x0 + cropWidth, y0}, {x0 + cropWidth, y0 + cropHeight}, {x0, y0 + cropHeight}};
            for (int i = 0; i < 6; ++i) {
                const int k = kTiledOrder[i];
                *out++ = Vertex(p[k], u[k], v[k], colours[k]);
            }
            chunkLeft -= 6;
            remaining -= 6;
        }
    }
    return true;
}

bool GR_Texture_EmitQuad(GPUTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4)
{
    auto* out = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, texture, kVertexFormatTextured, 6));
    // A quad dropped for lack of vertex memory still answers true, as in the other draws.
    if (!out)
        return true;
    // Corners 1 and 3 belong to both triangles, so they are built once and written twice; the
    // split is the one of kQuadOrder.
    const VertexTextured p1{uL, vT, c1, x1, y1, g_depth}, p3{uR, vB, c3, x3, y3, g_depth};
    out[0] = p1;
    out[1] = VertexTextured{uR, vT, c2, x2, y2, g_depth};
    out[2] = p3;
    out[3] = p3;
    out[4] = VertexTextured{uL, vB, c4, x4, y4, g_depth};
    out[5] = p1;
    return true;
}
