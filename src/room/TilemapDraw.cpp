// Tile maps and single tiles drawn from their tile set into the renderer's vertex
// batch. An untrimmed image is drawn as direct quads, visiting only the cells that
// can touch the visible rectangle; a trimmed or offset texture-page entry goes tile
// by tile through the background's general part draw, which knows the trimming.
#include "TilemapDraw.h"
#include "TileDraw.h"

#include "BackgroundImage.h"
#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "DoubleToInteger.h"
#include "GameData.h"
#include "Layers.h"
#include "SpriteDraw.h"
#include "TextureEmitters.h"
#include "TexturePage.h"
#include "VertexBuilder.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t kIndexBits = 0x7FFFF;
constexpr uint32_t kMirror = 0x10000000;
constexpr uint32_t kFlip = 0x20000000;
constexpr uint32_t kRotate = 0x40000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The tile a masked word shows at an animation frame, 0 for nothing. The frame
// wraps into the tile's frames, and only table entries of tiles the set has are
// read (the loader checked that the table lies in the file), so a script's frame
// or word never reads outside it; a shown tile the set does not have is skipped.
uint32_t ShownTile(const CBackground* set, uint32_t index, int32_t frame)
{
    const int32_t frames = set->framesPerTile;
    if (index == 0 || frames <= 0 || set->tileCount <= 0 || index >= static_cast<uint32_t>(set->tileCount))
        return 0;
    int32_t f = frame % frames;
    if (f < 0)
        f += frames;
    const uint64_t at = uint64_t{index} * static_cast<uint64_t>(frames) + static_cast<uint64_t>(f);
    uint32_t shown = 0;
    if (!GameData_Image().Read(uint64_t{set->frameTable} + at * 4, shown))
        return 0;
    return shown < static_cast<uint32_t>(set->tileCount) ? shown : 0;
}

// A set that can be drawn at all: a grid and frames to pick from.
bool Drawable(const CBackground* set)
{
    return set && set->tileWidth > 0 && set->tileHeight > 0 && set->tileColumns > 0 && set->framesPerTile > 0;
}

// One tile as two triangles (top-left, top-right, bottom-left; bottom-left,
// top-right, bottom-right) at z, from the shown tile's texture rectangle.
void WriteQuad(VertexTextured* v, const TileSetTextureInfo& info, const CBackground* set, uint32_t shown,
               uint32_t word, float x, float y, float z)
{
    const uint32_t column = shown % static_cast<uint32_t>(set->tileColumns);
    const uint32_t row = shown / static_cast<uint32_t>(set->tileColumns);
    float uL = static_cast<float>(column) * info.uStep + info.uOffset;
    float vT = static_cast<float>(row) * info.vStep + info.vOffset;
    float uR = uL + info.uSize;
    float vB = vT + info.vSize;
    if (word & kMirror)
        std::swap(uL, uR);
    if (word & kFlip)
        std::swap(vT, vB);
    // Texture coordinates of the corners top-left, top-right, bottom-right, bottom-left.
    float u[4] = {uL, uR, uR, uL};
    float t[4] = {vT, vT, vB, vB};
    if (word & kRotate) {
        // A quarter turn clockwise: each corner shows the image's corner before it.
        const float ru[4] = {uL, uL, uR, uR};
        const float rt[4] = {vB, vT, vT, vB};
        std::copy(ru, ru + 4, u);
        std::copy(rt, rt + 4, t);
    }
    const float right = x + static_cast<float>(set->tileWidth);
    const float bottom = y + static_cast<float>(set->tileHeight);
    const float px[4] = {x, right, right, x};
    const float py[4] = {y, y, bottom, bottom};
    constexpr int kOrder[6] = {0, 1, 3, 3, 1, 2};
    for (int i = 0; i < 6; ++i) {
        const int c = kOrder[i];
        v[i] = VertexTextured{u[c], t[c], kWhite, px[c], py[c], z};
    }
}

// The general way for one shown tile whose top-left cell corner is (x, y).
void DrawGeneralTile(const TileSetTextureInfo& info, const CBackground* set, uint32_t shown, uint32_t word, float x,
                     float y)
{
    const uint32_t column = shown % static_cast<uint32_t>(set->tileColumns);
    const uint32_t row = shown / static_cast<uint32_t>(set->tileColumns);
    const float tw = static_cast<float>(set->tileWidth);
    const float th = static_cast<float>(set->tileHeight);
    const float bx = static_cast<float>(set->borderX);
    const float by = static_cast<float>(set->borderY);
    const float left = static_cast<float>(column) * (2.0f * bx * info.sx + tw * info.sx) + bx * info.sx;
    const float top = static_cast<float>(row) * (2.0f * by * info.sy + th * info.sy) + by * info.sy;
    const float mirror = (word & kMirror) ? 1.0f : 0.0f;
    const float flip = (word & kFlip) ? 1.0f : 0.0f;
    const bool rotate = (word & kRotate) != 0;
    const float dx = rotate ? th * (1.0f - flip) : mirror * tw;
    const float dy = rotate ? mirror * tw : flip * th;
    Background_DrawGeneral(set, left, top, tw * info.sx, th * info.sy, x + dx, y + dy, (1.0f - 2.0f * mirror) / info.sx,
                           (1.0f - 2.0f * flip) / info.sy, rotate ? -90.0f : 0.0f, kWhite, kWhite, kWhite, kWhite,
                           1.0f);
}

// Batch space for the direct way, reserved in chunks and what is left given back.
class QuadWriter {
public:
    QuadWriter(GPUTexture* texture, int64_t cellsToVisit) : m_texture(texture), m_left(cellsToVisit) {}
    ~QuadWriter() { VertexBuilder_ReleaseVerts(static_cast<int32_t>(m_free * 6)); }
    QuadWriter(const QuadWriter&) = delete;
    QuadWriter& operator=(const QuadWriter&) = delete;

    // Counts one visited cell; its quad's six vertices when it draws, null when the
    // batch has no room.
    VertexTextured* Visit(bool draws)
    {
        const int64_t left = m_left--;
        if (!draws)
            return nullptr;
        if (m_free == 0) {
            const int64_t chunk = std::min<int64_t>(left, std::max(VertexBuilder_GetMaxVerts() / 6, 1));
            m_next = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, m_texture,
                                                                           kVertexFormatTextured,
                                                                           static_cast<int32_t>(chunk * 6)));
            if (!m_next)
                return nullptr;
            m_free = chunk;
        }
        VertexTextured* quad = m_next;
        m_next += 6;
        --m_free;
        return quad;
    }

private:
    GPUTexture* m_texture;
    int64_t m_left;
    int64_t m_free = 0;
    VertexTextured* m_next = nullptr;
};

GPUTexture* PageTexture(int32_t page)
{
    const TexturePage* record = GR_Texture_Get(page);
    return record && record->inUse ? record->texture : nullptr;
}

// Positions far beyond any map or view are held where the differences below cannot overflow.
int64_t Whole(float value)
{
    constexpr int64_t kFar = int64_t{1} << 40;
    return std::clamp<int64_t>(DoubleToInt64Trunc(value), -kFar, kFar);
}

// The first and end cell of one axis that can touch [low, high] (integer division,
// clamped to the map).
std::pair<int64_t, int64_t> CellSpan(float low, float high, float origin, int32_t size, int32_t count)
{
    const int64_t o = Whole(origin);
    const int64_t first = (Whole(low) - o) / size;
    const int64_t end = (Whole(high) - o + size) / size;
    return {std::clamp<int64_t>(first, 0, count), std::clamp<int64_t>(end, 0, count)};
}

void DrawDirect(const float rect[4], const CLayerTilemapElement* map, const CBackground* set,
                const TileSetTextureInfo& info, float ox, float oy, float z, uint32_t mask, int32_t frame)
{
    GPUTexture* texture = PageTexture(info.page);
    if (!texture)
        return;
    const auto [c0, c1] = CellSpan(rect[0], rect[2], ox, set->tileWidth, map->width);
    const auto [r0, r1] = CellSpan(rect[1], rect[3], oy, set->tileHeight, map->height);
    if (c0 >= c1 || r0 >= r1)
        return;
    QuadWriter writer(texture, (c1 - c0) * (r1 - r0));
    for (int64_t cy = r0; cy < r1; ++cy) {
        const uint32_t* cells = map->cells + cy * map->width;
        const float y = oy + static_cast<float>(cy * set->tileHeight);
        for (int64_t cx = c0; cx < c1; ++cx) {
            const uint32_t word = cells[cx] & mask;
            const uint32_t shown = ShownTile(set, word & kIndexBits, frame);
            VertexTextured* quad = writer.Visit(shown != 0);
            if (!quad) {
                if (shown != 0)
                    return; // the batch is out of memory
                continue;
            }
            WriteQuad(quad, info, set, shown, word, ox + static_cast<float>(cx * set->tileWidth), y, z);
        }
    }
}

// The general draws take the emitters' depth; without a layer the caller's stands in.
class DepthScope {
public:
    DepthScope(bool set, float depth) : m_set(set), m_saved(GR_GetDrawDepth())
    {
        if (m_set)
            GR_SetDrawDepth(depth);
    }
    ~DepthScope()
    {
        if (m_set)
            GR_SetDrawDepth(m_saved);
    }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    bool m_set;
    float m_saved;
};

} // namespace

bool TileSet_GetTextureInfo(const CBackground* set, TileSetTextureInfo* info)
{
    *info = TileSetTextureInfo{};
    if (!set)
        return false;
    TPageEntry entry{};
    if (BackgroundImage_Entry(set, &entry)) {
        const TexturePage* page = GR_Texture_Get(entry.page);
        if (!page || !page->inUse || !page->texture || entry.targetWidth <= 0 || entry.targetHeight <= 0)
            return false;
        const float tu = page->texelWidth;
        const float tv = page->texelHeight;
        // The entry's size on its page over its drawn size: 1 unless the page scaled it.
        const float sx = static_cast<float>(entry.width) / static_cast<float>(entry.targetWidth);
        const float sy = static_cast<float>(entry.height) / static_cast<float>(entry.targetHeight);
        info->page = entry.page;
        info->hasEntry = true;
        info->entry = entry;
        info->sx = sx;
        info->sy = sy;
        info->direct = entry.xOffset == 0 && entry.yOffset == 0 && entry.targetWidth == entry.frameWidth &&
                       entry.targetHeight == entry.frameHeight;
        const float borderU = static_cast<float>(set->borderX) * tu * sx;
        const float borderV = static_cast<float>(set->borderY) * tv * sy;
        info->uSize = static_cast<float>(set->tileWidth) * tu * sx;
        info->vSize = static_cast<float>(set->tileHeight) * tv * sy;
        info->uOffset = static_cast<float>(entry.x) * tu + borderU;
        info->vOffset = static_cast<float>(entry.y) * tv + borderV;
        info->uStep = info->uSize + 2.0f * borderU;
        info->vStep = info->vSize + 2.0f * borderV;
        return true;
    }
    const TexturePage* page = set->texture >= 0 ? GR_Texture_Get(set->texture) : nullptr;
    if (!page || !page->inUse || !page->texture)
        return false;
    // A whole texture: its texel size, which is 1 / the image's size when the texture
    // is exactly the image and stays right when it was made larger.
    info->page = set->texture;
    info->direct = true;
    info->uSize = static_cast<float>(set->tileWidth) * page->texelWidth;
    info->vSize = static_cast<float>(set->tileHeight) * page->texelHeight;
    info->uOffset = static_cast<float>(set->borderX) * page->texelWidth;
    info->vOffset = static_cast<float>(set->borderY) * page->texelHeight;
    info->uStep = info->uSize + 2.0f * info->uOffset;
    info->vStep = info->vSize + 2.0f * info->vOffset;
    return true;
}

void Tilemap_Draw(const float rect[4], CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth)
{
    if (!element || !element->cells || element->width <= 0 || element->height <= 0)
        return;
    const CBackground* set = Background_Data(element->tileSet);
    TileSetTextureInfo info;
    if (!Drawable(set) || !TileSet_GetTextureInfo(set, &info))
        return;
    const float ox = layer ? element->x + layer->x : x;
    const float oy = layer ? element->y + layer->y : y;
    const float z = layer ? GR_GetDrawDepth() : depth;
    const uint32_t mask = element->mask & LayerGlobalTileMask;
    const int32_t frame = DoubleToInt32Trunc(element->frame);
    if (info.direct) {
        DrawDirect(rect, element, set, info, ox, oy, z, mask, frame);
        return;
    }
    DepthScope scope(layer == nullptr, depth);
    for (int32_t cy = 0; cy < element->height; ++cy) {
        const uint32_t* cells = element->cells + int64_t{cy} * element->width;
        for (int32_t cx = 0; cx < element->width; ++cx) {
            const uint32_t word = cells[cx] & mask;
            const uint32_t shown = ShownTile(set, word & kIndexBits, frame);
            if (shown != 0)
                DrawGeneralTile(info, set, shown, word, ox + static_cast<float>(int64_t{cx} * set->tileWidth),
                                oy + static_cast<float>(int64_t{cy} * set->tileHeight));
        }
    }
}

void Tile_DrawSingle(const float rect[4], const CBackground* tileSet, uint32_t tileData, int32_t frame, float x,
                     float y, float depth)
{
    (void)rect;
    TileSetTextureInfo info;
    if (!Drawable(tileSet) || !TileSet_GetTextureInfo(tileSet, &info))
        return;
    const uint32_t word = tileData & LayerGlobalTileMask;
    const uint32_t shown = ShownTile(tileSet, word & kIndexBits, frame % tileSet->framesPerTile);
    if (shown == 0)
        return;
    if (!info.direct) {
        DepthScope scope(true, depth);
        DrawGeneralTile(info, tileSet, shown, word, x, y);
        return;
    }
    GPUTexture* texture = PageTexture(info.page);
    auto* quad = texture ? static_cast<VertexTextured*>(
                               VertexBuilder_AllocVerts(kPrimTriangleList, texture, kVertexFormatTextured, 6))
                         : nullptr;
    if (quad)
        WriteQuad(quad, info, tileSet, shown, word, x, y, depth);
}
